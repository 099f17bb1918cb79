// The text under a point of a field: what the click functions answer for
// the last press and the mouse functions for the pointer.
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_string.h"

// Turns a point into a range of text characters. getPointText calls getPointRange, which picks the
// click location or the pointer and passes it to locateAtPoint. That finds the paragraph under y,
// lays it out if it has no lines yet, and answers with offsets counted from the start of the
// field's text. A closed or empty field gives the range 0 to 0 and false.
bool KvField::locateAtPoint(int32_t x, int32_t y, bool wholeLine, bool words, bool inside, bool includeLineEnd,
                            int32_t &r_start, int32_t &r_end) {
    r_start = r_end = 0;
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return false;
    int32_t start = 0, top = 0;
    KvParagraph *paragraph = paragraphAtY(y, start, top);
    if (paragraph->getLines() == nullptr)
        paragraph->layout(false, false);
    if (inside && int64_t(y) >= int64_t(top) + paragraph->getHeight(m_fixedLineHeight))
        return false;
    bool list = getFlag(kKvFieldFlagListBehavior);
    if (wholeLine || (words && list)) {
        // The next paragraph after the last is the head again, so only the last one gets no line
        // end. A paragraph of 5 characters at 10 gives 10 to 16, or 10 to 15 when last.
        bool lineEnd = includeLineEnd && !list && paragraph->next() != m_paragraphs;
        r_start = start;
        r_end = start + paragraph->getLength() + (lineEnd ? 1 : 0);
        return true;
    }
    int32_t s = 0, e = 0;
    paragraph->getChunkAtPoint(x - getTextLeft(), y - top, m_fixedLineHeight, s, e, words, inside);
    r_start = start + s;
    r_end = start + e;
    return e > s;
}

bool KvField::getPointRange(PointForm form, bool click, int32_t &r_start, int32_t &r_end) {
    int32_t x = click ? g_clickLocationX : g_mousePosition.x;
    int32_t y = click ? g_clickLocationY : g_mousePosition.y;
    bool words = form == kPointChunk || form == kPointText;
    return locateAtPoint(x, y, form == kPointLine, words, true, true, r_start, r_end);
}

bool KvField::getPointText(PointForm form, bool click, KvStringRef &r_text) {
    int32_t start = 0, end = 0;
    // A miss still answers with the empty string.
    if (!getPointRange(form, click, start, end))
        return KvStringCopy(kKvEmptyString, r_text);
    switch (form) {
    case kPointCharChunk:
    case kPointChunk:
        return formatCharChunk(start, end, r_text, false);
    case kPointLine:
        return formatLineChunk(start, end, r_text);
    default:
        return exportAsPlainText(0, start, end, r_text);
    }
}
