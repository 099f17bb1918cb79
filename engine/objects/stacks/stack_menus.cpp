// A stack as a button's menu panel: made from a list of item controls, the
// choice at a release or a key, items found by accelerator through
// cascades, fitting the panel into the working area, and scrolling a panel
// taller than the screen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// Property ids set through the setters, as a script would.
constexpr uint32_t kPropertyShowBorder = 227;
constexpr uint32_t kPropertyBackColor = 240;
constexpr uint32_t kPropertyColors = 247;
constexpr uint32_t kPropertyForeColor = 239;
constexpr uint32_t kPropertyHiliteColor = 241;
constexpr uint32_t kPropertyBorderColor = 242;
constexpr uint32_t kPropertyThreeD = 268;
constexpr uint32_t kPropertyBorderWidth = 275;
constexpr uint32_t kThemeWidgetField = 60;
constexpr uint32_t kThemeWindows = 6;
constexpr uint32_t kThemeMac = 7;
// Pixels kept between a fitted menu and the working area's edges.
constexpr int32_t kScreenMargin = 8;
constexpr uint16_t kModifierMask = 0x7;

// Goes through setPropertyValue with a string. The result is false when the string cannot be made
// or the property refuses it.
bool SetText(KvObject *object, uint32_t property, const char *text) {
    KvAutoString value;
    return KvStringCreateWithCString(text, value.OutRef()) && object->setPropertyValue(property, value);
}

bool IsField(KvObject *object) { return object != nullptr && object->getType() == kKvObjectTypeField; }

bool ThemeIs(uint32_t id) { return g_theme != nullptr && g_theme->getThemeId() == id; }

bool OnMacPlatform() { return std::strcmp(KvPlatformRecordGet().platform, "MacOS") == 0; }

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t Clamp16(int32_t value) { return int16_t(value < -32768 ? -32768 : (value > 32767 ? 32767 : value)); }
uint16_t ClampSize(int32_t value) { return uint16_t(value < 0 ? 0 : (value > 65535 ? 65535 : value)); }

// The item's text: its name when it reports names and has one, else its label.
KvStringRef ItemText(KvButton *button) {
    KvNameRef name = button->getName();
    if (button->reportsName && name != nullptr && !KvStringIsEmpty(KvNameGetString(name)))
        return KvNameGetString(name);
    return button->getLabel();
}

// A list panel's choice: the text of its hilited line and that line's
// number; none while no line is hilited.
void ListChoice(KvField *list, KvStringRef &r_text, uint16_t &r_number) {
    // Both outputs stay as the caller left them when no line is selected, and the number also
    // stays when the export fails.
    int32_t start = 0, end = 0;
    if (!list->getSelectedRange(start, end) || !list->exportAsPlainText(0, start, end, r_text))
        return;
    r_number = uint16_t(std::min<uint32_t>(list->getFirstHilitedLine(), 65535));
}

uint16_t ControlNumber(KvCard *card, KvObject *control) {
    uint32_t number = 0;
    card->countChildren(kKvObjectTypeAnyControl, control, number);
    return uint16_t(number > 65535 ? 65535 : number);
}

// Searches depth first. x_path holds the stacks from the root down to this one, pushed on entry
// and popped before each return. The result only reports whether the string work succeeded, so a
// search without a match returns true with an empty r_path and callers must test the path.
bool FindByAccelerator(KvStack *stack, uint32_t key, std::vector<KvStack *> &x_path, KvStringRef &r_path,
                       bool &r_disabled) {
    x_path.push_back(stack);
    // The modifiers must match exactly after masking to the low three bits, so a state of 0x9 is
    // compared as 0x1.
    uint16_t state = uint16_t(g_lastModifiers & kModifierMask);
    KvControl *first = stack->getControls();
    // The controls form a ring, so the walk ends when Next comes back to the first one.
    for (KvControl *control = first; control != nullptr;) {
        KvButton *button = KvButtonCast(control);
        if (button != nullptr) {
            if (button->acceleratorKey != 0 && button->acceleratorKey == key &&
                button->acceleratorModifiers == state) {
                r_disabled = button->isDisabled();
                x_path.pop_back();
                return KvStringCopy(ItemText(button), r_path);
            }
            KvStack *inner = button->menuMode == kKvButtonMenuModeCascade ? button->getMenuStack() : nullptr;
            bool onPath = false;
            // A cascade that leads back to a stack on the current path is not entered, which would
            // otherwise recurse without end. A menu shared by two sibling buttons can still be
            // searched twice, because it has been popped in between.
            for (KvStack *seen : x_path)
                onPath = onPath || seen == inner;
            if (inner != nullptr && !onPath) {
                KvAutoString innerPath;
                if (FindByAccelerator(inner, key, x_path, innerPath.OutRef(), r_disabled) &&
                    !KvStringIsEmpty(innerPath)) {
                    x_path.pop_back();
                    // The outer item comes first: an item "Open" inside a cascade button "Recent"
                    // gives "Recent|Open". Deeper levels add their part in the same way as the
                    // recursion unwinds.
                    return KvStringFormat(r_path, "%@|%@", ItemText(button), innerPath.Get());
                }
            }
        }
        control = static_cast<KvControl *>(control->Next());
        if (control == first)
            break;
    }
    x_path.pop_back();
    return KvStringCopy(kKvEmptyString, r_path);
}

} // namespace

// Turns the stack into a panel that holds the given ring of controls, which may be null. The
// stack, its card and its controls are all set to block messages. An owner has to be set
// beforehand if its colours are to be taken into account below.
void KvStack::initAsMenu(KvControl *controls, uint16_t width, uint16_t height) {
    m_flags3 |= kKvStackFlags3MenuPanel;
    m_state |= kKvObjectStateMessagesBlocked;
    m_flags &= ~kKvStackFlagResizable;
    // Equal minimum and maximum fix the size, since constrainSize then yields just this width and
    // height.
    m_minWidth = m_maxWidth = m_rect.width = width;
    m_minHeight = m_maxHeight = m_rect.height = height;
    m_controls = controls;

    KvCard *card = makeTemplateCard();
    if (card == nullptr)
        return;
    card->changeState(kKvObjectStateMessagesBlocked, kKvObjectStateMessagesBlocked);
    SetText(card, kPropertyShowBorder, "true");
    SetText(this, kPropertyColors, "");

    KvObject *first = controls;
    bool firstIsField = IsField(first);
    uint32_t themeLook = g_theme != nullptr ? g_theme->getLookAndFeel() : 0;
    // A list panel under the Mac theme on a Mac gets no border, and white as its background unless
    // the stack already finds a colour or a pattern for that slot. The other branch gives a
    // one-pixel flat border.
    if (firstIsField && ThemeIs(kThemeMac) && OnMacPlatform()) {
        SetText(card, kPropertyBorderWidth, "0");
        uint16_t index = 0;
        // The index is a required output that is not used here. Just the answer whether a colour
        // or pattern was found counts.
        if (!getColorIndex(kKvColorSlotBackground, index) && !getPatternIndex(kKvColorSlotBackground, index))
            SetText(this, kPropertyBackColor, "255,255,255");
    } else if ((firstIsField && g_lookAndFeel != kKvLookMotif) || g_lookAndFeel == kKvLookMacintosh ||
               themeLook == kKvLookMacintosh || ThemeIs(kThemeWindows)) {
        SetText(card, kPropertyBorderWidth, "1");
        if (g_lookAndFeel == kKvLookMacintosh || themeLook == kKvLookMacintosh || firstIsField ||
            ThemeIs(kThemeWindows))
            SetText(card, kPropertyThreeD, "false");
    }

    // Under the Windows theme a list of buttons takes the field colours for
    // the slots its owner sets.
    KvObject *owner = getOwner();
    if (!firstIsField && ThemeIs(kThemeWindows) && owner != nullptr) {
        // Each row ties a colour slot of the owner to the theme's colour index for a field and to
        // the property that receives the colour.
        static const struct {
            uint32_t slot;
            uint32_t themeIndex;
            uint32_t property;
        } kSlots[] = {
            {kKvColorSlotBackground, 2, kPropertyBackColor},
            {kKvColorSlotBorder, 3, kPropertyBorderColor},
            {kKvColorSlotForeground, 0, kPropertyForeColor},
            {kKvColorSlotHilite, 1, kPropertyHiliteColor},
        };
        for (const auto &row : kSlots) {
            uint16_t index = 0;
            if (!owner->getColorIndex(row.slot, index))
                continue;
            KvThemeDrawInfo info{};
            info.widgetType = kThemeWidgetField;
            KvAutoString colour;
            // ThemeIs returns false for a null g_theme, so the pointer can be used here without
            // another test. A slot for which the theme gives no colour is left alone.
            if (g_theme->getWidgetColor(info, row.themeIndex, colour.OutRef()) && colour.Get() != nullptr)
                setPropertyValue(row.property, colour);
        }
    }

    card->setOwner(this);
    layoutCard();
    for (KvControl *control = controls; control != nullptr;) {
        // The successor is read before appendControl, so the walk does not depend on what that
        // call does to the control's links.
        KvControl *next = static_cast<KvControl *>(control->Next());
        control->setId(newObjectId());
        control->changeState(kKvObjectStateMessagesBlocked, kKvObjectStateMessagesBlocked);
        card->appendControl(control);
        control = next;
        if (control == controls)
            break;
    }
}

// Takes the item under the mouse, else the focused one, and reports its text and number. r_text is
// null when there is no choice, while r_number then keeps the caller's value. The choice is read
// before mouseUp is passed on, so nothing the card does on the release can change it.
void KvStack::menuMouseRelease(uint32_t button, KvStringRef &r_text, uint16_t &r_number) {
    r_text = nullptr;
    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    if (card == nullptr)
        return;
    KvObject *item = card->getMouseControl();
    if (item == nullptr)
        item = card->getFocusedControl();
    KvButton *itemButton = KvButtonCast(item);
    if (IsField(item)) {
        ListChoice(static_cast<KvField *>(item), r_text, r_number);
    } else if (itemButton != nullptr && itemButton->menuMode != kKvButtonMenuModeCascade) {
        KvStringCopy(ItemText(itemButton), r_text);
        r_number = ControlNumber(card, itemButton);
    }
    card->mouseUp(button, false);
}

// Reports the focused item as the choice and then hands the key to the card, whose answer is
// returned. A stack that is not a menu panel just passes the key on and reports no choice. A
// cascade button is reported here as well, unlike in menuMouseRelease.
bool KvStack::menuKeyDown(KvStringRef text, uint32_t keyCode, KvStringRef &r_text, uint16_t &r_number) {
    r_text = nullptr;
    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    if (card == nullptr)
        return false;
    if (!isMenuPanel())
        return card->keyDown(text, keyCode);
    KvObject *focused = card->getFocusedControl();
    // A list panel's item is its list, whose hilited line the keys chose
    // whether or not the list holds the focus.
    if (focused == nullptr && IsField(getControls()))
        focused = getControls();
    KvButton *item = KvButtonCast(focused);
    if (IsField(focused)) {
        ListChoice(static_cast<KvField *>(focused), r_text, r_number);
    } else if (item != nullptr) {
        KvStringCopy(ItemText(item), r_text);
        r_number = ControlNumber(card, item);
    }
    // The key handling may delete the card, so the handle is tested before focusOut touches it.
    KvAutoObjectHandle held(card);
    bool taken = card->keyDown(text, keyCode);
    if (held.isValid())
        card->focusOut();
    return taken;
}

bool KvStack::findMenuItemByAccelerator(uint32_t key, KvStringRef &r_path, bool &r_disabled) {
    // Cleared up front because the search writes it just for a matching item.
    r_disabled = false;
    std::vector<KvStack *> path;
    return FindByAccelerator(this, key, path, r_path, r_disabled);
}

// Stores the vertical middle of the numbered button, counted from 1, for openInMode to line up
// with the middle of the opening control. A button at y 40 with height 20 gives 50. With number 0,
// no card or no such button the fallback is stored.
void KvStack::setMenuItemPosition(uint32_t number, int16_t fallback) {
    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    KvControl *button = card != nullptr && number > 0 ? card->getNthChild(number, kKvObjectTypeButton, 0) : nullptr;
    if (button == nullptr) {
        m_menuItemOffset = fallback;
        return;
    }
    KvRectangle rect = button->getRect();
    m_menuItemOffset = Clamp16(rect.y + rect.height / 2);
}

void KvStack::raiseMenuWindow() {
    if (g_screen == nullptr)
        return;
    g_screen->raiseWindow(m_window);
    g_screen->menuWindowHook();
}

// --- fitting and scrolling --------------------------------------------------------

void KvStack::fitMenuIntoWorkArea(const KvRectangle &reference, uint32_t mode) {
    if (g_screen == nullptr)
        return;
    const KvDisplayInfo *display = g_screen->getNearestDisplay(m_rect);
    // A screen that reports no working area leaves the menu where it is.
    if (display == nullptr || display->workarea.width == 0 || display->workarea.height == 0)
        return;
    KvRectangle area = display->workarea;
    // The full height is recorded once, before the first cut. A later fit of a panel that is
    // already cut must not replace it, because restoreMenuScroll and the scrolling limits rely on
    // it.
    if (isMenuPanel() && m_menuFullHeight == 0)
        m_menuFullHeight = m_rect.height;
    int32_t top = m_rect.y, left = m_rect.x;
    int32_t height = m_rect.height, width = m_rect.width;
    int32_t areaTop = area.y, areaBottom = area.y + area.height;
    int32_t areaLeft = area.x, areaRight = area.x + area.width;
    bool cut = false;
    if (top < areaTop + kScreenMargin)
        top = areaTop + kScreenMargin;
    if (top + height > areaBottom - kScreenMargin) {
        // With a working area from 0 to 600 a menu may be 584 high. One of 700 is cut to 584 at
        // top 8, while one of 300 at top 400 would end at 700 and is moved up to 292.
        if (height > int32_t(area.height) - 2 * kScreenMargin) {
            top = areaTop + kScreenMargin;
            height = int32_t(area.height) - 2 * kScreenMargin;
            cut = true;
        } else {
            top = areaBottom - kScreenMargin - height;
        }
    }
    // Kept so that the cascade step below can tell whether the panel had to be moved sideways.
    int32_t originalLeft = left;
    if (left + width > areaRight - kScreenMargin)
        left = areaRight - kScreenMargin - width;
    // Tested after the right edge, so a panel wider than the area keeps its left side in view.
    if (left < areaLeft + kScreenMargin)
        left = areaLeft + kScreenMargin;
    // A cut menu must not cover the control that opened it, so it goes wholly below a reference
    // that starts in the upper half and above one in the lower half. A popup has no such control
    // to keep clear.
    if (cut && mode != kKvStackModePopup) {
        int32_t middle = areaTop + int32_t(area.height) / 2;
        int32_t referenceBottom = reference.y + reference.height;
        if (reference.y < middle) {
            // The bottom edge stays put while the top moves down. For a reference at y 100 with
            // height 20, a menu at top 8 and height 584 moves by 112 to top 120 and height 472,
            // and still ends at 592.
            int32_t moved = referenceBottom - top;
            top = referenceBottom;
            height -= moved;
        } else {
            top = reference.y - height;
            // For a reference at y 500 a height of 584 would start at -84, so the top becomes 8
            // and the height 492, ending at the reference.
            if (top < areaTop + kScreenMargin) {
                top = areaTop + kScreenMargin;
                height = reference.y - top;
            }
        }
    }
    // A reference that reaches past the bottom of the area can leave less than nothing.
    if (height < 0)
        height = 0;
    m_rect.x = Clamp16(left);
    m_rect.y = Clamp16(top);
    m_rect.height = ClampSize(height);
    m_rect.width = ClampSize(width);
    // The limits follow the cut height, or constrainSize would bring the full height back.
    if (isMenuPanel())
        m_minHeight = m_maxHeight = m_rect.height;
    if (mode == kKvStackModeCascade) {
        if (left != originalLeft) {
            // No room on the right: the cascade opens to the left.
            KvRectangle moved = KvRectangle{Clamp16(reference.x + 4), Clamp16(reference.y - 4), reference.width,
                                            reference.height};
            // The right edge ends 4 pixels inside the reference: for x 900 and a width of 200 the
            // panel starts at 704.
            m_rect.x = Clamp16(moved.x - int32_t(m_rect.width));
        }
        if (cut) {
            // A cascade stands beside its item and need not stay clear of it vertically. In the
            // upper half its top therefore goes 2 pixels above the item, and in the lower half it
            // moves down by the item's height plus 2. The height is not changed.
            int32_t middle = areaTop + int32_t(area.height) / 2;
            if (reference.y < middle)
                m_rect.y = Clamp16(reference.y - 2);
            else
                m_rect.y = Clamp16(m_rect.y + reference.height + 2);
        }
    }
}

// Undoes what fitting and scrolling did to the panel. close calls it so that the next opening
// starts with the full height and the controls in their own places.
void KvStack::restoreMenuScroll() {
    if (!isMenuPanel())
        return;
    if ((m_menuFullHeight != 0 && m_menuFullHeight != m_rect.height) || m_scrollOffset != 0) {
        // Scrolling by the negated offset moves the controls back and brings m_scrollOffset to 0
        // in one call.
        if (m_scrollOffset != 0)
            scrollMenuBy(-m_scrollOffset, false);
        if (m_menuFullHeight != 0)
            m_rect.height = m_minHeight = m_maxHeight = m_menuFullHeight;
    }
    m_menuScrollState = 0;
}

// Moves the controls themselves and adds the same delta to m_scrollOffset, which is 0 at the top
// and negative further down. The range is not checked here, so callers have to limit the delta.
void KvStack::scrollMenuBy(int32_t delta, bool redraw) {
    for (KvControl *control = m_controls; control != nullptr;) {
        KvRectangle rect = control->getRect();
        rect.y = Clamp16(rect.y + delta);
        control->setRect(rect);
        control = static_cast<KvControl *>(control->Next());
        if (control == m_controls)
            break;
    }
    m_scrollOffset += delta;
    if (redraw)
        dirtyAll();
}

void KvStack::scrollFocusedIntoView() {
    if (!isMenuScrolled())
        return;
    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    KvObject *focused = card != nullptr ? card->getFocusedControl() : nullptr;
    if (focused == nullptr)
        return;
    KvRectangle rect = focused->getRect();
    int32_t height = m_rect.height;
    int32_t full = m_menuFullHeight;
    // Rows are hidden below and the item ends less than 16 pixels from the bottom. Both distances
    // are negative, so the larger is the shorter move: with height 400, full height 600, offset 0
    // and an item at 390 of height 20, they are -26 and -200, and the panel scrolls by -26.
    if (full + m_scrollOffset > height && rect.y + rect.height > height - 16) {
        int32_t a = height - rect.y - rect.height - 16;
        int32_t b = height - m_scrollOffset - full;
        scrollMenuBy(a > b ? a : b, true);
    } else if (m_scrollOffset < 0 && rect.y < 16) {
        // Here both distances are positive and the smaller one is taken, so the scroll stops at
        // the top. An item at y 5 with offset -8 asks for 11 but gets 8.
        int32_t a = 16 - rect.y;
        int32_t b = -m_scrollOffset;
        scrollMenuBy(a < b ? a : b, true);
    }
}

// Makes one scroll step of the first control's height and tells whether scrolling goes on. States
// 3 and 5 move towards the top, 4 and 6 towards the end, and reaching the limit resets the state
// to 0.
bool KvStack::stepMenuScroll() {
    int32_t step = m_controls != nullptr ? m_controls->getRect().height : 0;
    // An empty panel or a first control without height would otherwise make steps of zero that
    // never reach the end.
    if (step <= 0)
        step = 1;
    int32_t height = m_rect.height;
    int32_t full = m_menuFullHeight;
    if (m_menuScrollState == 3 || m_menuScrollState == 5) {
        // The last step is shortened to land exactly on 0: with offset -15 and step 20 the panel
        // moves by 15.
        if (m_scrollOffset + step >= 0) {
            scrollMenuBy(-m_scrollOffset, true);
            m_menuScrollState = 0;
        } else {
            scrollMenuBy(step, true);
        }
    } else if (m_menuScrollState == 4 || m_menuScrollState == 6) {
        // The pixels still hidden below: full height 600, offset -180 and height 400 leave 20, so
        // a step of 20 is the last one.
        int32_t room = full + m_scrollOffset - height;
        if (room <= step) {
            scrollMenuBy(-room, true);
            m_menuScrollState = 0;
        } else {
            scrollMenuBy(-step, true);
        }
    }
    return m_menuScrollState != 0;
}
