/*
 * Reads and writes the character attributes of text runs over a range of a field's paragraphs, for
 * one card at a time. Getters go through ReadWalk with a per-run reader and an equality rule,
 * which tell a shared value from a mixed one. Setters go through WriteWalk, which applies a small
 * Put function to the runs and brackets the work with KvFieldTextChange, so that layout, scroll,
 * selection and caret are dealt with once at the end. Both walks start from KvFieldLocateRange and
 * count one extra position after each paragraph, so their offsets must be rebased in the same way.
 */
#include "engine/text/field_attributes.h"

#include <algorithm>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/object_record.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Turns a range over the whole list into one relative to the paragraph that holds its start,
// rewriting both arguments. The end is not cut to that paragraph, so it can reach into later ones.
// With lengths 5 and 3, the range 7 to 9 skips 6 positions and becomes 1 to 3 in the second
// paragraph, while a start of 5 stays at the end of the first.
KvParagraph *KvFieldLocateRange(KvParagraph *list, int32_t &x_start, int32_t &x_end) {
    if (list == nullptr)
        return nullptr;
    // Offsets are summed in 64 bits, so the additions and the subtraction from x_end cannot
    // overflow.
    int64_t start = std::max(x_start, 0), offset = 0;
    KvParagraph *paragraph = list;
    // The list is circular, so coming back to its head marks the end. A start beyond all the text
    // therefore stops in the last paragraph and is clamped to its length below.
    while (start - offset > paragraph->getLength() && paragraph->next() != list) {
        offset += paragraph->getLength() + 1;
        paragraph = paragraph->next();
    }
    x_start = int32_t(std::min<int64_t>(start - offset, paragraph->getLength()));
    // The end never falls before the start, so a reversed range becomes an empty one.
    x_end = int32_t(std::max<int64_t>(int64_t(x_end) - offset, x_start));
    return paragraph;
}

namespace {

// The cast is unchecked: rows in this table must be given a target whose object is a field.
KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }

// A run's attribute together with whether the run sets it at all. The value counts only while has
// is true.
template <typename T> struct Own {
    bool has;
    T value;
};

// Runs of the range in order, each compared with the first; a paragraph
// list is walked to its last paragraph at most.
template <typename T, typename Get, typename Same>
bool ReadWalk(KvExecutionContext &context, const KvPropertyTarget &target, bool skipEmpty, Get get, Same same,
              bool &r_mixed, Own<T> &r_first) {
    // A false return means that the context failed, and callers then leave without reporting a
    // value. A missing paragraph list returns true with r_first still absent and r_mixed false.
    r_mixed = false;
    r_first = Own<T>{false, T{}};
    KvParagraph *list = FieldOf(target)->getCardParagraphs(target.partId);
    int32_t start = target.start, end = target.finish;
    KvParagraph *paragraph = KvFieldLocateRange(list, start, end);
    if (paragraph == nullptr)
        return true;
    // From here on, start is no longer needed: the first run is found by it, and the later
    // paragraphs are read from their first run.
    KvBlock *block = paragraph->findBlock(start, false, false);
    bool seen = false;
    for (;;) {
        KvBlock *head = paragraph->getBlocks();
        // Leading empty runs are passed over, but the last run of the paragraph is kept, so an
        // empty paragraph still gives the walk a run to look at.
        while (skipEmpty && block->getLength() == 0 && block->next() != head)
            block = block->next();
        for (;;) {
            // An empty run inside the range shows nothing: it is no value.
            bool hidden = skipEmpty && seen && block->getLength() == 0;
            // A hidden run borrows the first value only to fill the variable; the comparison below
            // is skipped for it.
            Own<T> own = hidden ? r_first : get(context, block);
            if (context.isFailed())
                return false;
            // The first run read sets the reference value even if it is empty, so an insertion
            // point in an empty paragraph still reports that run's attribute.
            if (!seen) {
                r_first = own;
                seen = true;
            } else if (!hidden && !same(r_first, own)) {
                // One difference settles the answer, so the remaining runs are not read.
                r_mixed = true;
                return true;
            }
            KvBlock *next = block->next();
            // The end is exclusive. With runs at 0 to 4 and 4 to 9, an end of 4 reads only the
            // first. The test comes after the read, so an empty range still reads one run.
            if (next == head || next->getIndex() >= end)
                break;
            block = next;
        }
        // Rebases the end to the next paragraph, with one position for the break between them. For
        // a length of 5, an end of 8 becomes 2, and an end of 6 becomes 0, which stops the walk
        // because the range covers only the break.
        end -= paragraph->getLength() + 1;
        paragraph = paragraph->next();
        if (end <= 0 || paragraph == list)
            return true;
        block = paragraph->getBlocks();
    }
}

// Equal presence and equal values.
template <typename T> bool SameOwn(const Own<T> &a, const Own<T> &b) {
    // When both runs lack the attribute, their values are ignored and they count as equal; one
    // present and one absent always differ.
    return a.has == b.has && (!a.has || a.value == b.value);
}

// Font names are equal without regard to case.
bool SameFont(const Own<KvNameRef> &a, const Own<KvNameRef> &b) {
    return a.has == b.has && (!a.has || KvNameIsEqualToCaseless(a.value, b.value));
}

// A run without a value of its own counts as having the default.
template <typename T> struct SameWithDefault {
    // Taken as the value of a run that sets none, so an unset run matches a run that sets exactly
    // this.
    T fallback;
    bool operator()(const Own<T> &a, const Own<T> &b) const {
        return (a.has ? a.value : fallback) == (b.has ? b.value : fallback);
    }
};

// What a mixed row hands its getter, and the optional slot inside it.
KvPropertyMixed &Mixed(void *storage) { return *static_cast<KvPropertyMixed *>(storage); }

// The slot holds a pointer that the caller has aimed at room for a T. Absence is reported by
// nulling that pointer, presence by writing through it. Callers name T explicitly because it can
// be wider than the run's own type, as with a 16-bit size stored as 32 bits.
template <typename T> void SetOptional(void *storage, bool present, T value) {
    void *&slot = *static_cast<void **>(Mixed(storage).value);
    if (!present) {
        slot = nullptr;
        return;
    }
    *static_cast<T *>(slot) = value;
}

// The write walk: every run of the range gets the value, inside one change.
void WriteWalk(KvExecutionContext &context, const KvPropertyTarget &target, bool relayoutAll, KvBlockSetter setter,
               const void *value) {
    KvField *field = FieldOf(target);
    // Code run during the change may delete the field, so a handle is held to find out before the
    // closing step touches it.
    KvAutoObjectHandle held(field);
    int32_t start = target.start, end = target.finish;
    KvFieldTextChange change;
    // Besides opening the change, this rewrites start and end to be relative to the returned
    // paragraph. It returns null when the card has no paragraphs, and the loop then does nothing.
    KvParagraph *first = change.begin(relayoutAll, field, target.partId, start, end);
    for (KvParagraph *paragraph = first; paragraph != nullptr;) {
        if (start < paragraph->getLength() + 1) {
            paragraph->setParent(field);
            KvParagraphSetCharPropertyOfRange(paragraph, field->getFont(), start, end, setter, value);
        }
        // Moves the range on to the next paragraph. With lengths 5 and 3, the range 2 to 8 writes
        // 2 to 5 in the first paragraph, then becomes 0 to 2 for the second.
        end -= paragraph->getLength() + 1;
        start = std::max(start - (paragraph->getLength() + 1), 0);
        paragraph = paragraph->next();
        // Stops on returning to the head of the circular list, when the range is used up, or when
        // the context has failed. Paragraphs already written keep their new value.
        if (paragraph == change.list() || end <= 0 || context.isFailed())
            break;
    }
    if (held.isValid())
        change.end();
}

// --- run values ---

Own<KvNameRef> FontOf(KvExecutionContext &, KvBlock *block) {
    KvNameRef name = nullptr;
    // A null name counts as no font of its own, even if the run says that it has one.
    bool has = block->getTextFont(name) && name != nullptr;
    return Own<KvNameRef>{has, name};
}

Own<uint16_t> SizeOf(KvExecutionContext &, KvBlock *block) {
    uint16_t size = 0;
    bool has = block->getTextSize(size);
    return Own<uint16_t>{has, size};
}

Own<uint16_t> StyleOf(KvExecutionContext &, KvBlock *block) {
    uint16_t style = 0;
    // A zero style is treated as no style, so a present style is never zero and the rows can use
    // zero to mean none.
    bool has = block->getTextStyle(style) && style != 0;
    return Own<uint16_t>{has, style};
}

Own<int16_t> ShiftOf(KvExecutionContext &, KvBlock *block) {
    int16_t shift = 0;
    bool has = block->getTextShift(shift);
    return Own<int16_t>{has, shift};
}

Own<bool> FlaggedOf(KvExecutionContext &, KvBlock *block) {
    // A flag is either set or clear, so each run reports a value and none is ever absent.
    return Own<bool>{true, block->getFlag(kKvBlockFlagFlagged)};
}

template <uint32_t kSlot> Own<KvColor> ColorOf(KvExecutionContext &, KvBlock *block) {
    KvColor color{0, 0, 0};
    // Slot 0 is the text color; any other slot reads the background.
    bool has = kSlot == 0 ? block->getForeColor(color) : block->getBackColor(color);
    return Own<KvColor>{has, color};
}

bool SameColor(const KvColor &a, const KvColor &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The field's own style, or the plain word when it sets none.
uint16_t FieldStyle(KvField *field) {
    KvNameRef name = nullptr;
    uint16_t size = 0, style = 0;
    // The result is a mask of the attributes the field sets itself, so the style is used only when
    // its bit is there.
    uint32_t found = field->getFontAttributes(name, size, style);
    return (found & kKvTextAttributeStyle) != 0 && style != 0 ? style : kKvTextStylePlain;
}

bool StyleCodeOf(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t &r_code) {
    // A target without an index name is parsed as an empty string, and the parser decides the
    // outcome. On false, callers return at once without touching storage or the text.
    return KvTextStyleParseName(context,
                                target.indexName != nullptr ? KvNameGetString(target.indexName) : kKvEmptyString,
                                r_code);
}

// --- run setters ---

void PutFont(KvBlock *block, const void *value) { block->setTextFont(static_cast<KvNameRef>(const_cast<void *>(value))); }
void PutSize(KvBlock *block, const void *value) {
    // Null stands for clearing the size, which the run takes as 0.
    if (value == nullptr)
        block->setTextSize(0);
    else
        block->setTextSize(*static_cast<const uint16_t *>(value));
}
// Unlike the size and shift setters, this one needs a real value: a style is cleared by passing
// zero, not null.
void PutStyle(KvBlock *block, const void *value) { block->setTextStyle(*static_cast<const uint16_t *>(value)); }
void PutShift(KvBlock *block, const void *value) {
    block->setTextShift(value != nullptr ? *static_cast<const int16_t *>(value) : 0);
}
// A null color is passed straight on, which is how the color row asks for the run's own color to
// be cleared.
void PutForeColor(KvBlock *block, const void *value) { block->setForeColor(static_cast<const KvColor *>(value)); }
void PutBackColor(KvBlock *block, const void *value) { block->setBackColor(static_cast<const KvColor *>(value)); }
void PutLinkText(KvBlock *block, const void *value) {
    block->setLinkText(static_cast<KvStringRef>(const_cast<void *>(value)));
}
void PutImageSource(KvBlock *block, const void *value) {
    block->setImageSource(static_cast<KvStringRef>(const_cast<void *>(value)));
}
void PutMetadata(KvBlock *block, const void *value) {
    block->setMetadata(static_cast<KvValueRef>(const_cast<void *>(value)));
}
void PutFlagged(KvBlock *block, const void *value) {
    // The second argument is the mask of bits to change, so the run's other flags stay as they
    // are.
    block->changeFlags(*static_cast<const bool *>(value) ? uint32_t(kKvBlockFlagFlagged) : 0u, kKvBlockFlagFlagged);
}
void PutVisited(KvBlock *block, const void *value) {
    block->changeFlags(*static_cast<const bool *>(value) ? uint32_t(kKvBlockFlagLinkVisited) : 0u, kKvBlockFlagLinkVisited);
}

// Everything PutStyleCode needs to edit one style in a run, packed together because a block setter
// takes only a single pointer.
struct StyleCode {
    KvTextStyle fallback;
    uint32_t code;
    bool on;
};

void PutStyleCode(KvBlock *block, const void *value) {
    const StyleCode &change = *static_cast<const StyleCode *>(value);
    uint16_t style = 0;
    // The edit needs a complete style to start from. A run without one takes the field's, so
    // turning on one style in such a run keeps the styles it was showing by inheritance.
    if (!block->getTextStyle(style) || style == 0)
        style = change.fallback;
    KvTextStyle edited = style;
    KvTextStyleSetCode(edited, change.code, change.on);
    block->setTextStyle(edited);
}

KvValueRef LinkTextOf(KvBlock *block) { return block->getLinkText(); }
KvValueRef ImageSourceOf(KvBlock *block) { return block->getImageSource(); }
KvValueRef MetadataOf(KvBlock *block) { return block->getMetadata(); }

// A string row's common text: each run compared with the one before (the
// texts are interned, so by identity); empty when they differ.
void CommonString(KvExecutionContext &context, const KvPropertyTarget &target, KvValueRef (*textOf)(KvBlock *),
                  void *storage) {
    auto get = [textOf](KvExecutionContext &, KvBlock *block) {
        KvValueRef text = textOf(block);
        return Own<KvValueRef>{text != nullptr, text};
    };
    // The lambda keeps its own state between calls. The walk hands it the first run each time, and
    // that is used only once, to seed previous.
    KvValueRef previous = nullptr;
    bool started = false;
    auto same = [&previous, &started](const Own<KvValueRef> &a, const Own<KvValueRef> &b) {
        if (!started)
            previous = a.value;
        started = true;
        bool equal = previous == b.value;
        previous = b.value;
        return equal;
    };
    bool mixed = false;
    Own<KvValueRef> first{false, nullptr};
    if (!ReadWalk(context, target, true, get, same, mixed, first))
        return;
    // No text in any run and differing texts both give the empty string. The result is retained,
    // so the caller owns a reference; after a failure storage is left untouched.
    KvValueRef result = mixed || first.value == nullptr ? static_cast<KvValueRef>(kKvEmptyString) : first.value;
    *static_cast<KvValueRef *>(storage) = KvValueRetain(result);
}

} // namespace

// --- the change bracket ---

KvParagraph *KvFieldTextChange::begin(bool relayoutAll, KvField *field, uint32_t cardId, int32_t &x_start,
                                      int32_t &x_end) {
    m_field = field;
    m_relayoutAll = relayoutAll;
    // Scroll positions are noted before anything changes, because end() lays the text out again
    // and then has to return to them.
    m_hScroll = field->getHScroll();
    m_vScroll = field->getVScroll();
    m_list = field->getCardParagraphs(cardId);
    // The caller's range becomes relative to the first paragraph, and m_end below keeps that
    // relative end for layoutRange.
    KvParagraph *first = KvFieldLocateRange(m_list, x_start, x_end);
    m_first = first;
    m_end = x_end;
    // Layout and drawing matter only if the field is open and currently shows this card's list.
    // Otherwise end() does nothing. The null test here also lets layoutRange rely on m_first.
    m_visible = first != nullptr && field->getOpenCount() > 0 && m_list == field->getParagraphs();
    // Before a full relayout the selection is remembered and dropped, so that end() can select it
    // again on the new lines. The narrower path leaves the selection alone.
    if (m_visible && relayoutAll && field->isFocused() && field->hasSelection()) {
        m_reselect = field->getSelectionRange(false, m_selectionStart, m_selectionEnd, false, false);
        field->unselect(false, false);
    }
    return first;
}

// Lays out each paragraph of the range and sums the new heights into r_height. Returns true if the
// rest of the text can stay where it is. The loop goes on after a change is found, so the whole
// range is laid out either way.
bool KvFieldTextChange::layoutRange(int32_t &r_height) {
    bool sameShape = true;
    int32_t fixed = m_field->getFixedLineHeight(), widest = m_field->getTextWidth();
    int64_t height = 0, end = m_end;
    for (KvParagraph *paragraph = m_first;;) {
        // The old measures must be taken before layout() replaces them.
        int32_t oldHeight = paragraph->getHeight(fixed), oldWidth = paragraph->getWidth();
        bool otherLines = paragraph->layout(false, true);
        int32_t newHeight = paragraph->getHeight(fixed), newWidth = paragraph->getWidth();
        // The text's extent stays unless the widest paragraph changed.
        if (otherLines || newHeight != oldHeight || (newWidth != oldWidth && std::max(oldWidth, newWidth) >= widest))
            sameShape = false;
        height += newHeight;
        end -= paragraph->getLength() + 1;
        paragraph = paragraph->next();
        if (end <= 0 || paragraph == m_list)
            break;
    }
    r_height = int32_t(std::min<int64_t>(height, INT32_MAX));
    return sameShape;
}

// Closes the change that begin() opened. A field that is not showing the text needs nothing.
// Otherwise only the changed band is redrawn if the layout kept its shape, or the field is laid
// out and redrawn in full.
void KvFieldTextChange::end() {
    if (!m_visible)
        return;
    // Even without relayoutAll the full path can follow, once layoutRange finds that the shape has
    // changed.
    if (!m_relayoutAll) {
        // The insertion point comes back only where it showed.
        bool caret = g_cursorField == m_field && g_cursorVisible;
        // The caret is taken away before layout moves the text under it, and after its state has
        // been noted above.
        m_field->removeCursor();
        int32_t height = 0;
        KvObject *owner = m_field->getOwner();
        bool inButton = owner != nullptr && owner->getType() == kKvObjectTypeButton;
        // The layout call comes first in the test, so the paragraphs are laid out for a field
        // inside a button too, though it then takes the full path.
        if (layoutRange(height) && !inButton) {
            // Only the band of the range's paragraphs, inside the text area.
            KvRectangle area = m_field->getTextArea();
            int64_t top = int64_t(m_field->getTextTop()) + m_field->getParagraphY(m_first);
            int64_t bottom = std::min<int64_t>(top + height, int64_t(area.y) + area.height);
            // Clips the band to the text area. With an area from 20 to 120, a paragraph top of 10
            // and a height of 30, the band 10 to 40 is drawn as 20 to 40. A band scrolled out of
            // view leaves bottom at or below top, and nothing is drawn.
            top = std::max<int64_t>(top, area.y);
            if (bottom > top)
                m_field->redrawRect(KvRectangle{area.x, int16_t(top), area.width, uint16_t(bottom - top)});
            if (caret)
                m_field->showCursor(false);
            return;
        }
        // The extent changed with the line count.
        m_field->relayout(false);
        // A false result means that the field must not be used any more, so even the redraw is
        // skipped.
        if (!m_field->scrollBack(m_hScroll, m_vScroll))
            return;
        m_field->redrawAll();
        if (caret)
            m_field->showCursor(false);
        return;
    }
    m_field->relayout(false);
    // A "scrollbarDrag" handler may delete the field.
    if (!m_field->scrollBack(m_hScroll, m_vScroll))
        return;
    // The selection returns after layout and scrolling, since its place depends on both, and
    // before the redraw, so that it is drawn with the text.
    if (m_reselect)
        m_field->selectRange(m_selectionStart, m_selectionEnd, false, false);
    m_field->redrawAll();
}

// Gives one paragraph's runs in the range a value, splitting runs at the edges so that the text
// outside keeps its own. For a run 0 to 10 and a range 3 to 7, it splits at 3, then at 7, and sets
// only the middle piece. Returns true if a split was made.
bool KvParagraphSetCharPropertyOfRange(KvParagraph *paragraph, KvFont *font, int32_t start, int32_t end,
                                       KvBlockSetter setter, const void *value) {
    int32_t length = paragraph->getLength();
    start = std::clamp(start, 0, length);
    // The end may belong to a later paragraph, so it is cut to this one; using start as the lower
    // bound keeps the pair in order.
    int32_t limit = std::clamp(end, start, length);
    // Merging comes before the search, because it may reshape the run list and make a run found
    // earlier stale.
    paragraph->mergeBlocks();
    KvBlock *block = paragraph->findBlock(start, false, false);
    bool cut = false;
    for (;;) {
        // Only the first run can begin before the range. The split returns the part starting at
        // start, and work continues on that part.
        if (block->getIndex() < start) {
            KvBlock *copy = block->split(start);
            if (copy == nullptr)
                break;
            block = copy;
            cut = true;
        }
        // Here the current run stays the front part, and the piece beyond the limit keeps its old
        // attributes. If a split fails, the loop ends without setting this run, but the paragraph
        // is still marked below.
        if (limit < block->getEnd()) {
            if (block->split(limit) == nullptr)
                break;
            cut = true;
        }
        // An open run is closed around the setter and opened again with the field's font, so that
        // what it holds while open matches the new attributes.
        bool open = block->isOpen();
        if (open)
            block->close();
        setter(block, value);
        // Once no attribute flag is left, the run's attribute storage serves nothing and is given
        // up.
        if ((block->getFlags() & kKvBlockFlagAttributeMask) == 0)
            block->freeAttributes();
        // A piece made by a split may not be open itself, so the paragraph's state is checked as
        // well.
        if (open || paragraph->isOpen())
            block->open(font);
        // Tested after the work, so even an empty range sets one run.
        if (block->getEnd() >= length || block->getEnd() >= limit || block->next() == paragraph->getBlocks())
            break;
        block = block->next();
    }
    if (cut)
        paragraph->changeState(kKvParagraphStateRunsChanged, kKvParagraphStateRunsChanged);
    // Set on every path, including a failed split, since runs may already have changed; the layout
    // itself is left to the closing step.
    paragraph->setNeedsLayout();
    return cut;
}

// --- rows ---

void KvFieldGetTextFontOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool mixed = false;
    Own<KvNameRef> font{false, nullptr};
    if (!ReadWalk(context, target, true, FontOf, SameFont, mixed, font))
        return;
    // When the runs differ, only the flag is written and the value is left alone. The other rows
    // with a mixed result follow the same rule.
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        *static_cast<KvValueRef *>(Mixed(storage).value) =
            KvValueRetain(font.has ? KvNameGetString(font.value) : kKvEmptyString);
}

void KvFieldGetEffectiveTextFontOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                        void *storage) {
    bool mixed = false;
    Own<KvNameRef> font{false, nullptr};
    if (!ReadWalk(context, target, true, FontOf, SameFont, mixed, font))
        return;
    Mixed(storage).isMixed = mixed;
    // The field's font is used only when the runs agree on having none of their own.
    if (!mixed)
        *static_cast<KvValueRef *>(Mixed(storage).value) =
            KvValueRetain(KvNameGetString(font.has ? font.value : FieldOf(target)->getTextFont()));
}

void KvFieldSetTextFontOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    KvAutoName name;
    // Empty text skips the name creation and leaves a null name, which clears the font. The name
    // object lives until the write has finished.
    if (!KvStringIsEmpty(text) && !KvNameCreate(text, name.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    WriteWalk(context, target, true, PutFont, name.Get());
}

void KvFieldGetTextSizeOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool mixed = false;
    Own<uint16_t> size{false, 0};
    if (!ReadWalk(context, target, true, SizeOf, SameOwn<uint16_t>, mixed, size))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        SetOptional<uint32_t>(storage, size.has, size.value);
}

void KvFieldGetEffectiveTextSizeOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                        void *storage) {
    bool mixed = false;
    Own<uint16_t> size{false, 0};
    if (!ReadWalk(context, target, true, SizeOf, SameOwn<uint16_t>, mixed, size))
        return;
    Mixed(storage).isMixed = mixed;
    // An effective size is always present, because the field's size fills in when the runs have
    // none.
    if (!mixed)
        SetOptional<uint32_t>(storage, true, size.has ? size.value : FieldOf(target)->getTextSize());
}

void KvFieldSetTextSizeOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Null storage means that the size is to be cleared, and it goes on to PutSize as a null
    // value.
    uint16_t size = storage != nullptr ? uint16_t(*static_cast<uint32_t *>(storage)) : 0;
    WriteWalk(context, target, true, PutSize, storage != nullptr ? &size : nullptr);
}

void KvFieldGetTextStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool mixed = false;
    Own<uint16_t> style{false, 0};
    if (!ReadWalk(context, target, true, StyleOf, SameWithDefault<uint16_t>{0}, mixed, style))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        *static_cast<KvTextStyle *>(Mixed(storage).value) = style.has ? style.value : 0;
}

void KvFieldGetEffectiveTextStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                         void *storage) {
    uint16_t fallback = FieldStyle(FieldOf(target));
    bool mixed = false;
    Own<uint16_t> style{false, 0};
    // If the field is bold, a run without a style and a run set to exactly the same style agree,
    // so the range is not mixed.
    if (!ReadWalk(context, target, true, StyleOf, SameWithDefault<uint16_t>{fallback}, mixed, style))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        *static_cast<KvTextStyle *>(Mixed(storage).value) = style.has ? style.value : fallback;
}

void KvFieldSetTextStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint16_t style = *static_cast<const KvTextStyle *>(storage);
    // A style change does not ask for a full relayout up front; the closing step falls back to one
    // if lines or heights changed.
    WriteWalk(context, target, false, PutStyle, &style);
}

void KvFieldGetTextStyleByNameOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t code = 0;
    if (!StyleCodeOf(context, target, code))
        return;
    auto get = [code](KvExecutionContext &c, KvBlock *block) {
        Own<uint16_t> style = StyleOf(c, block);
        // Three outcomes are kept apart: no style of its own, a style with this code, and a style
        // without it. Under SameOwn the first and the last differ, so together they make the range
        // mixed.
        return Own<bool>{style.has, style.has && KvTextStyleHasCode(style.value, code)};
    };
    bool mixed = false;
    Own<bool> has{false, false};
    if (!ReadWalk(context, target, false, get, SameOwn<bool>, mixed, has))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        SetOptional<bool>(storage, has.has, has.value);
}

void KvFieldGetEffectiveTextStyleByNameOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                               void *storage) {
    uint32_t code = 0;
    if (!StyleCodeOf(context, target, code))
        return;
    bool fallback = KvTextStyleHasCode(FieldStyle(FieldOf(target)), code);
    auto get = [code](KvExecutionContext &c, KvBlock *block) {
        Own<uint16_t> style = StyleOf(c, block);
        return Own<bool>{style.has, style.has && KvTextStyleHasCode(style.value, code)};
    };
    bool mixed = false;
    Own<bool> has{false, false};
    // Here an unset run takes the field's answer, so it can agree with a run that sets the style
    // itself. Empty runs are compared too, since skipEmpty is false.
    if (!ReadWalk(context, target, false, get, SameWithDefault<bool>{fallback}, mixed, has))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        SetOptional<bool>(storage, true, has.has ? has.value : fallback);
}

void KvFieldSetTextStyleByNameOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Null storage turns the style off, just as a false value does.
    StyleCode change{0, 0, storage != nullptr && *static_cast<const bool *>(storage)};
    if (!StyleCodeOf(context, target, change.code))
        return;
    // A run without a style of its own starts from the field's effective one.
    KvNameRef name = nullptr;
    uint16_t size = 0, style = 0;
    uint32_t found = FieldOf(target)->getFontAttributes(name, size, style);
    change.fallback = (found & kKvTextAttributeStyle) != 0 && style != 0 ? style : kKvTextStylePlain;
    WriteWalk(context, target, false, PutStyleCode, &change);
}

void KvFieldGetTextShiftOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool mixed = false;
    Own<int16_t> shift{false, 0};
    if (!ReadWalk(context, target, true, ShiftOf, SameOwn<int16_t>, mixed, shift))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        SetOptional<int32_t>(storage, shift.has, shift.value);
}

void KvFieldGetEffectiveTextShiftOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                         void *storage) {
    bool mixed = false;
    Own<int16_t> shift{false, 0};
    // The default shift is 0, so a run without a shift agrees with one set to 0, unlike in the
    // plain row above.
    if (!ReadWalk(context, target, true, ShiftOf, SameWithDefault<int16_t>{0}, mixed, shift))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        SetOptional<int32_t>(storage, true, shift.has ? shift.value : 0);
}

void KvFieldSetTextShiftOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    int16_t shift = storage != nullptr ? int16_t(*static_cast<int32_t *>(storage)) : 0;
    WriteWalk(context, target, true, PutShift, storage != nullptr ? &shift : nullptr);
}

template <uint32_t kSlot, bool kEffective>
void KvFieldGetColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvInterfaceNamedColor fallback{nullptr, 0, 0, 0};
    if (kEffective) {
        // Asks for the color of the field as a whole, with no index name and an empty range, to
        // stand in for runs that set none.
        KvPropertyTarget field{target.object, target.partId, nullptr, 0, 0};
        KvObjectGetColor(context, field, kSlot, true, &fallback);
        if (context.isFailed())
            return;
    }
    // Runs store components only, so a named default differs from every run.
    auto same = [&fallback](const Own<KvColor> &a, const Own<KvColor> &b) {
        // With an unnamed default of 255, 0, 0, a run set to those components matches an unset
        // run. In the plain row, a set run and an unset run always differ.
        if (a.has && b.has)
            return SameColor(a.value, b.value);
        if (!a.has && !b.has)
            return true;
        if (!kEffective || fallback.name != nullptr)
            return false;
        const KvColor &present = a.has ? a.value : b.value;
        return SameColor(present, KvColor{fallback.red, fallback.green, fallback.blue});
    };
    bool mixed = false;
    Own<KvColor> color{false, KvColor{0, 0, 0}};
    bool walked = ReadWalk(context, target, true, ColorOf<kSlot>, same, mixed, color);
    auto &record = *static_cast<KvInterfaceNamedColor *>(Mixed(storage).value);
    Mixed(storage).isMixed = walked && mixed;
    // No color is reported here, so the name that fallback may hold is released instead of being
    // handed to the record.
    if (!walked || mixed) {
        KvInterfaceNamedColorRelease(fallback);
        return;
    }
    if (color.has)
        KvInterfaceNamedColorMake(color.value, nullptr, record);
    else if (kEffective)
        record = fallback;
    else
        record = KvInterfaceNamedColor{KvRetain(kKvEmptyString), 0, 0, 0};
}

template <uint32_t kSlot>
void KvFieldSetColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    const auto &record = *static_cast<const KvInterfaceNamedColor *>(storage);
    // An empty name asks for the color to be cleared, matching the record that the plain getter
    // gives for runs without one. A null name means that the components are the color.
    bool clear = record.name != nullptr && KvStringIsEmpty(record.name);
    KvColor color{record.red, record.green, record.blue};
    WriteWalk(context, target, false, kSlot == 0 ? PutForeColor : PutBackColor, clear ? nullptr : &color);
}

// The templates are defined in this source file, so other files can link only to the slot and mode
// pairs instantiated here. A new slot needs its own lines.
template void KvFieldGetColorOfRange<0, false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetColorOfRange<0, true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetColorOfRange<1, false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetColorOfRange<1, true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldSetColorOfRange<0>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldSetColorOfRange<1>(KvExecutionContext &, const KvPropertyTarget &, void *);

void KvFieldGetLinkTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    CommonString(context, target, LinkTextOf, storage);
}

void KvFieldSetLinkTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    // Empty text is written as null, and CommonString reads a null text back as the empty string,
    // so the two forms agree.
    WriteWalk(context, target, false, PutLinkText, KvStringIsEmpty(text) ? nullptr : text);
}

void KvFieldGetImageSourceOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    CommonString(context, target, ImageSourceOf, storage);
}

// A picture takes the place of the text, so the lines may change height;
// an empty range has no text for it to stand for.
void KvFieldSetImageSourceOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (target.finish <= target.start)
        return;
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    WriteWalk(context, target, true, PutImageSource, KvStringIsEmpty(text) ? nullptr : text);
}

void KvFieldGetMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    CommonString(context, target, MetadataOf, storage);
}

void KvFieldSetMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    WriteWalk(context, target, false, PutMetadata, KvStringIsEmpty(text) ? nullptr : text);
}

void KvFieldGetFlaggedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool mixed = false;
    Own<bool> flagged{false, false};
    // Flags are always present, so SameOwn simply compares them, and a range with both states is
    // mixed.
    if (!ReadWalk(context, target, true, FlaggedOf, SameOwn<bool>, mixed, flagged))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        *static_cast<bool *>(Mixed(storage).value) = flagged.value;
}

void KvFieldSetFlaggedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool on = *static_cast<const bool *>(storage);
    WriteWalk(context, target, false, PutFlagged, &on);
}

void KvFieldGetVisitedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Combines the runs itself and writes a plain bool instead of a mixed result: true only if all
    // the runs read are visited.
    bool all = true, any = false;
    auto get = [](KvExecutionContext &, KvBlock *block) {
        return Own<bool>{true, block->getFlag(kKvBlockFlagLinkVisited)};
    };
    auto same = [&](const Own<bool> &a, const Own<bool> &b) {
        all = all && a.value && b.value;
        any = true;
        // Always claiming equality keeps the walk from stopping early. For runs visited, visited
        // and not visited, the second comparison turns all to false.
        return true;
    };
    bool mixed = false;
    Own<bool> visited{false, false};
    // With a single run the comparison is never called and any stays false, so that run's own flag
    // is the answer.
    if (!ReadWalk(context, target, true, get, same, mixed, visited))
        return;
    *static_cast<bool *>(storage) = any ? all : visited.value;
}

void KvFieldSetVisitedOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool on = *static_cast<const bool *>(storage);
    WriteWalk(context, target, false, PutVisited, &on);
}
