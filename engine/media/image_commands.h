// The script commands that change an image's pixels or orientation, reset
// the paint settings, and decode pictures into the image cache ahead of use.
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"
#include "foundation/kv_base.h"

class KvImage;
class KvObject;

// The image being painted: the selected image, else the active one.
KvImage *KvImageBeingEdited(void);
class KvExecutionContext;
// "image N" of the image holding the paint selection, else empty.
void KvImageEvalSelectedImage(KvExecutionContext &context, KvStringRef &r_text);
// Flips the image (or, without one, the image being edited); the tool in
// effect before is current again afterwards and the selection is put down.
void KvImageCommandFlip(KvImage *image, bool horizontal);
// Any angle in degrees, reduced to 0-359 (0 does nothing).
void KvImageCommandRotate(KvImage *image, int32_t angle);
// The clipboard's picture pasted into the image as a floating selection;
// true when there was a picture to fetch, whether or not it decoded.
bool KvImageCommandPasteClipboard(KvImage *image);
void KvImageCommandResetPaint(void);
// Decodes the current frame at the display size into the image cache.
void KvImageCommandPrepare(KvImage *image);
// A file that cannot be read is passed over.
void KvImageCommandPrepareFile(KvStringRef path);
