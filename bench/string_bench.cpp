// Creating, copying and comparing one million short native strings, against
// the same work on std::string. The string side reports the ratio of its time
// to the std::string side's as the counter "ratio" (the goal is 1.5 or less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

const size_t kStringCount = KvBenchSize<size_t>(1000000);

// Short texts of 6 to 13 characters, different enough to compare unequal.
std::vector<std::string> MakeTexts() {
    std::vector<std::string> texts;
    texts.reserve(kStringCount);
    for (size_t i = 0; i < kStringCount; i++)
        texts.push_back("item-" + std::to_string(i * 7919 % 100000000));
    return texts;
}

const std::vector<std::string> &Texts() {
    static const std::vector<std::string> texts = MakeTexts();
    return texts;
}

// One pass over every text: create, copy, compare the copy with the original
// and with the neighbour, then destroy everything. Returns the seconds taken.
double RunStdString() {
    const std::vector<std::string> &texts = Texts();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> made;
    std::vector<std::string> copies;
    made.reserve(kStringCount);
    copies.reserve(kStringCount);
    size_t equal = 0;
    for (const std::string &text : texts)
        made.emplace_back(text.data(), text.size());
    for (const std::string &string : made)
        copies.push_back(string);
    for (size_t i = 0; i < kStringCount; i++) {
        equal += made[i] == copies[i];
        equal += made[i] == copies[(i + 1) % kStringCount];
    }
    made.clear();
    copies.clear();
    benchmark::DoNotOptimize(equal);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RunKvString() {
    const std::vector<std::string> &texts = Texts();
    auto start = std::chrono::steady_clock::now();
    std::vector<KvStringRef> made;
    std::vector<KvStringRef> copies;
    made.reserve(kStringCount);
    copies.reserve(kStringCount);
    size_t equal = 0;
    for (const std::string &text : texts) {
        KvStringRef string;
        if (!KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string))
            return -1;
        made.push_back(string);
    }
    for (KvStringRef string : made) {
        KvStringRef copy;
        if (!KvStringCopy(string, copy))
            return -1;
        copies.push_back(copy);
    }
    for (size_t i = 0; i < kStringCount; i++) {
        equal += KvStringIsEqualTo(made[i], copies[i], kKvCompareExact);
        equal += KvStringIsEqualTo(made[i], copies[(i + 1) % kStringCount], kKvCompareExact);
    }
    for (size_t i = 0; i < kStringCount; i++) {
        KvValueRelease(copies[i]);
        KvValueRelease(made[i]);
    }
    benchmark::DoNotOptimize(equal);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs both sides in turn on every iteration; the fastest run of each side
// gives the ratio, which is least disturbed by other load on the machine.
void BM_MillionShortStrings(benchmark::State &state) {
    Texts();
    double best_kv = 1e9;
    double best_std = 1e9;
    for (auto _ : state) {
        double kv = RunKvString();
        if (kv < 0) {
            state.SkipWithError("string creation failed");
            return;
        }
        double standard = RunStdString();
        state.SetIterationTime(kv);
        best_kv = std::min(best_kv, kv);
        best_std = std::min(best_std, standard);
    }
    state.counters["kv_ms"] = best_kv * 1000;
    state.counters["std_ms"] = best_std * 1000;
    state.counters["ratio"] = best_kv / best_std;
    std::printf("KvString / std::string time ratio: %.2f (%.1f ms / %.1f ms)\n", best_kv / best_std,
                best_kv * 1000, best_std * 1000);
}

BENCHMARK(BM_MillionShortStrings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
