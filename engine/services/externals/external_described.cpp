// Externals speaking the new interface: they describe themselves and their
// handlers take engine variables.
#include <new>

#include "engine/core/engine_result.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "engine/services/externals/external_library.h"
#include "engine/services/externals/external_variables.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"

namespace {

// Raised with the handler's result as its value when the handler reports failure.
constexpr uint16_t kHandlerFailedError = 634;

// Answers everything from the plug-in's own descriptor, so bind must succeed before any other
// method is used. A handler's index is its position in the plug-in's table.
class DescribedExternal final : public KvExternalLibrary {
public:
    using KvExternalLibrary::KvExternalLibrary;

    const char *getName() override { return m_descriptor->name; }
    uint32_t getHandlerKind(uint32_t index) override {
        return m_descriptor->handlers[index].type == kKvDescribedCommand ? kKvExternalCommand : kKvExternalFunction;
    }
    // Skipped entries still count in the index: with entries 0, 1 and 2 where 1 has no function,
    // the callback gets 0 and 2, and handle can use them directly.
    bool listHandlers(KvExternalListCallback callback, void *context) override {
        // An entry without a function is not offered: it could not be called.
        for (uint32_t i = 0; m_descriptor->handlers[i].type != kKvDescribedEnd; i++)
            if (m_descriptor->handlers[i].handler != nullptr &&
                !callback(context, getHandlerKind(i), m_descriptor->handlers[i].name, i))
                return false;
        return true;
    }
    KvEngineStatus handle(KvObject *object, uint32_t kind, uint32_t index, KvMessageParameter *parameters) override;
    // A descriptor without a name or handler table cannot be read either.
    bool bind() override {
        auto describe = reinterpret_cast<KvDescribedDescribe>(lookup("KvExternalDescribe"));
        // The symbol is there: KvExternalLoad creates this class only after finding it.
        m_descriptor = describe();
        return m_descriptor != nullptr && m_descriptor->name != nullptr && m_descriptor->handlers != nullptr;
    }
    bool initialize() override {
        auto initialise = reinterpret_cast<KvDescribedInitialize>(lookup("KvExternalInitialize"));
        // The initialiser is optional; a plug-in without one counts as initialised but never
        // receives the interface table here.
        return initialise == nullptr || initialise(KvPluginInterfaceTable()) != 0;
    }
    void finalize() override {
        if (auto finalise = reinterpret_cast<KvDescribedFinalize>(lookup("KvExternalFinalize")))
            finalise();
    }

private:
    const KvDescribedDescriptor *m_descriptor = nullptr;
};

// Wraps each parameter in a variable, runs the handler, then turns its result into the engine's
// result or an execution error. The wrappers live only for this call.
KvEngineStatus DescribedExternal::handle(KvObject *, uint32_t kind, uint32_t index, KvMessageParameter *parameters) {
    const KvDescribedEntry &entry = m_descriptor->handlers[index];
    // A command asked for as a function, or the reverse, is left unhandled.
    if (entry.type != (kind == kKvExternalFunction ? kKvDescribedFunction : kKvDescribedCommand))
        return kKvEngineStatusNotHandled;
    uint32_t count = 0;
    for (KvMessageParameter *parameter = parameters; parameter != nullptr; parameter = parameter->next)
        count++;
    KvExternalVariable **arguments = nullptr;
    // The extra slot keeps the request above zero when there are no parameters.
    if (!KvMemoryNewArray(count + 1, arguments)) {
        KvErrorReset();
        return kKvEngineStatusError;
    }
    uint32_t position = 0;
    // A parameter with a reference is wrapped around that reference, the others around their
    // value. The false, where variableNew passes true, leaves the deletion to this method.
    for (KvMessageParameter *parameter = parameters; parameter != nullptr; parameter = parameter->next)
        arguments[position++] = parameter->reference != nullptr
                                    ? KvExternalReferenceVariableCreate(parameter->reference, false)
                                    : KvExternalValueVariableCreate(parameter->value, false);
    KvExternalVariable *result = KvExternalValueVariableCreate(kKvEmptyString, false);
    KvExternalItSlot it = {
        g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1] : nullptr,
        nullptr};
    // A handler can run script that calls another external, so the outer call's slot is kept and
    // put back.
    KvExternalItSlot *outerIt = g_externalItSlot;
    g_externalItSlot = &it;

    KvEngineStatus status = kKvEngineStatusError;
    if (result != nullptr) {
        if (entry.handler(arguments, count, result) != 0) {
            // The value must be handed on before result is deleted below.
            KvEngineResultSet(result->getValue());
            status = kKvEngineStatusNormal;
        } else {
            g_executionErrors->addValue(kHandlerFailedError, 0, 0, result->getValue());
        }
    }

    // Restored before returning, since the slot is a local of this call.
    g_externalItSlot = outerIt;
    delete it.variable;
    delete result;
    // Deleted whatever their reference count: retaining an argument does not keep it past the
    // call.
    for (uint32_t i = 0; i < count; i++)
        delete arguments[i];
    KvMemoryDeallocateArray(arguments);
    return status;
}

} // namespace

// Null when memory runs out; KvExternalLoad then unloads the library itself.
KvExternalLibrary *KvDescribedExternalCreate(KvSLibraryRef library) {
    return new (std::nothrow) DescribedExternal(library);
}
