// The GDI part of the stand-in (gdi32, the window painting and layered
// window parts of user32, dwmapi): device contexts, bitmaps and 32-bit DIB
// sections, BitBlt and StretchBlt with the raster operations of source and
// destination, rectangle regions and their data, window regions, layered
// windows, icons, GetDIBits and ScrollWindowEx. A window DC paints the
// window's own store (its client area); GetDC(NULL) is every shown
// top-level store in z-order over the desktop, black where none is (a
// window that never drew on its store shows what lies beneath, as one
// without a background does). There is no metafile interpreter: both
// metafile calls fail. Engine thread only.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_user.h"

typedef HANDLE HGDIOBJ;
typedef HANDLE HBITMAP;
typedef HANDLE HRGN;
typedef HANDLE HMETAFILE;
typedef HANDLE HENHMETAFILE;
typedef DWORD COLORREF;

struct SIZE {
    LONG cx, cy;
};
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
// The V4 header begins as the plain one; the masks follow.
struct BITMAPV4HEADER {
    DWORD bV4Size;
    LONG bV4Width;
    LONG bV4Height;
    WORD bV4Planes;
    WORD bV4BitCount;
    DWORD bV4V4Compression;
    DWORD bV4SizeImage;
    LONG bV4XPelsPerMeter;
    LONG bV4YPelsPerMeter;
    DWORD bV4ClrUsed;
    DWORD bV4ClrImportant;
    DWORD bV4RedMask;
    DWORD bV4GreenMask;
    DWORD bV4BlueMask;
    DWORD bV4AlphaMask;
    DWORD bV4CSType;
    DWORD bV4Endpoints[9];
    DWORD bV4GammaRed;
    DWORD bV4GammaGreen;
    DWORD bV4GammaBlue;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};
struct BLENDFUNCTION {
    BYTE BlendOp, BlendFlags, SourceConstantAlpha, AlphaFormat;
};
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot, yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore, fIncUpdate;
    BYTE rgbReserved[32];
};
struct XFORM;

enum : DWORD {
    BLACKNESS = 0x000042,
    NOTSRCERASE = 0x1100A6,
    NOTSRCCOPY = 0x330008,
    SRCERASE = 0x440328,
    DSTINVERT = 0x550009,
    SRCINVERT = 0x660046,
    SRCAND = 0x8800C6,
    MERGEPAINT = 0xBB0226,
    SRCCOPY = 0xCC0020,
    SRCPAINT = 0xEE0086,
    WHITENESS = 0xFF0062,
    CAPTUREBLT = 0x40000000,
};
enum : int {
    RGN_AND = 1,
    RGN_OR = 2,
    RGN_XOR = 3,
    RGN_DIFF = 4,
    RGN_COPY = 5,
    ERROR_REGION = 0,
    NULLREGION = 1,
    SIMPLEREGION = 2,
    COMPLEXREGION = 3,
    RDH_RECTANGLES = 1,
};
enum : UINT {
    DIB_RGB_COLORS = 0,
    BI_RGB = 0,
    BI_BITFIELDS = 3,
    ULW_ALPHA = 2,
    LWA_ALPHA = 2,
    AC_SRC_OVER = 0,
    AC_SRC_ALPHA = 1,
};
enum : DWORD {
    WS_OVERLAPPED = 0,
    WS_MAXIMIZEBOX = 0x10000,
    WS_TABSTOP = 0x10000,
    WS_MINIMIZEBOX = 0x20000,
    WS_THICKFRAME = 0x40000,
    WS_SYSMENU = 0x80000,
    WS_DLGFRAME = 0x400000,
    WS_BORDER = 0x800000,
    WS_CAPTION = 0xC00000,
    WS_CLIPCHILDREN = 0x2000000,
    WS_CLIPSIBLINGS = 0x4000000,
    WS_CHILD = 0x40000000,
    WS_EX_DLGMODALFRAME = 0x1,
    WS_EX_TRANSPARENT = 0x20,
    WS_EX_TOOLWINDOW = 0x80,
    WS_EX_WINDOWEDGE = 0x100,
    WS_EX_CLIENTEDGE = 0x200,
    WS_EX_STATICEDGE = 0x20000,
    WS_EX_APPWINDOW = 0x40000,
    WS_EX_LAYERED = 0x80000,
};
enum : int {
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GWLP_USERDATA = -21,
};

// --- device contexts and objects ---
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A window's DC draws on its store; GetDC(NULL) is the screen's.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Bitmaps (memory DCs only), regions (the clip) and fonts.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Line modes of DCs with pixels (Rectangle, win_gdi_printer.h): R2_NOT
// inverts what a line covers, R2_COPYPEN draws it black.
enum : int { R2_NOT = 6, R2_COPYPEN = 13 };
int SetROP2(HDC dc, int mode);
BOOL DeleteObject(HGDIOBJ object);
// A bitmap's BITMAP record, a font's LOGFONTA; 0 for anything else.
int GetObjectA(HGDIOBJ object, int size, LPVOID r_data);
// A font's LOGFONTW, else as GetObjectA.
int GetObjectW(HGDIOBJ object, int size, LPVOID r_data);
enum : UINT {
    OBJ_BITMAP = 7,
};
// The bitmap a memory DC holds; null for anything else.
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
// The DC's clip from now on, a copy of the region (none: no clip).
int SelectClipRgn(HDC dc, HRGN region);

// --- bitmaps ---
// 32 bits (a V4 header with the 0xFF0000, 0xFF00, 0xFF, 0xFF000000 masks,
// or BI_RGB) or 1 bit; a negative height is top-down. Null with nothing
// made for anything else.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, LPVOID *r_bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void *bits);
// A cleared 32-bit top-down bitmap of the size, whatever the DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The rows of a 32-bit bitmap not selected into a DC, as 32-bit BI_RGB
// pixels in the order the header's height gives; the lines copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID r_bits, BITMAPINFO *x_info, UINT usage);
// Raster operations of source and destination only; the pattern is the
// white brush. Both DCs hold 32-bit pixels; the destination's clip holds.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
// Nearest-pixel scaling.
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
HICON CreateIconIndirect(ICONINFO *info);
BOOL DestroyIcon(HICON icon);
// The colour pixels (premultiplied 0xAARRGGBB, top-down), size and hot spot
// of an icon or cursor; false for none.
bool KvStandinIconPixels(HICON icon, const uint32_t *&r_pixels, uint32_t &r_width, uint32_t &r_height,
                         uint32_t &r_hotX, uint32_t &r_hotY);

// --- regions ---
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT *r_box);
// The bytes the data needs; with a buffer that large, the header and the
// rectangles. 0 on failure.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA *r_data);
HRGN ExtCreateRegion(const XFORM *transform, DWORD size, const RGNDATA *data);
BOOL PtInRegion(HRGN region, int x, int y);

// --- window painting, frames, layered windows ---
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
// The update region in client coordinates; its kind.
int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
HDC BeginPaint(HWND window, PAINTSTRUCT *r_paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
BOOL ValidateRect(HWND window, const RECT *rect);
enum : UINT { SW_SCROLLCHILDREN = 1, SW_INVALIDATE = 2, SW_ERASE = 4 };
// Moves the store's pixels of the scroll rectangle (the client area
// without one) by dx, dy, drawing only inside the clip rectangle (the
// client area without one); the part of the scrolled area left uncovered
// goes into the update region and rectangle when given, and is invalidated
// with SW_INVALIDATE; pending updates there move along. The kind of the
// uncovered region, ERROR_REGION for no window.
int ScrollWindowEx(HWND window, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN update, RECT *r_update,
                   UINT flags);
enum : UINT {
    RDW_INVALIDATE = 0x1,
    RDW_ERASE = 0x4,
    RDW_UPDATENOW = 0x100,
    RDW_FRAME = 0x400,
};
// Invalidates the rectangle or region (the whole client area for neither)
// and, with RDW_UPDATENOW, paints it at once; the frame is the window
// manager's here.
BOOL RedrawWindow(HWND window, const RECT *rect, HRGN region, UINT flags);
// The window owns the region from then on (none: its whole rectangle).
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// The frame the metrics table gives the styles, added around the client
// rectangle.
BOOL AdjustWindowRectEx(RECT *x_rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetWindowRect(HWND window, RECT *r_rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
intptr_t GetWindowLongPtrA(HWND window, int index);
intptr_t SetWindowLongPtrA(HWND window, int index, intptr_t value);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// A layered window shows nothing until one of these two.
BOOL UpdateLayeredWindow(HWND window, HDC screen, const POINT *position, const SIZE *size, HDC source,
                         const POINT *sourcePoint, COLORREF key, const BLENDFUNCTION *blend, DWORD flags);
BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
HRESULT DwmIsCompositionEnabled(BOOL *r_enabled);
HMETAFILE SetWinMetaFileBits(UINT size, const BYTE *data, HDC reference, const void *picture);
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE *data);

// --- stand-in details ---
// A window's store: its client area's premultiplied 0xAARRGGBB pixels,
// top-down; false for no window. Layered windows: what they show.
bool KvStandinWindowStore(HWND window, const uint32_t *&r_pixels, uint32_t &r_width, uint32_t &r_height);
// Whether a layered window shows anything yet, and the alpha its
// attributes give (255 without).
bool KvStandinWindowLayeredShown(HWND window, BYTE &r_alpha);
