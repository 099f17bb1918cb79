// Caseless search of a word in 10 MB of native text, against std::search with
// a case-folding predicate over the same bytes. The string side reports the
// ratio of its time to std::search's as the counter "ratio" (the goal is 1.0
// or less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "foundation/native_case_internal.h"

namespace {

// Times a caseless search for one word at the end of a large generated text, once with std::search
// and once with the engine's string search. The text is built on first use and shared by both,
// outside the timed spans. The second benchmark runs both searches in every iteration, checks that
// they found the same offset, and reports the ratio of their summed times.
constexpr size_t kTextBytes = 10 * 1024 * 1024;
const char kWord[] = "Harbourmaster";
// The same letters as kWord in another case, so an exact comparison would find nothing.
const char kNeedle[] = "HARBOURMASTER";

// Prose-like lower-case words; the word itself appears once, at the end.
const std::string &Text() {
    static const std::string text = [] {
        const char *words[] = {"the ", "harbour ", "master ", "sailed ", "at ", "dawn ", "with ", "a ",
                               "cargo ", "of ", "salt ", "and ", "rope ", "past ", "harbours ", "mast "};
        std::string made;
        made.reserve(kTextBytes + sizeof(kWord));
        // The index steps through the words in a scattered order: i = 0, 1, 2, 3 picks entries 0,
        // 7, 14, 6. The entries "harbour " and "harbours " match the needle for seven letters and
        // then fail, so the search meets many partial matches.
        for (size_t i = 0; made.size() < kTextBytes; i++)
            made += words[(i * 7 + i / 3) % 16];
        made += kWord;
        return made;
    }();
    return text;
}

// The native lower-case table, copied so that the predicate is a plain lookup.
const uint8_t *LowerTable() {
    static uint8_t table[256];
    // The counter is wider than a byte because a uint8_t would wrap to 0 and never reach 256.
    for (uint32_t byte = 0; byte < 256; byte++)
        table[byte] = KvNativeCharLowercase(uint8_t(byte));
    return table;
}

double TimeStdSearch(size_t &r_offset) {
    const std::string &text = Text();
    std::string needle(kNeedle);
    const uint8_t *lower = LowerTable();
    auto start = std::chrono::steady_clock::now();
    auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [lower](char a, char b) {
        // The casts matter where char is signed: a byte above 127 would otherwise become a
        // negative index.
        return lower[uint8_t(a)] == lower[uint8_t(b)];
    });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r_offset = size_t(found - text.begin());
    return seconds;
}

double TimeKvSearch(KvStringRef text, KvStringRef needle, size_t &r_offset) {
    auto start = std::chrono::steady_clock::now();
    uint32_t offset = 0;
    bool found = KvStringFirstIndexOf(text, needle, 0, kKvCompareCaseless, offset);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A miss becomes size_t(-1), while std::search reports a miss as the text's length, so a miss
    // here can never pass as agreement.
    r_offset = found ? offset : size_t(-1);
    return seconds;
}

void BM_StdSearchCaseless(benchmark::State &state) {
    for (auto _ : state) {
        size_t offset;
        state.SetIterationTime(TimeStdSearch(offset));
        benchmark::DoNotOptimize(offset);
    }
}

void BM_KvStringCaselessSearch(benchmark::State &state) {
    const std::string &bytes = Text();
    KvStringRef text, needle;
    // Both strings are made once, before the loop, so creating them is not timed.
    if (!KvStringCreateWithNativeChars(bytes.data(), uint32_t(bytes.size()), text) ||
        !KvStringCreateWithCString(kNeedle, needle)) {
        state.SkipWithError("string creation failed");
        return;
    }
    double kv_total = 0;
    double std_total = 0;
    for (auto _ : state) {
        size_t kv_offset, std_offset;
        double kv = TimeKvSearch(text, needle, kv_offset);
        std_total += TimeStdSearch(std_offset);
        // The ratio means something only if both searches did the same work, so differing offsets
        // end the run with an error.
        if (kv_offset != std_offset) {
            state.SkipWithError("the searches disagree");
            break;
        }
        state.SetIterationTime(kv);
        kv_total += kv;
    }
    KvValueRelease(text);
    KvValueRelease(needle);
    if (std_total > 0) {
        state.counters["ratio"] = kv_total / std_total;
        std::printf("caseless KvString search / std::search time ratio: %.2f\n", kv_total / std_total);
    }
}

BENCHMARK(BM_StdSearchCaseless)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvStringCaselessSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
