// The laid-out lines of a paragraph and their tab-separated segments. A
// line holds a stretch of the paragraph's runs and of its segment list; a
// segment is placed at a tab stop and its runs are ordered for right-to-left
// text. Positions are 32-bit so that long unwrapped lines stay in place.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "foundation/kv_base.h"

class KvBlock;
class KvDrawingContext;
class KvLine;
class KvParagraph;

class KvLineSegment : public KvDLListNode {
public:
    KvLineSegment *next() const { return static_cast<KvLineSegment *>(Next()); }
    KvLineSegment *prev() const { return static_cast<KvLineSegment *>(Prev()); }

    // Fits the segment's runs into width w; the new line holding what does
    // not fit, or none.
    KvLine *fit(float w);
    // Orders the runs visually, places them and raises the line's metrics.
    void reorder();
    // The sum of the runs' widths.
    float measureWidth();
    // Where the content starts for the alignment.
    float getContentStart(float x) const;
    void draw(KvDrawingContext *context, float x, int32_t baseline, int32_t selectionStart, int32_t selectionEnd,
              KvStringRef text, uint16_t defaultStyle);
    bool endsWithTab() const;

    KvLine *line = nullptr;
    KvBlock *firstBlock = nullptr;
    KvBlock *lastBlock = nullptr;
    KvBlock *visualFirst = nullptr;
    KvBlock *visualLast = nullptr;
    int32_t left = 0;
    int32_t right = 0;
    float width = 0;
    uint16_t padding = 0;
    uint8_t alignment = 0;
};

enum : uint8_t {
    kKvSegmentAlignLeft = 0,
    kKvSegmentAlignCenter = 1,
    kKvSegmentAlignRight = 2,
};

class KvLine : public KvDLListNode {
public:
    explicit KvLine(KvParagraph *paragraph) : paragraph(paragraph) {}

    KvLine *next() const { return static_cast<KvLine *>(Next()); }
    KvLine *prev() const { return static_cast<KvLine *>(Prev()); }

    // Takes the runs from first to last and cuts them into segments at tabs.
    void setBlocks(KvBlock *first, KvBlock *last);
    // Places the segments (wrapping into available width W when asked);
    // the new line holding what did not fit, or none.
    KvLine *layout(bool wrap, float available);
    // The stop of tab n from position x.
    int32_t getTabStop(uint32_t n, int32_t x) const;

    void getRange(int32_t &r_start, int32_t &r_length) const;
    int32_t getStart() const;
    int32_t getEnd() const;
    int32_t getWidth() const;
    float getHeight() const { return ascent + descent + leading; }
    void markDirty() { dirtyWidth = width > 1 ? width : 1; }
    void clearDirty() { dirtyWidth = 0; }

    // --- hit testing and drawing ---
    int32_t getIndexAtX(float x, bool nearest, bool trailing);
    // At a boundary, the run before it when affinity is set.
    float getXOfIndex(int32_t index, bool affinity);
    void draw(KvDrawingContext *context, float x, int32_t baseline, int32_t selectionStart, int32_t selectionEnd,
              KvStringRef text, uint16_t defaultStyle);
    // The segment holding the run.
    KvBlock *findBlock(int32_t index, bool affinity) const;

    KvParagraph *paragraph;
    KvBlock *firstBlock = nullptr;
    KvBlock *lastBlock = nullptr;
    KvLineSegment *firstSegment = nullptr;
    KvLineSegment *lastSegment = nullptr;
    float width = 0;
    float dirtyWidth = 0;
    float ascent = 0;
    float descent = 0;
    float leading = 0;
    int32_t alignmentOffset = 0;
};
