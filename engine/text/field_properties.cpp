// The field's property table, chained to the control table: its flags,
// style, margins and indent, scrolls and scrollbars, extents, list
// settings, direction, label, tab stops and alignments, pages, keyboard
// settings and alignment, and the whole text as plain, labelled and wrapped
// text and as HTML and RTF, flagged ranges, and the text, forms, geometry
// and character attributes of a chunk's range, the paragraph attributes of
// a chunk's lines and styledText.
#include <algorithm>
#include <new>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/text/field.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/script/core/script_errors.h"
#include "engine/text/field_attributes.h"
#include "engine/text/field_paragraph_attributes.h"
#include "engine/text/field_range_rows.h"
#include "engine/text/field_styled_text_rows.h"
#include "engine/text/paragraph.h"
#include "engine/text/tab_lists.h"
#include "engine/text/text_line.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Reads and writes a field's properties through rows that join a property id to a getter and a
// setter. The storage pointer has no type of its own: the type column of the row decides what the
// getter must write and the setter may read. Most setters change a flag or value on the field and
// then call Relayout, which does nothing for a closed field and otherwise keeps the scroll
// position. Getters that answer with lists allocate an array and hand it over in the storage. Rows
// for the whole field use the functions here, while those for a chunk's characters or lines use
// functions from the field attribute headers.
constexpr uint32_t kStyleScrolling = 0;
constexpr uint32_t kStyleRectangle = 1;
constexpr uint32_t kStyleTransparent = 2;
constexpr uint32_t kStyleShadow = 3;
constexpr uint32_t kStyleOpaque = 4;
// Serves as the template argument that makes GetTabs and SetTabs treat the numbers as positions.
// It only has to differ from kKvPropertyIdTabWidths and agree with the id of the tab stops row in
// kRows.
constexpr uint32_t kPropertyTabStops = 585;

const KvPropertyEnumElement kStyleElements[] = {
    {"scrolling", kStyleScrolling, false}, {"rectangle", kStyleRectangle, false},
    {"transparent", kStyleTransparent, false}, {"shadow", kStyleShadow, false},
    {"opaque", kStyleOpaque, false},
};
const KvPropertyEnumElement kCursorMovementElements[] = {
    {"default", 0, false}, {"visual", 1, false}, {"logical", 2, false},
};
// The value for "auto" is what -1 becomes as an unsigned number. GetDirection and SetDirection
// cast between int32_t and uint32_t, so the field holds -1 and the table still finds the name.
const KvPropertyEnumElement kDirectionElements[] = {
    {"auto", 0xFFFFFFFFu, false}, {"ltr", 0, false}, {"rtl", 1, false},
};
const KvPropertyEnumElement kKeyboardElements[] = {
    {"", 0, false},        {"default", 1, false}, {"alphabet", 2, false}, {"numeric", 3, false},
    {"decimal", 4, false}, {"number", 5, false},  {"phone", 6, false},    {"email", 7, false},
    {"url", 8, false},     {"contact", 9, false},
};
const KvPropertyEnumElement kReturnKeyElements[] = {
    {"", 0, false},     {"default", 1, false}, {"go", 2, false},     {"google", 3, false},
    {"join", 4, false}, {"next", 5, false},    {"route", 6, false},  {"search", 7, false},
    {"send", 8, false}, {"yahoo", 9, false},   {"done", 10, false},  {"emergency call", 11, false},
};
// The element counts in these five infos are written by hand. Adding a name to one of the arrays
// above needs the count here raised with it, or the new last element lies outside the counted
// range.
const KvPropertyEnumInfo kStyleInfo = {"Interface.FieldStyle", 5, kStyleElements};
const KvPropertyEnumInfo kCursorMovementInfo = {"Interface.CursorMovement", 3, kCursorMovementElements};
const KvPropertyEnumInfo kDirectionInfo = {"Interface.TextDirection", 3, kDirectionElements};
const KvPropertyEnumInfo kKeyboardInfo = {"Interface.KeyboardType", 10, kKeyboardElements};
const KvPropertyEnumInfo kReturnKeyInfo = {"Interface.ReturnKeyType", 12, kReturnKeyElements};

// --- {first, last} pairs as lines "first,last" ---

using Ranges = KvFieldRanges;

// Builds one flat list, so "3,5" and "8,9" on two lines become 3, 5, 8, 9. The storage is written
// only at the end: each failure frees the list first and leaves the storage as it was. An empty
// string gives an empty list, not a null one.
void RangesParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    auto *pairs = new (std::nothrow) std::vector<int32_t>();
    if (pairs == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The list ends at its first empty line, so a final line feed adds
    // nothing; a line that is not two integers fails as a bad hilitedLines
    // or tabStops value does.
    uint32_t length = KvStringGetLength(string), start = 0;
    // The index runs one past the last character so that the end of the string closes a line just
    // as a line feed does. For "3,5" the pass with i at 3 parses the line; stopping at i < length
    // would lose it.
    for (uint32_t i = 0; i <= length; i++) {
        if (i < length && KvStringGetCharAtIndex(string, i) != '\n')
            continue;
        if (i == start)
            break;
        KvAutoString line;
        int32_t first = 0, last = 0;
        if (!KvStringCopySubstring(string, KvIndexRange{start, i - start}, line.OutRef())) {
            delete pairs;
            context.status = kKvEngineStatusError;
            return;
        }
        if (!KvStringToIntPair(line.Get(), first, last)) {
            delete pairs;
            context.throwError(kKvScriptErrorNumberOutOfRange);
            return;
        }
        pairs->push_back(first);
        pairs->push_back(last);
        // The next line starts after the line feed. When the string ends in one, start equals
        // length on the last pass and the empty line test ends the loop.
        start = i + 1;
    }
    static_cast<Ranges *>(r_storage)->pairs = pairs;
}

// Writes the form that RangesParse reads, with the line feed in front of each pair but the first,
// so that none trails. A null list gives the same empty text as an empty list.
void RangesFormat(KvExecutionContext &context, const void *storage, KvStringRef &r_string) {
    const std::vector<int32_t> *pairs = static_cast<const Ranges *>(storage)->pairs;
    KvAutoString text;
    bool ok = KvStringCreateMutable(0, text.OutRef());
    // Testing i + 1 keeps both reads inside the list, even if it held an odd number of entries.
    // The ok test stops the loop at the first append that fails, and the check below then reports
    // it.
    for (size_t i = 0; ok && pairs != nullptr && i + 1 < pairs->size(); i += 2)
        ok = KvStringAppendFormat(text.Get(), i == 0 ? "%d,%d" : "\n%d,%d", (*pairs)[i], (*pairs)[i + 1]);
    if (!ok || !KvStringCopy(text.Get(), r_string))
        context.status = kKvEngineStatusError;
}

// Deleting null is allowed, so storage without a list can be freed too. Clearing the pointer keeps
// a second call from deleting the same list again.
void RangesFree(KvExecutionContext &, void *storage) {
    delete static_cast<Ranges *>(storage)->pairs;
    static_cast<Ranges *>(storage)->pairs = nullptr;
}

const KvPropertyCustomInfo kRangesInfo = {"Interface.FieldRanges", sizeof(Ranges), RangesParse, RangesFormat,
                                          RangesFree};

// --- helpers ---

KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }
// These casts are unchecked. A row whose type is changed in kRows needs its getter and setter
// moved to the matching accessor, as nothing here or in the compiler would notice the difference.
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }
KvPropertyList &List(void *storage) { return *static_cast<KvPropertyList *>(storage); }

// Sets the general error status only if the context has not failed already, so a more exact error
// thrown further down is not overwritten.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// When open: the text laid out again (every paragraph when forced), the
// cursors reset when asked, the scrolls back to their values, a redraw.
void Relayout(KvField *field, bool force, bool resetCursor) {
    // Callers store the flag or value before they come here, so for a closed field the change is
    // kept and only the layout and drawing are left out.
    if (field->getOpenCount() == 0)
        return;
    // Read before the cursor reset and the layout, either of which could alter the scrolls.
    // Reading them later would hand restoreScrolls the altered values.
    int32_t h = field->getHScroll(), v = field->getVScroll();
    if (resetCursor)
        field->resetCursorKeepingSelection();
    field->relayout(force);
    field->restoreScrolls(h, v);
    field->redrawAll();
}

// The bit is also the mask, so the other flags stay as they are. Callers take the result as
// whether the flag changed, and skip the layout when it did not.
bool ChangeFlag(KvField *field, uint32_t bit, bool on) { return field->changeFlags(on ? bit : 0u, bit); }

// The flag is a template argument because a row holds plain function pointers: each flag gets a
// getter of its own from this one body. The three setter templates below work the same way and
// differ only in how much they redo afterwards.
template <uint32_t kBit> void GetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = target.object->getFlag(kBit);
}

// Flags read only by behaviour: nothing to lay out or draw.
template <uint32_t kBit> void SetPlainFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ChangeFlag(FieldOf(target), kBit, Boolean(storage));
}

// Flags the layout reads: laid out again, forced, cursors reset.
template <uint32_t kBit> void SetLayoutFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // A set to the value the flag already has ends here, which spares a forced layout of all
    // paragraphs and keeps the cursor from being reset for nothing.
    if (ChangeFlag(field, kBit, Boolean(storage)))
        Relayout(field, true, true);
}

// Flags only the drawing reads.
template <uint32_t kBit> void SetDrawFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // Unforced and without a cursor reset, since the line breaks do not depend on these flags.
    // Relayout is still used because it ends in the redraw that is needed.
    if (ChangeFlag(field, kBit, Boolean(storage)))
        Relayout(field, false, false);
}

void SetDontWrap(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // The asked value is stored first and overruled below. Clearing the flag on a list therefore
    // clears it and sets it again: both calls report a change and the field is laid out, though
    // the flag ends as it began.
    bool changed = ChangeFlag(field, kKvFieldFlagDontWrap, Boolean(storage));
    // Lists and vertical grids never wrap.
    if (field->getFlag(kKvFieldFlagListBehavior) || field->getFlag(kKvFieldFlagVGrid))
        changed = ChangeFlag(field, kKvFieldFlagDontWrap, true) || changed;
    if (changed)
        Relayout(field, true, true);
}

void SetVGrid(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    bool changed = ChangeFlag(field, kKvFieldFlagVGrid, Boolean(storage));
    // Turning the grid on forces wrapping off, but turning it off does not bring wrapping back.
    // ChangeFlag stands left of the || on purpose: the other way round, a change of the grid flag
    // would cut the expression short and the wrap flag would never be set.
    if (Boolean(storage))
        changed = ChangeFlag(field, kKvFieldFlagDontWrap, true) || changed;
    if (changed)
        Relayout(field, true, true);
}

void GetAutoHilite(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The field stores the opposite of the property, so a field with the flag clear hilites
    // automatically. Getter and setter must both negate.
    Boolean(storage) = !target.object->getFlag(kKvFieldFlagNoAutoHilite);
}

void SetAutoHilite(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ChangeFlag(FieldOf(target), kKvFieldFlagNoAutoHilite, !Boolean(storage));
}

void SetLockText(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    FieldOf(target)->setLockTextOrTraversal(kKvFieldFlagLockText, Boolean(storage));
}

void SetSharedText(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // Leaves early on an equal value, so that setSharedText and the forced layout run only when
    // the sharing really changes.
    if (field->getFlag(kKvFieldFlagSharedText) == Boolean(storage))
        return;
    field->setSharedText(Boolean(storage));
    Relayout(field, true, true);
}

void SetListBehavior(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    if (!ChangeFlag(field, kKvFieldFlagListBehavior, Boolean(storage)))
        return;
    // Becoming a list also locks the text and stops wrapping, both in one call. Ceasing to be one
    // clears the list flag alone, so the lock and the unwrapped lines stay until they are set
    // separately.
    if (Boolean(storage))
        field->changeFlags(kKvFieldFlagLockText | kKvFieldFlagDontWrap, kKvFieldFlagLockText | kKvFieldFlagDontWrap);
    Relayout(field, true, true);
}

// --- style ---

void GetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The style is not stored but worked out from flags, and the order of the tests matters. A
    // field with border, opaque and shadow is "shadow" because shadow is tested before border;
    // without the shadow it is "rectangle". The vertical scrollbar outranks them all, and opaque
    // alone keeps the starting value.
    KvObject *field = target.object;
    uint32_t style = kStyleOpaque;
    if (field->getFlag(kKvFieldFlagVScrollbar))
        style = kStyleScrolling;
    else if (!field->getFlag(kKvObjectFlagOpaque))
        style = kStyleTransparent;
    else if (field->getFlag(kKvObjectFlagShadow))
        style = kStyleShadow;
    else if (field->getFlag(kKvObjectFlagShowBorder))
        style = kStyleRectangle;
    Unsigned(storage) = style;
}

void SetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    uint32_t style = Unsigned(storage);
    // The mask lists the flags a style decides. Those in the mask but not in the set are cleared,
    // so going from shadow to rectangle drops the shadow without a separate step.
    uint32_t mask = kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kKvObjectFlagShadow;
    if (style == kStyleScrolling) {
        // The scrollbar comes first and only if it is missing, so setting the style again does not
        // ask for it twice.
        if (!field->getFlag(kKvFieldFlagVScrollbar))
            field->setScrollbarShown(false, true);
        // The flags are changed first in either case. The second test makes the layout run when
        // they were right already but there is a vertical scrollbar, as when a rectangle field,
        // which has the same border and opaque flags, becomes a scrolling one.
        if (field->changeFlags(kKvObjectFlagShowBorder | kKvObjectFlagOpaque, mask) ||
            field->getVScrollbar() != nullptr) {
            field->layerAttributesChanged();
            Relayout(field, true, true);
        }
        return;
    }
    uint32_t set = 0;
    switch (style) {
    case kStyleRectangle: set = kKvObjectFlagShowBorder | kKvObjectFlagOpaque; break;
    // Transparent also turns ThreeD on, so the bit has to join the mask for changeFlags to reach
    // it. The other styles leave ThreeD as they find it.
    case kStyleTransparent: set = kKvObjectFlagThreeD, mask |= kKvObjectFlagThreeD; break;
    case kStyleShadow: set = kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kKvObjectFlagShadow; break;
    default: set = kKvObjectFlagOpaque; break;
    }
    // GetStyle answers "scrolling" for as long as the vertical scrollbar flag is on, whatever the
    // other flags say, so none of these styles can be read back while the scrollbar remains.
    field->removeScrollbars();
    if (field->changeFlags(set, mask)) {
        field->layerAttributesChanged();
        Relayout(field, true, true);
    }
}

// --- geometry and scrolling ---

void GetFirstIndent(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = FieldOf(target)->getFirstIndent();
}

void SetFirstIndent(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The field holds the indent in 16 bits. Without this test the cast below would wrap, and
    // 40000 would be stored as -25536.
    if (Integer(storage) < INT16_MIN || Integer(storage) > INT16_MAX)
        return context.throwError(kKvScriptErrorNumberOutOfRange);
    KvField *field = FieldOf(target);
    field->setFirstIndent(int16_t(Integer(storage)));
    Relayout(field, false, false);
}

void GetWideMargins(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Any left margin from 14 up counts as wide, not just the 14 that the setter writes. A margin
    // of 20 set by other means reads as true.
    Boolean(storage) = FieldOf(target)->getLeftMargin() >= 14;
}

void SetWideMargins(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    int16_t margin = Boolean(storage) ? 14 : 8;
    // Compares the exact margin rather than the answer of GetWideMargins. A field with a margin of
    // 20 already reads as wide, yet setting true still brings it down to 14.
    if (field->getLeftMargin() == margin)
        return;
    field->setMargins(&margin, 1);
}

void GetHScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = FieldOf(target)->getHScroll();
}

void GetVScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = FieldOf(target)->getVScroll();
}

// A closed field keeps its scroll; a failed "scrollbarDrag" fails the set.
template <bool kHorizontal>
void SetScroll(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The handler that failed the scroll has reported its own error.
    if (!FieldOf(target)->setScroll(kHorizontal, Integer(storage)))
        context.status = kKvEngineStatusError;
}

void SetHScrollbar(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // An unchanged value returns before the field is touched, so the scrollbar is neither added
    // nor removed a second time. SetVScrollbar does the same.
    if (field->getFlag(kKvFieldFlagHScrollbar) == Boolean(storage))
        return;
    field->setScrollbarShown(true, Boolean(storage));
    Relayout(field, false, false);
}

void SetVScrollbar(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    if (field->getFlag(kKvFieldFlagVScrollbar) == Boolean(storage))
        return;
    field->setScrollbarShown(false, Boolean(storage));
    // A vertical scrollbar takes width, which wrapped lines depend on, so every paragraph is laid
    // out again. The horizontal one takes height only and makes do with an unforced layout.
    Relayout(field, true, true);
}

void GetScrollbarWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = FieldOf(target)->getScrollbarWidth();
}

void SetScrollbarWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // Limited while still 32 bits wide: 70000 becomes 65535, where a bare cast would give 4464.
    // The comparison below uses the limited value, so setting 70000 twice lays the field out once.
    uint16_t width = uint16_t(std::min<uint32_t>(Unsigned(storage), 65535));
    if (width == field->getScrollbarWidth())
        return;
    field->setScrollbarWidth(width);
    Relayout(field, true, true);
}

void GetFormattedWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // A closed field answers 0 instead of measuring a layout. GetFormattedHeight does the same, so
    // callers have to open the field to learn its extents.
    if (field->getOpenCount() == 0) {
        Integer(storage) = 0;
        return;
    }
    // The last term is what the field's frame takes beyond the visible text. With margins of 8 and
    // 8, a text width of 120, a field 200 wide and 180 of it visible, the sum is 8 + 8 + 120 + 20
    // = 156.
    int32_t width = field->getLeftMargin() + field->getRightMargin() + field->getTextWidth() +
                    (int32_t(field->getRect().width) - field->getVisibleTextWidth());
    // Only a wrapping field with a vertical scrollbar loses the scrollbar's width again. With a
    // scrollbar of 16, the 156 of the example above becomes 140.
    if (field->getFlag(kKvFieldFlagVScrollbar) && !field->getFlag(kKvFieldFlagDontWrap))
        width -= field->getScrollbarWidth();
    Integer(storage) = width;
}

void GetFormattedHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    if (field->getOpenCount() == 0) {
        Integer(storage) = 0;
        return;
    }
    // Summed in 64 bits, since the total text height of a long field plus its margins could pass
    // the 32-bit range; the clamp then brings it back. Margins of 8 and 8, text of 100, a field 60
    // high and 40 of it visible give 8 + 8 + 100 + 20 - 12 = 124.
    int64_t height = int64_t(field->getTopMargin()) + field->getBottomMargin() + field->getTextHeightTotal() +
                     (int32_t(field->getRect().height) - field->getVisibleTextHeight()) - 12;
    Integer(storage) = int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

// --- settings ---

void GetCursorMovement(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = uint32_t(FieldOf(target)->getCursorMovement());
}

void SetCursorMovement(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    FieldOf(target)->setCursorMovement(int32_t(Unsigned(storage)));
}

void GetDirection(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = uint32_t(FieldOf(target)->getTextDirection());
}

void SetDirection(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // There is no test for an unchanged value here: each set lays an open field out again and
    // resets its cursors.
    field->setTextDirection(int32_t(Unsigned(storage)));
    Relayout(field, true, true);
}

void GetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef label = FieldOf(target)->getLabel();
    // The copy goes to a local first, so the storage is written only on success. A field without a
    // label gives the empty string, and the storage receives a reference of its own, not the one
    // the field holds.
    KvStringRef copy = nullptr;
    if (!KvStringCopy(label != nullptr ? label : kKvEmptyString, copy))
        return Fail(context);
    *static_cast<KvStringRef *>(storage) = copy;
}

void SetLabel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    FieldOf(target)->setLabel(*static_cast<KvStringRef *>(storage));
}

// The paragraphs form a ring, so the head is both the start and the sign to stop, and the loop
// must run once before it is tested. The function must not remove the paragraph it is given, as
// next() is called on it afterwards.
template <typename F> void EachShownParagraph(KvField *field, F function) {
    KvParagraph *head = field->getParagraphs();
    KvParagraph *paragraph = head;
    if (paragraph == nullptr)
        return;
    do {
        function(paragraph);
        paragraph = paragraph->next();
    } while (paragraph != head);
}

void GetEncoding(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // Looks at the paragraphs of the target's card, not at those on show, and therefore does not
    // use EachShownParagraph.
    KvParagraph *head = field->getCardParagraphs(target.partId);
    bool native = false, unicode = false;
    KvParagraph *paragraph = head;
    if (paragraph != nullptr) {
        do {
            if (KvStringCanBeNative(paragraph->peekText()))
                native = true;
            else
                unicode = true;
            paragraph = paragraph->next();
        } while (paragraph != head);
    }
    // Answers 0 when each paragraph can be native, 1 when none can, and 2 for a mixture. A card
    // without paragraphs sets neither flag and gives 0.
    Unsigned(storage) = native && unicode ? 2 : unicode ? 1 : 0;
}

void GetHilitedLines(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    std::vector<uint32_t> lines;
    if (field->getOpenCount() > 0 && field->getFlag(kKvFieldFlagListBehavior)) {
        // A list's lines are its paragraphs, counted from 1, and one is hilited when it has a
        // selection start. With the second and fourth of four selected the answer is 2, 4. A
        // closed field or one that is no list gives an empty answer.
        uint32_t number = 0;
        EachShownParagraph(field, [&](KvParagraph *paragraph) {
            number++;
            if (paragraph->getSelectionStart() != kKvParagraphNoIndex)
                lines.push_back(number);
        });
    }
    // An empty list is stored as null with a count of 0, so null means failure only when there are
    // lines. The array is not freed here: it goes to whoever holds the storage.
    uint32_t *elements = lines.empty() ? nullptr : new (std::nothrow) uint32_t[lines.size()];
    if (!lines.empty() && elements == nullptr)
        return Fail(context);
    std::copy(lines.begin(), lines.end(), elements != nullptr ? elements : nullptr);
    List(storage) = KvPropertyList{uint32_t(lines.size()), elements};
}

// A closed field, or one that is no list, ignores the lines.
void SetHilitedLines(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    const KvPropertyList &list = List(storage);
    FieldOf(target)->setHilitedLines(static_cast<const uint32_t *>(list.elements), list.count, true);
}

template <uint32_t kProperty> void GetTabs(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    uint16_t count = field->getTabStopCount();
    const uint16_t *stops = field->getTabStops();
    uint32_t *elements = count > 0 ? new (std::nothrow) uint32_t[count] : nullptr;
    if (count > 0 && elements == nullptr)
        return Fail(context);
    // Stops are kept as positions, and widths are the steps between them, with the first stop
    // being its own width. Stops at 50, 120 and 200 read as widths 50, 70, 80.
    for (uint16_t i = 0; i < count; i++)
        elements[i] = kProperty == kKvPropertyIdTabWidths && i > 0 ? stops[i] - stops[i - 1] : stops[i];
    List(storage) = KvPropertyList{count, elements};
}

template <uint32_t kProperty> void SetTabs(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    const KvPropertyList &list = List(storage);
    uint16_t *stops = nullptr;
    // The count is tested first because setTabStops takes it in 16 bits: 65537 would arrive as 1.
    // The converter turns widths into positions when asked, so the field stores one form for both
    // properties.
    if (list.count > 0xFFFF ||
        !KvInterfaceConvertTabStops(context, kProperty == kKvPropertyIdTabWidths,
                                    static_cast<const uint32_t *>(list.elements), list.count, stops)) {
        // A failed set leaves no tab stops.
        field->setTabStops(nullptr, 0);
        // The converter may have thrown an error of its own, which is kept. Otherwise, as for a
        // count that is too large, the bad tab stop error is thrown here.
        if (!context.isFailed())
            context.throwError(kKvInterfaceErrorBadTabStop);
        return;
    }
    bool stored = field->setTabStops(stops, uint16_t(list.count));
    // Freed whether or not the field stored them, so setTabStops must not hold on to this pointer.
    delete[] stops;
    if (!stored)
        return Fail(context);
    Relayout(field, true, true);
}

void GetTabAligns(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    uint16_t count = field->getTabAlignCount();
    // No alignments give null with a count of 0, which must not be mistaken for a failed
    // allocation; hence the count in the test below.
    int32_t *values = count > 0 ? new (std::nothrow) int32_t[count] : nullptr;
    if (count > 0 && values == nullptr)
        return Fail(context);
    std::copy(field->getTabAligns(), field->getTabAligns() + count, values != nullptr ? values : nullptr);
    *static_cast<KvTabAlignList *>(storage) = KvTabAlignList{values, count};
}

void SetTabAligns(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    const KvTabAlignList &aligns = *static_cast<const KvTabAlignList *>(storage);
    if (!field->setTabAligns(aligns.values, aligns.count))
        return Fail(context);
    Relayout(field, true, true);
}

// Pages of the visible text height filled with lines: each page's height
// used and, for ranges, the first and last character (from 1) it holds. A
// paragraph's line end is its last character, except for the last one.
void WalkPages(KvField *field, std::vector<uint32_t> &r_heights, std::vector<int32_t> *r_ranges) {
    if (field->getOpenCount() == 0 || field->getParagraphs() == nullptr)
        return;
    int32_t pageHeight = field->getVisibleTextHeight();
    int32_t fixed = field->getFlag(kKvFieldFlagFixedLineHeight) ? field->getFixedLineHeight() : 0;
    // The state of the page being filled: room is the height left, used the height taken. The text
    // positions count from 0 with the end left out: offset is where the current paragraph starts,
    // pageStart and pageEnd bound the page.
    int32_t room = pageHeight, used = 0;
    int32_t offset = 0, pageStart = 0, pageEnd = 0;
    // The paragraph before the head of the ring is the last one.
    KvParagraph *last = field->getParagraphs()->prev();
    bool single = field->getParagraphs()->IsLone();
    // Closes the current page and starts an empty one where it ended. Positions 0 to 40 are stored
    // as 1, 40 and the next page starts at 41, so the ranges join without gap or overlap. The
    // heights are unsigned, which is why a negative one is raised to 0.
    auto addPage = [&](int32_t height) {
        r_heights.push_back(uint32_t(std::max(height, 0)));
        if (r_ranges != nullptr) {
            r_ranges->push_back(pageStart + 1);
            r_ranges->push_back(pageEnd);
        }
        pageStart = pageEnd;
        room = pageHeight;
        used = 0;
    };
    EachShownParagraph(field, [&](KvParagraph *paragraph) {
        int32_t end = offset + paragraph->getLength() + (paragraph == last ? 0 : 1);
        KvLine *line = nullptr;
        // Each turn puts as many lines as will go on the current page. fitLinesInHeight lowers
        // remaining by what it used and leaves in line the first line that did not fit, from which
        // the next turn goes on. With a page of 100 and five lines of 30, the first turn takes
        // three lines and closes a page of 90, the second takes the other two and leaves 60 used.
        for (;;) {
            int32_t remaining = room;
            // Remembers where this turn begins, so the test below can tell that no line was
            // placed. Null stands for the paragraph's first line.
            KvLine *from = line != nullptr ? line : paragraph->getLines();
            bool fits = paragraph->fitLinesInHeight(fixed, remaining, line);
            int32_t fitted = room - remaining;
            // The rest of the paragraph fitted, so the page stays open and the next paragraph
            // fills what room is left.
            if (fits) {
                room = remaining;
                used += fitted;
                pageEnd = end;
                break;
            }
            // Both halves are needed. No progress on a part-filled page only closes that page, and
            // the line is tried again on an empty one. No progress on an empty page would repeat
            // forever, so it ends the paragraph instead.
            if (line == from && used == 0) {
                // Nothing fits on an empty page: the whole paragraph is one.
                pageEnd = end;
                // This page's height is the whole paragraph's and can exceed the visible height.
                addPage(paragraph->getHeight(fixed));
                break;
            }
            used += fitted;
            // A line's start counts from its paragraph. For a paragraph at 100 and a line starting
            // at 40 the page ends at 140, and the next range begins with 141.
            pageEnd = offset + line->getStart();
            addPage(used);
        }
        offset = end;
    });
    // The last page is still open when the walk ends. The second test keeps a page whose text took
    // no height. A field of one paragraph reports the full page height here, so the five lines of
    // 30 above give 90 and 100, not 90 and 60.
    if (used > 0 || pageEnd > pageStart)
        addPage(single ? pageHeight : used);
}

void GetPageHeights(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    std::vector<uint32_t> heights;
    WalkPages(FieldOf(target), heights, nullptr);
    uint32_t *elements = heights.empty() ? nullptr : new (std::nothrow) uint32_t[heights.size()];
    if (!heights.empty() && elements == nullptr)
        return Fail(context);
    std::copy(heights.begin(), heights.end(), elements != nullptr ? elements : nullptr);
    List(storage) = KvPropertyList{uint32_t(heights.size()), elements};
}

void GetPageRanges(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    std::vector<uint32_t> heights;
    // Stored even when WalkPages adds nothing, so a closed field gives an empty list, which
    // RangesFormat writes as empty text. RangesFree is what deletes it. The heights are collected
    // only because WalkPages fills them in any case.
    auto *pairs = new (std::nothrow) std::vector<int32_t>();
    if (pairs == nullptr)
        return Fail(context);
    WalkPages(FieldOf(target), heights, pairs);
    static_cast<Ranges *>(storage)->pairs = pairs;
}

void GetKeyboardType(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = FieldOf(target)->getKeyboardType();
}

void SetKeyboardType(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    FieldOf(target)->setKeyboardType(Unsigned(storage));
}

void GetReturnKeyType(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = FieldOf(target)->getReturnKeyType();
}

void SetReturnKeyType(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    FieldOf(target)->setReturnKeyType(Unsigned(storage));
}

void GetTextAlign(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // For this optional type the storage holds a pointer to the value, so the write goes through
    // one more step than in GetEffectiveTextAlign, which is given the value itself. The pointer is
    // never cleared, so the alignment never reads as unset.
    void *&slot = *static_cast<void **>(storage);
    *static_cast<uint32_t *>(slot) = target.object->getFlags() & kKvFieldFlagTextAlignMask;
}

void GetEffectiveTextAlign(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getFlags() & kKvFieldFlagTextAlignMask;
}

void SetTextAlign(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    // Null storage is how an optional value arrives when it is being unset, and gives alignment
    // bits of 0. The mask keeps a stray value from changing other flags.
    uint32_t align = storage != nullptr ? Unsigned(storage) & kKvFieldFlagTextAlignMask : 0;
    if (field->changeFlags(align, kKvFieldFlagTextAlignMask))
        Relayout(field, true, true);
}

// --- whole-text rows ---

typedef bool (KvField::*TextExport)(uint32_t, int32_t, int32_t, KvStringRef &);

// The export method is a template argument, so plain, formatted and wrapped text share this body.
// The range from 0 to the largest 32-bit number asks for the whole text, and partId says which
// card's.
template <TextExport kExport> void GetText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!(FieldOf(target)->*kExport)(target.partId, 0, 0x7FFFFFFF, *static_cast<KvStringRef *>(storage)))
        Fail(context);
}

template <TextExport kExport>
void GetUnicodeText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The export goes through a string that is released on each way out, whether the export or the
    // conversion to UTF-16 fails.
    KvAutoString text;
    if (!(FieldOf(target)->*kExport)(target.partId, 0, 0x7FFFFFFF, text.OutRef()) ||
        !KvPropertyTextToUtf16(text, *static_cast<KvDataRef *>(storage)))
        Fail(context);
}

void SetWholeText(KvExecutionContext &context, KvField *field, uint32_t cardId, KvStringRef text, bool formatted) {
    // Read before setText, which may move them. Only a formatted set of an open field puts them
    // back; after a plain set the scrolls are whatever setText left.
    int32_t h = field->getHScroll(), v = field->getVScroll();
    if (!field->setText(cardId, text, formatted))
        return Fail(context);
    if (formatted && field->getOpenCount() > 0) {
        field->restoreScrolls(h, v);
        field->redrawAll();
    }
}

template <bool kFormatted> void SetText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    SetWholeText(context, FieldOf(target), target.partId, *static_cast<KvStringRef *>(storage), kFormatted);
}

template <bool kFormatted>
void SetUnicodeText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    // Converted before the field is touched, so data that cannot be converted leaves the old text
    // in place.
    if (!KvPropertyUtf16ToText(*static_cast<KvDataRef *>(storage), text.OutRef()))
        return Fail(context);
    SetWholeText(context, FieldOf(target), target.partId, text, kFormatted);
}

template <bool kEffective>
void GetHtmlText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Held in a local so that a failed export leaves the storage unwritten. On success the
    // reference passes to the storage, as a general value because the row's type is kAny.
    KvDataRef html = nullptr;
    if (!FieldOf(target)->exportAsHtmlText(target.partId, 0, 0x7FFFFFFF, kEffective, html))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = KvValueRef(html);
}

// While another text setter of the field runs, the set is refused through
// the result, not as an error.
void SetHtmlText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    if (field->getStateFlag(kKvFieldStateSettingText)) {
        context.storeResultCString("can't set HTMLtext while images are loading");
        return;
    }
    if (!field->setHtmlText(target.partId, *static_cast<KvValueRef *>(storage)))
        Fail(context);
}

void GetRtfText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!FieldOf(target)->exportAsRtfText(target.partId, 0, 0x7FFFFFFF, *static_cast<KvStringRef *>(storage)))
        Fail(context);
}

void SetRtfText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!FieldOf(target)->setRtfText(target.partId, *static_cast<KvStringRef *>(storage)))
        Fail(context);
}

// The second column tells an effective row from a plain one, and the last gives the chunk mode,
// with 0 for the whole field. A null setter makes the property read-only.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// Expands to two rows with the same id, the second being the effective one. That row has no
// setter, so an effective value can be read but not set.
#define KV_PAIR(id, type, info, getter, setter, effectiveGetter)                                                   \
    {id, false, type, info, getter, setter, true, false, 0}, {id, true, type, info, effectiveGetter, nullptr, true, false, 0}
// Character rows of a chunk's range (field_attributes.cpp).
#define KV_RANGE(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, kC}
#define KV_RANGE_PAIR(id, type, info, getter, setter, effectiveGetter)                                            \
    {id, false, type, info, getter, setter, true, false, kC}, {id, true, type, info, effectiveGetter, nullptr, true, false, kC}
#define KV_LINES(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, kL}
#define KV_LINES_PAIR(id, type, info, getter, setter, effectiveGetter)                                            \
    {id, false, type, info, getter, setter, true, false, kL}, {id, true, type, info, effectiveGetter, nullptr, true, false, kL}
// The parentheses around the getters are needed: the preprocessor would otherwise split them at
// the comma between the template arguments. The setter has a single template argument and does
// without.
#define KV_LINES_NUMBER(id, type, number)                                                                          \
    KV_LINES_PAIR(id, type, nullptr, (KvFieldGetParagraphNumberOfRange<number, false>),                           \
                  KvFieldSetParagraphNumberOfRange<number>, (KvFieldGetParagraphNumberOfRange<number, true>))
#define KV_LINES_FLAG(id, flag)                                                                                    \
    KV_LINES_PAIR(id, kKvPropertyTypeMixedOptionalBool, nullptr, (KvFieldGetParagraphFlagOfRange<flag, false>),    \
                  KvFieldSetParagraphFlagOfRange<flag>, (KvFieldGetParagraphFlagOfRange<flag, true>))

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kInt = kKvPropertyTypeInt32;
constexpr KvPropertyType kUInt = kKvPropertyTypeUInt32;
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kData = kKvPropertyTypeData;
constexpr KvPropertyType kAny = kKvPropertyTypeAny;
constexpr KvPropertyType kCustom = kKvPropertyTypeCustom;
constexpr KvPropertyType kItems = kKvPropertyTypeItemsOfUInt;
constexpr KvPropertyType kLines = kKvPropertyTypeLinesOfUInt;
// The macros above already name kC and kL, which works because they expand only inside kRows,
// after these definitions.
constexpr uint32_t kC = kKvPropertyChunkModeCharacters;
constexpr uint32_t kL = kKvPropertyChunkModeLines;
constexpr KvPropertyType kMixedCustom = kKvPropertyTypeMixedCustom;

// An id may stand in several rows, told apart by the effective column and the chunk mode. Id 555
// has one row for the whole field, through SetFirstIndent, and a pair for a chunk's lines; id 240
// has one pair for characters and another for lines, with different functions. When the meaning of
// a property changes, look for all rows with its id. The type must agree with what the getter
// writes to the storage.
const KvPropertyInfo kRows[] = {
    KV_ROW(550, kBool, nullptr, GetFlag<kKvFieldFlagAutoTab>, SetPlainFlag<kKvFieldFlagAutoTab>),
    KV_ROW(551, kBool, nullptr, GetFlag<kKvFieldFlagDontSearch>, SetPlainFlag<kKvFieldFlagDontSearch>),
    KV_ROW(552, kBool, nullptr, GetFlag<kKvFieldFlagDontWrap>, SetDontWrap),
    KV_ROW(553, kBool, nullptr, GetFlag<kKvFieldFlagFixedLineHeight>, SetLayoutFlag<kKvFieldFlagFixedLineHeight>),
    KV_ROW(556, kBool, nullptr, GetFlag<kKvFieldFlagLockText>, SetLockText),
    KV_ROW(557, kBool, nullptr, GetFlag<kKvFieldFlagSharedText>, SetSharedText),
    KV_ROW(558, kBool, nullptr, GetFlag<kKvFieldFlagShowLines>, SetDrawFlag<kKvFieldFlagShowLines>),
    KV_ROW(589, kBool, nullptr, GetFlag<kKvFieldFlagHGrid>, SetLayoutFlag<kKvFieldFlagHGrid>),
    KV_ROW(590, kBool, nullptr, GetFlag<kKvFieldFlagVGrid>, SetVGrid),
    KV_ROW(460, kEnum, &kStyleInfo, GetStyle, SetStyle),
    KV_ROW(464, kBool, nullptr, GetAutoHilite, SetAutoHilite),
    KV_ROW(463, kBool, nullptr, GetFlag<kKvFieldFlagAutoArm>, SetPlainFlag<kKvFieldFlagAutoArm>),
    KV_ROW(555, kInt, nullptr, GetFirstIndent, SetFirstIndent),
    KV_ROW(554, kBool, nullptr, GetWideMargins, SetWideMargins),
    KV_ROW(564, kInt, nullptr, GetHScroll, SetScroll<true>),
    KV_ROW(565, kInt, nullptr, GetVScroll, SetScroll<false>),
    KV_ROW(566, kBool, nullptr, GetFlag<kKvFieldFlagHScrollbar>, SetHScrollbar),
    KV_ROW(567, kBool, nullptr, GetFlag<kKvFieldFlagVScrollbar>, SetVScrollbar),
    KV_ROW(570, kUInt, nullptr, GetScrollbarWidth, SetScrollbarWidth),
    KV_ROW(561, kInt, nullptr, GetFormattedWidth, nullptr),
    KV_ROW(562, kInt, nullptr, GetFormattedHeight, nullptr),
    KV_ROW(571, kBool, nullptr, GetFlag<kKvFieldFlagListBehavior>, SetListBehavior),
    KV_ROW(582, kBool, nullptr, GetFlag<kKvFieldFlagMultipleHilites>, SetPlainFlag<kKvFieldFlagMultipleHilites>),
    KV_ROW(583, kBool, nullptr, GetFlag<kKvFieldFlagNoncontiguousHilites>,
           SetPlainFlag<kKvFieldFlagNoncontiguousHilites>),
    KV_ROW(644, kEnum, &kCursorMovementInfo, GetCursorMovement, SetCursorMovement),
    KV_ROW(645, kEnum, &kDirectionInfo, GetDirection, SetDirection),
    KV_ROW(572, kString, nullptr, GetText<&KvField::exportAsPlainText>, SetText<false>),
    KV_ROW(573, kData, nullptr, GetUnicodeText<&KvField::exportAsPlainText>, SetUnicodeText<false>),
    KV_PAIR(574, kAny, nullptr, GetHtmlText<false>, SetHtmlText, GetHtmlText<true>),
    KV_ROW(575, kString, nullptr, GetRtfText, SetRtfText),
    KV_PAIR(576, kAny, nullptr, (KvFieldGetStyledText<false, false>), KvFieldSetStyledText,
            (KvFieldGetStyledText<false, true>)),
    KV_PAIR(577, kAny, nullptr, (KvFieldGetStyledText<true, false>), nullptr, (KvFieldGetStyledText<true, true>)),
    KV_ROW(578, kString, nullptr, GetText<&KvField::exportAsFormattedText>, nullptr),
    KV_ROW(579, kData, nullptr, GetUnicodeText<&KvField::exportAsFormattedText>, nullptr),
    KV_ROW(580, kString, nullptr, GetText<&KvField::exportAsWrappedText>, SetText<true>),
    KV_ROW(581, kData, nullptr, GetUnicodeText<&KvField::exportAsWrappedText>, SetUnicodeText<true>),
    KV_ROW(497, kString, nullptr, GetLabel, SetLabel),
    KV_ROW(586, kBool, nullptr, GetFlag<kKvFieldFlagToggleHilites>, SetPlainFlag<kKvFieldFlagToggleHilites>),
    KV_ROW(587, kBool, nullptr, GetFlag<kKvFieldFlagThreeDHilite>, SetDrawFlag<kKvFieldFlagThreeDHilite>),
    KV_ROW(611, kEnum, &kKvInterfaceEncodingEnumInfo, GetEncoding, nullptr),
    KV_ROW(584, kItems, nullptr, GetHilitedLines, SetHilitedLines),
    KV_ROW(608, kCustom, &kRangesInfo, KvFieldGetFlaggedRanges, KvFieldSetFlaggedRanges),
    KV_ROW(585, kItems, nullptr, GetTabs<kPropertyTabStops>, SetTabs<kPropertyTabStops>),
    KV_ROW(609, kCustom, &kKvTabAlignListCustomInfo, GetTabAligns, SetTabAligns),
    KV_ROW(610, kItems, nullptr, GetTabs<kKvPropertyIdTabWidths>, SetTabs<kKvPropertyIdTabWidths>),
    KV_ROW(591, kLines, nullptr, GetPageHeights, nullptr),
    KV_ROW(592, kCustom, &kRangesInfo, GetPageRanges, nullptr),
    KV_ROW(678, kEnum, &kKeyboardInfo, GetKeyboardType, SetKeyboardType),
    KV_ROW(680, kEnum, &kReturnKeyInfo, GetReturnKeyType, SetReturnKeyType),
    KV_PAIR(297, kKvPropertyTypeOptionalEnum, &kKvInterfaceTextAlignEnumInfo, GetTextAlign, SetTextAlign,
            GetEffectiveTextAlign),
    // Ranges of the text (the text attributes by chunk).
    KV_RANGE(572, kString, nullptr, KvFieldGetTextOfRange, KvFieldSetTextOfRange),
    KV_RANGE(573, kData, nullptr, KvFieldGetUnicodeTextOfRange, KvFieldSetUnicodeTextOfRange),
    KV_RANGE(578, kString, nullptr, KvFieldGetPlainTextOfRange, nullptr),
    KV_RANGE(579, kData, nullptr, KvFieldGetUnicodePlainTextOfRange, nullptr),
    KV_RANGE(580, kString, nullptr, KvFieldGetFormattedTextOfRange, nullptr),
    KV_RANGE(581, kData, nullptr, KvFieldGetUnicodeFormattedTextOfRange, nullptr),
    KV_RANGE(575, kString, nullptr, KvFieldGetRtfTextOfRange, KvFieldSetRtfTextOfRange),
    KV_RANGE_PAIR(574, kAny, nullptr, KvFieldGetHtmlTextOfRange<false>, KvFieldSetHtmlTextOfRange,
                  KvFieldGetHtmlTextOfRange<true>),
    KV_RANGE_PAIR(576, kAny, nullptr, (KvFieldGetStyledTextOfRange<false, false>), KvFieldSetStyledTextOfRange,
                  (KvFieldGetStyledTextOfRange<false, true>)),
    KV_RANGE_PAIR(577, kAny, nullptr, (KvFieldGetStyledTextOfRange<true, false>), nullptr,
                  (KvFieldGetStyledTextOfRange<true, true>)),
    KV_RANGE(596, kUInt, nullptr, KvFieldGetCharIndexOfRange, nullptr),
    KV_RANGE(597, kUInt, nullptr, KvFieldGetLineIndexOfRange, nullptr),
    KV_RANGE(560, kInt, nullptr, KvFieldGetFormattedTopOfRange, nullptr),
    KV_RANGE(559, kInt, nullptr, KvFieldGetFormattedLeftOfRange, nullptr),
    KV_RANGE(561, kInt, nullptr, KvFieldGetFormattedWidthOfRange, nullptr),
    KV_RANGE(562, kInt, nullptr, KvFieldGetFormattedHeightOfRange, nullptr),
    KV_RANGE(563, kKvPropertyTypeRectangle32, nullptr, KvFieldGetFormattedRectOfRange, nullptr),
    KV_RANGE(593, kString, nullptr, KvFieldGetLinkTextOfRange, KvFieldSetLinkTextOfRange),
    KV_RANGE(594, kString, nullptr, KvFieldGetImageSourceOfRange, KvFieldSetImageSourceOfRange),
    KV_RANGE(595, kString, nullptr, KvFieldGetMetadataOfRange, KvFieldSetMetadataOfRange),
    KV_LINES(595, kString, nullptr, KvFieldGetParagraphMetadataOfRange, KvFieldSetParagraphMetadataOfRange),
    KV_RANGE(500, kBool, nullptr, KvFieldGetVisitedOfRange, KvFieldSetVisitedOfRange),
    KV_RANGE(611, kEnum, &kKvInterfaceEncodingEnumInfo, KvFieldGetEncodingOfRange, nullptr),
    KV_RANGE(607, kKvPropertyTypeMixedBool, nullptr, KvFieldGetFlaggedOfRange, KvFieldSetFlaggedOfRange),
    KV_RANGE(608, kCustom, &kRangesInfo, KvFieldGetFlaggedRangesOfRange, KvFieldSetFlaggedRangesOfRange),
    // Paragraph rows of a chunk's range (field_paragraph_attributes.cpp).
    KV_LINES(598, kKvPropertyTypeMixedEnum, &kKvInterfaceListStyleEnumInfo, KvFieldGetListStyleOfRange,
             KvFieldSetListStyleOfRange),
    KV_LINES(599, kKvPropertyTypeMixedOptionalUInt16, nullptr, KvFieldGetListDepthOfRange, KvFieldSetListDepthOfRange),
    KV_LINES(600, kKvPropertyTypeMixedOptionalInt16, nullptr, KvFieldGetListIndentOfRange,
             KvFieldSetListIndentOfRange),
    KV_LINES_PAIR(601, kKvPropertyTypeMixedOptionalUInt16, nullptr, KvFieldGetListIndexOfRange<false>,
                  KvFieldSetListIndexOfRange, KvFieldGetListIndexOfRange<true>),
    KV_LINES_PAIR(555, kKvPropertyTypeMixedOptionalInt16, nullptr, KvFieldGetFirstIndentOfRange<false>,
                  KvFieldSetFirstIndentOfRange, KvFieldGetFirstIndentOfRange<true>),
    KV_LINES_NUMBER(604, kKvPropertyTypeMixedOptionalInt16, kKvParagraphNumberLeftIndent),
    KV_LINES_NUMBER(605, kKvPropertyTypeMixedOptionalInt16, kKvParagraphNumberRightIndent),
    KV_LINES_PAIR(297, kKvPropertyTypeMixedOptionalEnum, &kKvInterfaceTextAlignEnumInfo,
                  KvFieldGetTextAlignOfRange<false>, KvFieldSetTextAlignOfRange, KvFieldGetTextAlignOfRange<true>),
    KV_LINES_NUMBER(602, kKvPropertyTypeMixedOptionalUInt16, kKvParagraphNumberSpaceAbove),
    KV_LINES_NUMBER(603, kKvPropertyTypeMixedOptionalUInt16, kKvParagraphNumberSpaceBelow),
    KV_LINES_PAIR(585, kKvPropertyTypeMixedItemsOfUInt, nullptr, (KvFieldGetTabStopsOfRange<false, false>),
                  KvFieldSetTabStopsOfRange<false>, (KvFieldGetTabStopsOfRange<false, true>)),
    KV_LINES_PAIR(609, kMixedCustom, &kKvTabAlignListCustomInfo, KvFieldGetTabAlignOfRange<false>,
                  KvFieldSetTabAlignOfRange, KvFieldGetTabAlignOfRange<true>),
    KV_LINES_NUMBER(275, kKvPropertyTypeMixedOptionalUInt8, kKvParagraphNumberBorderWidth),
    KV_LINES_PAIR(240, kMixedCustom, &kKvInterfaceNamedColorCustomInfo, KvFieldGetParagraphColorOfRange<false>,
                  KvFieldSetParagraphColorOfRange<false>, KvFieldGetParagraphColorOfRange<false>),
    KV_LINES_PAIR(242, kMixedCustom, &kKvInterfaceNamedColorCustomInfo, KvFieldGetParagraphColorOfRange<true>,
                  KvFieldSetParagraphColorOfRange<true>, KvFieldGetParagraphColorOfRange<true>),
    KV_LINES_FLAG(589, kKvParagraphAttrHGrid), KV_LINES_FLAG(590, kKvParagraphAttrVGrid),
    KV_LINES_FLAG(552, kKvParagraphAttrDontWrap),
    KV_LINES_NUMBER(606, kKvPropertyTypeMixedOptionalUInt8, kKvParagraphNumberPadding),
    KV_LINES_PAIR(610, kKvPropertyTypeMixedItemsOfUInt, nullptr, (KvFieldGetTabStopsOfRange<true, false>),
                  KvFieldSetTabStopsOfRange<true>, (KvFieldGetTabStopsOfRange<true, true>)),
    KV_LINES(272, kKvPropertyTypeMixedBool, nullptr, KvFieldGetHiddenOfRange<false>, KvFieldSetHiddenOfRange<false>),
    KV_LINES(273, kKvPropertyTypeMixedBool, nullptr, KvFieldGetHiddenOfRange<true>, KvFieldSetHiddenOfRange<true>),
    KV_RANGE_PAIR(239, kMixedCustom, &kKvInterfaceNamedColorCustomInfo, (KvFieldGetColorOfRange<0, false>),
                  KvFieldSetColorOfRange<0>, (KvFieldGetColorOfRange<0, true>)),
    KV_RANGE_PAIR(240, kMixedCustom, &kKvInterfaceNamedColorCustomInfo, (KvFieldGetColorOfRange<1, false>),
                  KvFieldSetColorOfRange<1>, (KvFieldGetColorOfRange<1, true>)),
    KV_RANGE_PAIR(298, kKvPropertyTypeMixedString, nullptr, KvFieldGetTextFontOfRange, KvFieldSetTextFontOfRange,
                  KvFieldGetEffectiveTextFontOfRange),
    KV_RANGE_PAIR(300, kKvPropertyTypeMixedOptionalUInt16, nullptr, KvFieldGetTextSizeOfRange,
                  KvFieldSetTextSizeOfRange, KvFieldGetEffectiveTextSizeOfRange),
    KV_RANGE_PAIR(661, kMixedCustom, &kKvInterfaceTextStyleCustomInfo, KvFieldGetTextStyleOfRange,
                  KvFieldSetTextStyleOfRange, KvFieldGetEffectiveTextStyleOfRange),
    KV_RANGE_PAIR(301, kKvPropertyTypeMixedOptionalInt16, nullptr, KvFieldGetTextShiftOfRange,
                  KvFieldSetTextShiftOfRange, KvFieldGetEffectiveTextShiftOfRange),
    {661, false, kKvPropertyTypeMixedOptionalBool, nullptr, KvFieldGetTextStyleByNameOfRange,
     KvFieldSetTextStyleByNameOfRange, true, true, kC},
    {661, true, kKvPropertyTypeMixedOptionalBool, nullptr, KvFieldGetEffectiveTextStyleByNameOfRange, nullptr, true,
     true, kC},
};

#undef KV_ROW
#undef KV_PAIR
#undef KV_RANGE
#undef KV_RANGE_PAIR
#undef KV_LINES
#undef KV_LINES_PAIR
#undef KV_LINES_NUMBER
#undef KV_LINES_FLAG

// Stops the build when a row is added or lost by accident. The pair macros count twice, so adding
// one raises the number by 2.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 135, "the field has 135 rows");

} // namespace

// Stands outside the unnamed namespace, which would hide it from the rest of the engine. The row
// count is taken from the array, so it follows kRows by itself.
const KvPropertyTable kKvFieldPropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                               kRows};
