// The builtin modules' handlers called directly, the caller holding the only
// reference: pushes onto a list, puts after a string, and a walk over the
// characters of text with combining marks, each at a size and at twice it.
// An edit of a sole copy is in place, so twice the work takes about twice
// the time: the counter "ratio" is the doubled size's time over the size's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "bench/support/bench_size.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "modules/library/char_handlers.h"
#include "modules/library/list_handlers.h"
#include "modules/library/string_handlers.h"

namespace {

double SecondsOf(const std::function<void()> &work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the work at the size and at twice it, once each.
void ReportDoubling(benchmark::State &state, uint32_t size, const std::function<void(uint32_t)> &work) {
    double once = 0, twice = 0;
    for (auto _ : state) {
        once = SecondsOf([&] { work(size); });
        twice = SecondsOf([&] { work(size * 2); });
        state.SetIterationTime(once + twice);
    }
    state.counters["size_ms"] = once * 1e3;
    state.counters["doubled_ms"] = twice * 1e3;
    state.counters["ratio"] = once > 0 ? twice / once : 0;
}

void BM_PushOntoList(benchmark::State &state) {
    KvNumberRef seven = nullptr;
    KvNumberCreateWithInteger(7, seven);
    KvAutoNumber element(seven);
    ReportDoubling(state, KvBenchSize(uint32_t(state.range(0))), [&](uint32_t count) {
        KvProperListRef list = KvRetain(kKvEmptyProperList);
        for (uint32_t i = 0; i < count; i++)
            KvListExecPushSingleElementOnto(element, false, list);
        benchmark::DoNotOptimize(KvProperListGetLength(list));
        KvValueRelease(list);
    });
}

void BM_PutAfterString(benchmark::State &state) {
    KvStringRef piece = KvSTR("item,");
    ReportDoubling(state, KvBenchSize(uint32_t(state.range(0))), [&](uint32_t count) {
        KvStringRef text = KvRetain(kKvEmptyString);
        for (uint32_t i = 0; i < count; i++)
            KvStringExecPutStringAfter(piece, text);
        benchmark::DoNotOptimize(KvStringGetLength(text));
        KvValueRelease(text);
    });
}

// Text of about the size in code units: letters, some with a combining mark.
KvStringRef TextWithMarks(uint32_t units) {
    std::vector<KvUnichar> chars;
    chars.reserve(units);
    for (uint32_t i = 0; chars.size() < units; i++) {
        chars.push_back(KvUnichar(u'a' + i % 26));
        if (i % 3 == 0)
            chars.push_back(u'\u0301');
    }
    KvStringRef text = nullptr;
    KvStringCreateWithChars(chars.data(), uint32_t(chars.size()), text);
    return text;
}

void BM_RepeatForEachChar(benchmark::State &state) {
    // The size in megabytes of UTF-16 text.
    uint32_t units = KvBenchSize(uint32_t(state.range(0)) * 1024 * 1024 / 2);
    KvAutoString once(TextWithMarks(units));
    KvAutoString twice(TextWithMarks(units * 2));
    ReportDoubling(state, units, [&](uint32_t count) {
        KvStringRef text = count == units ? once.Get() : twice.Get();
        void *iterator = nullptr;
        KvStringRef unit = nullptr;
        uint32_t chars = 0;
        while (KvCharRepeatForEachChar(iterator, unit, text)) {
            KvValueRelease(unit);
            chars++;
        }
        benchmark::DoNotOptimize(chars);
    });
}

BENCHMARK(BM_PushOntoList)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutAfterString)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatForEachChar)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
