// The fourteen value types: their callback tables, their named typeinfos
// and the accessors the module's foreign types bind to.
#include <cstring>

#include "engine/media/image_rep.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_object_internal.h"

// Gives canvas values their runtime behaviour: how each type is destroyed, copied, compared,
// hashed and described. A constant callback table per type holds these functions, and kTypeRows
// ties each table to a name and to one of the globals here. KvCanvasValueTypesCreate walks the
// rows forwards to fill the globals, and KvCanvasValueTypesRelease walks them backwards to clear
// them. Interning finds equal values through the equal and hash callbacks, so the two must agree:
// a field that equality ignores must not reach the hash. The globals are null until creation has
// run and again after release.
KvTypeInfoRef kKvCanvasRectangleTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasPointTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasColorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasTransformTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasPaintTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasSolidPaintTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasPatternTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasGradientTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasGradientStopTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasPathTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasEffectTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasFontTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasTypeInfo = nullptr;

namespace {

// The payload as raw memory, for the callbacks that compare or hash it without knowing its fields.
void *Bytes(KvValueRef value) {
    return KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(value));
}

// Every type hands the same value on as its copy.
bool CopyShared(KvValueRef value, bool release, KvValueRef &r_copy) {
    // With release set, the caller's own reference becomes the copy's; otherwise one is added.
    // Sharing works because the values do not change once made, and a canvas is meant to stay one
    // object.
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

// No text description: failure without a pending error.
bool DescribeNothing(KvValueRef, KvStringRef &) {
    return false;
}

// Rectangles, points, colours and transforms compare and hash their bytes.
template <size_t kSize> bool BytesEqual(KvValueRef left, KvValueRef right) {
    // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, while a NaN
    // equals another with the same bits. That keeps equality in step with BytesHash.
    return memcmp(Bytes(left), Bytes(right), kSize) == 0;
}

// Covers the same kSize bytes as BytesEqual, so equal values hash alike.
template <size_t kSize> uint32_t BytesHash(KvValueRef value) {
    return KvHashBytes(Bytes(value), kSize);
}

// Prints two opposite corners, not the size: x = 10, y = 20, width = 30, height = 40 gives
// "<rectangle (10, 20) - (40, 60)>".
bool RectangleDescribe(KvValueRef value, KvStringRef &r_description) {
    const KvGRectangle &r = KvCanvasPayload<KvGRectangle>(value);
    return KvStringFormat(r_description, "<rectangle (%g, %g) - (%g, %g)>", double(r.x), double(r.y),
                          double(r.x + r.width), double(r.y + r.height));
}

bool PointDescribe(KvValueRef value, KvStringRef &r_description) {
    // The casts match %g, which takes a double; it also drops trailing zeros, so 1.5 and 2 give
    // "(1.5, 2)".
    const KvGPoint &p = KvCanvasPayload<KvGPoint>(value);
    return KvStringFormat(r_description, "(%g, %g)", double(p.x), double(p.y));
}

bool ColorDescribe(KvValueRef value, KvStringRef &r_description) {
    const KvCanvasColorPayload &c = KvCanvasPayload<KvCanvasColorPayload>(value);
    // Alpha is printed only below 1: red at half alpha gives "<color: 1, 0, 0, 0.5>", while opaque
    // red gives "<color: 1, 0, 0>".
    if (c.alpha >= 1)
        return KvStringFormat(r_description, "<color: %g, %g, %g>", double(c.red), double(c.green), double(c.blue));
    return KvStringFormat(r_description, "<color: %g, %g, %g, %g>", double(c.red), double(c.green), double(c.blue),
                          double(c.alpha));
}

// Gives back the reference that KvCanvasImageCreateWithImageRep took.
void ImageDestroy(KvValueRef value) {
    KvImageRepRelease(KvCanvasPayload<KvCanvasImagePayload>(value).rep);
}

// Images are equal when they share one representation object. The pixels are not looked at, so two
// representations with the same content make two values.
bool ImageEqual(KvValueRef left, KvValueRef right) {
    return KvCanvasPayload<KvCanvasImagePayload>(left).rep == KvCanvasPayload<KvCanvasImagePayload>(right).rep;
}

uint32_t ImageHash(KvValueRef value) {
    KvCachedImageRep *rep = KvCanvasPayload<KvCanvasImagePayload>(value).rep;
    // Hashes the bytes of the pointer itself, not what it points to, in line with ImageEqual.
    return KvHashBytes(&rep, sizeof rep);
}

bool ImageDescribe(KvValueRef value, KvStringRef &r_description) {
    uint32_t width = 0, height = 0;
    // When the size cannot be had, the description falls back to a plain "<image>" instead of
    // failing; 640 by 480 would give "<image 640x480>".
    if (!KvCanvasPayload<KvCanvasImagePayload>(value).rep->getGeometry(width, height))
        return KvStringFormat(r_description, "<image>");
    return KvStringFormat(r_description, "<image %ux%u>", width, height);
}

void SolidPaintDestroy(KvValueRef value) {
    KvValueRelease(KvCanvasPayload<KvCanvasSolidPaintPayload>(value).color);
}

// A solid paint is its colour and nothing more, so equality and hash are both handed on to the
// colour.
bool SolidPaintEqual(KvValueRef left, KvValueRef right) {
    return KvValueIsEqualTo(KvCanvasPayload<KvCanvasSolidPaintPayload>(left).color,
                            KvCanvasPayload<KvCanvasSolidPaintPayload>(right).color);
}

uint32_t SolidPaintHash(KvValueRef value) {
    return KvValueHash(KvCanvasPayload<KvCanvasSolidPaintPayload>(value).color);
}

// Both references were taken in KvCanvasPatternCreateWithImage and both must go back here.
void PatternDestroy(KvValueRef value) {
    KvCanvasPatternPayload &p = KvCanvasPayload<KvCanvasPatternPayload>(value);
    KvValueRelease(p.image);
    KvValueRelease(p.transform);
}

bool PatternEqual(KvValueRef left, KvValueRef right) {
    KvCanvasPatternPayload &l = KvCanvasPayload<KvCanvasPatternPayload>(left);
    KvCanvasPatternPayload &r = KvCanvasPayload<KvCanvasPatternPayload>(right);
    return KvValueIsEqualTo(l.image, r.image) && KvValueIsEqualTo(l.transform, r.transform);
}

uint32_t PatternHash(KvValueRef value) {
    KvCanvasPatternPayload &p = KvCanvasPayload<KvCanvasPatternPayload>(value);
    // XOR only mixes the two hashes. Different patterns may collide, which PatternEqual then sorts
    // out.
    return KvValueHash(p.transform) ^ KvValueHash(p.image);
}

// Releases the two fields that KvCanvasGradientCreate retains; another reference added to the
// payload would need a release here too.
void GradientDestroy(KvValueRef value) {
    KvCanvasGradientPayload &g = KvCanvasPayload<KvCanvasGradientPayload>(value);
    KvValueRelease(g.ramp);
    KvValueRelease(g.transform);
}

bool GradientEqual(KvValueRef left, KvValueRef right) {
    KvCanvasGradientPayload &l = KvCanvasPayload<KvCanvasGradientPayload>(left);
    KvCanvasGradientPayload &r = KvCanvasPayload<KvCanvasGradientPayload>(right);
    // Only these two flag bits count towards equality; gradients that differ in other bits of
    // flags alone are equal and share one interned object.
    const uint8_t bits = kKvCanvasGradientFlagMirror | kKvCanvasGradientFlagWrap;
    return l.kind == r.kind && KvValueIsEqualTo(l.ramp, r.ramp) && (l.flags & bits) == (r.flags & bits) &&
           l.repeat == r.repeat && KvValueIsEqualTo(l.transform, r.transform) && l.filter == r.filter;
}

// Coarser than GradientEqual, which is allowed: kind and filter are left out, so gradients
// differing only there share a hash and are told apart by the comparison. Nothing may be added
// here that GradientEqual does not compare.
uint32_t GradientHash(KvValueRef value) {
    KvCanvasGradientPayload &g = KvCanvasPayload<KvCanvasGradientPayload>(value);
    bool mirror = (g.flags & kKvCanvasGradientFlagMirror) != 0, wrap = (g.flags & kKvCanvasGradientFlagWrap) != 0;
    // Mirror and wrap fold into one bit: wrap without mirror gives 0, the other three combinations
    // give 1.
    return KvHashInteger(mirror || !wrap) ^ KvHashInteger(g.repeat) ^ KvValueHash(g.ramp) ^ KvValueHash(g.transform);
}

void GradientStopDestroy(KvValueRef value) {
    KvValueRelease(KvCanvasPayload<KvCanvasGradientStopPayload>(value).color);
}

// Stops compare by exact offset, with no tolerance, and then by colour.
bool GradientStopEqual(KvValueRef left, KvValueRef right) {
    KvCanvasGradientStopPayload &l = KvCanvasPayload<KvCanvasGradientStopPayload>(left);
    KvCanvasGradientStopPayload &r = KvCanvasPayload<KvCanvasGradientStopPayload>(right);
    return l.offset == r.offset && KvValueIsEqualTo(l.color, r.color);
}

uint32_t GradientStopHash(KvValueRef value) {
    KvCanvasGradientStopPayload &s = KvCanvasPayload<KvCanvasGradientStopPayload>(value);
    return KvHashDouble(s.offset) ^ KvValueHash(s.color);
}

// Releases the frozen copy that KvCanvasPathCreateWithGPath made, not the path its caller passed
// in.
void PathDestroy(KvValueRef value) {
    KvGPathRelease(KvCanvasPayload<KvCanvasPathPayload>(value).path);
}

// Compares the path objects through the path library, not by pointer, because each value is built
// on a copy of its own.
bool PathEqual(KvValueRef left, KvValueRef right) {
    return KvGPathIsEqualTo(KvCanvasPayload<KvCanvasPathPayload>(left).path,
                            KvCanvasPayload<KvCanvasPathPayload>(right).path);
}

// Called by KvGPathIterate for each segment of PathHash's path; context points at the running
// hash. XOR ignores order, so the same commands and points in another order give the same hash,
// and the comparison has to tell such paths apart.
bool HashSegment(void *context, KvGPathCommand command, const KvGPoint *points, uint32_t count) {
    uint32_t &hash = *static_cast<uint32_t *>(context);
    hash ^= KvHashInteger(command);
    for (uint32_t i = 0; i < count; i++)
        hash ^= KvHashDouble(points[i].x) ^ KvHashDouble(points[i].y);
    // True lets the iteration go on to the next segment.
    return true;
}

uint32_t PathHash(KvValueRef value) {
    // A path with no segments keeps this 0 as its hash.
    uint32_t hash = 0;
    KvGPathIterate(KvCanvasPayload<KvCanvasPathPayload>(value).path, HashSegment, &hash);
    return hash;
}

void EffectDestroy(KvValueRef value) {
    KvValueRelease(KvCanvasPayload<KvCanvasEffectPayload>(value).color);
}

// Kinds: 0 colour overlay, 1 inner shadow, 2 outer shadow, 3 inner glow,
// 4 outer glow; the fields a kind does not use are never compared.
bool EffectHasSize(int32_t kind) {
    // Size and spread count for both shadows and both glows. A colour overlay, or a number outside
    // the list, has neither.
    return kind >= 1 && kind <= 4;
}

// Distance and angle count for the two shadows only.
bool EffectHasDistance(int32_t kind) {
    return kind == 1 || kind == 2;
}

// Compares what every effect has first, then only the fields the kind uses. Two colour overlays
// with sizes 5 and 9 are therefore equal.
bool EffectEqual(KvValueRef left, KvValueRef right) {
    KvCanvasEffectPayload &l = KvCanvasPayload<KvCanvasEffectPayload>(left);
    KvCanvasEffectPayload &r = KvCanvasPayload<KvCanvasEffectPayload>(right);
    if (l.kind != r.kind || !KvValueIsEqualTo(l.color, r.color) || l.blend_mode != r.blend_mode)
        return false;
    // The kinds are known to match by now, so l.kind speaks for both sides here and below.
    if (EffectHasSize(l.kind) && (l.size != r.size || l.spread != r.spread))
        return false;
    if (EffectHasDistance(l.kind) && (l.distance != r.distance || l.angle != r.angle))
        return false;
    if (l.kind == 2 && l.knockout != r.knockout)
        return false;
    // The source counts for an inner glow alone; any other kind that gets this far is equal.
    return l.kind != 3 || l.source == r.source;
}

// Each condition must match its counterpart in EffectEqual. If size were hashed for every kind,
// two equal colour overlays with different leftover sizes would hash apart and could be interned
// as two objects.
uint32_t EffectHash(KvValueRef value) {
    KvCanvasEffectPayload &e = KvCanvasPayload<KvCanvasEffectPayload>(value);
    uint32_t hash = KvValueHash(e.color) ^ KvHashInteger(e.blend_mode) ^ KvHashInteger(e.kind);
    if (EffectHasSize(e.kind))
        hash ^= KvHashDouble(e.size) ^ KvHashDouble(e.spread);
    if (EffectHasDistance(e.kind))
        hash ^= KvHashDouble(e.angle) ^ KvHashDouble(e.distance);
    if (e.kind == 2)
        hash ^= KvHashInteger(e.knockout);
    if (e.kind == 3)
        hash ^= KvHashInteger(e.source);
    return hash;
}

// Gives back the reference taken in KvCanvasFontCreateWithFont.
void FontDestroy(KvValueRef value) {
    KvFontRelease(KvCanvasPayload<KvCanvasFontPayload>(value).font);
}

// Fonts are equal when they are the same KvFont object; two font objects with like settings stay
// distinct.
bool FontEqual(KvValueRef left, KvValueRef right) {
    return KvCanvasPayload<KvCanvasFontPayload>(left).font == KvCanvasPayload<KvCanvasFontPayload>(right).font;
}

uint32_t FontHash(KvValueRef value) {
    return KvHashPointer(KvCanvasPayload<KvCanvasFontPayload>(value).font);
}

// A canvas equals only itself, whatever it holds, and PointerHash uses the address to match.
bool IdentityEqual(KvValueRef left, KvValueRef right) {
    return left == right;
}

uint32_t PointerHash(KvValueRef value) {
    return KvHashPointer(value);
}

// The template argument is the payload size in bytes and must follow the payload if it changes:
// here four floats. There is no destroy callback, as these plain payloads hold no references.
const KvCustomTypeInfoCallbacks kRectangleCallbacks = {
    0, nullptr, CopyShared, BytesEqual<16>, BytesHash<16>, RectangleDescribe, nullptr, nullptr};
// Two floats, x and y, make 8 bytes.
const KvCustomTypeInfoCallbacks kPointCallbacks = {
    0, nullptr, CopyShared, BytesEqual<8>, BytesHash<8>, PointDescribe, nullptr, nullptr};
const KvCustomTypeInfoCallbacks kColorCallbacks = {
    0, nullptr, CopyShared, BytesEqual<16>, BytesHash<16>, ColorDescribe, nullptr, nullptr};
// Six floats make 24 bytes: the four linear terms and the translation.
const KvCustomTypeInfoCallbacks kTransformCallbacks = {
    0, nullptr, CopyShared, BytesEqual<24>, BytesHash<24>, DescribeNothing, nullptr, nullptr};
const KvCustomTypeInfoCallbacks kImageCallbacks = {0,         ImageDestroy,  CopyShared, ImageEqual,
                                                   ImageHash, ImageDescribe, nullptr,    nullptr};
// The abstract paint: nothing of its own.
const KvCustomTypeInfoCallbacks kPaintCallbacks = {};
const KvCustomTypeInfoCallbacks kSolidPaintCallbacks = {
    0, SolidPaintDestroy, CopyShared, SolidPaintEqual, SolidPaintHash, DescribeNothing, nullptr, nullptr};
const KvCustomTypeInfoCallbacks kPatternCallbacks = {0,           PatternDestroy,  CopyShared, PatternEqual,
                                                     PatternHash, DescribeNothing, nullptr,    nullptr};
const KvCustomTypeInfoCallbacks kGradientCallbacks = {
    0, GradientDestroy, CopyShared, GradientEqual, GradientHash, DescribeNothing, nullptr, nullptr};
const KvCustomTypeInfoCallbacks kGradientStopCallbacks = {
    0, GradientStopDestroy, CopyShared, GradientStopEqual, GradientStopHash, DescribeNothing, nullptr, nullptr};
const KvCustomTypeInfoCallbacks kPathCallbacks = {0,        PathDestroy,     CopyShared, PathEqual,
                                                  PathHash, DescribeNothing, nullptr,    nullptr};
const KvCustomTypeInfoCallbacks kEffectCallbacks = {0,          EffectDestroy,   CopyShared, EffectEqual,
                                                    EffectHash, DescribeNothing, nullptr,    nullptr};
const KvCustomTypeInfoCallbacks kFontCallbacks = {0,        FontDestroy,     CopyShared, FontEqual,
                                                  FontHash, DescribeNothing, nullptr,    nullptr};
// Canvases are unique: interning keeps them as they are.
const KvCustomTypeInfoCallbacks kCanvasCallbacks = {
    kKvCustomTypeInfoFlagSingleton, KvCanvasObjectDestroy, CopyShared, IdentityEqual, PointerHash, DescribeNothing, nullptr, nullptr};

// One row per type, read by both creation and release, so a new type needs its global and its row
// but no change to either loop.
struct TypeRow {
    // The address of the global, through which creation stores the typeinfo and release sets it
    // back to null.
    KvTypeInfoRef *global;
    const char *name;
    // The paint kinds derive from the abstract paint; the rest from null.
    bool is_paint;
    const KvCustomTypeInfoCallbacks *callbacks;
};

// In creation order: the paint base before its kinds.
const TypeRow kTypeRows[] = {
    {&kKvCanvasRectangleTypeInfo, "com.ombrelix.canvas.Rectangle", false, &kRectangleCallbacks},
    {&kKvCanvasPointTypeInfo, "com.ombrelix.canvas.Point", false, &kPointCallbacks},
    {&kKvCanvasColorTypeInfo, "com.ombrelix.canvas.Color", false, &kColorCallbacks},
    {&kKvCanvasTransformTypeInfo, "com.ombrelix.canvas.Transform", false, &kTransformCallbacks},
    {&kKvCanvasImageTypeInfo, "com.ombrelix.canvas.Image", false, &kImageCallbacks},
    {&kKvCanvasPaintTypeInfo, "com.ombrelix.canvas.Paint", false, &kPaintCallbacks},
    {&kKvCanvasSolidPaintTypeInfo, "com.ombrelix.canvas.SolidPaint", true, &kSolidPaintCallbacks},
    {&kKvCanvasPatternTypeInfo, "com.ombrelix.canvas.Pattern", true, &kPatternCallbacks},
    {&kKvCanvasGradientTypeInfo, "com.ombrelix.canvas.Gradient", true, &kGradientCallbacks},
    {&kKvCanvasGradientStopTypeInfo, "com.ombrelix.canvas.GradientStop", false, &kGradientStopCallbacks},
    {&kKvCanvasPathTypeInfo, "com.ombrelix.canvas.Path", false, &kPathCallbacks},
    {&kKvCanvasEffectTypeInfo, "com.ombrelix.canvas.Effect", false, &kEffectCallbacks},
    {&kKvCanvasFontTypeInfo, "com.ombrelix.canvas.Font", false, &kFontCallbacks},
    {&kKvCanvasTypeInfo, "com.ombrelix.canvas.Canvas", false, &kCanvasCallbacks},
};

} // namespace

// All or nothing: true with every global filled, or false with the types made so far released
// again.
bool KvCanvasValueTypesCreate(void) {
    for (const TypeRow &row : kTypeRows) {
        // Read afresh for each row, because the paint global is filled by an earlier pass of this
        // same loop. A paint kind placed before that row would get null as its base.
        KvTypeInfoRef base = row.is_paint ? kKvCanvasPaintTypeInfo : kKvNullTypeInfo;
        if (!KvNamedCustomTypeInfoCreate(KvNAME(row.name), base, row.callbacks, *row.global)) {
            // Undoes the rows already done, so that a later attempt does not meet names still
            // bound from this one.
            KvCanvasValueTypesRelease();
            return false;
        }
    }
    return true;
}

// Unbound first, in reverse order: a name outlives this reference while
// anything else holds it, and a bound name would refuse the next start.
void KvCanvasValueTypesRelease(void) {
    // Testing before the decrement keeps the unsigned index from wrapping: with fourteen rows the
    // body sees 13 down to 0.
    for (size_t i = sizeof kTypeRows / sizeof kTypeRows[0]; i-- > 0;) {
        // A reference to the global, so that setting it to null below reaches the global itself.
        KvTypeInfoRef &type = *kTypeRows[i].global;
        // The null test must come first: after a creation that stopped early, later rows have no
        // type to ask about.
        if (type != nullptr && KvNamedTypeInfoIsBound(type))
            KvNamedTypeInfoUnbind(type);
        // The reference is given up only after unbinding, which still needs the type.
        KvValueRelease(type);
        // With the global null, a second release finds nothing to unbind, and the accessors return
        // null instead of a stale pointer.
        type = nullptr;
    }
}

// This and the accessors below return the global as it is at the time of the call, without
// retaining it. Asked before KvCanvasValueTypesCreate or after the release, they give null.
KV_API KvTypeInfoRef KvCanvasRectangleTypeInfo(void) {
    return kKvCanvasRectangleTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasPointTypeInfo(void) {
    return kKvCanvasPointTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasColorTypeInfo(void) {
    return kKvCanvasColorTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasTransformTypeInfo(void) {
    return kKvCanvasTransformTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasImageTypeInfo(void) {
    return kKvCanvasImageTypeInfo;
}

// The base type of solid paints, patterns and gradients; a value made by the constructors carries
// its own kind, not this one.
KV_API KvTypeInfoRef KvCanvasPaintTypeInfo(void) {
    return kKvCanvasPaintTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasSolidPaintTypeInfo(void) {
    return kKvCanvasSolidPaintTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasPatternTypeInfo(void) {
    return kKvCanvasPatternTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasGradientTypeInfo(void) {
    return kKvCanvasGradientTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasGradientStopTypeInfo(void) {
    return kKvCanvasGradientStopTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasPathTypeInfo(void) {
    return kKvCanvasPathTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasEffectTypeInfo(void) {
    return kKvCanvasEffectTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasFontTypeInfo(void) {
    return kKvCanvasFontTypeInfo;
}

KV_API KvTypeInfoRef KvCanvasTypeInfo(void) {
    return kKvCanvasTypeInfo;
}
