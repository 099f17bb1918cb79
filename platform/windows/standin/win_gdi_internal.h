// What the stand-in's GDI files and its window file share: regions as
// pixman regions, the pixels a DC draws on, and each window's store.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <vector>

#include "platform/windows/standin/win_gdi.h"

// The font a DC holds (the stock font until one is selected); null for no
// DC.
HANDLE KvStandinDcFont(HDC dc);

// The region of a handle; null for none.
pixman_region32_t *KvStandinRegionOf(HRGN region);
// A new region handle holding a copy of the region.
HRGN KvStandinRegionFrom(const pixman_region32_t &region);
int KvStandinRegionKind(const pixman_region32_t &region);

// Pixels a DC draws on or reads from: width x height words, row r at
// pixels + r * strideWords; clip (device coordinates) when the DC has one.
struct KvStandinDcPixels {
    // Device point (x, y) is pixel (x - originX, y - originY).
    int32_t originX = 0, originY = 0;
    uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    size_t strideWords = 0;
    const pixman_region32_t *clip = nullptr;
    // The window whose store it is, told of each change.
    HWND window = nullptr;
};
// False for a DC without 32-bit pixels. The screen's DC composes the
// desktop on each call.
bool KvStandinDcPixelsOf(HDC dc, KvStandinDcPixels &r_pixels);
// Whether the handle is a DC of the table.
bool KvStandinIsDc(HDC dc);
// The DC's line mode and whether its brush or its pen is the null one.
int KvStandinDcLineMode(HDC dc);
bool KvStandinDcHasNullBrush(HDC dc);
bool KvStandinDcHasNullPen(HDC dc);
// Rectangle on a DC with pixels: a one-pixel outline in the line mode
// unless the null pen is selected, the inside white unless the null brush
// is.
BOOL KvStandinPixelRectangle(HDC dc, int left, int top, int right, int bottom);

// A figure of GDI's bounding-box calls: the box, the points whose rays from
// its centre end an arc, chord or pie, and a rounded rectangle's corner
// ellipse; in one coordinate space.
struct KvStandinFigure {
    enum Kind { kArc, kChord, kPie, kEllipse, kRoundRect } kind;
    double left, top, right, bottom;
    double startX, startY, endX, endY;
    double cornerWidth, cornerHeight;
};
typedef struct _cairo cairo_t;
// The figure's path, in the box as given (ordered): arcs counter-clockwise
// on the page from the start ray to the end ray; every kind but the arc
// closed. Nothing for a box without an inside.
void KvStandinAddFigurePath(cairo_t *context, const KvStandinFigure &figure);
// The figure (logical units) on a printer's page, through its mapping.
BOOL KvStandinPrinterFigure(HDC dc, const KvStandinFigure &figure);
// The figure on a DC with pixels, as Rectangle draws there: the outline
// one pixel wide through the pixel centres of the box's edge pixels.
BOOL KvStandinPixelFigure(HDC dc, const KvStandinFigure &figure);

// Each window's store, made with the window and sized to its client area.
struct KvStandinWindowSurface {
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    pixman_region32_t update;
    // An invalidation asked for the background: BeginPaint sends
    // WM_ERASEBKGND first.
    bool erase = false;
    // SetWindowRgn's region in window coordinates, or null.
    HRGN shape = nullptr;
    // A window that never drew on its store shows what lies beneath.
    bool painted = false;
    bool layeredShown = false;
    BYTE alpha = 255;
    bool perPixelAlpha = false;
};
KvStandinWindowSurface *KvStandinSurfaceOf(HWND window);
void KvStandinSurfaceResize(HWND window, uint32_t width, uint32_t height);
void KvStandinSurfaceDrop(HWND window);
// A DC that records into an enhanced metafile (win_gdi_metafile).
HDC KvStandinAddMetafileDc(void);
bool KvStandinIsMetafileDc(HDC dc);
// A printer DC's entry (win_gdi_printer keeps its device); DeleteDC tells
// it with KvStandinPrinterDcDeleted.
HDC KvStandinAddPrinterDc(void);
void KvStandinPrinterDcDeleted(HDC dc);
// The DC's clip region in device units; null for none.
const pixman_region32_t *KvStandinDcClip(HDC dc);

// Every store and GDI object gone (tests).
void KvStandinGdiReset(void);
// A shown window (the one given, or any) whose update region is not empty.
HWND KvStandinWindowNeedingPaint(HWND window);
// The store changed in the area (client coordinates).
void KvStandinSurfaceChanged(HWND window, const RECT &area);

// The window's styles and rectangle on the screen; false for none.
bool KvStandinWindowPlace(HWND window, DWORD &r_style, DWORD &r_exStyle, RECT &r_rect, bool &r_visible,
                          HWND &r_parent);
bool KvStandinWindowSetStyles(HWND window, DWORD style, DWORD exStyle);
// Windows of this process, topmost first.
std::vector<HWND> KvStandinWindowsInZOrder(void);
// The window SetWindowPos last placed this one directly behind, until it is
// raised; null for none.
HWND KvStandinWindowPlacedBehind(HWND window);
// Child windows as a screen shows them: whether the window has shown
// children; their stores drawn over the window's pixels (its store's size)
// in the area; the top-level window holding a window, and where the
// window's client area lies in the top-level's store.
bool KvStandinWindowHasShownChildren(HWND window);
void KvStandinComposeChildWindows(HWND window, uint32_t *pixels, uint32_t width, uint32_t height, const RECT &area);
bool KvStandinTopLevelPlace(HWND window, HWND &r_top, POINT &r_origin);
// The frame the metrics table gives the styles on each side.
RECT KvStandinFrameOf(DWORD style, DWORD exStyle);
// The desktop: the union of the monitors.
RECT KvStandinDesktopRect(void);
