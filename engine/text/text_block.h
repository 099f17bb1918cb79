// A style run of a paragraph: its range of the paragraph text, the
// attributes it sets over the field's, and the layout state the line layout
// keeps on it (cached width, x within its segment, visual order, embedding
// level). The flat run style is what the text export and import exchange.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

class KvDrawingContext;
class KvImage;
class KvObject;
class KvParagraph;
class KvLineSegment;
struct KvFont;
struct KvStackFileContext;

// Run flags.
enum : uint32_t {
    kKvBlockFlagFontReference = 0x8,
    kKvBlockFlagForeColor = 0x4000,
    kKvBlockFlagMetadata = 0x8000,
    kKvBlockFlagTextShift = 0x10000,
    kKvBlockFlagBackColor = 0x20000,
    kKvBlockFlagOldForeColorName = 0x40000,
    kKvBlockFlagMultipleSegments = 0x80000,
    kKvBlockFlagOldBackColorName = 0x100000,
    kKvBlockFlagLinkText = 0x200000,
    kKvBlockFlagImageSource = 0x400000,
    kKvBlockFlagFlagged = 0x800000,
    kKvBlockFlagTextFont = 0x1000000,
    kKvBlockFlagTextSize = 0x2000000,
    kKvBlockFlagTextStyle = 0x4000000,
    kKvBlockFlagLinkPressed = 0x8000000,
    kKvBlockFlagLinkVisited = 0x10000000,
    kKvBlockFlagUnicode = 0x20000000,
    // The flags that need an attribute record.
    kKvBlockFlagAttributeMask = 0x0763C000,
    kKvBlockCompareStrict = 0x3FA3C000,
    kKvBlockCompareLoose = 0x2723C000,
};

struct KvBlockAttrs {
    KvColor *foreColor = nullptr;
    KvColor *backColor = nullptr;
    KvStringRef linkText = nullptr;
    KvStringRef imageSource = nullptr;
    KvValueRef metadata = nullptr;
    // The image object the source resolved to while open; not owned.
    KvObject *image = nullptr;
    int16_t imageX = 0;
    int16_t imageY = 0;
    KvNameRef fontName = nullptr;
    uint16_t textSize = 0;
    uint16_t textStyle = 0;
    int16_t textShift = 0;
};

// Presence flags of KvRunStyle.
enum : uint8_t {
    kKvRunStyleForeColor = 0x1,
    kKvRunStyleBackColor = 0x2,
    kKvRunStyleLinkText = 0x4,
    kKvRunStyleImageSource = 0x8,
    kKvRunStyleMetadata = 0x10,
    kKvRunStyleFontName = 0x20,
    kKvRunStyleTextStyle = 0x40,
    kKvRunStyleTextSize = 0x80,
    // Second flags.
    kKvRunStyleTextShift = 0x1,
};

// Values are borrowed from the run they came from.
struct KvRunStyle {
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    uint32_t foreColor = 0; // 0xFFRRGGBB
    uint32_t backColor = 0;
    KvStringRef linkText = nullptr;
    KvStringRef imageSource = nullptr;
    KvValueRef metadata = nullptr;
    KvNameRef fontName = nullptr;
    uint16_t textStyle = 0;
    uint16_t textSize = 0;
    int16_t textShift = 0;
};

// Edges of a boxed run that open towards a neighbour with the same box.
enum : uint32_t {
    kKvBlockBoxOpenLeft = 0x1,
    kKvBlockBoxOpenRight = 0x2,
};

class KvBlock : public KvDLListNode {
public:
    KvBlock();
    // Same paragraph, flags, range and level; attributes copied deeply; no
    // layout state, closed.
    KvBlock(const KvBlock &source);
    KvBlock &operator=(const KvBlock &) = delete;
    ~KvBlock() override;

    KvBlock *next() const { return static_cast<KvBlock *>(Next()); }
    KvBlock *prev() const { return static_cast<KvBlock *>(Prev()); }

    KvParagraph *getParagraph() const { return m_paragraph; }
    void setParagraph(KvParagraph *paragraph) { m_paragraph = paragraph; }
    uint32_t getFlags() const { return m_flags; }
    bool getFlag(uint32_t mask) const { return (m_flags & mask) != 0; }
    // Only transient bits (flagged, pressed, visited, unicode); attribute
    // bits go through the setters.
    void changeFlags(uint32_t set, uint32_t mask);

    int32_t getIndex() const { return m_index; }
    int32_t getLength() const { return m_length; }
    int32_t getEnd() const { return m_index + m_length; }
    void getRange(int32_t &r_start, int32_t &r_length) const {
        r_start = m_index;
        r_length = m_length;
    }
    // A length change clears the cached width; an image run of length 0
    // loses its attributes.
    void setRange(int32_t start, int32_t length);
    void moveRange(int32_t startDelta, int32_t lengthDelta);
    // This run keeps [start, index), the copy linked after it takes the rest.
    KvBlock *split(int32_t index);
    // Loose ignores the flagged, pressed and visited bits.
    bool sameAttributes(const KvBlock *other, bool loose) const;

    // --- attributes: true and the value only when the run sets it ---
    bool getTextFont(KvNameRef &r_name) const;
    bool getTextSize(uint16_t &r_size) const;
    bool getTextStyle(uint16_t &r_style) const;
    bool getTextShift(int16_t &r_shift) const;
    bool getForeColor(KvColor &r_color) const;
    bool getBackColor(KvColor &r_color) const;
    KvStringRef getLinkText() const;
    KvStringRef getImageSource() const;
    // The empty string when none is set.
    KvValueRef getMetadata() const;
    bool hasImageSource() const { return getFlag(kKvBlockFlagImageSource); }

    // Null or 0 clears the attribute. Strings are interned.
    bool setTextFont(KvNameRef name);
    bool setTextSize(uint16_t size);
    bool setTextStyle(uint16_t style);
    void setTextShift(int16_t shift);
    bool setForeColor(const KvColor *color);
    bool setBackColor(const KvColor *color);
    bool setLinkText(KvStringRef text);
    bool setImageSource(KvStringRef source);
    bool setMetadata(KvValueRef metadata);
    void setLinkHilite(bool on);
    void freeAttributes();
    void clearStrings();
    void exportStyle(KvRunStyle &r_style) const;
    // Each present value through its setter; false when one fails.
    bool importStyle(const KvRunStyle &style);
    // True when the run's image source resolved to that image; with clear
    // the run forgets it.
    bool imageDeleted(KvObject *image, bool clear);

    // --- image runs (text_block_image.cpp) ---
    // The image the source resolved to while open, or null.
    KvImage *getShownImage() const;
    // True with the shown image's size; the run then measures, fits, draws
    // and hits as that picture.
    bool getImageSize(float &r_width, float &r_height) const;
    // A whole number is an image id, other text an image's name in the
    // owner's stack; the image found is opened and told of the owner.
    void resolveImage();
    // The shown image closed and forgotten (resolved again at the next open).
    void releaseImage();
    // Draws the shown image standing on the baseline at x; false for text.
    bool drawImage(KvDrawingContext *context, float x, int32_t baseline);

    // --- stored form (paragraph_record.cpp) ---
    // The record after its tag (27: extended). The range is as stored.
    KvIoStatus load(KvIoHandle *handle, uint32_t version, bool extended, KvStackFileContext &context);
    // The record with its tag; unicode says the text is stored as UTF-16
    // (always from 7000), which doubles the stored range.
    KvIoStatus save(KvIoHandle *handle, KvObject *owner, uint32_t version, bool unicode, int32_t start,
                    int32_t length, KvStackFileContext &context);
    // The bytes of an extended record's section (flags to metadata).
    uint32_t getAttributesSize(uint32_t version, bool fontReference) const;
    uint32_t getMinimumFileVersion() const;

    // --- open state and fonts ---
    void open(KvFont *ownerFont);
    void close();
    bool isOpen() const { return m_openCount > 0; }
    KvFont *getFont() const { return m_font; }
    // True when the resolved font differs; the cached width is then cleared.
    bool recomputeFont(KvFont *ownerFont);

    // --- layout state (line layout) ---
    // The cached width, measured when 0 (afresh for a printer context).
    float getWidth(KvDrawingContext *context);
    float getCachedWidth() const { return m_width; }
    void clearWidth() { m_width = 0; }
    // The width of [start, start + count): a final soft break, then a final
    // tab, are left out.
    float measure(KvDrawingContext *context, int32_t start, int32_t count);
    float getAscent() const;
    float getDescent() const;
    float getLeading() const;
    float getX() const { return m_x; }
    void setX(float x) { m_x = x; }
    uint16_t getVisualIndex() const { return m_visualIndex; }
    void setVisualIndex(uint16_t index) { m_visualIndex = index; }
    uint8_t getLevel() const { return m_level; }
    void setLevel(uint8_t level) { m_level = level; }
    bool isRightToLeft() const { return (m_level & 1) != 0; }
    KvLineSegment *getSegment() const { return m_segment; }
    void setSegment(KvLineSegment *segment) { m_segment = segment; }
    // Whether the run ends with a tab.
    bool endsWithTab() const;
    // Fits the run into width w: true when its end was reached without
    // overflow; the break position and whether some break fitted.
    bool fit(float w, int32_t &r_break, bool &r_fitted);

    // --- hit testing and drawing (paragraph drawing) ---
    int32_t getIndexAtX(float x, bool nearest, bool lastRun, bool trailing);
    float getXOfIndex(int32_t index);
    void draw(KvDrawingContext *context, float x, int32_t segmentLeft, int32_t segmentRight, int32_t baseline,
              int32_t selectionStart, int32_t selectionEnd, KvStringRef text, uint16_t defaultStyle,
              uint32_t boxEdges);
    void drawText(KvDrawingContext *context, float x, int32_t baseline, int32_t start, int32_t length,
                  uint16_t style);
    // The run's style word, or the default when it sets none.
    uint16_t getEffectiveStyle(uint16_t defaultStyle) const;

private:
    KvBlockAttrs *ensureAttributes();
    void dropAttributesIfUnused();
    bool setColorAttribute(KvColor *KvBlockAttrs::*member, uint32_t flag, const KvColor *color);
    bool setTextAttribute(KvStringRef KvBlockAttrs::*member, uint32_t flag, KvStringRef text);
    KvFont *resolveFont(KvFont *ownerFont);

    KvParagraph *m_paragraph = nullptr;
    uint32_t m_flags = kKvBlockFlagUnicode;
    KvBlockAttrs *m_attributes = nullptr;
    int32_t m_index = 0;
    int32_t m_length = 0;
    float m_width = 0;
    float m_x = 0;
    uint16_t m_openCount = 0;
    uint16_t m_visualIndex = 0;
    uint8_t m_level = 0;
    KvLineSegment *m_segment = nullptr;
    KvFont *m_font = nullptr;
};

// The break rule between two adjacent characters.
bool KvTextCanBreakBetween(KvCodepoint first, KvCodepoint second);
