// The field's defaults, its copy, its tab arrays, the width and height its
// visible text area gives the layout, and the layout of a paragraph list.
#include "engine/text/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/objects/model/object_handle.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"
#include "foundation/kv_value.h"
#include "engine/text/text_line.h"

namespace {

// Values out of range become 0 instead of the nearest limit: -5 and 65535 both give 0.
int32_t InVisibleRange(int32_t value) {
    return value >= 1 && value <= 65534 ? value : 0;
}

} // namespace

KvObjectHandle *g_activeField = nullptr;
KvObjectHandle *g_clickField = nullptr;
KvObjectHandle *g_foundField = nullptr;
KvObject *g_cursorField = nullptr;
bool g_cursorVisible = false;
int16_t g_clickLocationX = 0;
int16_t g_clickLocationY = 0;

KvField::KvField() {
    m_flags |= kKvFieldFlagTraversalOn | kKvFieldFlagFixedLineHeight;
    // The header starts the paragraph y positions at 8 to agree with this top margin.
    m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = 8;
}

// Members not named here keep the header's defaults, so the copy has no shown paragraphs,
// selection, scroll or paragraph index, even when the source is open.
KvField::KvField(const KvField &source)
    : KvControl(source), m_firstIndent(source.m_firstIndent), m_scrollbarWidth(source.m_scrollbarWidth),
      m_textDirection(source.m_textDirection), m_cursorMovement(source.m_cursorMovement) {
    // The copy is not scrolled, so its first paragraph sits right at the top margin.
    m_topParagraphY = m_focusedParagraphY = m_firstSelectedY = m_topMargin;
    m_keyboardSettings = source.m_keyboardSettings;
    // setTabStops sets the flag from the count alone. A source can have the flag on with no stops,
    // so the flag is put back afterwards; if the allocation failed, it is cleared.
    if (!setTabStops(source.m_tabStops, source.m_tabStopCount))
        m_flags &= ~kKvFieldFlagTabStops;
    else if (source.getFlag(kKvFieldFlagTabStops))
        m_flags |= kKvFieldFlagTabStops;
    setTabAligns(source.m_tabAligns, source.m_tabAlignCount);
    m_label = source.m_label != nullptr ? KvStringRef(KvValueRetain(KvValueRef(source.m_label))) : nullptr;
    KvCardData *record = source.m_textRecords;
    if (record != nullptr) {
        // The list is circular: the walk ends on returning to the head, and an empty list has to
        // be excluded first. Running out of memory keeps the records copied so far.
        do {
            KvCardData *copy = new (std::nothrow) KvCardData(*record, this);
            if (copy == nullptr)
                break;
            KvDLListAppend(copy, m_textRecords);
            record = record->next();
        } while (record != source.m_textRecords);
    }
    copyScrollbars(source);
}

KvField::~KvField() {
    // Closing comes first, while the records and scrollbars it may work on still exist. Each close
    // has to lower m_openCount or the loop would not end.
    while (m_openCount > 0)
        close();
    delete m_hScrollbar;
    delete m_vScrollbar;
    forgetGlobalHandles();
    KvCardDataDeleteList(m_textRecords);
    KvCardDataDeleteList(m_scrollRecords);
    delete[] m_tabStops;
    delete[] m_tabAligns;
    delete m_paragraphIndex;
    KvValueRelease(KvValueRef(m_label));
}

KvControl *KvField::clone(bool place, uint32_t placement, bool invisible) {
    // The copy constructor reads the records, not m_paragraphs, so the text of an open field is
    // handed to its head record first.
    if (m_openCount > 0 && m_paragraphs != nullptr && m_textRecords != nullptr)
        m_textRecords->setParagraphs(m_paragraphs);
    KvField *copy = new (std::nothrow) KvField(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

void KvField::setLabel(KvStringRef label) {
    KvStringRef previous = m_label;
    // The new label is retained before the old one is released; otherwise setting the same string
    // again could free it in between.
    m_label = label != nullptr ? KvStringRef(KvValueRetain(KvValueRef(label))) : nullptr;
    KvValueRelease(KvValueRef(previous));
}

bool KvField::setTabStops(const uint16_t *stops, uint16_t count) {
    uint16_t *copy = nullptr;
    if (count > 0) {
        // The copy is made before the old array goes, so a failure changes nothing and the field's
        // own array may be passed in.
        copy = new (std::nothrow) uint16_t[count];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, stops, count * sizeof(uint16_t));
    }
    delete[] m_tabStops;
    m_tabStops = copy;
    m_tabStopCount = count;
    m_flags = count > 0 ? m_flags | kKvFieldFlagTabStops : m_flags & ~kKvFieldFlagTabStops;
    return true;
}

// Works like setTabStops but touches no flag; the number of alignments is independent of the
// number of stops.
bool KvField::setTabAligns(const int32_t *aligns, uint16_t count) {
    int32_t *copy = nullptr;
    if (count > 0) {
        copy = new (std::nothrow) int32_t[count];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, aligns, count * sizeof(int32_t));
    }
    delete[] m_tabAligns;
    m_tabAligns = copy;
    m_tabAlignCount = count;
    return true;
}

int32_t KvField::getVisibleTextWidth() {
    int32_t width = m_rect.width;
    // A border of 2 leaves the width unchanged. At width 200, a border of 1 gives 202 and a border
    // of 4 gives 196; a 20 pixel scrollbar then leaves 176.
    if (m_borderWidth != 0)
        width += 4 - 2 * m_borderWidth;
    if (getFlag(kKvObjectFlagShadow))
        width -= m_shadowOffset;
    if (m_vScrollbar != nullptr)
        width -= m_vScrollbar->getRect().width;
    return InVisibleRange(width);
}

int32_t KvField::getVisibleTextHeight() {
    // Unlike the width, the height gets no extra 4: 100 with a border of 2 gives 96.
    int32_t height = int32_t(m_rect.height) - 2 * m_borderWidth;
    if (getFlag(kKvObjectFlagShadow))
        height -= m_shadowOffset;
    if (m_hScrollbar != nullptr)
        height -= m_hScrollbar->getRect().height;
    return InVisibleRange(height);
}

int32_t KvField::getLayoutWidth() {
    // With margins of 8, a visible width of 200 gives 184; a visible width of 0 would give -16 and
    // is raised to 1.
    return std::max(getVisibleTextWidth() - m_leftMargin - m_rightMargin, 1);
}

// Takes two passes over the circular list, because the heights summed in the second depend on the
// line height settled after the first. The field's extent is overwritten even if the list is not
// the one shown.
void KvField::layoutParagraphs(KvParagraph *paragraphs, bool force) {
    if (paragraphs == nullptr)
        return;
    int32_t widest = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    KvParagraph *paragraph = paragraphs;
    do {
        // The parent is set before the layout, so that a list made elsewhere is measured as this
        // field's text.
        paragraph->setParent(this);
        paragraph->layout(force, false);
        int32_t width = 0, a = 0, d = 0;
        paragraph->getExtents(width, a, d);
        widest = std::max(widest, width);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
        paragraph = paragraph->next();
    } while (paragraph != paragraphs);
    m_textWidth = widest;
    m_largestDescent = descent;
    // With a text height of 20, a largest descent of 5 gives an ascent of 15, and a descent of 24
    // gives -4.
    if (getFlag(kKvFieldFlagFixedLineHeight)) {
        m_fixedLineHeight = getTextHeight();
        // Kept signed: a descent past the line height gives a negative
        // ascent rather than a huge one.
        m_fixedAscent = m_fixedLineHeight - descent;
    } else {
        m_fixedLineHeight = 0;
        m_fixedAscent = ascent;
    }
    // Summed in 64 bits so that a long text can't wrap around; a negative height counts as 0 and
    // the stored total stops at the 32-bit maximum.
    uint64_t total = 0;
    paragraph = paragraphs;
    do {
        total += uint64_t(std::max(paragraph->getHeight(m_fixedLineHeight), 0));
        paragraph = paragraph->next();
    } while (paragraph != paragraphs);
    m_textHeightTotal = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}
