// The button's menu fields: the menu text, mode, name, lines and history,
// the label an option or combo box derives from its history, the choice
// messages and the selected-item queries. Panels are built and shown in
// button_menu_panels.cpp; without one a press is an ordinary click.
#include <algorithm>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/menu_text.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint32_t kPropertyMenuHistory = 482;

bool IsEmpty(KvStringRef text) { return text == nullptr || KvStringIsEmpty(text); }

// The new value is retained before the old one is released, so storing the value the field already
// holds cannot free it in between. Null is stored as kKvEmptyString, so the field is never left
// null.
void Replace(KvStringRef &x_field, KvStringRef value) {
    KvStringRef old = x_field;
    x_field = static_cast<KvStringRef>(KvValueRetain(value != nullptr ? value : kKvEmptyString));
    if (old != nullptr)
        KvValueRelease(old);
}

// The ranges of the text's lines; a final line end starts no line.
std::vector<KvIndexRange> Lines(KvStringRef text) {
    // Offsets are zero-based. "a\n\nb\n" gives {0,1}, {2,0} and {3,1}: the empty line in the
    // middle counts, so line numbers match the text. Null or empty text gives no lines.
    std::vector<KvIndexRange> lines;
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    uint32_t start = 0;
    for (uint32_t index = 0; index < length; index++) {
        if (KvStringGetCharAtIndex(text, index) == '\n') {
            lines.push_back(KvIndexRange{start, index - start});
            start = index + 1;
        }
    }
    if (start < length)
        lines.push_back(KvIndexRange{start, length - start});
    return lines;
}

bool CopyRange(KvStringRef text, KvIndexRange range, KvAutoString &r_out) {
    return KvStringCopySubstring(text, range, r_out.OutRef());
}

bool IsMenuBarGroup(KvObject *owner) {
    if (owner == nullptr || owner->getType() != kKvObjectTypeGroup)
        return false;
    return owner == KvObjectHandleGet(g_currentMenubar) || owner == KvObjectHandleGet(g_defaultMenubar);
}

// Counts items in order, submenus included, and keeps the path of texts
// (tags, else labels) down to item n.
class HistoryVisitor : public KvMenuVisitor {
public:
    explicit HistoryVisitor(uint32_t wanted) : m_wanted(wanted) {}
    void item(const KvMenuItemRecord &record) override {
        // item returns nothing, so the parser cannot be told to stop and later records are dropped
        // here. If the menu has fewer items than wanted, m_done stays false, and the count and
        // path end at the last item.
        if (m_done)
            return;
        m_reached++;
        KvStringRef text = !IsEmpty(record.tag) ? record.tag : record.label;
        // Ancestors are the latest items of each lower depth.
        uint32_t depth = record.depth;
        // Cutting the path to the record's depth drops the previous item and anything below it.
        // Labels A, B, C at depths 0, 1, 1 give [A], [A, B], then [A, C], so item 3 yields "A|C".
        if (m_path.size() > depth)
            m_path.resize(depth);
        while (m_path.size() < depth)
            m_path.emplace_back();
        KvAutoString copy;
        KvStringCopy(text, copy.OutRef());
        m_path.push_back(std::move(copy));
        if (m_reached >= m_wanted)
            m_done = true;
    }
    uint32_t reached() const { return m_reached; }
    bool makePath(KvStringRef &r_path) {
        KvAutoString path;
        if (!KvStringCreateMutable(0, path.OutRef()))
            return false;
        bool first = true;
        for (const KvAutoString &part : m_path) {
            // A part is null where a copy failed or a skipped depth was filled in. Leaving it out
            // also keeps a stray "|" from the path.
            if (part.Get() == nullptr)
                continue;
            if (!KvStringAppendFormat(path, first ? "%@" : "|%@", part.Get()))
                return false;
            first = false;
        }
        return KvStringCopy(path, r_path);
    }

private:
    uint32_t m_wanted;
    uint32_t m_reached = 0;
    bool m_done = false;
    std::vector<KvAutoString> m_path;
};

} // namespace

// Sends the pick message with one or two values. If it is passed on or not handled, a mouse-up
// with menuMouseButton follows, so the press still reaches scripts that only handle clicks.
void KvButton::deliverMenuPick(KvValueRef first, KvValueRef second) {
    KvAutoObjectHandle self(this);
    KvEngineStatus status = second != nullptr ? KvObject::messageWithValues2(this, g_menuPickName, first, second)
                                              : KvObject::messageWithValue(this, g_menuPickName, first);
    // A handler may have deleted the button.
    if (!self.isValid())
        return;
    if (status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled)
        sendMessageWithNumber(g_mouseUpName, menuMouseButton);
}

// Reports a choice by one of three routes: up through the owners of nested panels to the root
// button, to m_pickReceiver, or as a script message from this button. The first applies only to a
// cascade button with neither a menu name nor menu text of its own.
void KvButton::sendMenuPick(KvStringRef choice) {
    // A cascade item of a built panel reports the whole path to the root.
    if (menuName == nullptr && IsEmpty(menuString) && menuMode == kKvButtonMenuModeCascade) {
        KvAutoString path;
        if (!KvStringCopy(choice != nullptr ? choice : kKvEmptyString, path.OutRef()))
            return;
        KvButton *current = this;
        // Buttons already climbed through; meeting one again as an owner ends the walk, so a ring
        // of owners cannot loop forever.
        std::vector<KvButton *> seen;
        while (true) {
            KvObject *panel = current->getStack();
            KvButton *owner = panel != nullptr ? KvButtonCast(panel->getOwner()) : nullptr;
            if (owner == nullptr || std::find(seen.begin(), seen.end(), owner) != seen.end())
                break;
            seen.push_back(current);
            KvNameRef name = current->getName();
            KvStringRef text = current->reportsName && name != nullptr && !KvStringIsEmpty(KvNameGetString(name))
                                   ? KvNameGetString(name)
                                   : current->getLabel();
            KvAutoString longer;
            if (!KvStringFormat(longer.OutRef(), "%@|%@", text, path.Get()))
                return;
            // Each step up puts the current item's text in front. Choice "Big" under item "Size"
            // becomes "Size|Big", and if that item's panel belongs to a cascade "Text", then
            // "Text|Size|Big".
            path.Reset(longer.Take());
            owner->m_state |= kKvButtonStateSubmenuChosen;
            current = owner;
            // The root is not a cascade, so the loop ends before its own text could be added to
            // the path.
            if (current->menuMode != kKvButtonMenuModeCascade)
                break;
        }
        // If no step up succeeded, current is still this button, and the choice is reported below
        // without a path.
        if (current != this) {
            if (current->m_pickReceiver != nullptr)
                current->m_pickReceiver->menuPicked(path);
            else if (g_screen != nullptr)
                g_screen->addMessageWithArgs(current, g_menuPickName, path, nullptr);
            return;
        }
    }
    if (m_pickReceiver != nullptr) {
        m_pickReceiver->menuPicked(choice != nullptr ? choice : kKvEmptyString);
        return;
    }
    deliverMenuPick(choice, nullptr);
}

void KvButton::sendTabPick(KvStringRef choice, KvStringRef previous) { deliverMenuPick(choice, previous); }

void KvButton::updateMenuBarIfOwner() {
    KvObject *owner = getOwner();
    if (!IsMenuBarGroup(owner))
        return;
    // The state change is made even while g_lockMenus is set; only the menu bar update is held
    // back.
    owner->changeState(0x2000, 0x2000);
    if (!g_lockMenus && g_screen != nullptr)
        g_screen->updateMenuBar(false);
}

// Replaces the text and everything derived from it: the panel, the has-text flag, the history and
// the label. Null counts as empty text.
void KvButton::setMenuText(KvStringRef text) {
    if (text == nullptr)
        text = kKvEmptyString;
    // Setting the same text again keeps the panel and the chosen line, and only brings the label
    // back in step with the history.
    if (menuString != nullptr && KvStringIsEqualTo(menuString, text, kKvCompareExact)) {
        if (updateLabelFromHistory())
            redrawAll();
        return;
    }
    freeMenu(false);
    Replace(menuString, text);
    m_flags = IsEmpty(text) ? m_flags & ~kKvButtonFlagHasMenuString : m_flags | kKvButtonFlagHasMenuString;
    if (!IsEmpty(text))
        resolveMenu(true);
    // The old line number means nothing in the new text, so the choice goes back to the first line
    // before the label is derived from it.
    menuHistory = 1;
    bool changed = updateLabelFromHistory();
    updateMenuBarIfOwner();
    if (changed || isTabbed())
        redrawAll();
}

// The entry field or panel is taken down while menuMode still holds the old mode. createEntryField
// runs after the change and so sees the new one.
void KvButton::setMenuMode(uint8_t mode) {
    if (getEntryField() != nullptr)
        removeEntryField();
    else
        freeMenu(false);
    menuMode = mode;
    createEntryField();
    if (mode == kKvButtonMenuModeTabbed && getStoredStyle() == kKvButtonStyleMenu)
        splitTabs();
    redrawAll();
}

void KvButton::setMenuName(KvNameRef name) {
    freeMenu(false);
    KvNameRef old = menuName;
    // An empty name is stored as null, so the tests of menuName against null elsewhere also cover
    // it. The new name is retained before the old is released, in case both are the same.
    menuName = name != nullptr && !KvStringIsEmpty(KvNameGetString(name))
                   ? static_cast<KvNameRef>(KvValueRetain(name))
                   : nullptr;
    if (old != nullptr)
        KvValueRelease(old);
    // Accelerators are installed at once only if the button is already open.
    if (m_openCount > 0 && menuName != nullptr && resolveMenu(true)) {
        // The named menu's items answer their accelerators in this stack.
        KvStack *menu = getMenuStack();
        KvControl *first = menu->getControls();
        for (KvControl *control = first; control != nullptr;) {
            if (KvButton *item = KvButtonCast(control))
                item->installAccelerator(getStack());
            // The controls form a ring, so the walk ends on coming back to the first one, not on
            // null.
            control = static_cast<KvControl *>(control->Next());
            if (control == first)
                break;
        }
    }
}

// The flag records whether a line count was given; without one menuLines falls back to 5. The
// panel is freed so that the next one is built with the new count.
void KvButton::setMenuLines(bool given, uint16_t lines) {
    if (given) {
        m_flags |= kKvButtonFlagHasMenuLines;
        menuLines = lines;
    } else {
        m_flags &= ~kKvButtonFlagHasMenuLines;
        menuLines = 5;
    }
    freeMenu(false);
}

// Chooses an item by number and reports it. Pulldown, popup and cascade menus count items through
// their submenus and send the pick even if the number is unchanged; other modes count lines and
// report only a change. Does nothing when there is no menu text.
void KvButton::setMenuHistory(int32_t wanted) {
    if (IsEmpty(menuString))
        return;
    KvAutoObjectHandle self(this);
    if (menuMode == kKvButtonMenuModePulldown || menuMode == kKvButtonMenuModePopup ||
        menuMode == kKvButtonMenuModeCascade) {
        HistoryVisitor visitor(wanted < 1 ? 1u : uint32_t(wanted));
        KvParseMenuString(menuString, visitor, menuMode);
        menuHistory = uint16_t(std::min<uint32_t>(visitor.reached(), 65535));
        signalPropertyChanged(kPropertyMenuHistory);
        KvAutoString path;
        if (visitor.makePath(path.OutRef()))
            sendMenuPick(path);
        // The pick may run a script that deletes this button, so no member is touched until the
        // handle is checked.
        if (self.isValid())
            updateLabelFromHistory();
        return;
    }
    std::vector<KvIndexRange> lines = Lines(menuString);
    int64_t count = int64_t(lines.size());
    // With three lines, 9 becomes 3 and 0 or -2 becomes 1.
    int64_t chosen = std::max<int64_t>(1, std::min<int64_t>(wanted, count));
    uint16_t previous = menuHistory;
    bool changed = chosen != previous;
    if (changed) {
        // Stored before the pick is sent, so a handler that reads the history finds the new line.
        menuHistory = uint16_t(std::min<int64_t>(chosen, 65535));
        signalPropertyChanged(kPropertyMenuHistory);
    }
    // No pick is sent for a named menu or while the button is pressed, but the history, label and
    // redraw below still follow.
    if (changed && menuName == nullptr && !getStateFlag(kKvButtonStatePressed) && count > 0) {
        // Both lines are copied out before the message, because its handler may replace
        // menuString.
        KvAutoString now, before;
        CopyRange(menuString, lines[size_t(chosen - 1)], now);
        bool hadPrevious = previous >= 1 && previous <= count && CopyRange(menuString, lines[previous - 1], before);
        sendTabPick(now, hadPrevious ? before.Get() : nullptr);
        if (!self.isValid())
            return;
    }
    updateLabelFromHistory();
    if (changed)
        redrawAll();
}

// menuHistory counts from 1. A number outside the lines gives {0,0}, but so does an empty first
// line, so the range alone does not tell the two apart.
KvIndexRange KvButton::getMenuHistoryRange() {
    std::vector<KvIndexRange> lines = Lines(menuString);
    if (menuHistory < 1 || menuHistory > lines.size())
        return KvIndexRange{0, 0};
    return lines[menuHistory - 1];
}

// Returns whether the label changed and leaves redrawing to the caller. A tabbed button splits its
// tabs instead and returns false, which is why setMenuText also asks isTabbed before redrawing.
bool KvButton::updateLabelFromHistory() {
    if (isTabbed()) {
        splitTabs();
        return false;
    }
    if (menuMode != kKvButtonMenuModeOption && menuMode != kKvButtonMenuModeComboBox)
        return false;
    KvAutoString text;
    if (IsEmpty(menuString)) {
        // Worked out before setLabelField overwrites the label it compares against.
        bool changed = getFlag(kKvButtonFlagHasLabel) && !IsEmpty(label);
        setLabelField(kKvEmptyString);
        m_flags &= ~kKvButtonFlagHasLabel;
        return changed;
    }
    KvIndexRange range = getMenuHistoryRange();
    if (range.length == 0 && !(menuHistory >= 1 && menuHistory <= Lines(menuString).size())) {
        menuHistory = 1;
        signalPropertyChanged(kPropertyMenuHistory);
    }
    if (!CopyRange(menuString, range, text))
        return false;
    bool changed = !getFlag(kKvButtonFlagHasLabel) || label == nullptr ||
                   !KvStringIsEqualTo(label, text, kKvCompareExact);
    setLabelField(text);
    m_flags |= kKvButtonFlagHasLabel;
    return changed;
}

// Label and entry field are set together, so the text a combo box shows stays in step with its
// label.
void KvButton::setLabelField(KvStringRef text) {
    Replace(label, text);
    setEntryFieldText(text);
}

uint32_t KvButton::getNumberOnCard() {
    uint32_t number = 0;
    KvCard *card = getCard();
    if (card != nullptr)
        card->countChildren(kKvObjectTypeButton, this, number);
    return number;
}

bool KvButton::getSelectedChunk(KvStringRef &r_text) {
    KvIndexRange range = getMenuHistoryRange();
    return KvStringFormat(r_text, "char %d to %d of button %d", int(range.offset + 1), int(range.offset + range.length),
                          int(getNumberOnCard()));
}

bool KvButton::getSelectedLine(KvStringRef &r_text) {
    return KvStringFormat(r_text, "line %d of button %d", int(menuHistory), int(getNumberOnCard()));
}

bool KvButton::getSelectedText(KvStringRef &r_text) {
    if (menuMode == kKvButtonMenuModeComboBox) {
        // The entry field may hold text that matches no menu line, so it is read back into the
        // label first and the history is not used.
        syncLabelFromEntryField();
        KvStringRef shown = getLabel();
        return KvStringCopy(shown != nullptr ? shown : kKvEmptyString, r_text);
    }
    return KvStringCopySubstring(menuString != nullptr ? menuString : kKvEmptyString, getMenuHistoryRange(), r_text);
}
