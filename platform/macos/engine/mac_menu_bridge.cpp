/*
 * Builds platform menus from the menu text of the engine's buttons and carries chosen items back
 * to the engine as tag paths joined by "|". KvMacUpdateMenuBar builds a bar from the menu bar
 * group's buttons, and s_menubar and s_menubarButtons run in parallel: top-level item i belongs to
 * button i. Before a menu opens, KvPlatformCallbackSendMenuUpdate tells the group and refills the
 * top-level menus in place. KvPlatformCallbackSendMenuSelect sorts a choice by the root it climbs
 * to: the bar, the icon menu, or else a popup, whose result waits in s_popupChoice for
 * PopUpButtonMenu. KvMacMenusOpen comes first and KvMacMenusClose gives back what the file holds.
 */
#include "platform/macos/engine/mac_menu_bridge.h"

#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/button_native_menu.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/menu_text.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_keys.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

namespace {

// Signalled after a menu bar choice has changed the button's menuHistory.
constexpr uint32_t kPropertyMenuHistory = 482;

// The bar last built by KvMacUpdateMenuBar, with the reference from its creation; null until a
// menu bar group has been found once.
KvPlatformMenuRef s_menubar = nullptr;
// Held as handles, not pointers, so that an entry whose button is gone resolves to null and its
// menu is passed over.
std::vector<KvObjectHandle *> s_menubarButtons;
// Above zero while the group handles the mouse-down sent for an opening menu; KvMacUpdateMenuBar
// then returns at once, so the bar in use is not replaced.
uint32_t s_menuUpdateCount = 0;
KvPlatformMenuRef s_iconMenu = nullptr;

// What a button's popup reported.
struct PopupChoice {
    bool chosen = false;
    // The item's place in the menu that directly holds it, which for a nested choice is the
    // submenu and not the popup's root.
    uint32_t index = 0;
    KvAutoString title;
    KvAutoString path;
};
// Written by KvPlatformCallbackSendMenuSelect while KvPlatformPopUpMenu runs, and emptied by
// PopUpButtonMenu before each popup.
PopupChoice s_popupChoice;

// A key symbol outside the two ranges that AcceleratorFor computes, with the code it becomes.
struct KeyRow {
    uint32_t key;
    uint32_t accelerator;
};
// AcceleratorFor scans to the end without stopping, so if a key were listed twice the later row
// would win.
constexpr KeyRow kKeyRows[] = {
    {0xFF09, 0x09},   {0xFF08, 0x08},   {0xFF0D, 0x0D},   {0xFF8D, 0x03},   {0xFF52, 0xF700},
    {0xFF54, 0xF701}, {0xFF51, 0xF702}, {0xFF53, 0xF703}, {0xFF63, 0xF727}, {0xFF50, 0xF729},
    {0xFF58, 0xF72A}, {0xFF57, 0xF72B}, {0xFF55, 0xF72C}, {0xFF56, 0xF72D}, {0xFF14, 0xF72F},
    {0xFF13, 0xF730}, {0xFF15, 0xF731}, {0xFF6B, 0xF732},
};

// An item's key equivalent: the key's code point with the modifier bits
// above it; 0 for a key that has none.
uint32_t AcceleratorFor(uint32_t key, uint32_t modifiers) {
    // Zero stays the mark of a key without an equivalent, which the callers test for.
    uint32_t code = 0;
    // Keys 32 to 126 are taken in lower case. The second range maps by offset: 0xFFBE gives 0xF704
    // and 0xFFE0 gives 0xF726, just below the table's 0xF727, so the two do not collide.
    if (key >= 32 && key <= 126)
        code = KvKeysymToLowerCase(key);
    else if (key >= 0xFFBE && key <= 0xFFE0)
        code = 0xF704 + (key - 0xFFBE);
    else
        for (const KeyRow &row : kKeyRows)
            if (row.key == key)
                code = row.accelerator;
    // Returned without the modifiers; otherwise a key with no code but with Shift held would look
    // like a real equivalent.
    if (code == 0)
        return 0;
    // The four modifier bits land on bits 22 to 25, clear of the code. Key 0x73 with modifiers 0x2
    // gives 0x800073.
    return code | (modifiers & 0xF) << 22;
}

// MenuBuilder and AcceleratorFinder both come through here, so an item built and an item searched
// for yield the same number.
uint32_t AcceleratorOf(const KvMenuItemRecord &record) {
    return AcceleratorFor(record.acceleratorKey, record.acceleratorModifiers);
}

bool Is(KvStringRef text, const char *word) { return KvStringIsEqualToCString(text, word, kKvCompareCaseless); }

// The tag is tried before the menu's title, so a tagged item gets its role in whichever menu it
// stands. The title rules then catch untagged conventions: "Exit" is Quit in "File" but nothing in
// "Tools".
uint32_t RoleOf(KvStringRef title, const KvMenuItemRecord &record) {
    struct TagRole {
        const char *tag;
        uint32_t role;
    };
    static const TagRole kTagRoles[] = {
        {"About", kKvPlatformMenuRoleAbout}, {"Preferences", kKvPlatformMenuRolePreferences},
        {"Quit", kKvPlatformMenuRoleQuit},   {"Undo", kKvPlatformMenuRoleUndo},
        {"Redo", kKvPlatformMenuRoleRedo},   {"Cut", kKvPlatformMenuRoleCut},
        {"Copy", kKvPlatformMenuRoleCopy},   {"Paste", kKvPlatformMenuRolePaste},
        {"Select All", kKvPlatformMenuRoleSelectAll}, {"Clear", kKvPlatformMenuRoleClear},
    };
    for (const TagRole &row : kTagRoles)
        if (Is(record.tag, row.tag))
            return row.role;
    // A button without a label can give roles by tag alone.
    if (title == nullptr)
        return kKvPlatformMenuRoleNone;
    // A prefix match, so "Preferences..." counts too, whereas "Exit" below must be the whole
    // label.
    if (Is(title, "Edit") && KvStringBeginsWithCString(record.label, "Preferences", kKvCompareCaseless))
        return kKvPlatformMenuRolePreferences;
    if (Is(title, "Help") && KvStringBeginsWithCString(record.label, "About", kKvCompareCaseless))
        return kKvPlatformMenuRoleAbout;
    if (Is(title, "File") && Is(record.label, "Exit"))
        return kKvPlatformMenuRoleQuit;
    return kKvPlatformMenuRoleNone;
}

// The item's tag in the platform menu: the role's own for Quit, About and
// Preferences unless the text gave one.
KvStringRef TagOf(const KvMenuItemRecord &record, uint32_t role) {
    // The application menu finds the engine's item by these very names (ShadowedItemSelected in
    // mac_menus.cpp), so an "Exit" in "File" has to carry "Quit". The result is borrowed; a caller
    // that keeps it must retain it.
    if (!record.tagWritten && role == kKvPlatformMenuRoleQuit)
        return KvSTR("Quit");
    if (!record.tagWritten && role == kKvPlatformMenuRoleAbout)
        return KvSTR("About");
    if (!record.tagWritten && role == kKvPlatformMenuRolePreferences)
        return KvSTR("Preferences");
    return record.tag;
}

// The platform copies the characters into its item, so the caller's reference stays the caller's.
void SetString(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuItemProperty property, KvStringRef text) {
    KvPlatformMenuItemValue value;
    value.string = text;
    KvPlatformSetMenuItemProperty(menu, index, property, value);
}

void SetNumber(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuItemProperty property, uint32_t number) {
    KvPlatformMenuItemValue value;
    value.number = number;
    KvPlatformSetMenuItemProperty(menu, index, property, value);
}

// The item takes a reference of its own to the submenu; the caller still has to release the one it
// holds.
void SetSubmenu(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuRef submenu) {
    KvPlatformMenuItemValue value;
    value.submenu = submenu;
    KvPlatformSetMenuItemProperty(menu, index, kKvPlatformMenuItemSubmenu, value);
}

// Fills platform menus from menu text: one item per line, deeper lines in
// submenus of the item before them.
class MenuBuilder : public KvMenuVisitor {
public:
    MenuBuilder(KvPlatformMenuRef root, KvStringRef title, KvButton *button, bool registerAccelerators)
        : m_title(title), m_button(button), m_register(registerAccelerators) {
        // The root belongs to the caller and stays at the bottom of the stack; the menus above it
        // are the builder's to release.
        m_menus.push_back(root);
    }

    // After the two loops the stack holds depth + 1 menus and its top is the menu for this line.
    // From a lone root, a line at depth 2 starts two submenus, and a following line at depth 0
    // releases both.
    void item(const KvMenuItemRecord &record) override {
        uint32_t depth = record.depth;
        while (m_menus.size() > depth + 1)
            popMenu();
        while (m_menus.size() < depth + 1)
            startSubmenu();
        KvPlatformMenuRef menu = m_menus.back();
        // Tested after the stack has been adjusted, so a separator also closes deeper submenus. It
        // takes no title, tag or role.
        if (KvStringIsEqualToCString(record.label, "-", kKvCompareExact)) {
            KvPlatformAddMenuSeparatorItem(menu, -1);
            return;
        }
        KvPlatformAddMenuItem(menu, -1);
        // The item was appended, so it is the last one; the count leaves out an application menu,
        // as the indexes do.
        uint32_t index = KvPlatformCountMenuItems(menu) - 1;
        uint32_t role = RoleOf(m_title, record);
        SetString(menu, index, kKvPlatformMenuItemTitle, record.label);
        SetString(menu, index, kKvPlatformMenuItemTag, TagOf(record, role));
        // For Quit, About and Preferences the platform records the item in the parent menu, which
        // works only if this menu is already attached to it.
        SetNumber(menu, index, kKvPlatformMenuItemAction, role);
        uint32_t accelerator = AcceleratorOf(record);
        SetNumber(menu, index, kKvPlatformMenuItemAccelerator, accelerator);
        SetNumber(menu, index, kKvPlatformMenuItemEnabled, (record.flags & kKvMenuItemFlagDisabled) == 0);
        // The radio flag matters only on a marked item: marked and radio gives the diamond, marked
        // alone the check mark, and radio without a mark stays off.
        uint32_t checked = (record.flags & kKvMenuItemFlagMarked) == 0 ? kKvPlatformMenuItemOff
                           : (record.flags & kKvMenuItemFlagRadio) != 0 ? kKvPlatformMenuItemDiamond
                                                                        : kKvPlatformMenuItemOn;
        SetNumber(menu, index, kKvPlatformMenuItemChecked, checked);
        // Just the menu bar's builds register keys with the stack list; a popup's keys are looked
        // up on demand by FindButtonMenuItem.
        if (m_register && accelerator != 0 && g_stackList != nullptr) {
            KvObject *stack = m_button->getStack();
            // The type is checked before the cast. The stack list gets the engine's key symbol in
            // lower case, not the platform code computed above.
            if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
                g_stackList->addAccelerator(m_button, static_cast<KvStack *>(stack),
                                            KvKeysymToLowerCase(record.acceleratorKey), record.acceleratorModifiers);
        }
    }

    // Lets go of submenus still open when the text ends at a nested line; the root stays with the
    // caller.
    void end(bool) override {
        while (m_menus.size() > 1)
            popMenu();
    }

private:
    // The submenu hangs on the last item of the current menu. If the text starts with a nested
    // line there is no such item, so an empty one is added to carry it.
    void startSubmenu() {
        KvPlatformMenuRef menu = m_menus.back();
        if (KvPlatformCountMenuItems(menu) == 0)
            KvPlatformAddMenuItem(menu, -1);
        KvPlatformMenuRef submenu = KvPlatformCreateMenu();
        SetSubmenu(menu, KvPlatformCountMenuItems(menu) - 1, submenu);
        m_menus.push_back(submenu);
    }

    // The parent holds the submenu; the builder lets its own reference go.
    void popMenu() {
        KvPlatformReleaseMenu(m_menus.back());
        m_menus.pop_back();
    }

    // Borrowed from the button's label and possibly null; it has to last as long as the parse.
    KvStringRef m_title;
    KvButton *m_button;
    bool m_register;
    // Indexed by depth: entry 0 is the root, entry 1 the open submenu of its last item, and so on.
    std::vector<KvPlatformMenuRef> m_menus;
};

// The first item of the menu text whose key equivalent is the one asked
// for: its path of tags, as a choice of it in the platform menu reports.
class AcceleratorFinder : public KvMenuVisitor {
public:
    AcceleratorFinder(KvStringRef title, uint32_t accelerator) : m_title(title), m_accelerator(accelerator) {}

    void item(const KvMenuItemRecord &record) override {
        // The first match wins and later lines are ignored. Separators leave the recorded tags
        // alone.
        if (m_found || KvStringIsEqualToCString(record.label, "-", kKvCompareExact))
            return;
        // Shrinking drops the tags of deeper lines already left; growing leaves skipped levels
        // null. A depth 0 line "A" followed by a depth 2 line "X" gives the path "A||X".
        m_tags.resize(size_t(record.depth) + 1);
        m_tags.back().Retain(TagOf(record, RoleOf(m_title, record)));
        // Compared only after the tag is stored, since an item that does not match may still be
        // the parent of one that does.
        if (AcceleratorOf(record) != m_accelerator)
            return;
        m_found = true;
        // A disabled item still ends the search; the caller is told, rather than being given a
        // later item with the same key.
        m_disabled = (record.flags & kKvMenuItemFlagDisabled) != 0;
        KvAutoString path(KvRetain(TagAt(0)));
        for (size_t i = 1; i < m_tags.size() && path.Get() != nullptr; i++) {
            KvAutoString longer;
            // If joining fails the path becomes null, which ends the loop and makes
            // FindButtonMenuItem report no match.
            if (!KvStringFormat(longer.OutRef(), "%@|%@", path.Get(), TagAt(i)))
                longer.Reset();
            path.Reset(longer.Take());
        }
        m_path.Reset(path.Take());
    }

    bool found() const { return m_found; }
    bool disabled() const { return m_disabled; }
    // The reference passes to the caller.
    KvStringRef takePath() { return m_path.Take(); }

private:
    // A level the text skipped has an empty item, as the menu built has.
    KvStringRef TagAt(size_t level) const {
        return m_tags[level].Get() != nullptr ? m_tags[level].Get() : kKvEmptyString;
    }

    KvStringRef m_title;
    uint32_t m_accelerator;
    // The tag at each depth along the way to the current line.
    std::vector<KvAutoString> m_tags;
    bool m_found = false, m_disabled = false;
    KvAutoString m_path;
};

// Adds to whatever the menu holds, so callers pass a new or emptied one. The title shown may be
// the empty string, but the builder gets the null label itself, which switches the title rules of
// RoleOf off.
void FillMenu(KvPlatformMenuRef menu, KvButton *button, uint8_t mode, bool registerAccelerators) {
    KvStringRef title = button->getLabel();
    KvPlatformSetMenuTitle(menu, title != nullptr ? title : kKvEmptyString);
    MenuBuilder builder(menu, title, button, registerAccelerators);
    KvParseMenuString(button->menuString, builder, mode);
}

KvGroup *MenubarGroup() {
    // The default menu bar is used only when the current one resolves to nothing; a current object
    // that is not a group yields null without trying the default.
    KvObject *group = KvObjectHandleGet(g_currentMenubar);
    if (group == nullptr)
        group = KvObjectHandleGet(g_defaultMenubar);
    return group != nullptr && group->getType() == kKvObjectTypeGroup ? static_cast<KvGroup *>(group) : nullptr;
}

void ClearMenubarButtons() {
    // The vector holds plain pointers, so each handle has to be cleared before the entries are
    // dropped.
    for (KvObjectHandle *&handle : s_menubarButtons)
        KvObjectHandleClear(handle);
    s_menubarButtons.clear();
}

// Run before a button's menu is filled again, because filling registers its keys anew.
void DropAccelerators(KvButton *button) {
    if (g_stackList != nullptr)
        g_stackList->deleteAccelerator(button, nullptr);
}

// The top-level item whose menu (or its submenus) holds the menu, and the
// index within the top-level menu of the item leading to the choice.
bool FindTopLevel(KvPlatformMenuRef menu, uint32_t index, uint32_t &r_item, uint32_t &r_index) {
    // Climbs from the menu of the choice until the parent is the bar. For item 4 of a submenu on
    // item 2 of the first top-level menu, the first step leaves index 2, the second finds the bar,
    // and the results are item 0 and index 2.
    KvPlatformMenuRef current = menu;
    uint32_t currentIndex = index;
    for (uint32_t guard = 0; guard < 64; guard++) {
        KvPlatformMenuRef parent = nullptr;
        uint32_t parentIndex = 0;
        KvPlatformGetMenuParent(current, parent, parentIndex);
        // A root other than the bar: the choice came from a popup or the icon menu.
        if (parent == nullptr)
            return false;
        if (parent == s_menubar) {
            r_item = parentIndex;
            r_index = currentIndex;
            return true;
        }
        current = parent;
        currentIndex = parentIndex;
    }
    return false;
}

// The tags from the top-level menu down to the chosen item, joined by "|".
bool ItemPath(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuRef top, KvStringRef &r_path) {
    KvPlatformMenuItemValue tag;
    if (!KvPlatformGetMenuItemProperty(menu, index, kKvPlatformMenuItemTag, tag))
        return false;
    // The property getter returns a new string, which this takes over.
    KvAutoString path(tag.string);
    KvPlatformMenuRef current = menu;
    for (uint32_t guard = 0; guard < 64 && current != top; guard++) {
        KvPlatformMenuRef parent = nullptr;
        uint32_t parentIndex = 0;
        KvPlatformGetMenuParent(current, parent, parentIndex);
        // The bar's own items are left out, so a path never starts with the button's title.
        if (parent == nullptr || parent == s_menubar)
            break;
        KvPlatformMenuItemValue parentTag;
        if (!KvPlatformGetMenuItemProperty(parent, parentIndex, kKvPlatformMenuItemTag, parentTag))
            return false;
        KvAutoString held(parentTag.string);
        KvAutoString longer;
        // The path grows from the inside outwards, each parent's tag going in front: "a" under
        // "Recent" becomes "Recent|a". On failure r_path is left as it was.
        if (!KvStringFormat(longer.OutRef(), "%@|%@", held.Get(), path.Get()))
            return false;
        path.Reset(longer.Take());
        current = parent;
    }
    r_path = path.Take();
    return true;
}

KvObject *DefaultCard() {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return stack != nullptr ? stack->getCurrentCard() : nullptr;
}

// The icon menu's text: a line's leading tabs nest it, "(" disables it, the
// text after "|" is its tag.
void FillIconMenu(KvPlatformMenuRef root, KvStringRef text) {
    // A null text gives no characters, so no line is read.
    std::u16string chars(text != nullptr ? KvStringGetLength(text) : 0, u'\0');
    if (!chars.empty())
        KvStringGetChars(text, KvIndexRange{0, uint32_t(chars.size())}, chars.data());
    // Works as the stack in MenuBuilder does: the root is the caller's, and deeper menus are
    // released when popped.
    std::vector<KvPlatformMenuRef> menus{root};
    size_t start = 0;
    while (start < chars.size()) {
        size_t end = chars.find(u'\n', start);
        if (end == std::u16string::npos)
            end = chars.size();
        std::u16string line = chars.substr(start, end - start);
        // On the last line end is the size, so this passes it and ends the loop. A text that ends
        // in a line break adds no empty item after it.
        start = end + 1;
        size_t depth = 0;
        while (depth < line.size() && line[depth] == u'\t')
            depth++;
        line.erase(0, depth);
        while (menus.size() > depth + 1) {
            KvPlatformReleaseMenu(menus.back());
            menus.pop_back();
        }
        while (menus.size() < depth + 1) {
            KvPlatformMenuRef parent = menus.back();
            if (KvPlatformCountMenuItems(parent) == 0)
                KvPlatformAddMenuItem(parent, -1);
            KvPlatformMenuRef submenu = KvPlatformCreateMenu();
            SetSubmenu(parent, KvPlatformCountMenuItems(parent) - 1, submenu);
            menus.push_back(submenu);
        }
        KvPlatformMenuRef menu = menus.back();
        if (line == u"-") {
            KvPlatformAddMenuSeparatorItem(menu, -1);
            continue;
        }
        // Checked after the separator test, so "(-" is a disabled item labelled "-" and not a
        // separator.
        bool enabled = line.empty() || line[0] != u'(';
        if (!enabled)
            line.erase(0, 1);
        // The first bar divides: "(Open|doc|1" is a disabled "Open" with the tag "doc|1". Without
        // a bar the label is also the tag.
        size_t bar = line.find(u'|');
        std::u16string label = bar == std::u16string::npos ? line : line.substr(0, bar);
        std::u16string tag = bar == std::u16string::npos ? line : line.substr(bar + 1);
        KvAutoString labelText, tagText;
        // Leaves the loop instead of returning, so that open submenus are still released below.
        if (!KvStringCreateWithChars(label.data(), uint32_t(label.size()), labelText.OutRef()) ||
            !KvStringCreateWithChars(tag.data(), uint32_t(tag.size()), tagText.OutRef()))
            break;
        KvPlatformAddMenuItem(menu, -1);
        uint32_t index = KvPlatformCountMenuItems(menu) - 1;
        SetString(menu, index, kKvPlatformMenuItemTitle, labelText);
        SetString(menu, index, kKvPlatformMenuItemTag, tagText);
        SetNumber(menu, index, kKvPlatformMenuItemEnabled, enabled);
    }
    while (menus.size() > 1) {
        KvPlatformReleaseMenu(menus.back());
        menus.pop_back();
    }
}

// --- the buttons' native popups ---

KvPlatformMenuRef NativeMenu(KvButton *button) { return static_cast<KvPlatformMenuRef>(button->nativeMenu); }

bool PopUpButtonMenu(KvButton *button, KvButtonNativeChoice &r_choice) {
    // Built on first use and kept on the button until ReleaseButtonMenu, so changed menu text
    // shows only after a release.
    if (NativeMenu(button) == nullptr)
        button->nativeMenu = KvMacBuildButtonMenu(button, false);
    KvPlatformMenuRef menu = NativeMenu(button);
    KvObject *own = button->getStack();
    if (menu == nullptr || own == nullptr || own->getType() != kKvObjectTypeStack)
        return false;
    KvStack *stack = static_cast<KvStack *>(own);
    KvRectangle rect = button->getRect();
    int32_t x, y;
    // Stack coordinates. For a button at (10, 20) sized 80 by 22, a pulldown opens at (10, 43), an
    // option or combo box at (10, 20) and a cascade at (91, 20); other modes open one pixel off
    // the mouse.
    switch (button->menuMode) {
    case kKvButtonMenuModePulldown:
        x = rect.x, y = rect.y + int32_t(rect.height) + 1;
        break;
    case kKvButtonMenuModeOption:
    case kKvButtonMenuModeComboBox:
        x = rect.x, y = rect.y;
        break;
    case kKvButtonMenuModeCascade:
        x = rect.x + int32_t(rect.width) + 1, y = rect.y;
        break;
    default:
        x = g_mousePosition.x + 1, y = g_mousePosition.y + 1;
        break;
    }
    KvPoint place = stack->stackToWindowLoc(KvPoint{int16_t(x), int16_t(y)});
    bool lineMenu = button->menuMode == kKvButtonMenuModeOption || button->menuMode == kKvButtonMenuModeComboBox;
    // menuHistory counts from 1 and the platform from 0, so history 3 passes item 2; history 0
    // gives -1, no item.
    int32_t item = lineMenu ? int32_t(button->menuHistory) - 1 : -1;
    // Cleared before tracking, since a choice left from an earlier popup would otherwise pass for
    // this one.
    s_popupChoice.chosen = false;
    s_popupChoice.title.Reset();
    s_popupChoice.path.Reset();
    // Tracking can run engine code that deletes the button; the handle tells afterwards whether it
    // still exists.
    KvAutoObjectHandle held(button);
    bool chosen = KvPlatformPopUpMenu(menu, uint32_t(stack->getWindow()), place.x, place.y, item);
    if (!chosen || !s_popupChoice.chosen || !held.isValid())
        return false;
    r_choice.index = s_popupChoice.index;
    r_choice.path = s_popupChoice.path.Take();
    r_choice.title = s_popupChoice.title.Take();
    return true;
}

void ReleaseButtonMenu(KvButton *button) {
    // Releasing null does nothing, so a button never popped up is fine. Clearing the pointer makes
    // the next popup build from the current text.
    KvPlatformReleaseMenu(NativeMenu(button));
    button->nativeMenu = nullptr;
}

// The item whose key equivalent is the key with the modifiers now held,
// as a menu panel's item is found (Command, Shift and Option alone count).
bool FindButtonMenuItem(KvButton *button, uint32_t key, KvStringRef &r_path, bool &r_disabled) {
    // Bit 0x8, Control, is dropped from the held keys, so holding it does not change what is
    // looked for.
    uint32_t accelerator = AcceleratorFor(key, g_lastModifiers & 0x7);
    if (accelerator == 0)
        return false;
    AcceleratorFinder finder(button->getLabel(), accelerator);
    KvParseMenuString(button->menuString, finder, button->menuMode);
    if (!finder.found())
        return false;
    r_path = finder.takePath();
    r_disabled = finder.disabled();
    // The path is null when its strings could not be joined; that counts as not found.
    return r_path != nullptr;
}

const KvButtonNativeMenuOps kNativeMenuOps = {PopUpButtonMenu, ReleaseButtonMenu, FindButtonMenuItem};

} // namespace

// Returns the reference from the creation, which the caller must release. With registration the
// text is read as a pulldown's, whatever the button's own mode.
KvPlatformMenuRef KvMacBuildButtonMenu(KvButton *button, bool registerAccelerators) {
    KvPlatformMenuRef menu = KvPlatformCreateMenu();
    uint8_t mode = registerAccelerators ? uint8_t(kKvButtonMenuModePulldown) : button->menuMode;
    FillMenu(menu, button, mode, registerAccelerators);
    return menu;
}

void KvMacMenusOpen(void) {
    g_buttonNativeMenuOps = &kNativeMenuOps;
    // The platform takes its own reference, while this one keeps the menu for KvMacSetIconMenu to
    // refill.
    s_iconMenu = KvPlatformCreateMenu();
    KvPlatformSetIconMenu(s_iconMenu);
}

void KvMacMenusClose(void) {
    // Withdrawn only if the table in place is still this one.
    if (g_buttonNativeMenuOps == &kNativeMenuOps)
        g_buttonNativeMenuOps = nullptr;
    ClearMenubarButtons();
    // An empty menu takes the bar's place, so the platform keeps a menu bar with its application
    // menu after the engine's menus go.
    if (s_menubar != nullptr && KvPlatformGetMenubar() == s_menubar) {
        KvPlatformMenuRef empty = KvPlatformCreateMenu();
        KvPlatformSetMenubar(empty);
        KvPlatformReleaseMenu(empty);
    }
    KvPlatformReleaseMenu(s_menubar);
    s_menubar = nullptr;
    KvPlatformSetIconMenu(nullptr);
    KvPlatformReleaseMenu(s_iconMenu);
    s_iconMenu = nullptr;
}

KvPlatformMenuRef KvMacIconMenu(void) { return s_iconMenu; }

void KvMacUpdateMenuBar(void) {
    // Without this, a handler of the mouse-down sent before a menu opens could swap out the bar
    // being opened.
    if (s_menuUpdateCount > 0)
        return;
    KvGroup *group = MenubarGroup();
    // With no group the bar already shown stays.
    if (group == nullptr)
        return;
    // The new bar is assembled aside and put in place at the end, so the shown one stays whole
    // meanwhile.
    KvPlatformMenuRef menu = KvPlatformCreateMenu();
    std::vector<KvObjectHandle *> buttons;
    KvControl *first = group->getControls();
    // The controls form a ring; the walk ends on coming back to the first one.
    for (KvControl *control = first; control != nullptr;) {
        if (KvButton *button = KvButtonCast(control)) {
            // Done even for buttons that get no menu, so the keys of a hidden button stop working.
            DropAccelerators(button);
            KvStringRef label = button->getLabel();
            if (label != nullptr && !KvStringIsEmpty(label) && button->getFlag(kKvObjectFlagVisible)) {
                KvPlatformAddMenuItem(menu, -1);
                uint32_t index = KvPlatformCountMenuItems(menu) - 1;
                SetString(menu, index, kKvPlatformMenuItemTitle, label);
                SetNumber(menu, index, kKvPlatformMenuItemEnabled, !button->isDisabled());
                // Attached before it is filled, so that its About,
                // Preferences and Quit items are the menu bar's.
                KvPlatformMenuRef submenu = KvPlatformCreateMenu();
                SetSubmenu(menu, index, submenu);
                FillMenu(submenu, button, kKvButtonMenuModePulldown, true);
                KvPlatformReleaseMenu(submenu);
                // Pushed once for each item added, which keeps the button's position equal to the
                // item's index.
                KvObjectHandle *handle = nullptr;
                KvObjectHandleAssign(handle, button);
                buttons.push_back(handle);
            }
        }
        control = static_cast<KvControl *>(control->Next());
        if (control == first)
            break;
    }
    ClearMenubarButtons();
    // The old bar is released last, after the platform has switched to the new one.
    KvPlatformMenuRef previous = s_menubar;
    s_menubar = menu;
    s_menubarButtons = std::move(buttons);
    KvPlatformSetMenubar(menu);
    KvPlatformReleaseMenu(previous);
}

void KvMacSetIconMenu(KvStringRef text) {
    if (s_iconMenu == nullptr)
        return;
    // The same menu object is refilled, so the reference the platform holds stays good.
    KvPlatformRemoveAllMenuItems(s_iconMenu);
    FillIconMenu(s_iconMenu, text);
}

void KvPlatformCallbackSendMenuUpdate(KvPlatformMenuRef menu) {
    if (menu == s_iconMenu) {
        if (KvObject *card = DefaultCard())
            KvObject::message(card, g_iconMenuOpeningName, nullptr, true, false, false);
        return;
    }
    if (s_menubar == nullptr)
        return;
    bool isBar = menu == s_menubar;
    bool topLevel = false;
    if (!isBar) {
        KvPlatformMenuRef parent = nullptr;
        uint32_t index = 0;
        KvPlatformGetMenuParent(menu, parent, index);
        // The button must still exist; otherwise no message goes out for its menu.
        topLevel = parent == s_menubar && index < s_menubarButtons.size() &&
                   KvObjectHandleGet(s_menubarButtons[index]) != nullptr;
    }
    if (isBar || topLevel) {
        if (KvGroup *group = MenubarGroup()) {
            KvAutoObjectHandle held(group);
            KvScreenLock();
            s_menuUpdateCount++;
            KvObject::messageWithValue(group, g_mouseDownName, KvSTR("1"));
            s_menuUpdateCount--;
            KvScreenUnlock();
        }
        // For the bar itself the message is all; filling is left to the update of a menu in it.
        if (isBar)
            return;
    }
    // The message may have changed or closed the bar, so s_menubar is checked on each pass.
    for (uint32_t i = 0; i < s_menubarButtons.size() && s_menubar != nullptr; i++) {
        KvButton *button = KvButtonCast(KvObjectHandleGet(s_menubarButtons[i]));
        if (button == nullptr)
            continue;
        KvPlatformMenuItemValue value;
        if (!KvPlatformGetMenuItemProperty(s_menubar, i, kKvPlatformMenuItemSubmenu, value) ||
            value.submenu == nullptr)
            continue;
        // The submenu object stays and only its items change, because the platform may be about to
        // show this very menu.
        KvPlatformRemoveAllMenuItems(value.submenu);
        DropAccelerators(button);
        KvStringRef label = button->getLabel();
        SetString(s_menubar, i, kKvPlatformMenuItemTitle, label != nullptr ? label : kKvEmptyString);
        SetNumber(s_menubar, i, kKvPlatformMenuItemEnabled, !button->isDisabled());
        FillMenu(value.submenu, button, kKvButtonMenuModePulldown, true);
    }
}

void KvPlatformCallbackSendMenuSelect(KvPlatformMenuRef menu, uint32_t index) {
    uint32_t topItem = 0, topIndex = 0;
    // Menus under the bar are handled first; what remains hangs under a popup or the icon menu.
    if (s_menubar != nullptr && FindTopLevel(menu, index, topItem, topIndex)) {
        KvPlatformMenuItemValue top;
        if (!KvPlatformGetMenuItemProperty(s_menubar, topItem, kKvPlatformMenuItemSubmenu, top))
            return;
        KvAutoString path;
        if (!ItemPath(menu, index, top.submenu, path.OutRef()))
            return;
        KvButton *button =
            topItem < s_menubarButtons.size() ? KvButtonCast(KvObjectHandleGet(s_menubarButtons[topItem])) : nullptr;
        if (button == nullptr)
            return;
        // Counts from 1 and is capped at 65535. A choice inside a submenu records the top-level
        // menu's item that leads to it, so index 2 stores 3. It is set before "menuPick" goes out,
        // so a handler reads the new value.
        button->menuHistory = uint16_t(topIndex + 1 > 0xFFFF ? 0xFFFF : topIndex + 1);
        button->signalPropertyChanged(kPropertyMenuHistory);
        button->sendMenuPick(path);
        return;
    }
    // Climbs to the menu without a parent, whose identity tells the icon menu from a popup.
    KvPlatformMenuRef root = menu;
    for (uint32_t guard = 0; guard < 64; guard++) {
        KvPlatformMenuRef parent = nullptr;
        uint32_t parentIndex = 0;
        KvPlatformGetMenuParent(root, parent, parentIndex);
        if (parent == nullptr)
            break;
        root = parent;
    }
    KvAutoString path;
    if (!ItemPath(menu, index, root, path.OutRef()))
        return;
    if (root == s_iconMenu) {
        if (KvObject *card = DefaultCard())
            KvObject::messageWithValue(card, g_iconMenuPickName, path);
        return;
    }
    KvPlatformMenuItemValue title;
    // PopUpButtonMenu is still inside KvPlatformPopUpMenu and picks this up when that returns.
    s_popupChoice.chosen = true;
    s_popupChoice.index = index;
    s_popupChoice.title.Reset(KvPlatformGetMenuItemProperty(menu, index, kKvPlatformMenuItemTitle, title)
                                  ? title.string
                                  : nullptr);
    s_popupChoice.path.Reset(path.Take());
}
