// Builds a menu button's panels from its menu text: one menu stack per
// level, one item button per line, separators, check and radio items,
// accelerators, mnemonics and cascades, laid out in the look in use.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/controls/menu_text.h"

class KvButton;
class KvObject;
struct KvFont;

// Added to the owner's text height for the height of an item.
extern uint16_t g_menuItemExtraHeight;

// Flags of an ordinary item: rectangle style, opaque, threeD, visible,
// traversalOn, autoArm, sharedHilite, showName, showHilite, armBorder.
constexpr uint32_t kKvMenuItemFlags = 0x20156947;

class KvButtonMenuBuilder : public KvMenuVisitor {
public:
    KvButtonMenuBuilder(KvButton *owner, uint32_t itemFlags);
    ~KvButtonMenuBuilder() override;
    void item(const KvMenuItemRecord &record) override;
    void end(bool anyTag) override;

    // At most this many levels, the owner's menu included.
    static constexpr int32_t kMaxLevels = 31;

private:
    struct Level {
        KvButton *levelOwner;
        std::vector<KvButton *> items;
        uint16_t labelWidth = 0;
        uint16_t acceleratorWidth = 0;
        uint16_t radioGroup = 1;
    };
    void finishLevel();
    int32_t measure(KvStringRef text);

    KvButton *m_owner;
    uint32_t m_itemFlags;
    std::vector<Level> m_levels;
    int16_t m_depth = 0;
    uint16_t m_lineHeight;
    KvFont *m_font;
};

// Panels of the modern Windows layout leave the theme's gutter for marks
// beside their items.
bool KvButtonMenuPanelHasGutter(KvObject *panel);

// The flags word for the owner's items: any marked line makes every item a
// check box.
uint32_t KvButtonMenuItemFlags(KvButton *owner);
