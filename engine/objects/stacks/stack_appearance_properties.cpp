// What a stack adds to the appearance properties every object has: its own
// link colours, and setters that redraw every open stack, since substacks
// and cards inherit colours, patterns, text attributes and the theme.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_properties.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// These values choose a field in Slots, which tests only for the first two. Any other number lands
// on the visited colour, so a new kind needs its own branch there and in KvStackGetLinkColor.
enum : uint32_t {
    kLinkColor = 0,
    kLinkHiliteColor = 1,
    kLinkVisitedColor = 2,
};

KvStack *StackOf(const KvPropertyTarget &target) { return static_cast<KvStack *>(target.object); }

// A record starting from the engine's link colours.
KvStackLinkColors *DefaultLinkColors() {
    KvStackLinkColors *colors = new (std::nothrow) KvStackLinkColors{};
    if (colors == nullptr)
        return nullptr;
    // All four settings are copied, so a record made to change one of them still gives the
    // engine's values for the rest. They are copies: once the record exists, later changes to the
    // globals no longer reach this stack.
    colors->color = g_linkColor;
    colors->hiliteColor = g_linkHiliteColor;
    colors->visitedColor = g_linkVisitedColor;
    colors->underline = g_underlineLinks;
    return colors;
}

// Points the caller at the colour and the name that belong together for one kind of link. The
// pointers lead into the record itself, so writing through them changes the stack, and they must
// not be used after the record is replaced.
void Slots(KvStackLinkColors &colors, uint32_t which, KvColor *&r_color, KvStringRef *&r_name) {
    r_color = which == kLinkColor ? &colors.color : which == kLinkHiliteColor ? &colors.hiliteColor : &colors.visitedColor;
    r_name = which == kLinkColor ? &colors.colorName : which == kLinkHiliteColor ? &colors.hiliteName : &colors.visitedName;
}

// The record, made from the defaults when the stack has none.
KvStackLinkColors *OwnLinkColors(KvStack *stack) {
    // Null comes back only when a new record can't be allocated; the stack is then left as it was.
    if (!stack->hasLinkColors()) {
        KvStackLinkColors *colors = DefaultLinkColors();
        if (colors == nullptr)
            return nullptr;
        stack->setLinkColors(colors);
    }
    return stack->getLinkColorsRecord();
}

} // namespace

// A stack with its own record answers from it whether or not the effective value was asked for.
// The flag matters only without a record.
void KvStackGetLinkColor(KvExecutionContext &, const KvPropertyTarget &target, uint32_t which, bool effective,
                         void *storage) {
    KvInterfaceNamedColor &result = *static_cast<KvInterfaceNamedColor *>(storage);
    KvStack *stack = StackOf(target);
    KvStackLinkColors *colors = stack->getLinkColorsRecord();
    if (colors != nullptr) {
        KvColor *color;
        KvStringRef *name;
        Slots(*colors, which, color, name);
        KvInterfaceNamedColorMake(*color, *name, result);
        return;
    }
    if (!effective) {
        // Unset reads as black with the empty name, the same kind of name that KvStackSetLinkColor
        // takes as a request to drop the record.
        KvInterfaceNamedColorMake(KvColor{0, 0, 0}, kKvEmptyString, result);
        return;
    }
    KvColor link, hilite, visited;
    bool underline;
    stack->getLinkColors(link, hilite, visited, underline);
    // The inherited colour is reported by its numbers alone, with no name.
    KvInterfaceNamedColorMake(which == kLinkColor ? link : which == kLinkHiliteColor ? hilite : visited, nullptr,
                              result);
}

void KvStackSetLinkColor(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t which, void *storage) {
    const KvInterfaceNamedColor &value = *static_cast<const KvInterfaceNamedColor *>(storage);
    KvStack *stack = StackOf(target);
    // A null name and an empty one differ: null means a colour given by its components, while
    // empty means unset. Unsetting any one link colour also discards the other two and the
    // underline setting.
    if (value.name != nullptr && KvStringIsEmpty(value.name)) {
        // The whole record goes: every link colour follows the engine again.
        stack->setLinkColors(nullptr);
    } else {
        KvStackLinkColors *colors = OwnLinkColors(stack);
        if (colors == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        KvColor *color;
        KvStringRef *name;
        Slots(*colors, which, color, name);
        *color = KvColor{value.red, value.green, value.blue};
        // The record holds its own reference to the name, so the old one is released and the new
        // one retained.
        KvValueRelease(*name);
        *name = value.name != nullptr ? static_cast<KvStringRef>(KvValueRetain(value.name)) : nullptr;
    }
    KvStackRedrawOpenStacks();
}

// Here storage holds a pointer to the caller's bool, not the bool itself. Setting that pointer to
// null reports that the stack has no setting of its own; otherwise the answer is written through
// it.
void KvStackGetUnderlineLinks(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    void *&slot = *static_cast<void **>(storage);
    KvStackLinkColors *colors = StackOf(target)->getLinkColorsRecord();
    if (colors == nullptr) {
        slot = nullptr;
        return;
    }
    *static_cast<bool *>(slot) = colors->underline;
}

// Unlike the getter above, storage is the bool itself, since an effective value always exists.
void KvStackGetEffectiveUnderlineLinks(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvColor link, hilite, visited;
    bool underline;
    StackOf(target)->getLinkColors(link, hilite, visited, underline);
    *static_cast<bool *>(storage) = underline;
}

void KvStackSetUnderlineLinks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    if (storage == nullptr) {
        // Null storage means unset, and this takes the stack's own link colours away along with
        // the underline.
        stack->setLinkColors(nullptr);
    } else {
        KvStackLinkColors *colors = OwnLinkColors(stack);
        if (colors == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        // If the record was only just made, the stack now also has its own copy of the three
        // engine colours.
        colors->underline = *static_cast<bool *>(storage);
    }
    KvStackRedrawOpenStacks();
}

// --- setters of the object that a stack refines -----------------------------------

void KvStack::setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) {
    // The base class stores the value first, so the redraw already sees it. The setters below keep
    // the same order.
    KvObject::setColorSlot(context, slot, color);
    KvStackRedrawOpenStacks();
}

void KvStack::setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) {
    KvObject::setPixelSlot(context, slot, pixel);
    KvStackRedrawOpenStacks();
}

void KvStack::setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) {
    KvObject::setPatternSlot(context, slot, id);
    KvStackRedrawOpenStacks();
}

void KvStack::setTextFont(KvExecutionContext &context, KvStringRef font) {
    KvObject::setTextFont(context, font);
    // A failed font change skips the redraw.
    if (!context.isFailed())
        KvStackRedrawOpenStacks();
}

void KvStack::setTextSize(KvExecutionContext &context, uint32_t size) {
    KvObject::setTextSize(context, size);
    KvStackRedrawOpenStacks();
}

void KvStack::setTextStyle(KvExecutionContext &context, uint16_t style) {
    KvObject::setTextStyle(context, style);
    KvStackRedrawOpenStacks();
}

void KvStack::setTextHeight(KvExecutionContext &context, uint32_t height) {
    KvObject::setTextHeight(context, height);
    KvStackRedrawOpenStacks();
}

void KvStack::setTheme(uint32_t theme) {
    KvObject::setTheme(theme);
    KvStackRedrawOpenStacks();
}

void KvStack::setVisible(KvExecutionContext &context, uint32_t partId, bool visible) {
    KvObject::setVisible(context, partId, visible);
    // A stack that isn't open only has the flag recorded by the base class; there is no window
    // work to do.
    if (m_openCount == 0)
        return;
    if (visible) {
        dirtyWindowTitle();
        showWindow(false);
    } else if (m_window != 0 && g_screen != nullptr) {
        // Hiding acts on the window alone: m_openCount is untouched, so the stack still counts as
        // open.
        g_screen->closeWindow(m_window);
    }
    if (m_window != 0 && g_screen != nullptr)
        g_screen->flush(m_window);
}

// The window's opacity follows on the next redraw, which sees the applied
// level differ from the new one.
void KvStack::setBlendLevel(uint32_t level) {
    // Must run before the base setter, while m_opacity still holds the old value. An opacity of 70
    // gives an applied level of 30; taken afterwards, it would match the new level and the redraw
    // would find no difference.
    m_appliedBlendLevel = uint8_t(100 - m_opacity);
    KvObject::setBlendLevel(level);
    // Only this stack is marked for redrawing, not every open stack as in the setters above.
    dirtyAll();
}
