// Character attributes of a range of a field's text: the property rows the
// field's table gives its chunks, and the walks they share. A range is the
// code units [start, finish) of a card's text (0: the current card; a
// shared text is card 0's), each paragraph end counting one unit; an end
// past the text means its end. Reads answer "mixed" when the range's runs
// differ; writes cut the runs at the range's ends and then lay the text out
// and redraw it once.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"

class KvBlock;
class KvField;
class KvParagraph;
struct KvFont;

// The state of one write over a range, from begin to end. A write that may
// change line heights lays out every paragraph (relayout all); the
// scroll, and the selection of a focused field, come back afterwards. A
// local write lays out the range's paragraphs and redraws their band, or
// lays out and redraws the whole field when their shape changed.
class KvFieldTextChange {
public:
    // The range's first paragraph (null when the card has no text); start
    // and end become relative to it.
    KvParagraph *begin(bool relayoutAll, KvField *field, uint32_t cardId, int32_t &x_start, int32_t &x_end);
    // Lays out and redraws when the range was shown; also after a failure.
    void end();
    KvParagraph *list() const { return m_list; }

private:
    // Lays out the range's paragraphs; false when a line count, a height or
    // the text's width changed.
    bool layoutRange(int32_t &r_height);

    KvField *m_field = nullptr;
    KvParagraph *m_list = nullptr;
    KvParagraph *m_first = nullptr;
    int32_t m_end = 0;
    bool m_relayoutAll = false;
    int32_t m_hScroll = 0;
    int32_t m_vScroll = 0;
    int32_t m_selectionStart = 0;
    int32_t m_selectionEnd = 0;
    bool m_reselect = false;
    bool m_visible = false;
};

// The paragraph of the list holding start, start and end made relative to
// it; a start past the text lands at the end of the last paragraph.
KvParagraph *KvFieldLocateRange(KvParagraph *list, int32_t &x_start, int32_t &x_end);

// A paragraph's runs over [start, end) get the setter's value, cut at the
// ends (an empty range leaves an empty run holding it); no bracket. True
// when a run was cut.
typedef void (*KvBlockSetter)(KvBlock *block, const void *value);
bool KvParagraphSetCharPropertyOfRange(KvParagraph *paragraph, KvFont *font, int32_t start, int32_t end,
                                       KvBlockSetter setter, const void *value);

// Row accessors of the field's chunk rows (storage as the row types ask).
void KvFieldGetTextFontOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetEffectiveTextFontOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                        void *storage);
void KvFieldSetTextFontOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetTextSizeOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetEffectiveTextSizeOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                        void *storage);
void KvFieldSetTextSizeOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetTextStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetEffectiveTextStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                         void *storage);
void KvFieldSetTextStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetTextStyleByNameOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetEffectiveTextStyleByNameOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                               void *storage);
void KvFieldSetTextStyleByNameOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetTextShiftOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetEffectiveTextShiftOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                         void *storage);
void KvFieldSetTextShiftOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Slot 0 the text colour, 1 the background colour.
template <uint32_t kSlot, bool kEffective>
void KvFieldGetColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <uint32_t kSlot>
void KvFieldSetColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetLinkTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetLinkTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetImageSourceOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetImageSourceOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFlaggedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetFlaggedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetVisitedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetVisitedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
