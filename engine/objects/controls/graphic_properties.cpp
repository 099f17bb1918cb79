// The graphic's property table, chained to the control table: shape, line,
// marker, arrow, label and gradient attributes and the point lists.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/objects/controls/graphic.h"
#include "engine/objects/controls/graphic_gradient.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "engine/drawing/gradient_fill.h"

namespace {

// Raised by SetDashes for a dash length above 255, because each length is stored in a single byte.
constexpr uint16_t kErrorDashTooLong = 233;
// Raised when a list is longer than kKvGraphicMaxPoints, and also when closePolygons fails on a
// list that passed that check.
constexpr uint16_t kErrorTooManyPoints = 896;

// The cast is unchecked, so these handlers may only be reached through a target whose object is a
// KvGraphic.
KvGraphic *GraphicOf(const KvPropertyTarget &target) { return static_cast<KvGraphic *>(target.object); }

// These accessors reinterpret the untyped storage slot. The one a handler uses has to agree with
// the type in its row of kRows. UInt16 and enum rows both travel as a full 32-bit unsigned value,
// although the field behind them may be narrower.
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }
KvPropertyList &List(void *storage) { return *static_cast<KvPropertyList *>(storage); }

// Sets the generic error status only if the context has not failed yet, so an error already thrown
// by a callee is not overwritten.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// Runs a change and the redraw that every setter ends with.
template <typename Change> void Changing(KvGraphic *graphic, Change change) {
    // The rectangle must be read before the change runs, since many changes refit it and
    // geometryChanged needs the previous one. A change that returns false skips the notification
    // altogether.
    KvRectangle old = graphic->getRect();
    if (change())
        graphic->geometryChanged(old);
}

// The remainder takes the sign of the dividend in C++, hence the second step. For -90 the
// remainder is -90, adding 360 gives 270, and 270 is kept. For 360 the result is 0, so the range
// is 0 to 359.
int32_t Normalised(int32_t degrees) { return ((degrees % 360) + 360) % 360; }

// --- flags ---

template <uint32_t kBit> void GetBit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The getter needs no variant for kFit, as that parameter matters only when the bit changes.
    Boolean(storage) = target.object->getFlag(kBit);
}

// Changes the bit; kFit recomputes the rectangle.
template <uint32_t kBit, bool kFit> void SetBit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    bool on = Boolean(storage);
    Changing(graphic, [&] {
        // Setting the value the bit already has must not refit or redraw.
        if (graphic->getFlag(kBit) == on)
            return false;
        // The first argument holds the new bit values and the second the mask of bits that may
        // change, so passing 0 with the mask clears the bit.
        graphic->changeFlags(on ? kBit : 0u, kBit);
        if (kFit)
            graphic->fitRectToPoints();
        return true;
    });
}

// --- styles ---

void GetFillRule(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = GraphicOf(target)->getFillRule();
}

void SetFillRule(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        // An unchanged rule ends here without a redraw. The rectangle is not refitted after a real
        // change either, unlike the cap and join setters.
        if (graphic->getFillRule() == Unsigned(storage))
            return false;
        graphic->setFillRule(Unsigned(storage));
        return true;
    });
}

void GetCapStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = GraphicOf(target)->getCapStyle();
}

void SetCapStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        if (graphic->getCapStyle() == Unsigned(storage))
            return false;
        graphic->setCapStyle(Unsigned(storage));
        // The refit has to follow the store so that the rectangle is computed with the new cap
        // style.
        graphic->fitRectToPoints();
        return true;
    });
}

void GetJoinStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = GraphicOf(target)->getJoinStyle();
}

void SetJoinStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        if (graphic->getJoinStyle() == Unsigned(storage))
            return false;
        graphic->setJoinStyle(Unsigned(storage));
        // As with caps, the rectangle is recomputed once the new join style is in place.
        graphic->fitRectToPoints();
        return true;
    });
}

void GetEditMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = GraphicOf(target)->getEditMode();
}

// Passes the mode straight to the graphic and bypasses Changing, so no geometryChanged is issued
// from here.
void SetEditMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    GraphicOf(target)->setEditMode(Unsigned(storage));
}

void GetMiterLimit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<double *>(storage) = GraphicOf(target)->miterLimit;
}

void SetMiterLimit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // The value arrives as a double but is stored as a float, so it is limited before narrowing:
    // 0.5 becomes 1, and 1e40 becomes 1e30 instead of overflowing the float.
    double value = *static_cast<double *>(storage);
    // Keeps the stored float finite; a NaN reads as the least limit.
    float limit = !(value >= 1.0) ? 1.0f : value > 1e30 ? 1e30f : float(value);
    Changing(graphic, [&] {
        // The comparison uses the limited value, so setting 0.5 while the stored limit is 1 counts
        // as no change.
        if (graphic->miterLimit == limit)
            return false;
        graphic->miterLimit = limit;
        graphic->fitRectToPoints();
        return true;
    });
}

// --- numbers ---

template <uint16_t KvGraphic::*kField>
void GetField(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Widens the 16-bit field and writes all 32 bits of the slot.
    Unsigned(storage) = GraphicOf(target)->*kField;
}

// Shared by three rows of the table. There is no check for an equal value, so each call refits,
// drops the cached vertices and redraws.
void SetLineSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        graphic->lineSize = uint16_t(Unsigned(storage));
        // Runs after the store because the rectangle must allow for the new line width.
        graphic->fitRectToPoints();
        graphic->dropVertexCache();
        return true;
    });
}

void SetPolySides(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        // A polygon needs at least three sides, so 0, 1 and 2 are all stored as 3. The maximum is
        // taken in 32 bits, before the value is narrowed.
        graphic->polySides = uint16_t(std::max<uint32_t>(Unsigned(storage), 3));
        graphic->dropVertexCache();
        return true;
    });
}

void GetAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // For an oval this property is an alias of the start angle; other kinds have their own angle
    // field.
    Integer(storage) = graphic->getKind() == kKvGraphicKindOval ? graphic->startAngle : graphic->angle;
}

// Picks the field by the same test as GetAngle, so a value reads back from where it was written.
// The read-back is normalised: setting -90 returns 270.
void SetAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        uint16_t degrees = uint16_t(Normalised(Integer(storage)));
        (graphic->getKind() == kKvGraphicKindOval ? graphic->startAngle : graphic->angle) = degrees;
        // Vertices cached for the previous angle no longer match and must be rebuilt.
        graphic->dropVertexCache();
        return true;
    });
}

void GetStartAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = GraphicOf(target)->startAngle;
}

// Writes startAngle whatever the kind is, whereas SetAngle does so only for an oval.
void SetStartAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        graphic->startAngle = uint16_t(Normalised(Integer(storage)));
        return true;
    });
}

void GetArcAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = GraphicOf(target)->arcAngle;
}

void SetArcAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        // Clamped and not wrapped, because a full sweep of 360 must stay distinct from 0. An input
        // of 400 gives 360 and -10 gives 0.
        graphic->arcAngle = uint16_t(std::clamp(Integer(storage), 0, 360));
        return true;
    });
}

// The radius leaves the rectangle alone, so only the cached vertices are dropped.
void SetRoundRadius(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        graphic->roundRadius = uint16_t(Unsigned(storage));
        graphic->dropVertexCache();
        return true;
    });
}

// Serves the 16-bit fields whose size affects the graphic's extent, namely the arrow size and the
// marker line size; the refit follows the store for that reason.
template <uint16_t KvGraphic::*kField>
void SetFittedField(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    Changing(graphic, [&] {
        graphic->*kField = uint16_t(Unsigned(storage));
        graphic->fitRectToPoints();
        return true;
    });
}

// --- filled and markerFilled close runs first ---

void SetFilled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    bool on = Boolean(storage);
    // Closing is attempted only on a switch from off to on with points present. It comes before
    // the flag changes, so that when it fails the error is thrown and the graphic stays unfilled.
    if (on && !graphic->getFlag(kKvGraphicFlagFilled) && graphic->points != nullptr &&
        !graphic->closePolygons(graphic->points, graphic->pointCount)) {
        context.throwError(kErrorTooManyPoints);
        return;
    }
    // This setter does not use Changing, because the visibility signal has to go out between the
    // refit and the geometry notification.
    KvRectangle old = graphic->getRect();
    // Setting the current state again sends no signal and does no redraw.
    if (graphic->getFlag(kKvGraphicFlagFilled) == on)
        return;
    graphic->changeFlags(on ? uint32_t(kKvGraphicFlagFilled) : 0u, kKvGraphicFlagFilled);
    graphic->fitRectToPoints();
    graphic->signalVisibilityChanged(false, false);
    graphic->geometryChanged(old);
}

void SetMarkerFilled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    bool on = Boolean(storage);
    // Mirrors SetFilled for the marker's own list: a failure to close leaves the flag off.
    if (on && !graphic->getFlag(kKvGraphicFlagMarkerFilled) && graphic->markerPoints != nullptr &&
        !graphic->closePolygons(graphic->markerPoints, graphic->markerPointCount)) {
        context.throwError(kErrorTooManyPoints);
        return;
    }
    // SetBit does the comparison, the flag change and the redraw, so a bit that is already on
    // costs nothing more. The false argument means no refit.
    SetBit<kKvGraphicFlagMarkerFilled, false>(context, target, storage);
}

// --- style ---

void GetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    uint32_t kind = graphic->getKind();
    // Text is not read as a stored kind. It is deduced from a rectangle with no line and its name
    // shown, which is what SetStyle sets up for the text style. A rectangle brought to that state
    // through the separate properties also reports text.
    if (kind == kKvGraphicKindRectangle && graphic->lineSize == 0 && graphic->getFlag(kKvGraphicFlagShowName))
        kind = kKvGraphicKindText;
    Unsigned(storage) = kind;
}

void SetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    uint32_t style = Unsigned(storage);
    Changing(graphic, [&] {
        // Clears the kind bits first. The text branch adds none of its own, so it depends on the
        // zero kind being the one GetStyle tests for as a rectangle.
        graphic->changeFlags(0, kKvGraphicFlagKindMask);
        if (style == kKvGraphicKindText) {
            graphic->changeFlags(kKvGraphicFlagShowName, kKvGraphicFlagShowName);
            graphic->lineSize = 0;
        } else if (style == kKvGraphicKindArc) {
            // An arc is stored as an oval with a 90 degree sweep, a quarter of the full turn, so
            // the style does not read back as an arc.
            graphic->changeFlags(kKvGraphicKindOval, kKvGraphicFlagKindMask);
            graphic->arcAngle = 90;
        } else {
            // The mask keeps a style value from spilling into the other flags that share the same
            // word.
            graphic->changeFlags(style & kKvGraphicFlagKindMask, kKvGraphicFlagKindMask);
            graphic->fitRectToPoints();
        }
        // Each branch can alter the outline, so the cached vertices are dropped for all of them.
        graphic->dropVertexCache();
        return true;
    });
}

// --- label ---

KvStringRef EffectiveLabel(KvGraphic *graphic) {
    // A null label and an empty one are treated alike, and both fall through to the name.
    if (graphic->label != nullptr && !KvStringIsEmpty(graphic->label))
        return graphic->label;
    // The name is the second choice, and the empty string the last when there is no name.
    KvNameRef name = graphic->getName();
    return name != nullptr ? KvNameGetString(name) : kKvEmptyString;
}

// Treats a null string as empty. The copy is not released here but passes to the caller through
// storage, which is left unwritten on failure.
void CopyOut(KvExecutionContext &context, KvStringRef text, void *storage) {
    KvStringRef copy = nullptr;
    if (!KvStringCopy(text != nullptr ? text : kKvEmptyString, copy))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = copy;
}

// Hands out the characters as raw units in the machine's byte order, without a terminator. A null
// or empty string gives a data value of length zero.
void Utf16Out(KvExecutionContext &context, KvStringRef text, void *storage) {
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    std::vector<KvUnichar> units(length);
    // Skipped for an empty string, for which the vector may have no buffer at all.
    if (length > 0)
        KvStringGetChars(text, KvIndexRange{0, length}, units.data());
    KvDataRef data = nullptr;
    if (!KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(units.data()), uint32_t(length * sizeof(KvUnichar)),
                               data))
        return Fail(context);
    *static_cast<KvDataRef *>(storage) = data;
}

void GetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    CopyOut(context, GraphicOf(target)->label, storage);
}

void GetEffectiveLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    CopyOut(context, EffectiveLabel(GraphicOf(target)), storage);
}

// Both label setters end here, so the string and Unicode forms share one stored label and one test
// for change.
void StoreLabel(KvGraphic *graphic, KvStringRef text) {
    if (text == nullptr)
        text = kKvEmptyString;
    Changing(graphic, [&] {
        // A label that is still null does not count as equal to empty text, so the first store of
        // an empty string goes through.
        if (graphic->label != nullptr && KvStringIsEqualTo(graphic->label, text, kKvCompareExact))
            return false;
        graphic->replaceLabel(text);
        return true;
    });
}

void SetLabel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StoreLabel(GraphicOf(target), *static_cast<KvStringRef *>(storage));
}

void GetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Utf16Out(context, GraphicOf(target)->label, storage);
}

void GetEffectiveUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Utf16Out(context, EffectiveLabel(GraphicOf(target)), storage);
}

void SetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvDataRef data = *static_cast<KvDataRef *>(storage);
    // Integer division ignores trailing bytes that do not fill a unit: with two-byte units, 5
    // bytes give 2 characters. Null data is read as an empty label.
    uint32_t count = data != nullptr ? KvDataGetLength(data) / uint32_t(sizeof(KvUnichar)) : 0;
    std::vector<KvUnichar> units(count);
    // Copying bytewise avoids any demand on the alignment of the data's buffer.
    if (count > 0)
        std::memcpy(units.data(), KvDataGetBytePtr(data), count * sizeof(KvUnichar));
    KvAutoString text;
    if (!KvStringCreateWithChars(units.data(), count, text.OutRef()))
        return Fail(context);
    StoreLabel(GraphicOf(target), text);
}

// --- gradients ---

template <KvGradientFill *KvGraphic::*kSlot>
void GetGradient(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    KvValueRef value = nullptr;
    // A missing or empty index name asks for the whole gradient as an array; otherwise a single
    // key is read. This lets one handler serve both the plain and the indexed row.
    bool keyed = target.indexName != nullptr && !KvNameIsEmpty(target.indexName);
    bool done = keyed ? KvGradientFillGetKey(context, graphic->*kSlot, target.indexName, value)
                      : KvGradientFillGetArray(context, graphic->*kSlot, value);
    // On failure the storage is left untouched, and Fail keeps any error the gradient code has
    // already thrown.
    if (!done)
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = value;
}

template <KvGradientFill *KvGraphic::*kSlot>
void SetGradient(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    KvValueRef value = *static_cast<KvValueRef *>(storage);
    // Uses the same test as GetGradient, so reads and writes agree on what counts as a keyed
    // access.
    bool keyed = target.indexName != nullptr && !KvNameIsEmpty(target.indexName);
    bool changed = false;
    bool done = keyed ? KvGradientFillSetKey(context, graphic->*kSlot, target.indexName, graphic->getRect(), value,
                                             changed)
                      : KvGradientFillSetArray(context, graphic->*kSlot, graphic->getRect(), value, changed);
    // Tested after the call because the assignment can leave the slot empty. In that case the
    // colour and pattern are kept.
    if (done && graphic->*kSlot != nullptr) {
        // A gradient takes the place of the colour and pattern it paints.
        uint32_t slot = kSlot == &KvGraphic::fillGradient ? 1 : 0;
        graphic->removeColor(slot);
        graphic->KvControl::setPatternSlot(context, slot, nullptr);
    }
    // Depends on changed and not on done, so a change made before a failure is still shown.
    if (changed)
        graphic->redrawIfOpenControl();
    // Reported last so that the redraw above is not skipped.
    if (!done)
        Fail(context);
}

// --- point lists ---

void ListOut(KvExecutionContext &context, const KvPoint *points, uint32_t count, int32_t dx, int32_t dy,
             void *storage) {
    // An empty list is represented by a null array with count 0, which keeps it apart from a
    // failed allocation.
    KvPoint *elements = count > 0 ? new (std::nothrow) KvPoint[count] : nullptr;
    if (count > 0 && elements == nullptr)
        return Fail(context);
    // Break markers are copied without the offset, since moving one would turn it into an ordinary
    // point. Other points are shifted in 32 bits and then clamped: (120, 80) with offsets -100 and
    // -50 becomes (20, 30).
    for (uint32_t i = 0; i < count; i++)
        elements[i] = points[i].x == kKvGraphicBreak
                          ? points[i]
                          : KvPoint{KvGraphicClampCoordinate(int32_t(points[i].x) + dx),
                                    KvGraphicClampCoordinate(int32_t(points[i].y) + dy)};
    // The array comes from new[] and is not freed here; it passes to the receiver of the list.
    List(storage) = KvPropertyList{count, elements};
}

// Tests one bit of the kind's value, so 2, 3 and 6 qualify while 1, 4 and 5 do not. Renumbering
// the kinds would break this.
bool HasPointList(KvGraphic *graphic) { return (graphic->getKind() & 2) != 0; }

void GetPoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // Kinds without a point list report an empty one, even if the graphic still holds points.
    uint32_t count = HasPointList(graphic) ? graphic->pointCount : 0;
    ListOut(context, graphic->points, count, 0, 0, storage);
}

void GetRelativePoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // Relative coordinates count from the top left of the rectangle left after shrinking for the
    // stroke, not from the outer rectangle.
    KvRectangle inner = graphic->shrinkRectForStroke(graphic->getRect());
    uint32_t count = HasPointList(graphic) ? graphic->pointCount : 0;
    ListOut(context, graphic->points, count, -inner.x, -inner.y, storage);
}

void GetEffectivePoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvPoint *points = nullptr;
    uint32_t count = 0;
    // The graphic supplies a temporary array for the points, which this function must free.
    if (!GraphicOf(target)->getEffectivePoints(points, count))
        return Fail(context);
    ListOut(context, points, count, 0, 0, storage);
    // ListOut has made its own copy by now. It returns normally even when it fails, so the array
    // is released in both cases.
    std::free(points);
}

void GetEffectiveRelativePoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // Same origin as in GetRelativePoints, so the effective and plain relative lists are
    // comparable.
    KvRectangle inner = graphic->shrinkRectForStroke(graphic->getRect());
    KvPoint *points = nullptr;
    uint32_t count = 0;
    if (!graphic->getEffectivePoints(points, count))
        return Fail(context);
    ListOut(context, points, count, -inner.x, -inner.y, storage);
    // Released here as in GetEffectivePoints.
    std::free(points);
}

// A malloc'd copy, offset (break points kept); false when memory runs out.
bool CopyIn(const KvPropertyList &list, int32_t dx, int32_t dy, KvPoint *&r_points) {
    r_points = nullptr;
    // Succeeds with a null pointer, so callers must judge failure by the return value and not by
    // the pointer.
    if (list.count == 0)
        return true;
    const KvPoint *source = static_cast<const KvPoint *>(list.elements);
    // Allocated with malloc because the callers release it with free when closing fails.
    r_points = static_cast<KvPoint *>(std::malloc(list.count * sizeof(KvPoint)));
    if (r_points == nullptr)
        return false;
    // Only x decides whether a point is a break. Both coordinates are then set to the break value,
    // so whatever y came in is discarded.
    for (uint32_t i = 0; i < list.count; i++)
        r_points[i] = source[i].x == kKvGraphicBreak
                          ? KvPoint{kKvGraphicBreak, kKvGraphicBreak}
                          : KvPoint{KvGraphicClampCoordinate(int32_t(source[i].x) + dx),
                                    KvGraphicClampCoordinate(int32_t(source[i].y) + dy)};
    return true;
}

void StorePoints(KvExecutionContext &context, KvGraphic *graphic, const KvPropertyList &list, int32_t dx, int32_t dy) {
    // Checked before the count is narrowed to 16 bits below.
    if (list.count > kKvGraphicMaxPoints) {
        context.throwError(kErrorTooManyPoints);
        return;
    }
    KvPoint *points = nullptr;
    if (!CopyIn(list, dx, dy, points))
        return Fail(context);
    uint16_t count = uint16_t(list.count);
    // Closing works on the new copy before the graphic is touched, so a failure leaves the old
    // points in place. An unfilled graphic keeps its runs open until SetFilled closes them.
    if (graphic->getFlag(kKvGraphicFlagFilled) && points != nullptr && !graphic->closePolygons(points, count)) {
        std::free(points);
        context.throwError(kErrorTooManyPoints);
        return;
    }
    // From here the array belongs to the graphic, so it is not freed. The refit must come after
    // the replacement to measure the new points.
    Changing(graphic, [&] {
        graphic->replacePoints(points, count);
        graphic->fitRectToPoints();
        return true;
    });
}

void SetPoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StorePoints(context, GraphicOf(target), List(storage), 0, 0);
}

void SetRelativePoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // The origin is taken from the current rectangle, before StorePoints refits it. This reverses
    // GetRelativePoints: with an origin of (100, 50), the point (20, 30) is stored as (120, 80).
    KvRectangle inner = graphic->shrinkRectForStroke(graphic->getRect());
    StorePoints(context, graphic, List(storage), inner.x, inner.y);
}

void GetMarkerPoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // Unlike GetPoints, this applies no test of the kind.
    ListOut(context, graphic->markerPoints, graphic->markerPointCount, 0, 0, storage);
}

void SetMarkerPoints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    const KvPropertyList &list = List(storage);
    // Follows the same order as StorePoints: limit, copy, close, then replace, so that an error
    // leaves the old marker intact.
    if (list.count > kKvGraphicMaxPoints) {
        context.throwError(kErrorTooManyPoints);
        return;
    }
    KvPoint *points = nullptr;
    if (!CopyIn(list, 0, 0, points))
        return Fail(context);
    uint16_t count = uint16_t(list.count);
    if (count > 0 && graphic->getFlag(kKvGraphicFlagMarkerFilled) && !graphic->closePolygons(points, count)) {
        std::free(points);
        context.throwError(kErrorTooManyPoints);
        return;
    }
    Changing(graphic, [&] {
        graphic->replaceMarkerPoints(points, count);
        // The drawn flag follows the list: an empty list turns markers off and any other turns
        // them on. It is set before the refit so the rectangle takes the new state into account.
        graphic->changeFlags(count > 0 ? uint32_t(kKvGraphicFlagMarkerDrawn) : 0u, kKvGraphicFlagMarkerDrawn);
        graphic->fitRectToPoints();
        return true;
    });
}

void GetDashes(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    // Without a dash array the count is taken as 0, so the loop below never reads through null.
    uint32_t count = graphic->dashes != nullptr ? graphic->dashCount : 0;
    uint32_t *elements = count > 0 ? new (std::nothrow) uint32_t[count] : nullptr;
    if (count > 0 && elements == nullptr)
        return Fail(context);
    // Widens each stored byte to the 32-bit elements that the list type carries.
    for (uint32_t i = 0; i < count; i++)
        elements[i] = graphic->dashes[i];
    List(storage) = KvPropertyList{count, elements};
}

void SetDashes(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGraphic *graphic = GraphicOf(target);
    const KvPropertyList &list = List(storage);
    const uint32_t *values = static_cast<const uint32_t *>(list.elements);
    // Starts true so that an empty list is handled like one made up of zeros.
    bool allZero = true;
    // Checks the whole list before allocating or changing anything, so one bad value leaves the
    // old dashes in force. For example, {4, 300} throws at the second entry.
    for (uint32_t i = 0; i < list.count; i++) {
        if (values[i] > 255) {
            context.throwError(kErrorDashTooLong);
            return;
        }
        allZero = allZero && values[i] == 0;
    }
    // All zeros means no dashes: {0, 0} is stored as none, while {0, 4} keeps both entries. The
    // cap keeps the count within the 16 bits it is stored in.
    uint32_t count = allZero ? 0 : std::min<uint32_t>(list.count, UINT16_MAX);
    uint8_t *dashes = nullptr;
    if (count > 0) {
        if ((dashes = static_cast<uint8_t *>(std::malloc(count))) == nullptr)
            return Fail(context);
        for (uint32_t i = 0; i < count; i++)
            dashes[i] = uint8_t(values[i]);
    }
    // With a count of 0 the pointer is null, which removes the pattern. Otherwise the graphic
    // takes over the malloc'd array.
    Changing(graphic, [&] {
        graphic->replaceDashes(dashes, uint16_t(count));
        return true;
    });
}

// The false after the id marks the plain form and not the effective one. The two later flags say
// that the property has an effective form and that the row is the indexed one.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// A row with its read-only effective form.
#define KV_ROW_EFFECTIVE(id, type, getter, setter, effectiveGetter)                                                \
    {id, false, type, nullptr, getter, setter, true, false, 0},                                                   \
        {id, true, type, nullptr, effectiveGetter, nullptr, true, false, 0}

// Short names to keep the rows readable. The type chosen for a row fixes how its getter and setter
// must read the storage.
constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kUInt16 = kKvPropertyTypeUInt16;
constexpr KvPropertyType kInt32 = kKvPropertyTypeInt32;
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
constexpr KvPropertyType kPoints = kKvPropertyTypeLinesOfLoosePoint;

// Several ids share handlers and are synonyms for one attribute, such as 286, 151 and 152 for the
// line size. The gradient ids 654 and 655 appear twice, plain and indexed. SetBit entries stand in
// parentheses because the preprocessor would otherwise split the macro argument at the comma
// between the template arguments.
const KvPropertyInfo kRows[] = {
    KV_ROW(536, kBool, nullptr, GetBit<kKvGraphicFlagAntialiased>, (SetBit<kKvGraphicFlagAntialiased, false>)),
    KV_ROW(537, kEnum, &kKvInterfaceGraphicFillRuleEnumInfo, GetFillRule, SetFillRule),
    KV_ROW(538, kEnum, &kKvInterfaceGraphicEditModeEnumInfo, GetEditMode, SetEditMode),
    KV_ROW(539, kEnum, &kKvInterfaceGraphicCapStyleEnumInfo, GetCapStyle, SetCapStyle),
    KV_ROW(540, kEnum, &kKvInterfaceGraphicJoinStyleEnumInfo, GetJoinStyle, SetJoinStyle),
    KV_ROW(541, kKvPropertyTypeDouble, nullptr, GetMiterLimit, SetMiterLimit),
    KV_ROW(286, kUInt16, nullptr, GetField<&KvGraphic::lineSize>, SetLineSize),
    KV_ROW(151, kUInt16, nullptr, GetField<&KvGraphic::lineSize>, SetLineSize),
    KV_ROW(152, kUInt16, nullptr, GetField<&KvGraphic::lineSize>, SetLineSize),
    KV_ROW(293, kUInt16, nullptr, GetField<&KvGraphic::polySides>, SetPolySides),
    KV_ROW(445, kInt32, nullptr, GetAngle, SetAngle),
    KV_ROW(525, kInt32, nullptr, GetStartAngle, SetStartAngle),
    KV_ROW(526, kInt32, nullptr, GetArcAngle, SetArcAngle),
    KV_ROW(527, kUInt16, nullptr, GetField<&KvGraphic::roundRadius>, SetRoundRadius),
    KV_ROW(528, kUInt16, nullptr, GetField<&KvGraphic::arrowSize>, SetFittedField<&KvGraphic::arrowSize>),
    KV_ROW(534, kBool, nullptr, GetBit<kKvGraphicFlagStartArrow>, (SetBit<kKvGraphicFlagStartArrow, true>)),
    KV_ROW(535, kBool, nullptr, GetBit<kKvGraphicFlagEndArrow>, (SetBit<kKvGraphicFlagEndArrow, true>)),
    KV_ROW(531, kUInt16, nullptr, GetField<&KvGraphic::markerLineSize>, SetFittedField<&KvGraphic::markerLineSize>),
    KV_ROW(529, kBool, nullptr, GetBit<kKvGraphicFlagMarkerDrawn>, (SetBit<kKvGraphicFlagMarkerDrawn, true>)),
    KV_ROW(530, kBool, nullptr, GetBit<kKvGraphicFlagMarkerFilled>, SetMarkerFilled),
    KV_ROW(296, kBool, nullptr, GetBit<kKvGraphicFlagRoundCaps>, (SetBit<kKvGraphicFlagRoundCaps, false>)),
    KV_ROW(522, kBool, nullptr, GetBit<kKvGraphicFlagDontResize>, (SetBit<kKvGraphicFlagDontResize, false>)),
    KV_ROW(460, kEnum, &kKvInterfaceGraphicStyleEnumInfo, GetStyle, SetStyle),
    KV_ROW(480, kBool, nullptr, GetBit<kKvGraphicFlagShowName>, (SetBit<kKvGraphicFlagShowName, false>)),
    KV_ROW_EFFECTIVE(497, kKvPropertyTypeString, GetLabel, SetLabel, GetEffectiveLabel),
    KV_ROW_EFFECTIVE(399, kKvPropertyTypeData, GetUnicodeLabel, SetUnicodeLabel, GetEffectiveUnicodeLabel),
    KV_ROW_EFFECTIVE(572, kKvPropertyTypeString, GetLabel, SetLabel, GetEffectiveLabel),
    KV_ROW_EFFECTIVE(573, kKvPropertyTypeData, GetUnicodeLabel, SetUnicodeLabel, GetEffectiveUnicodeLabel),
    KV_ROW(283, kBool, nullptr, GetBit<kKvGraphicFlagFilled>, SetFilled),
    KV_ROW(263, kBool, nullptr, GetBit<kKvGraphicFlagFilled>, SetFilled),
    KV_ROW(654, kKvPropertyTypeAny, nullptr, GetGradient<&KvGraphic::fillGradient>,
           SetGradient<&KvGraphic::fillGradient>),
    {654, false, kKvPropertyTypeAny, nullptr, GetGradient<&KvGraphic::fillGradient>,
     SetGradient<&KvGraphic::fillGradient>, false, true, 0},
    KV_ROW(655, kKvPropertyTypeAny, nullptr, GetGradient<&KvGraphic::strokeGradient>,
           SetGradient<&KvGraphic::strokeGradient>),
    {655, false, kKvPropertyTypeAny, nullptr, GetGradient<&KvGraphic::strokeGradient>,
     SetGradient<&KvGraphic::strokeGradient>, false, true, 0},
    KV_ROW(532, kPoints, nullptr, GetMarkerPoints, SetMarkerPoints),
    KV_ROW(533, kKvPropertyTypeItemsOfUInt, nullptr, GetDashes, SetDashes),
    KV_ROW_EFFECTIVE(523, kPoints, GetPoints, SetPoints, GetEffectivePoints),
    KV_ROW_EFFECTIVE(524, kPoints, GetRelativePoints, SetRelativePoints, GetEffectiveRelativePoints),
};

#undef KV_ROW
#undef KV_ROW_EFFECTIVE

} // namespace

// The row count is computed from the array, so a new row needs no other change here.
const KvPropertyTable kKvGraphicPropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                                 kRows};

// Returns the same static table for each graphic, which must not be freed. Reaching the rows
// through this override is what makes the cast in GraphicOf valid.
const KvPropertyTable *KvGraphic::getPropertyTable() { return &kKvGraphicPropertyTable; }
