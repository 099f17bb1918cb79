// Setting a stack's mainStack: the stack becomes a main stack of its own
// (naming itself) or a substack of the named main stack.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_properties.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

enum : uint16_t {
    kErrorCantChangeMainStack = 560,
    kErrorNoSuchMainStack = 565,
    kErrorNotAMainStack = 566,
};

KvStringRef NameTextOf(KvStack *stack) {
    return stack->getName() != nullptr ? KvNameGetString(stack->getName()) : kKvEmptyString;
}

} // namespace

// Relinks the stack between the dispatcher's list of main stacks and a main stack's substack list,
// then sends the change message with the old and new names. The checks come before the first list
// change, so an error leaves both lists as they were.
void KvStackSetMainStack(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = static_cast<KvStack *>(target.object);
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    KvAutoName name;
    KvObject *found = nullptr;
    if (g_dispatcher != nullptr && text != nullptr && KvNameCreate(text, name.OutRef()))
        found = g_dispatcher->findStackByName(name);
    // A name that fits the stack itself selects it even when the lookup found another stack of
    // that name.
    if (found != nullptr && found != stack && KvObjectNameMatches(name, stack))
        found = stack;
    // A found stack also proves that g_dispatcher is set, which is why the code below uses it
    // unchecked.
    if (found == nullptr || found->getType() != kKvObjectTypeStack) {
        context.throwError(kErrorNoSuchMainStack);
        return;
    }
    KvStack *main = static_cast<KvStack *>(found);
    if (main != stack && !g_dispatcher->hasStack(main)) {
        context.throwError(kErrorNotAMainStack);
        return;
    }
    KvObject *home = g_dispatcher->getStacks();
    // A stack with substacks may not become a substack itself, which keeps the nesting one level
    // deep.
    if (stack->getOwner() == nullptr || stack == home || (stack->getSubstacks() != nullptr && main != stack)) {
        context.throwError(kErrorCantChangeMainStack);
        return;
    }
    KvStack *oldMain = stack->getMainStack();
    if (oldMain == main && (main != stack || g_dispatcher->hasStack(stack)))
        return;
    // The old name is retained before the relinking and held until the message is sent.
    KvAutoString oldName(static_cast<KvStringRef>(KvValueRetain(NameTextOf(oldMain))));
    if (g_dispatcher->hasStack(stack))
        g_dispatcher->removeStack(stack);
    else
        oldMain->removeSubstack(stack);
    if (main == stack) {
        stack->setOwner(home);
        g_dispatcher->appendStack(stack);
    } else {
        // Must be read before appendSubstack, after which the list is no longer empty.
        bool first = main->getSubstacks() == nullptr;
        main->appendSubstack(stack);
        if (first)
            main->holdResourcesForSubstacks(false);
    }
    stack->dirtyAll();
    KvAutoString newName(static_cast<KvStringRef>(KvValueRetain(NameTextOf(main))));
    KvObject::messageWithValues2(stack, g_mainStackChangedName, oldName, newName);
}
