// Setting an object's behaviour: the text names a button or a stack.
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_properties.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_string.h"

namespace {

// Looks at the handlers of the behaviour the object has now, not of the one about to be set. An
// object without a behaviour counts as not running.
bool IsBehaviourRunning(KvObject *object) {
    KvObject *behaviour = object->getParentScript();
    return behaviour != nullptr && KvParsedScriptIsRunning(behaviour->getHandlers());
}

// The behaviour object a text names: a button or a stack, or null.
KvObject *ResolveBehaviourText(KvExecutionContext &context, KvStringRef text) {
    KvScriptLexer lexer(context, text);
    KvChunk chunk(false);
    // Silences errors while a text that may be no chunk is tried. The count is lowered again
    // before the early return, so the two steps must stay paired.
    g_errorSuppressCount++;
    bool parsed = chunk.parse(lexer) == 1;
    uint32_t type;
    // Words left over after the chunk reject the whole text.
    parsed = parsed && lexer.nextToken(type) == kKvLexerEndOfScript;
    g_errorSuppressCount--;
    if (!parsed)
        return nullptr;
    KvObject *object = nullptr;
    uint32_t partId = 0;
    chunk.resolveToObjectQuietly(context, object, partId);
    return object;
}

} // namespace

void KvObjectSetBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvObject *object = target.object;
    KvStringRef value = storage != nullptr ? *static_cast<KvStringRef *>(storage) : nullptr;
    if (value == nullptr || KvStringIsEmpty(value)) {
        if (object->getParentScriptUse() == nullptr)
            return;
        if (IsBehaviourRunning(object)) {
            context.throwError(kKvScriptErrorBehaviorRunning);
            return;
        }
        object->setParentScriptUse(nullptr);
        return;
    }
    KvObject *behaviour = ResolveBehaviourText(context, value);
    // Setting the behaviour the object already has changes nothing, and this is tested first so
    // that it succeeds even while that behaviour runs.
    if (behaviour != nullptr && behaviour == object->getParentScript())
        return;
    if (IsBehaviourRunning(object)) {
        context.throwError(kKvScriptErrorBehaviorRunning);
        return;
    }
    if (behaviour == nullptr ||
        (behaviour->getType() != kKvObjectTypeButton && behaviour->getType() != kKvObjectTypeStack)) {
        context.throwError(kKvScriptErrorBadBehavior);
        return;
    }
    // Bounded: links read from a file may already form a loop.
    constexpr uint32_t kMaximumChain = 64;
    uint32_t steps = 0;
    // The walk starts at the new behaviour itself, so naming the object as its own behaviour fails
    // on the first step. A chain of 63 links passes; a 64th throws the cycle error even if no loop
    // was met.
    for (KvObject *link = behaviour; link != nullptr && steps < kMaximumChain; link = link->getParentScript()) {
        if (link == object || ++steps == kMaximumChain) {
            context.throwError(kKvScriptErrorBehaviorCycle);
            return;
        }
    }
    KvObject *stack = behaviour->getStack();
    KvNameRef stackName = stack != nullptr ? stack->getName() : nullptr;
    // A stack is keyed by its name with id 0, a button by its id and the name of its stack.
    uint32_t behaviourId = behaviour->getType() == kKvObjectTypeStack ? 0 : behaviour->getId();
    KvParentScriptUse *use =
        stackName != nullptr ? KvParentScriptAcquireUse(object, behaviourId, stackName) : nullptr;
    if (use == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    use->getParent()->setObject(behaviour);
    bool chained = use->rebuildChain();
    object->setParentScriptUse(use);
    // An object that is itself a behaviour has its users rebound once its own new parent is in
    // place. A failure here or in rebuildChain sets the error status, but the new link stays.
    if ((object->getInternalFlags() & kKvObjectInternalIsBehaviour) != 0) {
        KvParentScript *own = KvParentScriptFindByObject(object);
        if (own != nullptr && !own->rebindUsers())
            chained = false;
    }
    if (!chained)
        context.status = kKvEngineStatusError;
}

