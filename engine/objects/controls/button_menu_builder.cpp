/*
 * Turns a stream of parsed menu records into buttons, laid out in one panel stack per menu level.
 * The builder keeps a stack of open levels: item opens a level below the last button when the
 * depth grows and finishes levels when it shrinks. finishLevel sizes and places a level's buttons,
 * wraps them in a KvStack and hands that to the button that opens it. Inner levels finish first,
 * because a submenu's opener can still widen the parent. Call end after the last record: it closes
 * the remaining levels, and buttons in unfinished ones are deleted with the builder.
 */
#include "engine/objects/controls/button_menu_builder.h"

#include <algorithm>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object_keys.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/theme.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

// Added to the owner's text height for each item that is not a separator.
uint16_t g_menuItemExtraHeight = 4;

namespace {

constexpr uint32_t kSeparatorFlags = 0x1927;
constexpr uint32_t kThemeWindows = 6;
constexpr uint32_t kWindowsModern = 0x60000;
constexpr uint8_t kModifierShift = 0x1;
constexpr uint8_t kModifierControl = 0x2;
constexpr uint8_t kModifierAlt = 0x4;
// Room for the check or radio mark.
constexpr int32_t kMarkRoom = 13;

bool WindowsTheme() { return g_theme != nullptr && g_theme->getThemeId() == kThemeWindows; }

// A bare cast would wrap 65540 round to 4; here it becomes 65535, and a negative size becomes 0.
uint16_t Clamp16U(int32_t value) { return uint16_t(value < 0 ? 0 : (value > 65535 ? 65535 : value)); }
int16_t Clamp16(int32_t value) { return int16_t(value < -32768 ? -32768 : (value > 32767 ? 32767 : value)); }

bool StartsWith(KvStringRef text, KvUnichar a) {
    return text != nullptr && KvStringGetLength(text) > 0 && KvStringGetCharAtIndex(text, 0) == a;
}

// "Ctrl+", "Alt+", "Shift+", then the key's name or character.
bool AcceleratorText(const KvMenuItemRecord &record, KvStringRef &r_text) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    uint8_t modifiers = record.acceleratorModifiers;
    if ((modifiers & kModifierControl) != 0)
        KvStringAppendFormat(text, "Ctrl+");
    if ((modifiers & kModifierAlt) != 0)
        KvStringAppendFormat(text, "Alt+");
    if ((modifiers & kModifierShift) != 0)
        KvStringAppendFormat(text, "Shift+");
    if (record.acceleratorKeyName != nullptr && !KvStringIsEmpty(record.acceleratorKeyName)) {
        KvStringAppendFormat(text, "%@", record.acceleratorKeyName);
    } else {
        // From 0x1000000 up, the rest is the code point: 0x10020AC gives U+20AC. Keys 1 to 255 are
        // used as the character directly; for others only the modifiers appear.
        uint32_t key = record.acceleratorKey;
        // Other key codes above the printable range have no character.
        if (key >= 0x1000000)
            KvStringAppendCodepoint(text, key - 0x1000000);
        else if (key > 0 && key <= 0xFF)
            KvStringAppendCodepoint(text, key);
    }
    return KvStringCopy(text, r_text);
}

} // namespace

// The version and theme test must match the one that picks the first layout in finishLevel, which
// leaves the wide left margin this reports.
bool KvButtonMenuPanelHasGutter(KvObject *panel) {
    KvStack *stack = panel != nullptr && panel->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(panel) : nullptr;
    return stack != nullptr && stack->isBuiltMenuPanel() && WindowsTheme() && g_osVersionCode >= kWindowsModern;
}

// Computes the flags shared by a menu's items before any is built; a disabled owner disables them
// all.
uint32_t KvButtonMenuItemFlags(KvButton *owner) {
    uint32_t flags = kKvMenuItemFlags | (owner->getFlags() & kKvObjectFlagDisabled);
    // A line beginning with "!" or "(!" anywhere makes every item a check
    // box (style 3).
    KvStringRef text = owner->menuString;
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    for (uint32_t start = 0; start < length;) {
        KvUnichar first = KvStringGetCharAtIndex(text, start);
        // In "Cut\n!Bold" the scan fails at "C", jumps to index 4 and stops at "!". The length
        // test keeps a final "(" from reading past the end.
        if (first == '!' || (first == '(' && start + 1 < length && KvStringGetCharAtIndex(text, start + 1) == '!')) {
            flags &= ~uint32_t(0x4);
            break;
        }
        while (start < length && KvStringGetCharAtIndex(text, start) != '\n')
            start++;
        start++;
    }
    return flags;
}

KvButtonMenuBuilder::KvButtonMenuBuilder(KvButton *owner, uint32_t itemFlags)
    : m_owner(owner), m_itemFlags(itemFlags), m_lineHeight(owner->getTextHeight()), m_font(owner->copyFont()) {
    m_levels.reserve(kMaxLevels);
    m_levels.push_back(Level{owner, {}, 0, 0, 1});
}

// A finished level has already left m_levels, so buttons handed over to a panel are not deleted
// here.
KvButtonMenuBuilder::~KvButtonMenuBuilder() {
    // Items of levels never finished (an early end) go with the builder.
    for (Level &level : m_levels)
        for (KvButton *item : level.items)
            delete item;
    if (m_font != nullptr)
        KvFontRelease(m_font);
}

// Without a font or text the width is 0, and the layout falls back to its fixed margins.
int32_t KvButtonMenuBuilder::measure(KvStringRef text) {
    if (m_font == nullptr || text == nullptr)
        return 0;
    KvGAffineTransform identity = KvGAffineTransform{1, 0, 0, 1, 0, 0};
    return KvFontMeasureText(m_font, text, identity);
}

void KvButtonMenuBuilder::item(const KvMenuItemRecord &record) {
    // Negative once end has closed the root level; later records are ignored.
    if (m_depth < 0)
        return;
    // A jump from depth 0 to 3 opens one level, and the item lands in that. An indented first
    // record stays in the root, since no item is there to open a submenu.
    int32_t depth = int32_t(record.depth);
    // Deeper by one level at most, and only below an item to open it.
    if (depth > m_depth && m_depth < kMaxLevels - 1 && !m_levels[size_t(m_depth)].items.empty()) {
        KvButton *opener = m_levels[size_t(m_depth)].items.back();
        m_levels.push_back(Level{opener, {}, 0, 0, 1});
        m_depth++;
    }
    // Going from depth 2 back to 0 builds two panels here, before the new item joins the root
    // level.
    while (depth < m_depth)
        finishLevel();
    // Taken only now, because opening and closing levels changes m_levels and could leave an
    // earlier reference dangling.
    Level &level = m_levels[size_t(m_depth)];

    KvButton *button = new KvButton();
    // Stored at once, so the destructor can delete the button if building ends early.
    level.items.push_back(button);
    KvStringRef nameText = !KvStringIsEmpty(record.tag) ? record.tag : record.label;
    KvAutoName name;
    if (KvNameCreate(nameText, name.OutRef()))
        button->setName(name);
    KvAutoString labelText;
    if (KvStringMutableCopy(record.label, labelText.OutRef()))
        KvStringFindAndReplaceChar(labelText, '\t', ' ', kKvCompareExact);
    button->menuMouseButton = m_owner->menuMouseButton;
    button->itemKind = 1;
    button->setThemeClass(9);

    // The test uses the tag when there is one, so a tag that begins with "-" also makes a
    // separator, whatever the label says.
    if (StartsWith(nameText, '-')) {
        button->setRawFlags(kSeparatorFlags);
        uint16_t height = 2;
        if (WindowsTheme()) {
            button->setRawFlags(kSeparatorFlags & ~kKvObjectFlagThreeD);
            height = 1;
        }
        button->setRect(KvRectangle{0, 0, 0, height});
        button->itemKind = 2;
        // Radio items after a separator get the next family, so choices on either side of it stay
        // independent. The early return keeps separators out of the width totals.
        level.radioGroup++;
        return;
    }

    // These base flags must go in first; the disabled and radio steps below read them back and
    // change single parts.
    button->setRawFlags(m_itemFlags);
    button->setRect(KvRectangle{0, 0, 0, uint16_t(m_lineHeight + g_menuItemExtraHeight)});
    if ((record.flags & kKvMenuItemFlagDisabled) != 0)
        button->setRawFlags(button->getFlags() | kKvObjectFlagDisabled);
    if ((record.flags & kKvMenuItemFlagMarked) != 0)
        button->storeHiliteForCard(0, 1);
    if ((record.flags & kKvMenuItemFlagRadio) != 0) {
        button->setRawFlags((button->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleRadio);
        // Groups past kKvButtonMaxFamily share the last family.
        button->setFamily(int16_t(std::min<uint32_t>(level.radioGroup, kKvButtonMaxFamily)));
    }
    if (m_owner->menuMode != kKvButtonMenuModeOption)
        button->mnemonic = uint8_t(std::min<uint32_t>(record.mnemonic, 255));

    bool named = record.acceleratorKeyName != nullptr && !KvStringIsEmpty(record.acceleratorKeyName);
    // Only pulldown menus get accelerators, and a plain character needs Control or Alt: Shift with
    // "a" is turned down, while a named key passes with any modifiers or none.
    if (m_owner->menuMode == kKvButtonMenuModePulldown && record.acceleratorKey != 0 &&
        ((record.acceleratorModifiers & (kModifierControl | kModifierAlt)) != 0 || named)) {
        uint32_t key = KvKeysymToLowerCase(record.acceleratorKey);
        KvObject *stack = m_owner->getStack();
        // The accelerator is registered for the root button in its own stack, even if the item
        // sits in a nested submenu.
        if (g_stackList != nullptr && stack != nullptr && stack->getType() == kKvObjectTypeStack)
            g_stackList->addAccelerator(m_owner, static_cast<KvStack *>(stack), key, record.acceleratorModifiers);
        button->acceleratorKey = key;
        button->acceleratorModifiers = record.acceleratorModifiers;
        KvAutoString text;
        if (AcceleratorText(record, text.OutRef())) {
            KvValueRelease(button->acceleratorText);
            button->acceleratorText = static_cast<KvStringRef>(KvValueRetain(text));
        }
    }

    // Labels and accelerators are two columns, each as wide as its widest entry, so their maxima
    // are kept apart.
    level.labelWidth = std::max<uint16_t>(level.labelWidth, Clamp16U(measure(labelText)));
    if (!KvStringIsEmpty(button->acceleratorText))
        level.acceleratorWidth =
            std::max<uint16_t>(level.acceleratorWidth, Clamp16U(measure(button->acceleratorText)));
    button->setLabel(labelText.Get() != nullptr ? labelText.Get() : record.label);
}

void KvButtonMenuBuilder::end(bool anyTag) {
    m_owner->reportsName = anyTag;
    while (m_depth >= 0)
        finishLevel();
    m_owner->setItemsReportName(true);
}

void KvButtonMenuBuilder::finishLevel() {
    // Moving the level out of m_levels takes its buttons away from the destructor before the panel
    // receives them.
    Level level = std::move(m_levels.back());
    m_levels.pop_back();
    bool win = WindowsTheme();
    int32_t cascadeWidth = 0;
    // Must run before m_depth drops, while it still tells a submenu from the root. An opener whose
    // name measures 60 asks for 76 in the parent.
    if (m_depth > 0) {
        KvNameRef name = level.levelOwner->getName();
        cascadeWidth = (name != nullptr ? measure(KvNameGetString(name)) : 0) + 16;
    }
    m_depth--;
    // Widest label 70 and widest accelerator 50 give 132, even if they belong to different items.
    int32_t itemsWidth = int32_t(level.acceleratorWidth) + level.labelWidth + 12;
    int32_t width = 0, height = 0;
    if (win && g_osVersionCode >= kWindowsModern) {
        int32_t w = itemsWidth + 49;
        int32_t y = 3;
        for (KvButton *item : level.items) {
            if (item->itemKind == 2) {
                // With w at 181 the separator runs from 31 to 184, the same right edge as the
                // items, which start at 3. It takes 10 units of height in all.
                item->setRect(KvRectangle{31, Clamp16(y + 1), Clamp16U(w - 28), 6});
                y += 10;
                continue;
            }
            KvRectangle rect{3, Clamp16(y), Clamp16U(w), Clamp16U(item->getRect().height + 2)};
            item->setRect(rect);
            item->setTopMargin(int16_t(item->getTopMargin() + 2));
            item->setBottomMargin(int16_t(item->getBottomMargin() + 2));
            item->setLeftMargin(32);
            item->setRightMargin(17);
            y += rect.height;
        }
        width = w + 6;
        height = y + 3;
    } else {
        bool macEmulated = g_lookAndFeel == kKvLookMacintosh && g_theme == nullptr;
        int32_t x = win ? 3 : (macEmulated ? 1 : 2);
        // x is both the left inset and the border, so it is counted twice in the width and again
        // above and below the items.
        int32_t border = x;
        int32_t leftMargin = win ? 17 : m_owner->getLeftMargin();
        int32_t rightMargin = win ? 17 : m_owner->getRightMargin();
        int32_t separatorHeight = win ? 1 : 2;
        int32_t separatorGap = win ? 4 : 2;
        bool boxes = false;
        for (KvButton *item : level.items)
            boxes = boxes || item->isBox();
        int32_t w = rightMargin + leftMargin + itemsWidth;
        if (boxes && !win)
            w = m_owner->getLeftMargin() + rightMargin + leftMargin + itemsWidth + kMarkRoom;
        // An option menu in this look is at least as wide as its button less the button's height
        // and 12: a 150 by 22 button gives 116.
        if (macEmulated && m_owner->menuMode == kKvButtonMenuModeOption)
            w = std::max<int32_t>(w, int32_t(m_owner->getRect().width) - m_owner->getRect().height - 12);
        int32_t y = x;
        for (KvButton *item : level.items) {
            if (win && item->itemKind != 2) {
                // Boxes start further left than plain items. With an owner margin of 4, 17 - 4 is
                // 13 and the margin becomes 2; with 6, the difference of 11 is below 12 and it
                // becomes 0.
                if (item->isBox())
                    item->setLeftMargin(int16_t(17 - m_owner->getLeftMargin() < 12
                                                    ? 0
                                                    : 17 - m_owner->getLeftMargin() - 11));
                else
                    item->setLeftMargin(17);
            }
            int32_t itemHeight = item->getRect().height;
            if (item->itemKind == 2)
                itemHeight = separatorHeight;
            // The gap goes above and below a separator, which thus takes 1 + 2 * 4 = 9 under the
            // Windows theme and 2 + 2 * 2 = 6 elsewhere.
            int32_t gap = itemHeight == separatorHeight ? separatorGap : 0;
            item->setRect(KvRectangle{Clamp16(x), Clamp16(y + gap), Clamp16U(w), Clamp16U(itemHeight)});
            y += itemHeight + 2 * gap;
        }
        width = 2 * x + w;
        height = y + border;
    }

    // The level's items become the panel's control ring.
    KvControl *ring = nullptr;
    for (KvButton *item : level.items)
        KvDLListAppend(static_cast<KvControl *>(item), ring);
    std::vector<KvButton *> items = std::move(level.items);
    level.items.clear();

    KvStack *stack = new KvStack();
    // KvButton::sendMenuPick follows this owner link from a panel to its opener when it builds the
    // path of a choice.
    stack->setOwner(level.levelOwner);
    stack->initAsMenu(ring, Clamp16U(width), Clamp16U(height));
    stack->markBuiltMenuPanel();
    if (g_dispatcher != nullptr)
        g_dispatcher->appendMenuStack(stack);
    level.levelOwner->adoptMenuStack(stack);
    if (level.levelOwner != m_owner) {
        KvButton *cascade = level.levelOwner;
        // isBox must be asked before the style bits are replaced below, since the opener then
        // stops being a check or radio item.
        if (cascade->isBox())
            cascade->setLeftMargin(int16_t(cascade->getLeftMargin() + m_owner->getLeftMargin() + kMarkRoom));
        cascade->menuMode = kKvButtonMenuModeCascade;
        cascade->setRawFlags((cascade->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
    }
    if (m_depth >= 0) {
        Level &parent = m_levels[size_t(m_depth)];
        // The parent is still open, so the opener's width counts when that level is laid out.
        parent.labelWidth = std::max<uint16_t>(parent.labelWidth, Clamp16U(cascadeWidth));
    }
}
