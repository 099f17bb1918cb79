// Geometry properties of every object: the rectangle read as edges, sizes,
// corners and centre, and every write turned into a new rectangle handed to
// changeRectangle. Results past the 16-bit fields are clamped, so an object
// never wraps to the far side of the coordinate space.
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_properties.h"
#include "engine/script/core/execution_context.h"

namespace {

// A rectangle in 32-bit fields while it is being computed.
struct Box {
    int32_t x;
    int32_t y;
    // Sizes are signed here so that a subtraction may pass below zero; ToRectangle then turns the
    // result into 0.
    int32_t width;
    int32_t height;
};

// 40000 becomes 32767, where a plain cast would give -25536.
int16_t ClampCoordinate(int32_t value) {
    return int16_t(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

// -5 becomes 0 and 70000 becomes 65535.
uint16_t ClampSize(int32_t value) { return uint16_t(value < 0 ? 0 : value > UINT16_MAX ? UINT16_MAX : value); }

// The fields are clamped one by one; a position that hits its limit does not shorten the size.
KvRectangle ToRectangle(const Box &box) {
    return KvRectangle{ClampCoordinate(box.x), ClampCoordinate(box.y), ClampSize(box.width), ClampSize(box.height)};
}

Box ToBox(const KvRectangle &rect) { return Box{rect.x, rect.y, rect.width, rect.height}; }

bool SameRectangle(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

Box Current(KvObject *object, bool effective) { return ToBox(object->getRectangle(effective)); }

// The setters below that compute a Box come through here, so narrowing to 16 bits happens once,
// after the arithmetic is done.
void Change(KvExecutionContext &context, KvObject *object, bool effective, const Box &box) {
    object->changeRectangle(context, effective, ToRectangle(box));
}

// These three read the untyped storage of a property row as the type that row uses. Nothing checks
// the match, so a row must be registered with the type its function expects.
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
KvPoint &Point(void *storage) { return *static_cast<KvPoint *>(storage); }

// The new width (or height) keeps the centre unless the location is locked;
// a size of 0 becomes 1.
void Resize(int32_t &x_origin, int32_t &x_size, uint32_t size, bool locked) {
    int32_t wanted = size == 0 ? 1 : int32_t(size);
    // The origin has to move before x_size is overwritten. Going from 100 wide at 10 to 60 wide
    // moves the origin to 30, and the centre stays at 60. Half of an odd difference is rounded
    // toward zero.
    if (!locked)
        x_origin += (x_size - wanted) / 2;
    x_size = wanted;
}

bool Locked(KvObject *object) { return object->getFlag(kKvObjectFlagLockLocation); }

} // namespace

// Turns an effective rectangle into a plain one, applies it if it differs, and tells the object
// when the change moved it under the mouse or away from it.
void KvObject::changeRectangle(KvExecutionContext &, bool effective, const KvRectangle &rectangle) {
    Box wanted = ToBox(rectangle);
    // The difference between the effective and plain rectangles is the margin to take off. With
    // plain 10,10,100,50 and effective 5,5,110,60, a wanted 0,0,110,60 becomes 5,5,100,50.
    if (effective) {
        Box plain = ToBox(m_rect);
        Box grown = ToBox(getRectangle(true));
        wanted.x -= grown.x - plain.x;
        wanted.y -= grown.y - plain.y;
        wanted.width -= grown.width - plain.width;
        wanted.height -= grown.height - plain.height;
    }
    KvRectangle next = ToRectangle(wanted);
    // Compared after clamping, so a write that ends in the same stored rectangle causes no redraw
    // and no signals.
    if (SameRectangle(next, m_rect))
        return;
    KvPoint mouse = g_mousePosition;
    // Both tests are made before the new rectangle is applied, since m_rect holds the old one only
    // until then.
    bool wasInside = KvRectangleContainsPoint(m_rect, mouse.x, mouse.y);
    bool isInside = KvRectangleContainsPoint(next, mouse.x, mouse.y);
    // Groups and the controls above them in type order redraw and let the parent group know; the
    // types below just apply the rectangle.
    if (getType() >= kKvObjectTypeGroup) {
        setRectWithRedraw(next);
        signalParentGroupChanged();
    } else {
        applyRect(next);
    }
    // The signal goes out when the mouse position is inside one of the two rectangles but not the
    // other.
    if (wasInside != isInside)
        signalVisibilityChanged(false, false);
}

void KvObject::setWidth(KvExecutionContext &context, uint32_t width) {
    Box box = Current(this, false);
    Resize(box.x, box.width, width, Locked(this));
    Change(context, this, false, box);
}

// Measures and writes the effective rectangle, so the centre kept is that of the effective one,
// and changeRectangle takes the margins off again.
void KvObject::setEffectiveWidth(KvExecutionContext &context, uint32_t width) {
    Box box = Current(this, true);
    Resize(box.x, box.width, width, Locked(this));
    Change(context, this, true, box);
}

void KvObject::setHeight(KvExecutionContext &context, uint32_t height) {
    Box box = Current(this, false);
    Resize(box.y, box.height, height, Locked(this));
    Change(context, this, false, box);
}

void KvObject::setEffectiveHeight(KvExecutionContext &context, uint32_t height) {
    Box box = Current(this, true);
    Resize(box.y, box.height, height, Locked(this));
    Change(context, this, true, box);
}

void KvObject::setRectangleProperty(KvExecutionContext &context, const KvRectangle &rectangle) {
    changeRectangle(context, false, rectangle);
}

void KvObject::setEffectiveRectangleProperty(KvExecutionContext &context, const KvRectangle &rectangle) {
    changeRectangle(context, true, rectangle);
}

// --- reads ----------------------------------------------------------------------

void KvObjectGetLeft(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    // The value comes straight from a 16-bit field, so unlike the right and bottom edges it needs
    // no clamp.
    Integer(storage) = Current(target.object, effective).x;
}

void KvObjectGetRight(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    Box box = Current(target.object, effective);
    // The right edge is the first coordinate past the object, x plus width. The sum can leave the
    // 16-bit range: 32000 + 2000 reads as 32767.
    Integer(storage) = ClampCoordinate(box.x + box.width);
}

void KvObjectGetTop(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    Integer(storage) = Current(target.object, effective).y;
}

void KvObjectGetBottom(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    Box box = Current(target.object, effective);
    Integer(storage) = ClampCoordinate(box.y + box.height);
}

void KvObjectGetWidth(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    Unsigned(storage) = uint32_t(Current(target.object, effective).width);
}

void KvObjectGetHeight(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    Unsigned(storage) = uint32_t(Current(target.object, effective).height);
}

// Corners and the centre: 0 top left, 1 top right, 2 bottom left, 3 bottom
// right, 4 the location.
void KvObjectGetCorner(KvExecutionContext &, const KvPropertyTarget &target, bool effective, uint32_t corner,
                       void *storage) {
    Box box = Current(target.object, effective);
    int32_t x = box.x, y = box.y;
    if (corner == 4) {
        // Half the size is rounded down: an object 5 wide at 10 has its location at 12.
        x += box.width / 2;
        y += box.height / 2;
    } else {
        // Corners 1 and 3 lie on the right edge, 2 and 3 on the bottom edge; corner 0 is the
        // origin as it stands.
        if (corner == 1 || corner == 3)
            x += box.width;
        if (corner == 2 || corner == 3)
            y += box.height;
    }
    Point(storage) = KvPoint{ClampCoordinate(x), ClampCoordinate(y)};
}

void KvObjectGetRectangle(KvExecutionContext &, const KvPropertyTarget &target, bool effective, void *storage) {
    *static_cast<KvRectangle *>(storage) = target.object->getRectangle(effective);
}

void KvObjectGetLockLocation(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<bool *>(storage) = Locked(target.object);
}

// --- writes ---------------------------------------------------------------------

void KvObjectSetLeft(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    // Edge writes move the object and keep its size, which is why the whole rectangle is read
    // first. The location lock is not consulted here; it matters when a size is written.
    Box box = Current(target.object, effective);
    box.x = Integer(storage);
    Change(context, target.object, effective, box);
}

void KvObjectSetRight(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    Box box = Current(target.object, effective);
    // Setting the right edge of an object 50 wide to 200 puts its left edge at 150.
    box.x = Integer(storage) - box.width;
    Change(context, target.object, effective, box);
}

void KvObjectSetTop(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    Box box = Current(target.object, effective);
    box.y = Integer(storage);
    Change(context, target.object, effective, box);
}

void KvObjectSetBottom(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    Box box = Current(target.object, effective);
    box.y = Integer(storage) - box.height;
    Change(context, target.object, effective, box);
}

void KvObjectSetCorner(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, uint32_t corner,
                       void *storage) {
    Box box = Current(target.object, effective);
    KvPoint point = Point(storage);
    if (corner == 4) {
        // Uses the same halving as the read, so a location reads back as written: 12 with a width
        // of 5 gives x = 10, and 10 + 2 is 12 again.
        box.x = point.x - box.width / 2;
        box.y = point.y - box.height / 2;
    } else {
        // The point is where the named corner goes, so the width comes off for the right-hand
        // corners and the height for the lower ones.
        box.x = corner == 1 || corner == 3 ? point.x - box.width : point.x;
        box.y = corner == 2 || corner == 3 ? point.y - box.height : point.y;
    }
    Change(context, target.object, effective, box);
}

void KvObjectSetWidth(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    // Sizes go through the object's own methods instead of Change, because those apply the lock
    // and turn a size of 0 into 1.
    if (effective)
        target.object->setEffectiveWidth(context, Unsigned(storage));
    else
        target.object->setWidth(context, Unsigned(storage));
}

void KvObjectSetHeight(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    if (effective)
        target.object->setEffectiveHeight(context, Unsigned(storage));
    else
        target.object->setHeight(context, Unsigned(storage));
}

void KvObjectSetRectangle(KvExecutionContext &context, const KvPropertyTarget &target, bool effective,
                          void *storage) {
    // The rectangle is taken as a whole: neither the lock nor the minimum size of 1 is applied on
    // this path.
    const KvRectangle &rectangle = *static_cast<const KvRectangle *>(storage);
    if (effective)
        target.object->setEffectiveRectangleProperty(context, rectangle);
    else
        target.object->setRectangleProperty(context, rectangle);
}

void KvObjectSetLockLocation(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    bool on = *static_cast<bool *>(storage);
    // The second argument is the mask, so other flags keep their values. The redraw follows only
    // if changeFlags returns true.
    if (target.object->changeFlags(on ? uint32_t(kKvObjectFlagLockLocation) : 0u, kKvObjectFlagLockLocation))
        target.object->redrawIfOpenControl();
}
