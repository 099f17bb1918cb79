// The JPEG loader over libjpeg: Exif orientation, ICC profiles over APP2
// markers, CMYK output, and the size probe.
#include <cstdio>
// libjpeg's header needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/media/image_loaders_internal.h"
#include "engine/media/image_resample.h"
#include "foundation/kv_memory.h"

namespace {

// Extends libjpeg's error manager with a jump target. base must stay the first member, because
// OnErrorExit casts the pointer libjpeg holds back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp armed last, so
// each function that calls libjpeg must arm its own before the first call that can fail; a target
// in a function that has returned is invalid.
void OnErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// No message text reaches standard error.
void OnOutputMessage(j_common_ptr) {}
void OnEmitMessage(j_common_ptr, int) {}

// jpeg_std_error fills in every handler, so the replacements have to come after it.
void InstallErrors(ErrorManager &errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = OnErrorExit;
    errors.base.output_message = OnOutputMessage;
    errors.base.emit_message = OnEmitMessage;
}

const uint32_t kBufferSize = 4096;

// Feeds libjpeg from a stream through a fixed buffer. As with ErrorManager, base has to be first
// for the casts in the callbacks.
struct StreamSource {
    jpeg_source_mgr base;
    KvIoHandle *stream;
    JOCTET buffer[kBufferSize];
};

void SourceInit(j_decompress_ptr info) {
    StreamSource *source = reinterpret_cast<StreamSource *>(info->src);
    // Starting with zero bytes makes libjpeg call SourceFill for its first byte.
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = 0;
}

// The end of the stream is a read error, so a cut picture fails whole.
boolean SourceFill(j_decompress_ptr info) {
    StreamSource *source = reinterpret_cast<StreamSource *>(info->src);
    uint32_t read = 0;
    KvIoStatus status = KvIoHandleReadAvailable(source->buffer, kBufferSize, source->stream, read);
    // A short read is fine, and so is an end-of-file status that still brought bytes; only zero
    // bytes or another status fails. ERREXIT does not return, so the lines below run only with
    // data in the buffer.
    if ((status != kKvIoStatusNormal && status != kKvIoStatusEndOfFile) || read == 0)
        ERREXIT(info, JERR_FILE_READ);
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = read;
    return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count) {
    StreamSource *source = reinterpret_cast<StreamSource *>(info->src);
    if (count <= 0)
        return;
    if (size_t(count) <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += count;
        source->base.bytes_in_buffer -= size_t(count);
        return;
    }
    // The stream already stands past the buffered bytes, so only the remainder is sought. Skipping
    // 5000 with 1000 buffered empties the buffer and seeks 4000 on; the next read then refills
    // through SourceFill.
    long rest = count - long(source->base.bytes_in_buffer);
    source->base.bytes_in_buffer = 0;
    int64_t size = KvIoHandleGetSize(source->stream), position = KvIoHandleTell(source->stream);
    // Makes a skip beyond the end fail like a read beyond it. A negative size or position turns
    // this test off and leaves the decision to the seek.
    if (size >= 0 && position >= 0 && rest > size - position)
        ERREXIT(info, JERR_FILE_READ);
    if (KvIoHandleSeekCur(source->stream, rest) != kKvIoStatusNormal)
        ERREXIT(info, JERR_FILE_READ);
}

void SourceTerm(j_decompress_ptr) {}

// The profile joined from "ICC_PROFILE" APP2 markers, empty when they do not
// form one sequence.
std::vector<uint8_t> AssembleProfile(j_decompress_ptr info) {
    // Each chunk carries a 14-byte header: 12 bytes of identifier, its number from 1, then the
    // chunk count. Chunks are filed by number, so their order in the picture does not matter: 2 of
    // 2 with 64 bytes and 1 of 2 with 114 join to 50 + 100 = 150 profile bytes, chunk 1 first.
    std::vector<const jpeg_marker_struct *> parts;
    uint32_t total = 0;
    int count = -1;
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 2 || marker->data_length <= 14 ||
            std::memcmp(marker->data, "ICC_PROFILE\0", 12) != 0)
            continue;
        if (count == -1) {
            count = marker->data[13];
            if (count == 0)
                return {};
            parts.assign(size_t(count), nullptr);
        }
        int sequence = marker->data[12];
        // A differing count, a number out of range or a repeated number rejects the whole profile,
        // not just the chunk. The range test must precede the index into parts.
        if (marker->data[13] != count || sequence < 1 || sequence > count || parts[size_t(sequence - 1)] != nullptr)
            return {};
        parts[size_t(sequence - 1)] = marker;
        // Cannot overflow: at most 255 chunks are accepted, each from a marker whose length is a
        // 16-bit field.
        total += marker->data_length - 14;
    }
    if (count <= 0 || total == 0)
        return {};
    std::vector<uint8_t> profile;
    profile.reserve(total);
    for (const jpeg_marker_struct *part : parts) {
        // A gap in the numbering shows up only here, as a slot never filled.
        if (part == nullptr)
            return {};
        profile.insert(profile.end(), part->data + 14, part->data + part->data_length);
    }
    return profile;
}

// Builds the value from its lowest byte up, for sizes up to 4. The big-endian bytes 01 12 give
// 0x12 first, then 0x01 << 8, together 0x0112 or 274; in little-endian order the same value is
// stored as 12 01.
uint32_t ReadOrdered(const uint8_t *p, uint32_t size, bool little) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; i++)
        value |= uint32_t(p[little ? i : size - 1 - i]) << (8 * i);
    return value;
}

// The orientation of the first APP1 marker's Exif directory; 0 without one.
uint32_t ExifOrientation(j_decompress_ptr info) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            continue;
        const uint8_t *data = marker->data;
        uint64_t length = marker->data_length;
        // At least 14 bytes means the 6-byte identifier and the 8-byte TIFF header are both
        // present, so the fixed reads up to tiff + 7 stay inside the marker.
        if (length <= 13 || std::memcmp(data, "Exif\0\0", 6) != 0)
            return 0;
        const uint8_t *tiff = data + 6;
        uint64_t size = length - 6;
        bool little;
        if (tiff[0] == 'I' && tiff[1] == 'I')
            little = true;
        else if (tiff[0] == 'M' && tiff[1] == 'M')
            little = false;
        else
            return 0;
        if (ReadOrdered(tiff + 2, 2, little) != 42)
            return 0;
        // Held in 64 bits so that the sums in the two range tests cannot wrap, even for an offset
        // of 0xFFFFFFFF.
        uint64_t directory = ReadOrdered(tiff + 4, 4, little);
        if (directory + 2 > size)
            return 0;
        uint64_t entries = ReadOrdered(tiff + directory, 2, little);
        // Proves the whole entry table lies inside the marker before the loop reads it: an offset
        // of 8 with one entry needs 8 + 2 + 12 = 22 bytes.
        if (directory + 2 + entries * 12 > size)
            return 0;
        for (uint64_t i = 0; i < entries; i++) {
            const uint8_t *entry = tiff + directory + 2 + i * 12;
            // An entry has its tag at byte 0 and its value at byte 8; tag 274 is the orientation.
            // The value is returned unchecked, and ApplyOrientation ignores anything outside 2 to
            // 8.
            if (ReadOrdered(entry, 2, little) == 274)
                return ReadOrdered(entry + 8, 2, little);
        }
        return 0;
    }
    return 0;
}

// Moves pixel (x, y) to (y, x) in a new bitmap with the sides exchanged. In a 3 by 2 picture,
// pixel (2, 0) goes from index 2 to index 2 * 2 + 0 = 4. On failure x_bitmap still holds the
// untouched source, which the caller must free.
bool Transpose(KvImageBitmap *&x_bitmap) {
    KvImageBitmap *source = x_bitmap, *target = nullptr;
    if (!KvImageBitmapCreate(source->height, source->width, target))
        return false;
    for (uint32_t y = 0; y < source->height; y++)
        for (uint32_t x = 0; x < source->width; x++)
            target->data[size_t(x) * target->width + y] = source->data[size_t(y) * source->width + x];
    target->has_transparency = source->has_transparency;
    target->has_alpha = source->has_alpha;
    KvImageBitmapFree(source);
    x_bitmap = target;
    return true;
}

bool ApplyOrientation(uint32_t orientation, KvImageBitmap *&x_bitmap) {
    if (orientation < 2 || orientation > 8)
        return true;
    // Each orientation is a mirror, a flip, both or neither, with a transpose after them from 5
    // up. For 6, the top-left pixel of a 3 by 2 picture goes to the bottom row, then by the
    // transpose to the top right of the 2 by 3 result: a clockwise quarter turn. Transposing first
    // would turn 6 into the opposite quarter turn.
    bool mirror = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    bool flip = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    KvImageBitmapFlip(x_bitmap, mirror, false);
    KvImageBitmapFlip(x_bitmap, false, flip);
    return orientation < 5 || Transpose(x_bitmap);
}

// Decodes in two steps over one libjpeg object: loadHeader sets it up and reads the markers, and
// loadFrames goes on from there, so it needs a successful loadHeader first. m_info points at
// m_errors and m_source inside the same object, so a loader must not be copied or moved.
class JpegLoader : public KvImageLoader {
public:
    explicit JpegLoader(KvIoHandle *stream) : KvImageLoader(stream) {}
    ~JpegLoader() override {
        // Without this guard, a loader whose header was never read would hand libjpeg an object
        // that was never created.
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    KvImageFormat getFormat() const override { return kKvImageFormatSniffJpeg; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                    uint32_t &r_frame_count, KvImageMetadata &r_metadata) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    jpeg_decompress_struct m_info{};
    ErrorManager m_errors{};
    StreamSource m_source{};
    bool m_created = false;
    uint32_t m_orientation = 0;
    std::vector<uint8_t> m_profile;
};

bool JpegLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                            KvStringRef &, uint32_t &r_frame_count, KvImageMetadata &r_metadata) {
    InstallErrors(m_errors);
    // Must be set before jpeg_create_decompress, which can itself report an error through it.
    m_info.err = &m_errors.base;
    if (setjmp(m_errors.jump))
        return false;
    jpeg_create_decompress(&m_info);
    m_created = true;
    // Whole-image buffers beyond this fail instead of growing without bound.
    m_info.mem->max_memory_to_use = 1L << 30;
    m_source.stream = m_stream;
    m_source.base.init_source = SourceInit;
    m_source.base.fill_input_buffer = SourceFill;
    m_source.base.skip_input_data = SourceSkip;
    m_source.base.resync_to_restart = jpeg_resync_to_restart;
    m_source.base.term_source = SourceTerm;
    m_info.src = &m_source.base;
    // Markers are kept only if asked for before jpeg_read_header; otherwise the profile and the
    // orientation would find an empty list. 0xFFFF is enough for a marker of full length.
    jpeg_save_markers(&m_info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&m_info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&m_info, TRUE);
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so loadFrames does that last step
    // itself. Grayscale and YCbCr come out as RGB.
    if (m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK)
        m_info.out_color_space = JCS_CMYK;
    else
        m_info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&m_info);
    if (m_info.density_unit != 0) {
        r_metadata.flags |= kKvImageMetadataDensity;
        // Unit 1 is dots per inch; otherwise the value is taken as dots per centimetre and rounded
        // to inches: 118 * 2.54 + 0.5 = 300.22 gives 300.
        r_metadata.density = m_info.density_unit == 1 ? double(m_info.X_density)
                                                      : double(int64_t(m_info.X_density * 2.54 + 0.5));
    }
    m_profile = AssembleProfile(&m_info);
    m_orientation = ExifOrientation(&m_info);
    uint32_t width = m_info.output_width, height = m_info.output_height;
    if (width == 0 || height == 0 || !KvImageSizeIsWithinCap(width, height))
        return false;
    // Has to match the orientations that ApplyOrientation transposes: a stored 400 by 300 picture
    // with orientation 6 is announced as 300 by 400.
    bool exchanged = m_orientation >= 5 && m_orientation <= 8;
    r_width = exchanged ? height : width;
    r_height = exchanged ? width : height;
    r_hot_x = r_hot_y = 0;
    r_frame_count = 1;
    return true;
}

bool JpegLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    // Both pointers change between setjmp and a possible longjmp. Without volatile their values
    // would be indeterminate in the cleanup branch.
    KvImageBitmap *volatile bitmap = nullptr;
    JSAMPLE *volatile line = nullptr;
    // Armed afresh, since the target set by loadHeader died when that function returned.
    if (setjmp(m_errors.jump)) {
        KvImageBitmapFree(bitmap);
        KvMemoryDeallocate(line);
        return false;
    }
    jpeg_start_decompress(&m_info);
    uint32_t width = m_info.output_width, components = uint32_t(m_info.output_components);
    KvImageBitmap *made = nullptr;
    void *buffer = nullptr;
    if (!KvImageBitmapCreate(width, m_info.output_height, made))
        return false;
    bitmap = made;
    if (!KvMemoryAllocate(size_t(width) * components, &buffer)) {
        KvImageBitmapFree(made);
        return false;
    }
    line = static_cast<JSAMPLE *>(buffer);
    bool cmyk = m_info.out_color_space == JCS_CMYK;
    bool inverted = m_info.saw_Adobe_marker != 0;
    while (m_info.output_scanline < m_info.output_height) {
        uint32_t y = m_info.output_scanline;
        JSAMPROW rows[1] = {line};
        jpeg_read_scanlines(&m_info, rows, 1);
        uint32_t *out = bitmap->data + size_t(y) * width;
        for (uint32_t x = 0; x < width; x++) {
            const JSAMPLE *p = line + size_t(x) * components;
            if (cmyk) {
                // Packs C into the lowest byte and K into the highest. With an Adobe marker the
                // samples are taken as inverted, so the complement makes 0 mean no ink in both
                // cases, as the conversion below expects.
                uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                out[x] = inverted ? ~word : word;
            } else {
                out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
    }
    KvMemoryDeallocate(line);
    // jpeg_finish_decompress can still jump to the cleanup above, which would free this buffer a
    // second time.
    line = nullptr;
    bool transformed = false;
    if (!m_profile.empty()) {
        KvColorSpaceInfo space{};
        space.kind = kKvColorSpaceIcc;
        space.profile = m_profile.data();
        space.profile_size = uint32_t(m_profile.size());
        transformed = KvImageApplyColorSpace(space, bitmap);
    }
    // A transform keeps each pixel's fourth byte, which for CMYK is K: a
    // JPEG has no alpha.
    if (cmyk && transformed)
        for (size_t i = 0; i < size_t(width) * m_info.output_height; i++)
            bitmap->data[i] |= 0xFF000000u;
    // Reached when there is no profile or its transform failed. C 0, M 128, Y 255 and K 51 give k
    // = 204, so red is 255 * 204 / 255 = 204, green 127 * 204 / 255 = 101 and blue 0.
    if (cmyk && !transformed) {
        for (size_t i = 0; i < size_t(width) * m_info.output_height; i++) {
            uint32_t word = bitmap->data[i];
            uint32_t c = word & 0xFF, m = (word >> 8) & 0xFF, yy = (word >> 16) & 0xFF, k = 255 - (word >> 24);
            bitmap->data[i] = 0xFF000000u | ((255 - c) * k / 255) << 16 | ((255 - m) * k / 255) << 8 |
                              (255 - yy) * k / 255;
        }
    }
    jpeg_finish_decompress(&m_info);
    // The last libjpeg call is over, so no jump can follow and a plain local may take the bitmap.
    // ApplyOrientation may replace it, and after a failure result still names the one to free.
    KvImageBitmap *result = bitmap;
    bitmap = nullptr;
    if (!ApplyOrientation(m_orientation, result)) {
        KvImageBitmapFree(result);
        return false;
    }
    return KvImageSingleFrame(result, r_frames, r_count);
}

} // namespace

KvImageLoader *KvImageJpegLoaderNew(KvIoHandle *stream) {
    return new JpegLoader(stream);
}

bool KvImageJpegGetSize(const void *bytes, uint32_t length, uint16_t &r_width, uint16_t &r_height) {
    // Zeroed so that the error branch can destroy it even when jpeg_create_decompress itself
    // fails.
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    InstallErrors(errors);
    info.err = &errors.base;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, static_cast<const unsigned char *>(bytes), length);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    // Fills in output_width and output_height; no scanlines are requested. The size is the stored
    // one, without regard to orientation, and fits 16 bits because JPEG stores its dimensions in
    // 16-bit fields.
    jpeg_start_decompress(&info);
    r_width = uint16_t(info.output_width);
    r_height = uint16_t(info.output_height);
    jpeg_destroy_decompress(&info);
    return true;
}
