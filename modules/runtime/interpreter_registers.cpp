// Registers and frames: typed register reads and stores, resolving the
// definitions instructions name, and freeing frames.
#include "foundation/foreign_internal.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/value_internal.h"
#include "modules/kv_script.h"
#include "modules/runtime/interpreter.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"
#include "modules/runtime/value_conversion.h"

namespace {

// The lookup goes by the address of the handler's header, walking the module's definition table,
// so the cost grows with the number of definitions. A handler not in that table gives the empty
// name.
KvNameRef HandlerNameOf(const KvScriptFrame *frame) {
    return KvScriptNameOfDefinition(frame->module->stored, &frame->handler->header);
}

KvNameRef VariableNameOf(const KvScriptFrame *frame, uint32_t index) {
    return KvScriptRegisterNameOf(frame->module->stored, frame->handler, frame->parameterCount, index);
}

// Nothing else holds it, and its contents are plain bytes to overwrite;
// the header answers the first questions without a call for each.
bool IsRecyclable(KvScriptExecution &execution, KvValueRef value) {
    // A count of exactly 1 means the reference being dropped is the last one. The type code test
    // has to pass before the downcast to __KvForeignValue below is valid.
    if (KvValueTypeCodeOf(value) != kKvValueTypeCodeForeignValue || KvValueHeader(value)->references != 1 ||
        KvValueIsInterned(value))
        return false;
    KvTypeInfoRef type = static_cast<__KvForeignValue *>(value)->typeinfo;
    // A two-entry cache of types already found to have plain contents, which spares the descriptor
    // comparison below.
    KvTypeInfoRef *known = execution.plainTypes;
    if (type == known[0] || type == known[1])
        return true;
    // Only a positive answer is remembered; a type that fails here is compared again the next
    // time.
    if (!KvScriptHasPlainContentsLike(KvForeignTypeInfoGetDescriptor(type), execution.plainScalar))
        return false;
    // The older entry is released before its slot is overwritten, and the new type is retained so
    // its address stays taken while it is compared by pointer. With {A, B} known and C arriving, B
    // is released and the cache becomes {C, A}. A hit does not reorder the entries.
    KvValueRelease(known[1]);
    known[1] = known[0];
    known[0] = static_cast<KvTypeInfoRef>(KvValueRetain(type));
    return true;
}

} // namespace

// Registers are numbered parameters first, then typed locals, then temporaries, for which the
// result is null. With 2 parameters and 3 local types, index 1 is a parameter, index 4 is local 2
// and index 5 is a temporary. The decoded table, where there is one, answers first for the indices
// it covers.
KvTypeInfoRef KvScriptRegisterType(const KvScriptFrame *frame, uint32_t index) {
    if (const KvScriptDecodedHandler *decoded = frame->decoded; decoded != nullptr && index < decoded->registerCount)
        return decoded->registerTypes[index];
    if (index < frame->parameterCount)
        return KvHandlerTypeInfoGetParameterType(frame->signature, index);
    // This cannot wrap, because indices below parameterCount have already returned.
    uint32_t local = index - frame->parameterCount;
    if (local < frame->handler->localTypeCount)
        return KvScriptTypeInfoOf(frame->module->stored, frame->handler->localTypes[local]);
    return nullptr;
}

// Moves a register from its unboxed form to a value reference. True does not promise a value: a
// register with neither form also returns true, so KvScriptReadRegister tests the unboxed type
// before calling. The const covers the frame itself, not the register slots, which do change here.
bool KvScriptBoxRegister(const KvScriptFrame *frame, uint32_t index) {
    KvScriptUnboxed &unboxed = frame->unboxed[index];
    if (frame->registers[index] != nullptr || unboxed.type == nullptr)
        return true;
    KvValueRef boxed = nullptr;
    if (unboxed.type == kKvNullTypeInfo) {
        boxed = KvValueRetain(kKvNull);
    } else if (unboxed.type == kKvNumberTypeInfo) {
        KvNumberRef number = nullptr;
        // Failure returns before the unboxed type is cleared, so the register still holds its
        // number.
        if (!KvNumberCreateWithInteger(unboxed.integer, number))
            return false;
        boxed = number;
    } else {
        // Plain contents: the move copies bytes.
        KvForeignValueRef made = nullptr;
        if (!KvForeignValueCreateAndRelease(unboxed.type, unboxed.bytes, made))
            return false;
        boxed = made;
    }
    // The reference made above now belongs to the register. Clearing the type keeps to one form
    // per register.
    frame->registers[index] = boxed;
    unboxed.type = nullptr;
    return true;
}

// The value handed out is borrowed: no reference is added, so a later store into the same register
// may release it. Callers that need it longer must retain it.
bool KvScriptReadRegister(const KvScriptFrame *frame, uint32_t index, KvValueRef &r_value) {
    r_value = frame->registers[index];
    if (r_value != nullptr)
        return true;
    if (frame->unboxed[index].type != nullptr) {
        if (!KvScriptBoxRegister(frame, index))
            return false;
        r_value = frame->registers[index];
        return true;
    }
    return KvScriptThrowNamedError(KvScriptNamedError::VariableUsedBeforeAssigned, "module",
                                   frame->module->stored.name, "handler", HandlerNameOf(frame), "variable",
                                   VariableNameOf(frame, index), nullptr);
}

// The caller keeps its own reference to value, and the register gets a separate one. A place that
// takes the value directly skips conversion, a temporary stores it unchanged, and other places go
// through KvScriptConvertValue.
bool KvScriptStoreRegister(KvScriptFrame *frame, uint32_t index, KvValueRef value) {
    // A number or boolean into a place that takes it as it is.
    if (const KvScriptDecodedHandler *decoded = frame->decoded;
        decoded != nullptr && index < decoded->registerCount &&
        (decoded->registerTakes[index] & KvScriptTakesOf(value)) != 0) {
        KvScriptPutRegister(frame, index, KvScriptRetainValue(value));
        return true;
    }
    KvTypeInfoRef type = KvScriptRegisterType(frame, index);
    KvValueRef stored = nullptr;
    // A temporary takes any value as it is.
    if (type == nullptr) {
        // Retaining first matters when a register is stored into itself: a count of 1 goes to 2
        // and back to 1, where the reverse order would drop it to 0 and free the value.
        KvValueRetain(value);
        KvValueRelease(frame->registers[index]);
        frame->registers[index] = value;
        frame->unboxed[index].type = nullptr;
        return true;
    }
    // The result lands in a local, and the old register value is released only after success, so a
    // refused or failed conversion leaves the register as it was.
    switch (KvScriptConvertValue(value, type, stored)) {
    case KvScriptConversion::Converted:
        break;
    case KvScriptConversion::Refused:
        return KvScriptThrowNamedError(KvScriptNamedError::VariableValueType, "module", frame->module->stored.name,
                                       "handler", HandlerNameOf(frame), "variable", VariableNameOf(frame, index),
                                       "type", type, "value", value, nullptr);
    case KvScriptConversion::Failed:
        return false;
    }
    KvValueRelease(frame->registers[index]);
    frame->registers[index] = stored;
    frame->unboxed[index].type = nullptr;
    return true;
}

// The index must already be known to lie inside the definition table. A definition of this module
// keeps the given instance, while an imported one is paired with the shared instance of the module
// it resolved to.
KvScriptCallee KvScriptResolveDefinition(KvScriptInstance *instance, uint32_t index) {
    const KvScriptModuleRecord &stored = instance->module->stored;
    const KvScriptDefinition *definition = stored.definitions[index];
    if (uint32_t(definition->kind) != kKvScriptDefinitionKindExternal) {
        return {instance->module, instance, definition};
    }
    auto external = reinterpret_cast<const KvScriptExternalDefinition *>(definition);
    // The import must be resolved by now, since resolvedModule is read without a test. One step is
    // enough, because the record holds the final definition directly.
    const KvScriptImportedDefinition &import = stored.importedDefinitions[external->index];
    // Dependency records keep the shared instance of every module an import
    // resolves to alive, through a re-exporting module's records too.
    auto shared = static_cast<KvScriptInstance *>(import.resolvedModule->sharedInstance);
    return {import.resolvedModule, shared, static_cast<const KvScriptDefinition *>(import.resolvedDefinition)};
}

// Takes over the caller's reference in both branches: it either moves into the recycled list or is
// released. The limit is tested first, so a full list skips the type checks.
void KvScriptDropLastReference(KvScriptExecution &execution, KvValueRef value) {
    if (execution.recycledCount < kKvScriptRecycledValueLimit && IsRecyclable(execution, value))
        execution.recycled[execution.recycledCount++] = {value, static_cast<__KvForeignValue *>(value)->typeinfo};
    else
        KvValueRelease(value);
}

void KvScriptFreeSpareFrames(KvScriptExecution &execution) {
    // The count drops before each release, so the list never includes a value already given up.
    while (execution.recycledCount > 0)
        KvValueRelease(execution.recycled[--execution.recycledCount].value);
    // Spare frames are chained through their caller field, which must be read before the frame is
    // deleted.
    while (KvScriptFrame *frame = execution.spare) {
        execution.spare = frame->caller;
        KvMemoryDelete(frame);
    }
}
