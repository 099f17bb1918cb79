/*
 * Implements Win32 GDI printer device contexts by drawing into a cairo PDF surface. Creating a DC
 * fixes the paper size from a DEVMODEW and files the state in a map under the handle, where later
 * calls look it up. Setters change that state in logical units; drawing calls map it to 300 dpi
 * device pixels, then to 72 per inch page points, and paint on the cairo context. StartDocW opens
 * a temporary PDF, EndPage emits pages, and EndDoc moves the file to its output, delivers it to
 * the file sink or submits it as a job. Drawing works only between StartDocW and EndDoc or
 * AbortDoc. The DC's font and clip region live elsewhere and are fetched by handle.
 */
#include "platform/windows/standin/win_gdi_printer.h"

#include <cairo-pdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shared/fonts/text_shaping.h"
#include "platform/shared/print_sink.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// Device pixels per inch reported to callers. Page points are 72 per inch, so drawing code
// multiplies pixels by 72 / 300 = 0.24.
constexpr int kDpi = 300;

// The logical to device transform of one DC. The extents start at 1 and their setters refuse 0, so
// dividing by windowExtent is always defined. MM_TEXT leaves the extents unused, but they are kept
// for a later switch to MM_ANISOTROPIC.
struct Mapping {
    int mode = MM_TEXT;
    POINT windowOrigin = {0, 0};
    SIZE windowExtent = {1, 1};
    POINT viewportOrigin = {0, 0};
    SIZE viewportExtent = {1, 1};
};

// A pen or a brush in one record; the pen flag tells which. With none set, selecting it turns
// stroking or filling off. For a pen, style holds the PS_ kind, cap and join bits together; for a
// brush it holds the BS_ style.
struct Tool {
    bool pen;
    bool none;
    DWORD style;
    DWORD width;
    COLORREF color;
    // A PS_USERSTYLE pen's dash and gap lengths, logical units.
    std::vector<DWORD> dashes;
};

// Pen and brush handles are their own numbers, as font handles are.
constexpr uintptr_t kFirstTool = 0x52000000;
// The first four numbers belong to the stock tools below, so created tools start at the fifth. The
// counter only goes up, so the handle of a deleted tool is not given to the next one.
uintptr_t s_nextTool = kFirstTool + 4;
// The stock ones: the two null ones, and what a new DC holds.
const Tool kBlackPenTool = {true, false, PS_GEOMETRIC | PS_SOLID, 1, 0, {}};
const Tool kWhiteBrushTool = {false, false, BS_SOLID, 0, 0xFFFFFF, {}};
// Built on first use and deliberately left allocated, so that it still exists while other static
// objects are destroyed at exit. The keys of the four stock entries must agree with the handle
// constants below.
std::map<uintptr_t, Tool> &Tools(void) {
    static auto *tools = new std::map<uintptr_t, Tool>{
        {kFirstTool, Tool{true, true, PS_NULL, 0, 0, {}}},
        {kFirstTool + 1, Tool{false, true, BS_NULL, 0, 0, {}}},
        {kFirstTool + 2, kBlackPenTool},
        {kFirstTool + 3, kWhiteBrushTool},
    };
    return *tools;
}
HGDIOBJ const kNullPen = reinterpret_cast<HGDIOBJ>(kFirstTool);
HGDIOBJ const kNullBrush = reinterpret_cast<HGDIOBJ>(kFirstTool + 1);
HGDIOBJ const kBlackPen = reinterpret_cast<HGDIOBJ>(kFirstTool + 2);
HGDIOBJ const kWhiteBrush = reinterpret_cast<HGDIOBJ>(kFirstTool + 3);

// Null for a handle that is not a pen or brush, which is how callers tell these from other GDI
// objects. The pointer stays valid while other tools are added, as std::map does not move its
// nodes, but not past the erasure of its own entry.
const Tool *ToolOf(HGDIOBJ handle) {
    auto found = Tools().find(reinterpret_cast<uintptr_t>(handle));
    return found != Tools().end() ? &found->second : nullptr;
}

HGDIOBJ AddTool(const Tool &tool) {
    uintptr_t handle = s_nextTool++;
    Tools()[handle] = tool;
    return reinterpret_cast<HGDIOBJ>(handle);
}

// All state of one printer DC. A non-null surface means a document is open, and page is set along
// with it, so a null page means nothing can be drawn. The entry owns surface, page and the
// temporary file; DropDocument releases them.
struct PrinterDc {
    KvStandinPrinter printer;
    DEVMODEW devmode;
    // Set for a DC from CreateICW: it answers queries and takes settings, but StartDocW refuses
    // it, so it gets no page to draw on.
    bool information = false;
    // The paper in points, as the DEVMODEW places it.
    double width = 612, height = 792;
    Mapping mapping;
    UINT textAlign = TA_TOP;
    COLORREF textColor = 0;
    COLORREF backgroundColor = 0xFFFFFF;
    int backgroundMode = OPAQUE;
    // A new DC holds the stock black pen and white brush.
    Tool pen = kBlackPenTool;
    // The tools are held as copies, with the handles kept only to be returned by the next
    // selection. Deleting a selected tool therefore does not change what the DC draws with.
    Tool brush = kWhiteBrushTool;
    HGDIOBJ penHandle = kBlackPen;
    HGDIOBJ brushHandle = kWhiteBrush;
    int fillMode = ALTERNATE;
    // The current point in logical units. It is mapped only when a line is drawn, so a mapping
    // change after MoveToEx applies to it as well.
    POINT position = {0, 0};
    // The document being printed.
    cairo_surface_t *surface = nullptr;
    cairo_t *page = nullptr;
    // Path of the PDF being written, empty when there is none. Code that has moved the file away
    // must clear this, or DropDocument will try to unlink the old name.
    std::string temporary;
    std::string output; // the file DOCINFOW named, else empty
    std::string title;
    int pages = 0;
};

// A std::map keeps its entries in place, so a PrinterDc pointer survives the creation and deletion
// of other DCs.
std::map<HDC, PrinterDc> &Printers(void) {
    static auto *printers = new std::map<HDC, PrinterDc>();
    return *printers;
}

PrinterDc *PrinterOf(HDC dc) {
    auto found = Printers().find(dc);
    return found != Printers().end() ? &found->second : nullptr;
}

// Tenths of a millimetre of the DEVMODEW's paper (the stand-in driver's
// paper numbers), landscape turned.
void PaperOf(const DEVMODEW &mode, double &r_width, double &r_height) {
    // Sizes are portrait, in tenths of a millimetre. A paper number missing here leaves the Letter
    // default in place.
    static const struct {
        short number;
        double width, length;
    } kSizes[] = {{DMPAPER_LETTER, 2159, 2794}, {DMPAPER_LEGAL, 2159, 3556}, {DMPAPER_A3, 2970, 4200},
                  {DMPAPER_A4, 2100, 2970},     {DMPAPER_A5, 1480, 2100}};
    double width = 2159, length = 2794;
    // A custom size counts only with the field flag set, paper number 0 and both dimensions
    // positive; otherwise the number is looked up.
    if ((mode.dmFields & DM_PAPERSIZE) != 0 && mode.dmPaperSize == 0 && mode.dmPaperWidth > 0 && mode.dmPaperLength > 0) {
        width = mode.dmPaperWidth;
        length = mode.dmPaperLength;
    } else {
        for (const auto &size : kSizes)
            if (size.number == mode.dmPaperSize) {
                width = size.width;
                length = size.length;
            }
    }
    // Swapped after the size is chosen, so a custom size is turned as well.
    if ((mode.dmFields & DM_ORIENTATION) != 0 && mode.dmOrientation == DMORIENT_LANDSCAPE)
        std::swap(width, length);
    // An inch is 254 tenths of a millimetre and 72 points: Letter's 2159 by 2794 gives 612 by 792,
    // and A4's 2100 by 2970 gives about 595.3 by 841.9.
    r_width = width * 72 / 254;
    r_height = length * 72 / 254;
}

// Shared by CreateDCW and CreateICW. The handle is allocated last, so the failure returns above it
// leave no half-made DC behind.
HDC Create(LPCWSTR device, const DEVMODEW *devmode, bool information) {
    KvStandinPrinter printer;
    if (device == nullptr || !KvStandinFindPrinter(KvStandinUtf8FromWide(device), printer)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    PrinterDc state;
    state.printer = printer;
    state.information = information;
    // A structure shorter than this DEVMODEW cannot be copied whole, so it is passed over in
    // favour of the printer's own defaults, just as a null one is.
    if (devmode != nullptr && devmode->dmSize >= sizeof(DEVMODEW)) {
        state.devmode = *devmode;
    } else {
        HANDLE handle = nullptr;
        if (!OpenPrinterW(device, &handle, nullptr))
            return nullptr;
        // The first call, with size 0, only asks how many bytes are needed; the second fills them.
        // The buffer can be longer than DEVMODEW, and only the public part is copied out of it.
        std::vector<BYTE> bytes(size_t(DocumentPropertiesW(nullptr, handle, nullptr, nullptr, nullptr, 0)));
        DocumentPropertiesW(nullptr, handle, nullptr, reinterpret_cast<DEVMODEW *>(bytes.data()), nullptr, DM_OUT_BUFFER);
        ClosePrinter(handle);
        std::memcpy(&state.devmode, bytes.data(), sizeof state.devmode);
    }
    PaperOf(state.devmode, state.width, state.height);
    HDC dc = KvStandinAddPrinterDc();
    // The state is copied into the map while its surface, page and temporary are still empty, so
    // no two copies ever own the same document.
    Printers()[dc] = state;
    return dc;
}

// Ends the document without delivering it. Each field is reset once released, so this also works
// when nothing is open or when EndDoc has already released the page and surface and only the file
// may remain.
void DropDocument(PrinterDc &printer) {
    if (printer.page != nullptr)
        cairo_destroy(printer.page);
    if (printer.surface != nullptr)
        cairo_surface_destroy(printer.surface);
    printer.page = nullptr;
    printer.surface = nullptr;
    // Unlinked after the surface is gone, because destroying an unfinished PDF surface still
    // writes to the file.
    if (!printer.temporary.empty())
        unlink(printer.temporary.c_str());
    printer.temporary.clear();
}

// Logical to device pixels.
double MapX(const Mapping &mapping, double x) {
    if (mapping.mode == MM_TEXT)
        return x;
    return (x - mapping.windowOrigin.x) * mapping.viewportExtent.cx / mapping.windowExtent.cx + mapping.viewportOrigin.x;
}
double MapY(const Mapping &mapping, double y) {
    if (mapping.mode == MM_TEXT)
        return y;
    return (y - mapping.windowOrigin.y) * mapping.viewportExtent.cy / mapping.windowExtent.cy + mapping.viewportOrigin.y;
}

// Narrows the page to the DC's clip region, whose boxes are in device pixels; points is the size
// of one pixel in page points. Call it between cairo_save and cairo_restore, and before building a
// path, because cairo_clip consumes the current path.
void ClipToRegion(cairo_t *page, HDC dc, double points) {
    const pixman_region32_t *clip = KvStandinDcClip(dc);
    if (clip == nullptr)
        return;
    // A null region means no clipping, but an empty one adds no rectangles, and clipping to an
    // empty path hides everything drawn afterwards.
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(const_cast<pixman_region32_t *>(clip), &count);
    for (int k = 0; k < count; k++)
        cairo_rectangle(page, boxes[k].x1 * points, boxes[k].y1 * points, (boxes[k].x2 - boxes[k].x1) * points,
                        (boxes[k].y2 - boxes[k].y1) * points);
    cairo_clip(page);
}

// A COLORREF keeps red in the lowest byte and blue in the third, so 0x0000FF is pure red.
void SetColor(cairo_t *page, COLORREF color) {
    cairo_set_source_rgb(page, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// What ShowRun needs across the runs of one TextOutW call: x and y are the text's origin on the
// baseline in page points, text is the whole string that each run indexes into, and ok turns false
// at the first failure and stays so.
struct TextRuns {
    cairo_t *page;
    double x, y;
    const uint16_t *text;
    bool ok;
};

// Each run's glyphs with its characters, so the text can be read back.
void ShowRun(void *context, const KvShapedRun &run) {
    auto &runs = *static_cast<TextRuns *>(context);
    std::vector<cairo_glyph_t> glyphs(run.glyph_count);
    // Shaped offsets have y growing upwards while page y grows downwards, hence the subtraction.
    for (uint32_t k = 0; k < run.glyph_count; k++)
        glyphs[k] = {run.glyphs[k].id, runs.x + run.glyphs[k].x, runs.y - run.glyphs[k].y};
    std::string utf8 = KvStandinUtf8FromWide(std::u16string(reinterpret_cast<const char16_t *>(runs.text) + run.start,
                                                            size_t(run.end - run.start)));
    // One cluster ties all the run's bytes to all its glyphs. The byte count must be that of the
    // UTF-8 text, not of the UTF-16 units: a run of one é is one unit but two bytes.
    cairo_text_cluster_t cluster = {int(utf8.size()), int(run.glyph_count)};
    cairo_set_font_face(runs.page, run.face->cairo);
    cairo_show_text_glyphs(runs.page, utf8.data(), int(utf8.size()), glyphs.data(), int(glyphs.size()), &cluster, 1,
                           cairo_text_cluster_flags_t(0));
    runs.ok = runs.ok && cairo_status(runs.page) == CAIRO_STATUS_SUCCESS;
}

// Encodes the setting for KvPrintSinkJob: 1 for DMDUP_HORIZONTAL, 2 for DMDUP_VERTICAL, and 0 for
// one-sided or when the DEVMODEW does not set the field.
uint32_t DuplexOf(const DEVMODEW &mode) {
    if ((mode.dmFields & DM_DUPLEX) == 0)
        return 0;
    return mode.dmDuplex == DMDUP_HORIZONTAL ? 1 : mode.dmDuplex == DMDUP_VERTICAL ? 2 : 0;
}

// Factor for horizontal lengths, such as pen widths, where the origins must play no part. The cast
// matters: 300 / 1440 in integers would be 0.
double Scale(const Mapping &mapping) {
    return mapping.mode == MM_TEXT ? 1.0 : double(mapping.viewportExtent.cx) / mapping.windowExtent.cx;
}
double ScaleY(const Mapping &mapping) {
    return mapping.mode == MM_TEXT ? 1.0 : double(mapping.viewportExtent.cy) / mapping.windowExtent.cy;
}

// The path of the points, in page points.
void AddPoints(cairo_t *page, const Mapping &mapping, const POINT *points, int count, bool close) {
    const double units = 72.0 / kDpi;
    for (int k = 0; k < count; k++) {
        double x = MapX(mapping, points[k].x) * units, y = MapY(mapping, points[k].y) * units;
        if (k == 0)
            cairo_move_to(page, x, y);
        else
            cairo_line_to(page, x, y);
    }
    if (close)
        cairo_close_path(page);
}

// Must run inside cairo_save and cairo_restore: a dash pattern is set only for PS_USERSTYLE pens
// and not cleared for others, so the restore is what keeps it from reaching the next figure.
void SetPen(cairo_t *page, const PrinterDc &printer) {
    const Tool &pen = printer.pen;
    // A width of 0 is drawn as one logical unit. In MM_TEXT, width 10 gives 10 * 72 / 300 = 2.4
    // points and width 0 gives 0.24. Width and dashes both use the horizontal scale.
    double width = std::max<double>(pen.width, 1) * Scale(printer.mapping) * 72.0 / kDpi;
    cairo_set_line_width(page, width);
    // The round cap and join have the value 0 in their masks, so a style that names neither falls
    // through to round.
    DWORD cap = pen.style & PS_ENDCAP_MASK, join = pen.style & PS_JOIN_MASK;
    cairo_set_line_cap(page, cap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                             : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(page, join == PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                              : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_ROUND);
    // ExtCreatePen refuses patterns made only of zeros; cairo would treat one as an error that
    // sticks to the context.
    if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE) {
        std::vector<double> lengths;
        for (DWORD length : pen.dashes)
            lengths.push_back(length * Scale(printer.mapping) * 72.0 / kDpi);
        cairo_set_dash(page, lengths.data(), int(lengths.size()), 0);
    }
    SetColor(page, pen.color);
}

// Fills the current path with the brush and strokes it with the pen.
bool PaintPath(PrinterDc &printer, bool fill) {
    cairo_t *page = printer.page;
    // The fill goes first so that the stroke, which straddles the outline, lies on top of it. Both
    // preserve the path, since each would otherwise consume it.
    if (fill && !printer.brush.none) {
        SetColor(page, printer.brush.color);
        cairo_set_fill_rule(page, printer.fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill_preserve(page);
    }
    if (!printer.pen.none) {
        SetPen(page, printer);
        cairo_stroke_preserve(page);
    }
    // The path is not part of what cairo_restore brings back. Left here, it would be added to the
    // next clip or figure.
    cairo_new_path(page);
    return cairo_status(page) == CAIRO_STATUS_SUCCESS;
}

// Gives the DC only while it has a page, so drawing before StartDocW, after EndDoc or on an
// information DC fails here.
PrinterDc *DrawingPrinter(HDC dc) {
    PrinterDc *printer = PrinterOf(dc);
    return printer != nullptr && printer->page != nullptr ? printer : nullptr;
}

} // namespace

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles) {
    DWORD kind = style & PS_STYLE_MASK;
    bool user = kind == PS_USERSTYLE;
    // A pattern of nothing but zeros would never advance along the line.
    bool dashes = user && styles != nullptr && styleCount >= 1 && styleCount <= 16 &&
                  std::any_of(styles, styles + styleCount, [](DWORD length) { return length != 0; });
    // The lengths must match the style: PS_USERSTYLE needs 1 to 16 of them with at least one above
    // zero, and the other accepted styles must come with a count of 0. Only solid brushes can
    // colour a pen.
    if (brush == nullptr || brush->lbStyle != BS_SOLID || (user ? !dashes : styleCount != 0) ||
        (kind != PS_SOLID && kind != PS_INSIDEFRAME && kind != PS_NULL && !user)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Tool pen = {true, kind == PS_NULL, style, width, brush->lbColor, {}};
    // The lengths are copied, so the caller's array need not outlive this call.
    if (user)
        pen.dashes.assign(styles, styles + styleCount);
    return AddTool(pen);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH *brush) {
    if (brush == nullptr || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AddTool({false, brush->lbStyle == BS_NULL, brush->lbStyle, 0, brush->lbColor, {}});
}

HGDIOBJ GetStockObject(int object) {
    Tools();
    return object == NULL_PEN ? kNullPen : object == NULL_BRUSH ? kNullBrush : nullptr;
}

bool KvStandinIsDrawingTool(HGDIOBJ object) {
    return ToolOf(object) != nullptr;
}

// False means either a pen or a handle that is not a drawing tool; r_none is written in every case
// and is false for an unknown handle.
bool KvStandinDrawingToolIsBrush(HGDIOBJ object, bool &r_none) {
    const Tool *tool = ToolOf(object);
    r_none = tool != nullptr && tool->none;
    return tool != nullptr && !tool->pen;
}

HGDIOBJ KvStandinPrinterSelectTool(HDC dc, HGDIOBJ handle) {
    PrinterDc *printer = PrinterOf(dc);
    const Tool *tool = ToolOf(handle);
    if (printer == nullptr || tool == nullptr)
        return nullptr;
    // The tool itself decides which slot it replaces. The reference is read for the old handle
    // before being overwritten, so the caller can select that one back later.
    HGDIOBJ &current = tool->pen ? printer->penHandle : printer->brushHandle;
    HGDIOBJ previous = current;
    (tool->pen ? printer->pen : printer->brush) = *tool;
    current = handle;
    return previous;
}

bool KvStandinDeleteDrawingTool(HGDIOBJ handle) {
    // The stock tools stay, because new DCs are set up with their handles and callers may select
    // those back.
    if (handle == kNullPen || handle == kNullBrush || handle == kBlackPen || handle == kWhiteBrush)
        return false;
    return Tools().erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

int SetPolyFillMode(HDC dc, int mode) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || (mode != ALTERNATE && mode != WINDING))
        return 0;
    int old = printer->fillMode;
    printer->fillMode = mode;
    return old;
}

// Needs no open page: the position is plain state and can be set before StartDocW.
BOOL MoveToEx(HDC dc, int x, int y, POINT *r_old) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return FALSE;
    if (r_old != nullptr)
        *r_old = printer->position;
    printer->position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    PrinterDc *printer = DrawingPrinter(dc);
    if (printer == nullptr)
        return FALSE;
    POINT line[2] = {printer->position, {x, y}};
    // The position moves on even if the drawing below fails. Each LineTo is stroked as a path of
    // its own, so consecutive ones get end caps rather than a join, and a dash pattern starts
    // afresh.
    printer->position = line[1];
    return Polyline(dc, line, 2);
}

BOOL Polyline(HDC dc, const POINT *points, int count) {
    PrinterDc *printer = DrawingPrinter(dc);
    if (printer == nullptr || points == nullptr || count < 2)
        return FALSE;
    cairo_save(printer->page);
    // The clip comes before the points, because setting it uses up the current path; Polygon and
    // the other figures keep the same order.
    ClipToRegion(printer->page, dc, 72.0 / kDpi);
    AddPoints(printer->page, printer->mapping, points, count, false);
    bool ok = PaintPath(*printer, false);
    cairo_restore(printer->page);
    return ok ? TRUE : FALSE;
}

BOOL Polygon(HDC dc, const POINT *points, int count) {
    PrinterDc *printer = DrawingPrinter(dc);
    if (printer == nullptr || points == nullptr || count < 2)
        return FALSE;
    cairo_save(printer->page);
    ClipToRegion(printer->page, dc, 72.0 / kDpi);
    // Closing adds the edge back to the first point, so the corner there gets a proper join;
    // callers need not repeat that point.
    AddPoints(printer->page, printer->mapping, points, count, true);
    bool ok = PaintPath(*printer, true);
    cairo_restore(printer->page);
    return ok ? TRUE : FALSE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    // Pixel DCs share this entry point and are passed on; a printer DC without a page fails below
    // instead.
    if (!KvStandinIsPrinterDc(dc))
        return KvStandinPixelRectangle(dc, left, top, right, bottom);
    PrinterDc *printer = DrawingPrinter(dc);
    if (printer == nullptr)
        return FALSE;
    cairo_t *page = printer->page;
    const double units = 72.0 / kDpi;
    double x1 = MapX(printer->mapping, left) * units, y1 = MapY(printer->mapping, top) * units;
    double x2 = MapX(printer->mapping, right) * units, y2 = MapY(printer->mapping, bottom) * units;
    cairo_save(page);
    ClipToRegion(page, dc, units);
    // Fill and outline are separate rectangles here rather than one PaintPath, because an
    // inside-frame pen strokes a smaller box than the brush fills.
    if (!printer->brush.none) {
        cairo_rectangle(page, x1, y1, x2 - x1, y2 - y1);
        SetColor(page, printer->brush.color);
        cairo_fill(page);
    }
    if (!printer->pen.none) {
        double width = std::max<double>(printer->pen.width, 1) * Scale(printer->mapping) * units;
        // A stroke lies half on each side of its path. An inside-frame pen 2.4 points wide is
        // moved in by 1.2 on every side, so its outer edge meets the box: a 24 point width is
        // stroked as 21.6. A box narrower than the pen is held at 0.
        double inset = (printer->pen.style & PS_STYLE_MASK) == PS_INSIDEFRAME ? width / 2 : 0;
        cairo_rectangle(page, x1 + inset, y1 + inset, std::max(0.0, x2 - x1 - 2 * inset),
                        std::max(0.0, y2 - y1 - 2 * inset));
        SetPen(page, *printer);
        cairo_stroke(page);
    }
    bool ok = cairo_status(page) == CAIRO_STATUS_SUCCESS;
    cairo_restore(page);
    return ok ? TRUE : FALSE;
}

BOOL KvStandinPrinterFigure(HDC dc, const KvStandinFigure &given) {
    PrinterDc *printer = DrawingPrinter(dc);
    if (printer == nullptr)
        return FALSE;
    const Mapping &mapping = printer->mapping;
    const double units = 72.0 / kDpi;
    // Starts from a copy so that the kind and whatever else is not mapped carry over, and the
    // caller's figure stays in logical units.
    KvStandinFigure figure = given;
    figure.left = MapX(mapping, given.left) * units, figure.right = MapX(mapping, given.right) * units;
    figure.top = MapY(mapping, given.top) * units, figure.bottom = MapY(mapping, given.bottom) * units;
    figure.startX = MapX(mapping, given.startX) * units, figure.startY = MapY(mapping, given.startY) * units;
    figure.endX = MapX(mapping, given.endX) * units, figure.endY = MapY(mapping, given.endY) * units;
    // Corner sizes are lengths, not positions, so they take the scale alone, each by its own axis.
    figure.cornerWidth = given.cornerWidth * Scale(mapping) * units;
    figure.cornerHeight = given.cornerHeight * ScaleY(mapping) * units;
    // Ordered after mapping, since extents of opposite sign reverse an axis: with a vertical scale
    // of -1, top 0 and bottom 100 map to 0 and -100 pixels.
    if (figure.right < figure.left)
        std::swap(figure.left, figure.right);
    if (figure.bottom < figure.top)
        std::swap(figure.top, figure.bottom);
    // An inside-frame pen keeps the closed figures (not the arc) in the box;
    // the corners keep their size.
    bool closed = figure.kind != KvStandinFigure::kArc;
    if (closed && !printer->pen.none && (printer->pen.style & PS_STYLE_MASK) == PS_INSIDEFRAME) {
        double inset = std::max<double>(printer->pen.width, 1) * Scale(mapping) * units / 2;
        // Held to half the box so the edges cannot cross: a 40 point pen in a box 30 points wide
        // would move in by 20, but gets 15 and leaves a width of 0.
        inset = std::min({inset, (figure.right - figure.left) / 2, (figure.bottom - figure.top) / 2});
        figure.left += inset, figure.right -= inset, figure.top += inset, figure.bottom -= inset;
    }
    cairo_t *page = printer->page;
    cairo_save(page);
    ClipToRegion(page, dc, units);
    KvStandinAddFigurePath(page, figure);
    // An arc is only stroked; the closed kinds are filled too.
    bool ok = PaintPath(*printer, closed);
    cairo_restore(page);
    return ok ? TRUE : FALSE;
}

HDC CreateDCW(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW *devmode) {
    return Create(device, devmode, false);
}

HDC CreateICW(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW *devmode) {
    return Create(device, devmode, true);
}

bool KvStandinIsPrinterDc(HDC dc) {
    return PrinterOf(dc) != nullptr;
}

// Deleting a DC with a document still open abandons that document and removes its temporary file.
// For a handle that is not a printer DC this does nothing.
void KvStandinPrinterDcDeleted(HDC dc) {
    if (PrinterDc *printer = PrinterOf(dc))
        DropDocument(*printer);
    Printers().erase(dc);
}

// The whole sheet counts as printable, so resolution and physical size agree. Letter is 612 * 300
// / 72 = 2550 by 3300 pixels and 216 by 279 millimetres. An index not listed gives 0.
int KvStandinPrinterCaps(HDC dc, int index) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return 0;
    int width = int(std::lround(printer->width * kDpi / 72)), height = int(std::lround(printer->height * kDpi / 72));
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kDpi;
    case HORZRES:
    case PHYSICALWIDTH:
        return width;
    case VERTRES:
    case PHYSICALHEIGHT:
        return height;
    case HORZSIZE:
        return int(std::lround(printer->width * 25.4 / 72));
    case VERTSIZE:
        return int(std::lround(printer->height * 25.4 / 72));
    case BITSPIXEL:
        return 24;
    default:
        return 0;
    }
}

// Opens the one document a DC may have at a time. It returns 1 rather than a spooler's job number,
// and 0 on failure, when no document is left open.
int StartDocW(HDC dc, const DOCINFOW *info) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || printer->information || printer->surface != nullptr || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    printer->title = info->lpszDocName != nullptr ? KvStandinUtf8FromWide(info->lpszDocName) : std::string();
    printer->output.clear();
    if (info->lpszOutput != nullptr && info->lpszOutput[0] != 0 && !KvStandinPosixPath(info->lpszOutput, printer->output))
        return 0;
    // Written beside where it goes and moved there at the end, so that a
    // failed job leaves an old file as it was.
    std::string folder;
    if (!printer->output.empty()) {
        size_t slash = printer->output.rfind('/');
        // A path ending in a slash names no file.
        if (slash == printer->output.size() - 1)
            return 0;
        // The folder of the target: "out/a.pdf" gives "out", "/a.pdf" gives "/", and a bare
        // "a.pdf" gives ".". Using the same folder matters because rename cannot cross file
        // systems.
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : printer->output.substr(0, slash);
    } else if (printer->printer.file_sink) {
        if (!KvPrintSinkFileFolder(folder))
            return 0;
    } else {
        const char *temporary = getenv("TMPDIR");
        folder = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
    }
    std::string pattern = folder + "/.halvex-print-XXXXXX";
    // mkstemp replaces the X's in place, so from here pattern holds the real file name.
    int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        KvStandinSetLastErrorFromErrno();
        return 0;
    }
    // A new file gets what the umask leaves of 0666, as every save does.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    // Recorded before the surface is made, so DropDocument removes the file if that fails. cairo
    // opens it again by name, which is why the descriptor is already closed.
    printer->temporary = pattern;
    printer->surface = cairo_pdf_surface_create(pattern.c_str(), printer->width, printer->height);
    if (cairo_surface_status(printer->surface) != CAIRO_STATUS_SUCCESS) {
        DropDocument(*printer);
        return 0;
    }
    cairo_pdf_surface_set_metadata(printer->surface, CAIRO_PDF_METADATA_TITLE, printer->title.c_str());
    cairo_pdf_surface_set_metadata(printer->surface, CAIRO_PDF_METADATA_CREATOR, "halvex-win");
    printer->page = cairo_create(printer->surface);
    printer->pages = 0;
    return 1;
}

// Nothing to prepare: the context starts on a blank page after StartDocW, and EndPage leaves it on
// the next one.
int StartPage(HDC dc) {
    PrinterDc *printer = PrinterOf(dc);
    return printer != nullptr && printer->page != nullptr ? 1 : 0;
}

int EndPage(HDC dc) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || printer->page == nullptr)
        return 0;
    // Emits the page and clears it for the next. DC settings such as colours, tools and mapping
    // are kept in PrinterDc and carry over.
    cairo_show_page(printer->page);
    printer->pages++;
    return cairo_status(printer->page) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

// Finishes the PDF and hands it over by one of three routes: a named output file first, then the
// file sink, else a job for the printer. The document is closed whatever the outcome, so a failed
// EndDoc cannot be retried.
int EndDoc(HDC dc) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || printer->surface == nullptr)
        return 0;
    cairo_destroy(printer->page);
    printer->page = nullptr;
    // Finishing writes the rest of the file, so write errors may show only now; the status must be
    // read after this and before the surface is destroyed.
    cairo_surface_finish(printer->surface);
    bool ok = cairo_surface_status(printer->surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(printer->surface);
    printer->surface = nullptr;
    std::string delivered;
    if (ok && !printer->output.empty()) {
        // The rename replaces an existing file in one step. On failure temporary keeps its name,
        // so DropDocument deletes the new file and the old one stays.
        ok = rename(printer->temporary.c_str(), printer->output.c_str()) == 0;
        if (ok)
            printer->temporary.clear();
    } else if (ok && printer->printer.file_sink) {
        ok = KvPrintSinkDeliverFile(printer->temporary, printer->title, delivered);
        if (ok)
            printer->temporary.clear();
    } else if (ok) {
        const DEVMODEW &mode = printer->devmode;
        // Without their field flags, copies count as 1 and collation as on; a copy count below 1
        // is raised to 1.
        KvPrintSinkJob job = {printer->title, uint32_t((mode.dmFields & DM_COPIES) != 0 ? std::max<short>(mode.dmCopies, 1) : 1),
                              (mode.dmFields & DM_COLLATE) == 0 || mode.dmCollate == DMCOLLATE_TRUE, DuplexOf(mode)};
        std::string error;
        // After a submission temporary is still set, so DropDocument deletes the PDF whether or
        // not this succeeded.
        ok = KvPrintSinkSubmitPdf(printer->printer.name, printer->temporary, job, error);
    }
    DropDocument(*printer);
    return ok ? 1 : 0;
}

int AbortDoc(HDC dc) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || printer->surface == nullptr)
        return 0;
    // The output path has not been touched yet, so only the temporary file goes.
    DropDocument(*printer);
    return 1;
}

// Only these two modes are supported. Returns the previous mode, or 0 if refused. The extents are
// kept while in MM_TEXT and count again on return to MM_ANISOTROPIC.
int SetMapMode(HDC dc, int mode) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || (mode != MM_TEXT && mode != MM_ANISOTROPIC))
        return 0;
    int old = printer->mapping.mode;
    printer->mapping.mode = mode;
    return old;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *r_old) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return FALSE;
    if (r_old != nullptr)
        *r_old = printer->mapping.windowOrigin;
    printer->mapping.windowOrigin = {x, y};
    return TRUE;
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE *r_old) {
    PrinterDc *printer = PrinterOf(dc);
    // Extents are accepted only in MM_ANISOTROPIC, so SetMapMode has to come first. Zero is
    // refused because MapX, MapY and the scale functions divide by the window extent.
    if (printer == nullptr || printer->mapping.mode != MM_ANISOTROPIC || x == 0 || y == 0)
        return FALSE;
    if (r_old != nullptr)
        *r_old = printer->mapping.windowExtent;
    printer->mapping.windowExtent = {x, y};
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *r_old) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return FALSE;
    if (r_old != nullptr)
        *r_old = printer->mapping.viewportOrigin;
    printer->mapping.viewportOrigin = {x, y};
    return TRUE;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE *r_old) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || printer->mapping.mode != MM_ANISOTROPIC || x == 0 || y == 0)
        return FALSE;
    if (r_old != nullptr)
        *r_old = printer->mapping.viewportExtent;
    printer->mapping.viewportExtent = {x, y};
    return TRUE;
}

BOOL GetWindowOrgEx(HDC dc, POINT *r_origin) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || r_origin == nullptr)
        return FALSE;
    *r_origin = printer->mapping.windowOrigin;
    return TRUE;
}

BOOL GetWindowExtEx(HDC dc, SIZE *r_extent) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || r_extent == nullptr)
        return FALSE;
    *r_extent = printer->mapping.windowExtent;
    return TRUE;
}

UINT SetTextAlign(HDC dc, UINT align) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return UINT(-1);
    UINT old = printer->textAlign;
    printer->textAlign = align;
    return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return 0xFFFFFFFF; // CLR_INVALID
    COLORREF old = printer->textColor;
    printer->textColor = color;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr)
        return 0xFFFFFFFF;
    COLORREF old = printer->backgroundColor;
    printer->backgroundColor = color;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || (mode != OPAQUE && mode != TRANSPARENT))
        return 0;
    int old = printer->backgroundMode;
    printer->backgroundMode = mode;
    return old;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    PrinterDc *printer = PrinterOf(dc);
    const KvStandinRealizedFont *font = KvStandinFontRealize(KvStandinDcFont(dc));
    if (printer == nullptr || printer->page == nullptr || text == nullptr || count < 0 || font == nullptr)
        return FALSE;
    // An empty string succeeds without drawing, but only on a DC with an open page and a usable
    // font.
    if (count == 0)
        return TRUE;
    const Mapping &mapping = printer->mapping;
    const double points = 72.0 / kDpi;
    // The font's em in logical units, as the page measures it.
    double scale = mapping.mode == MM_TEXT ? 1.0 : double(mapping.viewportExtent.cy) / mapping.windowExtent.cy;
    // A font of 50 em pixels in MM_TEXT comes to 50 * 0.24 = 12 points. Font design units follow
    // from it: with 2048 units per em, one unit is 12 / 2048 of a point.
    double size = font->em_pixels * scale * points;
    double unitsToPoints = size / font->file_face->units_per_em;
    double left = MapX(mapping, x) * points, top = MapY(mapping, y) * points;
    // TA_BASELINE shares a bit with TA_BOTTOM, so all its bits are compared. With the default
    // TA_TOP, y is the top of the cell and the baseline lies the font's ascent below it.
    double baseline = (printer->textAlign & TA_BASELINE) == TA_BASELINE ? top
                                                                          : top + font->file_face->win_ascent * unitsToPoints;
    cairo_t *page = printer->page;
    cairo_save(page);
    ClipToRegion(page, dc, points);
    cairo_set_font_size(page, size);
    TextRuns runs = {page, left, baseline, reinterpret_cast<const uint16_t *>(text), true};
    double width = 0;
    if (printer->backgroundMode == OPAQUE) {
        // The background must lie under the glyphs, yet its width is known only after shaping, so
        // the text is shaped once with a callback that draws nothing and again below to draw it.
        auto ignore = [](void *, const KvShapedRun &) {};
        KvShapeText(runs.text, count, font->file_face, size, ignore, nullptr, width);
        SetColor(page, printer->backgroundColor);
        // The box runs from ascent above the baseline to descent below it, so its height comes
        // from the font and not from the letters in the text.
        cairo_rectangle(page, left, baseline - font->file_face->win_ascent * unitsToPoints, width,
                        (font->file_face->win_ascent + font->file_face->win_descent) * unitsToPoints);
        cairo_fill(page);
    }
    SetColor(page, printer->textColor);
    bool shaped = KvShapeText(runs.text, count, font->file_face, size, ShowRun, &runs, width);
    cairo_restore(page);
    return shaped && runs.ok ? TRUE : FALSE;
}

BOOL LPtoDP(HDC dc, POINT *x_points, int count) {
    PrinterDc *printer = PrinterOf(dc);
    if (x_points == nullptr || (printer == nullptr && !KvStandinIsDc(dc)))
        return FALSE;
    // For a DC that is not a printer's the points are left as they are: logical and device units
    // count as the same.
    if (printer == nullptr)
        return TRUE;
    for (int k = 0; k < count; k++)
        x_points[k] = {LONG(std::lround(MapX(printer->mapping, x_points[k].x))),
                       LONG(std::lround(MapY(printer->mapping, x_points[k].y)))};
    return TRUE;
}

namespace {

// The source rectangle of the surface over the logical rectangle.
bool PaintSurface(HDC dc, PrinterDc &printer, cairo_surface_t *surface, int x, int y, int width, int height,
                  double sourceX, double sourceY, double sourceWidth, double sourceHeight) {
    cairo_t *page = printer.page;
    const double points = 72.0 / kDpi;
    cairo_save(page);
    ClipToRegion(page, dc, points);
    // Both corners are mapped, instead of scaling the size, so images that share a logical edge
    // meet at the same page position. Adding as double avoids integer overflow.
    double left = MapX(printer.mapping, x) * points, top = MapY(printer.mapping, y) * points;
    double right = MapX(printer.mapping, double(x) + width) * points;
    double bottom = MapY(printer.mapping, double(y) + height) * points;
    cairo_rectangle(page, left, top, right - left, bottom - top);
    // Limits painting to the target, inside the DC's own clip; otherwise parts of the surface
    // outside the source rectangle would show around it.
    cairo_clip(page);
    cairo_translate(page, left, top);
    // After this one unit is one source pixel: 600 source pixels over 150 points scale by 0.25.
    // Offsetting the surface by -sourceX then puts that source column on the left edge. The
    // callers ensure the source size is not zero.
    cairo_scale(page, (right - left) / sourceWidth, (bottom - top) / sourceHeight);
    cairo_set_source_surface(page, surface, -sourceX, -sourceY);
    cairo_paint(page);
    cairo_restore(page);
    return cairo_status(page) == CAIRO_STATUS_SUCCESS;
}

// The pixel size of a JPEG from its frame header; false for bytes that are
// not one. Bounded by the bytes given.
bool JpegSize(const uint8_t *bytes, size_t length, uint32_t &r_width, uint32_t &r_height) {
    if (bytes == nullptr || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    // Walks the segments after the two start bytes. Each is 0xFF, a marker and a two-byte length
    // that counts itself but not the marker, so the next one starts 2 + segment bytes on. A length
    // below 2 is refused as malformed.
    for (size_t at = 2; at + 4 <= length;) {
        if (bytes[at] != 0xFF)
            return false;
        uint8_t marker = bytes[at + 1];
        size_t segment = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (segment < 2 || at + 2 + segment > length)
            return false;
        if (marker >= 0xC0 && marker <= 0xC2) {
            // Length 7 covers up to the width: its last byte is at + 8, which the check above has
            // shown to be within the data. Height comes first, so bytes 01 2C 02 58 read as height
            // 300 and width 600.
            if (segment < 7)
                return false;
            r_height = uint32_t(bytes[at + 5]) << 8 | bytes[at + 6];
            r_width = uint32_t(bytes[at + 7]) << 8 | bytes[at + 8];
            return r_width > 0 && r_height > 0;
        }
        at += 2 + segment;
    }
    return false;
}

} // namespace

// Supports one escape and the query for it. For CHECKJPEGFORMAT a return of 1 means only that the
// question was answered; whether the bytes are a usable JPEG is the DWORD written to out.
int ExtEscape(HDC dc, int escape, int inSize, const char *in, int outSize, char *out) {
    if (PrinterOf(dc) == nullptr || inSize < 0)
        return 0;
    if (escape == QUERYESCSUPPORT) {
        DWORD asked = 0;
        if (in == nullptr || inSize < int(sizeof asked))
            return 0;
        std::memcpy(&asked, in, sizeof asked);
        return asked == CHECKJPEGFORMAT ? 1 : 0;
    }
    if (escape == CHECKJPEGFORMAT) {
        uint32_t width = 0, height = 0;
        DWORD answer = JpegSize(reinterpret_cast<const uint8_t *>(in), size_t(inSize), width, height) ? 1 : 0;
        if (out == nullptr || outSize < int(sizeof answer))
            return 0;
        std::memcpy(out, &answer, sizeof answer);
        return 1;
    }
    return 0;
}

// Draws JPEG data only, copied without a raster operation; other formats get GDI_ERROR. The size
// in the header must match the JPEG's own, with a negative biHeight taken by its absolute value.
// Success returns sourceHeight.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void *bits, const BITMAPINFO *info, UINT, DWORD rop) {
    PrinterDc *printer = PrinterOf(dc);
    uint32_t jpegWidth = 0, jpegHeight = 0;
    if (printer == nullptr || printer->page == nullptr || info == nullptr || rop != SRCCOPY ||
        info->bmiHeader.biCompression != BI_JPEG || sourceWidth <= 0 || sourceHeight <= 0 ||
        !JpegSize(static_cast<const uint8_t *>(bits), info->bmiHeader.biSizeImage, jpegWidth, jpegHeight) ||
        LONG(jpegWidth) != info->bmiHeader.biWidth || LONG(jpegHeight) != std::abs(info->bmiHeader.biHeight))
        return GDI_ERROR;
    // The PDF embeds the JPEG itself: the surface only gives its size.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(jpegWidth), int(jpegHeight));
    size_t length = info->bmiHeader.biSizeImage;
    // The caller's bytes are copied because cairo can read the attached data after this call
    // returns, when the page is written out.
    auto *copy = static_cast<unsigned char *>(malloc(length));
    bool ok = copy != nullptr && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        std::memcpy(copy, bits, length);
        ok = cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, length, free, copy) ==
             CAIRO_STATUS_SUCCESS;
        // The surface now has charge of the copy and releases it through free, so the pointer is
        // cleared to keep the free below from doing it again.
        copy = nullptr;
    }
    free(copy);
    ok = ok && PaintSurface(dc, *printer, surface, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
    cairo_surface_destroy(surface);
    return ok ? sourceHeight : GDI_ERROR;
}

// Draws the whole source image over the logical rectangle. The surface wraps the caller's pixels
// without copying them and is released before returning; strideWords is in 32-bit words, hence the
// 4 for cairo's byte stride.
bool KvStandinPrinterDrawPixels(HDC dc, int x, int y, int width, int height, const uint32_t *pixels,
                                size_t strideWords, uint32_t sourceWidth, uint32_t sourceHeight) {
    PrinterDc *printer = PrinterOf(dc);
    if (printer == nullptr || printer->page == nullptr || pixels == nullptr || sourceWidth == 0 || sourceHeight == 0)
        return false;
    // Engine pixels are cairo's ARGB32: premultiplied words.
    cairo_surface_t *image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(pixels)), CAIRO_FORMAT_ARGB32, int(sourceWidth),
        int(sourceHeight), int(strideWords * 4));
    bool ok = PaintSurface(dc, *printer, image, x, y, width, height, 0, 0, sourceWidth, sourceHeight);
    cairo_surface_destroy(image);
    return ok;
}
