/*
 * Lays a menu out as rows, works out its size and paints it with cairo into a buffer the caller
 * supplies. The constructor walks the menu once and fixes the rows, key texts, width and height.
 * The lookups and draw then work on those rows, and isSelectable and draw fetch the item again by
 * its index, so that its present title and state count. Text is measured and shown through the
 * same LineOf, which keeps the widths in step with what is drawn.
 */
#include "platform/macos/standin/x11/x11_menu_look.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/macos/standin/ct_standin.h"

namespace {

constexpr double kFontSize = 14;
constexpr int32_t kItemHeight = 22;
constexpr int32_t kSeparatorHeight = 11;
constexpr int32_t kGutter = 22;
constexpr int32_t kRightMargin = 14;
constexpr int32_t kKeyGap = 28;
constexpr int32_t kArrowWidth = 18;
constexpr int32_t kMinimumWidth = 100;

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.965, 0.965, 0.965};
constexpr Colour kBorder{0.72, 0.72, 0.72};
constexpr Colour kText{0.1, 0.1, 0.1};
constexpr Colour kDisabled{0.62, 0.62, 0.62};
constexpr Colour kSeparator{0.84, 0.84, 0.84};
constexpr Colour kHighlight{0.2, 0.44, 0.9};
constexpr Colour kHighlightedText{1, 1, 1};

// The menu fonts, made once (the display's fonts stay for the run).
CTFontRef MenuFont(bool bold) {
    static CTFontRef plain = NSFontMenuFontOfSize(kFontSize);
    // Made from plain, so it has to come second. If there is no bold font the plain one stands in,
    // and if there is no menu font at all LineOf gives no line.
    static CTFontRef heavy = plain != nullptr ? CTFontCreateCopyWithSymbolicTraits(plain, kFontSize, kCTFontBoldTrait,
                                                                                    kCTFontBoldTrait)
                                              : nullptr;
    return bold && heavy != nullptr ? heavy : plain;
}

CTLineRef LineOf(const std::u16string &text, bool bold) {
    // Null for empty text or a missing font: the width is then 0 and nothing is drawn. Otherwise
    // the caller releases the line.
    if (text.empty() || MenuFont(bold) == nullptr)
        return nullptr;
    return CTLineCreateWithCharacters(reinterpret_cast<const uint16_t *>(text.data()), long(text.size()),
                                      MenuFont(bold));
}

void SetColour(cairo_t *cr, const Colour &colour) { cairo_set_source_rgb(cr, colour.r, colour.g, colour.b); }

// Without the bundle's string table the application menu's texts are
// their keys; these are the table's English.
const struct {
    const char16_t *key, *shown;
    bool named;
} kApplicationTexts[] = {
    {u"appMenu.about", u"About ", true},      {u"appMenu.preferences", u"Preferences\u2026", false},
    {u"appMenu.services", u"Services", false}, {u"appMenu.hide", u"Hide ", true},
    {u"appMenu.hideOthers", u"Hide Others", false}, {u"appMenu.showAll", u"Show All", false},
    {u"appMenu.quit", u"Quit ", true},
};

} // namespace

std::u16string KvX11MenuShownTitle(const KvStandinMenuItem &item) {
    // The title has to equal the key exactly. A named text gets the title of the item's menu
    // appended, so appMenu.quit in a menu titled Demo reads "Quit Demo"; such an item must
    // therefore belong to a menu.
    for (const auto &text : kApplicationTexts)
        if (item.title == text.key)
            return std::u16string(text.shown) + (text.named ? item.menu->title : std::u16string());
    return item.title;
}

// Draws in the colour already set on cr, which the caller chooses first. The marks span x 7 to 16,
// inside the 22-pixel gutter left of the title. The mixed state is tested first, so it shows as a
// dash even when the item has an image for its on state.
void DrawMark(cairo_t *cr, const KvStandinMenuItem &item, double top) {
    double middle = top + kItemHeight / 2.0;
    if (item.state == kKvStandinMixedState) {
        cairo_rectangle(cr, 7, middle - 1, 9, 2);
        cairo_fill(cr);
    } else if (item.onStateImage != nullptr) {
        // The diamond: drawn in the text's colour, as a template image is.
        cairo_move_to(cr, 11.5, middle - 5.5);
        cairo_line_to(cr, 16, middle);
        cairo_line_to(cr, 11.5, middle + 5.5);
        cairo_line_to(cr, 7, middle);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, 7, middle);
        cairo_line_to(cr, 10.5, middle + 4);
        cairo_line_to(cr, 16, middle - 5);
        cairo_stroke(cr);
    }
}

void DrawTriangle(cairo_t *cr, double x, double middle, bool down) {
    // y grows downwards here, so the flat side lies above the middle when the triangle points
    // down.
    cairo_move_to(cr, x - 5, down ? middle - 3 : middle + 3);
    cairo_line_to(cr, x + 5, down ? middle - 3 : middle + 3);
    cairo_line_to(cr, x, down ? middle + 3 : middle - 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

double KvX11MenuTextWidth(const std::u16string &text, bool bold) {
    CTLineRef line = LineOf(text, bold);
    if (line == nullptr)
        return 0;
    double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
    CTLineRelease(line);
    return width;
}

void KvX11MenuShowText(cairo_t *cr, const std::u16string &text, double x, double baseline, bool bold) {
    CTLineRef line = LineOf(text, bold);
    if (line == nullptr)
        return;
    std::vector<cairo_glyph_t> glyphs;
    for (const CTRun &run : CTLineGetGlyphRuns(line)) {
        glyphs.resize(run.glyphs.size());
        // Core Text positions grow upwards from the baseline and cairo's downwards, hence the
        // subtraction for y.
        for (size_t k = 0; k < run.glyphs.size(); k++)
            glyphs[k] = {run.glyphs[k], x + run.positions[k].x, baseline - run.positions[k].y};
        // Set for each run, since one line may be made of runs in different fonts when a font
        // lacks some characters.
        cairo_set_font_face(cr, KvCTFontGetCairoFace(run.font));
        cairo_set_font_size(cr, CTFontGetSize(run.font));
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    }
    CTLineRelease(line);
}

std::u16string KvX11MenuKeyText(const KvStandinMenuItem &item) {
    if (item.keyEquivalent.empty())
        return {};
    std::u16string text;
    // The signs are added in a fixed order, whatever the mask: control, option, shift, command. An
    // "s" with shift and command gives the shift sign, the command sign and S.
    uint32_t mask = item.keyEquivalentModifierMask;
    if (mask & kKvStandinControlKeyMask)
        text += u"\u2303";
    if (mask & kKvStandinAlternateKeyMask)
        text += u"\u2325";
    if (mask & kKvStandinShiftKeyMask)
        text += u"\u21E7";
    if (mask & kKvStandinCommandKeyMask)
        text += u"\u2318";
    std::u16string key = item.keyEquivalent;
    // Works on a copy, so the item keeps its own key. Characters outside a to z pass unchanged.
    for (char16_t &c : key)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return text + key;
}

KvX11MenuLook::KvX11MenuLook(KvStandinMenu *menu) : m_menu(menu) {
    int32_t top = kPadding;
    double titles = 0, keys = 0;
    bool submenus = false;
    for (int32_t i = 0; i < KvStandinMenuNumberOfItems(menu); i++) {
        KvStandinMenuItem *item = KvStandinMenuItemAt(menu, i);
        if (item->hidden)
            continue;
        int32_t height = item->separator ? kSeparatorHeight : kItemHeight;
        // Hidden items get no row, so row and item indices can differ and the row keeps the
        // item's. m_keys gets an entry for every row, empty for a separator, because draw uses the
        // row's index for both.
        m_rows.push_back({i, top, height, item->separator});
        m_keys.push_back(item->separator ? std::u16string() : KvX11MenuKeyText(*item));
        top += height;
        if (item->separator)
            continue;
        titles = std::max(titles, KvX11MenuTextWidth(KvX11MenuShownTitle(*item), false));
        keys = std::max(keys, KvX11MenuTextWidth(m_keys.back(), false));
        submenus = submenus || item->submenu != nullptr;
    }
    // The height of the whole menu, which may be more than the window shows; draw compares the two
    // to decide on scrolling arrows.
    m_height = top + kPadding;
    // Key texts and submenu arrows share the space at the right, so the wider of the two counts,
    // not their sum.
    double right = keys > 0 ? kKeyGap + keys : 0;
    if (submenus)
        right = std::max(right, double(kArrowWidth));
    // Titles 80.5 wide and keys 30 wide need 22 + 80.5 + 28 + 30 + 14 = 174.5, rounded up to 175.
    // A lone title of 30 would need 66 and gets the minimum of 100.
    m_width = std::max(kMinimumWidth, int32_t(std::ceil(kGutter + titles + right + kRightMargin)));
}

int32_t KvX11MenuLook::rowOfItem(int32_t item) const {
    for (size_t row = 0; row < m_rows.size(); row++)
        if (m_rows[row].item == item)
            return int32_t(row);
    // Reached for an item that was hidden when the rows were made, as well as for an unknown
    // index.
    return -1;
}

int32_t KvX11MenuLook::rowAt(int32_t y) const {
    // Compares with the unscrolled tops, so y must be measured from the top of the whole menu,
    // with any scrolling already added. The padding above and below the rows belongs to none of
    // them.
    for (size_t row = 0; row < m_rows.size(); row++)
        if (y >= m_rows[row].top && y < m_rows[row].top + m_rows[row].height)
            return int32_t(row);
    return -1;
}

bool KvX11MenuLook::isSelectable(int32_t row) const {
    if (row < 0 || row >= int32_t(m_rows.size()) || m_rows[size_t(row)].separator)
        return false;
    // An item a delegate removed meanwhile is no longer there to choose.
    KvStandinMenuItem *item = KvStandinMenuItemAt(m_menu, m_rows[size_t(row)].item);
    if (item == nullptr)
        return false;
    // An item with a submenu needs just to be enabled, as it is opened and not chosen.
    return item->submenu != nullptr ? item->enabled : KvStandinMenuItemIsChoosable(item);
}

void KvX11MenuLook::draw(uint32_t *pixels, uint32_t stride, int32_t windowHeight, int32_t scroll,
                         int32_t highlighted) const {
    // cairo draws straight into the caller's memory, which must hold stride times windowHeight
    // bytes, with at least m_width pixels in a row.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels),
                                                                   CAIRO_FORMAT_RGB24, m_width, windowHeight,
                                                                   int(stride));
    cairo_t *cr = cairo_create(surface);
    SetColour(cr, kBackground);
    cairo_paint(cr);
    // With a menu 400 high in a window of 300, scroll 50 shows both arrows, as 50 + 300 is below
    // 400; at scroll 100 the lower one goes.
    bool arrowUp = scroll > 0, arrowDown = scroll + windowHeight < m_height;
    cairo_save(cr);
    // Keeps the rows out of the strips where the arrows are drawn. The clip is set before the
    // translation, so it stays fixed to the window while the rows move.
    cairo_rectangle(cr, 0, arrowUp ? kScrollArrowHeight : 0, m_width,
                    windowHeight - (arrowUp ? kScrollArrowHeight : 0) - (arrowDown ? kScrollArrowHeight : 0));
    cairo_clip(cr);
    cairo_translate(cr, 0, -scroll);
    for (size_t row = 0; row < m_rows.size(); row++) {
        const KvX11MenuRow &place = m_rows[row];
        // Rows wholly outside the window are passed over; those partly inside are cut by the clip.
        if (place.top + place.height < scroll || place.top > scroll + windowHeight)
            continue;
        if (place.separator) {
            SetColour(cr, kSeparator);
            cairo_rectangle(cr, 0, place.top + place.height / 2, m_width, 1);
            cairo_fill(cr);
            continue;
        }
        KvStandinMenuItem *item = KvStandinMenuItemAt(m_menu, place.item);
        // An item removed since the rows were made leaves its row blank, and the others keep their
        // places.
        if (item == nullptr)
            continue;
        bool lit = int32_t(row) == highlighted;
        if (lit) {
            SetColour(cr, kHighlight);
            cairo_rectangle(cr, 4, place.top, m_width - 8, place.height);
            cairo_fill(cr);
        }
        // Highlighting wins over the disabled colour. The mark, the title, the key text and the
        // submenu arrow below are all drawn in this colour, so it has to be set after the
        // highlight's fill.
        SetColour(cr, lit ? kHighlightedText : isSelectable(int32_t(row)) ? kText : kDisabled);
        double baseline = place.top + 16;
        if (item->state != kKvStandinOffState)
            DrawMark(cr, *item, place.top);
        KvX11MenuShowText(cr, KvX11MenuShownTitle(*item), kGutter, baseline, false);
        if (item->submenu != nullptr) {
            double middle = place.top + kItemHeight / 2.0;
            cairo_move_to(cr, m_width - 15, middle - 5);
            cairo_line_to(cr, m_width - 9, middle);
            cairo_line_to(cr, m_width - 15, middle + 5);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else if (!m_keys[row].empty()) {
            // Set from its own width so that key texts line up at their right ends, 14 pixels from
            // the edge.
            KvX11MenuShowText(cr, m_keys[row], m_width - kRightMargin - KvX11MenuTextWidth(m_keys[row], false), baseline,
                              false);
        }
    }
    // Drops the clip and the scrolling; the arrows and border that follow are placed in the
    // window's coordinates.
    cairo_restore(cr);
    SetColour(cr, kText);
    if (arrowUp)
        DrawTriangle(cr, m_width / 2.0, kScrollArrowHeight / 2.0, false);
    if (arrowDown)
        DrawTriangle(cr, m_width / 2.0, windowHeight - kScrollArrowHeight / 2.0, true);
    SetColour(cr, kBorder);
    cairo_set_line_width(cr, 1);
    // The half-pixel offset centres the one-pixel line on a row of pixels; on whole coordinates it
    // would smear over two.
    cairo_rectangle(cr, 0.5, 0.5, m_width - 1, windowHeight - 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // Completes pending drawing, so the caller can read the pixels as soon as this returns.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}
