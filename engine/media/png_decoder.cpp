// The PNG loader over libpng, and its size probe.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/image_loaders_internal.h"

namespace {

// Errors jump back; warnings and messages stay off standard error.
void OnError(png_structp png, png_const_charp) {
    // libpng requires that an error handler never return. The jump lands at the latest setjmp on
    // this png struct, so the function that made that call must still be running.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromStream(png_structp png, png_bytep bytes, png_size_t length) {
    KvIoHandle *stream = static_cast<KvIoHandle *>(png_get_io_ptr(png));
    // The length is checked before it is narrowed to 32 bits. A short or failed read becomes a
    // libpng error, so it leaves through the same jump as corrupt data.
    if (length > UINT32_MAX || KvIoHandleReadBytes(bytes, uint32_t(length), stream) != kKvIoStatusNormal)
        png_error(png, "pnglib read error");
}

struct MemorySource {
    const uint8_t *bytes;
    size_t length, position;
};

void ReadFromMemory(png_structp png, png_bytep bytes, png_size_t length) {
    MemorySource *source = static_cast<MemorySource *>(png_get_io_ptr(png));
    // Compares with what is left rather than adding to the position, which could overflow. With
    // 100 bytes and position 90, a request for 20 exceeds the remaining 10 and fails before
    // anything is copied.
    if (length > source->length - source->position)
        png_error(png, "pnglib read error");
    std::memcpy(bytes, source->bytes + source->position, length);
    source->position += length;
}

// Decoding runs in two steps over one libpng reader: loadHeader creates it and reads up to the
// image data, then loadFrames continues from that point in the stream. loadFrames therefore needs
// a successful loadHeader first, for the reader as well as for the stored bit depth and colour
// type.
class PngLoader : public KvImageLoader {
public:
    explicit PngLoader(KvIoHandle *stream) : KvImageLoader(stream) {}
    ~PngLoader() override {
        // Frees the reader and both info structs, including after a loadHeader that gave up
        // halfway, which is why the early returns there clean up nothing themselves.
        if (m_png != nullptr)
            png_destroy_read_struct(&m_png, &m_info, &m_end);
    }
    KvImageFormat getFormat() const override { return kKvImageFormatSniffPng; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                    uint32_t &r_frame_count, KvImageMetadata &r_metadata) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr, m_end = nullptr;
    int m_bit_depth = 0, m_colour_type = 0;
};

bool PngLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                           KvStringRef &, uint32_t &r_frame_count, KvImageMetadata &r_metadata) {
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (m_png == nullptr)
        return false;
    m_info = png_create_info_struct(m_png);
    m_end = png_create_info_struct(m_png);
    if (m_info == nullptr || m_end == nullptr)
        return false;
    png_uint_32 width = 0, height = 0;
    png_uint_32 res_x = 0, res_y = 0;
    int unit = 0;
    bool have_phys = false;
    // The branch taken after a jump reads none of the locals, so they need not be volatile. The
    // results are written only after the last libpng call, so an error leaves them untouched.
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_set_read_fn(m_png, m_stream, ReadFromStream);
    png_read_info(m_png, m_info);
    png_get_IHDR(m_png, m_info, &width, &height, &m_bit_depth, &m_colour_type, nullptr, nullptr, nullptr);
    have_phys = png_get_pHYs(m_png, m_info, &res_x, &res_y, &unit) != 0;
    if (!KvImageSizeIsWithinCap(width, height) || width == 0 || height == 0)
        return false;
    // A nonzero unit means pixels per metre; unit 0 gives only an aspect ratio and sets no
    // density. Multiplying by 0.0254 gives pixels per inch, rounded to a whole number: 2835 per
    // metre is 72.009, stored as 72.
    if (have_phys && unit != 0) {
        r_metadata.flags |= kKvImageMetadataDensity;
        r_metadata.density = double(int64_t(res_x * 0.0254 + 0.5));
    }
    r_width = width;
    r_height = height;
    r_hot_x = r_hot_y = 0;
    r_frame_count = 1;
    return true;
}

bool PngLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(m_width, m_height, bitmap))
        return false;
    bitmap->has_transparency = bitmap->has_alpha = false;
    // Kept where the jump can see them.
    KvImageBitmap *volatile result = bitmap;
    volatile bool have_info = false;
    KvColorSpaceInfo info{};
    // A new jump target is needed because the one set in loadHeader died when that function
    // returned. From here until the pixels are read, a libpng error frees the bitmap and reports
    // failure.
    if (setjmp(png_jmpbuf(m_png))) {
        KvImageBitmapFree(result);
        return false;
    }
    // The transformations requested from here on bring every colour type to four bytes a pixel, in
    // the order blue, green, red, alpha. The row loop depends on this, as it steps m_width pixels
    // through the bitmap for each row.
    int passes = png_set_interlace_handling(m_png);
    if (m_colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(m_png);
    if (m_colour_type == PNG_COLOR_TYPE_GRAY || m_colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(m_png);
    bool trns = png_get_valid(m_png, m_info, PNG_INFO_tRNS) != 0;
    if (trns) {
        png_set_tRNS_to_alpha(m_png);
        bitmap->has_transparency = true;
    }
    if (m_colour_type & PNG_COLOR_MASK_ALPHA) {
        bitmap->has_transparency = true;
        bitmap->has_alpha = true;
    } else if (!trns) {
        // With neither an alpha channel nor a tRNS chunk, the fourth byte must be supplied; 0xFF
        // makes each pixel opaque.
        png_set_filler(m_png, 0xFF, PNG_FILLER_AFTER);
    }
    if (m_bit_depth == 16)
        png_set_strip_16(m_png);
    png_set_bgr(m_png);

    png_charp icc_name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    int intent = 0;
    double file_gamma = 0;
    bool have_gamma = png_get_gAMA(m_png, m_info, &file_gamma) != 0;
    // The most exact description wins: an embedded profile, then the sRGB chunk, then gamma
    // together with chromaticities. Gamma alone sets no colour space and is used only by
    // png_set_gamma. The profile bytes belong to libpng and live as long as m_info, so info must
    // not outlast the loader.
    if (png_get_iCCP(m_png, m_info, &icc_name, &compression, &profile, &profile_length) != 0) {
        info.kind = kKvColorSpaceIcc;
        info.profile = profile;
        info.profile_size = profile_length;
        have_info = true;
    } else if (png_get_sRGB(m_png, m_info, &intent) != 0) {
        info.kind = kKvColorSpaceSrgb;
        info.intent = intent;
        have_info = true;
    } else if (have_gamma && png_get_cHRM(m_png, m_info, &info.white_x, &info.white_y, &info.red_x, &info.red_y,
                                          &info.green_x, &info.green_y, &info.blue_x, &info.blue_y) != 0) {
        info.kind = kKvColorSpaceCalibrated;
        info.gamma = file_gamma;
        have_info = true;
    }
    // Without a transform the display gamma is applied by libpng.
    KvColorTransform *transform = nullptr;
    // The transform is only a test of whether the screen can handle this colour space, and is
    // destroyed again at once. The pixels are converted after decoding, by KvImageApplyColorSpace.
    if (have_info && g_screen != nullptr)
        transform = g_screen->createColorTransform(info);
    // The defaults multiply to 2.2 * 0.45 = 0.99, so a file without gamma on a screen without a
    // set gamma comes through practically unchanged. In the other branch g_screen cannot be null,
    // since a transform is made only when it exists.
    if (transform == nullptr)
        png_set_gamma(m_png, g_screenGamma > 0 ? g_screenGamma : 2.2, have_gamma ? file_gamma : 0.45);
    else
        g_screen->destroyColorTransform(transform);
    // Must come after the last transformation request and before the first row, because it settles
    // the row layout that png_read_row then produces.
    png_read_update_info(m_png, m_info);
    // An interlaced image takes seven passes and a plain one takes one. Each pass visits every row
    // and fills in more of its pixels, so the same buffer must be kept from pass to pass.
    for (int pass = 0; pass < passes; pass++)
        for (uint32_t y = 0; y < m_height; y++)
            png_read_row(m_png, reinterpret_cast<png_bytep>(result->data + size_t(y) * m_width), nullptr);
    png_read_end(m_png, m_end);
    if (have_info)
        KvImageApplyColorSpace(info, result);
    return KvImageSingleFrame(result, r_frames, r_count);
}

} // namespace

KvImageLoader *KvImagePngLoaderNew(KvIoHandle *stream) {
    return new PngLoader(stream);
}

// Reads only the chunks before the image data, so the start of a file is enough as long as it
// reaches that point. The results are set only on success.
bool KvImagePngGetSize(const void *bytes, uint32_t length, uint16_t &r_width, uint16_t &r_height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    MemorySource source{static_cast<const uint8_t *>(bytes), length, 0};
    // The null check comes first, so setjmp is reached only with both structs made. This branch
    // serves a failed allocation and a later read error alike, and destroying with a null info is
    // allowed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    r_width = uint16_t(width);
    r_height = uint16_t(height);
    return true;
}
