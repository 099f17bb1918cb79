// A paragraph of styled text: its text without the line end, the style runs
// that cover it, its attribute record, its share of the cursor and
// selection, and, once laid out, its lines and segments. Paragraphs are
// nodes of a circular list owned by a field's card text, a styled-text
// holder or whoever detached them. Indices are UTF-16 code units of the
// paragraph text. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_lists.h"
#include "engine/core/engine_types.h"
#include "engine/core/geometry.h"
#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

class KvBlock;
class KvDrawingContext;
class KvField;
class KvLine;
class KvLineSegment;
class KvObject;
class KvObjectVisitor;
struct KvFont;
struct KvStackFileContext;

// The longest paragraph text, and the longest a join may make.
constexpr int32_t kKvParagraphMaxLength = 0x7FFFFFFE;
constexpr int32_t kKvParagraphMaxJoinLength = 0x7FFFFFDE;
// Tags of the paragraph record, without and with its attribute record.
constexpr uint8_t kKvParagraphTag = 12;
constexpr uint8_t kKvParagraphTagWithAttributes = 26;
// No selection index.
constexpr int32_t kKvParagraphNoIndex = 0x7FFFFFFF;

// Counts the changes to any paragraph (text, runs, attributes, layout,
// making and deleting): what was learned of a list stays true while the
// count stays the same. Whoever relinks paragraphs notes it too.
uint64_t KvParagraphEditStamp();
void KvParagraphNoteEdit();

// State bits.
enum : uint8_t {
    kKvParagraphStateSelectedFromStart = 0x1,
    kKvParagraphStateSelectedToEnd = 0x2,
    kKvParagraphStateRunsChanged = 0x4,
};

// Presence bits of KvParagraphAttrs.
enum : uint32_t {
    kKvParagraphAttrTextAlign = 0x1,
    kKvParagraphAttrListStyle = 0x2,
    kKvParagraphAttrFirstIndent = 0x4,
    kKvParagraphAttrLeftIndent = 0x8,
    kKvParagraphAttrRightIndent = 0x10,
    kKvParagraphAttrSpaceAbove = 0x20,
    kKvParagraphAttrSpaceBelow = 0x40,
    kKvParagraphAttrTabStops = 0x80,
    kKvParagraphAttrBackColor = 0x100,
    kKvParagraphAttrBorderWidth = 0x200,
    kKvParagraphAttrListIndent = 0x400,
    kKvParagraphAttrHGrid = 0x800,
    kKvParagraphAttrVGrid = 0x1000,
    kKvParagraphAttrBorderColor = 0x2000,
    kKvParagraphAttrDontWrap = 0x4000,
    kKvParagraphAttrPadding = 0x8000,
    kKvParagraphAttrHidden = 0x10000,
    kKvParagraphAttrMetadata = 0x20000,
    kKvParagraphAttrListIndex = 0x40000,
    kKvParagraphAttrTabAlign = 0x80000,
    kKvParagraphAttrPresenceMask = 0xFFFFF,
};

// Booleans of KvParagraphAttrs.
enum : uint8_t {
    kKvParagraphVGrid = 0x1,
    kKvParagraphHGrid = 0x2,
    kKvParagraphDontWrap = 0x4,
    kKvParagraphHidden = 0x8,
};

enum : uint32_t {
    kKvListStyleNone = 0,
    kKvListStyleDisc = 1,
    kKvListStyleCircle = 2,
    kKvListStyleSquare = 3,
    kKvListStyleDecimal = 4,
    kKvListStyleLowerLatin = 5,
    kKvListStyleUpperLatin = 6,
    kKvListStyleLowerRoman = 7,
    kKvListStyleUpperRoman = 8,
    kKvListStyleSkip = 9,
};

struct KvParagraphAttrs {
    // Bits 0-19 presence, 20-21 alignment, 22-25 list style, 26-29 depth - 1.
    uint32_t flags = 0;
    uint8_t booleans = 0;
    uint8_t borderWidth = 0;
    uint8_t padding = 0;
    // First indent and list indent share one value.
    int16_t firstIndent = 0;
    int16_t leftIndent = 0;
    int16_t rightIndent = 0;
    int16_t spaceAbove = 0;
    int16_t spaceBelow = 0;
    uint16_t tabStopCount = 0;
    uint16_t *tabStops = nullptr;
    // Unsigned: scripts and files give 0-65535.
    uint16_t listIndex = 0;
    uint32_t backColor = 0;
    uint32_t borderColor = 0;
    KvStringRef metadata = nullptr;
    uint16_t tabAlignCount = 0;
    int32_t *tabAligns = nullptr;

    KvParagraphAttrs() = default;
    KvParagraphAttrs(const KvParagraphAttrs &) = delete;
    KvParagraphAttrs &operator=(const KvParagraphAttrs &) = delete;
    ~KvParagraphAttrs();
    // A deep copy; none when memory runs out.
    KvParagraphAttrs *copy() const;
    uint32_t getAlignment() const { return (flags >> 20) & 3; }
    uint32_t getListStyle() const { return (flags >> 22) & 0xF; }
    uint32_t getListDepth() const { return ((flags >> 26) & 0xF) + 1; }
    void setAlignment(uint32_t value) { flags = (flags & ~(3u << 20)) | ((value & 3) << 20); }
    void setListStyle(uint32_t value) { flags = (flags & ~(0xFu << 22)) | ((value & 0xF) << 22); }
    void setListDepth(uint32_t depth) { flags = (flags & ~(0xFu << 26)) | (((depth - 1) & 0xF) << 26); }
};

// Presence flags of KvParagraphStyle.
enum : uint8_t {
    kKvParagraphStyleTextAlign = 0x1,
    kKvParagraphStyleListStyle = 0x2,
    kKvParagraphStyleFirstIndent = 0x4,
    kKvParagraphStyleLeftIndent = 0x8,
    kKvParagraphStyleRightIndent = 0x10,
    kKvParagraphStyleSpaceAbove = 0x20,
    kKvParagraphStyleSpaceBelow = 0x40,
    kKvParagraphStyleTabStops = 0x80,
    // Second flags.
    kKvParagraphStyleTabAlign = 0x1,
    kKvParagraphStyleBackColor = 0x2,
    kKvParagraphStyleBorderWidth = 0x4,
    kKvParagraphStyleListIndent = 0x8,
    kKvParagraphStyleHGrid = 0x10,
    kKvParagraphStyleVGrid = 0x20,
    kKvParagraphStyleBorderColor = 0x40,
    kKvParagraphStyleDontWrap = 0x80,
    // Third flags.
    kKvParagraphStylePadding = 0x1,
    kKvParagraphStyleMetadata = 0x2,
    kKvParagraphStyleListIndex = 0x4,
};

// The flat form of a paragraph's attributes; arrays and metadata borrowed.
struct KvParagraphStyle {
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    uint8_t flags3 = 0;
    // Bits 0-1 alignment, 2-5 list style, 6-9 list depth - 1.
    uint32_t packed = 0;
    uint8_t booleans = 0;
    uint8_t borderWidth = 0;
    uint8_t padding = 0;
    int16_t listIndent = 0;
    int16_t firstIndent = 0;
    int16_t leftIndent = 0;
    int16_t rightIndent = 0;
    int16_t spaceAbove = 0;
    int16_t spaceBelow = 0;
    uint16_t tabStopCount = 0;
    const uint16_t *tabStops = nullptr;
    uint16_t tabAlignCount = 0;
    const int32_t *tabAligns = nullptr;
    uint32_t backColor = 0;
    uint32_t borderColor = 0;
    KvStringRef metadata = nullptr;
    uint16_t listIndex = 0;
};

// deleteRange modes.
enum : uint32_t {
    kKvDeleteLeavePlainRun = 0,
    kKvDeleteOnly = 1,
    kKvDeleteLeaveStyledRun = 2,
};

// What the field hands down to the drawing of a paragraph.
struct KvParagraphDrawInfo {
    int32_t x = 0;
    int32_t y = 0;
    int32_t fixedAscent = 0;
    int32_t largestDescent = 0;
    int32_t foundStart = 0;
    int32_t foundEnd = 0;
    int32_t compositionStart = 0;
    int32_t compositionEnd = 0;
    int32_t clauseStart = 0;
    int32_t clauseEnd = 0;
    int32_t textWidth = 0;
    int32_t height = 0;
    uint16_t textStyle = 0;
};

class KvParagraph : public KvDLListNode {
public:
    KvParagraph();
    // Same owner, text, runs, attributes and direction; no lines, cursor 0,
    // no selection.
    KvParagraph(const KvParagraph &source);
    KvParagraph &operator=(const KvParagraph &) = delete;
    ~KvParagraph() override;

    KvParagraph *next() const { return static_cast<KvParagraph *>(Next()); }
    KvParagraph *prev() const { return static_cast<KvParagraph *>(Prev()); }

    // --- owner and text ---
    void setParent(KvObject *owner) { m_owner = owner; }
    KvObject *getParent() const { return m_owner; }
    // The owner when it is a field.
    KvField *getField() const;
    // An immutable copy (retained by the caller).
    KvStringRef getText() const;
    // Borrowed; valid until the next edit.
    KvStringRef peekText() const { return m_text; }
    int32_t getLength() const;
    KvUnichar getCharAt(int32_t index) const;
    bool setText(KvStringRef text);
    void resetBlocks();
    void open(KvFont *ownerFont);
    void close();
    bool isOpen() const { return m_openCount > 0; }
    KvFont *getOwnerFont() const { return m_ownerFont; }
    KvBlock *appendTextAsBlock(KvStringRef text);
    void insertText(KvStringRef text, KvIndexRange range);
    bool insertTextWithBreaks(KvStringRef text);
    void deleteRange(int32_t start, int32_t end, uint32_t mode);
    void deleteSelection();
    KvParagraph *split(int32_t index);
    KvParagraph *splitAtCursor() { return split(m_cursor); }
    // False when the joined text would pass the limit; both then stay.
    bool join(bool keepAttributes);
    KvParagraph *copyRange(int32_t start, int32_t end);
    KvParagraph *copySelection();

    // --- runs ---
    KvBlock *getBlocks();
    KvBlock *findBlock(int32_t index, bool forInsertion, bool useAffinity);
    void mergeBlocks();
    bool removeEmptyBlocks(KvBlock *from);
    bool recomputeFonts(KvFont *ownerFont);
    bool imageDeleted(KvObject *image, bool clear);
    // Pairs (first, last) of flagged stretches meeting [start, end], in
    // code units of the field text.
    void getFlaggedRanges(int32_t start, int32_t end, int32_t offset, std::vector<int32_t> &r_pairs);
    bool visit(uint32_t options, uint32_t depth, KvObjectVisitor *visitor);

    // --- attributes ---
    KvParagraphAttrs *getAttributes() const { return m_attributes; }
    // Made when absent; none when memory runs out.
    KvParagraphAttrs *ensureAttributes();
    void copyAttributes(const KvParagraph *from);
    void clearAttributes();
    void dropEmptyAttributes();
    void exportStyle(KvParagraphStyle &r_style) const;
    // The record becomes the style's present values (arrays copied); no
    // record when none is present. False when memory runs out.
    bool importStyle(const KvParagraphStyle &style);
    void setListIndent(int16_t indent);
    void setFirstIndent(int16_t indent);
    void setListStyle(uint32_t style);
    void setListDepth(uint32_t depth);
    // One attribute at a time (paragraph_attributes.cpp): a null value
    // removes it. Alignment 0-3; a list index is raised to at least 1.
    void setTextAlign(const uint32_t *alignment);
    void setListIndex(const uint32_t *index);
    // Removes the list indent and zeroes the indent it shares.
    void removeListIndent();
    // The first indent beside a list indent, which stays.
    void setFirstIndentKeepingList(const int16_t *indent);
    void setLeftIndent(const int16_t *indent);
    void setRightIndent(const int16_t *indent);
    void setSpaceAbove(const uint16_t *space);
    void setSpaceBelow(const uint16_t *space);
    // No stops, or no alignments, remove the attribute; both are copied.
    bool setTabStops(const uint16_t *stops, uint16_t count);
    bool setTabAlign(const int32_t *alignments, uint16_t count);
    // Colours as 0xRRGGBB.
    void setBackgroundColor(const uint32_t *rgb);
    void setBorderColor(const uint32_t *rgb);
    void setBorderWidth(const uint8_t *width);
    void setPadding(const uint8_t *padding);
    void setHGrid(const bool *on);
    void setVGrid(const bool *on);
    void setDontWrap(const bool *on);
    // False removes the attribute.
    void setHidden(bool hidden);
    // An empty string is kept as present.
    void setMetadata(KvStringRef metadata);
    // The keys of a styledText "style" array (any case) that are present.
    void setStyleFromArray(KvArrayRef style);

    // --- cursor and selection ---
    int32_t getCursor() const { return m_cursor; }
    void setCursor(int32_t index) { m_cursor = index; }
    uint8_t getAffinity() const { return m_affinity; }
    void setAffinity(uint8_t affinity) { m_affinity = affinity; }
    int32_t getSelectionStart() const { return m_selectionStart; }
    int32_t getSelectionEnd() const { return m_selectionEnd; }
    void setSelection(int32_t start, int32_t end) {
        m_selectionStart = start;
        m_selectionEnd = end;
        m_selectionAnchor = start;
    }
    int32_t getSelectionAnchor() const { return m_selectionAnchor; }
    // The anchor goes to the end of the selection it is not at.
    void swapAnchor();
    uint8_t getState() const { return m_state; }
    void changeState(uint8_t set, uint8_t mask) { m_state = uint8_t((m_state & ~mask) | set); }
    int32_t getTextDirection() const { return m_textDirection; }
    void setTextDirection(int32_t direction) {
        m_textDirection = direction;
        KvParagraphNoteEdit();
    }
    // Where the shown list's index of the owning field keeps it.
    uint32_t getIndexSlot() const { return m_indexSlot; }
    void setIndexSlot(uint32_t slot) { m_indexSlot = slot; }
    bool needsLayout() const { return m_layoutNeeded; }
    void setNeedsLayout() {
        m_layoutNeeded = true;
        KvParagraphNoteEdit();
    }

    // --- stored form (paragraph_record.cpp) ---
    // The record after its tag (26: with attributes). Runs are read while
    // the next byte is 13 or 27; the byte after them is given back. A run
    // whose range does not follow the previous one or starts past the text
    // fails the read (status 2); one reaching past it is cut.
    KvIoStatus load(KvIoHandle *handle, uint32_t version, bool hasAttributes, KvStackFileContext &context);
    // Merges equal runs, then writes the tag, text, attributes and runs.
    // Before 7000 a text longer than its 16-bit length can hold fails
    // (status 2), unless the context allows cutting it.
    KvIoStatus save(KvIoHandle *handle, KvObject *owner, uint32_t version, KvStackFileContext &context);
    // The bytes after the attribute record's size field.
    uint32_t getAttributesSize(uint32_t version) const;
    // 8100 when a run's stored start or length needs 32 bits, else 2400.
    uint32_t getMinimumFileVersion();

    // --- layout (paragraph_layout.cpp) ---
    bool layout(bool force, bool report);
    void deleteLines();
    KvLine *getLines() const { return m_lines; }
    KvLineSegment *&segments() { return m_segments; }
    KvLine *&lines() { return m_lines; }
    int32_t getHeight(int32_t fixedLineHeight);
    int32_t getWidth();
    void getExtents(int32_t &r_width, int32_t &r_ascent, int32_t &r_descent);
    bool fitLinesInHeight(int32_t fixedLineHeight, int32_t &x_height, KvLine *&x_line);
    bool fitLinesInHeightCounting(int32_t fixedLineHeight, int32_t &x_height, KvLine *&x_line, int32_t &x_count);
    void clearLinesDirty();
    // Whole rounded line height, or the fixed one.
    static int32_t lineHeight(const KvLine *line, int32_t fixedLineHeight);

    // --- effective attributes and geometry ---
    bool isHidden() const;
    uint32_t getListStyle() const;
    uint32_t getListDepth() const;
    bool getListIndex(uint16_t &r_index) const;
    uint32_t getEffectiveTextAlign() const;
    bool getEffectiveVGrid() const;
    bool getEffectiveHGrid() const;
    bool getEffectiveDontWrap() const;
    int32_t getEffectiveFirstIndent() const;
    int32_t getEffectivePadding() const;
    int32_t getOwnPadding() const;
    int32_t getEffectiveListIndent() const;
    int32_t getListLabelWidth() const;
    void getEffectiveTabStops(const uint16_t *&r_stops, uint16_t &r_count, bool &r_vgrid) const;
    void getEffectiveTabAligns(const int32_t *&r_aligns, uint16_t &r_count) const;
    bool isRightToLeft() const;
    int32_t getLeftIndent() const;
    int32_t getRightIndent() const;
    int32_t getSpaceAbove() const;
    int32_t getSpaceBelow() const;
    int32_t getBorderWidth() const;
    int32_t getLeftInset() const;
    int32_t getRightInset() const;
    int32_t getTopSpace() const;
    int32_t getBottomSpace() const;
    int32_t getTopBorderWidth() const;
    int32_t getBottomBorderWidth() const;
    bool joinsGridAbove() const;
    bool joinsGridBelow() const;
    int32_t getFixedGridWidth() const;
    void getWrapWidths(float &r_first, float &r_other) const;
    float getLineOffset(float available, const KvLine *line) const;
    float getLineX(const KvLine *line) const;
    void computeRects(int32_t x, int32_t y, int32_t textWidth, int32_t width, int32_t height, KvRectangle32 &r_border,
                      KvRectangle32 &r_content) const;
    // The field's layout width (at least 1), or a wide default without one.
    int32_t getTextWidth() const;
    // The first and last paragraphs of the owner's list.
    bool isFirstInText() const;
    bool isLastInText() const;

    // --- list labels (list_labels.cpp) ---
    uint32_t getListNumber(const KvParagraph *stop) const;
    // Native characters into the buffer (at least 32 bytes).
    void formatListLabel(const KvParagraph *stop, char *buffer, uint32_t &r_start, uint32_t &r_length) const;

    // --- drawing and hit testing (paragraph_draw.cpp, paragraph_hit.cpp) ---
    void draw(KvDrawingContext *context, const KvParagraphDrawInfo &info);
    void drawSelection(KvDrawingContext *context, KvLine *line, float x, int32_t y, int32_t lineHeight,
                       int32_t fillX, int32_t fillWidth, int32_t selectionStart, int32_t selectionEnd);
    void drawFoundBox(KvDrawingContext *context, KvLine *line, float x, int32_t y, int32_t lineHeight, int32_t start,
                      int32_t end);
    void drawCompositionUnderline(KvDrawingContext *context, KvLine *line, float x, int32_t y, int32_t lineHeight,
                                  int32_t start, int32_t end, int32_t clauseStart, int32_t clauseEnd);
    KvLine *getLineAt(int32_t index) const;
    bool getLineRangeAt(int32_t &x_index, int32_t &r_end) const;
    int32_t getLineHeightAt(int32_t index, int32_t fixedLineHeight) const;
    int32_t getYOfIndex(int32_t index, int32_t fixedLineHeight) const;
    void getIndexPoint(int32_t index, int32_t fixedLineHeight, int32_t &r_x, int32_t &r_y) const;
    // index -1 is the cursor; kind 1 the upper half, 2 the lower half.
    KvRectangle32 getCursorRect(int32_t index, int32_t fixedLineHeight, bool includeSpacing, uint32_t kind);
    KvRectangle32 getTextBounds(int32_t fixedLineHeight);
    void getRangeXExtent(int32_t &x_start, int32_t &x_end, int32_t &x_left, int32_t &x_right);
    void getChunkAtPoint(int32_t x, int32_t y, int32_t fixedLineHeight, int32_t &r_start, int32_t &r_end, bool word,
                         bool strict);
    void markLinesDirty(int32_t start, int32_t end);

    // --- click selection (paragraph_click.cpp) ---
    // The index under a point relative to the paragraph's top left.
    int32_t getIndexAtPoint(int32_t x, int32_t y, int32_t fixedLineHeight);
    // Selects from a press or drag at a point relative to the paragraph's
    // top left: -1 when the point lies above the paragraph, 1 below, 0
    // when it was handled here. previous is the answer of the paragraph
    // asked before (0 for the first asked).
    struct ClickSelection {
        int32_t fixedLineHeight = 0;
        bool extend = false;
        bool word = false;
        bool paragraph = false;
        bool newClick = false;
        bool shift = false;
        int32_t previous = 0;
        bool isFirst = false;
        bool isLast = false;
    };
    int32_t setSelectionFromPoint(int32_t x, int32_t y, const ClickSelection &click);

private:
    // Cuts runs at the level boundaries of the text.
    void assignLevels();
    void layoutWrapped();
    void layoutUnwrapped();
    KvIoStatus loadAttributes(KvIoHandle *handle, uint32_t version, KvStackFileContext &context);
    KvIoStatus saveAttributes(KvIoHandle *handle, uint32_t version) const;
    // The run holding index (a run boundary gives the run after it).
    KvBlock *blockHolding(int32_t index);

    KvObject *m_owner = nullptr;
    KvStringRef m_text = nullptr;
    KvBlock *m_blocks = nullptr;
    KvLineSegment *m_segments = nullptr;
    KvLine *m_lines = nullptr;
    int32_t m_cursor = 0;
    int32_t m_selectionStart = kKvParagraphNoIndex;
    int32_t m_selectionEnd = kKvParagraphNoIndex;
    int32_t m_selectionAnchor = kKvParagraphNoIndex;
    uint8_t m_lastMove = 0;
    uint8_t m_affinity = 1;
    int16_t m_openCount = 0;
    uint8_t m_state = 0;
    bool m_layoutNeeded = true;
    KvParagraphAttrs *m_attributes = nullptr;
    int32_t m_textDirection = -1;
    // The base level of the last layout.
    uint8_t m_baseLevel = 0;
    // The font the paragraph was opened with (not held).
    KvFont *m_ownerFont = nullptr;
    uint32_t m_indexSlot = 0;
};

// Calls function on each paragraph of the circular list from head on; the
// next paragraph is taken first, so function may unlink the one it gets.
template <typename F> void KvParagraphEach(KvParagraph *head, F function) {
    KvParagraph *paragraph = head;
    if (paragraph == nullptr)
        return;
    do {
        KvParagraph *next = paragraph->next();
        function(paragraph);
        paragraph = next;
    } while (paragraph != head);
}
