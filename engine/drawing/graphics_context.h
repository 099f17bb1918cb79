// The drawing context over one library context: each operation becomes
// library calls in the engine's conventions (inks as blend modes, engine
// line codes, half-pixel hairlines, shapes built in doubled integer units).
// The recorded ink, opacity, fill and line attributes are not part of the
// library's saved state: after restore the getters still answer the last
// values set.
#pragma once

#include "engine/drawing/drawing_context.h"

// The rectangle mapped to device pixels, grown to whole pixels there and
// mapped back.
KvGRectangle KvDeviceSnapRectangle(const KvGAffineTransform &device, const KvGRectangle &rect);

// Setters convert engine values to library ones, pass them to m_context and usually keep the
// engine value for the getters. Drawing calls build a path in m_context and stroke or fill it with
// the paint in force there, so attributes must be set before the drawing that uses them. The
// recorded line width matters beyond its getter: it decides how far shapes are inset. The object
// owns one reference to the context, one to the tile pattern, and the dash array.
class KvGraphicsContext : public KvDrawingContext {
public:
    // Retains the library context.
    explicit KvGraphicsContext(KvGContextRef context);
    // A new library context (the drawing context holds the only reference);
    // check isValid.
    KvGraphicsContext(uint32_t width, uint32_t height, bool alpha);
    // Draws into the caller's pixels; the destructor releases only the library context and doesn't
    // free them itself.
    KvGraphicsContext(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool alpha);
    ~KvGraphicsContext() override;
    // Copying is ruled out because a member-by-member copy would release the context and the
    // pattern, and free the dash array, twice.
    KvGraphicsContext(const KvGraphicsContext &) = delete;
    KvGraphicsContext &operator=(const KvGraphicsContext &) = delete;

    bool isValid() const { return KvGContextIsValid(m_context); }
    // The library context without a save.
    KvGContextRef getGContext() const { return m_context; }
    // True when the device transform had a fractional entry at construction. It isn't worked out
    // again if the transform changes later.
    bool isAntialiasingForced() const { return m_forceAntialiasing; }

    void begin(bool force) override;
    bool beginWithEffects(const KvBitmapEffects *effects, const KvRectangle &rect) override;
    void end() override;
    uint16_t getType() override;
    bool drawsNativeLayers() override { return m_drawsNativeLayers; }
    // A plain switch for the owner of the context, off at first; nothing in the drawing operations
    // here reads it.
    void setDrawsNativeLayers(bool draws) { m_drawsNativeLayers = draws; }
    bool changeGroupFlag(bool value) override;
    void initialize() override;

    void save() override;
    void restore() override;
    void clipToRect(const KvRectangle &rect) override;
    void setClip(const KvRectangle &rect) override;
    KvRectangle getClip() override;
    void clearClip() override;
    void setOrigin(int16_t x, int16_t y) override;
    void clearOrigin() override;
    void setQuality(uint16_t quality) override;
    void setInk(KvInk ink) override;
    KvInk getInk() override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() override;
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
    void drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split,
                  int direction) override;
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
    void reservedA() override;
    void drawImage(const KvImageDescriptor &image, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh, int16_t dx,
                   int16_t dy) override;
    void drawLink(KvStringRef link, const KvRectangle &region) override;
    void drawAttachment(void *object, uint16_t width, uint16_t height) override;
    bool drawTheme(int32_t part, const void *info) override;

    KvGContextRef lockGContext() override;
    void unlockGContext(KvGContextRef context) override;
    KvGAffineTransform getDeviceTransform() override;
    uintptr_t reservedB() override;
    void reservedC(uintptr_t value) override;
    uint16_t getDepth() override;
    KvColor getBlack() override;
    KvColor getWhite() override;
    KvColor getGray() override;
    KvColor getBackgroundGray() override;

private:
    // Sets the starting state once m_context exists; each constructor calls it last.
    void bind();
    // The inset of a stroked or filled shape's rectangle on every side.
    float strokeInset(bool inside) const;
    // Differs from strokeInset when inside is false: a fill then covers the whole rectangle, even
    // with a hairline, whereas a hairline stroke still moves in by half a unit.
    float fillInset(bool inside) const;
    // Adds a closed outline to the current path without beginning, stroking or filling it; the
    // caller does that around the call.
    void addRoundRect(const KvRectangle &rect, uint16_t cornerSize, float inset);
    // False when nothing is to be drawn.
    bool addArc(const KvRectangle &rect, uint16_t start, uint16_t angle, float inset, bool sector);

    // Holds one reference, released in the destructor. lockGContext and getGContext lend it
    // without adding another.
    KvGContextRef m_context;
    // Used only for the box behind opaque text; black from bind on.
    KvColor m_background;
    // The initial value is replaced by bind, which records 3 to match the library's starting blend
    // mode.
    KvInk m_ink = 0;
    uint8_t m_opacity = 255;
    // Tile origin given with the last tiled fill; other fill styles don't reset it.
    int16_t m_patternX = 0;
    int16_t m_patternY = 0;
    // Retained while the fill is tiled, null otherwise.
    KvPattern *m_pattern = nullptr;
    uint16_t m_fillStyle = kKvFillStyleSolid;
    // In whole engine units. 0 is a hairline, which strokeInset and fillInset treat as one unit
    // wide.
    uint16_t m_lineWidth = 0;
    uint16_t m_lineStyle = kKvLineStyleSolid;
    // Holds the cap without its arrow bits.
    uint16_t m_capStyle = kKvCapStyleButt;
    uint16_t m_joinStyle = kKvJoinStyleBevel;
    // Stays 0 until setMiterLimit is called; that 0 isn't passed to the library.
    double m_miterLimit = 0;
    // Kept even while the line is solid, together with the two fields below, so that switching to
    // dashed needs no new setDashes call.
    float m_dashPhase = 0;
    // Owned, from malloc, with m_dashCount entries; null exactly when the count is 0.
    float *m_dashLengths = nullptr;
    uint32_t m_dashCount = 0;
    // Set once by bind; while true, setQuality is ignored.
    bool m_forceAntialiasing = false;
    bool m_drawsNativeLayers = false;
};
