// Ten million evaluations each of x * 2 + 1 and a & b through the parsed
// tree, printing evaluations per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/support/bench_size.h"
#include "bench/support/evaluation_rate.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

const uint64_t kEvaluations = KvBenchSize<uint64_t>(10000000);

// Values are stored as text, numbers included, so the arithmetic starts from the string "21". The
// extra retain gives the auto string a reference of its own to let go of.
void SetGlobal(const char *name, const char *text) {
    KvAutoString value(KvRetain(KvSTR(text)));
    KvScriptVariableFindOrCreateGlobal(KvNAME(name))->setValue(value);
}

// Evaluations per second of the expression, or 0 when it fails.
double Run(KvExecutionContext &context, const char *text, uint64_t count) {
    KvScriptLexer lexer(context, KvSTR(text));
    KvExpressionNode *node = nullptr;
    // The text is parsed once, before the rate is taken, so the figure covers evaluating the tree
    // and not reading the expression.
    if (lexer.parseExpression(false, true, node) != 1)
        return 0;
    double rate = EvaluationsPerSecond(context, node, count, [](uint64_t) {});
    // The tree belongs to this function once parsing succeeds, and is deleted after the last
    // evaluation.
    delete node;
    return rate;
}

void BM_Expressions(benchmark::State &state) {
    if (!KvScriptStateInitialize()) {
        state.SkipWithError("script state failed to start");
        return;
    }
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    // The globals have to be set before Run evaluates the expressions that name them. With these
    // values the first gives 43 and the second "leftright".
    SetGlobal("x", "21");
    SetGlobal("a", "left");
    SetGlobal("b", "right");
    uint64_t count = state.range(0);
    double arithmetic = 0, concatenation = 0;
    for (auto _ : state) {
        arithmetic = Run(context, "x * 2 + 1", count);
        concatenation = Run(context, "a & b", count);
    }
    // Zero is what Run returns when parsing fails, so it cannot be taken as a slow result.
    if (arithmetic == 0 || concatenation == 0)
        state.SkipWithError("an expression failed");
    printf("x * 2 + 1: %.0f evaluations per second\n", arithmetic);
    printf("a & b: %.0f evaluations per second\n", concatenation);
    state.counters["arithmetic_per_second"] = arithmetic;
    state.counters["concat_per_second"] = concatenation;
    // The variables are cleared while the script state still exists, in the reverse order of their
    // making.
    KvScriptVariablesFinalize();
    KvScriptStateFinalize();
}

// The repetition is inside Run through the argument, so a single benchmark round is enough.
BENCHMARK(BM_Expressions)->Arg(kEvaluations)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
