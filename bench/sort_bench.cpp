// The sorting core over many lines against std::stable_sort over the same
// keys made the same way, in the same run (text caseless, numeric, and
// international over ICU sort keys); the sort side reports the time ratio
// as the counter "ratio" (the goal is 2 or less). Split and combine report
// their time per item at two sizes (the goal: flat).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/script/exec/array_ops.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/string_sort.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

// Each sort benchmark times the engine's sort of a string list and then a standard-library sort of
// the same lines in every iteration, summing both times for the ratio. The lines are made before
// the loop and released after it, so neither step is timed. One execution context serves both
// sides, and the reference takes its comparison options from it. Split and combine have no
// reference side: they run the engine call on a generated comma list under the benchmark library's
// own clock.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lines of mixed case for the text sorts, numbers for the numeric sort.
std::vector<KvStringRef> MakeLines(size_t count, bool numeric) {
    // The fixed seed makes every run sort the same lines, so results from separate runs can be
    // compared.
    std::mt19937 random(12345);
    std::vector<KvStringRef> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; i++) {
        char text[48];
        uint32_t r = random();
        if (numeric)
            snprintf(text, sizeof text, "%u.%u", r % 1000000, r % 97);
        else
            snprintf(text, sizeof text, "%cine %u-%s", (r & 1) ? 'L' : 'l', r % 5000000, (r & 2) ? "Beta" : "alpha");
        KvStringRef line = nullptr;
        KvStringCreateWithCString(text, line);
        lines.push_back(line);
    }
    return lines;
}

// The vector holds bare references that its destructor would not release, so whoever calls
// MakeLines must pass the result here. Clearing it leaves no stale pointers behind.
void Release(std::vector<KvStringRef> &lines) {
    for (KvStringRef line : lines)
        KvValueRelease(line);
    lines.clear();
}

struct Context {
    Context() { KvExecutionContextInit(context, nullptr, nullptr, nullptr); }
    KvExecutionContext context{};
};

// Returns the seconds taken, or -1 when the sort fails; a real time is never negative, so the
// caller tests the sign.
double RunCore(KvExecutionContext &context, std::vector<KvStringRef> &lines, uint32_t type) {
    auto start = std::chrono::steady_clock::now();
    KvStringRef *sorted = nullptr;
    uint32_t count = 0;
    if (!KvStringsSortStringList(context, kKvSortAscending, type, lines.data(), uint32_t(lines.size()), nullptr,
                                 sorted, count))
        return -1;
    // The clock is read before the result list is freed, which keeps that cost out of the time.
    double time = Seconds(start);
    KvMemoryDelete(sorted);
    return time;
}

// The same keys, then std::stable_sort of the indexes.
double RunStd(KvExecutionContext &context, std::vector<KvStringRef> &lines, uint32_t type) {
    // The clock starts before the keys are built, so number conversion, sort key creation or
    // folding counts towards the reference time.
    auto start = std::chrono::steady_clock::now();
    std::vector<uint32_t> order(lines.size());
    // Only indexes are moved, and the comparators look the keys up through them. Keys 3.1, 1.2,
    // 2.0 turn the order 0, 1, 2 into 1, 2, 0.
    std::iota(order.begin(), order.end(), 0u);
    if (type == kKvSortTypeNumeric) {
        std::vector<double> keys(lines.size());
        for (size_t i = 0; i < lines.size(); i++)
            context.coerceToReal(lines[i], keys[i]);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    } else if (type == kKvSortTypeInternational) {
        std::vector<KvAutoData> keys(lines.size());
        uint32_t flags = KvUnicodeCollateOptionsFromCompareOptions(KvCompareOption(context.stringOptions));
        for (size_t i = 0; i < lines.size(); i++) {
            uint8_t *bytes = nullptr;
            uint32_t length = 0;
            KvUnicodeCreateSortKey(KvLocaleGetDefault(), flags, KvStringGetCharPtr(lines[i]),
                                   KvStringGetLength(lines[i]), bytes, length);
            KvDataCreateWithBytesAndRelease(bytes, length, keys[i].OutRef());
        }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            uint32_t x = KvDataGetLength(keys[a]), y = KvDataGetLength(keys[b]);
            // Bytes are compared over the shorter length first, and a tie there puts the shorter
            // key first: 2A 30 sorts before 2A 30 05. Equal keys give false both ways, as
            // std::stable_sort requires.
            int c = memcmp(KvDataGetBytePtr(keys[a]), KvDataGetBytePtr(keys[b]), std::min(x, y));
            return c != 0 ? c < 0 : x < y;
        });
    } else {
        std::vector<KvAutoString> keys(lines.size());
        for (size_t i = 0; i < lines.size(); i++) {
            // Folding changes the string in place, so it works on a copy; the original lines are
            // needed again by the next iteration. Folding once per line lets the comparator below
            // use an exact comparison.
            KvStringMutableCopy(lines[i], keys[i].OutRef());
            KvStringFold(keys[i], KvCompareOption(context.stringOptions));
        }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return KvStringCompareTo(keys[a], keys[b], kKvCompareExact) < 0;
        });
    }
    // Nothing else reads the order, so this keeps the compiler from dropping the sort.
    benchmark::DoNotOptimize(order.data());
    return Seconds(start);
}

void SortAgainstStd(benchmark::State &state, uint32_t type) {
    Context holder;
    std::vector<KvStringRef> lines = MakeLines(size_t(state.range(0)), type == kKvSortTypeNumeric);
    // Sums over all iterations, so the ratio is one of totals: 30 and 34 ms against 20 and 20 ms
    // gives 64 / 40 = 1.6.
    double core = 0, reference = 0;
    for (auto _ : state) {
        double time = RunCore(holder.context, lines, type);
        if (time < 0) {
            state.SkipWithError("sort failed");
            // Leaves the loop rather than the function, so the lines are still released below.
            break;
        }
        // Only the engine's time is reported as the iteration's time; the reference run shows up
        // in the ratio alone.
        state.SetIterationTime(time);
        core += time;
        reference += RunStd(holder.context, lines, type);
    }
    Release(lines);
    // The reference is still zero if the first sort failed, and the ratio is then reported as 0
    // instead of dividing by zero.
    state.counters["ratio"] = reference > 0 ? core / reference : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SortTextCaseless(benchmark::State &state) {
    SortAgainstStd(state, kKvSortTypeText);
}
void BM_SortNumeric(benchmark::State &state) {
    SortAgainstStd(state, kKvSortTypeNumeric);
}
void BM_SortInternational(benchmark::State &state) {
    SortAgainstStd(state, kKvSortTypeInternational);
}

// "1,2,3,...": split by "," into an array, and that array combined again.
KvStringRef MakeItems(size_t count) {
    std::string text;
    // No comma follows the last number, so a count of 3 gives "1,2,3" and the text has exactly as
    // many items as asked for.
    for (size_t i = 1; i <= count; i++)
        text += std::to_string(i) + (i == count ? "" : ",");
    KvStringRef items = nullptr;
    KvStringCreateWithCString(text.c_str(), items);
    return items;
}

void BM_Split(benchmark::State &state) {
    Context holder;
    KvAutoString items(MakeItems(size_t(state.range(0))));
    KvAutoString comma;
    KvStringCreateWithCString(",", comma.OutRef());
    for (auto _ : state) {
        // Declared inside the loop so that each pass fills a new array; its destruction is part of
        // the measured time.
        KvAutoArray array;
        KvArraysExecSplitByDelimiters(holder.context, items, comma, nullptr, array.OutRef());
        benchmark::DoNotOptimize(array.Get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Combine(benchmark::State &state) {
    Context holder;
    KvAutoString items(MakeItems(size_t(state.range(0))));
    KvAutoString comma;
    KvStringCreateWithCString(",", comma.OutRef());
    KvAutoArray array;
    // The array is split once, ahead of the loop, so that only combining is measured.
    KvArraysExecSplitByDelimiters(holder.context, items, comma, nullptr, array.OutRef());
    for (auto _ : state) {
        KvAutoString text;
        KvArraysExecCombineByDelimiters(holder.context, array, comma, nullptr, text.OutRef());
        benchmark::DoNotOptimize(text.Get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The sorts need manual time, because the loop body also runs the reference and wall time would
// cover both.
BENCHMARK(BM_SortTextCaseless)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNumeric)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortInternational)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
