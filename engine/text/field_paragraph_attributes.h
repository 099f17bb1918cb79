// Paragraph attributes of a range of a field's text: the line rows the
// field's table gives its chunks. Every paragraph the range touches is read
// or written; reads answer "mixed" when the paragraphs differ, writes run in
// one change bracket (field_attributes.h). A write goes on to the next
// paragraph when the range ends just past a paragraph's end, where a read
// stops; both stop after the text's last paragraph.
#pragma once

#include "engine/objects/model/property_table.h"

void KvFieldGetListStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetListStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetListDepthOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetListDepthOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetListIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetListIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kEffective>
void KvFieldGetListIndexOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetListIndexOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kEffective>
void KvFieldGetFirstIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetFirstIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kEffective>
void KvFieldGetTextAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetTextAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// The attributes that read their own value or 0 (an effective read): the
// indents, spacing, border width and padding.
enum KvParagraphNumber : uint32_t {
    kKvParagraphNumberLeftIndent,
    kKvParagraphNumberRightIndent,
    kKvParagraphNumberSpaceAbove,
    kKvParagraphNumberSpaceBelow,
    kKvParagraphNumberBorderWidth,
    kKvParagraphNumberPadding,
};
template <KvParagraphNumber kNumber, bool kEffective>
void KvFieldGetParagraphNumberOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <KvParagraphNumber kNumber>
void KvFieldSetParagraphNumberOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// kWidths: the tabwidths form (the first stop, then each difference).
template <bool kWidths, bool kEffective>
void KvFieldGetTabStopsOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kWidths>
void KvFieldSetTabStopsOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kEffective>
void KvFieldGetTabAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetTabAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// kBorder: the border colour, else the background colour. Paragraph
// colours do not inherit: the effective read is the read.
template <bool kBorder>
void KvFieldGetParagraphColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kBorder>
void KvFieldSetParagraphColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// The optional flags hGrid, vGrid and dontWrap (attribute presence bits).
template <uint32_t kFlag, bool kEffective>
void KvFieldGetParagraphFlagOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <uint32_t kFlag>
void KvFieldSetParagraphFlagOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// kVisible: the visible form, the opposite of hidden.
template <bool kVisible>
void KvFieldGetHiddenOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kVisible>
void KvFieldSetHiddenOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

void KvFieldGetParagraphMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetParagraphMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
