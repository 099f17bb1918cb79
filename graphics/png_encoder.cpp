// PNG encoding through libpng. libpng reports errors by a long jump back to
// the setjmp in EncodeRows, so nothing with a destructor may be alive in
// that frame or in any frame the jump crosses: every owned resource is made
// and freed by the callers, outside.
#include <csetjmp>
#include <cstring>
#include <png.h>

#include "graphics/kv_image_png.h"

namespace {

// Turns a bitmap or an indexed bitmap into a PNG byte stream handed piece by piece to the caller's
// sink. Both public encoders fill an EncodeJob and pass it to Encode, which owns the libpng
// structures; EncodeRows makes the calls that may jump out, and WriteHeader sets what precedes the
// rows. libpng gives its output to WriteBytes, which finds the sink through the SinkState
// registered as its io pointer. A plain bitmap is first offered to the indexed conversion and is
// written as direct pixels only when that declines.
struct SinkState {
    KvImageByteSink sink;
    void *context;
    uint64_t written;
};

// A sink that returns false is turned into png_error, which ends in QuietError's jump back to
// EncodeRows, so the count covers accepted bytes only.
void WriteBytes(png_structp png, png_bytep bytes, png_size_t length) {
    SinkState *state = static_cast<SinkState *>(png_get_io_ptr(png));
    if (!state->sink(state->context, bytes, length))
        png_error(png, "pnglib write error");
    state->written += length;
}

void FlushNothing(png_structp) {}

// Failures are reported by the encoder's result, not on standard error.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// What one encode writes: either pixels or indices.
struct EncodeJob {
    const KvImageBitmap *bitmap;
    const KvImageIndexedBitmap *indexed;
    double file_gamma;
    const KvImageMetadata *metadata;
};

void WriteHeader(png_structp png, png_infop info, const EncodeJob &job, uint32_t width, uint32_t height) {
    // The indexed test has to come first: job.bitmap is null in an indexed job.
    int colour_type = job.indexed != nullptr                ? PNG_COLOR_TYPE_PALETTE
                      : job.bitmap->has_transparency ? PNG_COLOR_TYPE_RGB_ALPHA
                                                            : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, job.file_gamma);
    if (job.metadata != nullptr && (job.metadata->flags & kKvImageMetadataDensity) != 0 &&
        job.metadata->density > 0) {
        png_uint_32 per_metre = KvImagePNGPixelsPerMetre(job.metadata->density);
        png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    if (job.indexed != nullptr) {
        // An 8-bit index addresses at most 256 entries, so colour_count must not exceed that.
        // libpng copies both tables, which lets them live in this frame although png_write_info
        // writes them later.
        png_color colours[256];
        png_byte alphas[256];
        uint32_t count = job.indexed->colour_count;
        for (uint32_t i = 0; i < count; i++) {
            // Palette channels are wider than a byte and keep their high byte: 0x80FF becomes
            // 0x80.
            colours[i].red = png_byte(job.indexed->palette[i].red >> 8);
            colours[i].green = png_byte(job.indexed->palette[i].green >> 8);
            colours[i].blue = png_byte(job.indexed->palette[i].blue >> 8);
            alphas[i] = i == job.indexed->transparent_index ? 0 : 255;
        }
        png_set_PLTE(png, info, colours, int(count));
        if (KvImageIndexedBitmapHasTransparentIndex(job.indexed))
            png_set_tRNS(png, info, alphas, int(count), nullptr);
    }
}

// Plain data only in this frame: the long jump lands here.
bool EncodeRows(png_structp png, png_infop info, const EncodeJob &job) {
    // Returns zero when first called and 1 when QuietError jumps back. The failure path reads no
    // local set later and leaves all freeing to Encode.
    if (setjmp(png_jmpbuf(png)))
        return false;
    uint32_t width = job.indexed != nullptr ? job.indexed->width : job.bitmap->width;
    uint32_t height = job.indexed != nullptr ? job.indexed->height : job.bitmap->height;
    WriteHeader(png, info, job, width, height);
    png_write_info(png, info);
    if (job.indexed != nullptr) {
        for (uint32_t y = 0; y < height; y++)
            png_write_row(png, job.indexed->data + size_t(y) * job.indexed->stride);
    } else {
        // Little-endian words 0xAARRGGBB are the bytes B, G, R, A.
        if (!job.bitmap->has_transparency)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        // Both transforms follow png_write_info, when the header is already out. The word
        // 0xFF102030 lies in memory as 30 20 10 FF and leaves as 10 20 30, its fourth byte dropped
        // when there is no transparency.
        png_set_bgr(png);
        // The stride counts bytes while data points to words, hence the cast before stepping by
        // rows.
        const uint8_t *rows = reinterpret_cast<const uint8_t *>(job.bitmap->data);
        for (uint32_t y = 0; y < height; y++)
            png_write_row(png, rows + size_t(y) * job.bitmap->stride);
    }
    png_write_end(png, info);
    return true;
}

// Exactly one of job.bitmap and job.indexed must be set. r_bytes is assigned on success only,
// though a failed encode may already have fed the sink.
bool Encode(const EncodeJob &job, KvImageByteSink sink, void *context, uint64_t &r_bytes) {
    uint32_t width = job.indexed != nullptr ? job.indexed->width : job.bitmap->width;
    uint32_t height = job.indexed != nullptr ? job.indexed->height : job.bitmap->height;
    // libpng refuses empty images.
    if (width == 0 || height == 0)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng keeps the address of this record, so it must outlive EncodeRows.
    SinkState state{sink, context, 0};
    png_set_write_fn(png, &state, WriteBytes, FlushNothing);
    bool encoded = EncodeRows(png, info, job);
    // Reached after success and failure alike, because a jump ends inside EncodeRows, which then
    // returns normally.
    png_destroy_write_struct(&png, &info);
    if (!encoded)
        return false;
    r_bytes = state.written;
    return true;
}

} // namespace

uint32_t KvImagePNGPixelsPerMetre(double density) {
    double per_metre = density / 0.0254;
    // Written as a negation so that NaN gives 0 along with negative values. A density of 72 gives
    // 2834.6 and is cut to 2834.
    if (!(per_metre >= 0))
        return 0;
    if (per_metre >= 2147483647.0)
        return 2147483647u;
    return uint32_t(per_metre);
}

bool KvImagePNGEncodeBitmap(const KvImageBitmap *bitmap, double file_gamma, const KvImageMetadata *metadata,
                            KvImageByteSink sink, void *context, uint64_t &r_bytes) {
    if (bitmap == nullptr)
        return false;
    KvImageIndexedBitmap *indexed = nullptr;
    if (KvImageBitmapToIndexed(bitmap, false, indexed)) {
        // This result is final: falling back to direct pixels after a failure would append to
        // bytes the sink already took.
        bool encoded = KvImagePNGEncodeIndexed(indexed, file_gamma, metadata, sink, context, r_bytes);
        KvImageIndexedBitmapFree(indexed);
        return encoded;
    }
    return Encode(EncodeJob{bitmap, nullptr, file_gamma, metadata}, sink, context, r_bytes);
}

bool KvImagePNGEncodeIndexed(const KvImageIndexedBitmap *bitmap, double file_gamma,
                             const KvImageMetadata *metadata, KvImageByteSink sink, void *context,
                             uint64_t &r_bytes) {
    if (bitmap == nullptr || bitmap->colour_count == 0)
        return false;
    return Encode(EncodeJob{nullptr, bitmap, file_gamma, metadata}, sink, context, r_bytes);
}
