/*
 * Calls builtin shims on small stack cells instead of through the general foreign call. Planning
 * marks a binding once from its slots, the fit test then checks the register types at a call site,
 * and only after both may one of the three call functions run. Each of them reads all arguments
 * into eight-byte cells, calls the shim, checks for a pending error and only then writes
 * registers. An argument that cannot be read directly is found before the shim runs, so the
 * general call can still do the whole work from unchanged registers.
 */
#include "modules/runtime/scalar_foreign_calls.h"

#include <cstring>

#include "foundation/foreign_internal.h"
#include "foundation/kv_error.h"
#include "foundation/kv_number.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/value_internal.h"
#include "modules/runtime/value_conversion.h"

namespace {

typedef KvScriptBoundForeignHandler Bound;
// Wide enough for the largest scalar, a double, so one cell size serves every kind and a cell can
// be copied whole.
constexpr size_t kCellSize = 8;

// Decides whether a slot can be moved as bare bytes. Types with an isDefined or initialize hook
// are turned away because the scalar path calls no hooks, and None sends the binding to the
// general call.
KvScriptScalarKind KindOf(const KvScriptForeignSlot &slot) {
    if (slot.descriptor == nullptr || !slot.plainBytes || slot.descriptor->isDefined != nullptr ||
        slot.descriptor->initialize != nullptr || slot.size > kCellSize)
        return KvScriptScalarKind::None;
    if (slot.size != 1 && slot.size != 4 && slot.size != 8)
        return KvScriptScalarKind::None;
    if (slot.bridge == kKvNumberTypeInfo && slot.layout == &ffi_type_sint32)
        return KvScriptScalarKind::SInt32;
    if (slot.bridge == kKvNumberTypeInfo && slot.layout == &ffi_type_uint32)
        return KvScriptScalarKind::UInt32;
    if (slot.bridge == kKvNumberTypeInfo && slot.layout == &ffi_type_double)
        return KvScriptScalarKind::Double;
    // A boolean is recognised by its bridge type and its single byte, without looking at the
    // layout as the numeric kinds do.
    if (slot.bridge == kKvBooleanTypeInfo && slot.size == 1)
        return KvScriptScalarKind::Bool;
    return KvScriptScalarKind::None;
}

// The scalar's bytes, by a copy of fixed size.
void CopyScalar(void *target, const void *source, size_t size) {
    // Constant sizes let the compiler turn each memcpy into a plain load and store. The default
    // case stands for 8, as KindOf lets only 1, 4 and 8 through.
    switch (size) {
    case 1:
        memcpy(target, source, 1);
        break;
    case 4:
        memcpy(target, source, 4);
        break;
    default:
        memcpy(target, source, 8);
        break;
    }
}

// A foreign value of exactly that type.
__KvForeignValue *ForeignOfType(KvValueRef value, KvTypeInfoRef type) {
    if (value == nullptr || KvValueTypeCodeOf(value) != kKvValueTypeCodeForeignValue)
        return nullptr;
    auto foreign = static_cast<__KvForeignValue *>(value);
    // Types are compared by pointer, so a value of an equivalent but differently named type gives
    // null here and is left to the general conversion.
    return foreign->typeinfo == type ? foreign : nullptr;
}

// An unboxed integer number or foreign scalar of the slot's type into its
// cell, as ReadScalar reads their boxed values.
bool ReadUnboxedScalar(const KvScriptForeignSlot &slot, const KvScriptUnboxed *unboxed, uint8_t *cell) {
    if (unboxed == nullptr)
        return false;
    // The bytes already have the slot's own form, so they are copied without a look at the scalar
    // kind.
    if (unboxed->type == slot.foreignType) {
        CopyScalar(cell, unboxed->bytes, slot.size);
        return true;
    }
    if (unboxed->type != kKvNumberTypeInfo)
        return false;
    int32_t integer = unboxed->integer;
    switch (slot.scalar) {
    case KvScriptScalarKind::SInt32:
        memcpy(cell, &integer, sizeof integer);
        return true;
    case KvScriptScalarKind::UInt32: {
        // A negative integer has no unsigned form: cast blindly, -1 would become 4294967295.
        // Returning false leaves the matter to the general conversion.
        if (integer < 0)
            return false;
        uint32_t natural = uint32_t(integer);
        memcpy(cell, &natural, sizeof natural);
        return true;
    }
    case KvScriptScalarKind::Double: {
        double real = double(integer);
        memcpy(cell, &real, sizeof real);
        return true;
    }
    // Reached for a boolean slot, where an integer is not accepted as a truth value.
    default:
        return false;
    }
}

// An in argument into its cell as the slot's export would store it; false
// for anything that needs the general conversion (an empty register, a
// fractional number, another type).
bool ReadScalar(const KvScriptForeignSlot &slot, const KvScriptFrame *frame, uint32_t index, uint8_t *cell) {
    KvValueRef value = frame->registers[index];
    // A null register may mean an unboxed value kept beside it or no value at all. The unboxed
    // lookup tells them apart, and without one the read fails.
    if (value == nullptr)
        return ReadUnboxedScalar(slot, KvScriptUnboxedOf(frame, index), cell);
    uint32_t code = KvValueTypeCodeOf(value);
    if (code == kKvValueTypeCodeNumber && slot.scalar == KvScriptScalarKind::SInt32) {
        int32_t integer = 0;
        if (!KvNumberStrictFetchAsIndex(static_cast<KvNumberRef>(value), integer))
            return false;
        memcpy(cell, &integer, sizeof integer);
        return true;
    }
    if (code == kKvValueTypeCodeNumber && slot.scalar == KvScriptScalarKind::UInt32) {
        int32_t integer = 0;
        // The number passes through an int32_t, so the largest value that a uint32 slot takes on
        // this path is 2147483647.
        if (!KvNumberStrictFetchAsIndex(static_cast<KvNumberRef>(value), integer) || integer < 0)
            return false;
        uint32_t natural = uint32_t(integer);
        memcpy(cell, &natural, sizeof natural);
        return true;
    }
    if (code == kKvValueTypeCodeNumber && slot.scalar == KvScriptScalarKind::Double) {
        double real = KvNumberFetchAsReal(static_cast<KvNumberRef>(value));
        memcpy(cell, &real, sizeof real);
        return true;
    }
    if (code == kKvValueTypeCodeBoolean && slot.scalar == KvScriptScalarKind::Bool) {
        // The type code has already shown a boolean, so whatever is not kKvTrue is false and
        // stored as 0.
        cell[0] = value == kKvTrue ? 1 : 0;
        return true;
    }
    if (__KvForeignValue *foreign = ForeignOfType(value, slot.foreignType)) {
        CopyScalar(cell, foreign->contents, slot.size);
        return true;
    }
    return false;
}

// The register's value when nothing else holds it, to refill in place.
__KvForeignValue *Refillable(KvValueRef value, KvTypeInfoRef type) {
    __KvForeignValue *foreign = ForeignOfType(value, type);
    // Writing into a shared value would change it for its other holders. One reference means that
    // only the register holds it, and an interned value is excluded whatever its count.
    if (foreign == nullptr || foreign->header.references != 1 || KvValueIsInterned(value))
        return nullptr;
    return foreign;
}

// An out value into its register, which a call that fits has typed to take
// it as it is: its own value refilled where it can be, else kept unboxed.
inline void StoreScalar(KvScriptFrame *frame, const KvScriptForeignSlot &slot, uint32_t target, uint8_t *cell) {
    if (__KvForeignValue *own = Refillable(frame->registers[target], slot.foreignType)) {
        CopyScalar(own->contents, cell, slot.size);
        return;
    }
    KvScriptUnboxed unboxed;
    unboxed.type = slot.foreignType;
    // Copies all eight bytes whatever the slot's size, so the cell passed in must be a full
    // kCellSize long even for a one-byte boolean.
    memcpy(unboxed.bytes, cell, kCellSize);
    KvScriptPutUnboxed(frame, target, unboxed);
}

// An in argument of a 32-bit integer slot, as ReadScalar reads it.
bool ReadInteger(const KvScriptForeignSlot &slot, const KvScriptFrame *frame, uint32_t index, int32_t &r_integer) {
    KvValueRef value = frame->registers[index];
    if (value == nullptr) {
        const KvScriptUnboxed *unboxed = KvScriptUnboxedOf(frame, index);
        if (unboxed == nullptr || (unboxed->type != kKvNumberTypeInfo && unboxed->type != slot.foreignType))
            return false;
        // One copy serves both accepted types, which relies on an unboxed integer lying at the
        // start of bytes.
        memcpy(&r_integer, unboxed->bytes, sizeof r_integer);
        return true;
    }
    if (KvValueTypeCodeOf(value) == kKvValueTypeCodeNumber)
        return KvNumberStrictFetchAsIndex(static_cast<KvNumberRef>(value), r_integer);
    if (__KvForeignValue *foreign = ForeignOfType(value, slot.foreignType)) {
        memcpy(&r_integer, foreign->contents, sizeof r_integer);
        return true;
    }
    return false;
}

// A result of nothing into its register, as the general scalar call stores
// it; a temporary holds it already from the call before.
inline bool StoreNothing(KvScriptFrame *frame, uint32_t target) {
    // Only a temporary may take the short way of comparing and putting directly. Any other
    // register goes through KvScriptStoreRegister, which can fail, and its answer is passed on.
    bool temporary = KvScriptIsTemporary(frame, target);
    if (temporary && frame->registers[target] == kKvNull)
        return true;
    if (!temporary)
        return KvScriptStoreRegister(frame, target, kKvNull);
    KvScriptPutRegister(frame, target, KvScriptRetainValue(kKvNull));
    return true;
}

} // namespace

// Must run before the call functions, which trust the scalar kinds and the flag set here.
void KvScriptPlanScalarCall(Bound &bound) {
    bound.result.scalar = bound.result.isNothing ? KvScriptScalarKind::None : KindOf(bound.result);
    // The parameter limit is a hard condition, since KvScriptMakeScalarCall has stack arrays of
    // exactly that many entries.
    bool scalar = bound.language == KvScriptForeignLanguage::Builtin && bound.shim != nullptr && !bound.variadic &&
                  (bound.result.isNothing || bound.result.scalar != KvScriptScalarKind::None) &&
                  bound.parameterCount <= kKvScriptSmallForeignCallLimit;
    // The loop does not stop at the first unsuitable slot, so each parameter gets its own kind
    // even when the binding as a whole does not qualify.
    for (uint32_t i = 0; i < bound.parameterCount; ++i) {
        KvScriptForeignSlot &slot = bound.parameters[i];
        slot.scalar = KindOf(slot);
        scalar = scalar && slot.scalar != KvScriptScalarKind::None;
    }
    bound.scalar = scalar;
}

bool KvScriptScalarCallFits(const KvScriptFrame *frame, const Bound &bound, const uint32_t *registers,
                            uint32_t count) {
    // The registers include the one for the result: a row with two parameters needs a count of 3,
    // even if it returns nothing.
    if (!bound.scalar || count != bound.parameterCount + 1)
        return false;
    // A register of another type takes the value through its bridge.
    const KvScriptForeignSlot &result = bound.result;
    if (!result.isNothing && !KvScriptIsOfPlaceType(result.foreignType, KvScriptRegisterType(frame, registers[0])))
        return false;
    // Only out and inout registers are checked, because a value will be written to them
    // unconverted. In arguments are judged by value at each call and can still fall back.
    for (uint32_t i = 0; i < bound.parameterCount; ++i) {
        const KvScriptForeignSlot &slot = bound.parameters[i];
        if (slot.mode != kKvHandlerTypeInfoParameterModeIn &&
            !KvScriptIsOfPlaceType(slot.foreignType, KvScriptRegisterType(frame, registers[1 + i])))
            return false;
    }
    return true;
}

// The third slot's kind is not tested here, because bound.scalar already vouches that it is some
// scalar.
bool KvScriptIsIntegerPairRow(const Bound &bound) {
    if (!bound.scalar || !bound.result.isNothing || bound.parameterCount != 3)
        return false;
    const KvScriptForeignSlot *slots = bound.parameters;
    return slots[0].mode == kKvHandlerTypeInfoParameterModeIn && slots[0].scalar == KvScriptScalarKind::SInt32 &&
           slots[1].mode == kKvHandlerTypeInfoParameterModeIn && slots[1].scalar == KvScriptScalarKind::SInt32 &&
           slots[2].mode == kKvHandlerTypeInfoParameterModeOut;
}

// Needs a binding accepted by KvScriptIsIntegerPairRow at a call site that fits, as neither is
// tested again.
bool KvScriptMakeIntegerPairCall(KvScriptExecution &execution, const Bound &bound, const uint32_t *registers) {
    KvScriptFrame *frame = execution.frame;
    alignas(8) uint8_t cells[3][kCellSize];
    int32_t left = 0, right = 0;
    // Nothing has been called or written yet, so the general call can start from the beginning.
    if (!ReadInteger(bound.parameters[0], frame, registers[1], left) ||
        !ReadInteger(bound.parameters[1], frame, registers[2], right))
        return KvScriptExecuteGeneralCall(execution);
    memcpy(cells[0], &left, sizeof left);
    memcpy(cells[1], &right, sizeof right);
    memset(cells[2], 0, kCellSize);
    // An out parameter is passed by address, so its entry in pointers leads to a pointer to the
    // cell, one step further than for an in parameter.
    void *outCell = cells[2];
    void *pointers[3] = {cells[0], cells[1], &outCell};
    bound.shim(nullptr, pointers);
    // Leaves before any register is written, so a failed call keeps the old result and out values.
    if (KvErrorIsPending())
        return false;
    if (!StoreNothing(frame, registers[0]))
        return false;
    StoreScalar(frame, bound.parameters[2], registers[3], cells[2]);
    return true;
}

bool KvScriptIsCountedRow(const Bound &bound) {
    return bound.scalar && !bound.result.isNothing && bound.parameterCount == 1 &&
           bound.parameters[0].mode == kKvHandlerTypeInfoParameterModeInOut;
}

// The single cell serves in both directions: it holds the argument when the shim starts and the
// new value when it returns. The binding must have passed KvScriptIsCountedRow.
bool KvScriptMakeCountedCall(KvScriptExecution &execution, const Bound &bound, const uint32_t *registers) {
    KvScriptFrame *frame = execution.frame;
    const KvScriptForeignSlot &slot = bound.parameters[0];
    alignas(8) uint8_t cells[2][kCellSize];
    if (!ReadScalar(slot, frame, registers[1], cells[0]))
        return KvScriptExecuteGeneralCall(execution);
    memset(cells[1], 0, kCellSize);
    void *outCell = cells[0];
    void *pointers[1] = {&outCell};
    bound.shim(cells[1], pointers);
    if (KvErrorIsPending())
        return false;
    // The result goes first and the inout value second, the same order as in
    // KvScriptMakeScalarCall.
    StoreScalar(frame, bound.result, registers[0], cells[1]);
    StoreScalar(frame, slot, registers[1], cells[0]);
    return true;
}

bool KvScriptTryScalarCall(KvScriptExecution &execution, const Bound &bound, const uint32_t *registers,
                           uint32_t count, bool &r_handled) {
    r_handled = false;
    // True with r_handled false is not a success but a request for the general call, so callers
    // must look at r_handled as well.
    if (!KvScriptScalarCallFits(execution.frame, bound, registers, count))
        return true;
    return KvScriptMakeScalarCall(execution, bound, registers, r_handled);
}

bool KvScriptMakeScalarCall(KvScriptExecution &execution, const Bound &bound, const uint32_t *registers,
                            bool &r_handled) {
    r_handled = false;
    uint32_t parameters = bound.parameterCount;
    KvScriptFrame *frame = execution.frame;
    uint32_t resultRegister = registers[0];
    const uint32_t *arguments = registers + 1;
    const KvScriptForeignSlot &result = bound.result;
    // The extra cell at the end is the result's, so its place does not depend on the number of
    // parameters.
    alignas(8) uint8_t cells[kKvScriptSmallForeignCallLimit + 1][kCellSize];
    void *outCells[kKvScriptSmallForeignCallLimit];
    void *pointers[kKvScriptSmallForeignCallLimit];
    for (uint32_t i = 0; i < parameters; ++i) {
        const KvScriptForeignSlot &slot = bound.parameters[i];
        if (slot.mode == kKvHandlerTypeInfoParameterModeIn) {
            // Giving up halfway through the arguments is harmless, since so far only the local
            // cells have been filled.
            if (!ReadScalar(slot, frame, arguments[i], cells[i]))
                return true;
            pointers[i] = cells[i];
            continue;
        }
        if (slot.mode == kKvHandlerTypeInfoParameterModeOut)
            memset(cells[i], 0, kCellSize);
        else if (!ReadScalar(slot, frame, arguments[i], cells[i]))
            return true;
        // The shim receives the address of this entry, so outCells has to live as long as the
        // call.
        outCells[i] = cells[i];
        pointers[i] = &outCells[i];
    }
    uint8_t *resultCell = nullptr;
    if (!result.isNothing) {
        resultCell = cells[kKvScriptSmallForeignCallLimit];
        memset(resultCell, 0, kCellSize);
    }
    // Set before the shim runs, because from here on its effects may have happened and the general
    // path must not make the call again, even after an error.
    r_handled = true;
    bound.shim(resultCell, pointers);
    if (KvErrorIsPending())
        return false;
    if (result.isNothing) {
        if (!StoreNothing(frame, resultRegister))
            return false;
    } else {
        StoreScalar(frame, result, resultRegister, resultCell);
    }
    // Out and inout values are written only after the result has been stored, so a failure there
    // leaves their registers alone.
    for (uint32_t i = 0; i < parameters; ++i)
        if (bound.parameters[i].mode != kKvHandlerTypeInfoParameterModeIn)
            StoreScalar(frame, bound.parameters[i], arguments[i], cells[i]);
    return true;
}
