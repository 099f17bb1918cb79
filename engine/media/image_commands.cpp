// The image's editing commands as a whole (copy, cut, delete, select all,
// paste, rotate, flip, crop) and the script commands built on them.
#include "engine/media/image_commands.h"

#include <algorithm>

#include "engine/core/clipboard.h"
#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_import.h"
#include "engine/media/image_rep.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/pattern_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

// Editing commands work on an editable rep: ensureEditable has to succeed first, after which
// KvImageEditableRep is used without a null check. Copying and cropping differ, as copying falls
// back to the image's encoded data and cropping commits any editing and replaces the whole bitmap.
// The script commands choose a target, the image passed in or for flip and rotate the one being
// edited, and then go through these methods. Calls that may run far enough to destroy the image or
// its rep are guarded by an object handle or an extra reference.
bool KvImage::copySelection() {
    KvDataRef data = nullptr;
    bool made;
    if (KvEditableImageRep *rep = KvImageEditableRep(this)) {
        KvImageBitmap *bitmap = nullptr;
        made = rep->copyBitmap(bitmap) && KvImageBitmapEncodePng(bitmap, data);
        // Reached when copyBitmap or the encoding failed too, so bitmap starts out null.
        KvImageBitmapFree(bitmap);
    } else {
        made = getEncodedData(data);
    }
    if (!made || g_clipboard == nullptr) {
        KvValueRelease(data);
        return false;
    }
    // Cleared once the new data exists, so a picture that cannot be encoded leaves the clipboard's
    // earlier contents in place.
    g_clipboard->clear();
    bool put = g_clipboard->putImage(data);
    KvValueRelease(data);
    return put;
}

bool KvImage::deleteSelection() {
    if (!ensureEditable())
        return false;
    KvImageEditableRep(this)->deleteSelection();
    redrawAll();
    return true;
}

bool KvImage::cutSelection() {
    // The copy comes first and must succeed, so pixels that did not reach the clipboard are not
    // deleted. An image that refers to a file is refused before anything is touched.
    if (getFlag(kKvImageFlagFileName) || !copySelection())
        return false;
    return deleteSelection();
}

bool KvImage::selectAll() {
    if (!ensureEditable())
        return false;
    KvImageEditableRep(this)->selectAll();
    return true;
}

// The bitmap stays the caller's: KvImageCommandPasteClipboard frees its frames straight after this
// returns.
bool KvImage::pasteBitmap(const KvImageBitmap *bitmap) {
    if (bitmap == nullptr || !ensureEditable())
        return false;
    KvImageEditableRep(this)->pasteAsSelection(bitmap);
    return true;
}

bool KvImage::pasteImage(KvImage *source) {
    if (source == nullptr || !ensureEditable())
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!source->lockBitmap(false, true, nullptr, bitmap))
        return false;
    KvImageEditableRep(this)->pasteAsSelection(bitmap);
    // The lock was taken on source, so it must be given back there and not on this image.
    source->unlockBitmap(bitmap);
    return true;
}

bool KvImageCommandPasteClipboard(KvImage *image) {
    if (image == nullptr || g_clipboard == nullptr || !g_clipboard->lock())
        return false;
    KvAutoData data;
    bool fetched = g_clipboard->containsImage() && g_clipboard->fetchImage(data.OutRef());
    // The clipboard is held just for the fetch; decoding works on our own reference afterwards.
    // The unlock comes before the test so that a failed fetch releases it too.
    g_clipboard->unlock();
    if (!fetched)
        return false;
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    if (KvImageDecodeFramesFromBytes(KvDataGetBytePtr(data), KvDataGetLength(data), frames, count)) {
        // Of an animated picture the first frame alone is pasted, but the whole array is freed.
        if (count > 0)
            image->pasteBitmap(frames[0].image);
        KvImageFramesFree(frames, count);
    }
    return true;
}

bool KvImage::rotateSelection(uint32_t angle) {
    if (!ensureEditable())
        return false;
    KvEditableImageRep *rep = KvImageEditableRep(this);
    // The extra reference keeps rep alive until rotate returns, even if the image lets go of it
    // meanwhile. flipSelection does the same.
    KvImageRepRetain(rep);
    rep->rotate(angle);
    KvImageRepRelease(rep);
    return true;
}

bool KvImage::flipSelection(bool horizontal) {
    if (!ensureEditable())
        return false;
    KvEditableImageRep *rep = KvImageEditableRep(this);
    KvImageRepRetain(rep);
    rep->flip(horizontal);
    KvImageRepRelease(rep);
    return true;
}

bool KvImage::cropToRect(const KvRectangle &target) {
    if (getFlag(kKvImageFlagDrawing) || getFlag(kKvImageFlagFileName))
        return false;
    // Must come before m_rep is read below, since committing can change what the image holds.
    commitEditing();
    KvRectangle rect = target;
    // A zero width or height becomes 1, so the new bitmap and m_rect are not empty.
    rect.width = std::max<uint16_t>(rect.width, 1);
    rect.height = std::max<uint16_t>(rect.height, 1);
    // sx and sy skip the part of the old picture cut off at the left and top; dx and dy leave room
    // where the new rectangle reaches further out. With the image at x 10, a target at x 30 gives
    // sx 20 and dx 0, while a target at x 0 gives sx 0 and dx 10.
    int32_t sx = std::max(0, rect.x - m_rect.x), sy = std::max(0, rect.y - m_rect.y);
    int32_t dx = std::max(0, m_rect.x - rect.x), dy = std::max(0, m_rect.y - rect.y);
    KvImageBitmap *fresh = nullptr;
    if (!KvImageBitmapCreate(rect.width, rect.height, fresh))
        return false;
    KvImageBitmapClear(fresh);
    KvImageBitmap *old = nullptr;
    if (m_rep != nullptr && lockBitmap(false, false, nullptr, old)) {
        // The overlap is limited by what is left of both bitmaps. For an old width of 100, sx 20
        // and a target width of 50, it is min(80, 50) = 50. A target wholly outside the picture
        // gives zero or less, and the canvas stays blank.
        int32_t w = std::min(int32_t(old->width) - sx, int32_t(rect.width) - dx);
        int32_t h = std::min(int32_t(old->height) - sy, int32_t(rect.height) - dy);
        if (w > 0 && h > 0)
            KvImageBitmapBlit(old, fresh, sx, sy, dx, dy, w, h);
        unlockBitmap(old);
    }
    KvImageBitmapCheckTransparency(fresh);
    // Kept for the centre test on the hot spot and for redrawing the area the image used to cover.
    KvRectangle previous = m_rect;
    bool done = setBitmap(fresh, false);
    // Released whether or not setBitmap succeeded. On failure the rectangle and hot spot keep
    // their old values.
    KvImageBitmapFree(fresh);
    if (!done)
        return false;
    // A hot spot at the centre stays at the centre.
    int32_t hotX = m_hotX, hotY = m_hotY;
    if (hotX == previous.width / 2)
        hotX = rect.width / 2;
    if (hotY == previous.height / 2)
        hotY = rect.height / 2;
    m_hotX = int16_t(hotX);
    m_hotY = int16_t(hotY);
    m_rect = rect;
    // The old area is redrawn separately because redrawAll no longer covers it once m_rect has
    // changed.
    redrawRect(previous);
    updateTransform();
    redrawAll();
    return true;
}

// --- script commands ---------------------------------------------------------

KvImage *KvImageBeingEdited(void) {
    // A selected handle that yields no image falls through to the active one.
    if (KvImage *image = KvImageCast(KvObjectHandleGet(g_selectedImage)))
        return image;
    return KvImageCast(KvObjectHandleGet(g_activeImage));
}

void KvImageEvalSelectedImage(KvExecutionContext &, KvStringRef &r_text) {
    KvImage *image = KvImageCast(KvObjectHandleGet(g_activeImage));
    KvObject *stack = image != nullptr ? image->getStack() : nullptr;
    KvCard *card = stack != nullptr ? static_cast<KvCard *>(stack->getCurrentCard()) : nullptr;
    uint32_t count = 0;
    if (card != nullptr)
        card->countChildren(kKvObjectTypeImage, image, count);
    // No active image, stack or card leaves count at 0, and that or a failed format gives the
    // empty string, so r_text is set on every path.
    if (count == 0 || !KvStringFormat(r_text, "image %u", count))
        KvStringCopy(kKvEmptyString, r_text);
}

void KvImageCommandFlip(KvImage *image, bool horizontal) {
    // Saved before ensureEditable and selectAll, either of which may change the current tool.
    uint32_t tool = g_currentTool;
    if (image == nullptr)
        image = KvImageBeingEdited();
    if (image == nullptr || !image->ensureEditable())
        return;
    // Selecting and flipping may destroy the image, so the handle is checked before each further
    // use of the pointer.
    KvAutoObjectHandle held(image);
    KvObjectHandleAssign(g_selectedImage, image);
    KvEditableImageRep *rep = KvImageEditableRep(image);
    // Without a selection the whole picture is selected, flipped and put down again. A selection
    // that was already there is flipped and stays selected.
    bool whole = !rep->hasSelection();
    if (whole)
        image->selectAll();
    if (held.isValid())
        image->flipSelection(horizontal);
    g_currentTool = tool;
    g_paintState.rememberedTool = 0;
    if (held.isValid() && whole)
        image->endSelection();
}

void KvImageCommandRotate(KvImage *image, int32_t angle) {
    int32_t reduced = angle % 360;
    // The remainder keeps the sign of angle, so -90 stays -90 here and becomes 270, while 725 is
    // already 5.
    if (reduced < 0)
        reduced += 360;
    if (reduced == 0)
        return;
    if (image == nullptr)
        image = KvImageBeingEdited();
    if (image != nullptr)
        image->rotateSelection(uint32_t(reduced));
}

void KvImageCommandResetPaint(void) {
    g_brush = 108;
    g_spray = 134;
    g_eraser = 102;
    g_centered = false;
    g_lineSize = 1;
    g_multiSpace = 1;
    g_polySides = 4;
    g_slices = 16;
    g_filled = false;
    g_grid = false;
    g_gridSize = 8;
    g_multiple = false;
    g_roundEnds = false;
    g_magnification = 8;
    g_penColor = KvColor{0, 0, 0};
    g_brushColor = KvColor{65535, 65535, 65535};
    // The pointers are nulled after release, so a second reset does not release the same names
    // again.
    KvValueRelease(g_penColorName);
    g_penColorName = nullptr;
    KvValueRelease(g_brushColorName);
    g_brushColorName = nullptr;
    g_penPattern = 0;
    g_brushPattern = 0;
    KvPatternCacheRelease(g_patternCache, g_penPatternHandle);
    KvPatternCacheRelease(g_patternCache, g_brushPatternHandle);
    // With no selected image, KvImageBeingEdited answers with the active one.
    KvObjectHandleClear(g_selectedImage);
    KvImageInstallDefaultPaintTools();
}

// The image must not be null. The lock is dropped at once, as it is taken for the decoding it
// causes; openImage and closeImage must stay paired around it.
void KvImageCommandPrepare(KvImage *image) {
    image->openImage();
    KvImageBitmap *bitmap = nullptr;
    if (image->lockBitmap(true, true, nullptr, bitmap))
        image->unlockBitmap(bitmap);
    image->closeImage();
}

void KvImageCommandPrepareFile(KvStringRef path) {
    KvCachedImageRep *rep = nullptr;
    if (!KvImageRepFindOrCreateWithFile(path, rep))
        return;
    KvImageDrawableFrame frame{};
    // Frame 0 at scale 1 is locked just long enough to decode it. A rep with no frames skips this
    // and is still released below.
    if (rep->getFrameCount() > 0 && rep->lockFrame(0, 1.0f, frame))
        rep->unlockFrame(0, frame);
    KvImageRepRelease(rep);
}
