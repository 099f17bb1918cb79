// Walking the items of long lists once: the iterator must stay linear in the
// length of the text, so items per second hold as the list doubles.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_text_iterator.h"

namespace {

KvStringRef MakeList(int64_t items) {
    std::string text;
    for (int64_t i = 0; i < items; ++i) {
        if (i > 0)
            text += ',';
        text += "item";
        text += std::to_string(i % 1000);
    }
    KvStringRef list = nullptr;
    KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), list);
    return list;
}

void BM_WalkItems(benchmark::State &state) {
    KvAutoString list(MakeList(state.range(0)));
    KvAutoString comma(KvRetain(kKvCommaString));
    for (auto _ : state) {
        KvTextChunkIterator *iterator =
            KvTextChunkIteratorCreate(list, nullptr, kKvTextChunkTypeItem, nullptr, comma, kKvCompareExact);
        int64_t walked = 0;
        while (iterator->Next())
            ++walked;
        delete iterator;
        if (walked != state.range(0))
            state.SkipWithError("wrong item count");
        benchmark::DoNotOptimize(walked);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_WalkItems)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
