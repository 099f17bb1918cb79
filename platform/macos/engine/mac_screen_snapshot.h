// Snapshots of the screen: an area in engine global coordinates, or the
// area a person drags out over the snapshot window. Each waits for the
// window server to show what was drawn, then scales its picture into a
// new bitmap of the size (or of the area's). None when nothing could be
// captured (offscreen there is no screen).
#pragma once

#include "engine/core/engine_types.h"
#include "graphics/kv_image_bitmap.h"

KvImageBitmap *KvPlatformScreenSnapshot(const KvRectangle &area, const KvPoint *size);
// A click without a drag takes the first display.
KvImageBitmap *KvPlatformScreenSnapshotOfUserArea(const KvPoint *size);
