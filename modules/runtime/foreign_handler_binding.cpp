// Binding a foreign handler: a shim index, a C function in a library, a
// Java method; the binding and the storage plan are kept in the definition
// until the module dies.
#include <cstddef>
#include <cstring>
#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_bridge.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"
#include "modules/runtime/scalar_foreign_calls.h"
#include "modules/runtime/value_conversion.h"

namespace {

typedef KvScriptBoundForeignHandler Bound;

// Down through named, alias and optional typeinfos to the structure, and
// the outermost named typeinfo met on the way.
bool ResolveFully(KvTypeInfoRef type, KvTypeInfoRef &r_named, KvTypeInfoRef &r_structure) {
    KvResolvedTypeInfo resolved = {};
    if (!KvTypeInfoResolve(type, resolved))
        return false;
    KvTypeInfoRef named = resolved.named;
    while (KvTypeInfoIsNamed(resolved.type) || KvTypeInfoIsAlias(resolved.type) ||
           KvTypeInfoIsOptional(resolved.type)) {
        if (!KvTypeInfoResolve(resolved.type, resolved))
            return false;
        // The first name met stays: for a type A named over B over a structure, r_named is A and
        // r_structure is what lies under B.
        if (named == nullptr)
            named = resolved.named;
    }
    r_named = named;
    r_structure = resolved.type;
    return true;
}

// The smallest power of two not below the size, at most 16: 1 for a size of 0 or 1, 16 for 12, and
// still 16 for 24. PlanSlot uses it for a foreign type that has no layout type to ask.
size_t NaturalAlignment(size_t size) {
    size_t alignment = 1;
    while (alignment < size && alignment < 16)
        alignment <<= 1;
    return alignment;
}

// A bridge values reach without resolving, so that a value of exactly that
// type conforms to the slot.
KvTypeInfoRef DirectBridgeOf(const KvForeignTypeDescriptor *descriptor) {
    bool crosses = descriptor->importValue != nullptr && descriptor->exportValue != nullptr;
    return crosses && KvScriptIsDirectBridge(descriptor->bridgeType) ? descriptor->bridgeType : nullptr;
}

// Works out how one parameter or the result crosses to native code: as nothing, as the contents of
// a foreign type, or as one pointer. False means that a typeinfo could not be resolved.
bool PlanSlot(KvTypeInfoRef type, uint32_t mode, KvScriptForeignSlot &r_slot) {
    r_slot = {};
    r_slot.mode = mode;
    r_slot.type = type;
    KvTypeInfoRef named = nullptr, structure = nullptr;
    if (!ResolveFully(type, named, structure))
        return false;
    // The null type is resolved the same way as the slot's, so that a null type behind names or
    // aliases is still recognised by comparing the structures.
    KvTypeInfoRef nullNamed = nullptr, nullStructure = nullptr;
    if (!ResolveFully(kKvNullTypeInfo, nullNamed, nullStructure))
        return false;
    if (structure == nullStructure) {
        r_slot.isNothing = true;
        r_slot.layout = &ffi_type_void;
        return true;
    }
    if (KvTypeInfoIsForeign(structure)) {
        r_slot.descriptor = KvForeignTypeInfoGetDescriptor(structure);
        // The outermost name is preferred to the bare structure, so that the slot keeps the type
        // as the signature names it.
        r_slot.foreignType = named != nullptr ? named : structure;
        r_slot.size = r_slot.descriptor->size;
        r_slot.layout = KvForeignTypeInfoGetLayoutType(structure);
        r_slot.alignment = r_slot.layout != nullptr ? r_slot.layout->alignment : NaturalAlignment(r_slot.size);
        r_slot.plainBytes = KvScriptHasPlainContents(r_slot.descriptor);
        // Only plain contents get a bridge type; for other foreign types it stays null.
        r_slot.bridge = r_slot.plainBytes ? DirectBridgeOf(r_slot.descriptor) : nullptr;
        return true;
    }
    // What is not foreign takes one pointer. isHandler tells a foreign handler type from a value
    // reference, which NewBound needs when it sets lendsReferences.
    r_slot.isHandler = KvTypeInfoIsHandler(structure) && KvHandlerTypeInfoIsForeign(structure);
    r_slot.size = sizeof(void *);
    r_slot.alignment = alignof(void *);
    r_slot.layout = &ffi_type_pointer;
    return true;
}

// Plain contents or a value reference: storage with nothing to finalise.
bool FitsSmallCell(const KvScriptForeignSlot &slot) {
    return (slot.descriptor == nullptr || slot.plainBytes) && slot.size <= kKvScriptSmallForeignCallCellSize &&
           slot.alignment <= alignof(std::max_align_t);
}

// Makes the plan for a signature in one block: the Bound followed by a slot for each parameter.
// The caller owns the result and frees it with FreeBound.
bool NewBound(KvTypeInfoRef signature, Bound *&r_bound) {
    uint32_t count = KvHandlerTypeInfoGetParameterCount(signature);
    void *block = nullptr;
    // The code relies on the block arriving zeroed: hasOutParameters and lendsReferences are read
    // below before anything sets them, and FreeBound releases javaClass whatever the language.
    if (!KvMemoryNew(sizeof(Bound) + sizeof(KvScriptForeignSlot) * count, &block))
        return false;
    Bound *bound = static_cast<Bound *>(block);
    bound->signature = signature;
    bound->variadic = KvHandlerTypeInfoIsVariadic(signature);
    bound->parameterCount = count;
    bool planned = PlanSlot(KvHandlerTypeInfoGetReturnType(signature), kKvHandlerTypeInfoParameterModeOut,
                            bound->result);
    for (uint32_t i = 0; i < count && planned; ++i)
        planned = PlanSlot(KvHandlerTypeInfoGetParameterType(signature, i),
                           KvHandlerTypeInfoGetParameterMode(signature, i), bound->parameters[i]);
    if (!planned) {
        // Plain deletion is enough here, as the slots only point at types and no Java class has
        // been stored yet.
        KvMemoryDelete(bound);
        return false;
    }
    // Starts from the signature and the result; the loop can only clear it, so one parameter that
    // does not fit a small cell rules out the small path for the whole handler.
    bound->small = !bound->variadic && count <= kKvScriptSmallForeignCallLimit && FitsSmallCell(bound->result);
    for (uint32_t i = 0; i < count; ++i) {
        const KvScriptForeignSlot &slot = bound->parameters[i];
        bound->small = bound->small && FitsSmallCell(slot);
        bound->hasOutParameters = bound->hasOutParameters || slot.mode != kKvHandlerTypeInfoParameterModeIn;
        // Set for an inout parameter passed as a value reference; foreign contents and foreign
        // handlers do not count.
        bound->lendsReferences = bound->lendsReferences || (slot.mode == kKvHandlerTypeInfoParameterModeInOut &&
                                                            slot.descriptor == nullptr && !slot.isHandler);
    }
    r_bound = bound;
    return true;
}

void FreeBound(Bound *bound) {
    if (bound == nullptr)
        return;
    KvValueRelease(bound->javaClass);
    KvMemoryDelete(bound);
}

bool StringOf(const std::string &text, KvStringRef &r_string) {
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                   kKvTextEncodingUTF8, false, r_string);
}

// One bind attempt: the definition, probing or strict, and the plan made
// for it, which it frees unless the bind succeeds.
struct Attempt {
    KvScriptModule *module;
    const KvScriptForeignHandlerDefinition *definition;
    // Null for a strict bind; otherwise it receives whether the handler could be bound.
    bool *probe;
    // Owned by the attempt until Succeed moves it into the definition; null before NewBound has
    // run.
    Bound *bound;

    ~Attempt() { FreeBound(bound); }

    bool Succeed(KvScriptForeignLanguage language, KvScriptThreadAffinity affinity) {
        bound->language = language;
        bound->affinity = affinity;
        // The callers store the shim, the function or the Java method before they call Succeed, so
        // the scalar planning sees the whole binding.
        KvScriptPlanScalarCall(*bound);
        const_cast<KvScriptForeignHandlerDefinition *>(definition)->bindingState = bound;
        // Ownership has passed to the definition; without this the destructor would free the plan
        // that the definition now points to.
        bound = nullptr;
        if (probe != nullptr)
            *probe = true;
        return true;
    }

    // Not possible here: a probe answers not bound, dropping what is
    // pending; a strict bind raises the error (already pending when throw
    // is null).
    template <typename Throw>
    bool NotPossible(Throw &&raise) {
        // A probe returns true here although nothing was bound: true means the question was
        // answered, and the answer is in the flag. Callers that probe must read the flag, not only
        // the return value.
        if (probe != nullptr) {
            KvErrorReset();
            *probe = false;
            return true;
        }
        raise();
        return false;
    }

    // Drops whatever error is pending first, so that the one raised names the module and the
    // handler.
    bool ThrowBindingError() {
        KvErrorReset();
        return KvScriptThrowNamedError(KvScriptNamedError::ForeignHandlerBinding, "module", module->stored.name,
                                       "handler", KvScriptNameOfDefinition(module->stored, &definition->header),
                                       nullptr);
    }
    bool NotBindable() {
        return NotPossible([this] { ThrowBindingError(); });
    }
    bool NotPossibleWith(KvScriptGenericError error) {
        return NotPossible([error] { KvScriptThrowGenericError(error); });
    }
    bool NotPossiblePending() {
        return NotPossible([] {});
    }
};

// Only a library that does not load or a symbol that is not found counts as not bound. A false
// from making the strings or the call interface is a failure for a probe too.
bool BindC(Attempt &attempt, const KvScriptForeignBinding &binding) {
    KvAutoString library, function;
    if (!StringOf(binding.library, library.OutRef()) || !StringOf(binding.function, function.OutRef()))
        return false;
    KvSLibraryRef loaded = nullptr;
    if (!KvScriptLoadLibraryForModule(attempt.module, library, loaded))
        return attempt.NotPossibleWith(KvScriptGenericError::UnableToLoadForeignLibrary);
    void *address = KvSLibraryLookupSymbol(loaded, function);
    if (address == nullptr)
        return attempt.NotBindable();
    Bound *bound = attempt.bound;
    bound->function = address;
    // A variadic call prepares its own interface for each argument list.
    if (!bound->variadic && !KvHandlerTypeInfoGetLayoutType(bound->signature, binding.convention, bound->cif))
        return false;
    return attempt.Succeed(KvScriptForeignLanguage::C, binding.affinity);
}

bool BindJava(Attempt &attempt, const KvScriptForeignBinding &binding) {
    KvAutoString className, member, arguments, returnType;
    KvAutoName classKey;
    if (!StringOf(binding.className, className.OutRef()) || !StringOf(binding.member, member.OutRef()) ||
        !StringOf(binding.arguments, arguments.OutRef()) || !StringOf(binding.returnType, returnType.OutRef()) ||
        !KvNameCreate(className, classKey.OutRef()))
        return false;
    // The signature is checked first, so a mismatch is reported without starting the Java VM.
    // Either failure leaves its own error pending, hence no new one is raised.
    if (!KvJavaCheckSignature(attempt.bound->signature, arguments, returnType, binding.callKind) ||
        !KvJavaVMInitialize())
        return attempt.NotPossiblePending();
    void *method = KvJavaGetMethodId(classKey, member, arguments, returnType, binding.callKind);
    if (method == nullptr)
        return attempt.NotBindable();
    // The class name moves into the plan, where FreeBound releases it. On the earlier returns
    // classKey still holds it and lets it go itself.
    attempt.bound->javaClass = classKey.Take();
    attempt.bound->javaMethod = method;
    attempt.bound->javaCall = binding.callKind;
    return attempt.Succeed(KvScriptForeignLanguage::Java, binding.affinity);
}

// Digits only, and at least one, which lets std::stoul read the text without throwing for a
// missing number.
bool IsDecimal(const std::string &text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// The shim a decimal binding picks from the module's table, or null when there is no table, the
// text is not a number or the index is past the end. Nine digits at most keep the index within 32
// bits: 999,999,999 is below 4,294,967,295.
KvScriptShim KvScriptShimOfBinding(const KvScriptModule *module, const std::string &binding) {
    if (module->shimTable == nullptr || !IsDecimal(binding) || binding.size() > 9)
        return nullptr;
    // The builtin modules share one table of some eight hundred entries.
    if (module->measuredShimTable != module->shimTable) {
        // The table ends with a null entry. It is counted once and the count kept with the table's
        // address, so setting another table makes it count again, while a table changed in place
        // keeps the old count.
        uint32_t count = 0;
        while (module->shimTable[count] != nullptr)
            ++count;
        module->measuredShimTable = module->shimTable;
        module->shimCount = count;
    }
    uint32_t index = uint32_t(std::stoul(binding));
    return index < module->shimCount ? module->shimTable[index] : nullptr;
}

// Keeps the pointer without copying, so the table must stay alive while the module binds handlers.
// A handler already bound keeps the shim it found in the earlier table.
void KvScriptSetModuleShimTable(KvScriptModuleRef module, const KvScriptShim *table) {
    module->shimTable = table;
}

// Null until the handler has been bound.
const KvScriptBoundForeignHandler *KvScriptBoundStateOf(const KvScriptForeignHandlerDefinition *definition) {
    return static_cast<const Bound *>(definition->bindingState);
}

// Binds a handler once; later calls return at the first test. A null r_bound asks for a strict
// bind, which raises an error when the handler cannot be bound. Otherwise this is a probe: true
// with *r_bound false means it cannot be bound, and false means that an error stands.
bool KvScriptBindForeignHandler(KvScriptInstance *instance, const KvScriptForeignHandlerDefinition *definition,
                                bool *r_bound) {
    if (definition->bindingState != nullptr) {
        if (r_bound != nullptr)
            *r_bound = true;
        return true;
    }
    KvScriptModule *module = instance->module;
    KvTypeInfoRef signature = KvScriptHandlerSignatureOf(module->stored, definition->type);
    // Made before the plan, so that each return below frees the plan unless Succeed has handed it
    // over.
    Attempt attempt = {module, definition, r_bound, nullptr};
    if (signature == nullptr)
        return attempt.NotBindable();
    if (!NewBound(signature, attempt.bound))
        return false;
    std::string text = KvScriptUtf8Of(definition->binding);
    // The shim index is tried before the grammar, because a text like "12" has no ':' and would
    // parse as a C function named 12. That is also how it is read when the module has no table or
    // the index is past its end.
    if (KvScriptShim shim = KvScriptShimOfBinding(module, text)) {
        attempt.bound->shim = shim;
        return attempt.Succeed(KvScriptForeignLanguage::Builtin, KvScriptThreadAffinity::None);
    }
    KvScriptForeignBinding binding;
    // A malformed text is an error even for a probe, as is an unknown language below; r_bound is
    // then left as it was.
    if (!KvScriptParseForeignBinding(text, binding))
        return false;
    switch (binding.language) {
    case KvScriptForeignLanguage::C:
        return BindC(attempt, binding);
    case KvScriptForeignLanguage::Java:
        return BindJava(attempt, binding);
    case KvScriptForeignLanguage::Objc:
        return attempt.NotPossibleWith(KvScriptGenericError::ObjcBindingNotSupported);
    case KvScriptForeignLanguage::Builtin:
        // "<builtin>" names no entry.
        return attempt.NotBindable();
    default:
        return KvScriptThrowGenericError(KvScriptGenericError::UnknownLanguage);
    }
}

bool KvScriptTryToBindForeignHandler(KvScriptInstance *instance, const KvScriptForeignHandlerDefinition *definition,
                                     bool &r_bound) {
    return KvScriptBindForeignHandler(instance, definition, &r_bound);
}

void KvScriptReleaseForeignBindings(KvScriptModule *module) {
    KvScriptModuleRecord &stored = module->stored;
    for (uint32_t i = 0; i < stored.definitionCount; ++i) {
        // Entries may be null, and the kind must be checked before the cast, since only foreign
        // handler definitions have a bindingState.
        if (stored.definitions[i] == nullptr ||
            uint32_t(stored.definitions[i]->kind) != kKvScriptDefinitionKindForeignHandler)
            continue;
        auto definition = reinterpret_cast<KvScriptForeignHandlerDefinition *>(stored.definitions[i]);
        FreeBound(static_cast<Bound *>(definition->bindingState));
        // Cleared so that nothing finds the freed plan; a second pass would give FreeBound null,
        // which it ignores.
        definition->bindingState = nullptr;
    }
}
