// A field's text as RTF and HTML: the writers over the field's paragraphs
// with the field's own values as their defaults, and the readers making
// paragraph lists the field's setters put in place.
#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Hands the writers the field's own paragraph and run style to compare against, so both export
// formats start from the same defaults.
void FieldDefaults(KvField *field, KvRichTextDefaults &r_defaults) {
    field->getDefaultParagraphStyle(r_defaults.paragraph);
    field->getDefaultRunStyle(r_defaults.run);
}

} // namespace

bool KvField::exportAsRtfText(KvParagraph *paragraphs, int32_t start, int32_t end, KvStringRef &r_rtf) {
    KvRichTextDefaults defaults;
    FieldDefaults(this, defaults);
    return KvRtfWrite(paragraphs, start, end, defaults, r_rtf);
}

// Looks up the card's list and leaves the work to the overload above; start and end count within
// that list.
bool KvField::exportAsRtfText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_rtf) {
    return exportAsRtfText(getCardParagraphs(cardId), start, end, r_rtf);
}

bool KvField::exportAsHtmlText(KvParagraph *paragraphs, int32_t start, int32_t end, bool effective,
                               KvDataRef &r_html) {
    KvRichTextDefaults defaults;
    FieldDefaults(this, defaults);
    KvAutoString html;
    // The markup is built as a string first and encoded only if that succeeded. A failure of
    // either step returns false, and the temporary string is released on both paths.
    return KvHtmlWrite(paragraphs, start, end, effective, defaults, html.OutRef()) &&
           KvStringEncode(html, KvTextEncodingGetNative(), false, r_html);
}

bool KvField::exportAsHtmlText(uint32_t cardId, int32_t start, int32_t end, bool effective, KvDataRef &r_html) {
    return exportAsHtmlText(getCardParagraphs(cardId), start, end, effective, r_html);
}

KvParagraph *KvField::importHtmlText(KvObject *owner, KvValueRef value) { return KvHtmlToParagraphs(owner, value); }

KvParagraph *KvField::rtfToParagraphs(KvObject *owner, KvStringRef rtf) {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    // A null rtf is replaced by kKvEmptyString, so the conversion is never handed a null string.
    if (!KvStringConvertToNative(rtf != nullptr ? rtf : kKvEmptyString, chars, count))
        return nullptr;
    KvParagraph *list = KvRtfToParagraphs(owner, reinterpret_cast<const uint8_t *>(chars), count);
    // The converted characters are owned here and released whether or not the reader produced a
    // list.
    KvMemoryDeallocate(chars);
    return list;
}
