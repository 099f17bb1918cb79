/*
 * Gives controls their common behaviour: opening and closing, focus, keys, hit tests, lookups,
 * margins and deletion. Drawing, card data, accelerators and scrolling get neutral answers here.
 * The global g_mouseControl may refer to a control, so the last close, deletion and destruction
 * each clear it when it points at the one going away. Deletion sends its messages first, then
 * unlinks the control from its owner and marks it deleted, and a later open lifts that mark.
 */
#include "engine/objects/controls/control.h"

#include <cstdio>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

KvObjectHandle *g_mouseControl = nullptr;
// Scales the starting size of a new control, which is 16 by 4 units: 128 by 32 pixels with the
// value 8.
uint16_t g_controlSizeUnit = 8;
// Copied into each new control, so a change affects only those made afterwards. Button records
// flagged as having default margins also take it on loading.
uint16_t g_defaultControlMargin = 4;

namespace {

constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyReturn = 65293;
constexpr uint32_t kKeyEnter = 65421;
constexpr uint32_t kLookMotif = 2;

// Returns null for types without a message of this kind. Groups are not listed because
// deleteObject sends two messages for them.
KvNameRef DeleteMessageFor(uint32_t type) {
    switch (type) {
    case kKvObjectTypeButton: return g_deleteButtonName;
    case kKvObjectTypeScrollbar: return g_deleteScrollbarName;
    case kKvObjectTypePlayer: return g_deletePlayerName;
    case kKvObjectTypeImage: return g_deleteImageName;
    case kKvObjectTypeGraphic: return g_deleteGraphicName;
    case kKvObjectTypeEps: return g_deleteEPSName;
    case kKvObjectTypeWidget: return g_deleteWidgetName;
    case kKvObjectTypeField: return g_deleteFieldName;
    default: return nullptr;
    }
}

} // namespace

KvControl::KvControl()
    : m_lastMouseX(0), m_lastMouseY(0), m_leftMargin(int16_t(g_defaultControlMargin)),
      m_rightMargin(int16_t(g_defaultControlMargin)), m_topMargin(int16_t(g_defaultControlMargin)),
      m_bottomMargin(int16_t(g_defaultControlMargin)), m_layerId(0), m_layerClipRect{0, 0, 0, 0},
      m_layerAttributesDirty(true), m_layerModeBits(kKvLayerModeStatic), m_layerFlags(0) {
    m_rect = KvRectangle{-1, -1, uint16_t(16 * g_controlSizeUnit), uint16_t(4 * g_controlSizeUnit)};
}

// Copies margins, clip rectangle and layer mode, but not what ties the source to the screen: the
// layer id starts at 0 and the attributes are dirty, so the copy does not share the source's
// layer.
KvControl::KvControl(const KvControl &source)
    : KvObject(source), m_lastMouseX(0), m_lastMouseY(0), m_leftMargin(source.m_leftMargin),
      m_rightMargin(source.m_rightMargin), m_topMargin(source.m_topMargin), m_bottomMargin(source.m_bottomMargin),
      m_layerId(0), m_layerClipRect(source.m_layerClipRect), m_layerAttributesDirty(true),
      m_layerModeBits(source.m_layerModeBits & 7), m_layerFlags(uint8_t(source.m_layerFlags & kKvControlLayerFlagHasClipRect)) {
    // The base copy brings the state bits along, but the focus stays with the source.
    m_state &= ~kKvObjectStateFocused;
}

KvControl::~KvControl() {
    if (KvObjectHandleGet(g_mouseControl) == this)
        KvObjectHandleClear(g_mouseControl);
    // The screen may still be moving this control and would be left with a dangling pointer. There
    // may be no screen, hence the test.
    if (g_screen != nullptr)
        g_screen->stopMove(this, false);
}

const char *KvControl::getTypeString() { return "control"; }

uint32_t KvControl::open() {
    // A deleted control that an undo puts back lives again once it shows.
    m_deleted = false;
    // Only the first of several nested opens resets the state. This has to come before the base
    // call, after which the count no longer tells.
    if (m_openCount == 0) {
        // Tested before the next statement masks the state, which may remove this very bit.
        if ((m_state & kKvControlStateKeptOverOpen) == 0)
            m_layerAttributesDirty = true;
        m_state &= kKvControlStateKeptOnOpen;
    }
    return KvObject::open();
}

uint32_t KvControl::close() {
    // A count of 1 means that this is the last close. Earlier ones leave the control open and the
    // mouse reference valid.
    if (m_openCount == 1 && KvObjectHandleGet(g_mouseControl) == this)
        KvObjectHandleClear(g_mouseControl);
    return KvObject::close();
}

void KvControl::focusIn() {
    if (!getFlag(kKvObjectFlagTraversalOn))
        return;
    m_state |= kKvObjectStateFocused;
    message(g_focusInName, nullptr);
}

void KvControl::focusOut() {
    if (!getStateFlag(kKvObjectStateFocused))
        return;
    // Cleared before the message goes out, so a handler that leads back here finds no focus to
    // give up and the message is not sent twice.
    m_state &= ~kKvObjectStateFocused;
    message(g_focusOutName, nullptr);
}

// The base class has the first say. After that space, Return and Enter act like a click and send
// mouseUp with "1". The key counts as handled even if that string could not be made.
bool KvControl::keyDown(KvStringRef text, uint32_t keyCode) {
    if (KvObject::keyDown(text, keyCode))
        return true;
    if (keyCode != kKeySpace && keyCode != kKeyReturn && keyCode != kKeyEnter)
        return false;
    KvAutoString one;
    if (KvStringCreateWithCString("1", one.OutRef()))
        messageWithValue(g_mouseUpName, one.Get());
    return true;
}

// The extra pixels drawn around the rectangle: the focus border, but only for a focused control in
// the Motif look that does not hide it. getVisibleRect adds them on each side.
uint32_t KvControl::getTransientOutset() {
    bool showFocusBorder = (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0;
    if (getStateFlag(kKvObjectStateFocused) && g_lookAndFeel == kLookMotif && showFocusBorder)
        return g_focusBorderWidth;
    return 0;
}

// Returns false if deletion is not allowed or the card does not let the control go. In the second
// case the delete messages have already been sent.
bool KvControl::deleteObject() {
    if (!canDelete())
        return false;
    uint32_t type = getType();
    if (type == kKvObjectTypeGroup) {
        message(g_deleteGroupName, nullptr);
        message(g_deleteBackgroundName, nullptr);
    } else if (KvNameRef name = DeleteMessageFor(type)) {
        message(name, nullptr);
    }
    if (KvObjectHandleGet(g_dragTarget) == this)
        KvObjectHandleClear(g_dragTarget);
    if (KvObjectHandleGet(g_dragSource) == this)
        KvObjectHandleClear(g_dragSource);
    // Both are looked up before the control is unlinked, since the way up to the stack may be gone
    // afterwards.
    KvObject *owner = getOwner();
    KvObject *stack = getStack();
    if (owner != nullptr && owner->getType() == kKvObjectTypeCard) {
        if (!static_cast<KvCard *>(owner)->removeControl(this, true))
            return false;
    } else if (owner != nullptr && owner->getType() == kKvObjectTypeGroup) {
        // A control in a group is taken out of that group alone. The removal from the stack
        // further down is not done for it.
        owner->removeChild(this);
        removeReferences();
        markDeleted();
        return KvObject::deleteObject();
    }
    removeReferences();
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->removeControl(this);
    markDeleted();
    return KvObject::deleteObject();
}

// Ends every interaction in progress and takes the control out of the selection, so that no later
// mouse step goes on with a deleted object.
void KvControl::markDeleted() {
    m_deleted = true;
    m_state &= ~(kKvControlStatePressed | kKvControlStateMoving | kKvControlStateResizing |
                 kKvControlStateBeingCreated | kKvControlStateGrabbed);
    if (KvObjectHandleGet(g_mouseControl) == this)
        KvObjectHandleClear(g_mouseControl);
    if (g_selectionList != nullptr)
        g_selectionList->remove(this, false);
}

void KvControl::draw(KvDrawingContext *, const KvRectangle &, bool, bool) {}

bool KvControl::containsObject(KvObject *object) { return object == this; }

KvCardData *KvControl::copyCardData(uint32_t, bool) { return nullptr; }
void KvControl::replaceCardData(KvCardData *&, uint32_t) {}
void KvControl::purgeCardData() {}
void KvControl::resetCardData() {}

// This class cannot copy itself: it reports the id and returns null, so callers must be ready for
// that.
KvControl *KvControl::clone(bool, uint32_t, bool) {
    fprintf(stderr, "Control: ERROR tried to clone control id %d\n", int(m_id));
    return nullptr;
}

// Counts down over successive calls, from zero. With x_count 2 the first two matching controls
// lower it to 1 and 0, and the third is returned.
KvControl *KvControl::findByNumber(uint32_t type, uint32_t &x_count) {
    if (!matchesType(type))
        return nullptr;
    if (x_count == 0)
        return this;
    x_count -= 1;
    return nullptr;
}

KvControl *KvControl::findByName(uint32_t type, KvNameRef name) {
    return matchesType(type) && KvObjectNameMatches(name, this) ? this : nullptr;
}

KvControl *KvControl::findById(uint32_t type, uint32_t id, bool alternate) {
    return matchesType(type) && (id == m_id || (alternate && id == m_altId)) ? this : nullptr;
}

// Returns true at the target, which tells the caller to stop. The target itself is counted if its
// type matches, so the result is a position starting at 1.
bool KvControl::countUpTo(uint32_t type, KvObject *target, uint32_t &x_count) {
    if (matchesType(type))
        x_count += 1;
    return target == this;
}

bool KvControl::maskHit(const KvRectangle &probe) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    int32_t left = probe.x > m_rect.x ? probe.x : m_rect.x;
    int32_t top = probe.y > m_rect.y ? probe.y : m_rect.y;
    int32_t right = probe.x + probe.width < m_rect.x + m_rect.width ? probe.x + probe.width : m_rect.x + m_rect.width;
    int32_t bottom =
        probe.y + probe.height < m_rect.y + m_rect.height ? probe.y + probe.height : m_rect.y + m_rect.height;
    // Both comparisons are strict, so touching edges do not count and an empty rectangle is not
    // hit. With x 10 and width 20, a one-pixel probe hits at 29 but misses at 30.
    return right > left && bottom > top;
}

void KvControl::installAccelerator(KvObject *) {}
void KvControl::removeAccelerator(KvObject *) {}
bool KvControl::scrollHorizontally(int32_t, bool) { return true; }
bool KvControl::scrollVertically(int32_t, bool) { return true; }

KvControl *KvControl::hitTest(int32_t x, int32_t y) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return nullptr;
    // Disabled controls let the click through only under the browse tool. Other tools can still
    // pick them.
    if (isDisabled() && getEffectiveTool() == kKvToolBrowse)
        return nullptr;
    return maskHit(KvRectangle{int16_t(x), int16_t(y), 1, 1}) ? this : nullptr;
}

// Shadows and glows reach beyond the rectangle.
KvRectangle KvControl::getVisibleRect() {
    int32_t outset = int32_t(getTransientOutset());
    KvRectangle visible{int16_t(m_rect.x - outset), int16_t(m_rect.y - outset), uint16_t(m_rect.width + 2 * outset),
                        uint16_t(m_rect.height + 2 * outset)};
    // The effects grow the rectangle that already includes the focus border. With a border of 2, a
    // 100 by 30 control gives 104 by 34 before any effects.
    return getBitmapEffects() != nullptr ? getBitmapEffects()->growRect(visible) : visible;
}

void KvControl::setLeftMargin(int16_t value) { m_leftMargin = value; }
void KvControl::setRightMargin(int16_t value) { m_rightMargin = value; }
void KvControl::setTopMargin(int16_t value) { m_topMargin = value; }
void KvControl::setBottomMargin(int16_t value) { m_bottomMargin = value; }

// Takes one value for all sides, or four in the order left, top, right, bottom. With any other
// count the margins stay as they are.
void KvControl::setMargins(const int16_t *values, uint32_t count) {
    if (count == 1) {
        m_leftMargin = m_topMargin = m_rightMargin = m_bottomMargin = values[0];
    } else if (count == 4) {
        m_leftMargin = values[0];
        m_topMargin = values[1];
        m_rightMargin = values[2];
        m_bottomMargin = values[3];
    }
}

// Builds the message name from the type string, so "control" gives "newcontrol". If the text or
// the name cannot be made, that message is skipped. Groups get a second message in either case.
void KvControl::sendNewMessage() {
    KvAutoString text;
    KvAutoName name;
    if (KvStringFormat(text.OutRef(), "new%s", getTypeString()) && KvNameCreate(text, name.OutRef()))
        message(name, nullptr);
    if (getType() == kKvObjectTypeGroup)
        message(g_newBackgroundName, nullptr);
}
