// Calling a foreign handler from a frame: the arguments marshalled into
// native storage, the call through libffi, a shim or the Java bridge, and
// the result and out values made back into values.
#include <cstring>

#include "foundation/kv_bridge.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_name.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/runtime/foreign_call_record.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/handler_values.h"
#include "modules/runtime/interpreter.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"
#include "modules/runtime/scalar_foreign_calls.h"
#include "modules/runtime/value_conversion.h"

namespace {

// Carries out one call to a foreign handler. The entry at the bottom binds the definition if
// needed, tries the scalar path, and otherwise builds a ForeignCall on the stack whose Run
// marshals, calls, stores the result, then stores the out values. Every stage shares the same
// per-argument arrays, indexed by argument position, and the bound slots decide how each is
// treated. Storage comes either from cells inside the call (small calls) or from its record, and
// the two are cleaned up differently. References lent from registers during marshalling must be
// given back before the call ends, on success and failure alike.
typedef KvScriptBoundForeignHandler Bound;
// Marks storage that has no entry in the record: a small call's cell or a native function pointer.
constexpr uint32_t kNoEntry = UINT32_MAX;

bool IsForeignValue(KvValueRef value) {
    return KvValueGetTypeCode(value) == kKvValueTypeCodeForeignValue;
}

// The cast is unchecked, so the caller must already know the value is a foreign value.
void *ContentsOf(KvValueRef value) {
    return KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(value));
}

// Whether a returned integer needs NarrowReturn. With an 8-byte ffi_arg a 4-byte integer counts as
// narrow; with a 4-byte ffi_arg it already fills the word and does not. Floating point, pointer
// and struct results are left as libffi wrote them.
bool IsNarrowIntegral(const ffi_type *type) {
    switch (type->type) {
    case FFI_TYPE_UINT8:
    case FFI_TYPE_SINT8:
    case FFI_TYPE_UINT16:
    case FFI_TYPE_SINT16:
    case FFI_TYPE_UINT32:
    case FFI_TYPE_SINT32:
    case FFI_TYPE_INT:
        return type->size < sizeof(ffi_arg);
    default:
        return false;
    }
}

// libffi returns a narrow integer as a whole ffi_arg; the value's own
// bytes go to the start of the storage.
void NarrowReturn(const ffi_type *type, void *storage) {
    // Reading the whole word first and truncating it as a number makes this independent of byte
    // order. For a size of 1, a word of 0x1FF leaves 0xFF in the first byte, where a plain
    // reinterpretation on a big-endian machine would read the high end of the word.
    ffi_arg wide;
    memcpy(&wide, storage, sizeof wide);
    switch (type->size) {
    case 1: {
        uint8_t value = uint8_t(wide);
        memcpy(storage, &value, 1);
        break;
    }
    case 2: {
        uint16_t value = uint16_t(wide);
        memcpy(storage, &value, 2);
        break;
    }
    default: {
        uint32_t value = uint32_t(wide);
        memcpy(storage, &value, 4);
        break;
    }
    }
}

// A value into native storage of the slot's type; Refused when it does not
// conform.
KvScriptConversion ConvertInto(const KvScriptForeignSlot &slot, KvValueRef value, void *storage) {
    // Three kinds of slot follow: contents with a descriptor, a native function pointer, and a
    // value reference. Refused must leave no error pending, because MarshalParameter answers it by
    // raising the argument type error itself; Failed passes on an error already raised.
    if (slot.descriptor != nullptr) {
        KvTypeInfoRef valueType = KvValueGetTypeInfo(value);
        // A number or boolean goes straight into plain contents, without
        // a foreign value made in between.
        if (slot.bridge != nullptr && valueType == slot.bridge) {
            if (slot.descriptor->exportValue(slot.descriptor, value, false, storage))
                return KvScriptConversion::Converted;
            // A failed export can mean either thing, so the pending error decides: with one the
            // call fails, without one the value just did not conform.
            return KvErrorIsPending() ? KvScriptConversion::Failed : KvScriptConversion::Refused;
        }
        // The common case: a value of the slot's own foreign type.
        if (IsForeignValue(value) && KvForeignTypeInfoGetDescriptor(valueType) == slot.descriptor)
            return slot.descriptor->copy(slot.descriptor, ContentsOf(value), storage) ? KvScriptConversion::Converted
                                                                                       : KvScriptConversion::Failed;
        // The general route: the language's conversion to the declared type comes first, and its
        // outcome may be null, a foreign value or a bridged value, each stored in its own way.
        KvValueRef converted = nullptr;
        KvScriptConversion conversion = KvScriptConvertValue(value, slot.type, converted);
        if (conversion != KvScriptConversion::Converted)
            return conversion;
        // A null that the conversion let through becomes the type's initial contents; a type
        // without an initializer leaves the storage as it was handed in.
        bool stored = true;
        if (converted == kKvNull)
            stored = slot.descriptor->initialize == nullptr || slot.descriptor->initialize(storage);
        else if (IsForeignValue(converted))
            stored = slot.descriptor->copy(slot.descriptor, ContentsOf(converted), storage);
        else
            stored = slot.descriptor->exportValue != nullptr &&
                     slot.descriptor->exportValue(slot.descriptor, converted, false, storage);
        // Neither the copy nor the export took over the converted value, so its reference is
        // dropped whether or not storing worked.
        KvValueRelease(converted);
        return stored ? KvScriptConversion::Converted : KvScriptConversion::Failed;
    }
    if (slot.isHandler) {
        // Nothing is written for null: in a small call the zeroed cell already reads as a null
        // function pointer.
        if (value == kKvNull)
            return KvScriptConversion::Converted;
        if (KvValueGetTypeCode(value) != kKvValueTypeCodeHandler || !KvTypeInfoConforms(KvValueGetTypeInfo(value), slot.type)) {
            // Drops whatever the conformance test may have raised, so that the caller's argument
            // type error is the one reported.
            KvErrorReset();
            return KvScriptConversion::Refused;
        }
        // A handler value that stands for a native function passes that function itself;
        // KvHandlerGetFunctionPtr is asked for a pointer only when it does not.
        auto handler = static_cast<KvHandlerRef>(value);
        void *function = nullptr;
        if (!KvScriptNativeFunctionOfHandlerValue(handler, function) && !KvHandlerGetFunctionPtr(handler, function))
            return KvScriptConversion::Failed;
        *static_cast<void **>(storage) = function;
        return KvScriptConversion::Converted;
    }
    KvValueRef converted = nullptr;
    KvScriptConversion conversion = KvScriptConvertValue(value, slot.type, converted);
    if (conversion != KvScriptConversion::Converted)
        return conversion;
    // The null value goes as a null reference.
    if (converted == kKvNull) {
        // From here the storage holds the converted value's reference, or a null pointer, and
        // whoever cleans up the storage releases it.
        KvValueRelease(converted);
        converted = nullptr;
    }
    *static_cast<KvValueRef *>(storage) = converted;
    return KvScriptConversion::Converted;
}

// One call in progress: its record, the native argument array, and which
// registers lent their value to an inout argument.
class ForeignCall {
public:
    // The arrays stay uninitialised here. Marshal fills the entries a call uses, while
    // m_cellsTaken and m_lentCount bound what cleanup may look at.
    ForeignCall(KvScriptExecution &execution, const KvScriptCallee &callee, const Bound &bound,
                const uint32_t *arguments, uint32_t argumentCount)
        : m_execution(execution), m_frame(execution.frame), m_callee(callee), m_bound(bound), m_arguments(arguments),
          m_argumentCount(argumentCount) {}
    // A copy would release the same references twice, and its pointer arrays would still point
    // into the first object's cells.
    ForeignCall(const ForeignCall &) = delete;
    ForeignCall &operator=(const ForeignCall &) = delete;
    ~ForeignCall() { ReleaseCells(); }

    // Marshals, calls, then stores the result before the out values, so an out argument naming the
    // result register has the last word. Each way out passes through GiveBackLent, since
    // marshalling can fail after registers have been emptied.
    bool Run(uint32_t resultRegister, bool hasResultRegister) {
        if (!Marshal()) {
            GiveBackLent();
            return false;
        }
        // Native code can report failure just by leaving an error pending, even when the call
        // itself went through; no result or out value is stored then.
        bool called = Call() && !KvErrorIsPending();
        if (called && hasResultRegister)
            called = StoreResult(resultRegister);
        if (called)
            called = StoreOutValues();
        GiveBackLent();
        return called;
    }

private:
    const KvScriptModuleRecord &Stored() const { return m_callee.module->stored; }

    // Names are read from the module's type record and not from the binding. They serve error
    // messages only, and a record with fewer names than parameters yields the empty name.
    KvNameRef ParameterName(uint32_t index) const {
        auto definition = reinterpret_cast<const KvScriptForeignHandlerDefinition *>(m_callee.definition);
        const KvScriptType *type = Stored().types[definition->type];
        auto record = reinterpret_cast<const KvScriptHandlerType *>(type);
        return index < record->parameterNameCount ? record->parameterNames[index] : kKvEmptyName;
    }

    bool FailArgumentCount() const {
        return KvScriptThrowNamedError(KvScriptNamedError::WrongNumberOfArguments, "module", Stored().name, "handler",
                                       KvScriptNameOfDefinition(Stored(), m_callee.definition), nullptr);
    }

    bool FailArgumentType(uint32_t index, KvValueRef value) const {
        return KvScriptThrowNamedError(KvScriptNamedError::ArgumentValueType, "module", Stored().name, "handler",
                                       KvScriptNameOfDefinition(Stored(), m_callee.definition), "parameter",
                                       ParameterName(index), "type", m_bound.parameters[index].type, "value", value,
                                       nullptr);
    }

    // Looks through the variadic extras too, as m_argumentCount includes them.
    bool IsNamedTwice(uint32_t index) const {
        for (uint32_t i = 0; i < m_argumentCount; ++i)
            if (i != index && m_arguments[i] == m_arguments[index])
                return true;
        return false;
    }

    // Storage owned by an entry, or the out-of-memory error. A small call
    // takes its cell of the call's own instead (cell `index`; the result's
    // is the last), which owns nothing but a value reference.
    bool Take(const KvScriptForeignSlot &slot, size_t size, uint32_t index, void *&r_storage, uint32_t &r_entry) {
        // Set before anything can fail, so a later Disown of this entry does nothing unless Own
        // filled it in.
        r_entry = kNoEntry;
        if (m_bound.small) {
            r_storage = m_cells[index];
            // Zeroing makes a reference cell read as null until a conversion fills it, so
            // ReleaseCells never sees stale stack bytes after a failed conversion.
            memset(r_storage, 0, sizeof m_cells[index]);
            // Cells are taken in rising order, parameters first and the result last, so the
            // highest index plus one covers every cell that needs cleanup.
            m_cellsTaken = index + 1;
            return true;
        }
        if (!m_record.Reserve(size, slot.alignment, r_storage))
            return false;
        // A function pointer needs no cleanup and gets no entry. Other storage is registered with
        // its descriptor, which is null for a value reference.
        return slot.isHandler || m_record.Own(r_storage, slot.descriptor, r_entry);
    }

    // What the cells of a small call hold at its end: value references.
    void ReleaseCells() {
        for (uint32_t i = 0; i < m_cellsTaken; ++i) {
            const KvScriptForeignSlot &slot = i < m_bound.parameterCount ? m_bound.parameters[i] : m_bound.result;
            // Plain contents and function pointers have nothing to release, so only reference
            // slots are touched.
            if (slot.descriptor == nullptr && !slot.isHandler)
                KvValueRelease(*reinterpret_cast<KvValueRef *>(m_cells[i]));
        }
    }

    void Disown(uint32_t entry) {
        if (entry != kNoEntry)
            m_record.Disown(entry);
    }

    // An in argument is passed as its contents; out and inout arguments are passed as the address
    // of those contents, which takes one more level of pointer.
    bool MarshalParameter(uint32_t index) {
        const KvScriptForeignSlot &slot = m_bound.parameters[index];
        void *storage = nullptr;
        if (!Take(slot, slot.size, index, storage, m_entries[index]))
            return false;
        m_storage[index] = storage;
        // An out argument's register is not read, so it may hold anything; the native side gets
        // initial contents where the type defines them.
        if (slot.mode == kKvHandlerTypeInfoParameterModeOut) {
            if (slot.descriptor != nullptr && slot.descriptor->initialize != nullptr &&
                !slot.descriptor->initialize(storage))
                return false;
        } else {
            KvValueRef value = nullptr;
            if (!KvScriptReadRegister(m_frame, m_arguments[index], value))
                return false;
            switch (ConvertInto(slot, value, storage)) {
            case KvScriptConversion::Converted:
                break;
            case KvScriptConversion::Refused:
                return FailArgumentType(index, value);
            default:
                return false;
            }
        }
        if (slot.mode == kKvHandlerTypeInfoParameterModeIn) {
            m_pointers[index] = storage;
            m_types[index] = slot.layout;
            return true;
        }
        // libffi wants a pointer to each argument's value, and here that value is itself an
        // address. For contents at S, the cell holds S, m_pointers holds the cell's address, and
        // the declared type is a pointer.
        void *cell = &m_references[index];
        if (!m_bound.small && !m_record.Reserve(sizeof(void *), alignof(void *), cell))
            return false;
        *static_cast<void **>(cell) = storage;
        m_pointers[index] = cell;
        m_types[index] = &ffi_type_pointer;
        return true;
    }

    // A variadic extra goes as its own type, widened where the type says.
    bool MarshalExtra(uint32_t index) {
        KvValueRef value = nullptr;
        if (!KvScriptReadRegister(m_frame, m_arguments[index], value))
            return false;
        // The empty slot has no descriptor and is not a handler, so Take treats its storage as a
        // value reference. The value is retained below to give that storage a reference of its own
        // to release.
        KvScriptForeignSlot slot = {};
        if (!IsForeignValue(value)) {
            slot.size = sizeof(void *);
            slot.alignment = alignof(void *);
            void *storage = nullptr;
            if (!Take(slot, slot.size, index, storage, m_entries[index]))
                return false;
            *static_cast<KvValueRef *>(storage) = KvValueRetain(value);
            m_pointers[index] = storage;
            m_types[index] = &ffi_type_pointer;
            return true;
        }
        KvTypeInfoRef type = KvValueGetTypeInfo(value);
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(type);
        // Both the promoted type and the function that does the widening must be there; otherwise
        // the value goes as its own type.
        bool promotes = descriptor->promotedType != kKvNullTypeInfo && descriptor->promote != nullptr;
        KvTypeInfoRef passed = promotes ? descriptor->promotedType : type;
        const KvForeignTypeDescriptor *passedDescriptor = KvForeignTypeInfoGetDescriptor(passed);
        ffi_type *layout = KvForeignTypeInfoGetLayoutType(passed);
        if (layout == nullptr)
            return KvScriptThrowGenericError(KvScriptGenericError::UnexpectedLibffiFailure);
        // The storage is registered under the type it will hold after promotion, since that is
        // what cleanup finds there.
        slot.descriptor = passedDescriptor;
        slot.alignment = layout->alignment;
        // Promotion rewrites the contents in place, so there must be room for both forms: a 4-byte
        // type promoted to an 8-byte one takes 8 bytes, of which the copy fills the first 4.
        size_t size = descriptor->size > passedDescriptor->size ? descriptor->size : passedDescriptor->size;
        void *storage = nullptr;
        if (!Take(slot, size, index, storage, m_entries[index]))
            return false;
        if (!descriptor->copy(descriptor, ContentsOf(value), storage)) {
            // The copy failed, so there are no contents for the record to finalise.
            m_record.Disown(m_entries[index]);
            return false;
        }
        if (promotes)
            descriptor->promote(storage);
        m_pointers[index] = storage;
        m_types[index] = layout;
        return true;
    }

    // A value held by its register alone may be changed in place by the
    // native side: an inout argument takes the register's reference for
    // the call, once every in argument has been read.
    void LendInOutValues() {
        for (uint32_t i = 0; m_bound.lendsReferences && i < m_bound.parameterCount; ++i) {
            const KvScriptForeignSlot &slot = m_bound.parameters[i];
            if (slot.mode != kKvHandlerTypeInfoParameterModeInOut || slot.descriptor != nullptr || slot.isHandler)
                continue;
            // Lending needs the storage to hold the very value in the register; a conversion that
            // made a new value has nothing to gain from it. A register named twice keeps its
            // value, so another argument's use of it is not disturbed.
            KvValueRef &registerValue = m_frame->registers[m_arguments[i]];
            if (*static_cast<KvValueRef *>(m_storage[i]) != registerValue || IsNamedTwice(i))
                continue;
            // Register and storage each held a reference. Dropping the register's takes a count of
            // 2 down to 1, which lets the native side change the value in place.
            KvValueRelease(registerValue);
            registerValue = nullptr;
            m_lent[i] = true;
        }
    }

    // Lent values go back to their registers, also when the call failed.
    void GiveBackLent() {
        for (uint32_t i = 0; i < m_lentCount; ++i) {
            if (!m_lent[i])
                continue;
            m_lent[i] = false;
            KvValueRef &registerValue = m_frame->registers[m_arguments[i]];
            KvValueRef &stored = *static_cast<KvValueRef *>(m_storage[i]);
            // A register that was filled meanwhile, for instance because it is also the result
            // register, keeps its new value, and the stored one is left to the storage's cleanup.
            if (registerValue == nullptr) {
                registerValue = stored;
                // The reference has moved to the register; clearing the storage stops cleanup from
                // releasing it a second time.
                stored = nullptr;
            }
        }
    }

    bool Marshal() {
        uint32_t parameters = m_bound.parameterCount;
        // With two declared parameters, a variadic handler accepts two or more arguments and any
        // other exactly two.
        if (m_bound.variadic ? m_argumentCount < parameters : m_argumentCount != parameters)
            return FailArgumentCount();
        // The per-argument arrays have a fixed length, so this must come before the first write to
        // them.
        if (m_argumentCount > kKvScriptForeignCallEntryLimit)
            return KvErrorThrowOutOfMemory();
        for (uint32_t i = 0; i < m_argumentCount; ++i)
            m_entries[i] = kNoEntry;
        if (m_bound.lendsReferences) {
            for (uint32_t i = 0; i < parameters; ++i)
                m_lent[i] = false;
            // Set only once the flags are cleared, so that GiveBackLent does not read unset flags
            // if marshalling fails early.
            m_lentCount = parameters;
        }
        for (uint32_t i = 0; i < parameters; ++i)
            if (!MarshalParameter(i))
                return false;
        for (uint32_t i = parameters; i < m_argumentCount; ++i)
            if (!MarshalExtra(i))
                return false;
        // Must follow the extras as well as the parameters, because lending empties registers that
        // a later read could still need.
        LendInOutValues();
        const KvScriptForeignSlot &result = m_bound.result;
        if (result.isNothing)
            return true;
        size_t size = result.size;
        // libffi writes at least a whole ffi_arg.
        if (m_bound.language == KvScriptForeignLanguage::C && size < sizeof(ffi_arg))
            size = sizeof(ffi_arg);
        // The result takes the cell just after the parameters, so eight parameters use cells 0 to
        // 7 and the result cell 8. If this fails, Run still returns the values lent above.
        return Take(result, size, m_bound.parameterCount, m_result, m_resultEntry);
    }

    bool CallC() {
        // A fixed signature reuses the call interface kept by the binding. A variadic one depends
        // on how many arguments this call has and on their types, so it is prepared anew in a
        // local that lives until ffi_call returns.
        ffi_cif *cif = m_bound.cif;
        ffi_cif variadic;
        if (m_bound.variadic) {
            if (ffi_prep_cif_var(&variadic, FFI_DEFAULT_ABI, m_bound.parameterCount, m_argumentCount,
                                 m_bound.result.layout, m_types) != FFI_OK)
                return KvScriptThrowGenericError(KvScriptGenericError::UnexpectedLibffiFailure);
            cif = &variadic;
        }
        ffi_call(cif, FFI_FN(m_bound.function), m_result, m_pointers);
        // m_result is null when the handler returns nothing, and there is no word to narrow.
        if (m_result != nullptr && IsNarrowIntegral(cif->rtype))
            NarrowReturn(cif->rtype, m_result);
        return true;
    }

    bool Call() {
        switch (m_bound.language) {
        case KvScriptForeignLanguage::C:
            return CallC();
        case KvScriptForeignLanguage::Builtin:
            // Shims receive the same pointer array libffi would: one pointer to each argument's
            // value, with out and inout values being addresses.
            m_bound.shim(m_result, m_pointers);
            return true;
        case KvScriptForeignLanguage::Java:
            return KvJavaCallJNIMethod(m_bound.javaClass, m_bound.javaMethod, m_bound.javaCall, m_bound.signature,
                                       m_result, m_pointers);
        default:
            return false;
        }
    }

    // A value made from storage, taking its contents over.
    bool MakeValue(const KvScriptForeignSlot &slot, void *storage, uint32_t entry, KvValueRef &r_value) {
        if (slot.isNothing || slot.isHandler) {
            r_value = KvValueRetain(kKvNull);
            return true;
        }
        if (slot.descriptor == nullptr) {
            KvValueRef &held = *static_cast<KvValueRef *>(storage);
            // The reference moves out of the storage without a retain, and a null reference
            // becomes the null value. Clearing the storage afterwards keeps cleanup from releasing
            // what the caller now owns.
            r_value = held != nullptr ? held : KvValueRetain(kKvNull);
            held = nullptr;
            return true;
        }
        // Undefined contents read as null. They stay in the storage and remain the record's to
        // clean up.
        if (slot.descriptor->isDefined != nullptr && !slot.descriptor->isDefined(storage)) {
            r_value = KvValueRetain(kKvNull);
            return true;
        }
        KvForeignValueRef made = nullptr;
        // Success hands the contents to the new foreign value, so the entry is disowned only after
        // it; on failure the record still owns them.
        if (!KvForeignValueCreateAndRelease(slot.foreignType, storage, made))
            return false;
        Disown(entry);
        r_value = made;
        return true;
    }

    // Plain contents into a register without a new foreign value: refilling
    // the foreign value a register of the slot's type (or an untyped one)
    // holds the only reference to, or imported into a register of the
    // bridge type. False in r_stored when neither applies.
    bool StorePlainValue(const KvScriptForeignSlot &slot, void *storage, uint32_t entry, uint32_t target,
                         bool &r_stored) {
        // The return value reports errors only. True with r_stored false tells StoreValue to make
        // a value in the general way.
        r_stored = false;
        if (!slot.plainBytes || (slot.descriptor->isDefined != nullptr && !slot.descriptor->isDefined(storage)))
            return true;
        KvTypeInfoRef type = KvScriptRegisterType(m_frame, target);
        if (KvScriptIsOfPlaceType(slot.foreignType, type)) {
            KvValueRef &held = m_frame->registers[target];
            // The held value may be overwritten only if no one else can see the change: one
            // reference, the exact type, and not a uniqued value, which equal values share.
            // Arguments were copied into native storage, so refilling a register that was also an
            // argument is fine. Failing that, a recycled value is tried.
            KvValueRef refilled = held;
            if (refilled == nullptr || !IsForeignValue(refilled) || KvValueGetTypeInfo(refilled) != slot.foreignType ||
                KvValueGetRetainCount(refilled) != 1 || KvValueIsUnique(refilled))
                refilled = KvScriptTakeRecycledValue(m_execution, slot.foreignType);
            // No spare value to refill, so the general way creates one.
            if (refilled == nullptr)
                return true;
            // Plain contents: nothing to finalise, and the move copies bytes.
            slot.descriptor->move(slot.descriptor, storage, ContentsOf(refilled));
            Disown(entry);
            if (refilled != held) {
                KvValueRelease(held);
                held = refilled;
                // The register's value is now the reference just stored, so an unboxed scalar
                // recorded for it must no longer count.
                m_frame->unboxed[target].type = nullptr;
            }
            r_stored = true;
            return true;
        }
        if (slot.bridge == nullptr || !KvScriptIsOfPlaceType(slot.bridge, type))
            return true;
        KvValueRef value = nullptr;
        // The import leaves the contents in place, so the entry is not disowned here.
        if (!slot.descriptor->importValue(slot.descriptor, storage, false, value))
            return false;
        bool stored = KvScriptStoreRegister(m_frame, target, value);
        KvValueRelease(value);
        // Set even if the store failed: the false return then ends the call, and the general way
        // is not tried.
        r_stored = true;
        return stored;
    }

    bool StoreValue(const KvScriptForeignSlot &slot, void *storage, uint32_t entry, uint32_t target) {
        bool stored = false;
        if (!StorePlainValue(slot, storage, entry, target, stored))
            return false;
        if (stored)
            return true;
        KvValueRef value = nullptr;
        if (!MakeValue(slot, storage, entry, value))
            return false;
        stored = KvScriptStoreRegister(m_frame, target, value);
        // The register takes its own reference, so this one is dropped in either outcome.
        KvValueRelease(value);
        return stored;
    }

    bool StoreResult(uint32_t target) {
        if (m_bound.result.isNothing)
            return KvScriptStoreRegister(m_frame, target, kKvNull);
        return StoreValue(m_bound.result, m_result, m_resultEntry, target);
    }

    bool StoreOutValues() {
        for (uint32_t i = 0; m_bound.hasOutParameters && i < m_bound.parameterCount; ++i) {
            const KvScriptForeignSlot &slot = m_bound.parameters[i];
            if (slot.mode == kKvHandlerTypeInfoParameterModeIn)
                continue;
            // The storage's value is about to be moved into the register, so GiveBackLent must
            // leave this argument alone. If a store fails, later arguments still marked as lent go
            // back through it.
            m_lent[i] = false;
            if (!StoreValue(slot, m_storage[i], m_entries[i], m_arguments[i]))
                return false;
        }
        return true;
    }

    KvScriptExecution &m_execution;
    KvScriptFrame *m_frame;
    const KvScriptCallee &m_callee;
    const Bound &m_bound;
    // Register numbers of the arguments, with the result register already left out.
    const uint32_t *m_arguments;
    uint32_t m_argumentCount;
    KvScriptForeignCallRecord m_record;
    // A small call's storage: a cell per parameter and one for the result.
    alignas(16) uint8_t m_cells[kKvScriptSmallForeignCallLimit + 1][kKvScriptSmallForeignCallCellSize];
    uint32_t m_cellsTaken = 0;
    void *m_references[kKvScriptForeignCallEntryLimit]; // what out and inout arguments point to
    // What the callee is given: the storage itself for in arguments, a cell holding its address
    // for out and inout. m_storage keeps the contents' own address in both cases.
    void *m_pointers[kKvScriptForeignCallEntryLimit];
    // Read by libffi only when a variadic call is prepared; fixed calls use the types in the bound
    // interface.
    ffi_type *m_types[kKvScriptForeignCallEntryLimit];
    void *m_storage[kKvScriptForeignCallEntryLimit];
    uint32_t m_entries[kKvScriptForeignCallEntryLimit];
    bool m_lent[kKvScriptForeignCallEntryLimit];
    uint32_t m_lentCount = 0; // the entries of m_lent set so far
    void *m_result = nullptr;
    uint32_t m_resultEntry = kNoEntry;
};

} // namespace

// The first register receives the result and the rest are arguments: for registers 5, 1, 2 the
// result goes to 5 and the call has two arguments. A count of 0 means no arguments and nowhere to
// put a result.
bool KvScriptCallForeignHandler(KvScriptExecution &execution, const KvScriptCallee &callee,
                                const uint32_t *registers, uint32_t count) {
    auto definition = reinterpret_cast<const KvScriptForeignHandlerDefinition *>(callee.definition);
    // Binding happens at the first call. Passing null asks for the strict form, which raises the
    // reason when the handler cannot be bound.
    if (definition->bindingState == nullptr && !KvScriptBindForeignHandler(callee.instance, definition, nullptr))
        return false;
    const Bound &bound = *KvScriptBoundStateOf(definition);
    if (bound.scalar) {
        bool handled = false;
        bool called = KvScriptTryScalarCall(execution, bound, registers, count, handled);
        // Unhandled means the scalar path did not take the call, and the general path below runs
        // it from the start.
        if (handled)
            return called;
    }
    bool hasResultRegister = count != 0;
    ForeignCall call(execution, callee, bound, registers + (hasResultRegister ? 1 : 0),
                     hasResultRegister ? count - 1 : 0);
    return call.Run(hasResultRegister ? registers[0] : 0, hasResultRegister);
}

bool KvScriptEvaluateForeignHandler(KvScriptInstance *instance, const KvScriptForeignHandlerDefinition *handler,
                                    KvValueRef &r_value) {
    // Evaluating a handler as a value only probes the binding: one that cannot be bound here gives
    // null and succeeds, where calling it would raise. False is kept for errors in the probe
    // itself.
    bool bound = false;
    if (!KvScriptTryToBindForeignHandler(instance, handler, bound))
        return false;
    if (!bound) {
        r_value = KvValueRetain(kKvNull);
        return true;
    }
    return KvScriptMakeHandlerValue(instance, &handler->header, handler->type, r_value);
}
