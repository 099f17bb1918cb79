// The rate at which a parsed expression evaluates, for the script benchmarks.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/syntax_nodes.h"

// Evaluations per second of the node run count times, each after
// beforeEach(i) for i from 1; 0 when an evaluation fails.
template <typename BeforeEach>
double EvaluationsPerSecond(KvExecutionContext &context, KvExpressionNode *node, uint64_t count,
                            BeforeEach beforeEach) {
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 1; i <= count; i++) {
        beforeEach(i);
        KvTaggedValue value = KvTaggedValueNone();
        node->eval(context, value);
        KvTaggedValueRelease(value);
        if (context.isFailed())
            return 0;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(count) / seconds;
}
