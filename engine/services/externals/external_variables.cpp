/*
 * Gives plug-ins variable handles with three kinds of backing: a value the handle retains, an
 * engine container reached through a KvVariableTarget, and the engine's result. Each create call
 * makes a new value or reference handle, while the result handle is one shared object kept until
 * it is destroyed. "it" is resolved on demand through g_externalItSlot, so that slot needs a
 * context before the first request, and it then caches the handle made.
 */
#include "engine/services/externals/external_variables.h"

#include <new>

#include "engine/core/engine_result.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"

KvExternalItSlot *g_externalItSlot = nullptr;

KvExternalVariable::~KvExternalVariable() {
    KvMemoryDeallocate(m_nativeCache);
}

namespace {

class ValueVariable final : public KvExternalVariable {
public:
    ValueVariable(KvValueRef value, bool temporary)
        : m_value(KvValueRetain(value != nullptr ? value : kKvEmptyString)), m_temporary(temporary) {}
    ~ValueVariable() override { KvValueRelease(m_value); }
    bool isTemporary() override { return m_temporary; }
    bool isTransient() override { return true; }
    // The pointer lasts only while m_value holds it: a later setValue or the destructor releases
    // that reference, so a caller that keeps it longer must retain it.
    KvValueRef getValue() override { return m_value; }
    bool setValue(KvValueRef value) override {
        // The new value is retained before the old one is released, so setting a variable to its
        // own current value cannot free it midway.
        KvValueRef old = m_value;
        m_value = KvValueRetain(value);
        KvValueRelease(old);
        return true;
    }

private:
    KvValueRef m_value;
    bool m_temporary;
};

// Writes through a container need a context: the running handler's, or a
// default one outside handlers.
class ReferenceVariable final : public KvExternalVariable {
public:
    ReferenceVariable(KvVariableTarget *target, bool owned) : m_target(target), m_owned(owned) {}
    ~ReferenceVariable() override {
        if (m_owned)
            delete m_target;
    }
    bool isTemporary() override { return false; }
    bool isTransient() override { return false; }
    KvValueRef getValue() override { return m_target->peekValue(); }
    bool setValue(KvValueRef value) override {
        // The top of the stack, at depth - 1, is the innermost running handler.
        if (g_executionContextStackDepth > 0)
            return m_target->setValue(*g_executionContextStack[g_executionContextStackDepth - 1], value);
        KvExecutionContext context;
        context.ownedDelimiters = 0;
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        return m_target->setValue(context, value);
    }

private:
    KvVariableTarget *m_target;
    bool m_owned;
};

class ResultVariable final : public KvExternalVariable {
public:
    bool isTemporary() override { return false; }
    bool isTransient() override { return false; }
    KvValueRef getValue() override {
        KvValueRef value = KvEngineResultGet();
        return value != nullptr ? value : kKvEmptyString;
    }
    bool setValue(KvValueRef value) override {
        KvEngineResultSet(value);
        return true;
    }
};

ResultVariable *s_resultVariable = nullptr;

} // namespace

KvExternalVariable *KvExternalValueVariableCreate(KvValueRef value, bool temporary) {
    return new (std::nothrow) ValueVariable(value, temporary);
}

// If allocation fails the target is not freed, even when owned is true; the caller still has it
// and must delete it, as KvExternalItVariable does.
KvExternalVariable *KvExternalReferenceVariableCreate(KvVariableTarget *target, bool owned) {
    return new (std::nothrow) ReferenceVariable(target, owned);
}

KvExternalVariable *KvExternalResultVariable(void) {
    if (s_resultVariable == nullptr)
        s_resultVariable = new (std::nothrow) ResultVariable();
    return s_resultVariable;
}

KvExternalVariable *KvExternalItVariable(void) {
    KvExternalItSlot *slot = g_externalItSlot;
    if (slot == nullptr || slot->variable != nullptr || slot->context == nullptr)
        return slot != nullptr ? slot->variable : nullptr;
    KvVariableReferenceNode *it = slot->context->itReferenceNode();
    if (it == nullptr)
        return nullptr;
    KvVariableTarget *target = new (std::nothrow) KvVariableTarget();
    // Both failures leave the slot empty, so a later request in the same call tries again.
    if (target == nullptr || !it->evalContainer(*slot->context, *target)) {
        delete target;
        return nullptr;
    }
    slot->variable = KvExternalReferenceVariableCreate(target, true);
    if (slot->variable == nullptr)
        delete target;
    return slot->variable;
}

void KvExternalResultVariableDestroy(void) {
    delete s_resultVariable;
    // Clearing the pointer makes a second destroy harmless and lets the next request build a new
    // handle.
    s_resultVariable = nullptr;
}
