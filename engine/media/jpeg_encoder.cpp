// The JPEG encoder over libjpeg, writing through a 4096-byte destination.
#include <cstdio>
// libjpeg's header needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "engine/media/image_encoders_internal.h"
#include "foundation/kv_memory.h"

namespace {

// Compresses a bitmap to JPEG one row at a time, the compressed bytes leaving through a fixed
// buffer that goes to a stream whenever it fills. KvImageJpegEncode sets up libjpeg with two
// structs whose first member is libjpeg's own, so that the callbacks can cast the library's
// pointer back to the whole struct. Errors, whether from libjpeg or from a failed stream write,
// return to the encoder by longjmp, and it then cleans up and returns false.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return, hence the jump to the setjmp in KvImageJpegEncode,
// whose frame must still be on the stack.
void OnErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void OnOutputMessage(j_common_ptr) {}
void OnEmitMessage(j_common_ptr, int) {}

const uint32_t kBufferSize = 4096;

struct StreamDestination {
    jpeg_destination_mgr base;
    KvIoHandle *stream;
    uint64_t bytes;
    JOCTET buffer[kBufferSize];
};

void DestinationInit(j_compress_ptr info) {
    StreamDestination *destination = reinterpret_cast<StreamDestination *>(info->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kBufferSize;
}

// libjpeg calls this when the buffer is full, and the whole buffer must be written whatever
// free_in_buffer says at that moment.
boolean DestinationEmpty(j_compress_ptr info) {
    StreamDestination *destination = reinterpret_cast<StreamDestination *>(info->dest);
    if (!KvImageStreamSink(destination->stream, destination->buffer, kBufferSize))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->bytes += kBufferSize;
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kBufferSize;
    return TRUE;
}

void DestinationTerm(j_compress_ptr info) {
    StreamDestination *destination = reinterpret_cast<StreamDestination *>(info->dest);
    // What is left after the last full buffer: 10000 bytes of output go as two buffers of 4096 and
    // a rest of 1808.
    size_t used = kBufferSize - destination->base.free_in_buffer;
    if (used > 0 && !KvImageStreamSink(destination->stream, destination->buffer, used))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->bytes += used;
}

} // namespace

bool KvImageJpegEncode(const KvImageBitmap *bitmap, uint32_t quality, const KvImageMetadata *metadata,
                       KvIoHandle *stream, uint64_t &r_bytes) {
    if (bitmap == nullptr)
        return false;
    // Zeroed so that jpeg_destroy_compress can run even if jpeg_create_compress fails.
    jpeg_compress_struct info{};
    ErrorManager errors{};
    StreamDestination destination{};
    // Volatile, since it is assigned after setjmp and read after a longjmp, where a plain local
    // would be indeterminate.
    JSAMPLE *volatile row = nullptr;
    jpeg_std_error(&errors.base);
    errors.base.error_exit = OnErrorExit;
    errors.base.output_message = OnOutputMessage;
    errors.base.emit_message = OnEmitMessage;
    info.err = &errors.base;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        KvMemoryDeallocate(row);
        return false;
    }
    jpeg_create_compress(&info);
    destination.stream = stream;
    destination.base.init_destination = DestinationInit;
    destination.base.empty_output_buffer = DestinationEmpty;
    destination.base.term_destination = DestinationTerm;
    info.dest = &destination.base;
    info.image_width = bitmap->width;
    info.image_height = bitmap->height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, int(quality > 100 ? 100 : quality), TRUE);
    if (metadata != nullptr && (metadata->flags & kKvImageMetadataDensity) != 0 && metadata->density > 0 &&
        metadata->density < 4294967296.0) {
        // The fraction is dropped, so 72.9 becomes 72, while 0.5 becomes 0 and leaves the default
        // density in place.
        uint16_t density = uint16_t(uint64_t(metadata->density));
        if (density != 0) {
            info.density_unit = 1;
            info.X_density = info.Y_density = density;
        }
    }
    jpeg_start_compress(&info, TRUE);
    void *buffer = nullptr;
    if (!KvMemoryAllocate(size_t(bitmap->width) * 3 + 1, &buffer))
        ERREXIT(&info, JERR_OUT_OF_MEMORY);
    row = static_cast<JSAMPLE *>(buffer);
    while (info.next_scanline < info.image_height) {
        // The stride counts bytes and the pixels are 32-bit words, hence the division by 4.
        const uint32_t *pixels = bitmap->data + size_t(info.next_scanline) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            row[3 * size_t(x)] = JSAMPLE(pixels[x] >> 16);
            row[3 * size_t(x) + 1] = JSAMPLE(pixels[x] >> 8);
            row[3 * size_t(x) + 2] = JSAMPLE(pixels[x]);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    KvMemoryDeallocate(row);
    r_bytes = destination.bytes;
    return true;
}
