// Importing a 50 MB WAV file as the import command does (the file read into
// memory, then the clip's import from those bytes), against only reading the
// file into memory: the import should stay within 3x of the read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_script_engine.h"
#include "bench/support/bench_size.h"
#include "engine/media/audio_clip.h"

namespace {

// Writes a synthetic WAV file to /tmp and times two things over it: reading it into memory, and
// reading it followed by KvAudioClip's import. SamplePath creates the file on first use and both
// benchmarks share it until the process exits. Each benchmark asks for the path before its loop,
// so the writing is not timed. ReadWhole is the common step, which makes the difference between
// the two results the cost of the import itself.
void PutLE(std::string &out, uint32_t value, int bytes) {
    // Lowest byte first, as WAV requires: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
    for (int i = 0; i < bytes; i++)
        out += char((value >> (8 * i)) & 0xFF);
}

// A stereo 16-bit WAV of about the size, written once per process and
// removed at its end.
struct Sample {
    Sample() : path(Write()) {}
    ~Sample() { std::remove(path.c_str()); }
    static std::string Write() {
        // The process id keeps runs going on at the same time from overwriting or removing each
        // other's file.
        std::string name = "/tmp/audio_clip_import_bench_" + std::to_string(getpid()) + ".wav";
        // Rounded down to a multiple of 4, the size of one stereo 16-bit frame, so the data never
        // ends in half a frame.
        uint32_t data = uint32_t(KvBenchSize<size_t>(size_t(50) << 20)) & ~3u;
        std::string header = "RIFF";
        // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format
        // chunk and 8 for the data chunk's header make 36.
        PutLE(header, 36 + data, 4);
        header += "WAVEfmt ";
        // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16.
        PutLE(header, 16, 4);
        PutLE(header, 1, 2);          // PCM
        PutLE(header, 2, 2);          // channels
        PutLE(header, 44100, 4);      // rate
        PutLE(header, 44100 * 4, 4);  // bytes a second
        PutLE(header, 4, 2);          // block
        PutLE(header, 16, 2);         // bits
        header += "data";
        PutLE(header, data, 4);
        std::vector<char> samples(data);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = char((i * 7) & 0xFF);
        FILE *out = std::fopen(name.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(header.data(), 1, header.size(), out);
            std::fwrite(samples.data(), 1, samples.size(), out);
            std::fclose(out);
        }
        return name;
    }
    const std::string path;
};

const std::string &SamplePath() {
    static const Sample sample;
    return sample.path;
}

bool ReadWhole(const std::string &path, std::vector<uint8_t> &r_bytes) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    std::fseek(in, 0, SEEK_END);
    long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    // A failed ftell gives a negative size, treated as zero. Callers pass the same vector each
    // time, so after the first read this neither allocates nor clears memory.
    r_bytes.resize(size > 0 ? size_t(size) : 0);
    bool read = std::fread(r_bytes.data(), 1, r_bytes.size(), in) == r_bytes.size();
    std::fclose(in);
    return read;
}

void BM_ReadFile(benchmark::State &state) {
    const std::string &path = SamplePath();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        if (!ReadWhole(path, bytes)) {
            state.SkipWithError("the sample could not be read");
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_ImportWav(benchmark::State &state) {
    KvBenchScriptEngine engine;
    if (!engine.ready) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    const std::string &path = SamplePath();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        // A new clip for each iteration, so its construction and destruction are part of the
        // measured time.
        KvAudioClip clip;
        if (!ReadWhole(path, bytes) || !clip.import(nullptr, bytes.data(), bytes.size())) {
            state.SkipWithError("the sample did not import");
            return;
        }
        benchmark::DoNotOptimize(clip.size);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_ImportWav)->Unit(benchmark::kMillisecond);

} // namespace
