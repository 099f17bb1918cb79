// sum() and average() of a million numbers, as one comma-separated text and
// as an array of a million elements, against the engine's own text-to-number
// conversion of the same items in a plain loop, in the same run. The goal:
// each reduction within twice the time of the plain conversion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

const uint32_t kItems = KvBenchSize<uint32_t>(1000000);

std::string ItemText(uint32_t i) {
    return std::to_string(i % 1000) + "." + std::to_string(i % 7);
}

bool MakeText(KvStringRef &r_text) {
    std::string text;
    for (uint32_t i = 1; i <= kItems; i++) {
        if (i > 1)
            text += ',';
        text += ItemText(i);
    }
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_text);
}

// Fresh item strings each time: a number cached on a string by one pass
// must not speed up the next.
bool MakeItems(std::vector<KvStringRef> &r_items) {
    r_items.reserve(kItems);
    for (uint32_t i = 1; i <= kItems; i++) {
        std::string item = ItemText(i);
        KvStringRef string = nullptr;
        if (!KvStringCreateWithNativeChars(item.data(), uint32_t(item.size()), string))
            return false;
        r_items.push_back(string);
    }
    return true;
}

bool MakeArray(KvArrayRef &r_array) {
    std::vector<KvStringRef> items;
    if (!MakeItems(items) || !KvArrayCreateMutable(r_array))
        return false;
    bool made = true;
    for (uint32_t i = 0; i < kItems; i++) {
        made = made && KvArrayStoreValueAtIndex(r_array, int32_t(i + 1), items[i]);
        KvValueRelease(items[i]);
    }
    return made;
}

// Processor time of the process: the machine may be shared with other jobs.
double Now() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The plain loops: each item converted to a number and added up.
double ConvertEach(KvExecutionContext &context, const std::vector<KvStringRef> &items) {
    double start = Now();
    double total = 0;
    for (KvStringRef item : items) {
        double number;
        if (!context.coerceToReal(item, number))
            return 0;
        total += number;
    }
    benchmark::DoNotOptimize(total);
    return Now() - start;
}

// Elements in the array's own order (which decides where in memory each
// string is read from).
double ConvertEachElement(KvExecutionContext &context, KvArrayRef array) {
    double start = Now();
    double total = 0;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef element;
    while (KvArrayIterate(array, cursor, key, element)) {
        double number;
        if (!context.coerceToReal(element, number))
            return 0;
        total += number;
    }
    benchmark::DoNotOptimize(total);
    return Now() - start;
}

// The time of one evaluation of the expression over the global tValue.
double Reduce(KvExecutionContext &context, const char *expression, KvValueRef value) {
    if (!KvScriptVariableFindOrCreateGlobal(KvNAME("tValue"))->setValue(value))
        return 0;
    KvAutoString source;
    if (!KvStringCreateWithCString(expression, source.OutRef()))
        return 0;
    KvScriptLexer lexer(context, source);
    KvExpressionNode *node = nullptr;
    if (lexer.parseExpression(false, true, node) != 1)
        return 0;
    double start = Now();
    KvTaggedValue result = KvTaggedValueNone();
    node->eval(context, result);
    double seconds = Now() - start;
    KvTaggedValueRelease(result);
    delete node;
    return context.isFailed() ? 0 : seconds;
}

void Report(benchmark::State &state, const char *what, double seconds, double baseline) {
    double ratio = seconds / baseline;
    printf("%s: %.3f s, %.2f times the plain conversion (goal: at most 2)\n", what, seconds, ratio);
    state.counters[what] = ratio;
}

void BM_StatisticsOfAMillionNumbers(benchmark::State &state) {
    if (!KvScriptStateInitialize()) {
        state.SkipWithError("script state failed to start");
        return;
    }
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        std::vector<KvStringRef> items;
        KvAutoString text;
        // Each pass reads numbers not cached by an earlier one.
        KvAutoArray forLoop, forSum, forAverage;
        if (!MakeItems(items) || !MakeText(text.OutRef()) || !MakeArray(forLoop.OutRef()) ||
            !MakeArray(forSum.OutRef()) || !MakeArray(forAverage.OutRef())) {
            state.SkipWithError("the numbers could not be made");
            break;
        }
        double baseline = ConvertEach(context, items);
        double arrayBaseline = ConvertEachElement(context, forLoop);
        for (KvStringRef item : items)
            KvValueRelease(item);
        double sumOfText = Reduce(context, "sum(tValue)", text);
        double averageOfText = Reduce(context, "average(tValue)", text);
        double sumOfArray = Reduce(context, "sum(tValue)", forSum);
        double averageOfArray = Reduce(context, "average(tValue)", forAverage);
        if (baseline == 0 || arrayBaseline == 0 || sumOfText == 0 || averageOfText == 0 || sumOfArray == 0 || averageOfArray == 0) {
            state.SkipWithError("a conversion or a reduction failed");
            break;
        }
        printf("plain conversion of %u items: %.3f s; of the elements of an array: %.3f s\n", kItems, baseline,
               arrayBaseline);
        Report(state, "sum_of_text", sumOfText, baseline);
        Report(state, "average_of_text", averageOfText, baseline);
        Report(state, "sum_of_array", sumOfArray, arrayBaseline);
        Report(state, "average_of_array", averageOfArray, arrayBaseline);
    }
    KvScriptVariablesFinalize();
    KvScriptStateFinalize();
}

BENCHMARK(BM_StatisticsOfAMillionNumbers)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
