// Export of snapshots, images and widgets.
#include "engine/script/exec/interface_export.h"

#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/core/url_path.h"
#include "engine/media/image.h"
#include "engine/media/image_export.h"
#include "engine/media/image_import.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"

namespace {

// The ordinal "last" of control lookups.
constexpr uint32_t kOrdinalLast = 21;

// The rectangle that stands for no area.
const KvRectangle kNoArea = {-32768, -32768, 0, 0};

// A stream's bytes in a new data value; the stream is closed.
bool TakeData(KvIoHandle *&x_stream, KvDataRef &r_data) {
    // On success the caller of KvIoHandleTakeBuffer owns the buffer, so from there on every path
    // has to reach the free below.
    void *buffer = nullptr;
    uint32_t length = 0;
    if (KvIoHandleTakeBuffer(x_stream, buffer, length) != kKvIoStatusNormal)
        return false;
    // The result is kept rather than returned at once, because the buffer must be freed whether or
    // not the data value could be made.
    bool made = KvDataCreateWithBytes(static_cast<const uint8_t *>(buffer), length, r_data);
    free(buffer);
    return made;
}

// The picture, and its mask when asked, in new data values; false when
// encoding failed.
bool Encode(const KvImageBitmap *bitmap, uint32_t format, const KvExportPalette &palette,
            const KvImageMetadata *metadata, bool dither, bool mask, KvDataRef &r_data, KvDataRef &r_mask) {
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    KvIoHandle *mask_stream = mask ? KvIoHandleCreateForWriting() : nullptr;
    // An optimized palette of no given count means none.
    bool paletted = palette.kind == kKvExportPaletteStandard || palette.kind == kKvExportPaletteCustom ||
                    (palette.kind == kKvExportPaletteOptimized && palette.count != 0);
    // Kind 0 tells the encoder to use no palette. An optimized palette with count 0 is passed as
    // kind 0, while one with count 16 keeps its kind. The colours and count go along unchanged in
    // both cases.
    KvImagePaletteSettings settings{paletted ? palette.kind : 0, palette.colours, palette.count};
    uint64_t bytes = 0;
    // The && chain keeps the encoder from running unless each stream it needs exists. Without a
    // mask, mask_stream stays null and that is no failure; with one, a null mask_stream fails the
    // whole encoding.
    bool encoded = stream != nullptr && (!mask || mask_stream != nullptr) &&
                   KvImageExportWithPalette(bitmap, format, &settings, dither, metadata,
                                            stream, mask_stream, bytes);
    // The order matters: the streams are read only once encoding has succeeded, and the mask only
    // after the picture. When no mask was asked for, r_mask is left as the caller passed it.
    if (!encoded || !TakeData(stream, r_data) || (mask && !TakeData(mask_stream, r_mask))) {
        KvIoHandleClose(stream);
        KvIoHandleClose(mask_stream);
        return false;
    }
    return true;
}

// Resolves the path first, so the file is never written under an unresolved name. False covers
// both a path that cannot be resolved and a write that fails; the caller reports the two with the
// same error.
bool WriteFile(KvStringRef path, KvDataRef data) {
    KvAutoString resolved;
    if (!KvSysResolvePathFully(path, resolved.OutRef()))
        return false;
    return KvSFileSetContents(resolved, data);
}

// Takes ownership of the bitmap and frees it whether or not the export worked, so callers must not
// touch it afterwards. The export's result is dropped here because a failed encoding or write has
// already been thrown into the context.
void ExportAndFree(KvExecutionContext &context, KvImageBitmap *bitmap, uint32_t format,
                   const KvExportPalette &palette, const KvImageMetadata *metadata, KvExportTarget &x_target) {
    if (bitmap == nullptr)
        return;
    KvInterfaceExportBitmap(context, bitmap, format, palette, metadata, x_target);
    KvImageBitmapFree(bitmap);
}

// A 32-bit window number from its text.
bool WindowNumberFromText(KvStringRef text, int32_t &r_number) {
    KvAutoString native;
    if (text == nullptr || !KvStringNativeCopy(text, native.OutRef()))
        return false;
    // The native characters come with a length, while strtoll needs a terminated string, hence the
    // copy into digits. The limit of 12 leaves room for the terminator in the 16 bytes and for the
    // longest 32-bit number, "-2147483648", which has 11 characters. Even twelve nines fit in a
    // long long, so the conversion cannot overflow.
    uint32_t length = 0;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(native, length);
    if (chars == nullptr || length == 0 || length > 12)
        return false;
    char digits[16];
    for (uint32_t i = 0; i < length; i++)
        digits[i] = char(chars[i]);
    digits[length] = '\0';
    char *end = nullptr;
    long long value = strtoll(digits, &end, 10);
    // The whole text must be a number: "12a" stops at the "a" and is refused, as is text with no
    // digits. "5000000000" passes the length check but is refused here for exceeding 32 bits.
    // r_number is set only on success.
    if (end == digits || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    r_number = int32_t(value);
    return true;
}

} // namespace

// Without a template image, exports dither. This setting serves callers of
// KvInterfaceExportBitmap; the export of an image object passes its own flag to the dithered
// variant instead.
bool KvInterfaceGetExportDither(void) {
    // The template image's dontDither decides for every export.
    return g_templates.image == nullptr || !g_templates.image->getFlag(kKvImageFlagDontDither);
}

bool KvInterfaceExportBitmap(KvExecutionContext &context, const KvImageBitmap *bitmap, uint32_t format,
                             const KvExportPalette &palette, const KvImageMetadata *metadata,
                             KvExportTarget &x_target) {
    return KvInterfaceExportBitmapDithered(context, bitmap, format, palette, KvInterfaceGetExportDither(), metadata,
                                           x_target);
}

// The common end of the exports of snapshots and images. A null path in the target means the
// result is returned as data, otherwise it goes to files. The bitmap is only read and stays the
// caller's to free or unlock.
bool KvInterfaceExportBitmapDithered(KvExecutionContext &context, const KvImageBitmap *bitmap, uint32_t format,
                                     const KvExportPalette &palette, bool dither, const KvImageMetadata *metadata,
                                     KvExportTarget &x_target) {
    // Only a file target needs disk permission, and it is checked before the costly encoding.
    if (x_target.path != nullptr && !context.checkDiskPermission())
        return false;
    KvAutoData image, mask;
    // A mask is made only for file targets, since the data target has a single value to fill. A
    // maskPath without a path is therefore ignored.
    bool with_mask = x_target.path != nullptr && x_target.maskPath != nullptr;
    if (!Encode(bitmap, format, palette, metadata, dither, with_mask, image.OutRef(), mask.OutRef())) {
        context.throwError(kKvExportErrorEncoding);
        return false;
    }
    if (x_target.path == nullptr) {
        // Take hands the value over to the target, so the automatic holder no longer releases it
        // on return.
        x_target.data = image.Take();
        return true;
    }
    // The mask is written before the picture, and if that fails the picture is not attempted. If
    // only the picture fails, the mask file has already been written.
    if ((x_target.maskPath != nullptr && !WriteFile(x_target.maskPath, mask)) || !WriteFile(x_target.path, image)) {
        context.throwError(kKvExportErrorFileOpen);
        return false;
    }
    return true;
}

// Returns a bitmap the caller must free, or null when there is no object or the object gives no
// picture. It throws nothing itself, so each caller chooses its own error.
KvImageBitmap *KvInterfaceSnapshotObjectForExport(KvObject *object, const KvRectangle *rect, bool withEffects,
                                                  const KvPoint *size) {
    if (object == nullptr)
        return nullptr;
    KvImageBitmap *bitmap = object->snapshot(rect, size, 1.0, withEffects);
    if (bitmap == nullptr)
        return nullptr;
    // The object's snapshot has its colours multiplied by alpha, and this turns them back into
    // plain colours before encoding. The screen and window snapshots below skip this step.
    KvImageBitmapUnpremultiply(bitmap);
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

void KvInterfaceExecExportSnapshotOfScreen(KvExecutionContext &context, const KvRectangle *rect, const KvPoint *size,
                                           uint32_t format, const KvExportPalette &palette,
                                           const KvImageMetadata *metadata, KvExportTarget &x_target) {
    // Window 0 here stands for the screen as a whole, and a missing rect is passed as kNoArea. A
    // missing screen ends in the same error as a failed snapshot.
    KvImageBitmap *bitmap = g_screen != nullptr ? g_screen->snapshot(rect != nullptr ? *rect : kNoArea, 0, size)
                                                : nullptr;
    if (bitmap == nullptr) {
        context.throwError(kKvExportErrorNoSnapshot);
        return;
    }
    KvImageBitmapCheckTransparency(bitmap);
    ExportAndFree(context, bitmap, format, palette, metadata, x_target);
}

void KvInterfaceExecExportSnapshotOfWindow(KvExecutionContext &context, KvStringRef windowId, KvStringRef,
                                           const KvRectangle *rect, const KvPoint *size, uint32_t format,
                                           const KvExportPalette &palette, const KvImageMetadata *metadata,
                                           KvExportTarget &x_target) {
    int32_t number = 0;
    // A size of 0 or below has no picture.
    bool sized = size == nullptr || (size->x > 0 && size->y > 0);
    KvImageBitmap *bitmap = nullptr;
    // Number 0 is refused because the screen export passes that value for no particular window, so
    // it would not pick out a window. Negative numbers are let through and wrap when made
    // unsigned: -1 becomes 4294967295.
    if (sized && WindowNumberFromText(windowId, number) && number != 0 && g_screen != nullptr)
        bitmap = g_screen->snapshot(rect != nullptr ? *rect : kNoArea, KvWindowId(uint32_t(number)), size);
    if (bitmap == nullptr) {
        context.throwError(kKvExportErrorNoSnapshot);
        return;
    }
    KvImageBitmapCheckTransparency(bitmap);
    ExportAndFree(context, bitmap, format, palette, metadata, x_target);
}

void KvInterfaceExecExportSnapshotOfObject(KvExecutionContext &context, KvObject *object, const KvRectangle *rect,
                                           bool withEffects, const KvPoint *size, uint32_t format,
                                           const KvExportPalette &palette, const KvImageMetadata *metadata,
                                           KvExportTarget &x_target) {
    // The null check covers both a missing object and a failed snapshot, which share one error.
    KvImageBitmap *bitmap = KvInterfaceSnapshotObjectForExport(object, rect, withEffects, size);
    if (bitmap == nullptr) {
        context.throwError(kKvExportErrorObjectSnapshot);
        return;
    }
    ExportAndFree(context, bitmap, format, palette, metadata, x_target);
}

// Picks the image to export when the script names none: the first selected object, or else the
// last image on the current card of the default stack. On null an error has already been thrown,
// so callers just return.
KvObject *KvInterfaceGetDefaultExportImage(KvExecutionContext &context) {
    KvObject *image = g_selectionList != nullptr ? g_selectionList->getFirst() : nullptr;
    if (image == nullptr) {
        KvObject *stack = KvObjectHandleGet(g_defaultStack);
        KvObject *card = stack != nullptr && stack->getType() == kKvObjectTypeStack
                             ? static_cast<KvStack *>(stack)->getCurrentCard()
                             : nullptr;
        if (card != nullptr && card->getType() == kKvObjectTypeCard)
            image = static_cast<KvCard *>(card)->getChildByOrdinal(kOrdinalLast, kKvObjectTypeImage, 0);
    }
    if (image == nullptr) {
        context.throwError(kKvExportErrorNoSnapshot);
        return nullptr;
    }
    // This matters for the selection: a selected object that is no image is an error, and the card
    // is not searched in its place.
    if (image->getType() != kKvObjectTypeImage) {
        context.throwError(kKvExportErrorNotImage);
        return nullptr;
    }
    return image;
}

void KvInterfaceExecExportImage(KvExecutionContext &context, KvObject *object, uint32_t format,
                                const KvExportPalette &palette, const KvImageMetadata *metadata,
                                KvExportTarget &x_target) {
    // The lookup throws its own error, so a second one here would only cover it.
    if (object == nullptr && (object = KvInterfaceGetDefaultExportImage(context)) == nullptr)
        return;
    KvImage *image = KvImageCast(object);
    if (image == nullptr) {
        context.throwError(kKvExportErrorNotImage);
        return;
    }
    // The size is checked before locking, so an image with no area succeeds with empty data
    // instead of failing as a missing picture.
    uint32_t width = 0, height = 0;
    image->getEffectiveSize(width, height);
    if (width == 0 || height == 0) {
        // Nothing to encode: empty data, and no file.
        if (x_target.path == nullptr)
            x_target.data = KvRetain(kKvEmptyData);
        return;
    }
    KvImageBitmap *bitmap = nullptr;
    if (!image->lockBitmap(false, true, nullptr, bitmap) || bitmap == nullptr) {
        context.throwError(kKvExportErrorNoSnapshot);
        return;
    }
    // An image dithers by its own dontDither.
    KvInterfaceExportBitmapDithered(context, bitmap, format, palette, !image->getFlag(kKvImageFlagDontDither),
                                    metadata, x_target);
    // The bitmap belongs to the image and is only locked, so it is unlocked rather than freed,
    // also after a failed export. That is why ExportAndFree is not used here.
    image->unlockBitmap(bitmap);
}

// Builds an array of two entries, "$kind" and "$state". An object that is missing or no widget
// gives an empty array and no error.
void KvInterfaceExecExportWidgetToArray(KvExecutionContext &context, KvObject *object, KvArrayRef &r_array) {
    if (object == nullptr || object->getType() != kKvObjectTypeWidget) {
        r_array = KvRetain(kKvEmptyArray);
        return;
    }
    KvWidget *widget = static_cast<KvWidget *>(object);
    KvAutoValue state;
    // When the widget cannot give its state, r_array is left as it was passed in.
    if (!widget->getState(context, state.OutRef()))
        return;
    // A widget without a kind name still gets a "$kind" entry, holding the empty name, so the
    // array has both keys whenever it is built.
    KvNameRef kind = widget->getKindName() != nullptr ? widget->getKindName() : kKvEmptyName;
    KvNameRef keys[] = {KvNAME("$kind"), KvNAME("$state")};
    KvValueRef values[] = {kind, state.Get()};
    if (!KvArrayCreate(false, keys, values, 2, r_array)) {
        r_array = nullptr;
        context.status = kKvEngineStatusError;
    }
}
