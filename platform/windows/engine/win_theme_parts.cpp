// Which UxTheme class, part and state a widget is.
#include "platform/windows/engine/win_theme.h"

namespace {

// Bits of KvThemeDrawInfo's state. Several can be set at once, so the order of the tests below
// decides which one shows.
enum : uint32_t {
    kDisabled = 0x01,
    kPressed = 0x02,
    kHighlighted = 0x04,
    kDefault = 0x08,
    kOver = 0x10,
    kFocused = 0x20,
    kOther = 0x40,
};

// Needs all the given bits. A state of 0x02, pressed with the pointer moved off, fails the test
// for kPressed | kOver because 0x02 is not 0x12.
bool Has(uint32_t state, uint32_t bits) {
    return (state & bits) == bits;
}

// The first match wins, so disabled hides everything else, and a pressed widget whose pointer has
// left falls back to 1.
int32_t Rule1(uint32_t s) {
    return Has(s, kDisabled) ? 4 : Has(s, kPressed | kOver) ? 3 : Has(s, kOver) ? 2 : 1;
}

// Adds state 5 for kOther, tested after kOver: 0x40 gives 5 but 0x50 gives 2.
int32_t Rule2(uint32_t s) {
    return Has(s, kDisabled) ? 4 : Has(s, kPressed | kOver) ? 3 : Has(s, kOver) ? 2 : Has(s, kOther) ? 5 : 1;
}

int32_t Rule3(uint32_t s) {
    return Has(s, kDisabled) ? 4 : 1;
}

// Differs from Rule2 in that kPressed alone is enough, so the part keeps state 3 while the pointer
// is off it.
int32_t Rule4(uint32_t s) {
    return Has(s, kDisabled) ? 4 : Has(s, kPressed) ? 3 : Has(s, kOver) ? 2 : Has(s, kOther) ? 5 : 1;
}

} // namespace

// The class chosen here must fit the part numbers in KvWinThemeGetPartAndState, since a part only
// has meaning within its class. Types 35, 38, 42 and 43 get a class here but have no case there,
// so that function returns false for them.
KvWinThemeClass KvWinThemeClassOf(uint32_t type, bool vista) {
    if (type == 2 || type == 3 || type == 5 || (type >= 56 && type <= 59))
        return kKvWinThemeButton;
    if (type >= 6 && type <= 8)
        return vista ? kKvWinThemeCombobox : kKvWinThemeNoClass;
    if (type == 9 || type == 10)
        return kKvWinThemeCombobox;
    if (type == 11 || type == 12 || (type >= 16 && type <= 18))
        return kKvWinThemeEdit;
    if (type == 14 || type == 15)
        return kKvWinThemeTab;
    if (type >= 19 && type <= 23)
        return kKvWinThemeSpin;
    if (type >= 24 && type <= 34)
        return kKvWinThemeScrollbar;
    if (type == 35 || type == 36)
        return kKvWinThemeHeader;
    if (type == 37 || type == 38 || (type >= 41 && type <= 43))
        return kKvWinThemeListview;
    if (type >= 44 && type <= 48)
        return kKvWinThemeProgress;
    if (type >= 49 && type <= 53)
        return kKvWinThemeTrackbar;
    if (type == 54)
        return kKvWinThemeTooltip;
    if (type == 61)
        return kKvWinThemeShortScrollbar;
    return kKvWinThemeNoClass;
}

// Indexed by the enum value, so the names must stay in the enum's order. "Spin" appears twice
// because two enum values share that class name.
const char16_t *KvWinThemeClassName(KvWinThemeClass themeClass) {
    static const char16_t *const kNames[kKvWinThemeClassCount] = {
        u"Button", u"Edit", u"Tooltip", u"Progress", u"Scrollbar", u"Spin", u"Tab",
        u"Listview", u"Combobox", u"Header", u"Trackbar", u"Menu", u"Spin",
    };
    return themeClass < kKvWinThemeClassCount ? kNames[themeClass] : nullptr;
}

// The two results are written only when true is returned; for an unlisted type they keep whatever
// the caller had in them.
bool KvWinThemeGetPartAndState(const KvThemeDrawInfo &info, int32_t &r_part, int32_t &r_state) {
    uint32_t type = info.widgetType;
    uint32_t s = info.state;
    auto set = [&](int32_t part, int32_t state) {
        r_part = part;
        r_state = state;
        return true;
    };
    switch (type) {
    // Highlighted buttons use a second block of four states: pointer over and highlighted gives 2
    // + 4 = 6, disabled and highlighted 4 + 4 = 8.
    case 2: return set(3, Rule1(s) + (Has(s, kHighlighted) ? 4 : 0));
    case 5: return set(2, Rule1(s) + (Has(s, kHighlighted) ? 4 : 0));
    case 3:
        // Focus is tested before the pointer and the default mark after it, though both give 5:
        // focused with the pointer over stays 5, while default with the pointer over becomes 2.
        return set(1, Has(s, kDisabled)                ? 4
                      : Has(s, kPressed | kOver)       ? 3
                      : Has(s, kFocused)               ? 5
                      : Has(s, kOver)                  ? 2
                      : Has(s, kDefault)               ? 5
                                                       : 1);
    case 6:
    case 9:
    case 19:
    case 24:
    case 49: return set(0, 0);
    case 7: return set(6, 1);
    case 8: return set(5, Rule1(s));
    case 10: return set(1, Rule1(s));
    case 11:
    case 12:
    case 16:
    case 17:
    case 18:
        // kOther outranks pressing, focus and the pointer here, unlike in Rule2 and Rule4, where
        // it is tested last.
        return set(1, Has(s, kDisabled)              ? 4
                      : Has(s, kOther)               ? 6
                      : Has(s, kPressed | kOver)     ? 3
                      : Has(s, kFocused)             ? 5
                      : Has(s, kOver)                ? 2
                                                     : 1);
    case 14: return set(9, 1);
    case 15:
        // Disabled is tested before highlighted, so a disabled highlighted tab is drawn as part 4.
        // Once highlighted, pointer and focus no longer matter.
        if (Has(s, kDisabled))
            return set(4, 4);
        if (Has(s, kHighlighted))
            return set(5, 3);
        return set(4, Has(s, kPressed | kOver) ? 3 : Has(s, kFocused) ? 5 : Has(s, kOver) ? 2 : 1);
    case 20: return set(1, Rule2(s));
    case 21: return set(2, Rule2(s));
    case 22: return set(4, Rule2(s));
    case 23: return set(3, Rule2(s));
    case 25:
    case 26: return set(type == 25 ? 7 : 4, Has(s, kDisabled) ? 4 : Has(s, kPressed | kOver) ? 3 : 1);
    case 27:
    case 28:
    case 29:
    case 30: {
        // The four types share part 1 with four states each, starting after 0, 4, 8 and 12. Type
        // 29 under the pointer gives 8 + 2 = 10. kOther has a separate run from 17, so type 29
        // gives 19.
        int32_t base = int32_t(type - 27) * 4;
        return set(1, Has(s, kDisabled)              ? base + 4
                      : Has(s, kPressed | kOver)     ? base + 3
                      : Has(s, kOver)                ? base + 2
                      : Has(s, kOther)               ? int32_t(17 + type - 27)
                                                     : base + 1);
    }
    case 31: return set(3, Rule4(s));
    case 32: return set(2, Rule4(s));
    case 33: return set(9, Rule4(s));
    case 34: return set(8, Rule4(s));
    case 36: return set(4, 1);
    case 37:
    case 41:
    case 54: return set(1, 1);
    case 44:
    case 45: return set(1, Rule3(s));
    case 46: return set(2, Rule3(s));
    case 47: return set(3, Rule3(s));
    // Grouped only because part and rule agree: 48 belongs to the Progress class, 56 to 59 to
    // Button.
    case 48:
    case 56:
    case 57:
    case 58:
    case 59: return set(4, Rule3(s));
    case 50:
    case 51: return set(type == 50 ? 2 : 1, Has(s, kDisabled) ? 4 : Has(s, kPressed | kOver) ? 3 : 1);
    case 52:
    // Disabled is 5 here, not 4 as elsewhere, and a press counts even with the pointer off the
    // part.
    case 53: return set(type == 52 ? 4 : 8, Has(s, kDisabled) ? 5 : Has(s, kPressed) ? 3 : Has(s, kOver) ? 2 : 1);
    // The caller's own part number chooses the part: 11 becomes 1, so it has to be above 10 to
    // give a positive part.
    case 61: return set(int32_t(info.part) - 10, Rule1(s));
    default: return false;
    }
}
