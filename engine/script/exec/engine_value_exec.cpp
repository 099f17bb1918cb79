/*
 * Stores values where a script's get, set and put statements send them: into "it", a property, the
 * message box or a variable. A put into a variable first resolves it to a target, then either
 * stores the value whole, with a mode taken from the preposition, or rewrites a range, as bytes
 * when old and new value are both data and as text otherwise. Message box output passes through
 * one writer that only returns false on failure, and its callers turn that into an error. Header,
 * binary, content and markup output has no destination here and throws.
 */
#include "engine/script/exec/engine_value_exec.h"

#include <cstring>
#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/message_box.h"
#include "engine/objects/model/property_node.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Store modes of variables: 0 into, 1 after, 2 before.
uint32_t StoreModeOf(uint32_t preposition) {
    switch (preposition) {
    case kKvPutPrepositionAfter:
        return 1;
    case kKvPutPrepositionBefore:
        return 2;
    default:
        return 0;
    }
}

// An unknown preposition counts as into, the same fallback as in StoreModeOf.
uint32_t OutputKindOf(uint32_t preposition) {
    switch (preposition) {
    case kKvPutPrepositionAfter:
        return kKvOutputAfter;
    case kKvPutPrepositionBefore:
        return kKvOutputBefore;
    default:
        return kKvOutputInto;
    }
}

// Null counts as not data, so a variable without a value takes the text path.
bool IsData(KvValueRef value) {
    return value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeData;
}

// The range the preposition addresses, kept inside the text's length.
KvIndexRange PlaceOf(KvIndexRange range, uint32_t preposition, uint32_t length) {
    // The offset is limited first; otherwise length - offset could wrap below zero in the next
    // test. In a text of 5, {2, 10} becomes {2, 3}, from which before makes {2, 0} and after {5,
    // 0}. An offset of 8 ends up as {5, 0}, the end of the text.
    if (range.offset > length)
        range.offset = length;
    if (range.length > length - range.offset)
        range.length = length - range.offset;
    if (preposition == kKvPutPrepositionBefore)
        range.length = 0;
    else if (preposition == kKvPutPrepositionAfter)
        range = {range.offset + range.length, 0};
    return range;
}

// The text of the variable's value with the range replaced, stored back
// whole: the variable held data but the new value is text.
bool ReplaceInTextCopy(KvExecutionContext &context, KvVariableTarget &target, KvStringRef current,
                       KvStringRef text, KvIndexRange place) {
    KvAutoString edited;
    if (!KvStringMutableCopy(current, edited.OutRef()) || !KvStringReplace(edited, place, text)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    return target.store(context, edited, 0);
}

bool PutIntoRange(KvExecutionContext &context, KvVariableTarget &target, KvValueRef value, uint32_t preposition,
                  KvIndexRange range) {
    KvValueRef current = target.peekValue();
    // Bytes are replaced directly only when both sides are data, and the range then counts bytes.
    // Otherwise it counts characters of the converted text, so the place can be worked out only
    // after the conversion.
    if (IsData(current) && IsData(value)) {
        KvIndexRange place = PlaceOf(range, preposition, KvDataGetLength(static_cast<KvDataRef>(current)));
        return target.replaceRange(context, value, place);
    }
    KvAutoString text, currentText;
    if (!context.coerceToString(value, text.OutRef()) || !context.coerceToString(current, currentText.OutRef())) {
        context.status = kKvEngineStatusError;
        return false;
    }
    KvIndexRange place = PlaceOf(range, preposition, KvStringGetLength(currentText));
    if (IsData(current))
        return ReplaceInTextCopy(context, target, currentText, text, place);
    return target.replaceRange(context, text, place);
}

bool ResolveTarget(KvExecutionContext &context, KvVariableReferenceNode &variable, KvVariableTarget &r_target) {
    if (!variable.evalContainer(context, r_target) || r_target.variable == nullptr) {
        // The container may fail to resolve without leaving an error, so one is set here; a
        // context that has already failed keeps its status.
        if (!context.isFailed())
            context.status = kKvEngineStatusError;
        return false;
    }
    // Both put functions come through here, so this happens before either kind of store changes
    // the variable.
    r_target.variable->endLiteralState();
    return true;
}

} // namespace

// An odd last byte is dropped: 5 bytes give 2 units. The units are read in the machine's own byte
// order.
bool KvEngineStringFromUtf16Data(KvDataRef data, KvStringRef &r_string) {
    uint32_t count = KvDataGetLength(data) / 2;
    if (count == 0)
        return KvStringCopy(kKvEmptyString, r_string);
    KvUnichar *units = new (std::nothrow) KvUnichar[count];
    if (units == nullptr)
        return false;
    // Copied into an array of units because the byte pointer need not be aligned for 16-bit reads.
    memcpy(units, KvDataGetBytePtr(data), size_t(count) * sizeof(KvUnichar));
    bool made = KvStringCreateWithChars(units, count, r_string);
    delete[] units;
    return made;
}

bool KvEngineWriteMessageBox(KvExecutionContext &context, uint32_t kind, KvValueRef value) {
    uint32_t mode;
    switch (kind) {
    case kKvOutputInto:
    case kKvOutputPlain:
        mode = 0;
        break;
    case kKvOutputAfter:
        mode = 1;
        break;
    case kKvOutputBefore:
        mode = 2;
        break;
    default:
        // An unknown kind fails before the box is touched.
        return false;
    }
    KvScriptVariable *box = KvScriptVariableGetMessageBox();
    if (box == nullptr)
        return false;
    KvMessageBoxInstall();
    // Has to stay alive until the store below has returned. The empty path in that store addresses
    // the box as a whole, not an element of it.
    KvMessageBoxWriter writer(context);
    return box->store(context, value, KvNameSpan{nullptr, 0}, mode);
}

void KvEngineExecGet(KvExecutionContext &context, const KvTaggedValue &value) {
    context.storeTaggedValueInIt(value);
}

void KvEngineExecSet(KvExecutionContext &context, KvProperty &property, const KvTaggedValue &value) {
    // Cleared before the setter runs, so a result the setter leaves can still be read afterwards.
    context.clearResult();
    property.set(context, value);
    if (context.isFailed())
        context.throwError(kKvScriptErrorSetFailed);
}

void KvEngineExecPutIntoMessageBox(KvExecutionContext &context, KvStringRef text) {
    if (!KvEngineWriteMessageBox(context, kKvOutputPlain, text))
        context.throwError(kKvScriptErrorPutOutput);
}

void KvEngineExecPutUnicodeIntoMessageBox(KvExecutionContext &context, KvDataRef data) {
    KvAutoString text;
    if (!KvEngineStringFromUtf16Data(data, text.OutRef())) {
        context.throwError(kKvScriptErrorPutOutput);
        return;
    }
    KvEngineExecPutIntoMessageBox(context, text);
}

void KvEngineExecPutIntoMessageBoxWithPreposition(KvExecutionContext &context, KvStringRef text,
                                                  uint32_t preposition) {
    if (!KvEngineWriteMessageBox(context, OutputKindOf(preposition), text))
        context.throwError(kKvScriptErrorPutOutput);
}

void KvEngineExecPutHeader(KvExecutionContext &context, KvStringRef, bool) {
    context.throwError(kKvScriptErrorPutOutput);
}

void KvEngineExecPutBinary(KvExecutionContext &context, KvDataRef) {
    context.throwError(kKvScriptErrorPutOutput);
}

void KvEngineExecPutContent(KvExecutionContext &context, KvStringRef) {
    context.throwError(kKvScriptErrorPutOutput);
}

void KvEngineExecPutUnicodeContent(KvExecutionContext &context, KvDataRef data) {
    KvAutoString text;
    // The outcome is not checked because the next call throws in either case.
    KvEngineStringFromUtf16Data(data, text.OutRef());
    KvEngineExecPutContent(context, text);
}

void KvEngineExecPutMarkup(KvExecutionContext &context, KvStringRef) {
    context.throwError(kKvScriptErrorPutOutput);
}

void KvEngineExecPutUnicodeMarkup(KvExecutionContext &context, KvDataRef data) {
    KvAutoString text;
    KvEngineStringFromUtf16Data(data, text.OutRef());
    KvEngineExecPutMarkup(context, text);
}

void KvEngineExecPutCookie(KvExecutionContext &, KvStringRef, KvStringRef, uint32_t, KvStringRef, KvStringRef, bool,
                           bool) {}

// A null range means the whole variable, where before and after join the value to its ends. With a
// range they turn into an insertion point at that range's edge.
bool KvEngineExecPutIntoVariableChunk(KvExecutionContext &context, KvValueRef value, uint32_t preposition,
                                      KvVariableReferenceNode &variable, const KvIndexRange *range) {
    KvVariableTarget target;
    if (!ResolveTarget(context, variable, target))
        return false;
    if (range == nullptr)
        return target.store(context, value, StoreModeOf(preposition));
    return PutIntoRange(context, target, value, preposition, *range);
}

bool KvEngineExecPutTaggedIntoVariableChunk(KvExecutionContext &context, const KvTaggedValue &value,
                                            uint32_t preposition, KvVariableReferenceNode &variable,
                                            const KvIndexRange *range) {
    KvVariableTarget target;
    if (!ResolveTarget(context, variable, target))
        return false;
    if (range == nullptr)
        return target.storeTaggedValue(context, value, StoreModeOf(preposition));
    // The tagged value belongs to the caller and is const, so the conversion works on a copy.
    KvTaggedValue copy;
    if (!value.copyAsValue(copy)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    KvTaggedValueSlot slot;
    slot.bits = 0;
    // Data stays data only when it meets data; a data value put into text, or a number put into
    // data, becomes a string. PutIntoRange then makes the same choice from the converted value.
    bool wantsData = IsData(target.peekValue()) && copy.kind == kKvTaggedValueKindData;
    if (!context.coerceTaggedValue(copy.kind, copy.slot, wantsData ? kKvTaggedValueKindData : kKvTaggedValueKindString,
                                   slot))
        return false;
    // Both kinds that can be asked for above leave a reference in the slot, so valueRef is the
    // member to read.
    KvAutoValue converted(slot.valueRef);
    return PutIntoRange(context, target, converted, preposition, *range);
}
