// A player's frame handed to the engine: locking a 1280 x 720 frame of an
// uncompressed movie at 640 x 360, against libswscale scaling that frame
// alone. The lock should stay within 2x of the scale.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/media/platform_player.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_player.h"

namespace {

// Builds a one-frame AVI in memory, writes it to a temporary file and times two ways of getting a
// half-size picture. One benchmark runs libswscale by itself on a flat buffer; the other gives the
// file to the platform player and times a lock and unlock pair. Both take their sizes from kWidth
// and kHeight, so they scale between the same dimensions. The sample file is made when its path is
// first asked for and removed when the process exits normally.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// Lowest byte first whatever the host's byte order, as RIFF wants: Put(out, 40000, 4) appends 40
// 9C 00 00 in hex. Keep bytes at 4 or less, since a 32-bit value can't be shifted further.
void Put(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out += char((value >> (8 * i)) & 0xFF);
}

// The size field counts the body alone, while the padding keeps the next chunk on an even offset.
// A 5-byte body is stored with size 5 and one zero byte, 14 bytes in all.
std::string Chunk(const char *id, const std::string &body) {
    std::string out(id, 4);
    Put(out, uint32_t(body.size()), 4);
    out += body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

std::string List(const char *kind, const std::string &body) { return Chunk("LIST", std::string(kind, 4) + body); }

// One 24-bit frame of a gradient, as an AVI of one video stream.
std::string Movie() {
    // A row is 1280 * 3 = 3840 bytes, already a multiple of 4, so the frame needs no row padding.
    uint32_t frameBytes = kWidth * kHeight * 3;
    std::string frame(frameBytes, '\0');
    for (uint32_t i = 0; i < frameBytes; i++)
        frame[i] = char((i * 31 / 7) & 0xFF);
    std::string avih;
    // 40000 microseconds a frame is 25 frames a second, which has to agree with the 1 and 25 in
    // the stream header below.
    for (uint32_t v : {40000u, frameBytes * 25, 0u, 0x10u, 1u, 0u, 1u, frameBytes, kWidth, kHeight, 0u, 0u, 0u, 0u})
        Put(avih, v, 4);
    std::string strh = "vidsDIB ";
    for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, 1u, frameBytes, 0xFFFFFFFFu, 0u})
        Put(strh, v, 4);
    Put(strh, 0, 4);
    // Two 16-bit fields in one write: the low half goes out first, so the width precedes the
    // height.
    Put(strh, kWidth | (kHeight << 16), 4);
    std::string strf;
    for (uint32_t v : {40u, kWidth, kHeight})
        Put(strf, v, 4);
    // These two fields are 16 bits wide; with them the header comes to 12 + 4 + 24 = 40 bytes, the
    // size it states first.
    Put(strf, 1, 2);
    Put(strf, 24, 2);
    for (uint32_t v : {0u, frameBytes, 0u, 0u, 0u, 0u})
        Put(strf, v, 4);
    std::string hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    // The offset 4 is counted from the "movi" kind, whose four characters come before the frame's
    // chunk.
    std::string index = "00db";
    for (uint32_t v : {0x10u, 4u, frameBytes})
        Put(index, v, 4);
    std::string body = "AVI " + hdrl + List("movi", Chunk("00db", frame)) + Chunk("idx1", index);
    std::string out = "RIFF";
    Put(out, uint32_t(body.size()), 4);
    return out + body;
}

struct Sample {
    // The process id keeps two runs at the same time from sharing a file.
    Sample() : path("/tmp/player_frame_bench_" + std::to_string(getpid()) + ".avi") {
        std::string bytes = Movie();
        FILE *out = std::fopen(path.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    ~Sample() { std::remove(path.c_str()); }
    const std::string path;
};

const std::string &SamplePath() {
    static const Sample sample;
    return sample.path;
}

void BM_ScaleFrameAlone(benchmark::State &state) {
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 0x80);
    std::vector<uint32_t> target(size_t(kWidth / 2) * (kHeight / 2));
    for (auto _ : state) {
        // Made and freed in each iteration, so the scaler's setup is part of the measured time.
        SwsContext *scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_ARGB, kWidth / 2, kHeight / 2, AV_PIX_FMT_BGRA,
                                            SWS_BILINEAR, nullptr, nullptr, nullptr);
        const uint8_t *planes[1] = {source.data()};
        int strides[1] = {int(kWidth * 4)};
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(target.data())};
        int outStrides[1] = {int(kWidth / 2 * 4)};
        sws_scale(scaler, planes, strides, 0, kHeight, out, outStrides);
        sws_freeContext(scaler);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_ScaleFrameAlone)->Unit(benchmark::kMillisecond);

void BM_LockBitmap(benchmark::State &state) {
    KvPlatformInitializePlayer();
    KvPlatformPlayerRef player = nullptr;
    if (!KvPlatformCreatePlayer(true, player)) {
        state.SkipWithError("no player");
        return;
    }
    KvStringRef path = nullptr;
    KvStringCreateWithCString(SamplePath().c_str(), path);
    KvPlatformSetPlayerProperty(player, kKvPlatformPlayerPropertyFilename, kKvPlatformPlayerPropertyTypeFilename, path);
    KvValueRelease(path);
    KvPlatformPlayerBitmapSize size{kWidth / 2, kHeight / 2};
    for (auto _ : state) {
        KvImageBitmap *bitmap = nullptr;
        // A failed lock leaves the loop by break, so the player is still released and finalized
        // below.
        if (!KvPlatformLockPlayerBitmap(player, size, bitmap)) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(bitmap->data);
        KvPlatformUnlockPlayerBitmap(player, bitmap);
    }
    KvPlatformReleasePlayer(player);
    KvPlatformFinalizePlayer();
}
BENCHMARK(BM_LockBitmap)->Unit(benchmark::kMillisecond);

} // namespace
