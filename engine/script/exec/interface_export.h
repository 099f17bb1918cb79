// The export operations behind the export statement: snapshots of the
// screen, of a window and of an object, images and widgets, encoded into a
// data value or into files. Failures are execution errors on the context:
// 191 no snapshot or image, 192 not an image, 189 a file that cannot be
// written, 190 an encoding failure, 635 an object snapshot that failed, 679
// disk access disabled. Files are written whole beside their targets and
// renamed over them, so a failed export leaves the old file (or none).
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"
#include "graphics/kv_image_bitmap.h"
#include "graphics/kv_image_png.h"

class KvExecutionContext;
class KvObject;

enum : uint16_t {
    kKvExportErrorFileOpen = 189,
    kKvExportErrorEncoding = 190,
    kKvExportErrorNoSnapshot = 191,
    kKvExportErrorNotImage = 192,
    kKvExportErrorObjectSnapshot = 635,
};

// Palette kinds of an export.
enum : uint32_t {
    kKvExportPaletteNone = 0,
    kKvExportPaletteStandard = 1,
    kKvExportPaletteOptimized = 2,
    kKvExportPaletteCustom = 3,
};

// Custom colours are the statement's, alive for the export.
struct KvExportPalette {
    uint32_t kind;
    uint32_t count;
    const KvImagePaletteColour *colours;
};

// Either a container's data or files.
struct KvExportTarget {
    KvStringRef path;     // none: data
    KvStringRef maskPath; // none: no mask file
    KvDataRef data;       // out, owned by the caller
};

// Rectangle and size may be null.
void KvInterfaceExecExportSnapshotOfScreen(KvExecutionContext &context, const KvRectangle *rect, const KvPoint *size,
                                           uint32_t format, const KvExportPalette &palette,
                                           const KvImageMetadata *metadata, KvExportTarget &x_target);
void KvInterfaceExecExportSnapshotOfWindow(KvExecutionContext &context, KvStringRef windowId, KvStringRef display,
                                           const KvRectangle *rect, const KvPoint *size, uint32_t format,
                                           const KvExportPalette &palette, const KvImageMetadata *metadata,
                                           KvExportTarget &x_target);
void KvInterfaceExecExportSnapshotOfObject(KvExecutionContext &context, KvObject *object, const KvRectangle *rect,
                                           bool withEffects, const KvPoint *size, uint32_t format,
                                           const KvExportPalette &palette, const KvImageMetadata *metadata,
                                           KvExportTarget &x_target);
// The image, or the default export image when none is given.
void KvInterfaceExecExportImage(KvExecutionContext &context, KvObject *image, uint32_t format,
                                const KvExportPalette &palette, const KvImageMetadata *metadata,
                                KvExportTarget &x_target);
// A new reference to the widget's array (the empty array for now).
void KvInterfaceExecExportWidgetToArray(KvExecutionContext &context, KvObject *widget, KvArrayRef &r_array);

// The object's snapshot at scale 1 with straight alpha and exact flags;
// none when it fails.
KvImageBitmap *KvInterfaceSnapshotObjectForExport(KvObject *object, const KvRectangle *rect, bool withEffects,
                                                  const KvPoint *size);
// Whether exports dither: the template image's dontDither turned round;
// without a template image, they dither.
bool KvInterfaceGetExportDither(void);
// The first selected object, else the last image of the default stack's
// card; none with 191 (nothing) or 192 (not an image) on the context.
KvObject *KvInterfaceGetDefaultExportImage(KvExecutionContext &context);
// As KvInterfaceExportBitmap with the dithering given.
bool KvInterfaceExportBitmapDithered(KvExecutionContext &context, const KvImageBitmap *bitmap, uint32_t format,
                                     const KvExportPalette &palette, bool dither, const KvImageMetadata *metadata,
                                     KvExportTarget &x_target);
// Encodes into data or files; false with the error on the context.
bool KvInterfaceExportBitmap(KvExecutionContext &context, const KvImageBitmap *bitmap, uint32_t format,
                             const KvExportPalette &palette, const KvImageMetadata *metadata,
                             KvExportTarget &x_target);
