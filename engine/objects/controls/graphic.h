// The vector-shape control: rectangles, rounded rectangles, polygons and
// curves, ovals and arcs, regular polygons and lines, each with an optional
// label, gradient fill and stroke. The shape kind lives in the low bits of
// the flags word; point kinds keep their rectangle equal to the points'
// bounds grown by the stroke extent unless dontResize is set.
#pragma once

#include <cstdint>

#include "engine/objects/controls/control.h"

struct KvGradientFill;
class KvGraphicEditTool;

// Bits of the flags word the graphic gives meaning to.
constexpr uint32_t kKvGraphicFlagKindMask = 0x7;
constexpr uint32_t kKvGraphicFlagFilled = 0x40;
constexpr uint32_t kKvGraphicFlagAlignCentre = 0x200;
constexpr uint32_t kKvGraphicFlagAlignRight = 0x400;
constexpr uint32_t kKvGraphicFlagRoundCaps = 0x4000;
constexpr uint32_t kKvGraphicFlagJoinRound = 0x8000;
constexpr uint32_t kKvGraphicFlagJoinMiter = 0x10000;
constexpr uint32_t kKvGraphicFlagMarkerDrawn = 0x20000;
constexpr uint32_t kKvGraphicFlagMarkerFilled = 0x40000;
constexpr uint32_t kKvGraphicFlagDontResize = 0x80000;
constexpr uint32_t kKvGraphicFlagHasDashes = 0x100000;
constexpr uint32_t kKvGraphicFlagStartArrow = 0x200000;
constexpr uint32_t kKvGraphicFlagEndArrow = 0x400000;
constexpr uint32_t kKvGraphicFlagShowName = 0x800000;
constexpr uint32_t kKvGraphicFlagAntialiased = 0x1000000;
constexpr uint32_t kKvGraphicFlagLabelStored = 0x2000000;
constexpr uint32_t kKvGraphicFlagSquareCaps = 0x4000000;
constexpr uint32_t kKvGraphicFlagFillRuleNone = 0x10000000;
constexpr uint32_t kKvGraphicFlagFillRuleNonZero = 0x20000000;

constexpr uint32_t kKvGraphicKindRectangle = 0;
constexpr uint32_t kKvGraphicKindRoundRect = 1;
constexpr uint32_t kKvGraphicKindPolygon = 2;
constexpr uint32_t kKvGraphicKindCurve = 3;
constexpr uint32_t kKvGraphicKindOval = 4;
constexpr uint32_t kKvGraphicKindRegular = 5;
constexpr uint32_t kKvGraphicKindLine = 6;
// Only a style code: stored as a rectangle with showName and no stroke.
constexpr uint32_t kKvGraphicKindText = 7;
// Only a style code: stored as an oval of 90 degrees.
constexpr uint32_t kKvGraphicKindArc = 8;

// The coordinate of both halves of a break point between runs.
constexpr int16_t kKvGraphicBreak = -32768;
// Point lists carry 16-bit counts.
constexpr uint32_t kKvGraphicMaxPoints = 65535;

extern const KvPropertyTable kKvGraphicPropertyTable;

// The extension record's presence bits.
constexpr uint32_t kKvGraphicExtensionMiterLimit = 0x1;
constexpr uint32_t kKvGraphicExtensionFillGradient = 0x2;
constexpr uint32_t kKvGraphicExtensionStrokeGradient = 0x4;
constexpr uint32_t kKvGraphicExtensionMargins = 0x8;

class KvGraphic : public KvControl {
public:
    KvGraphic();
    KvGraphic(const KvGraphic &source);
    ~KvGraphic() override;

    uint32_t getType() override { return kKvObjectTypeGraphic; }
    const char *getTypeString() override { return "graphic"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;
    void setRect(const KvRectangle &rectangle) override;
    // Fore (0) and back (1) colours and patterns drop the stroke and fill
    // gradients.
    void setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) override;
    void setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) override;
    void setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    bool maskHit(const KvRectangle &probe) override;

    // --- the mouse: point collection and edit tools (graphic_mouse.cpp) ---
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    bool mouseDoubleUp(uint32_t button) override;
    void drawSelectionHandles(KvDrawingContext *context) override;
    // 0 none, 1 fill gradient, 2 stroke gradient, 3 polygon.
    void setEditMode(uint32_t mode);
    uint32_t getEditMode() const;
    KvGraphicEditTool *getEditTool() const { return m_editTool; }
    // The tool's handles need drawing again.
    void invalidateEditHandles();
    // A replaced point list ends a drag of the polygon tool.
    void pointsReplaced();

    // Resize-drag flips: the following resizes give the mirrored shape.
    void flipHorizontal() override;
    void flipVertical() override;

    // --- geometry ---
    uint32_t getKind() const { return m_flags & kKvGraphicFlagKindMask; }
    bool isPointKind() const;
    KvRectangle growRectForStroke(const KvRectangle &rectangle) const;
    KvRectangle shrinkRectForStroke(const KvRectangle &rectangle) const;
    void fitRectToPoints();
    // Closes every run of a polygon; false when the list would pass 65535
    // points (the list is then unchanged). The list is malloc'd and may be
    // replaced.
    bool closePolygons(KvPoint *&x_points, uint16_t &x_count);
    void dropVertexCache();
    // polySides held to 3..65534 so the closed list fits a 16-bit count; a
    // new malloc'd list.
    bool computeRegularPolygon(KvPoint *&r_points, uint32_t &r_count) const;
    // The outline as points for any kind; a new malloc'd list.
    bool getEffectivePoints(KvPoint *&r_points, uint32_t &r_count) const;
    void setPoint(uint32_t index, int16_t x, int16_t y, bool finish);
    // The common redraw after a change, given the rectangle before it.
    void geometryChanged(const KvRectangle &old);
    void scaleGradient(KvGradientFill *gradient, const KvRectangle &rectangle);

    uint32_t getCapStyle() const;
    void setCapStyle(uint32_t style);
    uint32_t getJoinStyle() const;
    void setJoinStyle(uint32_t style);
    uint32_t getFillRule() const;
    void setFillRule(uint32_t rule);

    // --- fields (the property table and tests read them) ---
    uint16_t lineSize = 1;
    uint16_t angle = 0;
    uint16_t startAngle = 0;
    uint16_t arcAngle = 360;
    uint16_t roundRadius = 15;
    uint16_t arrowSize = 3;
    uint16_t polySides = 4;
    uint16_t dashCount = 0;
    uint16_t vertexCacheCount = 0;
    uint16_t pointCount = 0;
    uint16_t markerPointCount = 0;
    uint16_t markerLineSize = 1;
    // malloc'd arrays, or null.
    uint8_t *dashes = nullptr;
    KvPoint *vertexCache = nullptr;
    KvPoint *points = nullptr;
    KvPoint *markerPoints = nullptr;
    KvPoint *resizeReference = nullptr;
    KvRectangle resizeReferenceRect = {0, 0, 0, 0};
    // Retained; empty means the name serves as label.
    KvStringRef label;
    KvGradientFill *fillGradient = nullptr;
    KvGradientFill *strokeGradient = nullptr;
    float miterLimit = 10.0f;

    // Replaces the list (taking the malloc'd block) and drops the reference.
    void replacePoints(KvPoint *list, uint16_t count);
    void replaceMarkerPoints(KvPoint *list, uint16_t count);
    void replaceDashes(uint8_t *list, uint16_t count);
    void dropResizeReference();
    void replaceLabel(KvStringRef text);

    // Drawing helpers, open for the tests.
    void fillPolygons(KvDrawingContext *context, const KvPoint *list, uint32_t count);
    void strokePolylines(KvDrawingContext *context, const KvPoint *list, uint32_t count);
    void drawArrow(KvDrawingContext *context, KvPoint from, KvPoint tip);
    // The arrow head's reach beyond the line end; 64-bit products clamped.
    int32_t arrowLength() const;
    // Label baselines and line starts for given font metrics (the draw
    // measures each line with the font layer).
    struct LabelLine {
        int32_t x;
        int32_t baseline;
        int32_t width;
    };
    void layoutLabel(const KvRectangle &area, int32_t ascent, int32_t descent, int32_t leading,
                     const int32_t *widths, uint32_t lineCount, LabelLine *r_lines) const;

private:
    void drawLabel(KvDrawingContext *context, const KvRectangle &area);
    void startCollecting();
    bool collectMove(int32_t x, int32_t y);
    void stopCollecting(bool sendMouseMessage, bool dropLast);

    KvGraphicEditTool *m_editTool = nullptr;
    uint16_t m_pointRoom = 0;
    void setSlotForeground(KvDrawingContext *context, uint32_t slot);
};

// Keeps a 32-bit coordinate inside the 16-bit range.
int16_t KvGraphicClampCoordinate(int64_t value);
uint16_t KvGraphicClampExtent(int64_t value);
