// A stand-in menu as a person sees it: its shown items laid out in rows
// (separators thinner), measured with the menu font, and drawn into an
// ARGB store in the stand-in's light look: marks in the left gutter (the
// check, the item's on-state image for the diamond, a dash for mixed),
// titles, key equivalents with their modifier signs on the right, an arrow
// for submenus, disabled items greyed, the highlighted item on blue, and
// arrows where a menu taller than its window scrolls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/macos/standin/menu_standin.h"

struct KvX11MenuRow {
    int32_t item;
    int32_t top, height;
    bool separator;
};

class KvX11MenuLook {
public:
    // Lays the menu out as it is now.
    explicit KvX11MenuLook(KvStandinMenu *menu);

    KvStandinMenu *menu() const { return m_menu; }
    const std::vector<KvX11MenuRow> &rows() const { return m_rows; }
    int32_t width() const { return m_width; }
    // The whole menu's height, unscrolled.
    int32_t height() const { return m_height; }
    // The row index of an item, or -1 when it is not shown.
    int32_t rowOfItem(int32_t item) const;
    // The row at a point of the unscrolled menu, or -1.
    int32_t rowAt(int32_t y) const;
    // Whether the row can be highlighted: choosable or a submenu's title.
    bool isSelectable(int32_t row) const;

    // Draws the part of the menu from scroll down in a window of the
    // height (0xAARRGGBB words, stride in bytes); arrows show at the top
    // and bottom when more is hidden there.
    void draw(uint32_t *pixels, uint32_t stride, int32_t windowHeight, int32_t scroll, int32_t highlighted) const;

    static constexpr int32_t kPadding = 5;
    static constexpr int32_t kScrollArrowHeight = 18;

private:
    KvStandinMenu *m_menu;
    std::vector<KvX11MenuRow> m_rows;
    std::vector<std::u16string> m_keys;
    int32_t m_width = 0, m_height = 0;
};

typedef struct _cairo cairo_t;

// The menu font's measure of the text, and the text drawn with its
// baseline's left end at the point, in the source colour.
double KvX11MenuTextWidth(const std::u16string &text, bool bold);
void KvX11MenuShowText(cairo_t *cr, const std::u16string &text, double x, double baseline, bool bold);

// The title a person reads: the application menu's keys in English.
std::u16string KvX11MenuShownTitle(const KvStandinMenuItem &item);

// The sign text of an item's key equivalent ("⇧⌘S"), empty for none.
std::u16string KvX11MenuKeyText(const KvStandinMenuItem &item);
