// A 10,000-item list read two ways: "item i of" for every i through the
// parsed chunk (each read searches from the start), and the item iterator
// that "repeat for each item" walks (one pass), printing items per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/bench_size.h"
#include "bench/support/evaluation_rate.h"
#include "engine/script/core/chunk_iterator.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

const uint32_t kItems = KvBenchSize<uint32_t>(10000);

bool MakeList(KvStringRef &r_list) {
    std::string text;
    for (uint32_t i = 1; i <= kItems; i++) {
        if (i > 1)
            text += ',';
        text += "item" + std::to_string(i);
    }
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_list);
}

// Items per second of "item i of tList" for i = 1 .. kItems; 0 on failure.
double ReadEachByIndex(KvExecutionContext &context) {
    KvScriptVariable *index = KvScriptVariableFindOrCreateGlobal(KvNAME("i"));
    KvScriptLexer lexer(context, KvSTR("item i of tList"));
    KvExpressionNode *node = nullptr;
    if (index == nullptr || lexer.parseExpression(false, true, node) != 1)
        return 0;
    double rate = EvaluationsPerSecond(context, node, kItems, [index](uint64_t i) { index->setReal(double(i)); });
    delete node;
    return rate;
}

// Items per second of one pass of the item iterator, copying each item.
double ReadEachByIterator(KvExecutionContext &context, KvStringRef list) {
    auto start = std::chrono::steady_clock::now();
    KvTextChunkIterator *iterator = KvChunkIteratorCreate(context, kKvChunkItem, list, nullptr);
    if (iterator == nullptr)
        return 0;
    uint32_t seen = 0;
    while (KvChunkIteratorAdvance(context, *iterator)) {
        KvAutoString item;
        if (!KvStringCopySubstring(list, iterator->GetChunk(), item.OutRef()))
            break;
        seen++;
    }
    delete iterator;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seen == kItems ? double(kItems) / seconds : 0;
}

void BM_ItemsOfAList(benchmark::State &state) {
    if (!KvScriptStateInitialize()) {
        state.SkipWithError("script state failed to start");
        return;
    }
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    KvAutoString list;
    if (!MakeList(list.OutRef()) || !KvScriptVariableFindOrCreateGlobal(KvNAME("tList"))->setValue(list)) {
        state.SkipWithError("the list could not be made");
        return;
    }
    double byIndex = 0, byIterator = 0;
    for (auto _ : state) {
        byIndex = ReadEachByIndex(context);
        byIterator = ReadEachByIterator(context, list);
    }
    if (byIndex == 0 || byIterator == 0)
        state.SkipWithError("a read failed");
    printf("item i of a %u-item list: %.0f items per second\n", kItems, byIndex);
    printf("repeat for each item: %.0f items per second\n", byIterator);
    state.counters["by_index_per_second"] = byIndex;
    state.counters["by_iterator_per_second"] = byIterator;
    KvScriptVariablesFinalize();
    KvScriptStateFinalize();
}

BENCHMARK(BM_ItemsOfAList)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
