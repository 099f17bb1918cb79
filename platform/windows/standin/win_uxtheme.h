// The visual-styles library as halvex-win's theme calls it, loaded as
// "UxTheme.dll" (win_modules). Twelve classes open: Button, Edit, Tooltip,
// Progress, Scrollbar, Spin, Tab, Listview, Combobox, Header, Trackbar and
// Menu; every part's sizes (true, draw, minimum) and content margins come
// from one table. With visual styles off (a stand-in setting) no class
// opens. DrawThemeBackground paints each part in a picture of its own per
// state (win_uxtheme_paint.cpp).
#pragma once

#include "platform/windows/standin/win_com.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_modules.h"
#include "platform/windows/standin/win_user.h"

typedef HANDLE HTHEME;

enum THEMESIZE : int32_t { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 };

// The class list's first name the stand-in knows (names caseless, ";"
// between them); null when none is known or visual styles are off.
HTHEME OpenThemeData(HWND window, LPCWSTR classList);
HRESULT CloseThemeData(HTHEME theme);
// E_INVALIDARG for a part the class does not have; the output is then
// left as it was.
HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int state, const RECT *rect, THEMESIZE kind,
                         SIZE *r_size);
HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC dc, int part, int state, const RECT *bounds,
                                      RECT *r_content);
// The part's outline inside the rectangle: a tooltip's has its corner
// pixels cut, every other part is the whole rectangle. E_INVALIDARG for a
// part the class does not have.
HRESULT GetThemeBackgroundRegion(HTHEME theme, HDC dc, int part, int state, const RECT *rect, HRGN *r_region);
// Paints the part into the DC's pixels, inside the clip rectangle (when
// given) and the DC's clip region; E_INVALIDARG for a part the class does
// not have or a DC without pixels.
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT *rect, const RECT *clip);

// The class name of a handle (stand-in detail); null for none.
const char *KvStandinThemeClassOf(HTHEME theme);
// Whether the class has the part.
bool KvStandinThemeHasPart(HTHEME theme, int part);

// The stand-in's setting; on at start.
void KvStandinSetVisualStyles(bool on);
// The library's functions by name for GetProcAddress; null for others.
FARPROC KvStandinUxThemeProc(LPCSTR name);
