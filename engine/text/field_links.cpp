// The pressed link of a field: found from the character under a press,
// widened to the adjacent runs of the same link, armed while the pointer
// stays over its rectangle.
#include "engine/text/field_links.h"

#include <algorithm>
#include <climits>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// The pressed link: its field, its code units in the shown text, and
// whether the pointer is over it.
struct PressedLink {
    // Held through a handle, so a field deleted during a press is not reached by a stale pointer;
    // each use resolves it again.
    KvObjectHandle *field = nullptr;
    // Start and end are rewritten by KvFieldGetPressedLink to cover the whole link, so after a
    // press they can be wider than the character that was hit.
    int32_t start = 0;
    int32_t end = 0;
    bool armed = false;
};
PressedLink s_link;

bool IsLink(KvBlock *block) { return (block->getEffectiveStyle(0) & kKvTextStyleLink) != 0; }

bool SameLink(KvBlock *block, KvBlock *other) {
    // Link texts are compared as references, not by their characters. Two neighbouring link runs
    // that both have no link text count as one link.
    return IsLink(block) && IsLink(other) && block->getLinkText() == other->getLinkText();
}

bool Holds(KvField *field) {
    return field != nullptr && KvObjectHandleGet(s_link.field) == field && field->getOpenCount() > 0 &&
           field->getParagraphs() != nullptr;
}

// Last must be reachable from first by next(), because the walk ends only there.
void MarkPressed(KvBlock *first, KvBlock *last, bool on) {
    for (KvBlock *block = first;; block = block->next()) {
        block->setLinkHilite(on);
        if (block == last)
            break;
    }
}

// The sums arrive in 64 bits and are cut to what a rectangle can hold: an x of 40000 becomes
// 32767, a width of -5 becomes 0.
KvRectangle Clamped(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{int16_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)),
                       int16_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX)),
                       uint16_t(std::clamp<int64_t>(width, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int64_t>(height, 0, UINT16_MAX))};
}

bool Inside(const KvRectangle &rect, int32_t x, int32_t y) {
    // The right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

} // namespace

bool KvFieldGetPressedLink(KvField *field, KvRectangle &r_rect, KvBlock *&r_first, KvBlock *&r_last) {
    if (!Holds(field))
        return false;
    KvParagraph *list = field->getParagraphs();
    // Starts as an index into the whole text; indexToParagraph takes it by reference and leaves
    // the index within the paragraph it returns.
    int32_t relative = s_link.start;
    KvParagraph *paragraph = KvField::indexToParagraph(list, relative);
    int64_t offset = 0;
    for (KvParagraph *p = list; p != paragraph; p = p->next())
        offset += p->getLength() + 1;
    KvBlock *block = paragraph->findBlock(relative, false, false);
    // The text may have changed since the press, so the run found now must still be a link.
    if (!IsLink(block))
        return false;
    KvBlock *head = paragraph->getBlocks();
    r_first = r_last = block;
    // Blocks form a ring, so both walks stop at the head; the link never wraps round or leaves its
    // paragraph.
    while (r_first != head && SameLink(r_first->prev(), block))
        r_first = r_first->prev();
    while (r_last->next() != head && SameLink(r_last->next(), block))
        r_last = r_last->next();
    s_link.start = int32_t(offset + r_first->getIndex());
    s_link.end = int32_t(offset + r_last->getEnd());
    paragraph->layout(false, false);
    // Left and right start crossed over. If they are still crossed after the call, no extent was
    // found and the width becomes 0.
    int32_t from = r_first->getIndex(), to = r_last->getEnd(), left = INT32_MAX, right = INT32_MIN;
    paragraph->getRangeXExtent(from, to, left, right);
    if (left > right)
        left = right = 0;
    int32_t x = 0, lineTop = 0, fixed = field->getFixedLineHeight();
    paragraph->getIndexPoint(r_first->getIndex(), fixed, x, lineTop);
    KvLine *line = paragraph->getLineAt(r_first->getIndex());
    int32_t height = line != nullptr ? KvParagraph::lineHeight(line, fixed) : 0;
    r_rect = Clamped(int64_t(field->getTextLeft()) + left,
                     int64_t(field->getTextTop()) + field->getParagraphY(paragraph) + lineTop, int64_t(right) - left,
                     height);
    return true;
}

bool KvFieldPressLink(KvField *field, int32_t x, int32_t y) {
    // An earlier press, in whichever field, is drawn unpressed before its place is taken. With no
    // earlier press this passes null, which the callee accepts.
    KvFieldForgetLink(KvFieldCast(KvObjectHandleGet(s_link.field)));
    int32_t start = 0, end = 0;
    if (!field->locateAtPoint(x, y, false, false, true, true, start, end))
        return false;
    // Must be set before KvFieldGetPressedLink is asked, since that answers only for the field
    // held here.
    KvObjectHandleAssign(s_link.field, field);
    s_link.start = start;
    s_link.end = end;
    s_link.armed = true;
    KvRectangle rect{0, 0, 0, 0};
    KvBlock *first = nullptr, *last = nullptr;
    if (!KvFieldGetPressedLink(field, rect, first, last)) {
        KvObjectHandleClear(s_link.field);
        return false;
    }
    MarkPressed(first, last, true);
    field->redrawRect(rect);
    return true;
}

void KvFieldTrackLink(KvField *field, int32_t x, int32_t y) {
    KvRectangle rect{0, 0, 0, 0};
    KvBlock *first = nullptr, *last = nullptr;
    // Nothing is drawn unless the pointer crossed the edge, so moves within or outside the
    // rectangle cost no redraw.
    if (!KvFieldGetPressedLink(field, rect, first, last) || Inside(rect, x, y) == s_link.armed)
        return;
    s_link.armed = !s_link.armed;
    MarkPressed(first, last, s_link.armed);
    field->redrawRect(rect);
}

bool KvFieldReleaseLink(KvField *field, bool &r_handled) {
    r_handled = false;
    if (!Holds(field))
        return false;
    KvRectangle rect{0, 0, 0, 0};
    KvBlock *first = nullptr, *last = nullptr;
    bool armed = s_link.armed && KvFieldGetPressedLink(field, rect, first, last);
    // Released away from the link, or the link is gone: the press is dropped with no visit and no
    // message, but the result is true because there was one.
    if (!armed) {
        KvFieldForgetLink(field);
        return true;
    }
    for (KvBlock *block = first;; block = block->next()) {
        block->setLinkHilite(false);
        block->changeFlags(kKvBlockFlagLinkVisited, kKvBlockFlagLinkVisited);
        if (block == last)
            break;
    }
    field->redrawRect(rect);
    KvAutoString text;
    // The link's own text is announced if it has one, otherwise the shown text from start to end,
    // which KvFieldGetPressedLink has just widened to the whole link.
    if (first->getLinkText() != nullptr)
        text.Retain(first->getLinkText());
    else if (!field->exportAsPlainText(0, s_link.start, s_link.end, text.OutRef()))
        text.Retain(kKvEmptyString);
    // Forgotten first: the handler may press again or delete the field.
    KvObjectHandleClear(s_link.field);
    KvEngineStatus status = KvObject::messageWithValue(field, g_linkClickedName, text);
    // Every status but these four counts as handled, an error included.
    r_handled = status != kKvEngineStatusPass && status != kKvEngineStatusNotHandled &&
                status != kKvEngineStatusPassAll && status != kKvEngineStatusNoSuchHandler;
    return true;
}

void KvFieldForgetLink(KvField *field) {
    KvRectangle rect{0, 0, 0, 0};
    KvBlock *first = nullptr, *last = nullptr;
    // A field that does not own the press leaves another field's link alone.
    if (field == nullptr || KvObjectHandleGet(s_link.field) != field)
        return;
    if (KvFieldGetPressedLink(field, rect, first, last)) {
        MarkPressed(first, last, false);
        field->redrawRect(rect);
    }
    // Cleared even when the link could no longer be found, so a press does not outlive its text.
    KvObjectHandleClear(s_link.field);
}
