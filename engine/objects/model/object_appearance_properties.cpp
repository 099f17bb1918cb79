// Appearance and state properties of every object: borders, opacity,
// shadow, 3-D look, visibility, enabled state, traversal, ink,
// selectability, blend level and theme. Most are one flag bit or one byte.
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_text_attributes.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/script/core/execution_context.h"

namespace {

// Passed to signalPropertyChanged by setVisible, the one setter here that announces its change by
// property id.
constexpr uint32_t kPropertyIdVisible = 273;
// Blend level and stored opacity are complements that add up to this value: level 30 is kept as
// opacity 70 and reads back as 30.
constexpr uint32_t kFullBlendLevel = 100;

// Property handlers get their value through an untyped pointer. Getters assign through the
// returned reference and setters read from it, so the storage must really hold a bool.
bool &Flag(void *storage) {
    return *static_cast<bool *>(storage);
}

// Same contract as Flag, for a full 32-bit slot. Fields kept as one byte, such as border width,
// ink and opacity, are widened on reading and narrowed on writing.
uint32_t &Unsigned(void *storage) {
    return *static_cast<uint32_t *>(storage);
}

} // namespace

void KvObject::setShowBorder(bool on) {
    // The first argument gives the new bit and the second the mask of bits to touch. The result
    // tells whether anything changed, so setting the same value again costs no redraw.
    if (changeFlags(on ? uint32_t(kKvObjectFlagShowBorder) : 0u, kKvObjectFlagShowBorder))
        redrawIfOpenControl();
}

void KvObject::setShowFocusBorder(bool on) {
    // The bit is stored inverted: on clears the hide bit, so an object with no extra flags set
    // shows its focus border.
    setExtendedFlags(on ? 0 : uint8_t(kKvObjectExtraHideFocusBorder), kKvObjectExtraHideFocusBorder);
    redrawIfOpenControl();
}

void KvObject::setBorderWidth(uint32_t width) {
    // Only the low byte is kept, so widths run from 0 to 255; 300 is stored as 44 and 256 as 0.
    m_borderWidth = uint8_t(width & 0xff);
    redrawIfOpenControl();
}

void KvObject::setOpaque(bool on) {
    if (changeFlags(on ? uint32_t(kKvObjectFlagOpaque) : 0u, kKvObjectFlagOpaque))
        redrawIfOpenControl();
}

void KvObject::setShadow(bool on, bool hasOffset, int32_t offset) {
    bool changed = changeFlags(on ? uint32_t(kKvObjectFlagShadow) : 0u, kKvObjectFlagShadow);
    // The offset is a signed byte: -128 to 127 are kept as given, while 200 becomes -56.
    if (hasOffset)
        m_shadowOffset = int8_t(offset & 0xff);
    else if (changed)
        redrawIfOpenControl();
}

void KvObject::setThreeD(bool on) {
    if (changeFlags(on ? uint32_t(kKvObjectFlagThreeD) : 0u, kKvObjectFlagThreeD))
        redrawIfOpenControl();
}

void KvObject::setVisible(KvExecutionContext &, uint32_t, bool visible) {
    // Everything below runs only on a real change, and after the flag is updated, because
    // signalVisibilityChanged asks isVisible to learn which way the object went.
    if (!changeFlags(visible ? uint32_t(kKvObjectFlagVisible) : 0u, kKvObjectFlagVisible))
        return;
    signalPropertyChanged(kPropertyIdVisible);
    layerVisibilityChanged(visible);
    redrawIfOpenControl();
    // The parameter there is "hidden", hence the negation. True also lets the owning group
    // recompute its bounds.
    signalVisibilityChanged(!visible, true);
}

// A group owner follows its children, unless its updates are locked.
bool KvObject::signalParentGroupChanged() {
    // KvAsGroup gives null when the owner isn't a group, and the result is then false, as it is
    // for a locked group.
    KvGroup *group = KvAsGroup(getOwner());
    if (group == nullptr || (group->getGroupFlags() & kKvGroupLockUpdates) != 0)
        return false;
    // The argument tells the group whether any change-mask bit is set in this child's state; the
    // group's own answer is passed back to the caller.
    return group->computeBounds((m_state & kKvObjectStateChangeMask) != 0);
}

// Follows up a change of visibility in three steps: decide whether the mouse is affected, drop
// focus and grab if hidden, then update the owner group. The mouse question is settled first but
// acted on last, so the stack handles the mouse move after focus and bounds have been updated.
void KvObject::signalVisibilityChanged(bool hidden, bool updateParent) {
    KvObject *stack = getStack();
    bool wasUnderMouse = false;
    if (m_openCount > 0 && stack != nullptr && stack == KvObjectHandleGet(g_mouseStack)) {
        // A newly shown object can't be the mouse control yet, so its rectangle is tested against
        // the mouse position instead.
        if (isVisible(false)) {
            wasUnderMouse = KvRectangleContainsPoint(m_rect, g_mousePosition.x, g_mousePosition.y);
        } else {
            // A hidden object matters if it is the mouse control or contains it. Hiding a group
            // while the mouse is on a button inside it is found by climbing from the button to the
            // group.
            KvObject *mouseControl = KvObjectHandleGet(g_mouseControl);
            for (KvObject *object = mouseControl; object != nullptr && !wasUnderMouse; object = object->getParent())
                wasUnderMouse = object == this;
        }
    }
    if (hidden) {
        // Focus is given up through the current card, not by clearing the state bit here.
        if (getStateFlag(kKvObjectStateFocused) && stack != nullptr) {
            KvObject *card = stack->getCurrentCard();
            if (card != nullptr)
                card->focusOut();
        }
        // The grabbed bit belongs to controls, so it is cleared only for types from group upwards.
        // This relies on the order of the type constants.
        if (getType() >= kKvObjectTypeGroup)
            changeState(0, kKvControlStateGrabbed);
    }
    if (updateParent)
        signalParentGroupChanged();
    if (wasUnderMouse) {
        // The handle is resolved again, since focusOut and the group update have run since the
        // first lookup. Sending a move to the unchanged position makes the stack handle the mouse
        // as if it had just arrived there.
        KvObject *mouseStack = KvObjectHandleGet(g_mouseStack);
        if (mouseStack != nullptr)
            mouseStack->mouseMove(g_mousePosition.x, g_mousePosition.y);
    }
}

// Disabled 1; the mouse inside it in the stack under the mouse 4, and 8 when
// it is the control under the mouse; its stack has the keyboard focus 512;
// the legacy theme the top bit.
uint32_t KvObject::getThemeState() {
    // The bits are independent and are combined with OR: an enabled control under the mouse in a
    // stack that also has the focus gives 4 + 8 + 512 = 524, without the legacy bit.
    uint32_t state = isDisabled() ? uint32_t(kKvThemeStateDisabled) : 0u;
    KvObject *stack = getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    bool onCurrentCard = false;
    // The climb starts at the parent, so the card itself doesn't count as being on the card.
    // Without a stack or current card nothing matches, and the mouse and focus bits stay clear.
    for (KvObject *owner = getParent(); owner != nullptr && !onCurrentCard; owner = owner->getParent())
        onCurrentCard = owner == card;
    if (onCurrentCard && stack == KvObjectHandleGet(g_mouseStack)) {
        // The rectangle and the mouse control are tested separately: an object covered by another
        // control can have 4 without 8.
        if (KvRectangleContainsPoint(m_rect, g_mousePosition.x, g_mousePosition.y))
            state |= kKvThemeStateHover;
        if (KvObjectHandleGet(g_mouseControl) == this)
            state |= kKvThemeStateMouseControl;
    }
    // Set only when the focus handle resolves to the stack itself.
    if (onCurrentCard && stack == KvObjectHandleGet(g_focusedObject))
        state |= kKvThemeStateFocusedStack;
    if (getEffectiveTheme() == kKvThemeLegacy)
        state |= kKvThemeStateLegacy;
    return state;
}

void KvObject::setInvisible(KvExecutionContext &context, uint32_t partId, bool invisible) {
    // Visible and invisible share one flag, so this goes through setVisible and gets the same
    // signals and redraw.
    setVisible(context, partId, !invisible);
}

void KvObject::setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) {
    setDisabled(context, partId, !enabled);
}

void KvObject::setDisabled(KvExecutionContext &, uint32_t, bool disabled) {
    // The result is kept for later because focus must be dropped even if the object was already
    // disabled; only the redraw depends on a change.
    bool changed = changeFlags(disabled ? uint32_t(kKvObjectFlagDisabled) : 0u, kKvObjectFlagDisabled);
    if (disabled && getStateFlag(kKvObjectStateFocused)) {
        KvObject *stack = getStack();
        KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
        if (card != nullptr)
            card->focusOut();
    }
    if (changed)
        redrawIfOpenControl();
}

void KvObject::setCantSelect(bool on) {
    setExtendedFlags(on ? uint8_t(kKvObjectExtraCantSelect) : 0, kKvObjectExtraCantSelect);
    redrawIfOpenControl();
}

void KvObject::setBlendLevel(uint32_t level) {
    // Levels above 100 are treated as 100, which also keeps the unsigned subtraction from
    // wrapping: 30 gives 70, 100 gives 0 and 250 gives 0.
    uint8_t opacity = level <= kFullBlendLevel ? uint8_t(kFullBlendLevel - level) : 0;
    // Compared after clamping, so going from level 100 to 250 counts as no change.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    redrawIfOpenControl();
}

void KvObject::setTheme(uint32_t theme) {
    // Stored before the fonts are recomputed, so that work sees the new theme. The parent's font
    // is the base, or null at the top of the tree, and relayout runs only when recomputeFonts
    // reports true. The redraw and the notice to the parent happen even if the value is the same.
    m_theme = theme;
    KvObject *owner = getParent();
    if (recomputeFonts(owner != nullptr ? owner->m_font : nullptr, false))
        relayout();
    redrawIfOpenControl();
    parentPropertyChanged();
}

void KvObject::setThemeClass(uint32_t themeClass) {
    // Follows the same order as setTheme: store, recompute fonts, relayout if needed, redraw, tell
    // the parent.
    m_themeClass = themeClass;
    KvObject *owner = getParent();
    if (recomputeFonts(owner != nullptr ? owner->m_font : nullptr, false))
        relayout();
    redrawIfOpenControl();
    parentPropertyChanged();
}

void KvObjectGetShowBorder(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->getFlag(kKvObjectFlagShowBorder);
}

void KvObjectSetShowBorder(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setShowBorder(Flag(storage));
}

void KvObjectGetShowFocusBorder(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Undoes the inverted storage used by setShowFocusBorder.
    Flag(storage) = (target.object->getExtraFlags() & kKvObjectExtraHideFocusBorder) == 0;
}

void KvObjectSetShowFocusBorder(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setShowFocusBorder(Flag(storage));
}

void KvObjectGetBorderWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getBorderWidth();
}

void KvObjectSetBorderWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setBorderWidth(Unsigned(storage));
}

void KvObjectGetOpaque(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->getFlag(kKvObjectFlagOpaque);
}

void KvObjectSetOpaque(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setOpaque(Flag(storage));
}

void KvObjectGetShadow(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvInterfaceShadow &shadow = *static_cast<KvInterfaceShadow *>(storage);
    // The shadow is always reported in its boolean form with a zero offset; the real offset is
    // read through KvObjectGetShadowOffset.
    shadow.isBoolean = true;
    shadow.flag = target.object->getFlag(kKvObjectFlagShadow);
    shadow.offset = 0;
}

void KvObjectSetShadow(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    const KvInterfaceShadow &shadow = *static_cast<const KvInterfaceShadow *>(storage);
    // A boolean switches the shadow and leaves the offset alone. A number sets the offset and also
    // turns the shadow on, even when it is 0.
    if (shadow.isBoolean)
        target.object->setShadow(shadow.flag, false, 0);
    else
        target.object->setShadow(true, true, shadow.offset);
}

void KvObjectGetShadowOffset(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<int32_t *>(storage) = target.object->getShadowOffset();
}

void KvObjectSetShadowOffset(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Keeps the low byte as a signed value, as setShadow does, but leaves the shadow flag
    // untouched.
    target.object->setShadowOffset(int8_t(*static_cast<int32_t *>(storage) & 0xff));
    target.object->redrawIfOpenControl();
}

void KvObjectGetThreeD(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->getFlag(kKvObjectFlagThreeD);
}

void KvObjectSetThreeD(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setThreeD(Flag(storage));
}

void KvObjectGetVisible(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // False asks for the plain property; the effective getters pass true.
    Flag(storage) = target.object->isVisible(false);
}

void KvObjectGetEffectiveVisible(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->isVisible(true);
}

void KvObjectSetVisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The part id is handed on, though setVisible ignores it.
    target.object->setVisible(context, target.partId, Flag(storage));
}

void KvObjectGetInvisible(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = !target.object->isVisible(false);
}

void KvObjectGetEffectiveInvisible(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = !target.object->isVisible(true);
}

void KvObjectSetInvisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setInvisible(context, target.partId, Flag(storage));
}

void KvObjectGetEnabled(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Enabled has no bit of its own: it is the negation of disabled, both here and in setEnabled.
    Flag(storage) = !target.object->isDisabled();
}

void KvObjectSetEnabled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setEnabled(context, target.partId, Flag(storage));
}

void KvObjectGetDisabled(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->isDisabled();
}

void KvObjectSetDisabled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setDisabled(context, target.partId, Flag(storage));
}

void KvObjectGetTraversalOn(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->getFlag(kKvObjectFlagTraversalOn);
}

void KvObjectSetTraversalOn(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvObject *object = target.object;
    bool on = Flag(storage);
    bool changed = object->changeFlags(on ? uint32_t(kKvObjectFlagTraversalOn) : 0u, kKvObjectFlagTraversalOn);
    // An object that can't be traversed to must not stay focused, so the state bit is cleared even
    // if the flag was already off.
    if (!on)
        object->changeState(0, kKvObjectStateFocused);
    if (changed)
        object->redrawIfOpenControl();
}

void KvObjectGetInk(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getInk();
}

void KvObjectSetInk(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Narrowed before the comparison, so it is checked in the form in which it will be stored; 257
    // counts as 1.
    uint8_t ink = uint8_t(Unsigned(storage));
    if (ink == target.object->getInk())
        return;
    target.object->setInk(ink);
    target.object->redrawIfOpenControl();
}

void KvObjectGetCantSelect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = (target.object->getExtraFlags() & kKvObjectExtraCantSelect) != 0;
}

void KvObjectGetEffectiveCantSelect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Asks the object whether it can be selected instead of reading its own bit, so the answer can
    // differ from KvObjectGetCantSelect.
    Flag(storage) = !target.object->isSelectable(false);
}

void KvObjectSetCantSelect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setCantSelect(Flag(storage));
}

void KvObjectGetBlendLevel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Reverses setBlendLevel, which stores only 0 to 100, so the subtraction can't wrap for those
    // values.
    Unsigned(storage) = kFullBlendLevel - target.object->getOpacity();
}

void KvObjectSetBlendLevel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setBlendLevel(Unsigned(storage));
}

void KvObjectGetTheme(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getTheme();
}

void KvObjectGetEffectiveTheme(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The effective getters for theme and theme class return what the object resolves to, while
    // the plain ones return the stored value.
    Unsigned(storage) = target.object->getEffectiveTheme();
}

void KvObjectSetTheme(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setTheme(Unsigned(storage));
}

void KvObjectGetThemeClass(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getThemeClass();
}

void KvObjectGetEffectiveThemeClass(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getThemeControlType();
}

void KvObjectSetThemeClass(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    target.object->setThemeClass(Unsigned(storage));
}

void KvObjectGetSelected(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Flag(storage) = target.object->getStateFlag(kKvObjectStateSelected);
}

// An unchanged state sends no "selectedObjectChanged".
void KvObjectSetSelected(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvObject *object = target.object;
    bool wanted = Flag(storage);
    // Without a selection list the request is silently dropped. Otherwise the change goes through
    // the list and not straight to the state bit, so the two stay in step.
    if (g_selectionList == nullptr || wanted == object->getStateFlag(kKvObjectStateSelected))
        return;
    if (wanted)
        g_selectionList->add(object, true);
    else
        g_selectionList->remove(object, true);
}
