// Feeds arbitrary bytes as an embedded ICC profile through halvex-mac's
// colour transform and through the mscms stand-in in the steps halvex-win's
// display device takes (open from memory, header, transform, translate).
#include <cstdint>
#include <cstring>

#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/windows/standin/win_color_management.h"
#include "platform/windows/standin/win_files.h"

namespace {

// Fills a 4 by 2 image with opaque, half-transparent and fully transparent pixels, one of them
// with colour under zero alpha. Each path fills its own array, because the transforms write in
// place.
void Pixels(uint32_t (&pixels)[8]) {
    const uint32_t values[8] = {0xFF000000, 0xFFFFFFFF, 0x80FF0000, 0x0000FF00,
                                0xFF0000FF, 0x12345678, 0x00000000, 0xFF808080};
    std::memcpy(pixels, values, sizeof values);
}

void ThroughMac(const uint8_t *bytes, size_t size) {
    KvColorSpaceInfo info{};
    info.kind = kKvColorSpaceIcc;
    info.profile = bytes;
    // The narrowing loses nothing, as the entry point refuses inputs over 1 << 20 bytes.
    info.profile_size = uint32_t(size);
    KvColorTransform *transform = KvMacColorTransformCreate(info);
    if (transform == nullptr)
        return;
    uint32_t pixels[8];
    Pixels(pixels);
    // The stride is 16 bytes: 4 pixels of 4 bytes.
    KvImageBitmap bitmap{4, 2, 16, pixels, true, true};
    KvMacColorTransformApply(transform, &bitmap);
    KvMacColorTransformRelease(transform);
}

// Borrows the display profile, which stays open for later inputs; only the source profile is
// closed here.
void ThroughMscms(const uint8_t *bytes, size_t size, HPROFILE display) {
    PROFILE embedded = {PROFILE_MEMBUFFER, const_cast<uint8_t *>(bytes), DWORD(size)};
    HPROFILE source = OpenColorProfileA(&embedded, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (source == nullptr)
        return;
    PROFILEHEADER header;
    HTRANSFORM transform = nullptr;
    bool cmyk = false;
    if (GetColorProfileHeader(source, &header)) {
        cmyk = header.phDataColorSpace == kKvWinColorSpaceCmyk;
        HPROFILE profiles[2] = {source, display};
        DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
        transform = CreateMultiProfileTransform(profiles, 2, &intent, 1, 0, 0);
    }
    // Reached whether or not the header read or the transform succeeded, so the source is closed
    // once on each path. The transform is used without it.
    CloseColorProfile(source);
    if (transform == nullptr)
        return;
    uint32_t pixels[8];
    Pixels(pixels);
    // Both layouts take 32 bits a pixel, so CMYK input fits the same buffer and the output can
    // overwrite it.
    TranslateBitmapBits(transform, pixels, cmyk ? BM_KYMCQUADS : BM_xRGBQUADS, 4, 2, 16, pixels, BM_xRGBQUADS, 16,
                        nullptr, 0);
    DeleteColorTransform(transform);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size == 0 || size > 1 << 20)
        return 0;
    // Opened on the first input and kept for the whole process. The size 29 is the name's 28
    // characters and its NUL.
    static HPROFILE s_display = [] {
        PROFILE name = {PROFILE_FILENAME, const_cast<char *>("sRGB Color Space Profile.icm"), 29};
        return OpenColorProfileA(&name, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    }();
    ThroughMac(bytes, size);
    ThroughMscms(bytes, size, s_display);
    return 0;
}
