// The canvas's properties: the current state read and changed by name,
// each change only recorded; the transforms and the state stack.
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_names.h"
#include "modules/canvas/canvas_object_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_object.h"

namespace {

// Adds the bit to those already pending, so changes to several properties pile up in one mask.
// Setters store the value first and mark it afterwards.
void MarkChanged(KvCanvasRef canvas, uint16_t change) {
    KvCanvasObjectOf(canvas).changes |= change;
}

// Turns the index kept in the state back into its string and retains it for the caller. An index
// without a name leaves r_name unwritten.
void GetNamed(KvCanvasNameTable table, uint32_t index, KvStringRef &r_name) {
    KvNameRef name = KvCanvasNameTableGetName(table, index);
    if (name != nullptr)
        r_name = KvRetain(KvNameGetString(name));
}

// Turns a string into the index kept in the state. An unknown name returns false, and the setters
// then mark no change, so the property keeps its previous value.
bool SetNamed(KvCanvasNameTable table, KvStringRef name, uint32_t &x_index) {
    // Looked up into a local so that x_index, which is the live state field, is written only after
    // the lookup succeeded.
    uint32_t index;
    if (!KvCanvasNameTableLookup(table, name, index))
        return false;
    x_index = index;
    return true;
}

template <typename T> void Replace(T &x_slot, T value) {
    // The new value is retained before the old one is released. In the reverse order, setting the
    // value already in the slot could destroy it when the slot held its last reference.
    KvValueRetain(value);
    KvValueRelease(x_slot);
    x_slot = value;
}

// A pattern is made for the device resolution: a new transform needs a new one.
void AfterTransform(KvCanvasRef canvas) {
    KvCanvasPaintChangedIfOfType(canvas, kKvCanvasPatternTypeInfo);
}

// Transforms go straight to the graphics context and are not recorded as a change bit. Every
// transform entry point in this file passes through here, so the pattern refresh that must follow
// cannot be forgotten.
void Concatenate(KvCanvasRef canvas, const KvGAffineTransform &transform) {
    KvGContextConcatCTM(KvCanvasContextOf(canvas), transform);
    AfterTransform(canvas);
}

} // namespace

KV_API void KvCanvasGetPaint(KvCanvasRef canvas, KvCanvasPaintRef &r_paint) {
    r_paint = KvRetain(KvCanvasCurrentState(canvas).paint);
}

KV_API void KvCanvasSetPaint(KvCanvasPaintRef paint, KvCanvasRef canvas) {
    // The state takes a reference of its own, so the caller keeps the one it passed in.
    Replace(KvCanvasCurrentState(canvas).paint, paint);
    MarkChanged(canvas, kKvCanvasChangePaint);
}

KV_API void KvCanvasGetFillRuleAsString(KvCanvasRef canvas, KvStringRef &r_rule) {
    GetNamed(kKvCanvasNameTableFillRules, KvCanvasCurrentState(canvas).fill_rule, r_rule);
}

KV_API void KvCanvasSetFillRuleAsString(KvStringRef rule, KvCanvasRef canvas) {
    // The state field is passed by reference and written in the lookup helper; the change is
    // marked only if the name was known.
    if (SetNamed(kKvCanvasNameTableFillRules, rule, KvCanvasCurrentState(canvas).fill_rule))
        MarkChanged(canvas, kKvCanvasChangeFillRule);
}

KV_API void KvCanvasGetAntialias(KvCanvasRef canvas, bool &r_antialias) {
    // Flags are stored as integers, 0 or 1, and turned back into bool on reading.
    r_antialias = KvCanvasCurrentState(canvas).antialias != 0;
}

KV_API void KvCanvasSetAntialias(bool antialias, KvCanvasRef canvas) {
    KvCanvasCurrentState(canvas).antialias = antialias ? 1 : 0;
    MarkChanged(canvas, kKvCanvasChangeAntialias);
}

KV_API void KvCanvasGetOpacity(KvCanvasRef canvas, float &r_opacity) {
    r_opacity = KvCanvasCurrentState(canvas).opacity;
}

KV_API void KvCanvasSetOpacity(float opacity, KvCanvasRef canvas) {
    // Stored as given: no range is enforced at this point.
    KvCanvasCurrentState(canvas).opacity = opacity;
    MarkChanged(canvas, kKvCanvasChangeOpacity);
}

KV_API void KvCanvasGetBlendModeAsString(KvCanvasRef canvas, KvStringRef &r_mode) {
    GetNamed(kKvCanvasNameTableBlendModes, KvCanvasCurrentState(canvas).blend_mode, r_mode);
}

KV_API void KvCanvasSetBlendModeAsString(KvStringRef mode, KvCanvasRef canvas) {
    if (SetNamed(kKvCanvasNameTableBlendModes, mode, KvCanvasCurrentState(canvas).blend_mode))
        MarkChanged(canvas, kKvCanvasChangeBlendMode);
}

KV_API void KvCanvasGetStippled(KvCanvasRef canvas, bool &r_stippled) {
    r_stippled = KvCanvasCurrentState(canvas).stippled != 0;
}

// Stippling goes with the paint, and only a solid paint stipples.
KV_API void KvCanvasSetStippled(bool stippled, KvCanvasRef canvas) {
    KvCanvasCurrentState(canvas).stippled = stippled ? 1 : 0;
    // Asks for a paint refresh only when the current paint is solid. With another kind the flag is
    // still stored, and setting a solid paint later marks the paint as changed anyway.
    KvCanvasPaintChangedIfOfType(canvas, kKvCanvasSolidPaintTypeInfo);
}

KV_API void KvCanvasGetImageResizeQualityAsString(KvCanvasRef canvas, KvStringRef &r_quality) {
    GetNamed(kKvCanvasNameTableImageResizeQualities, KvCanvasCurrentState(canvas).image_resize_quality, r_quality);
}

// The quality filters patterns; images read it when drawn.
KV_API void KvCanvasSetImageResizeQualityAsString(KvStringRef quality, KvCanvasRef canvas) {
    // The index is stored whatever the current paint is, but a paint refresh is asked for only
    // when that paint is a pattern.
    if (SetNamed(kKvCanvasNameTableImageResizeQualities, quality, KvCanvasCurrentState(canvas).image_resize_quality))
        KvCanvasPaintChangedIfOfType(canvas, kKvCanvasPatternTypeInfo);
}

KV_API void KvCanvasGetStrokeWidth(KvCanvasRef canvas, float &r_width) {
    r_width = KvCanvasCurrentState(canvas).stroke_width;
}

KV_API void KvCanvasSetStrokeWidth(float width, KvCanvasRef canvas) {
    KvCanvasCurrentState(canvas).stroke_width = width;
    MarkChanged(canvas, kKvCanvasChangeStrokeWidth);
}

KV_API void KvCanvasGetFont(KvCanvasRef canvas, KvCanvasFontRef &r_font) {
    r_font = KvRetain(KvCanvasCurrentState(canvas).font);
}

KV_API void KvCanvasSetFont(KvCanvasFontRef font, KvCanvasRef canvas) {
    // Only the state is updated; unlike the paint, the font has no change bit marked here.
    Replace(KvCanvasCurrentState(canvas).font, font);
}

KV_API void KvCanvasGetJoinStyleAsString(KvCanvasRef canvas, KvStringRef &r_style) {
    GetNamed(kKvCanvasNameTableJoinStyles, KvCanvasCurrentState(canvas).join_style, r_style);
}

KV_API void KvCanvasSetJoinStyleAsString(KvStringRef style, KvCanvasRef canvas) {
    if (SetNamed(kKvCanvasNameTableJoinStyles, style, KvCanvasCurrentState(canvas).join_style))
        MarkChanged(canvas, kKvCanvasChangeJoinStyle);
}

KV_API void KvCanvasGetCapStyleAsString(KvCanvasRef canvas, KvStringRef &r_style) {
    GetNamed(kKvCanvasNameTableCapStyles, KvCanvasCurrentState(canvas).cap_style, r_style);
}

KV_API void KvCanvasSetCapStyleAsString(KvStringRef style, KvCanvasRef canvas) {
    if (SetNamed(kKvCanvasNameTableCapStyles, style, KvCanvasCurrentState(canvas).cap_style))
        MarkChanged(canvas, kKvCanvasChangeCapStyle);
}

KV_API void KvCanvasGetMiterLimit(KvCanvasRef canvas, float &r_limit) {
    r_limit = KvCanvasCurrentState(canvas).miter_limit;
}

KV_API void KvCanvasSetMiterLimit(float limit, KvCanvasRef canvas) {
    KvCanvasCurrentState(canvas).miter_limit = limit;
    MarkChanged(canvas, kKvCanvasChangeMiterLimit);
}

KV_API void KvCanvasGetDashes(KvCanvasRef canvas, KvProperListRef &r_dashes) {
    r_dashes = KvRetain(KvCanvasCurrentState(canvas).dashes);
}

KV_API void KvCanvasSetDashes(KvProperListRef dashes, KvCanvasRef canvas) {
    // The whole list is checked before anything is stored, so a single element that is not a
    // number leaves the old dashes in place and marks nothing. An empty list has no element to
    // fail and is accepted.
    for (uint32_t i = 0; i < KvProperListGetLength(dashes); i++)
        if (KvValueGetTypeInfo(KvProperListFetchElementAtIndex(dashes, i)) != kKvNumberTypeInfo)
            return;
    Replace(KvCanvasCurrentState(canvas).dashes, dashes);
    MarkChanged(canvas, kKvCanvasChangeDashes);
}

KV_API void KvCanvasGetDashPhase(KvCanvasRef canvas, float &r_phase) {
    r_phase = KvCanvasCurrentState(canvas).dash_phase;
}

KV_API void KvCanvasSetDashPhase(float phase, KvCanvasRef canvas) {
    KvCanvasCurrentState(canvas).dash_phase = phase;
    // The phase shares its bit with the dash list, so a change to either one marks the two as a
    // unit.
    MarkChanged(canvas, kKvCanvasChangeDashes);
}

KV_API void KvCanvasGetClipBounds(KvCanvasRef canvas, KvCanvasRectangleRef &r_bounds) {
    // Read from the graphics context, as the clip is not taken from the canvas state. The caller
    // gets a new rectangle value, so changing it does not alter the clip.
    KvCanvasRectangleCreateWithGRectangle(KvGContextGetClipBounds(KvCanvasContextOf(canvas)), r_bounds);
}

KV_API void KvCanvasTransform(KvCanvasRef canvas, KvCanvasTransformRef transform) {
    Concatenate(canvas, KvCanvasTransformGetGAffineTransform(transform));
}

KV_API void KvCanvasScale(KvCanvasRef canvas, float sx, float sy) {
    Concatenate(canvas, KvGAffineTransformMakeScale(sx, sy));
}

KV_API void KvCanvasScaleWithList(KvCanvasRef canvas, KvProperListRef scale) {
    float sx, sy;
    // One number scales both axes alike; a malformed list raises the error and leaves the
    // context's transform alone.
    if (KvCanvasFetchScaleList(scale, sx, sy))
        KvCanvasScale(canvas, sx, sy);
}

KV_API void KvCanvasRotate(KvCanvasRef canvas, float angle) {
    Concatenate(canvas, KvGAffineTransformMakeRotation(angle));
}

KV_API void KvCanvasTranslate(KvCanvasRef canvas, float tx, float ty) {
    Concatenate(canvas, KvGAffineTransformMakeTranslation(tx, ty));
}

KV_API void KvCanvasTranslateWithList(KvCanvasRef canvas, KvProperListRef translation) {
    float t[2];
    if (KvCanvasListFetchFloatsOrThrow(translation, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t))
        KvCanvasTranslate(canvas, t[0], t[1]);
}

// Two stacks move together: the canvas's own state and the graphics context's, which carries the
// transform. The context is saved only if the canvas state was pushed, or the two would differ in
// depth.
KV_API void KvCanvasSaveState(KvCanvasRef canvas) {
    if (KvCanvasPushState(canvas))
        KvGContextSave(KvCanvasContextOf(canvas));
}

KV_API void KvCanvasRestoreState(KvCanvasRef canvas) {
    // The counterpart of saving: when no state could be popped, the context is not restored
    // either, which keeps one context restore for each context save made here.
    if (KvCanvasPopState(canvas))
        KvGContextRestore(KvCanvasContextOf(canvas));
}
