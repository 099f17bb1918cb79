/*
 * Answers script calls with handlers that loaded libraries export. KvExtensionHandleLibraryCall
 * first brings the name table up to date with the extension list, then looks up the exporting
 * record and hands it to CallExporter. That binds the script parameters to the handler's
 * signature, calls the module, writes out and inout values back and converts the result for the
 * script. A failure on the way ends as an entry in the execution errors and an error status. The
 * table holds plain addresses of records, so it must be rebuilt after a change to the list and
 * before the next lookup.
 */
#include "modules/extensions/library_calls.h"

#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_result.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_typeinfo.h"
#include "modules/extensions/loaded_extensions.h"
#include "modules/extensions/script_value_conversion.h"

namespace {

// BindArguments throws 885, 886 and 899 for a call that does not match its handler;
// KvExtensionCatchError writes the others to describe an error raised in a module.
enum : uint16_t {
    kErrorDomain = 863,
    kErrorMessage = 864,
    kErrorFile = 865,
    kErrorRow = 866,
    kErrorTooFewArguments = 885,
    kErrorTooManyArguments = 886,
    kErrorColumn = 897,
    kErrorCannotConvert = 899,
};

// Handler name (caseless) to the record exporting it, as a pointer value.
KvArrayRef s_handlerTable = nullptr;

// The null left behind also means "not built": KvExtensionHandleLibraryCall builds the table again
// once a library is loaded.
void DropTable() {
    KvValueRelease(s_handlerTable);
    s_handlerTable = nullptr;
}

// The most recently loaded library wins a name several export.
bool RebuildTable() {
    // Dropped before the new table is built, so a failure leaves no table rather than one whose
    // addresses may belong to deleted records.
    DropTable();
    KvAutoArray table;
    if (!KvArrayCreateMutable(table.OutRef()))
        return false;
    // The list runs newest first and the first record to store a name keeps it. With A loaded,
    // then B, both exporting "draw", B stores it and the lookup below skips A's.
    for (KvLoadedExtension *record = KvExtensionsFirst(); record != nullptr; record = record->next) {
        // Modules that are not libraries have no instance, so there is nothing to call a handler
        // on.
        if (record->instance == nullptr)
            continue;
        KvAutoProperList names;
        if (!KvScriptListHandlerNamesOfModule(record->module, names.OutRef()))
            return false;
        uintptr_t cursor = 0;
        KvValueRef name;
        while (KvProperListIterate(names, cursor, name)) {
            KvValueRef existing = nullptr;
            if (KvArrayFetchValue(table, false, static_cast<KvNameRef>(name), existing))
                continue;
            // Holds the record's address without keeping the record alive; unloading sets the
            // changed flag, which replaces the table before it is read again.
            KvAutoForeignValue pointer;
            void *address = record;
            if (!KvForeignValueCreate(kKvPointerTypeInfo, &address, pointer.OutRef()) ||
                !KvArrayStoreValue(table, false, static_cast<KvNameRef>(name), pointer))
                return false;
        }
    }
    s_handlerTable = table.Take();
    return true;
}

// Null when there is no table or no library exports the name. The contents are the address
// RebuildTable stored, hence the pointer to a pointer.
KvLoadedExtension *FindExporter(KvNameRef name) {
    KvValueRef pointer = nullptr;
    if (s_handlerTable == nullptr || !KvArrayFetchValue(s_handlerTable, false, name, pointer))
        return nullptr;
    return *static_cast<KvLoadedExtension **>(KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(pointer)));
}

// The arguments of one call, each value holding a reference, and the
// script parameter each came from. Calls take few: no allocation for those.
class Arguments {
public:
    Arguments() = default;
    // A copy would release the same references a second time.
    Arguments(const Arguments &) = delete;
    Arguments &operator=(const Arguments &) = delete;
    ~Arguments() {
        for (uint32_t i = 0; i < m_count; i++)
            KvValueRelease(values()[i]);
    }
    // Call before the first push, with the full number of arguments: push checks no bound, and
    // moving to the vectors later would leave values already pushed in the inline slots. Eight
    // arguments stay inline, nine use the vectors.
    void reserve(uint32_t count) {
        if (count > kInline) {
            m_values.resize(count);
            m_sources.resize(count);
        }
    }
    // Takes over the caller's reference to the value; the source stays borrowed.
    void push(KvValueRef value, KvMessageParameter *source) {
        values()[m_count] = value;
        sources()[m_count] = source;
        m_count++;
    }
    KvValueRef *values() { return m_values.empty() ? m_inlineValues : m_values.data(); }
    KvMessageParameter **sources() { return m_sources.empty() ? m_inlineSources : m_sources.data(); }
    uint32_t count() const { return m_count; }

private:
    static constexpr uint32_t kInline = 8;
    KvValueRef m_inlineValues[kInline];
    KvMessageParameter *m_inlineSources[kInline];
    std::vector<KvValueRef> m_values;
    std::vector<KvMessageParameter *> m_sources;
    uint32_t m_count = 0;
};

// Keeps an instance alive for a scope, whichever return leaves it.
class InstanceHold {
public:
    explicit InstanceHold(KvScriptInstanceRef instance) : m_instance(KvScriptRetainInstance(instance)) {}
    ~InstanceHold() { KvScriptReleaseInstance(m_instance); }
    InstanceHold(const InstanceHold &) = delete;
    InstanceHold &operator=(const InstanceHold &) = delete;
    KvScriptInstanceRef get() const { return m_instance; }

private:
    KvScriptInstanceRef m_instance;
};

// Binds the script parameters to the handler's; false when they do not
// match (the error is listed).
bool BindArguments(KvExecutionContext &context, KvTypeInfoRef signature, KvMessageParameter *parameters,
                   Arguments &r_arguments) {
    uint32_t count = KvHandlerTypeInfoGetParameterCount(signature);
    r_arguments.reserve(count);
    KvMessageParameter *parameter = parameters;
    // Walks the signature and the linked parameters in step. A handler with three parameters
    // called with two fails at i = 2, as there are no default values.
    for (uint32_t i = 0; i < count; i++, parameter = parameter->next) {
        if (parameter == nullptr) {
            context.throwError(kErrorTooFewArguments);
            return false;
        }
        // An out parameter ignores what the script passed: null fills the slot, and the source is
        // kept for StoreOutArguments.
        if (KvHandlerTypeInfoGetParameterMode(signature, i) == kKvHandlerTypeInfoParameterModeOut) {
            r_arguments.push(KvValueRetain(kKvNull), parameter);
            continue;
        }
        // Pushed before it is converted, so the slot already has an owner whatever the conversion
        // leaves in it.
        r_arguments.push(KvValueRetain(parameter->value != nullptr ? parameter->value : kKvEmptyString), parameter);
        bool fits = false;
        if (!context.convertToTypeInfo(KvHandlerTypeInfoGetParameterType(signature, i),
                                       r_arguments.values()[i], fits) ||
            !fits) {
            // A conversion that failed and a value that does not fit give the script the same
            // error, so a pending module error is cleared first.
            KvErrorReset();
            context.throwError(kErrorCannotConvert);
            return false;
        }
    }
    if (parameter != nullptr) {
        context.throwError(kErrorTooManyArguments);
        return false;
    }
    return true;
}

// Out and inout values back to the caller: into the variable passed, else
// into the parameter itself.
bool StoreOutArguments(KvExecutionContext &context, KvTypeInfoRef signature, Arguments &x_arguments) {
    // Values are converted in their slots, where the arguments still own them. Those stored before
    // a failing one stay stored.
    for (uint32_t i = 0; i < x_arguments.count(); i++) {
        if (KvHandlerTypeInfoGetParameterMode(signature, i) == kKvHandlerTypeInfoParameterModeIn)
            continue;
        KvValueRef &value = x_arguments.values()[i];
        if (!KvExtensionConvertToScriptType(context, value))
            return false;
        KvMessageParameter *parameter = x_arguments.sources()[i];
        if (parameter->reference != nullptr) {
            if (!parameter->reference->setValue(context, value))
                return KvErrorIsPending() || KvErrorThrowOutOfMemory();
            continue;
        }
        KvValueRelease(parameter->value);
        parameter->value = KvValueRetain(value);
        parameter->isReal = false;
    }
    return true;
}

KvEngineStatus CallExporter(KvExecutionContext &context, KvLoadedExtension *record, KvNameRef name,
                            KvMessageParameter *parameters) {
    // Held until the call is done: a handler may unload its own library, and
    // the signature belongs to the instance's module.
    InstanceHold instance(record->instance);
    KvScriptModuleRef module = record->module;
    KvTypeInfoRef signature = nullptr;
    if (!KvScriptLookupHandlerInModule(module, name, signature))
        return kKvEngineStatusNotHandled;
    // Declared after the instance hold and so destroyed before it: the values are released while
    // the instance is still held.
    Arguments arguments;
    if (!BindArguments(context, signature, parameters, arguments))
        return kKvEngineStatusError;
    KvAutoValue result;
    bool called = KvScriptCallHandlerOfInstance(instance.get(), name, arguments.values(), arguments.count(),
                                                result.OutRef());
    // Stays null unless the call and the storing of out values both succeed.
    KvValueRef value = nullptr;
    if (called && StoreOutArguments(context, signature, arguments)) {
        // Ownership leaves the result because the conversion swaps the reference in place; the
        // holder below then releases whichever value is left, also after a failed conversion.
        value = result.Take();
        called = KvExtensionConvertToScriptType(context, value);
    } else {
        called = false;
    }
    KvAutoValue converted(value);
    if (!called) {
        // A call the engine left unhandled inside the module lists nothing.
        if (context.status == kKvEngineStatusNotHandled || context.status == kKvEngineStatusNoSuchHandler) {
            KvErrorReset();
            return kKvEngineStatusError;
        }
        return KvExtensionCatchError(context);
    }
    // Reached on success alone; a failed call does not set the engine result here.
    KvEngineResultSet(converted);
    return kKvEngineStatusNormal;
}

class LibraryHandlers : public KvMessageHandlerSource {
public:
    // Also true while a table stands after the last library is gone, so a later call can still
    // replace the outdated entries.
    bool isLoaded() override { return KvExtensionsFirst() != nullptr || s_handlerTable != nullptr; }
    KvEngineStatus handle(uint32_t, KvNameRef name, KvMessageParameter *parameters) override {
        return KvExtensionHandleLibraryCall(name, parameters);
    }
};
LibraryHandlers s_libraryHandlers;

} // namespace

KvEngineStatus KvExtensionHandleLibraryCall(KvNameRef name, KvMessageParameter *parameters) {
    // A table that failed to build is tried again on the next call.
    bool stale = KvExtensionsTakeChanged() || (s_handlerTable == nullptr && KvExtensionsFirst() != nullptr);
    // Reading the changed flag clears it. If the rebuild then fails, the missing table makes the
    // next call stale instead.
    if (stale && !RebuildTable()) {
        KvErrorReset();
        return kKvEngineStatusError;
    }
    KvLoadedExtension *record = FindExporter(name);
    if (record == nullptr)
        return kKvEngineStatusNotHandled;
    // The innermost running context supplies the conversion settings and the position for errors.
    if (g_executionContextStackDepth > 0)
        return CallExporter(*g_executionContextStack[g_executionContextStackDepth - 1], record, name, parameters);
    // With no script running, a fresh context serves this one call.
    KvExecutionContext own{};
    KvExecutionContextInit(own, nullptr, nullptr, nullptr);
    return CallExporter(own, record, name, parameters);
}

// Takes the pending error away from the module runtime. With none pending, or no error list to
// write to, the status is still an error.
KvEngineStatus KvExtensionCatchError(KvExecutionContext &context) {
    KvAutoError error;
    if (!KvErrorCatch(error.OutRef()) || error.Get() == nullptr)
        return kKvEngineStatusError;
    if (g_executionErrors == nullptr)
        return kKvEngineStatusError;
    uint32_t depth = KvErrorGetDepth(error);
    // Without levels (a module without positions, a value the script cannot
    // hold) the description is still listed once.
    for (uint32_t level = 0; level < depth || (level == 0 && depth == 0); level++) {
        if (level == 0) {
            g_executionErrors->addValue(kErrorDomain, context.line, context.column, KvErrorGetDomain(error));
            g_executionErrors->addValue(kErrorMessage, context.line, context.column, KvErrorGetMessage(error));
        }
        // With depth 2 the list gets domain and message, then file, row and column twice; with
        // depth 0 it gets domain and message and stops here.
        if (level >= depth)
            break;
        // The line and column passed are the script's position; the place in the module goes in as
        // the values.
        g_executionErrors->addValue(kErrorFile, context.line, context.column, KvErrorGetTargetAtLevel(error, level));
        g_executionErrors->addNumber(kErrorRow, context.line, context.column, KvErrorGetRowAtLevel(error, level));
        g_executionErrors->addNumber(kErrorColumn, context.line, context.column,
                                     KvErrorGetColumnAtLevel(error, level));
    }
    return kKvEngineStatusError;
}

bool KvExtensionLibraryCallsInstall(void) {
    DropTable();
    g_libraryHandlers = &s_libraryHandlers;
    return true;
}

void KvExtensionLibraryCallsRemove(void) {
    DropTable();
    // Another source installed in the meantime stays in place.
    if (g_libraryHandlers == &s_libraryHandlers)
        g_libraryHandlers = nullptr;
}
