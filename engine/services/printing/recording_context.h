// A drawing context that draws nothing: every operation a card performs is
// kept as a mark in a display list with the clip, stroke and fill state in
// force, and the layers objects open for blending, opacity and effects
// become group marks. A print device makes one per card, lets the card draw
// into it, then replays the list: marks the device draws itself go to it,
// the rest are rendered in raster bands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/drawing/drawing_context.h"

struct KvBitmapEffects;

enum KvMarkKind : int32_t {
    kKvMarkLine = 1,
    kKvMarkPoints = 2,
    kKvMarkText = 3,
    kKvMarkRectangle = 4,
    kKvMarkRoundRectangle = 5,
    kKvMarkArc = 6,
    kKvMarkImage = 7,
    kKvMarkPicture = 8,
    kKvMarkTheme = 10,
    kKvMarkGroup = 11,
    kKvMarkLink = 12,
    kKvMarkPath = 13,
};

struct KvStrokeState {
    int16_t style;
    int16_t width;
    int16_t cap;
    int16_t join;
    uint8_t *dashes;
    uint16_t dashCount;
    uint16_t dashOffset;
    double miterLimit;
};

struct KvFillState {
    int16_t style;
    KvColor color;
    KvPattern *pattern;
    int16_t patternX;
    int16_t patternY;
    // Not retained: the drawing object keeps it until the replay.
    const KvGradientFill *gradient;
    KvFillState *replaced;
};

// Stroked marks have a stroke state (the fill state gives the colour);
// filled marks only a fill state.
struct KvMark {
    KvMarkKind kind;
    KvMark *next;
    KvMark *previous;
    KvRectangle clip;
    KvStrokeState *stroke;
    KvFillState *fill;
};

struct KvLineMark : KvMark {
    int16_t x1, y1, x2, y2;
};
struct KvPointsMark : KvMark {
    KvPoint *points;
    uint16_t count;
    bool closed;
};
struct KvTextMark : KvMark {
    KvFillState *background;
    KvFont *font;
    float x;
    int16_t y;
    // The whole string, retained, and the range drawn.
    KvStringRef text;
    KvIndexRange range;
    int split;
    int direction;
};
// The inset is the stroke width when the shape keeps inside its bounds,
// else 0.
struct KvRectangleMark : KvMark {
    KvRectangle rect;
    int16_t inset;
};
struct KvRoundRectangleMark : KvMark {
    KvRectangle rect;
    uint16_t radius;
    int16_t inset;
};
struct KvArcMark : KvMark {
    KvRectangle rect;
    uint16_t start;
    uint16_t angle;
    bool segment;
    int16_t inset;
};
struct KvImageMark : KvMark {
    KvImageDescriptor image;
    int16_t sx, sy;
    uint16_t sw, sh;
    int16_t dx, dy;
};
struct KvPictureMark : KvMark {
    const uint8_t *data;
    uint32_t length;
    KvRectangle source;
    KvRectangle destination;
};
// A native-look part: the theme's draw record, copied whole, which the
// installed painter draws when the mark is rendered.
struct KvThemeMark : KvMark {
    int32_t part;
    const uint8_t *record;
};
struct KvGroupMark : KvMark {
    KvMark *first;
    KvMark *last;
    uint8_t opacity;
    KvInk ink;
    const KvBitmapEffects *effects;
    KvRectangle effectRect;
};
struct KvLinkMark : KvMark {
    KvStringRef target;
    KvRectangle area;
};
struct KvPathMark : KvMark {
    // Retained.
    KvPath *path;
    bool evenOdd;
};

class KvRecordingContext : public KvDrawingContext {
public:
    // Records within the card area; the whole card is one group.
    explicit KvRecordingContext(const KvRectangle &area);
    ~KvRecordingContext() override;
    KvRecordingContext(const KvRecordingContext &) = delete;
    KvRecordingContext &operator=(const KvRecordingContext &) = delete;

    // --- replay ---
    // The root group, mark by mark, to the device or in bands.
    void replayToDevice();
    void replayGroup(KvGroupMark *group);
    // Draws the mark into the target; true when the stop mark was reached.
    bool renderMark(KvDrawingContext *target, KvMark *mark, KvMark *stop, const KvRectangle &band);
    // The card's marks from the first until the stop mark (all without one);
    // true when the stop mark was reached.
    bool renderMarks(KvDrawingContext *target, KvMark *stop, const KvRectangle &band);
    KvGroupMark *getRootGroup() const { return m_root; }

    // --- device hooks ---
    virtual bool deviceCanDraw(KvMark *mark) = 0;
    virtual void deviceDraw(KvMark *mark) = 0;
    // A library context to render the band into, or false.
    virtual bool deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) = 0;
    // The rendered band (null when there was none); the device releases it.
    virtual void deviceEndBand(const KvRectangle &band, KvGImageRef image) = 0;

    // --- the drawing context ---
    void begin(bool force) override;
    bool beginWithEffects(const KvBitmapEffects *effects, const KvRectangle &rect) override;
    void end() override;
    uint16_t getType() override { return kKvDrawingContextTypePrinter; }
    bool changeGroupFlag(bool) override { return false; }
    void initialize() override {}
    void save() override;
    void restore() override;
    void clipToRect(const KvRectangle &rect) override;
    void setClip(const KvRectangle &rect) override { m_clip = rect; }
    KvRectangle getClip() override { return m_clip; }
    void clearClip() override;
    void setOrigin(int16_t, int16_t) override {}
    void clearOrigin() override {}
    void setQuality(uint16_t) override {}
    void setInk(KvInk ink) override { m_ink = ink; }
    KvInk getInk() override { return m_ink; }
    void setOpacity(uint8_t opacity) override { m_opacity = opacity; }
    uint8_t getOpacity() override { return m_opacity; }
    void setForeground(const KvColor &color) override;
    void setBackground(const KvColor &color) override;
    void setDashes(uint16_t phase, const uint8_t *lengths, uint16_t count) override;
    void setFillStyle(uint16_t style, KvPattern *pattern, int16_t x, int16_t y) override;
    void getFillStyle(uint16_t &r_style, KvPattern *&r_pattern, int16_t &r_x, int16_t &r_y) override;
    void setLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) override;
    void getLineAttributes(uint16_t &r_width, uint16_t &r_style, uint16_t &r_cap, uint16_t &r_join) override;
    void setMiterLimit(double limit) override;
    double getMiterLimit() override;
    void setGradient(const KvGradientFill *gradient) override;
    void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
    void drawLines(const KvPoint *points, uint16_t count, bool closed) override;
    void drawSegments(const KvSegment *segments, uint16_t count) override;
    void drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split, int direction) override;
    void drawTextSubstring(float x, int16_t y, KvStringRef text, KvIndexRange range, KvFont *font, bool opaque,
                           int split, int direction) override;
    void drawRect(const KvRectangle &rect, bool inside) override;
    void fillRect(const KvRectangle &rect, bool inside) override;
    void fillRects(const KvRectangle *rects, uint16_t count) override;
    void fillPolygon(const KvPoint *points, uint16_t count) override;
    void drawRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) override;
    void fillRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) override;
    void drawArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) override;
    void drawSector(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) override;
    void fillArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) override;
    void drawPath(const KvPath *path) override;
    void fillPath(const KvPath *path, bool evenOdd) override;
    void drawRawData(const uint8_t *bytes, uint32_t length, bool copy, const KvRectangle &source,
                     const KvRectangle &destination) override;
    void reservedA() override {}
    void drawImage(const KvImageDescriptor &image, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh, int16_t dx,
                   int16_t dy) override;
    void drawLink(KvStringRef link, const KvRectangle &region) override;
    void drawAttachment(void *, uint16_t, uint16_t) override {}
    // Without a theme painter installed objects draw their own look, as in
    // the graphics context.
    bool drawTheme(int32_t part, const void *record) override;
    KvGContextRef lockGContext() override;
    void unlockGContext(KvGContextRef context) override;
    KvGAffineTransform getDeviceTransform() override;
    uintptr_t reservedB() override { return 0; }
    void reservedC(uintptr_t) override {}
    uint16_t getDepth() override { return 32; }
    KvColor getBlack() override;
    KvColor getWhite() override;
    KvColor getGray() override;
    KvColor getBackgroundGray() override;

private:
    struct ArenaBlock;
    struct GroupNode;

    void *allocate(size_t size);
    template <typename T>
    T *newMark(KvMarkKind kind, bool stroked, bool filled);
    KvStrokeState *writableStroke();
    KvFillState *writableFill();
    KvFillState *writableBackground();
    void beginGroup(bool force, const KvBitmapEffects *effects, const KvRectangle &effectRect);
    void recordRectangle(const KvRectangle &rect, bool stroked, bool inside);
    void recordArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool segment, bool stroked,
                   bool inside);
    void releaseMarks(KvGroupMark *group);
    void renderBand(KvMark *mark);
    bool renderOne(KvDrawingContext *target, KvMark *mark, KvMark *stop, const KvRectangle &band);
    void applyState(KvDrawingContext *target, const KvMark *mark, const KvRectangle &clip);
    void forgetAppliedState() { m_replayTarget = nullptr; }
    void applyInset(KvDrawingContext *target, const KvMark *mark, int16_t inset);
    int16_t insetFor(bool inside) const { return inside && m_stroke != nullptr ? m_stroke->width : 0; }

    KvInk m_ink;
    uint8_t m_opacity;
    KvRectangle m_clip;
    KvStrokeState *m_stroke;
    KvFillState *m_fill;
    KvFillState *m_background;
    // The last fill and background states made, linked to the ones before.
    KvFillState *m_fills;
    bool m_strokeReferenced;
    bool m_fillReferenced;
    bool m_backgroundReferenced;
    GroupNode *m_groups;
    KvGroupMark *m_root;
    KvRectangle *m_clips;
    uint32_t m_clipCapacity;
    uint32_t m_clipCount;
    ArenaBlock *m_arena;
    KvGContextRef m_locked;
    KvRectangle m_lockedClip;
    // The clip and states last given to the target of one render, so runs
    // of marks sharing them set them once.
    KvDrawingContext *m_replayTarget;
    KvRectangle m_replayClip;
    const KvStrokeState *m_replayStroke;
    const KvFillState *m_replayFill;
};
