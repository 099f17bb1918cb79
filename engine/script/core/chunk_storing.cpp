// Putting values into, before and after chunks, deleting chunks of text, and
// the text ranges of variables, URLs and objects those operations act on.
#include <algorithm>

#include "engine/core/url_path.h"
#include "engine/text/field.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_marking.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_field_chunks.h"
#include "engine/script/core/object_resolution.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

// Resolves a chunk to a text target, then puts a value at it or deletes it. Each resolver fetches
// the source's current contents and marks the chunk in them, and the stores turn that mark into an
// edit. Variables are edited in place by offset, fields do the edit from the mark themselves, and
// URLs and other objects get their whole text rebuilt and written back. A target resolved for a
// store belongs to that store, which releases it once the mark has been used.
constexpr uint32_t kPropertyText = 572;

// Store modes of containers for a preposition code.
uint32_t StoreModeOf(uint32_t preposition) {
    switch (preposition) {
    case kKvChunkPutAfter:
        return 1;
    case kKvChunkPutBefore:
        return 2;
    default:
        return 0;
    }
}

// Where a put lands inside a marked range.
KvIndexRange PutRange(const KvTextMark &mark, uint32_t preposition) {
    // KvIndexRange holds an offset and a length, while the mark holds two offsets. With start 4
    // and finish 7, after gives {7, 0}, before gives {4, 0} and the default gives {4, 3}; a length
    // of 0 inserts without removing anything.
    switch (preposition) {
    case kKvChunkPutAfter:
        return KvIndexRange{mark.finish, 0};
    case kKvChunkPutBefore:
        return KvIndexRange{mark.start, 0};
    default:
        return KvIndexRange{mark.start, mark.finish - mark.start};
    }
}

// The mark's text with the range replaced by the new text (a new string).
bool ReplaceInText(const KvTextMark &mark, KvIndexRange range, KvStringRef text, KvStringRef &r_result) {
    KvAutoString result;
    // The edit is made on a mutable copy, so the marked text stays as it was, and r_result is
    // written only when both steps succeed.
    if (!KvStringMutableCopy(static_cast<KvStringRef>(mark.text), result.OutRef()) ||
        !KvStringReplace(result, range, text))
        return false;
    r_result = result.Take();
    return true;
}

} // namespace

bool KvChunk::resolveVariableTextRange(KvExecutionContext &context, bool pad, bool includeDelimiter,
                                       KvChunkTextTarget &r_target) {
    // Filled in before the first check, so that every early return leaves a target with an empty
    // mark.
    r_target = KvChunkTextTarget{nullptr, sourceVariable, nullptr, 0, getLastChunkType(), KvTextMark{nullptr, 0, 0, 0}};
    if (sourceVariable == nullptr) {
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    KvAutoValue value;
    if (!context.evaluateNodeAsValue(sourceVariable, kKvChunkErrorVariable, value.OutRef()))
        return false;
    // A byte range taken directly from the variable is marked in the value's data; every other
    // range is marked in its string form.
    bool onlyBytes = bytes != nullptr && !hasTextUnits();
    if (bytes != nullptr && !onlyBytes) {
        // Bytes of a text unit cannot be stored back as one kind of value.
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    bool started = onlyBytes ? KvChunkMarkWholeData(context, value, r_target.mark)
                             : KvChunkMarkWholeString(context, value, r_target.mark);
    if (!started || !markTargetText(context, r_target.mark, pad, includeDelimiter)) {
        // The mark is released here because setTaggedValue and deleteText return at once on false,
        // without releasing the target.
        KvTextMarkRelease(r_target.mark);
        context.status = kKvEngineStatusNormal;
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    return true;
}

bool KvChunk::resolveUrlTextRange(KvExecutionContext &context, bool pad, bool includeDelimiter,
                                  KvChunkTextTarget &r_target) {
    r_target = KvChunkTextTarget{nullptr, nullptr, nullptr, 0, getLastChunkType(), KvTextMark{nullptr, 0, 0, 0}};
    // The address is kept in the target so that a later put writes to the address the contents
    // were read from, without evaluating the expression a second time.
    if (!context.evaluateNodeAsString(url->first, kKvChunkErrorCountSource, r_target.urlText))
        return false;
    KvAutoValue contents;
    if (!KvUrlGetContents(&context, r_target.urlText, contents.OutRef())) {
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    if (!KvChunkMarkWholeString(context, contents, r_target.mark) ||
        !markTargetText(context, r_target.mark, pad, includeDelimiter)) {
        context.status = kKvEngineStatusNormal;
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    return true;
}

bool KvChunk::resolveObjectTextRange(KvExecutionContext &context, bool pad, bool includeDelimiter,
                                     KvChunkTextTarget &r_target) {
    r_target = KvChunkTextTarget{nullptr, nullptr, nullptr, 0, getLastChunkType(), KvTextMark{nullptr, 0, 0, 0}};
    KvChunkObject found{nullptr, 0};
    if (!resolveObjectCore(context, found, true))
        return false;
    return markObjectTextRange(context, found, pad, includeDelimiter, r_target);
}

// Starts from an object that is already found, so it evaluates no object reference itself and has
// to reset the target and check for null on its own.
bool KvChunk::markObjectTextRange(KvExecutionContext &context, const KvChunkObject &found, bool pad,
                                  bool includeDelimiter, KvChunkTextTarget &r_target) {
    r_target = KvChunkTextTarget{nullptr, nullptr, nullptr, 0, getLastChunkType(), KvTextMark{nullptr, 0, 0, 0}};
    if (found.object == nullptr) {
        context.throwError(kKvChunkErrorNoObject);
        return false;
    }
    r_target.object = found.object;
    r_target.partId = found.partId;
    if (!KvObjectTypeHasText(found.object->getType())) {
        context.throwError(kKvChunkErrorBadDestination);
        return false;
    }
    // A chunk-naming function names its range of the field.
    KvField *field = KvFieldCast(found.object);
    // The range comes from the field only when the function is the whole source: with text units
    // present, or a function that names an object, markTargetText finds the range instead.
    bool functionRange = field != nullptr && sourceKind == kKvChunkSourceFunction && hasNoTextUnits() &&
                         !KvChunkFunctionNamesObject(functionCode);
    int32_t rangeStart = 0, rangeEnd = 0;
    if (functionRange && !KvInterfaceFieldFunctionRange(*field, functionCode, rangeStart, rangeEnd)) {
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    KvAutoTaggedValue text;
    if (!found.object->getProperty(context, found.partId, kPropertyText, nullptr, false, text.Out())) {
        context.throwError(kKvChunkErrorBadDestination);
        return false;
    }
    KvAutoValue whole;
    KvTaggedValue held = text.Take();
    if (!context.makeValueFromTaggedValue(held.kind, held.slot, whole.OutRef()) ||
        !KvChunkMarkWholeString(context, whole, r_target.mark) ||
        (!functionRange && !markTargetText(context, r_target.mark, pad, includeDelimiter))) {
        context.status = kKvEngineStatusNormal;
        context.throwError(kKvChunkErrorMark);
        return false;
    }
    if (functionRange) {
        // The whole string has just been marked, so finish equals its length. Start is limited to
        // the length first, because std::clamp needs its lower bound not to exceed the upper. With
        // length 10, the range -3 to 2 becomes 0 to 2, 4 to 15 becomes 4 to 10, and 12 to 5
        // becomes the empty range at 10.
        uint32_t length = r_target.mark.finish;
        r_target.mark.start = std::min(uint32_t(std::max(rangeStart, 0)), length);
        r_target.mark.finish = std::clamp(uint32_t(std::max(rangeEnd, 0)), r_target.mark.start, length);
        r_target.chunkType = kKvChunkCharacter;
    }
    return true;
}

// Only wraps the reference, without retaining it, so that both kinds of put follow the same rules
// in setTaggedValue.
bool KvChunk::set(KvExecutionContext &context, uint32_t preposition, KvValueRef value, bool binary) {
    KvTaggedValue tagged = KvTaggedValueNone();
    tagged.kind = kKvTaggedValueKindValue;
    tagged.slot.valueRef = value;
    return setTaggedValue(context, preposition, tagged, binary);
}

bool KvChunk::setTaggedValue(KvExecutionContext &context, uint32_t preposition, const KvTaggedValue &value,
                             bool binary) {
    if (elements != nullptr) {
        context.throwError(kKvChunkErrorBadDestination);
        return false;
    }
    // A whole variable takes the tagged value as it is, with no conversion, and the preposition
    // becomes the store mode. It has to return before the conversions below.
    if (sourceVariable != nullptr && hasNoTextUnits())
        return sourceVariable->setTaggedValue(context, value, StoreModeOf(preposition));

    KvTaggedValue copy;
    // The caller's value is const, so the conversion below works from a copy.
    if (!value.copyAsValue(copy)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    KvAutoValue newValue;
    if (!context.makeValueFromTaggedValue(copy.kind, copy.slot, newValue.OutRef()))
        return false;

    if (sourceVariable != nullptr) {
        KvChunkTextTarget target;
        if (!resolveVariableTextRange(context, true, false, target))
            return false;
        bool stored = true;
        // The mark's offsets count in mark.text. When padding was added the variable does not hold
        // that text yet, so it is stored first; otherwise replaceRange would apply the offsets to
        // the shorter old value.
        if (target.mark.padding != 0)
            stored = sourceVariable->set(context, target.mark.text, 0);
        stored = stored && sourceVariable->replaceRange(context, newValue, PutRange(target.mark, preposition));
        KvChunkTextTargetRelease(target);
        return stored && !context.isFailed();
    }

    KvAutoString text;
    // Variables have returned by now with their value unconverted; URLs and objects need a string.
    if (!context.coerceToString(newValue, text.OutRef())) {
        context.throwError(kKvChunkErrorPutNotString);
        return false;
    }

    if (url != nullptr && hasNoObjectParts()) {
        KvChunkTextTarget target;
        // Replacing the whole contents needs no old text, so nothing is fetched first. Putting
        // before or after does need it and goes through the range below.
        if (hasNoTextUnits() && preposition == kKvChunkPutInto) {
            KvAutoString address;
            if (!context.evaluateNodeAsString(url->first, kKvChunkErrorCountSource, address.OutRef()))
                return false;
            return KvUrlPutContents(&context, address, text) && !context.isFailed();
        }
        if (!resolveUrlTextRange(context, true, false, target))
            return false;
        KvAutoString result;
        bool stored = ReplaceInText(target.mark, PutRange(target.mark, preposition), text, result.OutRef()) &&
                      KvUrlPutContents(&context, target.urlText, result);
        KvChunkTextTargetRelease(target);
        return stored && !context.isFailed();
    }

    KvChunkTextTarget target;
    if (!resolveObjectTextRange(context, true, false, target))
        return false;
    uint32_t type = target.object->getType();
    // The object's type is known only after resolving, so the target is already held and must be
    // released on this way out.
    if (binary && type != kKvObjectTypeField) {
        KvChunkTextTargetRelease(target);
        context.throwError(kKvChunkErrorBinaryPut);
        return false;
    }
    if (KvField *field = KvFieldCast(target.object)) {
        KvFieldPut put{target.partId, preposition, !isTextChunk()};
        KvAutoData data;
        bool stored = false;
        // The binary form is made from the original value, not from the string. The string
        // conversion above has still run, so a binary put also fails when the value has no string
        // form.
        if (!binary)
            stored = KvInterfaceExecPutIntoField(context, *field, put, target.mark, text);
        else if (context.coerceToData(newValue, data.OutRef()))
            stored = KvInterfaceExecPutUnicodeIntoField(context, *field, put, target.mark, data);
        else
            context.throwError(kKvChunkErrorBinaryPut);
        KvChunkTextTargetRelease(target);
        return stored && !context.isFailed();
    }
    KvAutoString result;
    bool stored = ReplaceInText(target.mark, PutRange(target.mark, preposition), text, result.OutRef());
    if (stored) {
        KvTaggedValue newText = KvTaggedValueNone();
        newText.kind = kKvTaggedValueKindString;
        // Get only lends the string: result still owns it and must outlive the setProperty call.
        newText.slot.valueRef = result.Get();
        stored = target.object->setProperty(context, target.partId, kPropertyText, nullptr, false, newText);
        if (!stored)
            context.throwError(kKvChunkErrorBadDestination);
    }
    KvChunkTextTargetRelease(target);
    return stored && !context.isFailed();
}

bool KvChunk::deleteText(KvExecutionContext &context) {
    if (sourceVariable == nullptr || hasNoTextUnits()) {
        context.throwError(kKvChunkErrorBadDestination);
        return false;
    }
    KvChunkTextTarget target;
    // No padding is asked for, so the variable is not stored first as in a put, and the delimiter
    // is included in the mark so that it goes with the chunk.
    if (!resolveVariableTextRange(context, false, true, target))
        return false;
    // The range is copied out as plain numbers, which is why the target can be released before the
    // deletion. A mark from 2 to 4 gives {2, 2}.
    KvIndexRange range{target.mark.start, target.mark.finish - target.mark.start};
    KvChunkTextTargetRelease(target);
    return sourceVariable->deleteRange(context, range) && !context.isFailed();
}
