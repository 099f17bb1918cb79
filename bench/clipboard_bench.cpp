// Putting 10 MB of text on the clipboard and fetching it back, against the
// floor of encoding it once to each text form the stand-in pasteboard
// names plus one decode, in the same run. The goal: the clipboard within
// twice that floor ("ratio" at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/support/bench_size.h"
#include "engine/core/clipboard.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

const uint32_t kTextBytes = KvBenchSize<uint32_t>(10 * 1024 * 1024);

KvStringRef MakeText() {
    std::string text;
    text.reserve(kTextBytes);
    while (text.size() < kTextBytes)
        text += "The quick brown fox jumps over the lazy dog 0123456789\n";
    text.resize(kTextBytes);
    KvStringRef string = nullptr;
    KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string);
    return string;
}

double EncodeFloor(KvStringRef text) {
    auto start = std::chrono::steady_clock::now();
    for (KvTextEncoding encoding : {kKvTextEncodingUTF8, kKvTextEncodingUTF16, kKvTextEncodingMacRoman}) {
        KvAutoData data;
        KvStringEncode(text, encoding, false, data.OutRef());
        if (encoding == kKvTextEncodingUTF8) {
            KvAutoString back;
            KvStringDecode(data, kKvTextEncodingUTF8, false, back.OutRef());
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ClipboardPutFetchText(benchmark::State &state) {
    KvAutoString text(MakeText());
    KvClipboard clipboard(KvPlatformClipboardCreate(1), false);
    double clipboardSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        KvAutoString back;
        if (!clipboard.putText(text) || !clipboard.fetchText(back.OutRef())) {
            state.SkipWithError("the clipboard refused the text");
            return;
        }
        clipboardSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        floorSeconds += EncodeFloor(text);
    }
    state.counters["ratio"] = floorSeconds > 0 ? clipboardSeconds / floorSeconds : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextBytes);
}

} // namespace

BENCHMARK(BM_ClipboardPutFetchText)->Unit(benchmark::kMillisecond);
