// The interface every object draws through: an immediate-mode API in engine
// units (16-bit integer coordinates, engine colours, inks, line and fill
// styles, patterns). The graphics context draws each call into a library
// context; a recording context for printing answers the same operations.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"

struct KvBitmapEffects;
struct KvFont;
struct KvGradientFill;
struct KvPath;
struct KvPattern;

// The engine's drawing modes 0..49 ("Interface.InkNames").
typedef uint8_t KvInk;

enum : uint16_t {
    kKvDrawingContextTypeScreen = 0,
    kKvDrawingContextTypePrinter = 2,
};

enum : uint16_t {
    kKvLineStyleSolid = 0,
    kKvLineStyleDashed = 1,
};
enum : uint16_t {
    kKvCapStyleButt = 1,
    kKvCapStyleRound = 2,
    kKvCapStyleSquare = 3,
    // Arrow bits that travel with the cap code.
    kKvCapArrowBits = 0x0C,
};
enum : uint16_t {
    kKvJoinStyleRound = 0,
    kKvJoinStyleMiter = 1,
    kKvJoinStyleBevel = 2,
};
enum : uint16_t {
    kKvFillStyleSolid = 0,
    kKvFillStyleTiled = 1,
    kKvFillStyleStippled = 2,
    kKvFillStyleOpaqueStippled = 3,
};
// Any other quality draws without antialiasing.
constexpr uint16_t kKvQualityAntialiased = 1;

struct KvSegment {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};

enum : uint8_t {
    kKvImageDescriptorHasTransform = 1 << 0,
    kKvImageDescriptorHasCenter = 1 << 1,
};

// What an image hands to drawImage.
struct KvImageDescriptor {
    uint8_t flags;
    KvGAffineTransform transform;
    // User units; times the scales it gives image pixels (nine-slice).
    KvGRectangle center;
    int32_t filter;
    // Image pixels per user unit (2 for an image made for a 2x display);
    // 0 counts as 1.
    float xScale;
    float yScale;
    KvGImageRef image;
    // For a printing context, the picture's own encoded bytes when it is
    // kept as GIF, JPEG or PNG (borrowed from the image until the card is
    // printed), with their format: 1 PNG, 2 GIF, 3 JPEG; 0 none.
    const uint8_t *encodedBytes;
    uint32_t encodedLength;
    int32_t encodedFormat;
};

class KvDrawingContext {
public:
    virtual ~KvDrawingContext() = default;

    virtual void begin(bool force) = 0;
    // Opens a layer whose effects render when it ends; false when the
    // context refuses (the object then draws nothing).
    virtual bool beginWithEffects(const KvBitmapEffects *effects, const KvRectangle &rect) = 0;
    virtual void end() = 0;
    virtual uint16_t getType() = 0;
    // True when no platform view shows over what this context draws (a
    // snapshot): native layers then draw themselves into it.
    virtual bool drawsNativeLayers() { return false; }
    virtual bool changeGroupFlag(bool value) = 0;
    virtual void initialize() = 0;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void clipToRect(const KvRectangle &rect) = 0;
    // Replaces the clip by the rectangle grown to whole device pixels.
    virtual void setClip(const KvRectangle &rect) = 0;
    virtual KvRectangle getClip() = 0;
    virtual void clearClip() = 0;
    virtual void setOrigin(int16_t x, int16_t y) = 0;
    virtual void clearOrigin() = 0;
    virtual void setQuality(uint16_t quality) = 0;
    virtual void setInk(KvInk ink) = 0;
    virtual KvInk getInk() = 0;
    virtual void setOpacity(uint8_t opacity) = 0;
    virtual uint8_t getOpacity() = 0;
    virtual void setForeground(const KvColor &color) = 0;
    virtual void setBackground(const KvColor &color) = 0;
    // Lengths in units; a length 0 is drawn as 0.01.
    virtual void setDashes(uint16_t phase, const uint8_t *lengths, uint16_t count) = 0;
    virtual void setFillStyle(uint16_t style, KvPattern *pattern, int16_t x, int16_t y) = 0;
    virtual void getFillStyle(uint16_t &r_style, KvPattern *&r_pattern, int16_t &r_x, int16_t &r_y) = 0;
    virtual void setLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) = 0;
    virtual void getLineAttributes(uint16_t &r_width, uint16_t &r_style, uint16_t &r_cap, uint16_t &r_join) = 0;
    virtual void setMiterLimit(double limit) = 0;
    virtual double getMiterLimit() = 0;
    // Null, a kind of 0 or an empty ramp leave the paints as they are.
    virtual void setGradient(const KvGradientFill *gradient) = 0;

    virtual void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) = 0;
    virtual void drawLines(const KvPoint *points, uint16_t count, bool closed) = 0;
    virtual void drawSegments(const KvSegment *segments, uint16_t count) = 0;
    virtual void drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split,
                          int direction) = 0;
    // direction 1 is right-to-left; split 1 draws in short runs.
    virtual void drawTextSubstring(float x, int16_t y, KvStringRef text, KvIndexRange range, KvFont *font,
                                   bool opaque, int split, int direction) = 0;
    virtual void drawRect(const KvRectangle &rect, bool inside) = 0;
    virtual void fillRect(const KvRectangle &rect, bool inside) = 0;
    virtual void fillRects(const KvRectangle *rects, uint16_t count) = 0;
    virtual void fillPolygon(const KvPoint *points, uint16_t count) = 0;
    virtual void drawRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) = 0;
    virtual void fillRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) = 0;
    // Degrees, 0 at three o'clock, counter-clockwise on screen.
    virtual void drawArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) = 0;
    virtual void drawSector(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) = 0;
    virtual void fillArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) = 0;
    virtual void drawPath(const KvPath *path) = 0;
    virtual void fillPath(const KvPath *path, bool evenOdd) = 0;
    virtual void drawRawData(const uint8_t *bytes, uint32_t length, bool copy, const KvRectangle &source,
                             const KvRectangle &destination) = 0;
    virtual void reservedA() = 0;
    virtual void drawImage(const KvImageDescriptor &image, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh,
                           int16_t dx, int16_t dy) = 0;
    virtual void drawLink(KvStringRef link, const KvRectangle &region) = 0;
    virtual void drawAttachment(void *object, uint16_t width, uint16_t height) = 0;
    virtual bool drawTheme(int32_t part, const void *info) = 0;

    // Saves the library state and hands out the library context (no extra
    // reference); the caller leaves the state stack as it found it.
    virtual KvGContextRef lockGContext() = 0;
    virtual void unlockGContext(KvGContextRef context) = 0;
    virtual KvGAffineTransform getDeviceTransform() = 0;
    virtual uintptr_t reservedB() = 0;
    virtual void reservedC(uintptr_t value) = 0;
    virtual uint16_t getDepth() = 0;
    virtual KvColor getBlack() = 0;
    virtual KvColor getWhite() = 0;
    virtual KvColor getGray() = 0;
    virtual KvColor getBackgroundGray() = 0;
};
