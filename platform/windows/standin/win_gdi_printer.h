// Printer device contexts over cairo's PDF surface: CreateDCW of a spooler
// printer (win_spooler.h) draws its document's pages into a PDF, which
// EndDoc moves to the file DOCINFOW's output names, or hands to the
// printer: a PDF file in the print folder for the file printer, a job of
// the queue otherwise. The device has 300 pixels an inch and its whole
// paper is printable. Of drawing, lines, polylines, polygons, rectangles
// and the figures of a bounding box (arcs, chords, pies, ellipses, rounded
// rectangles) in solid or user-styled geometric pens and solid brushes,
// text (TextOutW in
// the selected font, its glyphs shaped over the face table and kept as
// text), JPEG pictures
// (StretchDIBits of BI_JPEG bytes, embedded as they are) and blits of
// 32-bit pixels from a memory DC reach the page, through the DC's mapping
// mode and within its clip region. An information context
// (CreateICW) answers GetDeviceCaps and draws nothing. Engine thread only.
#pragma once

#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_spooler.h"

enum : int {
    PHYSICALWIDTH = 110,
    PHYSICALHEIGHT = 111,
    PHYSICALOFFSETX = 112,
    PHYSICALOFFSETY = 113,
    MM_TEXT = 1,
    MM_ANISOTROPIC = 8,
};
enum : UINT {
    TA_TOP = 0,
    TA_BASELINE = 24,
};
enum : int {
    TRANSPARENT = 1,
    OPAQUE = 2,
    QUERYESCSUPPORT = 8,
    CHECKJPEGFORMAT = 4119,
    GDI_ERROR = -1,
};
enum : DWORD { BI_JPEG = 4 };

struct DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
};
static_assert(sizeof(DOCINFOW) == 40, "GDI's size");

// The driver is ignored: the device is the spooler printer of that name.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *devmode);
HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *devmode);
// A job number above 0, or 0 (SP_ERROR would be -1) on failure.
int StartDocW(HDC dc, const DOCINFOW *info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
// The document goes, and any old file at its output stays as it was.
int AbortDoc(HDC dc);

int SetMapMode(HDC dc, int mode);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *r_old);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE *r_old);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *r_old);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE *r_old);
BOOL GetWindowOrgEx(HDC dc, POINT *r_origin);
BOOL GetWindowExtEx(HDC dc, SIZE *r_extent);
UINT SetTextAlign(HDC dc, UINT align);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// At the reference point the text alignment gives (its top, or with
// TA_BASELINE its baseline); printer DCs only.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
typedef HANDLE HPEN;
typedef HANDLE HBRUSH;
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch;
};
enum : UINT {
    BS_SOLID = 0,
    BS_NULL = 1,
};
enum : DWORD {
    PS_SOLID = 0,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
    PS_USERSTYLE = 7,
    PS_STYLE_MASK = 0xF,
    PS_ENDCAP_ROUND = 0,
    PS_ENDCAP_SQUARE = 0x100,
    PS_ENDCAP_FLAT = 0x200,
    PS_ENDCAP_MASK = 0xF00,
    PS_JOIN_ROUND = 0,
    PS_JOIN_BEVEL = 0x1000,
    PS_JOIN_MITER = 0x2000,
    PS_JOIN_MASK = 0xF000,
    PS_GEOMETRIC = 0x10000,
};
enum : int {
    NULL_BRUSH = 5,
    NULL_PEN = 8,
    ALTERNATE = 1,
    WINDING = 2,
};
// Geometric pens (width in logical units), solid or PS_USERSTYLE with 1 to
// 16 dash and gap lengths (logical units, not all 0); nothing else.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles);
// BS_SOLID and BS_NULL only.
HBRUSH CreateBrushIndirect(const LOGBRUSH *brush);
// NULL_PEN and NULL_BRUSH only.
HGDIOBJ GetStockObject(int object);
int SetPolyFillMode(HDC dc, int mode);
BOOL MoveToEx(HDC dc, int x, int y, POINT *r_old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT *points, int count);
BOOL Polygon(HDC dc, const POINT *points, int count);
// Filled over left..right, top..bottom; a PS_INSIDEFRAME pen keeps inside.
// On DCs with pixels, KvStandinPixelRectangle (win_gdi_internal.h).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// The figures of a bounding box: the ellipse inside it, and of that the
// part counter-clockwise from the ray through the start point to the ray
// through the end point (the whole ellipse when both rays meet): an arc
// (stroked only), a chord (closed by a line) or a pie (closed through the
// centre); a rectangle with corners of a corner-width x corner-height
// ellipse. Filled with the brush and stroked with the pen; a PS_INSIDEFRAME
// pen keeps the closed ones inside the box. On DCs with pixels as
// Rectangle draws there.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
BOOL Chord(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);

// Printer DCs: QUERYESCSUPPORT answers 1 for CHECKJPEGFORMAT, which
// answers 1 (in a DWORD) for bytes that begin as a baseline or progressive
// JPEG with a size; anything else 0.
int ExtEscape(HDC dc, int escape, int inSize, const char *in, int outSize, char *out);
// BI_JPEG bytes onto a printer DC only (biWidth x |biHeight| pixels); the
// lines drawn, or GDI_ERROR.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop);
// Logical to device points through the mapping mode (other DCs: MM_TEXT,
// the points as they are).
BOOL LPtoDP(HDC dc, POINT *x_points, int count);

// --- for the other GDI files ---
bool KvStandinIsPrinterDc(HDC dc);
// Pens and brushes: select into printer DCs only (the previous one, or
// null), deleted unless stock.
bool KvStandinIsDrawingTool(HGDIOBJ object);
// Whether a drawing tool is a brush, and whether it paints nothing.
bool KvStandinDrawingToolIsBrush(HGDIOBJ tool, bool &r_none);
HGDIOBJ KvStandinPrinterSelectTool(HDC dc, HGDIOBJ tool);
bool KvStandinDeleteDrawingTool(HGDIOBJ tool);
int KvStandinPrinterCaps(HDC dc, int index);
// Draws width x height source pixels (premultiplied 0xAARRGGBB rows) over
// the logical rectangle, clipped by the DC's clip region (device units).
bool KvStandinPrinterDrawPixels(HDC dc, int x, int y, int width, int height, const uint32_t *pixels,
                                size_t strideWords, uint32_t sourceWidth, uint32_t sourceHeight);
