// A range's text in its forms, where it starts and the encoding it needs.
// Writes of a form that a reader turns into paragraphs mark the field as
// importing while they run, so a nested HTML write is refused.
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/field_range_rows.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// The rows here turn a target's code-unit range of one card's text into a value in the caller's
// storage, or write such a value back over the range. Reads pass a KvField export method to a
// shared helper, which fills the storage as a string or, through a temporary string, as UTF-16
// data. Text writes go to setTextRange, while RTF and HTML writes build paragraphs first and swap
// them in under the importing mark. Failures are reported through the context's status, so a
// caller checks that before it uses the storage. The static_cast here checks nothing: the target's
// object must already be a field.
KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }

// A failure recorded earlier stays as it is, so the first status set is the one the script sees.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// The three export methods passed through this type share one signature, part, start, finish and
// output string, which lets one helper serve several rows.
typedef bool (KvField::*TextExport)(uint32_t, int32_t, int32_t, KvStringRef &);

void GetText(KvExecutionContext &context, const KvPropertyTarget &target, TextExport form, void *storage) {
    if (!(FieldOf(target)->*form)(target.partId, target.start, target.finish, *static_cast<KvStringRef *>(storage)))
        Fail(context);
}

// The export fills a temporary string that is converted afterwards; the || skips the conversion
// when the export has already failed.
void GetUnicodeText(KvExecutionContext &context, const KvPropertyTarget &target, TextExport form, void *storage) {
    KvAutoString text;
    if (!(FieldOf(target)->*form)(target.partId, target.start, target.finish, text.OutRef()) ||
        !KvPropertyTextToUtf16(text, *static_cast<KvDataRef *>(storage)))
        Fail(context);
}

void SetText(KvExecutionContext &context, const KvPropertyTarget &target, KvStringRef text) {
    if (!FieldOf(target)->setTextRange(target.partId, target.start, target.finish, text, false,
                                       kKvDeleteLeavePlainRun))
        Fail(context);
}

// The reader's paragraphs replace the range while the field is marked as
// importing; a handler that deletes the field ends the write there.
template <typename Read> void ReplaceByImport(KvExecutionContext &context, const KvPropertyTarget &target, Read read) {
    KvField *field = FieldOf(target);
    // The handle is taken before any work on the field, because the raw pointer cannot tell
    // whether the field was deleted during the import.
    KvAutoObjectHandle held(field);
    // The first argument gives the new bits and the second the mask, so this call sets the
    // importing bit and the later one with 0 clears it, leaving the other state bits alone.
    field->changeState(kKvFieldStateSettingText, kKvFieldStateSettingText);
    KvParagraph *paragraphs = read(field);
    // A null list means the reader failed. The range then keeps its old text, the importing mark
    // is still cleared, and the context is failed last.
    if (paragraphs != nullptr)
        field->replaceRange(paragraphs, target.partId, target.start, target.finish, false);
    // Past this point the field is touched again, so a deleted one must leave here. That exit
    // reports no error, even if the reader returned null.
    if (!held.isValid())
        return;
    field->changeState(0, kKvFieldStateSettingText);
    if (paragraphs == nullptr)
        Fail(context);
}

} // namespace

void KvFieldGetTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetText(context, target, &KvField::exportAsPlainText, storage);
}

void KvFieldSetTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    SetText(context, target, *static_cast<KvStringRef *>(storage));
}

void KvFieldGetUnicodeTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetUnicodeText(context, target, &KvField::exportAsPlainText, storage);
}

void KvFieldSetUnicodeTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    // The conversion comes before any change to the field, so data that cannot be converted leaves
    // the range's text as it was.
    if (!KvPropertyUtf16ToText(*static_cast<KvDataRef *>(storage), text.OutRef()))
        return Fail(context);
    SetText(context, target, text);
}

void KvFieldGetPlainTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The names cross here: the plain text rows use exportAsFormattedText, while exportAsPlainText
    // serves the text rows and the formatted text rows use exportAsWrappedText.
    GetText(context, target, &KvField::exportAsFormattedText, storage);
}

void KvFieldGetUnicodePlainTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                       void *storage) {
    GetUnicodeText(context, target, &KvField::exportAsFormattedText, storage);
}

void KvFieldGetFormattedTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetText(context, target, &KvField::exportAsWrappedText, storage);
}

void KvFieldGetUnicodeFormattedTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                           void *storage) {
    GetUnicodeText(context, target, &KvField::exportAsWrappedText, storage);
}

void KvFieldGetRtfTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!FieldOf(target)->exportAsRtfText(target.partId, target.start, target.finish,
                                          *static_cast<KvStringRef *>(storage)))
        Fail(context);
}

void KvFieldSetRtfTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef rtf = *static_cast<KvStringRef *>(storage);
    ReplaceByImport(context, target, [rtf](KvField *field) { return KvField::rtfToParagraphs(field, rtf); });
}

// The flag is handed straight to the exporter, so both HTML rows share this body. The storage is
// written after a successful export and keeps its old value on failure.
template <bool kEffective>
void KvFieldGetHtmlTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvDataRef html = nullptr;
    if (!FieldOf(target)->exportAsHtmlText(target.partId, target.start, target.finish, kEffective, html))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = KvValueRef(html);
}

// The header declares the template without its body, so both versions have to be instantiated here
// for other sources to link against them.
template void KvFieldGetHtmlTextOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetHtmlTextOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);

void KvFieldSetHtmlTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The refusal leaves a message in the result and does not fail the context, so the script
    // carries on. It comes before the storage is read or the importing mark is touched.
    if (FieldOf(target)->getStateFlag(kKvFieldStateSettingText)) {
        context.storeResultCString("can't set HTMLtext while images are loading");
        return;
    }
    KvValueRef html = *static_cast<KvValueRef *>(storage);
    ReplaceByImport(context, target, [html](KvField *field) { return KvField::importHtmlText(field, html); });
}

// Counts the characters in the code units before the range and adds 1, so a range starting at unit
// 0 has index 1.
void KvFieldGetCharIndexOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(storage) = FieldOf(target)->countCharsInCodeunits(target.partId, 0, target.start) + 1;
}

void KvFieldGetLineIndexOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvParagraph *list = FieldOf(target)->getCardParagraphs(target.partId);
    uint32_t number = 1;
    int64_t start = target.start;
    // The list is a ring, and the walk stops at its last paragraph without measuring it. A start
    // beyond the text therefore gives the last line's number, and a card with no paragraphs gives
    // 1.
    for (KvParagraph *paragraph = list; paragraph != nullptr && paragraph->next() != list;
         paragraph = paragraph->next()) {
        // A line end belongs to the line before it.
        if (start <= paragraph->getLength())
            break;
        start -= paragraph->getLength() + 1;
        number++;
    }
    *static_cast<uint32_t *>(storage) = number;
}

// Answers 0 when the range's whole plain text fits the native encoding and 1 when it does not, so
// one character outside it is enough for 1.
void KvFieldGetEncodingOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    if (!FieldOf(target)->exportAsPlainText(target.partId, target.start, target.finish, text.OutRef()))
        return Fail(context);
    *static_cast<uint32_t *>(storage) = KvStringCanBeNative(text) ? 0 : 1;
}
