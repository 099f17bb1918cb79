// Icons from image objects: the tray icon's picture.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/standin/win_user.h"

// Null when there is no dispatcher, the id names no image, or the image yields no bitmap.
HICON KvWinIconFromImageId(uint32_t id) {
    KvObject *object = g_dispatcher != nullptr ? g_dispatcher->findObjectById(kKvObjectTypeImage, id) : nullptr;
    KvImage *image = KvImageCast(object);
    if (image == nullptr)
        return nullptr;
    // A hidden image keeps no picture unless asked to.
    bool buffered = g_bufferHiddenImages;
    // Must be set before the image opens and stay set until it is closed; the earlier value is
    // then put back whether or not a bitmap was copied.
    g_bufferHiddenImages = true;
    image->openImage();
    KvImageBitmap *bitmap = nullptr;
    HICON icon = nullptr;
    if (image->copyBitmap(true, bitmap)) {
        // Made at the system's icon size, and before the bitmap it reads from is freed.
        icon = KvWinIconFromRaster(*bitmap, uint32_t(GetSystemMetrics(SM_CXICON)),
                                   uint32_t(GetSystemMetrics(SM_CYICON)), false, 0, 0);
        KvImageBitmapFree(bitmap);
    }
    image->closeImage();
    g_bufferHiddenImages = buffered;
    return icon;
}
