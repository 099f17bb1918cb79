// KvWinTheme: loading UxTheme and the menu colours, the classes it opens,
// sizes, layouts and hit tests, and the tooltip's metrics.
#include "platform/windows/engine/win_theme.h"

#include <algorithm>

#include "engine/core/engine_globals.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_registry.h"

namespace {

// Loads UxTheme at run time and answers questions about widgets from it: whether a type is
// supported, how large its parts are, which piece lies under a point and which colours apply.
// Theme classes are opened on first use by classHandle and kept until unload, so a query may open
// one as a side effect. While no module is loaded classHandle gives null, and the queries that
// need a class answer no or leave their result alone. The version numbers read in load select
// between older and newer behaviour.
constexpr uint32_t kHorizontal = 0x4000;
constexpr uint32_t kWidgetMenuColors = kKvThemeWidgetField;

bool AtLeast(uint32_t major, uint32_t minor, uint32_t wantMajor, uint32_t wantMinor) {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

// A colour of "Control Panel\Colors" with its spaces as commas.
bool ReadMenuColor(HKEY key, const char16_t *name, std::string &r_color) {
    DWORD type = 0, size = 0;
    // A first call without a buffer asks for the size in bytes and the type; values that are not
    // plain strings are refused.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // One unit more than the value needs, because a registry string may be stored without its
    // terminator.
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    size = DWORD(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &size) != ERROR_SUCCESS)
        return false;
    // Cuts at the first terminator. When there is none, find gives npos and the minimum keeps the
    // whole text.
    text.resize(std::min(text.find(u'\0'), text.size()));
    r_color = KvStandinUtf8FromWide(text);
    std::replace(r_color.begin(), r_color.end(), ' ', ',');
    return true;
}

// A rectangle whose right or bottom lies before its left or top becomes empty instead of wrapping
// to a huge unsigned size.
KvRectangle FromRect(const RECT &rect) {
    return KvRectangle{int16_t(rect.left), int16_t(rect.top), uint16_t(std::max<LONG>(rect.right - rect.left, 0)),
                       uint16_t(std::max<LONG>(rect.bottom - rect.top, 0))};
}

RECT ToRect(const KvRectangle &rect) {
    return RECT{rect.x, rect.y, LONG(rect.x) + rect.width, LONG(rect.y) + rect.height};
}

} // namespace

// Closes no theme handle and does not free the module; unload does that and has to run before the
// object goes.
KvWinTheme::~KvWinTheme() = default;

bool KvWinTheme::load() {
    if (m_module != nullptr)
        return true;
    // Forgets handles, failed attempts and colours of an earlier load, so classHandle opens
    // everything anew.
    std::fill(std::begin(m_classes), std::end(m_classes), nullptr);
    std::fill(std::begin(m_tried), std::end(m_tried), false);
    std::fill(std::begin(m_hasColor), std::end(m_hasColor), false);
    m_module = LoadLibraryA("UxTheme.dll");
    if (m_module == nullptr)
        return false;
    // An entry point that is missing leaves a null pointer and does not fail the load at once.
    // Without OpenThemeData, though, no class opens and the Button test below fails.
    m_open = reinterpret_cast<decltype(m_open)>(GetProcAddress(m_module, "OpenThemeData"));
    m_close = reinterpret_cast<decltype(m_close)>(GetProcAddress(m_module, "CloseThemeData"));
    m_partSize = reinterpret_cast<decltype(m_partSize)>(GetProcAddress(m_module, "GetThemePartSize"));
    m_contentRect =
        reinterpret_cast<decltype(m_contentRect)>(GetProcAddress(m_module, "GetThemeBackgroundContentRect"));
    m_drawBackground =
        reinterpret_cast<decltype(m_drawBackground)>(GetProcAddress(m_module, "DrawThemeBackground"));
    m_backgroundRegion =
        reinterpret_cast<decltype(m_backgroundRegion)>(GetProcAddress(m_module, "GetThemeBackgroundRegion"));
    OSVERSIONINFOA version = {};
    // GetVersionExA needs the structure's size filled in beforehand. If it fails, the version
    // members keep their earlier values, zero on a new object.
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
        m_major = version.dwMajorVersion;
        m_minor = version.dwMinorVersion;
    }
    HKEY colors = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Colors", 0, KEY_READ, &colors) == ERROR_SUCCESS) {
        // The order is the colour index of getWidgetColor and must match its kDefaults. A value
        // that cannot be read leaves its flag false, so the default is used.
        const char16_t *const kNames[4] = {u"MenuText", u"MenuHilight", u"Menu", u"ButtonShadow"};
        for (size_t k = 0; k < 4; k++)
            m_hasColor[k] = ReadMenuColor(colors, kNames[k], m_colors[k]);
        RegCloseKey(colors);
    }
    // The result is ignored: a theme without the Menu class still loads. This has to follow the
    // version query.
    if (AtLeast(m_major, m_minor, 6, 0))
        classHandle(kKvWinThemeMenu);
    // Button is the one class a load cannot do without.
    if (classHandle(kKvWinThemeButton) != nullptr)
        return true;
    // The engine deletes a theme that did not load without unloading it.
    unload();
    return false;
}

void KvWinTheme::unload() {
    if (m_module == nullptr)
        return;
    // Handles are closed before the library is freed, because m_close points into that library.
    // Clearing m_tried lets a later load try failed classes again.
    for (size_t k = 0; k < kKvWinThemeClassCount; k++) {
        if (m_classes[k] != nullptr && m_close != nullptr)
            m_close(m_classes[k]);
        m_classes[k] = nullptr;
        m_tried[k] = false;
    }
    std::fill(std::begin(m_hasColor), std::end(m_hasColor), false);
    FreeLibrary(m_module);
    m_module = nullptr;
}

bool KvWinTheme::versionAtLeast(uint32_t major, uint32_t minor) const {
    return AtLeast(m_major, m_minor, major, minor);
}

uint32_t KvWinTheme::getLookAndFeel() {
    return kKvLookWindows95;
}

// Opens a class at most once per load. m_tried also remembers a failure, so a class that did not
// open is not asked for again on each query. kKvWinThemeNoClass equals the class count, so the
// range test turns it away before it can index the arrays.
HTHEME KvWinTheme::classHandle(KvWinThemeClass themeClass) {
    if (m_module == nullptr || m_open == nullptr || themeClass >= kKvWinThemeClassCount)
        return nullptr;
    if (!m_tried[themeClass]) {
        m_tried[themeClass] = true;
        m_classes[themeClass] = m_open(nullptr, KvWinThemeClassName(themeClass));
    }
    return m_classes[themeClass];
}

int32_t KvWinTheme::getMetric(uint32_t metric) {
    switch (metric) {
    case 0:
    case 5: return -1;
    case 1: return 12;
    case 2: return 11;
    case 3:
    case 4: return 2;
    case 12: return 20;
    default: return 0;
    }
}

// Supported means that the type's class opens; whether the type has a part is not checked here.
bool KvWinTheme::isWidgetSupported(uint32_t widgetType) {
    return classHandle(KvWinThemeClassOf(widgetType, AtLeast(m_major, m_minor, 6, 0))) != nullptr;
}

// Asks for state 1 without a DC or bounds. Callers start from a zero size, so a failure counts as
// length 0.
bool KvWinTheme::partSize(KvWinThemeClass themeClass, int32_t part, THEMESIZE kind, SIZE &r_size) {
    HTHEME theme = classHandle(themeClass);
    return theme != nullptr && m_partSize != nullptr &&
           m_partSize(theme, nullptr, part, 1, nullptr, kind, &r_size) == S_OK;
}

void KvWinTheme::layOut(const KvThemeDrawInfo &info, const KvRectangle &rect, KvWinThemeBarLayout &r_layout) {
    bool vertical = (info.attributes & kHorizontal) == 0;
    SIZE size = {0, 0};
    if (info.widgetType == 49) {
        partSize(kKvWinThemeTrackbar, vertical ? 8 : 4, TS_TRUE, size);
        KvWinThemeLayoutSlider(info, rect, vertical ? size.cy : size.cx, r_layout);
        return;
    }
    partSize(kKvWinThemeScrollbar, vertical ? 3 : 2, TS_TRUE, size);
    KvWinThemeLayoutScrollbar(info, rect, vertical ? size.cy : size.cx, r_layout);
}

// Leaves r_rect untouched when there is no answer, so callers preset it with their fallback.
void KvWinTheme::getWidgetRect(const KvThemeDrawInfo &info, uint32_t which, const KvRectangle &rect,
                               KvRectangle &r_rect) {
    uint32_t type = info.widgetType;
    if (which == 10 || (which == 9 && type == 11 && info.part == 8)) {
        if (type == 9 || type == 11) {
            // The button is a square one pixel inside the top, right and bottom edges. For a 100
            // by 22 rectangle at 0,0 the side is 20 and the button starts at 79,1; the remaining
            // field starts at 1,1 and is 78 by 20.
            int64_t side = std::max<int64_t>(int64_t(rect.height) - 2, 0);
            KvRectangle button = {int16_t(rect.x + rect.width - side - 1), int16_t(rect.y + 1), uint16_t(side),
                                  uint16_t(side)};
            if (info.part == 7)
                r_rect = button;
            else if (info.part == 8)
                r_rect = which == 10 ? rect
                                     : KvRectangle{int16_t(rect.x + 1), int16_t(rect.y + 1),
                                                   uint16_t(std::max<int64_t>(int64_t(rect.width) - 2 - side, 0)),
                                                   uint16_t(std::max<int64_t>(int64_t(rect.height) - 2, 0))};
            return;
        }
        if (type == 24 || type == 44 || type == 49) {
            KvWinThemeBarLayout layout;
            layOut(info, rect, layout);
            // The part numbers are those KvWinThemeHitBar returns, so a hit can be turned back
            // into its rectangle.
            switch (info.part) {
            case 2: r_rect = layout.decrementArrow; break;
            case 3: r_rect = layout.incrementArrow; break;
            case 4: r_rect = layout.decrementTrack; break;
            case 5: r_rect = layout.incrementTrack; break;
            case 6: r_rect = layout.thumb; break;
            default: break;
            }
        }
        return;
    }
    int32_t part = 0, state = 0;
    HTHEME theme = classHandle(KvWinThemeClassOf(type, AtLeast(m_major, m_minor, 6, 0)));
    if (theme == nullptr || !KvWinThemeGetPartAndState(info, part, state))
        return;
    if (which == 9) {
        RECT bounds = ToRect(rect), content;
        if (m_contentRect != nullptr && m_contentRect(theme, nullptr, part, state, &bounds, &content) == S_OK)
            r_rect = FromRect(content);
        return;
    }
    THEMESIZE kind = which == 7 ? TS_TRUE : which == 8 ? TS_DRAW : TS_MIN;
    RECT bounds = ToRect(rect);
    SIZE size;
    // The theme supplies the size alone; the position stays that of the given rectangle.
    if (m_partSize != nullptr && m_partSize(theme, nullptr, part, state, &bounds, kind, &size) == S_OK)
        r_rect = KvRectangle{rect.x, rect.y, uint16_t(std::max<LONG>(size.cx, 0)),
                             uint16_t(std::max<LONG>(size.cy, 0))};
}

// Bars answer with the piece under the point, 2 to 6, or 0; other types answer 1 inside and 0
// outside, with the right and bottom edges outside.
uint32_t KvWinTheme::hitTestWidget(const KvThemeDrawInfo &info, int32_t x, int32_t y, const KvRectangle &rect) {
    uint32_t type = info.widgetType;
    if (type == 19 || type == 24 || type == 49) {
        KvWinThemeBarLayout layout;
        layOut(info, rect, layout);
        return KvWinThemeHitBar(layout, x, y);
    }
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height ? 1 : 0;
}

bool KvWinTheme::getWidgetColor(const KvThemeDrawInfo &info, uint32_t index, KvStringRef &r_text) {
    static const char *const kDefaults[4] = {"0,0,0", "255,0,0", "255,255,0", "155,155,155"};
    if (info.widgetType != kWidgetMenuColors || index > 3)
        return false;
    return KvStringCreateWithCString(m_hasColor[index] ? m_colors[index].c_str() : kDefaults[index], r_text);
}

bool KvWinTheme::setTooltipTextColor(KvDrawingContext *context) {
    if (!AtLeast(m_major, m_minor, 6, 0))
        return false;
    context->setForeground(KvColor{64, 64, 64});
    return true;
}

int32_t KvWinTheme::getTooltipPadding() {
    // The higher version is tested first, since 6.0 would pass the 5.0 test too.
    return AtLeast(m_major, m_minor, 6, 0) ? 3 : AtLeast(m_major, m_minor, 5, 0) ? 2 : 0;
}
