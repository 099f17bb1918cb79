// The field control: styled text per card laid out in paragraphs. This is
// the part of the field the text layout and drawing read: its flags, tab
// stops and alignments, indent, direction, the laid-out extent of its text
// and the width its visible text area gives the layout.
#pragma once

#include <cstdint>

#include "engine/objects/control.h"

class KvParagraph;

// Flags of a field.
enum : uint32_t {
    kKvFieldFlagVGrid = 0x00000001,
    kKvFieldFlagHGrid = 0x00000002,
    kKvFieldFlagTextAlignMask = 0x00000600,
    kKvFieldFlagTraversalOn = 0x00002000,
    kKvFieldFlagAutoTab = 0x00004000,
    kKvFieldFlagDontSearch = 0x00008000,
    kKvFieldFlagDontWrap = 0x00010000,
    kKvFieldFlagFixedLineHeight = 0x00020000,
    kKvFieldFlagLockText = 0x00040000,
    kKvFieldFlagShowLines = 0x00080000,
    kKvFieldFlagSharedText = 0x00100000,
    kKvFieldFlagListBehavior = 0x00200000,
    kKvFieldFlagHScrollbar = 0x00400000,
    kKvFieldFlagVScrollbar = 0x00800000,
    kKvFieldFlagMultipleHilites = 0x01000000,
    kKvFieldFlagNoncontiguousHilites = 0x02000000,
    kKvFieldFlagTabStops = 0x04000000,
    kKvFieldFlagNoAutoHilite = 0x10000000,
    kKvFieldFlagToggleHilites = 0x20000000,
    kKvFieldFlagThreeDHilite = 0x40000000,
    kKvFieldFlagAutoArm = 0x80000000,
};

class KvField : public KvControl {
public:
    KvField();
    KvField(const KvField &) = delete;
    KvField &operator=(const KvField &) = delete;
    ~KvField() override;

    uint32_t getType() override { return kKvObjectTypeField; }
    const char *getTypeString() override { return "field"; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onField(this); }

    // The field width, plus 4 less twice the border width when there is a
    // border, less the shown shadow and the vertical scrollbar; 0 outside
    // 1..65534.
    int32_t getVisibleTextWidth();
    // The height less twice the border width, the shown shadow and the
    // horizontal scrollbar; 0 outside 1..65534.
    int32_t getVisibleTextHeight();
    // What the layout wraps at: visible text width less both margins, at
    // least 1.
    int32_t getLayoutWidth();

    int16_t getFirstIndent() const { return m_firstIndent; }
    void setFirstIndent(int16_t indent) { m_firstIndent = indent; }
    // Stops are copied; a count of 0 removes them.
    bool setTabStops(const uint16_t *stops, uint16_t count);
    bool setTabAligns(const int32_t *aligns, uint16_t count);
    uint16_t getTabStopCount() const { return m_tabStopCount; }
    const uint16_t *getTabStops() const { return m_tabStops; }
    uint16_t getTabAlignCount() const { return m_tabAlignCount; }
    const int32_t *getTabAligns() const { return m_tabAligns; }
    // -1 auto, 0 left to right, 1 right to left.
    int32_t getTextDirection() const { return m_textDirection; }
    void setTextDirection(int32_t direction) { m_textDirection = direction; }
    int32_t getFixedLineHeight() const { return m_fixedLineHeight; }
    int32_t getFixedAscent() const { return m_fixedAscent; }
    int32_t getLargestDescent() const { return m_largestDescent; }
    int32_t getTextWidth() const { return m_textWidth; }
    uint32_t getTextHeightTotal() const { return m_textHeightTotal; }
    int32_t getHScroll() const { return m_hScroll; }
    int32_t getVScroll() const { return m_vScroll; }
    uint16_t getScrollbarWidth() const { return m_scrollbarWidth; }
    // The first paragraph of the text shown; not owned here.
    KvParagraph *getParagraphs() const { return m_paragraphs; }
    void setParagraphs(KvParagraph *paragraphs) { m_paragraphs = paragraphs; }
    // Lays out every paragraph of the list with the field as owner and
    // records the widest, the largest ascent and descent, the fixed line
    // height and the total height.
    void layoutParagraphs(KvParagraph *paragraphs, bool force);

protected:
    KvParagraph *m_paragraphs = nullptr;
    int32_t m_hScroll = 0;
    int32_t m_vScroll = 0;
    uint32_t m_textHeightTotal = 0;
    // 32-bit: a paragraph may be wider than 65,535 pixels.
    int32_t m_textWidth = 0;
    int16_t m_firstIndent = 0;
    // Signed 32-bit: a tall run's descent may pass the fixed line height.
    int32_t m_fixedAscent = 0;
    int32_t m_largestDescent = 0;
    int32_t m_fixedLineHeight = 0;
    uint16_t m_scrollbarWidth = 20;
    uint16_t m_tabStopCount = 0;
    uint16_t *m_tabStops = nullptr;
    uint16_t m_tabAlignCount = 0;
    int32_t *m_tabAligns = nullptr;
    KvControl *m_vScrollbar = nullptr;
    KvControl *m_hScrollbar = nullptr;
    int32_t m_textDirection = -1;
    int32_t m_cursorMovement = 0;
};
