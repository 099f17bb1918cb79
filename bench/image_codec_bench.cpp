// Picture codecs and resampling against the libraries underneath, in the
// same run: a 2048 x 2048 RGBA PNG through its loader against libpng
// decoding the same bytes with the same transformations into rows (goal:
// ratio 1.2 or less); a JPEG of that size against libjpeg's scanline loop
// (1.2); bilinear 4096 x 4096 to 1024 x 1024 against pixman's bilinear
// scaling (2). Each reports its time over the library's as "ratio".
#include <benchmark/benchmark.h>

#include <cstdio>
// libjpeg's header needs FILE first.
#include <jpeglib.h>
#include <pixman.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/media/image_export.h"
#include "engine/media/image_import.h"
#include "engine/media/image_resample.h"

namespace {

// Only the presence of the variable counts, not its value. A smoke run cuts 2048 to 64 and 4096 to
// 128.
uint32_t Side(uint32_t full) {
    return std::getenv("HALVEX_BENCH_SMOKE") != nullptr ? full / 32 : full;
}

// Measures wall time on a clock that never steps back. Whatever run allocates, frees or destroys
// before returning is part of the figure.
template <typename F>
double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds a synthetic picture that is identical on each run, since the noise starts from a fixed
// seed. The caller frees the bitmap.
KvImageBitmap *Picture(uint32_t side, bool alpha) {
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(side, side, bitmap))
        std::abort();
    uint32_t seed = 7;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            // The unsigned product wraps modulo 2^32 by design. The noise is taken from bits 16 to
            // 19 because the low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            uint32_t noise = (seed >> 16) & 15;
            // With alpha the value runs from 128 to 255, so no pixel is fully transparent: x =
            // 100, y = 50 gives 150 & 127 = 22, hence 150.
            uint32_t a = alpha ? 128 + ((x + y) & 127) : 255;
            // Packs alpha, red, green and blue from the top byte down. Each colour wraps at 256
            // rather than spilling into its neighbour: row 100 has green 300 & 255 = 44.
            bitmap->data[size_t(y) * side + x] = a << 24 | ((x + noise) & 255) << 16 | ((y * 3) & 255) << 8 | ((x ^ y) & 255);
        }
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

// Exports into a memory stream and copies the bytes into a string, so the benchmarks can decode
// them repeatedly. A failed export aborts, as there would be nothing to measure.
std::string Encode(const KvImageBitmap *bitmap, uint32_t format) {
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    uint64_t bytes = 0;
    if (!KvImageExport(bitmap, format, false, nullptr, stream, bytes))
        std::abort();
    void *buffer = nullptr;
    size_t length = 0;
    KvIoHandleTakeData(stream, buffer, length);
    std::string out(static_cast<char *>(buffer), length);
    // The buffer taken from the stream belongs to this function, and the string already holds its
    // own copy.
    free(buffer);
    return out;
}

// Freeing the frames is timed too, matching the library decoders, whose pixel vectors are also
// destroyed inside the timed run.
double EngineDecode(const std::string &bytes) {
    return Seconds([&] {
        KvImageFrame *frames = nullptr;
        uint32_t count = 0;
        if (!KvImageDecodeFramesFromBytes(bytes.data(), uint32_t(bytes.size()), frames, count))
            std::abort();
        KvImageFramesFree(frames, count);
    });
}

// A read cursor over encoded bytes that it borrows, so the string has to outlive the decode.
struct PngSource {
    const std::string *bytes;
    size_t position;
};

// libpng calls this whenever it wants more input; advancing the position lets the next call carry
// on where this one stopped.
void ReadPng(png_structp png, png_bytep out, png_size_t length) {
    PngSource *source = static_cast<PngSource *>(png_get_io_ptr(png));
    std::memcpy(out, source->bytes->data() + source->position, length);
    source->position += length;
}

double LibpngDecode(const std::string &bytes) {
    return Seconds([&] {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngSource source{&bytes, 0};
        png_set_read_fn(png, &source, ReadPng);
        png_read_info(png, info);
        uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        png_set_interlace_handling(png);
        // Blue first in memory reads as 0xAARRGGBB in a little-endian word, the layout Picture
        // uses.
        png_set_bgr(png);
        double gamma = 0;
        // Uses the file's own gamma if it has one, otherwise 0.45. With a screen gamma of 2.2 that
        // default gives a product of 0.99, so next to no correction.
        png_set_gamma(png, 2.2, png_get_gAMA(png, info, &gamma) ? gamma : 0.45);
        // Has to follow the transformation settings above and precede the first row, since it
        // fixes the row layout they lead to. An RGBA source then yields four bytes per pixel, so a
        // row fills width words.
        png_read_update_info(png, info);
        std::vector<uint32_t> pixels(size_t(width) * height);
        for (uint32_t y = 0; y < height; y++)
            png_read_row(png, reinterpret_cast<png_bytep>(pixels.data() + size_t(y) * width), nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    });
}

// Decodes one scanline at a time into a three-byte-per-pixel line, then widens it into 32-bit
// pixels.
double LibjpegDecode(const std::string &bytes) {
    return Seconds([&] {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        // The error manager has to be in place before the decompressor is created, because
        // creation itself may report errors.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        jpeg_read_header(&info, TRUE);
        // Reading the header sets a default output colour space, so the choice is made after it
        // and before decompression starts.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        std::vector<JSAMPLE> line(size_t(info.output_width) * 3);
        std::vector<uint32_t> pixels(size_t(info.output_width) * info.output_height);
        while (info.output_scanline < info.output_height) {
            // Taken before the read, because jpeg_read_scanlines advances output_scanline, which
            // also ends the loop.
            uint32_t y = info.output_scanline;
            JSAMPROW rows[1] = {line.data()};
            jpeg_read_scanlines(&info, rows, 1);
            uint32_t *out = pixels.data() + size_t(y) * info.output_width;
            // The decoded line carries no alpha, so each pixel is made opaque. Pixel 2 takes its
            // red, green and blue from bytes 6, 7 and 8.
            for (uint32_t x = 0; x < info.output_width; x++)
                out[x] = 0xFF000000u | uint32_t(line[3 * x]) << 16 | uint32_t(line[3 * x + 1]) << 8 | line[3 * x + 2];
        }
        // libjpeg accepts this only once all scanlines have been read, which the loop guarantees.
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    });
}

// Only the engine's time becomes the iteration time, so the benchmarks calling this register
// UseManualTime. The counter is overwritten on each pass and ends with the last ratio: 30 ms over
// 25 ms gives 1.2. A library time of zero reports 0 instead of dividing by it.
void Report(benchmark::State &state, double engine, double library) {
    state.SetIterationTime(engine);
    state.counters["ratio"] = library > 0 ? engine / library : 0;
}

void BM_PngDecode(benchmark::State &state) {
    KvEngineResetGlobals();
    KvImageBitmap *bitmap = Picture(Side(2048), true);
    std::string bytes = Encode(bitmap, kKvImageFormatPng);
    KvImageBitmapFree(bitmap);
    // C++ leaves the order of the two decodes open, as they are arguments of one call; each times
    // only itself, so either order serves.
    for (auto _ : state)
        Report(state, EngineDecode(bytes), LibpngDecode(bytes));
}
BENCHMARK(BM_PngDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State &state) {
    KvEngineResetGlobals();
    // Built opaque, since JPEG stores no alpha.
    KvImageBitmap *bitmap = Picture(Side(2048), false);
    std::string bytes = Encode(bitmap, kKvImageFormatJpeg);
    KvImageBitmapFree(bitmap);
    for (auto _ : state)
        Report(state, EngineDecode(bytes), LibjpegDecode(bytes));
}
BENCHMARK(BM_JpegDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BilinearReduce(benchmark::State &state) {
    uint32_t side = Side(4096), target = side / 4;
    KvImageBitmap *bitmap = Picture(side, false);
    std::vector<uint32_t> out(size_t(target) * target);
    // Strides are in bytes, hence side * 4. pixman borrows the pixel memory, so the bitmap and out
    // have to outlive both images.
    pixman_image_t *source = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(side), int(side), bitmap->data, int(side * 4));
    pixman_image_t *destination =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, int(target), int(target), out.data(), int(target * 4));
    pixman_transform_t transform;
    // A pixman transform maps destination points to source points, so reducing to a quarter takes
    // a scale of 4: the centre of destination pixel 10, at 10.5, samples the source at 42.
    pixman_transform_init_scale(&transform, pixman_int_to_fixed(4), pixman_int_to_fixed(4));
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        // Freeing the reduced bitmap is part of the engine's time, whereas pixman writes into the
        // one buffer made before the loop.
        double engine = Seconds([&] {
            KvImageBitmap *small = nullptr;
            if (!KvImageBitmapResample(bitmap, target, target, kKvImageFilterBilinear, small))
                std::abort();
            KvImageBitmapFree(small);
        });
        double library = Seconds([&] {
            // The SRC operator overwrites the destination, so what earlier passes left there has
            // no effect.
            pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, int(target),
                                     int(target));
        });
        Report(state, engine, library);
    }
    pixman_image_unref(source);
    pixman_image_unref(destination);
    KvImageBitmapFree(bitmap);
}
BENCHMARK(BM_BilinearReduce)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
