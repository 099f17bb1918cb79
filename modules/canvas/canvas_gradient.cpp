// Gradient values: ramps and their checks, kind, repetition flags, the
// from, to and via points, and the transform operations.
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_names.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_paint.h"

namespace {

KvCanvasGradientPayload &GradientOf(KvCanvasGradientRef gradient) {
    return KvCanvasPayload<KvCanvasGradientPayload>(gradient);
}

// Replaces the gradient by one with the fields changed as the caller says.
template <typename Change> void ReplaceChanged(KvCanvasGradientRef &x_gradient, Change change) {
    // A copy, so the change never reaches the value x_gradient refers to. Its ramp and transform
    // are borrowed from the old gradient, or from the caller when changed, and must stay alive
    // until the new gradient has been created.
    KvCanvasGradientPayload fields = GradientOf(x_gradient);
    change(fields);
    KvCanvasGradientRef made = nullptr;
    // The swap happens only once the new gradient exists; on failure the caller keeps the old one.
    if (KvCanvasGradientCreate(fields, made))
        KvCanvasReplaceValue(x_gradient, made);
}

void ReplaceTransform(KvCanvasGradientRef &x_gradient, KvCanvasTransformRef transform) {
    ReplaceChanged(x_gradient, [&](KvCanvasGradientPayload &fields) { fields.transform = transform; });
}

// NaN fails the comparisons and so counts as out of range.
bool OffsetInRange(float offset) {
    return offset >= 0 && offset <= 1;
}

// Every element a stop (else false with nothing pending), each offset in
// 0..1 and none below the one before it (else the error raised).
bool RampIsValid(KvProperListRef ramp) {
    float previous = 0;
    for (uint32_t i = 0; i < KvProperListGetLength(ramp); i++) {
        KvValueRef element = KvProperListFetchElementAtIndex(ramp, i);
        // The type is tested before the payload is read, because the read takes it for granted
        // that the element is a stop.
        if (!KvCanvasValueIsOfType(element, kKvCanvasGradientStopTypeInfo))
            return false;
        float offset = KvCanvasPayload<KvCanvasGradientStopPayload>(element).offset;
        if (!OffsetInRange(offset))
            return KvNamedErrorThrow(kKvCanvasGradientStopRangeErrorTypeInfo);
        // Equal neighbours pass, which allows a sudden change of colour: 0, 0.5, 0.5, 1 is valid,
        // while 0, 0.6, 0.4 fails at the third stop.
        if (i > 0 && offset < previous)
            return KvNamedErrorThrow(kKvCanvasGradientStopOrderErrorTypeInfo);
        previous = offset;
    }
    return true;
}

// An immutable copy of a checked ramp, so no later change of the caller's
// list reaches the value.
bool CopyValidRamp(KvProperListRef ramp, KvProperListRef &r_copy) {
    // The check comes first, so a list that fails it is not copied.
    return RampIsValid(ramp) && KvProperListCopy(ramp, r_copy);
}

// The transform made from the three points (origin, end of x, end of y).
bool TransformFromPoints(KvGPoint from, KvGPoint to, KvGPoint via, KvCanvasTransformRef &r_transform) {
    // The first two pairs are the axes as differences from the origin, the last pair is the origin
    // itself. From (10, 20), to (110, 20) and via (10, 70) give 100, 0, 0, 50, 10, 20, which maps
    // (1, 0) back to (110, 20).
    return KvCanvasTransformCreateWithGAffineTransform(
        KvGAffineTransform{to.x - from.x, to.y - from.y, via.x - from.x, via.y - from.y, from.x, from.y},
        r_transform);
}

// The values index both kUnitPoints and the array in SetPoint, so their order must match those
// two.
enum GradientPoint { kFrom, kTo, kVia };

// The three points are not stored: each is worked out as the image of a fixed unit point under the
// gradient's transform. This reads back what TransformFromPoints has put in.
KvGPoint PointOf(KvCanvasGradientRef gradient, GradientPoint which) {
    static const KvGPoint kUnitPoints[] = {{0, 0}, {1, 0}, {0, 1}};
    return KvGPointApplyAffineTransform(kUnitPoints[which],
                                        KvCanvasTransformGetGAffineTransform(GradientOf(gradient).transform));
}

void GetPoint(KvCanvasGradientRef gradient, GradientPoint which, KvCanvasPointRef &r_point) {
    KvCanvasPointCreateWithGPoint(PointOf(gradient, which), r_point);
}

// Moves one point while the other two stay where they are: all three are read from the current
// transform, one is overwritten, and a new transform is built from the result.
void SetPoint(KvCanvasPointRef point, GradientPoint which, KvCanvasGradientRef &x_gradient) {
    KvGPoint points[] = {PointOf(x_gradient, kFrom), PointOf(x_gradient, kTo), PointOf(x_gradient, kVia)};
    points[which] = KvCanvasPointGetGPoint(point);
    KvCanvasTransformRef transform = nullptr;
    if (!TransformFromPoints(points[kFrom], points[kTo], points[kVia], transform))
        return;
    ReplaceTransform(x_gradient, transform);
    // Our own reference is dropped only after the replacement, as ReplaceTransform borrows the
    // transform while it creates the new gradient.
    KvValueRelease(transform);
}

void SetFlag(uint8_t flag, bool on, KvCanvasGradientRef &x_gradient) {
    ReplaceChanged(x_gradient, [&](KvCanvasGradientPayload &fields) {
        fields.flags = on ? fields.flags | flag : fields.flags & ~flag;
    });
}

// The gradient's transform followed by the matrix; replaced only when made.
void ApplyMatrix(KvCanvasGradientRef &x_gradient, const KvGAffineTransform &matrix) {
    // Retained because KvCanvasTransformApplyMatrix takes the variable by reference and may put
    // another transform in it; the gradient still holds its own reference to the old one.
    KvCanvasTransformRef transform = KvRetain(GradientOf(x_gradient).transform);
    if (KvCanvasTransformApplyMatrix(transform, matrix))
        ReplaceTransform(x_gradient, transform);
    // Runs on both paths, since the variable holds a reference whether or not the matrix was
    // applied.
    KvValueRelease(transform);
}

} // namespace

KV_API void KvCanvasGradientEvaluateType(int32_t kind, int32_t &r_kind) {
    r_kind = kind;
}

KV_API void KvCanvasGradientMakeWithRamp(int32_t kind, KvProperListRef ramp, KvCanvasGradientRef &r_gradient) {
    // An empty ramp has to be caught here, since RampIsValid finds nothing to object to in a list
    // without elements.
    if (KvProperListIsEmpty(ramp)) {
        KvNamedErrorThrow(kKvCanvasGradientInvalidRampErrorTypeInfo);
        return;
    }
    KvAutoProperList copy;
    if (!CopyValidRamp(ramp, copy.OutRef()))
        return;
    // With the identity transform a new gradient has from at (0, 0), to at (1, 0) and via at (0,
    // 1). The kind is stored without a check.
    KvCanvasGradientPayload fields{kind, copy, 0, 1, KvCanvasGetIdentityTransform(), 0};
    KvCanvasGradientCreate(fields, r_gradient);
}

// The caller gets a reference to the gradient's own list, not a copy of it.
KV_API void KvCanvasGradientGetRamp(KvCanvasGradientRef gradient, KvProperListRef &r_ramp) {
    r_ramp = KvRetain(GradientOf(gradient).ramp);
}

KV_API void KvCanvasGradientSetRamp(KvProperListRef ramp, KvCanvasGradientRef &x_gradient) {
    KvAutoProperList copy;
    // The gradient is touched only after the new ramp has passed the checks and been copied.
    if (CopyValidRamp(ramp, copy.OutRef()))
        ReplaceChanged(x_gradient, [&](KvCanvasGradientPayload &fields) { fields.ramp = copy; });
}

KV_API void KvCanvasGradientGetTypeAsString(KvCanvasGradientRef gradient, KvStringRef &r_kind) {
    int32_t kind = GradientOf(gradient).kind;
    // The sign test keeps a negative kind from being cast to a huge table index; r_kind is then
    // left as it was.
    KvNameRef name = kind < 0 ? nullptr : KvCanvasNameTableGetName(kKvCanvasNameTableGradientKinds, uint32_t(kind));
    if (name != nullptr)
        r_kind = KvRetain(KvNameGetString(name));
}

KV_API void KvCanvasGradientSetTypeAsString(KvStringRef kind, KvCanvasGradientRef &x_gradient) {
    uint32_t index;
    // An unknown name raises the error and leaves the gradient unchanged. Otherwise the table
    // index itself becomes the kind.
    if (!KvCanvasNameTableLookup(kKvCanvasNameTableGradientKinds, kind, index)) {
        KvNamedErrorThrow(kKvCanvasGradientTypeErrorTypeInfo);
        return;
    }
    ReplaceChanged(x_gradient, [&](KvCanvasGradientPayload &fields) { fields.kind = int32_t(index); });
}

KV_API void KvCanvasGradientGetRepeat(KvCanvasGradientRef gradient, int32_t &r_repeat) {
    r_repeat = GradientOf(gradient).repeat;
}

KV_API void KvCanvasGradientSetRepeat(int32_t repeat, KvCanvasGradientRef &x_gradient) {
    ReplaceChanged(x_gradient, [&](KvCanvasGradientPayload &fields) { fields.repeat = repeat; });
}

KV_API void KvCanvasGradientGetWrap(KvCanvasGradientRef gradient, bool &r_wrap) {
    r_wrap = (GradientOf(gradient).flags & kKvCanvasGradientFlagWrap) != 0;
}

// Wrap and mirror are separate bits of one field, so setting one leaves the other as it was.
KV_API void KvCanvasGradientSetWrap(bool wrap, KvCanvasGradientRef &x_gradient) {
    SetFlag(kKvCanvasGradientFlagWrap, wrap, x_gradient);
}

KV_API void KvCanvasGradientGetMirror(KvCanvasGradientRef gradient, bool &r_mirror) {
    r_mirror = (GradientOf(gradient).flags & kKvCanvasGradientFlagMirror) != 0;
}

KV_API void KvCanvasGradientSetMirror(bool mirror, KvCanvasGradientRef &x_gradient) {
    SetFlag(kKvCanvasGradientFlagMirror, mirror, x_gradient);
}

KV_API void KvCanvasGradientGetFrom(KvCanvasGradientRef gradient, KvCanvasPointRef &r_point) {
    GetPoint(gradient, kFrom, r_point);
}

// On a new gradient, setting from to (0.5, 0) leaves to at (1, 0) and via at (0, 1); the transform
// becomes 0.5, 0, -0.5, 1, 0.5, 0.
KV_API void KvCanvasGradientSetFrom(KvCanvasPointRef point, KvCanvasGradientRef &x_gradient) {
    SetPoint(point, kFrom, x_gradient);
}

KV_API void KvCanvasGradientGetTo(KvCanvasGradientRef gradient, KvCanvasPointRef &r_point) {
    GetPoint(gradient, kTo, r_point);
}

KV_API void KvCanvasGradientSetTo(KvCanvasPointRef point, KvCanvasGradientRef &x_gradient) {
    SetPoint(point, kTo, x_gradient);
}

KV_API void KvCanvasGradientGetVia(KvCanvasGradientRef gradient, KvCanvasPointRef &r_point) {
    GetPoint(gradient, kVia, r_point);
}

KV_API void KvCanvasGradientSetVia(KvCanvasPointRef point, KvCanvasGradientRef &x_gradient) {
    SetPoint(point, kVia, x_gradient);
}

KV_API void KvCanvasGradientGetTransform(KvCanvasGradientRef gradient, KvCanvasTransformRef &r_transform) {
    r_transform = KvRetain(GradientOf(gradient).transform);
}

// Swaps the whole transform, so from, to and via all follow the new one.
KV_API void KvCanvasGradientSetTransform(KvCanvasTransformRef transform, KvCanvasGradientRef &x_gradient) {
    ReplaceTransform(x_gradient, transform);
}

KV_API void KvCanvasGradientAddStop(KvCanvasGradientStopRef stop, KvCanvasGradientRef &x_gradient) {
    float offset = KvCanvasPayload<KvCanvasGradientStopPayload>(stop).offset;
    if (!OffsetInRange(offset)) {
        KvNamedErrorThrow(kKvCanvasGradientStopRangeErrorTypeInfo);
        return;
    }
    KvProperListRef ramp = GradientOf(x_gradient).ramp;
    // The index starts at the length, so a stop is appended when no existing offset is larger,
    // which also covers an empty ramp.
    uint32_t length = KvProperListGetLength(ramp), index = length;
    for (uint32_t i = 0; i < length; i++) {
        KvValueRef element = KvProperListFetchElementAtIndex(ramp, i);
        // Ends without raising an error here, leaving the gradient unchanged, as in RampIsValid.
        if (!KvCanvasValueIsOfType(element, kKvCanvasGradientStopTypeInfo))
            return;
        // Strictly greater, so the new stop lands after those with the same offset: adding 0.5 to
        // 0, 0.5, 1 gives index 2. The search relies on the ramp being sorted, and inserting there
        // keeps it sorted.
        if (KvCanvasPayload<KvCanvasGradientStopPayload>(element).offset > offset) {
            index = i;
            break;
        }
    }
    KvAutoProperList changed, frozen;
    // The gradient's own list is not edited: the stop goes into a mutable copy, which is then
    // turned into an immutable one. Take gives up our hold on the mutable copy because the last
    // call releases it. The first step that fails ends the chain and the gradient stays as it was.
    if (!KvProperListMutableCopy(ramp, changed.OutRef()) || !KvProperListInsertElement(changed, stop, index) ||
        !KvProperListCopyAndRelease(changed.Take(), frozen.OutRef()))
        return;
    ReplaceChanged(x_gradient, [&](KvCanvasGradientPayload &fields) { fields.ramp = frozen; });
}

// Like scaling, rotating and translating, this ends in ApplyMatrix, so a failure leaves the
// gradient unchanged.
KV_API void KvCanvasGradientTransform(KvCanvasGradientRef &x_gradient, KvCanvasTransformRef transform) {
    ApplyMatrix(x_gradient, KvCanvasTransformGetGAffineTransform(transform));
}

KV_API void KvCanvasGradientScale(KvCanvasGradientRef &x_gradient, float sx, float sy) {
    ApplyMatrix(x_gradient, KvGAffineTransformMakeScale(sx, sy));
}

KV_API void KvCanvasGradientScaleWithList(KvCanvasGradientRef &x_gradient, KvProperListRef list) {
    float sx, sy;
    // The factors have no value until the fetch succeeds, so they are used only then.
    if (KvCanvasFetchScaleList(list, sx, sy))
        KvCanvasGradientScale(x_gradient, sx, sy);
}

KV_API void KvCanvasGradientRotate(KvCanvasGradientRef &x_gradient, float angle) {
    ApplyMatrix(x_gradient, KvGAffineTransformMakeRotation(angle));
}

KV_API void KvCanvasGradientTranslate(KvCanvasGradientRef &x_gradient, float tx, float ty) {
    ApplyMatrix(x_gradient, KvGAffineTransformMakeTranslation(tx, ty));
}

KV_API void KvCanvasGradientTranslateWithList(KvCanvasGradientRef &x_gradient, KvProperListRef list) {
    float t[2];
    // Exactly as with the scale list, the numbers are read only after a successful fetch;
    // otherwise the gradient is not touched.
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t))
        KvCanvasGradientTranslate(x_gradient, t[0], t[1]);
}
