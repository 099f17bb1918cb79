/*
 * Stands in for the visual-styles calls with one fixed table of part measurements. OpenThemeData
 * turns a class list into a handle that is only a small number; the other calls turn that number
 * back into a class name and, where a part is given, into a table row, so a class and part without
 * a row is refused with E_INVALIDARG. Handles own no memory, and the only state that changes is
 * the visual-styles switch. The painting code relies on the two exported lookups here to check its
 * arguments before it draws.
 */
#include "platform/windows/standin/win_uxtheme.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "platform/windows/standin/win_posix.h"

namespace {

// The order fixes the handle values, and the spelling has to match kParts exactly, because RowOf
// compares the two with case.
const char *const kClasses[] = {"Button", "Edit",  "Tooltip",  "Progress", "Scrollbar", "Spin",
                                "Tab",    "Listview", "Combobox", "Header", "Trackbar",  "Menu"};
constexpr size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

// Class and part together are the key. A part without a row counts as absent for measuring, for
// the region and for painting alike.
struct PartRow {
    const char *themeClass;
    int part;
    // Width, then height. The minimum also answers for a size kind that is neither TS_TRUE nor
    // TS_DRAW.
    SIZE minimum, trueSize, drawSize;
    // Left, top, right, bottom.
    LONG margins[4];
};

// Sizes in pixels at 96 dots an inch.
const PartRow kParts[] = {
    {"Button", 1, {6, 6}, {6, 6}, {75, 23}, {3, 3, 3, 3}},     // push button
    {"Button", 2, {13, 13}, {13, 13}, {13, 13}, {0, 0, 0, 0}}, // radio button
    {"Button", 3, {13, 13}, {13, 13}, {13, 13}, {0, 0, 0, 0}}, // check box
    {"Button", 4, {6, 6}, {6, 6}, {6, 6}, {4, 8, 4, 4}},       // group box
    {"Edit", 1, {2, 2}, {2, 2}, {2, 2}, {2, 2, 2, 2}},
    {"Tooltip", 1, {6, 6}, {6, 6}, {6, 6}, {3, 3, 3, 3}},
    {"Progress", 1, {8, 8}, {8, 8}, {8, 8}, {1, 1, 1, 1}}, // horizontal bar
    {"Progress", 2, {8, 8}, {8, 8}, {8, 8}, {1, 1, 1, 1}}, // vertical bar
    {"Progress", 3, {8, 8}, {8, 8}, {8, 8}, {0, 0, 0, 0}}, // horizontal fill
    {"Progress", 4, {8, 8}, {8, 8}, {8, 8}, {0, 0, 0, 0}}, // vertical fill
    {"Scrollbar", 1, {17, 17}, {17, 17}, {17, 17}, {0, 0, 0, 0}}, // arrows
    {"Scrollbar", 2, {8, 17}, {8, 17}, {8, 17}, {0, 0, 0, 0}},    // horizontal thumb
    {"Scrollbar", 3, {17, 8}, {17, 8}, {17, 8}, {0, 0, 0, 0}},    // vertical thumb
    {"Scrollbar", 4, {17, 17}, {17, 17}, {17, 17}, {0, 0, 0, 0}}, // tracks
    {"Scrollbar", 5, {17, 17}, {17, 17}, {17, 17}, {0, 0, 0, 0}},
    {"Scrollbar", 6, {17, 17}, {17, 17}, {17, 17}, {0, 0, 0, 0}},
    {"Scrollbar", 7, {17, 17}, {17, 17}, {17, 17}, {0, 0, 0, 0}},
    {"Scrollbar", 8, {8, 8}, {8, 8}, {8, 8}, {0, 0, 0, 0}}, // grippers
    {"Scrollbar", 9, {8, 8}, {8, 8}, {8, 8}, {0, 0, 0, 0}},
    {"Spin", 1, {15, 11}, {15, 11}, {15, 11}, {0, 0, 0, 0}},
    {"Spin", 2, {15, 11}, {15, 11}, {15, 11}, {0, 0, 0, 0}},
    {"Spin", 3, {11, 15}, {11, 15}, {11, 15}, {0, 0, 0, 0}},
    {"Spin", 4, {11, 15}, {11, 15}, {11, 15}, {0, 0, 0, 0}},
    {"Tab", 1, {6, 6}, {6, 6}, {6, 6}, {2, 2, 2, 2}},
    {"Tab", 4, {6, 6}, {6, 6}, {6, 6}, {2, 2, 2, 2}},
    {"Tab", 5, {6, 6}, {6, 6}, {6, 6}, {2, 2, 2, 2}},
    {"Tab", 9, {6, 6}, {6, 6}, {6, 6}, {2, 2, 2, 2}},
    {"Listview", 1, {2, 2}, {2, 2}, {2, 2}, {1, 1, 1, 1}},
    {"Combobox", 1, {17, 20}, {17, 20}, {17, 20}, {0, 0, 0, 0}}, // drop-down button
    {"Combobox", 5, {6, 6}, {6, 6}, {6, 6}, {1, 1, 1, 1}},       // read-only field
    {"Combobox", 6, {15, 20}, {15, 20}, {15, 20}, {0, 0, 0, 0}}, // right drop-down button
    {"Header", 1, {6, 6}, {6, 6}, {6, 20}, {3, 3, 3, 3}},
    {"Header", 4, {6, 6}, {6, 6}, {6, 20}, {0, 0, 0, 0}},
    {"Trackbar", 1, {8, 4}, {8, 4}, {8, 4}, {0, 0, 0, 0}},   // horizontal track
    {"Trackbar", 2, {4, 8}, {4, 8}, {4, 8}, {0, 0, 0, 0}},   // vertical track
    {"Trackbar", 4, {11, 21}, {11, 21}, {11, 21}, {0, 0, 0, 0}}, // horizontal thumb
    {"Trackbar", 8, {21, 11}, {21, 11}, {21, 11}, {0, 0, 0, 0}}, // vertical thumb
    {"Menu", 7, {6, 6}, {6, 6}, {6, 6}, {0, 0, 0, 0}},
    {"Menu", 8, {6, 6}, {6, 6}, {6, 6}, {0, 0, 0, 0}},
    {"Menu", 9, {6, 6}, {6, 6}, {6, 6}, {0, 0, 0, 0}},
    {"Menu", 10, {6, 6}, {6, 6}, {6, 6}, {3, 3, 3, 3}},
    {"Menu", 11, {16, 16}, {16, 16}, {16, 16}, {0, 0, 0, 0}},
    {"Menu", 12, {22, 22}, {22, 22}, {22, 22}, {3, 3, 3, 3}},
    {"Menu", 13, {28, 6}, {28, 6}, {28, 6}, {0, 0, 0, 0}},
    {"Menu", 14, {6, 6}, {6, 6}, {6, 6}, {0, 0, 0, 0}},
    {"Menu", 15, {6, 6}, {6, 6}, {6, 6}, {0, 0, 0, 0}},
    {"Menu", 16, {17, 17}, {17, 17}, {17, 17}, {0, 0, 0, 0}},
};

// Read only when a theme is opened, so handles obtained before it is turned off go on working.
bool s_visualStyles = true;

// A theme handle is its class's place in the table, plus one.
const char *ClassOf(HTHEME theme) {
    // Counting from one keeps the null handle out of range: 1 is Button, 12 is Menu, and 0 or 13
    // gives null.
    uintptr_t index = reinterpret_cast<uintptr_t>(theme);
    return index >= 1 && index <= kClassCount ? kClasses[index - 1] : nullptr;
}

// Null covers both a bad handle and a part the class lacks, so callers need a single test. The row
// lives in a static table and is never freed.
const PartRow *RowOf(HTHEME theme, int part) {
    const char *themeClass = ClassOf(theme);
    if (themeClass == nullptr)
        return nullptr;
    for (const PartRow &row : kParts)
        if (row.part == part && strcmp(row.themeClass, themeClass) == 0)
            return &row;
    return nullptr;
}

} // namespace

const char *KvStandinThemeClassOf(HTHEME theme) {
    return ClassOf(theme);
}

bool KvStandinThemeHasPart(HTHEME theme, int part) {
    return RowOf(theme, part) != nullptr;
}

// Tries the names from left to right. For "Foo;edit" the first pass cuts out "Foo" and finds
// nothing, start moves to 4, and "edit" matches the second class, giving handle 2.
HTHEME OpenThemeData(HWND, LPCWSTR classList) {
    if (!s_visualStyles || classList == nullptr)
        return nullptr;
    std::string names = KvStandinUtf8FromWide(classList);
    size_t start = 0;
    // The equals sign lets an empty list, or one ending in ";", yield a last empty name; substr
    // accepts a start equal to the size, and the empty name matches no class.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The whole name has to match apart from case. Blanks around it are not trimmed, so "
        // edit" is not found.
        for (size_t k = 0; k < kClassCount; k++)
            if (strcasecmp(name.c_str(), kClasses[k]) == 0)
                return reinterpret_cast<HTHEME>(uintptr_t(k + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return nullptr;
}

// Only checks the handle. Nothing is released, so opening the same class twice gives equal handles
// and closing one does not affect the other.
HRESULT CloseThemeData(HTHEME theme) {
    return ClassOf(theme) != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT GetThemePartSize(HTHEME theme, HDC, int part, int, const RECT *, THEMESIZE kind, SIZE *r_size) {
    const PartRow *row = RowOf(theme, part);
    if (row == nullptr || r_size == nullptr)
        return E_INVALIDARG;
    *r_size = kind == TS_TRUE ? row->trueSize : kind == TS_DRAW ? row->drawSize : row->minimum;
    return S_OK;
}

// Moves each edge inwards by its margin: a push button at 0, 0, 75, 23 with margins of 3 has its
// content at 3, 3, 72, 20.
HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC, int part, int, const RECT *bounds, RECT *r_content) {
    const PartRow *row = RowOf(theme, part);
    if (row == nullptr || bounds == nullptr || r_content == nullptr)
        return E_INVALIDARG;
    *r_content = {bounds->left + row->margins[0], bounds->top + row->margins[1], bounds->right - row->margins[2],
                  bounds->bottom - row->margins[3]};
    // Margins wider than the part would turn the rectangle inside out. A push button 4 wide gets
    // left 3 and right 1, and right is then raised to 3, leaving zero width.
    if (r_content->right < r_content->left)
        r_content->right = r_content->left;
    if (r_content->bottom < r_content->top)
        r_content->bottom = r_content->top;
    return S_OK;
}

// On success the caller owns the region and has to delete it; on failure the output is not
// written.
HRESULT GetThemeBackgroundRegion(HTHEME theme, HDC, int part, int, const RECT *rect, HRGN *r_region) {
    if (RowOf(theme, part) == nullptr || rect == nullptr || r_region == nullptr)
        return E_INVALIDARG;
    HRGN region = CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
    if (region == nullptr)
        return E_OUTOFMEMORY;
    // Corners are cut only when both sides exceed two pixels, since a tooltip of 2 by 2 would lose
    // its whole area. One of 3 by 3 keeps five pixels.
    if (strcmp(ClassOf(theme), "Tooltip") == 0 && rect->right - rect->left > 2 && rect->bottom - rect->top > 2) {
        // Right and bottom lie just outside the rectangle, hence the minus one to reach the last
        // column and row.
        const POINT corners[4] = {{rect->left, rect->top},
                                  {rect->right - 1, rect->top},
                                  {rect->left, rect->bottom - 1},
                                  {rect->right - 1, rect->bottom - 1}};
        for (const POINT &corner : corners) {
            HRGN pixel = CreateRectRgn(corner.x, corner.y, corner.x + 1, corner.y + 1);
            // The region is both source and destination, which CombineRgn allows, so the cuts add
            // up over the loop.
            CombineRgn(region, region, pixel, RGN_DIFF);
            // The combined region does not refer to its sources, so each one-pixel region can go
            // at once.
            DeleteObject(pixel);
        }
    }
    *r_region = region;
    return S_OK;
}

void KvStandinSetVisualStyles(bool on) {
    s_visualStyles = on;
}

// Names are matched with case. The cast drops the signature, so a caller has to cast the result
// back to the function's exact type before calling it.
FARPROC KvStandinUxThemeProc(LPCSTR name) {
    struct Entry {
        const char *name;
        FARPROC proc;
    };
    static const Entry kEntries[] = {
        {"OpenThemeData", reinterpret_cast<FARPROC>(&OpenThemeData)},
        {"CloseThemeData", reinterpret_cast<FARPROC>(&CloseThemeData)},
        {"GetThemePartSize", reinterpret_cast<FARPROC>(&GetThemePartSize)},
        {"GetThemeBackgroundContentRect", reinterpret_cast<FARPROC>(&GetThemeBackgroundContentRect)},
        {"DrawThemeBackground", reinterpret_cast<FARPROC>(&DrawThemeBackground)},
        {"GetThemeBackgroundRegion", reinterpret_cast<FARPROC>(&GetThemeBackgroundRegion)},
    };
    for (const Entry &entry : kEntries)
        if (name != nullptr && strcmp(entry.name, name) == 0)
            return entry.proc;
    return nullptr;
}
