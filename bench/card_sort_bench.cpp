// Sorting a stack's cards by a short key against marking them by the same
// expression compared with a constant: one evaluation per card each, so the
// sort should stay within twice the time of the mark.
#include <benchmark/benchmark.h>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/exec/string_sort.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Compares sorting a stack's cards by an expression with marking them by a condition built on the
// same expression. WithStack does the shared work: it starts the script state, fills a stack with
// cards, parses the expression once and calls the given body in each iteration. The parsed node
// and the stack are reused throughout, so neither parsing nor card creation is timed. Teardown
// runs after the inner block has freed both.
constexpr uint32_t kCards = 20000;

// Returns a node that the caller must delete, or null if the text cannot be made into a string or
// does not parse. A node left by a failed parse is deleted here.
KvExpressionNode *Parse(const char *text) {
    KvAutoString source;
    if (!KvStringCreateWithCString(text, source.OutRef()))
        return nullptr;
    KvScriptLexer lexer(source);
    KvExpressionNode *node = nullptr;
    if (lexer.parseExpression(false, true, node) != 1) {
        delete node;
        return nullptr;
    }
    return node;
}

// A closed stack of many cards: the walk sends no card messages.
template <typename Body>
void WithStack(benchmark::State &state, const char *expression, Body body) {
    if (!KvScriptStateInitialize() || !KvPredefinedNamesInitialize() || !KvDeletionPoolInitialize()) {
        state.SkipWithError("script state failed to start");
        return;
    }
    KvStackListsCreate();
    {
        KvStack *stack = new KvStack();
        for (uint32_t i = 0; i < kCards; i += 1) {
            KvCard *card = new KvCard();
            // The id is what both expressions read, so each card needs one before the loop starts.
            card->setId(stack->newObjectId());
            stack->appendCard(card);
        }
        stack->storeCurrentCard(stack->getCards());
        KvObjectHandleAssign(g_defaultStack, stack);
        KvExpressionNode *node = Parse(expression);
        if (node == nullptr) {
            state.SkipWithError("the expression did not parse");
        } else {
            for (auto _ : state) {
                // A fresh context each time, so nothing left in it by one run reaches the next.
                KvExecutionContext context{};
                KvExecutionContextInit(context, stack, nullptr, nullptr);
                body(context, stack, node);
            }
            state.SetItemsProcessed(state.iterations() * kCards);
        }
        delete node;
        // The global handle is cleared first, so it never refers to a deleted stack.
        KvObjectHandleClear(g_defaultStack);
        delete stack;
    }
    KvStackListsDestroy();
    KvScriptVariablesFinalize();
    KvDeletionPoolFinalize();
    KvPredefinedNamesFinalize();
    KvScriptStateFinalize();
}

void BM_SortCardsByKey(benchmark::State &state) {
    // Keys run from 0 to 96, so 20,000 cards produce many ties: at least one key is shared by 207
    // cards or more. The stack is not rebuilt between iterations, so later sorts start from the
    // order the previous one left.
    WithStack(state, "the id of this card mod 97", [](KvExecutionContext &context, KvStack *stack, KvExpressionNode *key) {
        stack->sortCards(context, kKvSortAscending, kKvSortTypeNumeric, key, false);
    });
}
BENCHMARK(BM_SortCardsByKey)->Unit(benchmark::kMillisecond);

void BM_MarkCardsWhere(benchmark::State &state) {
    // The comparison with 50 is the only addition to the sort's key expression.
    WithStack(state, "the id of this card mod 97 < 50",
              [](KvExecutionContext &context, KvStack *stack, KvExpressionNode *condition) {
                  stack->markCards(context, condition, true);
              });
}
BENCHMARK(BM_MarkCardsWhere)->Unit(benchmark::kMillisecond);

} // namespace
