/*
 * Changes text inside fields and buttons, and answers the functions that report found, selected,
 * clicked or pointed-at text. Range edits go through SetRange to the field, while whole-field puts
 * and button texts go through SetWholeProperty; both throw the same put error when the target
 * refuses. Marks and ranges were measured on the text before the edit, so each operation orders
 * its writes or tracks a shift to keep those offsets true. The reporting functions turn a numeric
 * code into a KvField query, and the global field handles supply the field where the caller passes
 * none.
 */
#include "engine/script/exec/interface_field_chunks.h"

#include <algorithm>

#include "engine/text/field.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/object_resolution.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

namespace {

constexpr uint32_t kPropertyText = 572;
constexpr uint32_t kPropertyUnicodeText = 573;
// Modes handed to KvField::setTextRange. Only a replace that preserves styles asks for
// kDeleteKeepStyle; puts, fillers and deletions pass kDeletePlain.
constexpr uint32_t kDeletePlain = 0;
constexpr uint32_t kDeleteKeepStyle = 2;

// Writes one property of a part from a value already in the given kind. The value goes into the
// slot without a retain here, so the caller has to keep its own reference until the call returns.
bool SetWholeProperty(KvExecutionContext &context, KvObject &object, uint32_t partId, uint32_t property,
                      KvTaggedValueKind kind, KvValueRef value) {
    KvTaggedValue tagged = KvTaggedValueNone();
    tagged.kind = kind;
    tagged.slot.valueRef = value;
    if (object.setProperty(context, partId, property, nullptr, false, tagged))
        return true;
    // A setter that has already failed the context keeps its own, more exact error; the general
    // one is thrown only when nothing was reported.
    if (!context.isFailed())
        context.throwError(kKvChunkErrorPutNotString);
    return false;
}

// Replaces the half-open range start to end of the part's text. Equal ends insert without removing
// anything, and an empty text deletes the range, so put, filler, delete and replace can all share
// this one call.
bool SetRange(KvExecutionContext &context, KvField &field, uint32_t partId, int32_t start, int32_t end,
              KvStringRef text, uint32_t mode) {
    if (field.setTextRange(partId, start, end, text, false, mode))
        return true;
    context.throwError(kKvChunkErrorPutNotString);
    return false;
}

// These codes are matched in the two switches below and in the kForms table, and they are also the
// template arguments of KvInterfaceEvalPointFunction.
enum : uint32_t {
    kFunctionClickChar = 26,
    kFunctionClickCharChunk = 27,
    kFunctionClickChunk = 28,
    kFunctionClickLine = 31,
    kFunctionClickText = 34,
    kFunctionFoundChunk = 79,
    kFunctionFoundLine = 81,
    kFunctionFoundText = 83,
    kFunctionSelectedChunk = 194,
    kFunctionSelectedLine = 197,
    kFunctionSelectedText = 199,
    kFunctionMouseChar = 133,
    kFunctionMouseCharChunk = 134,
    kFunctionMouseChunk = 135,
    kFunctionMouseLine = 140,
    kFunctionMouseText = 143,
};

// The click and mouse functions by form; false for the other codes.
bool PointFunction(uint32_t functionCode, KvField::PointForm &r_form, bool &r_click) {
    // The same five forms occur once for the click and once for the mouse functions, so a row
    // holds the form and the source apart: 28 gives kPointChunk with click true, 135 gives
    // kPointChunk with click false.
    static const struct {
        uint32_t code;
        KvField::PointForm form;
        bool click;
    } kForms[] = {
        {kFunctionClickChar, KvField::kPointChar, true},
        {kFunctionClickCharChunk, KvField::kPointCharChunk, true},
        {kFunctionClickChunk, KvField::kPointChunk, true},
        {kFunctionClickLine, KvField::kPointLine, true},
        {kFunctionClickText, KvField::kPointText, true},
        {kFunctionMouseChar, KvField::kPointChar, false},
        {kFunctionMouseCharChunk, KvField::kPointCharChunk, false},
        {kFunctionMouseChunk, KvField::kPointChunk, false},
        {kFunctionMouseLine, KvField::kPointLine, false},
        {kFunctionMouseText, KvField::kPointText, false},
    };
    for (const auto &entry : kForms)
        if (entry.code == functionCode) {
            r_form = entry.form;
            r_click = entry.click;
            return true;
        }
    // The outputs are left untouched on a miss, which is why the callers set them to defaults
    // first.
    return false;
}

} // namespace

// Found and selected codes are asked of the field directly; the remaining codes are looked up as
// click or mouse functions.
bool KvInterfaceFieldFunctionText(KvField &field, uint32_t functionCode, KvStringRef &r_text) {
    switch (functionCode) {
    case kFunctionFoundChunk:
        return field.getFoundText(KvField::kFormChunk, r_text);
    case kFunctionFoundLine:
        return field.getFoundText(KvField::kFormLine, r_text);
    case kFunctionFoundText:
        return field.getFoundText(KvField::kFormText, r_text);
    case kFunctionSelectedChunk:
        return field.getSelectedText(KvField::kFormChunk, r_text);
    case kFunctionSelectedLine:
        return field.getSelectedText(KvField::kFormLine, r_text);
    case kFunctionSelectedText:
        return field.getSelectedText(KvField::kFormText, r_text);
    default:
        break;
    }
    KvField::PointForm form = KvField::kPointChar;
    bool click = false;
    if (PointFunction(functionCode, form, click))
        return field.getPointText(form, click, r_text);
    // An unknown code is answered with empty text and is not a failure, whereas
    // KvInterfaceFieldFunctionRange returns false for it.
    return KvStringCopy(kKvEmptyString, r_text);
}

// The chunk, line and text forms of found share one range, as do those of selected, because the
// form only changes how the answer is worded. The click and mouse functions pass their form on, so
// there a char and a line can name different ranges.
bool KvInterfaceFieldFunctionRange(KvField &field, uint32_t functionCode, int32_t &r_start, int32_t &r_end) {
    switch (functionCode) {
    case kFunctionFoundChunk:
    case kFunctionFoundLine:
    case kFunctionFoundText:
        return field.getFoundRange(r_start, r_end);
    case kFunctionSelectedChunk:
    case kFunctionSelectedLine:
    case kFunctionSelectedText:
        return field.getSelectedRange(r_start, r_end);
    default:
        break;
    }
    KvField::PointForm form = KvField::kPointChar;
    bool click = false;
    return PointFunction(functionCode, form, click) && field.getPointRange(form, click, r_start, r_end);
}

namespace {

// Having no found field is a normal case with an empty answer. The error status is set only when
// the field's query or the string copy returns false.
void FoundForm(KvExecutionContext &context, KvField::ChunkForm form, KvStringRef &r_text) {
    KvField *field = KvFieldCast(KvObjectHandleGet(g_foundField));
    bool made = field != nullptr ? field->getFoundText(form, r_text) : KvStringCopy(kKvEmptyString, r_text);
    if (!made)
        context.status = kKvEngineStatusError;
}

// The card wording needs both the caller's consent and the field's own report through card. Field
// number 3 with card set reads "card field 3" for the click function but "field 3" for the found
// and selected ones.
void NameField(KvExecutionContext &context, KvObjectHandle *handle, bool cardForm, KvStringRef &r_text) {
    KvField *field = KvFieldCast(KvObjectHandleGet(handle));
    bool card = false;
    uint32_t number = field != nullptr ? field->getFieldNumber(card) : 0;
    bool made = field == nullptr ? KvStringCopy(kKvEmptyString, r_text)
                                 : KvStringFormat(r_text, cardForm && card ? "card field %u" : "field %u", number);
    if (!made)
        context.status = kKvEngineStatusError;
}

} // namespace

void KvInterfaceEvalFoundText(KvExecutionContext &context, KvStringRef &r_text) {
    FoundForm(context, KvField::kFormText, r_text);
}

void KvInterfaceEvalFoundChunk(KvExecutionContext &context, KvStringRef &r_text) {
    FoundForm(context, KvField::kFormChunk, r_text);
}

void KvInterfaceEvalFoundLine(KvExecutionContext &context, KvStringRef &r_text) {
    FoundForm(context, KvField::kFormLine, r_text);
}

void KvInterfaceEvalFoundLoc(KvExecutionContext &context, KvStringRef &r_text) {
    FoundForm(context, KvField::kFormLocation, r_text);
}

void KvInterfaceEvalFoundField(KvExecutionContext &context, KvStringRef &r_text) {
    NameField(context, g_foundField, false, r_text);
}

void KvInterfaceEvalSelectedField(KvExecutionContext &context, KvStringRef &r_text) {
    NameField(context, g_activeField, false, r_text);
}

void KvInterfaceEvalClickField(KvExecutionContext &context, KvStringRef &r_text) {
    NameField(context, g_clickField, true, r_text);
}

// Resolves the field from the function code, then shares KvInterfaceFieldFunctionText with callers
// that already hold a field, so both give the same answer. Making the code a template argument
// gives each instance the same two-parameter signature as the found functions above.
template <uint32_t kFunctionCode> void KvInterfaceEvalPointFunction(KvExecutionContext &context, KvStringRef &r_text) {
    KvField *field = KvFieldCast(KvResolveFunctionObject(kFunctionCode));
    bool made = field != nullptr ? KvInterfaceFieldFunctionText(*field, kFunctionCode, r_text)
                                 : KvStringCopy(kKvEmptyString, r_text);
    if (!made)
        context.status = kKvEngineStatusError;
}

// The header only declares the template and its body is here, so other source files can link only
// to the instances listed. A new click or mouse code needs a line here as well as a row in kForms.
template void KvInterfaceEvalPointFunction<kFunctionClickChar>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionClickCharChunk>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionClickChunk>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionClickLine>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionClickText>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionMouseChar>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionMouseCharChunk>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionMouseChunk>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionMouseLine>(KvExecutionContext &, KvStringRef &);
template void KvInterfaceEvalPointFunction<kFunctionMouseText>(KvExecutionContext &, KvStringRef &);

// The filler is the stretch of mark.text just before mark.start. With start 7 and padding 2, units
// 5 and 6 are copied and inserted at offset 5, after which offset 7 exists in the field and the
// mark can be used unchanged.
bool KvInterfaceInsertFieldFiller(KvExecutionContext &context, KvField &field, uint32_t partId,
                                  const KvTextMark &mark) {
    // The last test keeps the subtraction below from wrapping when the padding is larger than the
    // start.
    if (mark.padding <= 0 || mark.text == nullptr || uint32_t(mark.padding) > mark.start)
        return true;
    KvAutoString filler;
    uint32_t at = mark.start - uint32_t(mark.padding);
    if (!KvStringCopySubstring(static_cast<KvStringRef>(mark.text), KvIndexRange{at, uint32_t(mark.padding)},
                               filler.OutRef())) {
        context.status = kKvEngineStatusError;
        return false;
    }
    return SetRange(context, field, partId, int32_t(at), int32_t(at), filler, kDeletePlain);
}

bool KvInterfaceExecPutIntoField(KvExecutionContext &context, KvField &field, const KvFieldPut &put,
                                 const KvTextMark &mark, KvStringRef text) {
    // Only "into" may replace the property as a whole; before and after must keep the present
    // text, so they take the range path even for a whole field.
    if (put.whole && put.preposition == kKvChunkPutInto)
        return SetWholeProperty(context, field, put.partId, kPropertyText, kKvTaggedValueKindString, text);
    // Inserting the filler changes the field and may end its life. The handle is checked
    // afterwards, so a field that is gone is not touched again and the put returns false.
    KvAutoObjectHandle held(&field);
    if (!KvInterfaceInsertFieldFiller(context, field, put.partId, mark) || !held.isValid())
        return false;
    // A finish below the start is raised to it, giving an insertion point. For a mark of 4 to 9,
    // into replaces 4 to 9, after inserts at 9 and before inserts at 4.
    int32_t start = int32_t(mark.start), end = int32_t(std::max(mark.finish, mark.start));
    if (put.preposition == kKvChunkPutAfter)
        start = end;
    else if (put.preposition == kKvChunkPutBefore)
        end = start;
    return SetRange(context, field, put.partId, start, end, text, kDeletePlain);
}

bool KvInterfaceExecPutUnicodeIntoField(KvExecutionContext &context, KvField &field, const KvFieldPut &put,
                                        const KvTextMark &mark, KvDataRef data) {
    if (put.whole && put.preposition == kKvChunkPutInto)
        return SetWholeProperty(context, field, put.partId, kPropertyUnicodeText, kKvTaggedValueKindData, data);
    KvAutoString text;
    if (!KvPropertyUtf16ToText(data, text.OutRef())) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // A whole-field into has already returned above, so this call continues on the range path with
    // the decoded text.
    return KvInterfaceExecPutIntoField(context, field, put, mark, text);
}

// Sorts the caller's vector in place, so its order is changed on return. A range whose finish is
// not above its start deletes nothing.
void KvInterfaceExecDeleteObjectText(KvExecutionContext &context, std::vector<KvObjectTextRange> &ranges) {
    // Comparing object addresses only serves to bring the ranges of one object together; which
    // object comes first does not matter. Within a part the highest start comes first, so a
    // deletion never moves text that a later range still names.
    std::stable_sort(ranges.begin(), ranges.end(), [](const KvObjectTextRange &a, const KvObjectTextRange &b) {
        if (a.object != b.object)
            return a.object < b.object;
        return a.partId != b.partId ? a.partId < b.partId : a.start > b.start;
    });
    for (size_t index = 0; index < ranges.size();) {
        KvObjectTextRange merged = ranges[index];
        size_t next = index + 1;
        // Starts descend, so the next range overlaps or touches the merged one exactly when its
        // finish reaches merged.start. Ranges 2-5, 4-8 and 10-12 are visited as 10-12, 4-8, 2-5:
        // the first stands alone, since 8 is below 10, and the other two become 2-8. Without
        // merging, the shared units would be counted twice and text outside the ranges would go.
        while (next < ranges.size() && ranges[next].object == merged.object &&
               ranges[next].partId == merged.partId && ranges[next].finish >= merged.start) {
            merged.start = std::min(merged.start, ranges[next].start);
            merged.finish = std::max(merged.finish, ranges[next].finish);
            next += 1;
        }
        // Moved on before the checks below, so that each continue goes to the next unmerged range.
        index = next;
        if (merged.finish <= merged.start)
            continue;
        if (KvField *field = KvFieldCast(merged.object)) {
            // The first failure ends the command; ranges deleted before it stay deleted.
            if (!SetRange(context, *field, merged.partId, int32_t(merged.start), int32_t(merged.finish),
                          kKvEmptyString, kDeletePlain))
                return;
            continue;
        }
        // A button's text is one property: read, cut and written back.
        KvAutoTaggedValue text;
        KvAutoValue value;
        KvAutoString edited;
        if (!merged.object->getProperty(context, merged.partId, kPropertyText, nullptr, false, text.Out())) {
            context.status = kKvEngineStatusError;
            return;
        }
        // The property arrives as a tagged value of whatever kind the getter chose, so it is first
        // made a plain value and then coerced to a string that can be edited.
        KvTaggedValue taken = text.Take();
        if (!context.makeValueFromTaggedValue(taken.kind, taken.slot, value.OutRef()) ||
            !context.coerceToMutableString(value, edited.OutRef()))
            return;
        uint32_t length = KvStringGetLength(edited);
        // Both ends are held to the current length. With 5 units of text, 3-9 removes the last two
        // and 7-9 becomes an empty cut at 5.
        uint32_t start = std::min(merged.start, length), finish = std::min(merged.finish, length);
        if (!KvStringRemove(edited, KvIndexRange{start, finish - start}) ||
            !SetWholeProperty(context, *merged.object, merged.partId, kPropertyText, kKvTaggedValueKindString,
                              edited))
            return;
    }
}

// Searches mark.text, which does not change, while writing to the field, which does. Each hit is
// therefore moved by the growth or shrinkage of the replacements made so far.
void KvInterfaceExecReplaceInField(KvExecutionContext &context, KvField &field, uint32_t partId,
                                   const KvTextMark &mark, KvStringRef oldText, KvStringRef newText,
                                   bool preserveStyles) {
    KvStringRef searched = static_cast<KvStringRef>(mark.text);
    uint32_t oldLength = KvStringGetLength(oldText);
    if (searched == nullptr || oldLength == 0)
        return;
    uint32_t end = std::min<uint32_t>(mark.finish, KvStringGetLength(searched));
    // Signed, because a replacement shorter than the match moves later hits to the left.
    int64_t shift = 0;
    // Each write may end the field's life, so the loop checks the handle before every further
    // search.
    KvAutoObjectHandle held(&field);
    for (uint32_t from = mark.start; from < end && held.isValid();) {
        KvIndexRange found{0, 0};
        if (!KvStringFind(searched, KvIndexRange{from, end - from}, oldText, KvCompareOption(context.stringOptions),
                          found))
            return;
        // Replacing "-" by "--" in "a-b-c" finds hits at 1 and 3. The first is written at 1 and
        // makes shift 1, so the second is written at 4, where the field now has it.
        int64_t at = int64_t(found.offset) + shift;
        if (!SetRange(context, field, partId, int32_t(at), int32_t(at + found.length), newText,
                      preserveStyles ? kDeleteKeepStyle : kDeletePlain))
            return;
        shift += int64_t(KvStringGetLength(newText)) - found.length;
        // Continues after the match, so hits do not overlap: "aa" is found once in "aaa". Stepping
        // by at least one unit keeps a match of zero length from looping forever.
        from = found.offset + std::max<uint32_t>(found.length, 1);
    }
}
