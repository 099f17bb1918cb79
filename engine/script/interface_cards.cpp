/*
 * Makes the default stack show some, all or its marked cards, and turns a walk that stops early
 * into a script error.
 */
#include "engine/script/interface_cards.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/object_handle.h"
#include "engine/objects/stack.h"
#include "engine/script/execution_context.h"

namespace {

// Null when the handle is empty or names something other than a stack, and the commands then do
// nothing.
KvStack *DefaultStack() {
    KvObject *object = KvObjectHandleGet(g_defaultStack);
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

void Show(KvExecutionContext &context, KvStack *stack, uint32_t count) {
    if (stack != nullptr && !stack->showCards(count))
        context.throwError(kKvInterfaceErrorShowCardsAborted);
}

} // namespace

void KvInterfaceExecShowCards(KvExecutionContext &context, uint32_t count) { Show(context, DefaultStack(), count); }

void KvInterfaceExecShowAllCards(KvExecutionContext &context) {
    KvStack *stack = DefaultStack();
    if (stack == nullptr)
        return;
    stack->clearMarkedCardsOnly();
    Show(context, stack, stack->countCardsPassingFilter());
}

void KvInterfaceExecShowMarkedCards(KvExecutionContext &context) {
    KvStack *stack = DefaultStack();
    if (stack == nullptr)
        return;
    // The filter must be set before counting, since the count depends on it, and is removed
    // afterwards even if the walk was aborted.
    stack->setMarkedCardsOnly();
    uint32_t count = stack->countCardsPassingFilter();
    Show(context, stack, count);
    stack->clearMarkedCardsOnly();
}
