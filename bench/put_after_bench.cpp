// "put ... after" a variable, 10 thousand and 1 million times through the
// parsed statement: the time per append stays flat as the text grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/statements/value_statements.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// Parses one statement and then executes that same object again and again on a global variable, so
// the timed loop holds no lexing or parsing. Script state and predefined names have to be up
// before the context, variable and lexer are made; at the end the variables go first, then the
// names, then the state.
void BM_PutAfter(benchmark::State &state) {
    if (!KvScriptStateInitialize() || !KvPredefinedNamesInitialize()) {
        state.SkipWithError("script state failed to start");
        return;
    }
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    KvScriptVariable *text = KvScriptVariableFindOrCreateGlobal(KvNAME("gText"));
    KvScriptLexer lexer(context, KvSTR("put \"item,\" after gText"));
    uint32_t type;
    // Takes the word "put" off the source, so parse starts at what follows it.
    lexer.nextToken(type);
    KvPutStatement statement;
    if (statement.parse(lexer) != 1) {
        state.SkipWithError("put did not parse");
        return;
    }

    uint64_t count = uint64_t(state.range(0));
    double nanosecondsPerAppend = 0;
    for (auto _ : state) {
        // Emptied before the clock starts, so the text grows from nothing to 5 characters an
        // append: 10,000 appends end at 50,000.
        text->setValue(kKvEmptyString);
        auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < count; i++) {
            statement.exec(context);
            if (context.isFailed()) {
                state.SkipWithError("put failed");
                return;
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        nanosecondsPerAppend = seconds * 1e9 / double(count);
    }
    printf("put after, %llu appends: %.1f ns per append, %u characters\n", static_cast<unsigned long long>(count),
           nanosecondsPerAppend, KvStringGetLength(static_cast<KvStringRef>(text->getValueRef())));
    state.counters["ns_per_append"] = nanosecondsPerAppend;
    KvScriptVariablesFinalize();
    KvPredefinedNamesFinalize();
    KvScriptStateFinalize();
}

// One fixed iteration keeps the library from repeating the long loop to settle on a count, and the
// figure printed is that single pass.
BENCHMARK(BM_PutAfter)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
