// One million reals to text under the default number format and back, with
// the engine's conversions against std::to_chars and std::from_chars. The
// counter "ratio" is the engine's time over the standard library's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/core/number_text.h"
#include "foundation/kv_value.h"

namespace {

const size_t kNumberCount = KvBenchSize<size_t>(1000000);

// Integers, fractions and negative values of varied magnitude.
const std::vector<double> &Numbers() {
    static const std::vector<double> numbers = [] {
        std::vector<double> made;
        made.reserve(kNumberCount);
        for (size_t i = 0; i < kNumberCount; i++) {
            double value = double(i * 7919 % 1000003) / (i % 3 == 0 ? 1 : 64);
            made.push_back(i % 5 == 0 ? -value : value);
        }
        return made;
    }();
    return numbers;
}

// Seconds for one pass; negative when a conversion failed.
double RunStandard() {
    auto start = std::chrono::steady_clock::now();
    double sum = 0;
    char buffer[64];
    for (double number : Numbers()) {
        auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 6);
        double back;
        if (std::from_chars(buffer, written.ptr, back).ec != std::errc())
            return -1;
        sum += back;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RunEngine() {
    const KvNumberFormat format = kKvDefaultNumberFormat;
    auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (double number : Numbers()) {
        KvStringRef text;
        if (!KvRealFormatAsString(number, format.length, format.maximumDecimals, format.minimumDecimals, text))
            return -1;
        double back;
        bool parsed = KvStringToRealEx(text, back, false);
        KvValueRelease(text);
        if (!parsed)
            return -1;
        sum += back;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides on every iteration; the fastest run of each gives the ratio.
void BM_MillionNumbersToTextAndBack(benchmark::State &state) {
    Numbers();
    double best_engine = 1e9;
    double best_standard = 1e9;
    for (auto _ : state) {
        double engine = RunEngine();
        double standard = RunStandard();
        if (engine < 0 || standard < 0) {
            state.SkipWithError("a conversion failed");
            return;
        }
        state.SetIterationTime(engine);
        best_engine = std::min(best_engine, engine);
        best_standard = std::min(best_standard, standard);
    }
    state.counters["engine_ms"] = best_engine * 1000;
    state.counters["std_ms"] = best_standard * 1000;
    state.counters["ratio"] = best_engine / best_standard;
    std::printf("engine / std::to_chars+from_chars time ratio: %.2f (%.1f ms / %.1f ms)\n",
                best_engine / best_standard, best_engine * 1000, best_standard * 1000);
}

BENCHMARK(BM_MillionNumbersToTextAndBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
