// The graphics context: binding, state and the attribute operations.
#include "engine/drawing/graphics_context.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/objects/model/property_types.h"
#include "engine/drawing/effect_parameters.h"
#include "engine/drawing/gradient_fill.h"
#include "engine/drawing/pattern.h"
#include "engine/drawing/theme_items.h"

namespace {

// The screen's fixed colours.
constexpr KvColor kBlack{0, 0, 0};
constexpr KvColor kWhite{65535, 65535, 65535};
// Sixteen-bit channels that repeat one byte: 32896 is 128 * 257 and 49344 is 192 * 257, so the
// shift by 8 in setForeground gets back exactly 128 and 192.
constexpr KvColor kGray{32896, 32896, 32896};
constexpr KvColor kBackgroundGray{49344, 49344, 49344};

// Engine cap 1-3 and join 0-2 codes to the library's; -1 leaves the
// library's own.
int32_t LibraryCap(uint16_t cap) {
    // An unknown code gives -1 rather than a default style, so setLineAttributes skips the library
    // call and the cap set earlier stays in force.
    switch (cap) {
    case kKvCapStyleButt:
        return kKvGCapStyleButt;
    case kKvCapStyleRound:
        return kKvGCapStyleRound;
    case kKvCapStyleSquare:
        return kKvGCapStyleSquare;
    default:
        return -1;
    }
}

// Same contract as LibraryCap: a negative result means that the stroke join is left alone.
int32_t LibraryJoin(uint16_t join) {
    switch (join) {
    case kKvJoinStyleRound:
        return kKvGJoinStyleRound;
    case kKvJoinStyleMiter:
        return kKvGJoinStyleMiter;
    case kKvJoinStyleBevel:
        return kKvGJoinStyleBevel;
    default:
        return -1;
    }
}

// Gradient kinds 4-9 to the library's 1-6; linear (and 1, 2) to 0.
int32_t LibraryGradientKind(uint32_t kind) {
    // The range test comes before the subtraction because kind is unsigned: linear, 3, would wrap
    // around. Conical, 5, gives 5 - 4 + 1 = 2.
    return kind >= kKvGradientFillKindRadial && kind <= kKvGradientFillKindSqrtXY
               ? int32_t(kind - kKvGradientFillKindRadial + 1)
               : 0;
}

// True for 2 and -3, false for 0.5; a NaN compares unequal to itself and so counts as not whole.
bool IsInteger(float value) { return std::floor(value) == value; }

} // namespace

// Takes a reference of its own, which the destructor gives back; the caller's reference is
// untouched.
KvGraphicsContext::KvGraphicsContext(KvGContextRef context) : m_context(KvGContextRetain(context)) { bind(); }

// The created context arrives with the reference that the destructor releases, so there is no
// retain here as there is in the wrapping constructor.
KvGraphicsContext::KvGraphicsContext(uint32_t width, uint32_t height, bool alpha) : m_context(nullptr) {
    KvGContextCreate(width, height, alpha, &m_context);
    bind();
}

KvGraphicsContext::KvGraphicsContext(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool alpha)
    : m_context(nullptr) {
    KvGContextCreateWithPixels(width, height, stride, pixels, alpha, &m_context);
    bind();
}

// Drops the three things this object owns: its reference to the tile pattern, its reference to the
// library context and the malloc'd dash array, which therefore needs free and not delete.
KvGraphicsContext::~KvGraphicsContext() {
    KvPatternRelease(m_pattern);
    KvGContextRelease(m_context);
    std::free(m_dashLengths);
}

// Shared tail of the three constructors. It runs after m_context is set, since it reads the device
// transform from it and writes the first library settings to it.
void KvGraphicsContext::bind() {
    m_background = getBlack();
    // Binding leaves the library at source over and full opacity: the
    // recorded ink and opacity say so until they are set.
    m_ink = 3;
    m_opacity = 255;
    KvGAffineTransform device = KvGContextGetDeviceTransform(m_context);
    // Anything but whole-number entries would put edges between pixels.
    m_forceAntialiasing = !IsInteger(device.a) || !IsInteger(device.b) || !IsInteger(device.c) ||
                          !IsInteger(device.d) || !IsInteger(device.tx) || !IsInteger(device.ty);
    // Switched on once here; setQuality then leaves the setting alone for the life of the object.
    // A device scale of 1.5 forces it, a scale of 2 with whole offsets does not.
    if (m_forceAntialiasing)
        KvGContextSetShouldAntialias(m_context, true);
    KvGContextSetFlatness(m_context, 1.0f / 16);
}

void KvGraphicsContext::begin(bool force) { KvGContextBegin(m_context, force); }

// The result is true whatever the effect layer does, so callers learn nothing about failure from
// it.
bool KvGraphicsContext::beginWithEffects(const KvBitmapEffects *effects, const KvRectangle &rect) {
    KvEffectLayerBegin(m_context, effects, rect);
    return true;
}

void KvGraphicsContext::end() { KvGContextEnd(m_context); }

uint16_t KvGraphicsContext::getType() { return kKvDrawingContextTypeScreen; }

bool KvGraphicsContext::changeGroupFlag(bool) { return true; }

void KvGraphicsContext::initialize() {}

void KvGraphicsContext::save() { KvGContextSave(m_context); }

void KvGraphicsContext::restore() { KvGContextRestore(m_context); }

void KvGraphicsContext::clipToRect(const KvRectangle &rect) {
    KvGContextClipToRect(m_context, KvGRectangle{float(rect.x), float(rect.y), float(rect.width), float(rect.height)});
}

// Unlike clipToRect, this first grows the rectangle to whole device pixels, so that the clip edge
// doesn't cut through a pixel under a fractional scale.
void KvGraphicsContext::setClip(const KvRectangle &rect) {
    KvGContextSetClipToRect(m_context, KvDeviceSnapRectangle(KvGContextGetDeviceTransform(m_context),
                                                             KvGRectangle{float(rect.x), float(rect.y),
                                                                          float(rect.width), float(rect.height)}));
}

KvRectangle KvGraphicsContext::getClip() { return KvRectangleFromGRectangle(KvGContextGetClipBounds(m_context)); }

void KvGraphicsContext::clearClip() {}

// Moves the current matrix rather than replacing it, so successive origins add up: (10, 0) and
// then (5, 0) puts the origin at 15 until clearOrigin resets the matrix.
void KvGraphicsContext::setOrigin(int16_t x, int16_t y) { KvGContextTranslateCTM(m_context, x, y); }

void KvGraphicsContext::clearOrigin() { KvGContextResetCTM(m_context); }

// Has no effect when bind found a fractional device transform; otherwise every value but
// kKvQualityAntialiased turns smoothing off.
void KvGraphicsContext::setQuality(uint16_t quality) {
    if (!m_forceAntialiasing)
        KvGContextSetShouldAntialias(m_context, quality == kKvQualityAntialiased);
}

// The ink is kept beside the blend mode derived from it because getInk answers from the record and
// not from the library.
void KvGraphicsContext::setInk(KvInk ink) {
    m_ink = ink;
    KvGContextSetBlendMode(m_context, KvInkGetBlendMode(ink));
}

KvInk KvGraphicsContext::getInk() { return m_ink; }

// Maps 0..255 onto 0..1, so 128 becomes about 0.502. The byte is kept so that getOpacity returns
// exactly what was set, with no rounding.
void KvGraphicsContext::setOpacity(uint8_t opacity) {
    m_opacity = opacity;
    KvGContextSetOpacity(m_context, opacity / 255.0f);
}

uint8_t KvGraphicsContext::getOpacity() { return m_opacity; }

// Sets fill and stroke alike, as the engine has one foreground for both. Only the high byte of
// each channel counts: 32896 >> 8 is 128, or about 0.502. Alpha is fixed at 1; translucency comes
// from setOpacity.
void KvGraphicsContext::setForeground(const KvColor &color) {
    float red = (color.red >> 8) / 255.0f, green = (color.green >> 8) / 255.0f, blue = (color.blue >> 8) / 255.0f;
    KvGContextSetFillRGBAColor(m_context, red, green, blue, 1);
    KvGContextSetStrokeRGBAColor(m_context, red, green, blue, 1);
}

// Only recorded, with no library call; drawTextSubstring reads it to paint the box behind opaque
// text.
void KvGraphicsContext::setBackground(const KvColor &color) { m_background = color; }

// Replaces the pattern with a converted copy, so the caller's byte array isn't needed afterwards.
// A count of 0, or a failed allocation, leaves a null array with a count of 0.
void KvGraphicsContext::setDashes(uint16_t phase, const uint8_t *lengths, uint16_t count) {
    std::free(m_dashLengths);
    m_dashLengths = nullptr;
    m_dashPhase = phase;
    // Stays 0 until the allocation has succeeded, so that the count doesn't promise entries that
    // the array lacks.
    m_dashCount = 0;
    if (count != 0) {
        m_dashLengths = static_cast<float *>(std::malloc(sizeof(float) * count));
        if (m_dashLengths != nullptr) {
            m_dashCount = count;
            // A zero length would end the dash pattern: draw it as a dot.
            for (uint16_t i = 0; i < count; i++)
                m_dashLengths[i] = lengths[i] == 0 ? 0.01f : float(lengths[i]);
        }
    }
    // With a solid line the dashes are only stored; setLineAttributes hands them over when the
    // style becomes dashed.
    if (m_lineStyle != kKvLineStyleSolid)
        KvGContextSetStrokeDashes(m_context, m_dashPhase, m_dashLengths, m_dashCount);
}

// Tiled with a pattern installs the pattern's image for fill and stroke and keeps a reference to
// the pattern. Any other case, including tiled with a null pattern, drops the held pattern and
// just switches stippling on or off.
void KvGraphicsContext::setFillStyle(uint16_t style, KvPattern *pattern, int16_t x, int16_t y) {
    KvPatternRelease(m_pattern);
    m_pattern = nullptr;
    m_fillStyle = style;
    if (style == kKvFillStyleTiled && pattern != nullptr) {
        KvGImageRef image;
        KvGAffineTransform transform;
        // The lock picks an image and a matrix for the current device transform, and must be
        // matched by the unlock once both patterns are set. If it fails, the library's pattern
        // stays as it was, but the request is still recorded for getFillStyle.
        if (KvPatternLockForTransform(pattern, KvGContextGetDeviceTransform(m_context), image, transform)) {
            // The offset shifts the tile's origin, so that tiles line up with (x, y) instead of
            // the context's origin.
            transform = KvGAffineTransformTranslate(transform, x, y);
            KvGContextSetFillPattern(m_context, image, transform, pattern->filter);
            KvGContextSetStrokePattern(m_context, image, transform, pattern->filter);
            KvPatternUnlock(pattern, image);
        }
        m_pattern = KvPatternRetain(pattern);
        m_patternX = x;
        m_patternY = y;
        return;
    }
    int32_t stippled = style == kKvFillStyleStippled || style == kKvFillStyleOpaqueStippled ? 1 : 0;
    KvGContextSetFillStippled(m_context, stippled);
    KvGContextSetStrokeStippled(m_context, stippled);
}

// Hands out the pattern without retaining it: the pointer is borrowed and may go with the next
// setFillStyle. The offsets are those of the last tiled fill, even when the style has changed
// since.
void KvGraphicsContext::getFillStyle(uint16_t &r_style, KvPattern *&r_pattern, int16_t &r_x, int16_t &r_y) {
    r_style = m_fillStyle;
    r_pattern = m_pattern;
    r_x = m_patternX;
    r_y = m_patternY;
}

void KvGraphicsContext::setLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) {
    // The arrow bits share the cap code, and with them left in LibraryCap would match no case.
    // They are gone from the record too, so getLineAttributes doesn't return them.
    cap &= uint16_t(~kKvCapArrowBits);
    m_lineWidth = width;
    m_lineStyle = style;
    m_capStyle = cap;
    m_joinStyle = join;
    KvGContextSetStrokeWidth(m_context, width);
    if (int32_t libraryCap = LibraryCap(cap); libraryCap >= 0)
        KvGContextSetStrokeCapStyle(m_context, libraryCap);
    // Solid clears the library's dashes but keeps the stored array, so a later change to dashed
    // brings the same pattern back. Other styles leave the library's dashes as they are.
    if (style == kKvLineStyleSolid)
        KvGContextSetStrokeDashes(m_context, 0, nullptr, 0);
    else if (style == kKvLineStyleDashed)
        KvGContextSetStrokeDashes(m_context, m_dashPhase, m_dashLengths, m_dashCount);
    if (int32_t libraryJoin = LibraryJoin(join); libraryJoin >= 0)
        KvGContextSetStrokeJoinStyle(m_context, libraryJoin);
}

void KvGraphicsContext::getLineAttributes(uint16_t &r_width, uint16_t &r_style, uint16_t &r_cap, uint16_t &r_join) {
    r_width = m_lineWidth;
    r_style = m_lineStyle;
    r_cap = m_capStyle;
    r_join = m_joinStyle;
}

void KvGraphicsContext::setMiterLimit(double limit) {
    m_miterLimit = limit;
    KvGContextSetStrokeMiterLimit(m_context, float(limit));
}

double KvGraphicsContext::getMiterLimit() { return m_miterLimit; }

// An empty gradient, whether null, of kind none or without stops, leaves the current paint in
// place instead of clearing it.
void KvGraphicsContext::setGradient(const KvGradientFill *gradient) {
    if (gradient == nullptr || gradient->kind == kKvGradientFillKindNone || gradient->stopCount == 0 ||
        gradient->stops == nullptr)
        return;
    uint32_t count = gradient->stopCount;
    // Large enough for any record, as stopCount is an 8-bit field and can't exceed 255.
    float offsets[255];
    KvGColor colors[255];
    for (uint32_t i = 0; i < count; i++) {
        offsets[i] = gradient->stops[i].offset / 65535.0f;
        colors[i] = gradient->stops[i].color;
    }
    // The columns are the vectors from-to and from-via, then the origin. With from (50, 50), to
    // (90, 50) and via (50, 80) the frame is {40, 0, 0, 30, 50, 50}: (1, 0) lands on to, and (0,
    // 1) on via.
    KvGAffineTransform frame{float(gradient->to.x - gradient->from.x),  float(gradient->to.y - gradient->from.y),
                             float(gradient->via.x - gradient->from.x), float(gradient->via.y - gradient->from.y),
                             float(gradient->from.x),                   float(gradient->from.y)};
    int32_t kind = LibraryGradientKind(gradient->kind);
    int32_t filter = gradient->quality == 1 ? 2 : 0;
    KvGContextSetFillGradient(m_context, kind, offsets, colors, count, gradient->mirror, gradient->wrap,
                              int32_t(gradient->repeat), frame, filter);
    KvGContextSetStrokeGradient(m_context, kind, offsets, colors, count, gradient->mirror, gradient->wrap,
                                int32_t(gradient->repeat), frame, filter);
}

void KvGraphicsContext::drawRawData(const uint8_t *, uint32_t, bool, const KvRectangle &, const KvRectangle &) {}

void KvGraphicsContext::reservedA() {}

void KvGraphicsContext::drawLink(KvStringRef, const KvRectangle &) {}

void KvGraphicsContext::drawAttachment(void *, uint16_t, uint16_t) {}

// Native-look parts come with the platform theme. The record is copied
// first, as a display list would keep it.
bool KvGraphicsContext::drawTheme(int32_t kind, const void *record) {
    const KvThemeItemRenderer *renderer = KvThemeItemRendererInstalled();
    if (renderer == nullptr || record == nullptr)
        return false;
    const auto *bytes = static_cast<const uint8_t *>(record);
    // The installed renderer alone defines the record's length, so the caller's record must hold
    // at least recordSize() bytes.
    std::vector<uint8_t> copy(bytes, bytes + renderer->recordSize());
    return renderer->render(m_context, kind, copy.data());
}

// Saves the state first, so that whatever the borrower changes is undone by unlockGContext. Each
// lock needs its unlock, or the saved states no longer pair up.
KvGContextRef KvGraphicsContext::lockGContext() {
    KvGContextSave(m_context);
    return m_context;
}

void KvGraphicsContext::unlockGContext(KvGContextRef context) { KvGContextRestore(context); }

KvGAffineTransform KvGraphicsContext::getDeviceTransform() { return KvGContextGetDeviceTransform(m_context); }

uintptr_t KvGraphicsContext::reservedB() { return 0; }

void KvGraphicsContext::reservedC(uintptr_t) {}

uint16_t KvGraphicsContext::getDepth() { return 32; }

KvColor KvGraphicsContext::getBlack() { return kBlack; }

KvColor KvGraphicsContext::getWhite() { return kWhite; }

KvColor KvGraphicsContext::getGray() { return kGray; }

KvColor KvGraphicsContext::getBackgroundGray() { return kBackgroundGray; }
