// Native calls of handlers: the libffi call interface of a handler typeinfo,
// and the closure that lets native code call a handler value.
#include <cstring>

#include "foundation/handler_internal.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/typeinfo_internal.h"

namespace {

// Closures convert their arguments into a fixed array of this size.
constexpr uint32_t kClosureParameterLimit = 16;

// A handler slot's type taken down to its structural typeinfo, through
// named typeinfos bound to other named typeinfos too.
struct SlotType {
    KvTypeInfoRef named;     // the outermost named typeinfo met, or null
    KvTypeInfoRef structure; // the structural typeinfo
};

// The named typeinfo that stopped a resolution, for the unbound-type error.
KvTypeInfoRef UnboundNamedOf(KvTypeInfoRef typeinfo) {
    // Follows aliases, optionals and bound names until a name has no binding. If there is no such
    // name it returns the structural typeinfo instead, so a caller unsure of the cause must check
    // the kind, as KvHandlerTypeInfoGetLayoutType does.
    for (;;) {
        switch (KvTypeInfoGetKind(typeinfo)) {
        case kKvTypeInfoKindAlias:
            typeinfo = typeinfo->alias.target;
            break;
        case kKvTypeInfoKindOptional:
            typeinfo = typeinfo->optional.base;
            break;
        case kKvTypeInfoKindNamed:
            if (typeinfo->named.binding == nullptr)
                return typeinfo;
            typeinfo = typeinfo->named.binding;
            break;
        default:
            return typeinfo;
        }
    }
}

bool ResolveSlotType(KvTypeInfoRef typeinfo, SlotType &r_slot) {
    KvResolvedTypeInfo resolved;
    if (!KvTypeInfoResolve(typeinfo, resolved)) {
        // Any error from the failed resolution is cleared first, so that the one left pending
        // names the unbound typeinfo.
        KvErrorReset();
        return KvErrorThrowUnboundType(UnboundNamedOf(typeinfo));
    }
    KvTypeInfoRef named = resolved.named;
    // One resolution can end at another named, alias or optional typeinfo, so it is repeated until
    // a structural one is left. The first name found is kept: with A bound to B, and B to a
    // foreign typeinfo F, the slot gets A and F. That a type was optional is not recorded.
    while (KvTypeInfoGetKind(resolved.type) == kKvTypeInfoKindNamed ||
           KvTypeInfoGetKind(resolved.type) == kKvTypeInfoKindAlias ||
           KvTypeInfoGetKind(resolved.type) == kKvTypeInfoKindOptional) {
        KvTypeInfoRef inner = resolved.type;
        if (!KvTypeInfoResolve(inner, resolved)) {
            KvErrorReset();
            return KvErrorThrowUnboundType(UnboundNamedOf(inner));
        }
        if (named == nullptr)
            named = resolved.named;
    }
    r_slot.named = named;
    r_slot.structure = resolved.type;
    return true;
}

bool IsNothing(const SlotType &slot) {
    return KvTypeInfoGetKind(slot.structure) == kKvTypeInfoKindNull;
}

bool IsForeign(const SlotType &slot) {
    return KvTypeInfoGetKind(slot.structure) == kKvTypeInfoKindForeign;
}

bool ThrowLibffiFailure() {
    return KvErrorThrowGeneric(KvSTR("unexpected libffi failure"));
}

// The call-layout array: the return layout first, then one per parameter.
bool BuildLayouts(KvTypeInfoRef handler, ffi_type **&r_layouts) {
    SlotType slot;
    if (!ResolveSlotType(handler->handler.returnType, slot))
        return false;
    uint32_t count = handler->handler.parameterCount;
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(ffi_type *) * (count + 1), &block))
        return false;
    ffi_type **layouts = static_cast<ffi_type **>(block);
    // Only the return slot can be void; a parameter of the null kind is still passed as a pointer.
    // Foreign types use their own native layout, and other types travel as a value reference.
    if (IsNothing(slot))
        layouts[0] = &ffi_type_void;
    else if (IsForeign(slot))
        layouts[0] = KvForeignTypeInfoGetLayoutType(slot.structure);
    else
        layouts[0] = &ffi_type_pointer;

    for (uint32_t i = 0; i < count; i++) {
        const KvHandlerTypeInfoParameter &parameter = handler->handler.parameters[i];
        if (!ResolveSlotType(parameter.type, slot)) {
            KvMemoryDelete(layouts);
            return false;
        }
        // A parameter of a mode other than in is a pointer even when its type is foreign. A
        // foreign layout may be null here; the array is completed all the same and
        // LayoutsAreComplete rejects it.
        if (parameter.mode != kKvHandlerTypeInfoParameterModeIn || !IsForeign(slot))
            layouts[i + 1] = &ffi_type_pointer;
        else
            layouts[i + 1] = KvForeignTypeInfoGetLayoutType(slot.structure);
    }
    // Set only on success, so after a failure the handler's cached array is still null and the
    // next request builds it again.
    r_layouts = layouts;
    return true;
}

bool LayoutsAreComplete(ffi_type *const *layouts, uint32_t count) {
    // Runs up to and including count, as the return layout comes before the parameters: two
    // parameters make three entries.
    for (uint32_t i = 0; i <= count; i++)
        if (layouts[i] == nullptr)
            return false;
    return true;
}

// libffi hands closures a return slot of at least a full ffi_arg for the
// narrow integral types; the callee must fill all of it.
void WidenIntegralReturn(const ffi_type *type, void *storage) {
    // Each value is read into a local before the wide write, because both use the same storage.
    // Signed types extend their sign: a result byte of 0xFF becomes -1 as SINT8 but 255 as UINT8.
    // Other results, such as doubles, pointers and structures, stay as written.
    switch (type->type) {
    case FFI_TYPE_UINT8: {
        uint8_t value;
        memcpy(&value, storage, sizeof value);
        *static_cast<ffi_arg *>(storage) = value;
        break;
    }
    case FFI_TYPE_SINT8: {
        int8_t value;
        memcpy(&value, storage, sizeof value);
        *static_cast<ffi_sarg *>(storage) = value;
        break;
    }
    case FFI_TYPE_UINT16: {
        uint16_t value;
        memcpy(&value, storage, sizeof value);
        *static_cast<ffi_arg *>(storage) = value;
        break;
    }
    case FFI_TYPE_SINT16: {
        int16_t value;
        memcpy(&value, storage, sizeof value);
        *static_cast<ffi_sarg *>(storage) = value;
        break;
    }
    case FFI_TYPE_UINT32: {
        uint32_t value;
        memcpy(&value, storage, sizeof value);
        *static_cast<ffi_arg *>(storage) = value;
        break;
    }
    case FFI_TYPE_SINT32:
    case FFI_TYPE_INT: {
        int32_t value;
        memcpy(&value, storage, sizeof value);
        *static_cast<ffi_sarg *>(storage) = value;
        break;
    }
    default:
        break;
    }
}

bool IsNarrowIntegral(const ffi_type *type) {
    switch (type->type) {
    case FFI_TYPE_UINT8:
    case FFI_TYPE_SINT8:
    case FFI_TYPE_UINT16:
    case FFI_TYPE_SINT16:
    case FFI_TYPE_UINT32:
    case FFI_TYPE_SINT32:
    case FFI_TYPE_INT:
        // With an 8-byte ffi_arg a 4-byte result is narrow; with a 4-byte one it already fills the
        // slot.
        return type->size < sizeof(ffi_arg);
    default:
        return false;
    }
}

// A failed call still leaves a defined result for the native caller.
void ZeroReturn(const ffi_cif *cif, void *storage) {
    const ffi_type *type = cif->rtype;
    if (type->type == FFI_TYPE_VOID)
        return;
    // Narrow results are cleared across the whole ffi_arg, as WidenIntegralReturn would fill it.
    // For a structure, size is what ffi_prep_cif worked out, not the zero it was created with.
    memset(storage, 0, IsNarrowIntegral(type) ? sizeof(ffi_arg) : type->size);
}

// One native argument as a foundation value (a new reference).
bool ImportArgument(const KvHandlerTypeInfoParameter &parameter, void *argument, KvValueRef &r_value) {
    if (parameter.mode != kKvHandlerTypeInfoParameterModeIn)
        return KvErrorThrowUnimplemented(KvSTR("closures only support in arguments"));
    SlotType slot;
    if (!ResolveSlotType(parameter.type, slot))
        return false;
    if (!IsForeign(slot)) {
        // libffi passes the address of each argument, so the reference is read through it. A null
        // reference becomes kKvNull, and the retain leaves the native caller's own reference
        // alone.
        KvValueRef value = *static_cast<KvValueRef *>(argument);
        r_value = KvValueRetain(value != nullptr ? value : kKvNull);
        return true;
    }
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(slot.structure);
    // An argument the descriptor reports as not defined reaches the handler as kKvNull, with no
    // import attempted.
    if (descriptor->isDefined != nullptr && !descriptor->isDefined(argument)) {
        r_value = KvValueRetain(kKvNull);
        return true;
    }
    // With no bridge type the native value is copied into a foreign value instead of being
    // converted. That value is typed by the outermost name when there is one, so the declared type
    // is kept.
    if (descriptor->bridgeType == kKvNullTypeInfo) {
        KvForeignValueRef value = nullptr;
        if (!KvForeignValueCreate(slot.named != nullptr ? slot.named : slot.structure, argument, value))
            return false;
        r_value = value;
        return true;
    }
    return descriptor->importValue(descriptor, argument, false, r_value);
}

// Writes a foreign result into the native return storage.
bool ExportResult(const SlotType &slot, KvValueRef result, void *storage) {
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(slot.structure);
    // A result already of this foreign type has its contents copied straight out. Names are
    // followed first, since the value may carry a named typeinfo while the slot holds the
    // structural one.
    if (KvValueGetTypeCode(result) == kKvValueTypeCodeForeignValue &&
        KvTypeInfoFollowNamed(KvValueGetTypeInfo(result)) == slot.structure)
        return descriptor->copy(descriptor, KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(result)),
                                storage);
    if (descriptor->exportValue == nullptr) {
        // A type without a foundation form takes only its own values, or
        // nothing for an absent one.
        if (result != kKvNull || descriptor->bridgeType != kKvNullTypeInfo)
            return KvErrorThrowGeneric(KvSTR("handler result cannot be passed to native code"));
        memset(storage, 0, descriptor->size);
        return true;
    }
    return descriptor->exportValue(descriptor, result, false, storage);
}

bool RunClosure(ffi_cif *cif, void *storage, void **arguments, KvHandlerRef handler) {
    KvTypeInfoRef typeinfo = KvTypeInfoFollowNamed(handler->typeinfo);
    uint32_t count = typeinfo->handler.parameterCount;
    // Must come before the loop, which writes into the fixed values array: 16 parameters pass, 17
    // are refused.
    if (count > kClosureParameterLimit)
        return KvErrorThrowUnimplemented(
            KvSTR("closures only supported for handlers with at most 16 parameters"));
    SlotType returnSlot;
    // Resolved before invoke, so an unbound return type fails without the handler having run.
    if (!ResolveSlotType(typeinfo->handler.returnType, returnSlot))
        return false;

    KvValueRef values[kClosureParameterLimit];
    // Counts the values held so far, which the release loop at the end goes by: if the third
    // argument fails to convert, converted is 2 and only values 0 and 1 are released.
    uint32_t converted = 0;
    bool ok = true;
    for (; converted < count; converted++) {
        if (!ImportArgument(typeinfo->handler.parameters[converted], arguments[converted], values[converted])) {
            ok = false;
            break;
        }
    }

    if (ok) {
        KvValueRef result = nullptr;
        // A successful call leaves a result reference to dispose of. It is released for a nothing
        // return, and for a foreign one once ExportResult has run; otherwise the reference itself
        // is stored for the native caller and must not be released here.
        ok = handler->callbacks->invoke(handler->context, values, count, result);
        if (ok && IsNothing(returnSlot)) {
            KvValueRelease(result);
        } else if (ok && IsForeign(returnSlot)) {
            ok = ExportResult(returnSlot, result, storage);
            KvValueRelease(result);
            if (ok)
                WidenIntegralReturn(cif->rtype, storage);
        } else if (ok) {
            *static_cast<KvValueRef *>(storage) = result;
        }
    }

    for (uint32_t i = 0; i < converted; i++)
        KvValueRelease(values[i]);
    return ok;
}

// Errors stay pending for the code that regains control; the native caller
// gets a zeroed result.
void ClosureEntry(ffi_cif *cif, void *storage, void **arguments, void *user) {
    if (!RunClosure(cif, storage, arguments, static_cast<KvHandlerRef>(user)))
        ZeroReturn(cif, storage);
}

} // namespace

KV_API bool KvHandlerTypeInfoGetLayoutType(KvTypeInfoRef typeinfo, int32_t convention, ffi_cif *&r_cif) {
    KvTypeInfoRef handler = KvTypeInfoFollowNamed(typeinfo);
    if (KvTypeInfoGetKind(handler) != kKvTypeInfoKindHandler) {
        // Following names did not reach a handler. An unbound name gets its own error, and other
        // typeinfos the general failure.
        KvTypeInfoRef unbound = UnboundNamedOf(typeinfo);
        if (KvTypeInfoGetKind(unbound) == kKvTypeInfoKindNamed)
            return KvErrorThrowUnboundType(unbound);
        return ThrowLibffiFailure();
    }

    // Interfaces are cached per convention. The returned pointer leads into the record, so a
    // record must stay in place while a caller or closure uses its cif.
    for (KvHandlerTypeInfoCallInterface *record = handler->handler.callInterfaces; record != nullptr;
         record = record->next) {
        if (record->convention == convention) {
            r_cif = &record->cif;
            return true;
        }
    }

    // Built once and shared by the interfaces of every convention. The cif keeps pointers to this
    // array and its types, so the array must live as long as the records do.
    if (handler->handler.layouts == nullptr && !BuildLayouts(handler, handler->handler.layouts))
        return false;

    uint32_t count = handler->handler.parameterCount;
    ffi_type **layouts = handler->handler.layouts;
    if (!LayoutsAreComplete(layouts, count))
        return ThrowLibffiFailure();

    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvHandlerTypeInfoCallInterface), &block))
        return false;
    auto *record = static_cast<KvHandlerTypeInfoCallInterface *>(block);
    if (ffi_prep_cif(&record->cif, static_cast<ffi_abi>(convention), count, layouts[0], layouts + 1) != FFI_OK) {
        KvMemoryDelete(record);
        return ThrowLibffiFailure();
    }
    record->convention = convention;
    record->next = handler->handler.callInterfaces;
    handler->handler.callInterfaces = record;
    r_cif = &record->cif;
    return true;
}

KV_API bool KvHandlerGetFunctionPtr(KvHandlerRef handler, void *&r_function) {
    return KvHandlerGetFunctionPtrWithAbi(handler, FFI_DEFAULT_ABI, r_function);
}

KV_API bool KvHandlerGetFunctionPtrWithAbi(KvHandlerRef handler, int32_t, void *&r_function) {
    // Later calls get the same code address, so a handler has at most one closure at a time.
    if (handler->function != nullptr) {
        r_function = handler->function;
        return true;
    }
    ffi_cif *cif = nullptr;
    if (!KvHandlerTypeInfoGetLayoutType(handler->typeinfo, FFI_DEFAULT_ABI, cif))
        return false;
    void *code = nullptr;
    // libffi gives two addresses: closure is the writable one to fill and later free, code the one
    // native callers jump to. They may differ, so neither can stand in for the other.
    auto *closure = static_cast<ffi_closure *>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    if (closure == nullptr)
        return KvErrorThrowOutOfMemory();
    // The handler goes in as the user pointer that ClosureEntry casts back. No reference is taken
    // here, so the closure must not be called once the handler is gone.
    if (ffi_prep_closure_loc(closure, cif, ClosureEntry, handler, code) != FFI_OK) {
        ffi_closure_free(closure);
        return ThrowLibffiFailure();
    }
    handler->closure = closure;
    handler->function = code;
    r_function = code;
    return true;
}

// Function pointers given out earlier are invalid after this. With both fields cleared a second
// call frees nothing, and KvHandlerGetFunctionPtrWithAbi can build a new closure.
void KvHandlerFreeClosure(KvHandlerRef handler) {
    if (handler->closure != nullptr)
        ffi_closure_free(handler->closure);
    handler->closure = nullptr;
    handler->function = nullptr;
}
