// GDI objects in one handle table: bitmaps and DIB sections, regions,
// device contexts (enhanced metafile ones among them) and icons; the blits
// between DCs and GetDIBits. Fonts keep their own table (win_gdi_fonts)
// and are selected into DCs here.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_gdi_printer.h"
#include "platform/windows/standin/win_presenter.h"

namespace {

// The kind sits in the low four bits of a handle, so the values must stay between 1 and 15; 0
// would let a null handle match.
enum Kind : uintptr_t { kBitmap = 1, kRegion = 2, kDc = 3, kIcon = 4 };

// Pixels in whole 32-bit words, with stride in bytes. The words are sized once, in NewBitmap or
// StockBitmap, and not resized afterwards, because a section's caller holds a pointer into them.
struct Bitmap {
    int32_t width = 0, height = 0;
    uint16_t bits = 32;
    bool topDown = true;
    bool isSection = false;
    size_t stride = 0;
    std::vector<uint32_t> words;
    HDC selectedInto = nullptr;
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words.data()); }
    // The words of the row counted from the top.
    uint32_t *row(int32_t y) {
        // In a bottom-up bitmap of height 3, row 0 from the top is the last one stored, at 2 *
        // stride.
        return reinterpret_cast<uint32_t *>(bytes() + size_t(topDown ? y : height - 1 - y) * stride);
    }
};

// Owns pixman's data from construction to destruction. It is kept behind pointers, since a
// memberwise copy would release the same data twice.
struct Region {
    pixman_region32_t region;
    Region() { pixman_region32_init(&region); }
    ~Region() { pixman_region32_fini(&region); }
};

// Everything SaveDC and RestoreDC carry, copied as a whole. Copying shares the clip region, so a
// clip must be replaced and not altered in place while a saved state may refer to it.
struct DcState {
    HBITMAP bitmap = nullptr;
    // Null: the stock font.
    HFONT font = nullptr;
    bool hasClip = false;
    std::shared_ptr<Region> clip;
    int lineMode = R2_COPYPEN;
    // Pens and brushes are kept, of them only the null ones draw otherwise.
    HGDIOBJ pen = nullptr, brush = nullptr;
    bool nullBrush = false, nullPen = false;
};

// The surface decides where the pixels come from: window is set for kWindow alone, and
// state.bitmap for kMemory alone.
struct Dc {
    enum Surface { kMemory, kWindow, kScreen, kMetafile, kPrinter } surface = kMemory;
    HWND window = nullptr;
    DcState state;
    std::vector<DcState> saved;
};

// Holds its own pixels, top row first without padding, so it does not depend on the bitmaps it was
// made from.
struct Icon {
    bool isIcon = true;
    uint32_t width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> pixels;
};

// One counter serves all four maps, so no two objects get the same number, whatever their kinds.
struct Table {
    uintptr_t next = 1;
    std::map<uintptr_t, std::unique_ptr<Bitmap>> bitmaps;
    std::map<uintptr_t, std::unique_ptr<Region>> regions;
    std::map<uintptr_t, std::unique_ptr<Dc>> dcs;
    std::map<uintptr_t, std::unique_ptr<Icon>> icons;
    // What a new memory DC holds: a 1 x 1 monochrome bitmap.
    HBITMAP stockBitmap = nullptr;
    // The desktop the screen's DC composed last.
    std::vector<uint32_t> desktop;
};

Table &TheTable() {
    static Table table;
    return table;
}

// The fifth object made, if it is a region, gets 5 << 4 | 2 = 0x52. Numbers are not reused, so a
// stale handle finds nothing instead of a newer object.
HANDLE MakeHandle(Kind kind) { return reinterpret_cast<HANDLE>((TheTable().next++ << 4) | kind); }

// The kind is compared first, so a handle can be tried against one map after another, as
// SelectObject and DeleteObject do.
template <typename T> T *Find(std::map<uintptr_t, std::unique_ptr<T>> &map, HANDLE handle, Kind kind) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & 0xF) != kind)
        return nullptr;
    auto found = map.find(value);
    return found != map.end() ? found->second.get() : nullptr;
}

Bitmap *BitmapOf(HBITMAP handle) { return Find(TheTable().bitmaps, handle, kBitmap); }
Dc *DcOf(HDC handle) { return Find(TheTable().dcs, handle, kDc); }

HBITMAP AddBitmap(std::unique_ptr<Bitmap> bitmap) {
    HANDLE handle = MakeHandle(kBitmap);
    TheTable().bitmaps[reinterpret_cast<uintptr_t>(handle)] = std::move(bitmap);
    return handle;
}

// Made on first use. It has one bit per pixel, so a memory DC offers no pixels to draw on until a
// 32-bit bitmap is selected.
HBITMAP StockBitmap() {
    Table &table = TheTable();
    if (table.stockBitmap == nullptr) {
        std::unique_ptr<Bitmap> stock(new Bitmap());
        stock->width = stock->height = 1;
        stock->bits = 1;
        stock->stride = 4;
        stock->words.assign(1, 0);
        table.stockBitmap = AddBitmap(std::move(stock));
    }
    return table.stockBitmap;
}

HDC AddDc(Dc::Surface surface, HWND window) {
    std::unique_ptr<Dc> dc(new Dc());
    dc->surface = surface;
    dc->window = window;
    // The stock bitmap is not marked as selected here, because many memory DCs hold it at the same
    // time.
    if (surface == Dc::kMemory) {
        dc->state.bitmap = StockBitmap();
    }
    HANDLE handle = MakeHandle(kDc);
    TheTable().dcs[reinterpret_cast<uintptr_t>(handle)] = std::move(dc);
    return handle;
}

// Null for an empty size, a depth other than 1 or 32, or a side above 32768; the last limit also
// keeps the size calculation small. The pixels start at zero.
std::unique_ptr<Bitmap> NewBitmap(int32_t width, int32_t height, uint16_t bits, bool topDown) {
    if (width <= 0 || height <= 0 || (bits != 1 && bits != 32) || width > 0x8000 || height > 0x8000)
        return nullptr;
    std::unique_ptr<Bitmap> bitmap(new Bitmap());
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bits = bits;
    bitmap->topDown = topDown;
    // Rows are padded to 32 bits: 33 pixels of one bit take (33 + 31) / 32 = 2 words, that is 8
    // bytes.
    bitmap->stride = bits == 32 ? size_t(width) * 4 : (size_t(width) + 31) / 32 * 4;
    bitmap->words.assign(bitmap->stride * size_t(height) / 4, 0);
    return bitmap;
}

// Up to the screen's: pixels of every shown top-level store, bottom first,
// over black; layered windows by their alpha, shaped ones inside their
// region.
void ComposeDesktop(KvStandinDcPixels &r_pixels) {
    RECT desktop = KvStandinDesktopRect();
    uint32_t width = uint32_t(std::max<LONG>(desktop.right - desktop.left, 0));
    uint32_t height = uint32_t(std::max<LONG>(desktop.bottom - desktop.top, 0));
    // The table owns this buffer, so the pointer handed out lasts only until the desktop is
    // composed again. What is drawn through a screen DC lands here too and is lost with the next
    // composing.
    std::vector<uint32_t> &pixels = TheTable().desktop;
    r_pixels.originX = desktop.left;
    r_pixels.originY = desktop.top;
    r_pixels.width = width;
    r_pixels.height = height;
    // On a display the screen holds other programs' windows too.
    KvStandinWinPresenter *presenter = KvStandinGetWinPresenter();
    // The presenter's picture is used only when it has exactly the expected number of pixels;
    // otherwise the desktop is composed from the stores below.
    if (presenter != nullptr && presenter->screenPixels(desktop, pixels) && pixels.size() == size_t(width) * height) {
        r_pixels.pixels = pixels.data();
        r_pixels.strideWords = width;
        return;
    }
    pixels.assign(size_t(width) * height, 0xFF000000u);
    std::vector<HWND> windows = KvStandinWindowsInZOrder();
    // The list starts with the topmost window, so it is walked backwards and higher windows cover
    // lower ones.
    for (auto entry = windows.rbegin(); entry != windows.rend(); ++entry) {
        DWORD style = 0, exStyle = 0;
        RECT rect;
        bool visible = false;
        HWND parent = nullptr;
        KvStandinWindowSurface *surface = KvStandinSurfaceOf(*entry);
        if (surface == nullptr || !KvStandinWindowPlace(*entry, style, exStyle, rect, visible, parent) ||
            !visible || parent != nullptr)
            continue;
        bool layered = (exStyle & WS_EX_LAYERED) != 0;
        // A layered window appears only once layeredShown is set, and a store that was never
        // painted must not cover what lies beneath it.
        if ((layered && !surface->layeredShown) || !surface->painted)
            continue;
        RECT frame = KvStandinFrameOf(style, exStyle);
        // The store holds the client area only, so its origin lies inside the window rectangle by
        // the frame's left and top widths. The shape is in window coordinates, which is why the
        // test below adds the same widths to x and y.
        int32_t left = rect.left + frame.left, top = rect.top + frame.top;
        pixman_region32_t *shape = KvStandinRegionOf(surface->shape);
        for (uint32_t y = 0; y < surface->height; y++) {
            int64_t deskY = int64_t(top) + y - desktop.top;
            if (deskY < 0 || deskY >= int64_t(height))
                continue;
            for (uint32_t x = 0; x < surface->width; x++) {
                int64_t deskX = int64_t(left) + x - desktop.left;
                if (deskX < 0 || deskX >= int64_t(width))
                    continue;
                if (shape != nullptr && !pixman_region32_contains_point(shape, int(x + uint32_t(frame.left)),
                                                                        int(y + uint32_t(frame.top)), nullptr))
                    continue;
                uint32_t source = surface->pixels[size_t(y) * surface->width + x];
                uint32_t &target = pixels[size_t(deskY) * width + size_t(deskX)];
                if (!layered) {
                    target = source | 0xFF000000u;
                    continue;
                }
                uint32_t alpha = surface->perPixelAlpha ? source >> 24 : 255;
                uint32_t factor = surface->alpha;
                uint32_t result = 0xFF000000u;
                // The three colour bytes are blended one at a time; the top byte is left out
                // because result starts out opaque.
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t s = (source >> shift) & 0xFF, d = (target >> shift) & 0xFF;
                    // The store is premultiplied; the window's alpha scales it.
                    uint32_t covered = surface->perPixelAlpha ? s : s * alpha / 255;
                    // Alpha and factor both run to 255, so their product runs to 255 * 255. With
                    // no pixel alpha, a factor of 128, source 200 and target 100: (200 * 128 + 100
                    // * 32385 / 255) / 255 = 38300 / 255 = 150.
                    uint32_t value = (covered * factor + d * (255 * 255 - alpha * factor) / 255) / 255;
                    result |= std::min<uint32_t>(value, 255) << shift;
                }
                target = result;
            }
        }
    }
    r_pixels.pixels = pixels.data();
    r_pixels.strideWords = width;
}

// The code is a truth table with one bit for each combination of pattern (4), source (2) and
// destination (1). Each set bit contributes the pixels' bits that match its combination. 0xCC sets
// bits 2, 3, 6 and 7, exactly those with the source bit, so the result is the source.
uint32_t Rop3(uint32_t code, uint32_t source, uint32_t destination) {
    // The pattern is the default white brush.
    const uint32_t pattern = 0xFFFFFFFFu;
    uint32_t result = 0;
    for (uint32_t index = 0; index < 8; index++)
        if ((code >> index) & 1)
            result |= ((index & 4) ? pattern : ~pattern) & ((index & 2) ? source : ~source) &
                      ((index & 1) ? destination : ~destination);
    return result;
}

// Compares the table entries that differ only in the source bit. 0xCC gives 0x33 against 0x00, so
// the source matters; 0x55, which inverts the destination, gives 0x11 on both sides, so it does
// not.
bool UsesSource(uint32_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }

// The destination rectangle clipped to its pixels; false when empty.
bool ClipToTarget(const KvStandinDcPixels &target, int32_t &x, int32_t &y, int32_t &width, int32_t &height) {
    // Calculated in 64 bits, so that a position near the int limits plus a width does not
    // overflow.
    int64_t left = std::max<int64_t>(x, target.originX), top = std::max<int64_t>(y, target.originY);
    int64_t right = std::min<int64_t>(int64_t(x) + width, int64_t(target.originX) + target.width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(target.originY) + target.height);
    if (right <= left || bottom <= top)
        return false;
    x = int32_t(left), y = int32_t(top), width = int32_t(right - left), height = int32_t(bottom - top);
    return true;
}

// The common path of BitBlt and StretchBlt for DCs with pixels. Negative sizes, which would mean
// mirroring, are refused, while a rectangle wholly outside the target counts as success.
BOOL Blit(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
          int sourceWidth, int sourceHeight, DWORD rop) {
    KvStandinDcPixels target;
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0 ||
        !KvStandinDcPixelsOf(destination, target))
        return FALSE;
    // The truth table index is the third byte of the operation: SRCCOPY, 0x00CC0020, gives 0xCC.
    uint32_t code = (rop >> 16) & 0xFF;
    bool usesSource = UsesSource(code);
    KvStandinDcPixels from;
    std::vector<uint32_t> copy;
    // An operation that ignores the source never looks at the source DC, so null may be passed for
    // it.
    if (usesSource) {
        if (!KvStandinDcPixelsOf(source, from))
            return FALSE;
        // The same pixels may be both: read from a copy.
        if (from.pixels == target.pixels) {
            copy.assign(from.pixels, from.pixels + from.strideWords * from.height);
            from.pixels = copy.data();
        }
    }
    // Tested after the source, so a DC that cannot be read fails even when there is nothing to
    // copy.
    if (width == 0 || height == 0)
        return TRUE;
    int32_t left = x, top = y, w = width, h = height;
    if (!ClipToTarget(target, left, top, w, h))
        return TRUE;
    // Box by box of the clip inside the rectangle; an unscaled copy goes
    // row by row.
    pixman_region32_t area;
    // The clip is intersected into a region of its own, since the DC's clip is only borrowed here
    // and must not change.
    pixman_region32_init_rect(&area, left, top, unsigned(w), unsigned(h));
    if (target.clip != nullptr)
        pixman_region32_intersect(&area, &area, const_cast<pixman_region32_t *>(target.clip));
    bool unscaled = usesSource && sourceWidth == width && sourceHeight == height;
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&area, &count);
    for (int index = 0; index < count; index++) {
        const pixman_box32_t &box = boxes[index];
        for (int32_t row = box.y1; row < box.y2; row++) {
            uint32_t *line = target.pixels + size_t(row - target.originY) * target.strideWords;
            if (unscaled) {
                int64_t sy = int64_t(sourceY) + (row - y) - from.originY;
                // The shift turns a target column into a source column. A copy to x = 10 from
                // sourceX = 0 has a shift of -10, so a source 100 wide serves the target columns
                // 10 to 109, and first and last are held to them.
                int64_t shift = int64_t(sourceX) - x - from.originX;
                int64_t first = std::max<int64_t>(box.x1, -shift);
                int64_t last = std::min<int64_t>(box.x2, int64_t(from.width) - shift);
                if (sy < 0 || sy >= int64_t(from.height) || last <= first)
                    continue;
                const uint32_t *sourceLine = from.pixels + size_t(sy) * from.strideWords;
                uint32_t *pixel = line + (first - target.originX);
                // A plain copy moves the whole run at once; other operations need the old target
                // pixel and go one by one.
                if (code == 0xCC) {
                    std::memmove(pixel, sourceLine + (first + shift), size_t(last - first) * 4);
                    continue;
                }
                for (int64_t column = first; column < last; column++, pixel++)
                    *pixel = Rop3(code, sourceLine[column + shift], *pixel);
                continue;
            }
            for (int32_t column = box.x1; column < box.x2; column++) {
                uint32_t sourcePixel = 0;
                if (usesSource) {
                    // Takes one source pixel for each target pixel, without blending. Stretching 2
                    // pixels to 4 reads columns 0, 0, 1, 1. The position is taken from the
                    // unclipped rectangle, so clipping does not shift the picture.
                    int64_t sx = sourceX + int64_t(column - x) * sourceWidth / width;
                    int64_t sy = sourceY + int64_t(row - y) * sourceHeight / height;
                    sx -= from.originX;
                    sy -= from.originY;
                    // Target pixels whose source lies outside its surface keep their value.
                    if (sx < 0 || sy < 0 || sx >= int64_t(from.width) || sy >= int64_t(from.height))
                        continue;
                    sourcePixel = from.pixels[size_t(sy) * from.strideWords + size_t(sx)];
                }
                uint32_t &pixel = line[column - target.originX];
                pixel = code == 0xCC ? sourcePixel : Rop3(code, sourcePixel, pixel);
            }
        }
    }
    pixman_region32_fini(&area);
    // painted is set before the change is reported, because composing skips a store without it.
    // The area reported is the rectangle inside the store, which may be larger than what the clip
    // let through.
    if (target.window != nullptr) {
        if (KvStandinWindowSurface *surface = KvStandinSurfaceOf(target.window))
            surface->painted = true;
        KvStandinSurfaceChanged(target.window, RECT{left, top, left + w, top + h});
    }
    return TRUE;
}

} // namespace

pixman_region32_t *KvStandinRegionOf(HRGN region) {
    Region *found = Find(TheTable().regions, region, kRegion);
    return found != nullptr ? &found->region : nullptr;
}

// The copy is independent of the region given; the new handle belongs to the caller, who releases
// it with DeleteObject.
HRGN KvStandinRegionFrom(const pixman_region32_t &region) {
    std::unique_ptr<Region> made(new Region());
    if (!pixman_region32_copy(&made->region, const_cast<pixman_region32_t *>(&region)))
        return nullptr;
    HANDLE handle = MakeHandle(kRegion);
    TheTable().regions[reinterpret_cast<uintptr_t>(handle)] = std::move(made);
    return handle;
}

// Fills in borrowed pointers and copies no pixels of a bitmap or a window store. They must not be
// kept across calls that resize the store, delete the bitmap or change the clip.
bool KvStandinDcPixelsOf(HDC handle, KvStandinDcPixels &r_pixels) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr)
        return false;
    r_pixels = KvStandinDcPixels();
    switch (dc->surface) {
    case Dc::kScreen:
        ComposeDesktop(r_pixels);
        break;
    case Dc::kWindow: {
        KvStandinWindowSurface *surface = KvStandinSurfaceOf(dc->window);
        if (surface == nullptr)
            return false;
        r_pixels.pixels = surface->pixels.data();
        r_pixels.width = surface->width;
        r_pixels.height = surface->height;
        r_pixels.strideWords = surface->width;
        r_pixels.window = dc->window;
        break;
    }
    case Dc::kMetafile:
    case Dc::kPrinter:
        return false;
    case Dc::kMemory: {
        Bitmap *bitmap = BitmapOf(dc->state.bitmap);
        // The one-bit stock bitmap ends here as well, so blits on a memory DC fail until a bitmap
        // of 32 bits is selected.
        if (bitmap == nullptr || bitmap->bits != 32)
            return false;
        // Only top-down bitmaps are drawn on; GetDIBits reads the others.
        if (!bitmap->topDown)
            return false;
        r_pixels.pixels = bitmap->words.data();
        r_pixels.width = uint32_t(bitmap->width);
        r_pixels.height = uint32_t(bitmap->height);
        r_pixels.strideWords = bitmap->stride / 4;
        break;
    }
    }
    if (dc->state.hasClip && dc->state.clip != nullptr)
        r_pixels.clip = &dc->state.clip->region;
    // An empty vector may give a null pointer, so null pixels are accepted when the surface has no
    // width or no height.
    return r_pixels.pixels != nullptr || r_pixels.width == 0 || r_pixels.height == 0;
}

HDC CreateCompatibleDC(HDC) { return AddDc(Dc::kMemory, nullptr); }

BOOL DeleteDC(HDC handle) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr)
        return FALSE;
    // Frees the bitmap for other DCs and for DeleteObject; the bitmap itself outlives the DC.
    if (Bitmap *bitmap = BitmapOf(dc->state.bitmap))
        bitmap->selectedInto = nullptr;
    // Told before the entry is erased, while the handle still leads to a DC.
    if (dc->surface == Dc::kPrinter)
        KvStandinPrinterDcDeleted(handle);
    TheTable().dcs.erase(reinterpret_cast<uintptr_t>(handle));
    return TRUE;
}

// Each call adds a new DC with default state, even for the same window, and it stays in the table
// until ReleaseDC or DeleteDC removes it.
HDC GetDC(HWND window) {
    if (window == nullptr)
        return AddDc(Dc::kScreen, nullptr);
    if (!IsWindow(window))
        return nullptr;
    return AddDc(Dc::kWindow, window);
}

int ReleaseDC(HWND, HDC dc) {
    Dc *found = DcOf(dc);
    // Memory DCs are ended with DeleteDC, so here they are refused and left alone.
    if (found == nullptr || found->surface == Dc::kMemory)
        return 0;
    DeleteDC(dc);
    return 1;
}

// Finds out what the object is by trying each kind in turn, and answers the object it replaces so
// that the caller can put it back. An unknown handle changes nothing.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr)
        return nullptr;
    if (Bitmap *bitmap = BitmapOf(object)) {
        // A bitmap can be in one memory DC at a time; selecting it again into the same DC is
        // allowed.
        if (dc->surface != Dc::kMemory || (bitmap->selectedInto != nullptr && bitmap->selectedInto != handle))
            return nullptr;
        HBITMAP previous = dc->state.bitmap;
        // The old bitmap is released before the new one is marked. If both are the same bitmap,
        // the other order would leave it selected but unmarked.
        if (Bitmap *old = BitmapOf(previous))
            old->selectedInto = nullptr;
        bitmap->selectedInto = handle;
        dc->state.bitmap = object;
        return previous;
    }
    // For a region the answer is the kind of the resulting clip and not a previous handle, so it
    // must not be selected back.
    if (KvStandinRegionOf(object) != nullptr)
        return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(handle, object)));
    // A printer DC's pens and brushes are handed to the printer code and do not enter the state
    // kept here.
    if (KvStandinIsDrawingTool(object) && dc->surface == Dc::kPrinter)
        return KvStandinPrinterSelectTool(handle, object);
    bool none = false;
    if (KvStandinIsDrawingTool(object)) {
        bool brush = KvStandinDrawingToolIsBrush(object, none);
        // The first selection answers null, as no default pen or brush is recorded.
        HGDIOBJ &slot = brush ? dc->state.brush : dc->state.pen;
        HGDIOBJ previous = slot;
        slot = object;
        (brush ? dc->state.nullBrush : dc->state.nullPen) = none;
        return previous;
    }
    LOGFONTW logfont;
    if (KvStandinFontGetLogFont(object, logfont)) {
        // The stock font is answered in place of an empty slot, so the caller gets a handle it can
        // select again.
        HFONT previous = dc->state.font != nullptr ? dc->state.font : KvStandinStockFont();
        dc->state.font = object;
        return previous;
    }
    return nullptr;
}

int SetROP2(HDC handle, int mode) {
    Dc *dc = DcOf(handle);
    // Only these two modes are taken; for another one the answer is 0 and the mode stays as it
    // was.
    if (dc == nullptr || (mode != R2_NOT && mode != R2_COPYPEN))
        return 0;
    int previous = dc->state.lineMode;
    dc->state.lineMode = mode;
    return previous;
}

int KvStandinDcLineMode(HDC handle) {
    Dc *dc = DcOf(handle);
    return dc != nullptr ? dc->state.lineMode : R2_COPYPEN;
}

bool KvStandinDcHasNullBrush(HDC handle) {
    Dc *dc = DcOf(handle);
    return dc != nullptr && dc->state.nullBrush;
}

bool KvStandinDcHasNullPen(HDC handle) {
    Dc *dc = DcOf(handle);
    return dc != nullptr && dc->state.nullPen;
}

bool KvStandinIsDc(HDC handle) {
    return DcOf(handle) != nullptr;
}

HFONT KvStandinDcFont(HDC handle) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr)
        return nullptr;
    return dc->state.font != nullptr ? dc->state.font : KvStandinStockFont();
}

HDC KvStandinAddMetafileDc(void) {
    return AddDc(Dc::kMetafile, nullptr);
}

HDC KvStandinAddPrinterDc(void) {
    return AddDc(Dc::kPrinter, nullptr);
}

// The pointer is borrowed from the DC's state and ends when another clip is selected or an older
// state is restored.
const pixman_region32_t *KvStandinDcClip(HDC handle) {
    Dc *dc = DcOf(handle);
    return dc != nullptr && dc->state.hasClip && dc->state.clip != nullptr ? &dc->state.clip->region : nullptr;
}

bool KvStandinIsMetafileDc(HDC handle) {
    Dc *dc = DcOf(handle);
    return dc != nullptr && dc->surface == Dc::kMetafile;
}

BOOL DeleteObject(HGDIOBJ object) {
    Table &table = TheTable();
    uintptr_t value = reinterpret_cast<uintptr_t>(object);
    if (Bitmap *bitmap = BitmapOf(object)) {
        // GDI keeps a bitmap while a DC holds it, and its stock ones.
        if (bitmap->selectedInto != nullptr || object == table.stockBitmap)
            return FALSE;
        table.bitmaps.erase(value);
        return TRUE;
    }
    // Clipping DCs hold copies of their regions, so deleting a region does not disturb them.
    if (KvStandinRegionOf(object) != nullptr) {
        table.regions.erase(value);
        return TRUE;
    }
    // A DC that still holds the font falls back to the stock one.
    if (object != KvStandinStockFont() && KvStandinFontDelete(object)) {
        // The saved states are searched too, or a later RestoreDC would bring back the handle of a
        // deleted font.
        for (auto &entry : table.dcs) {
            if (entry.second->state.font == object)
                entry.second->state.font = nullptr;
            for (DcState &saved : entry.second->saved)
                if (saved.font == object)
                    saved.font = nullptr;
        }
        return TRUE;
    }
    if (KvStandinDeleteDrawingTool(object))
        return TRUE;
    return FALSE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID r_data) {
    LOGFONTW font;
    if (KvStandinFontGetLogFont(object, font)) {
        // Without a buffer the answer is the size needed. A buffer that is too small gets nothing,
        // not a partial record.
        if (r_data == nullptr)
            return int(sizeof(LOGFONTA));
        if (size < int(sizeof(LOGFONTA)))
            return 0;
        LOGFONTA narrow = KvStandinNarrowLogFont(font);
        std::memcpy(r_data, &narrow, sizeof narrow);
        return int(sizeof(LOGFONTA));
    }
    Bitmap *bitmap = BitmapOf(object);
    if (bitmap == nullptr)
        return 0;
    if (r_data == nullptr)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    // The pixel pointer is given for DIB sections only; for other bitmaps the field is null.
    BITMAP record{0, bitmap->width, bitmap->height, LONG(bitmap->stride), 1, bitmap->bits,
                  bitmap->isSection ? bitmap->bytes() : nullptr};
    std::memcpy(r_data, &record, sizeof record);
    return int(sizeof(BITMAP));
}

// Only fonts differ between the two versions, through their face name, so everything else goes to
// GetObjectA.
int GetObjectW(HGDIOBJ object, int size, LPVOID r_data) {
    LOGFONTW logfont;
    if (!KvStandinFontGetLogFont(object, logfont))
        return GetObjectA(object, size, r_data);
    if (r_data == nullptr)
        return int(sizeof logfont);
    if (size < int(sizeof logfont))
        return 0;
    std::memcpy(r_data, &logfont, sizeof logfont);
    return int(sizeof logfont);
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
    Dc *dc = DcOf(handle);
    return dc != nullptr && type == OBJ_BITMAP && dc->surface == Dc::kMemory ? dc->state.bitmap : nullptr;
}

int SaveDC(HDC handle) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr)
        return 0;
    // The saved entry keeps the region it shares with the current state, and the current state
    // then gets a copy. The answer is the new depth, counted from 1, which RestoreDC takes as a
    // positive level.
    dc->saved.push_back(dc->state);
    if (dc->state.clip != nullptr) {
        // The saved clip stays as it is while the current one changes.
        std::shared_ptr<Region> copy(new Region());
        pixman_region32_copy(&copy->region, &dc->state.clip->region);
        dc->state.clip = copy;
    }
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr || dc->saved.empty())
        return FALSE;
    // A positive level counts from the oldest state, a negative one back from the newest. With
    // three states saved, 1 is index 0 and -1 is 3 - 1 = index 2.
    size_t index = saved < 0 ? dc->saved.size() - std::min<size_t>(size_t(-int64_t(saved)), dc->saved.size())
                             : size_t(saved - 1);
    if (saved == 0 || index >= dc->saved.size())
        return FALSE;
    // Copied out before the resize, which destroys this entry together with all newer ones.
    DcState state = dc->saved[index];
    dc->saved.resize(index);
    // The selection marks have to follow the bitmap, or the one left behind could be neither
    // deleted nor selected elsewhere.
    if (state.bitmap != dc->state.bitmap && dc->surface == Dc::kMemory) {
        if (Bitmap *old = BitmapOf(dc->state.bitmap))
            old->selectedInto = nullptr;
        if (Bitmap *restored = BitmapOf(state.bitmap))
            restored->selectedInto = handle;
    }
    dc->state = state;
    return TRUE;
}

int SelectClipRgn(HDC handle, HRGN region) {
    Dc *dc = DcOf(handle);
    if (dc == nullptr)
        return ERROR_REGION;
    // A null region removes the clip, so drawing reaches the whole surface again.
    if (region == nullptr) {
        dc->state.hasClip = false;
        dc->state.clip.reset();
        return SIMPLEREGION;
    }
    pixman_region32_t *given = KvStandinRegionOf(region);
    if (given == nullptr)
        return ERROR_REGION;
    // A copy is taken, so the caller may change or delete its region afterwards. A new object is
    // made each time, which leaves saved states that share the old clip untouched.
    std::shared_ptr<Region> copy(new Region());
    pixman_region32_copy(&copy->region, given);
    dc->state.clip = copy;
    dc->state.hasClip = true;
    return KvStandinRegionKind(copy->region);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO *info, UINT usage, LPVOID *r_bits, HANDLE section, DWORD) {
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biPlanes != 1)
        return nullptr;
    const BITMAPINFOHEADER &header = info->bmiHeader;
    if (header.biBitCount == 32) {
        bool rgb = header.biCompression == BI_RGB;
        // The header size is tested before the masks are read, since a shorter header does not
        // reach that far. Only the masks that match BI_RGB's own byte order are accepted.
        bool masks = header.biCompression == BI_BITFIELDS && header.biSize >= sizeof(BITMAPV4HEADER);
        if (masks) {
            const BITMAPV4HEADER *v4 = reinterpret_cast<const BITMAPV4HEADER *>(info);
            masks = v4->bV4RedMask == 0xFF0000 && v4->bV4GreenMask == 0xFF00 && v4->bV4BlueMask == 0xFF;
        }
        if (!rgb && !masks)
            return nullptr;
    } else if (header.biBitCount != 1 || header.biCompression != BI_RGB) {
        return nullptr;
    }
    // INT32_MIN is refused because its absolute value does not fit an int. Otherwise the sign
    // gives the row order: negative means top-down.
    if (header.biHeight == 0 || header.biHeight == INT32_MIN)
        return nullptr;
    std::unique_ptr<Bitmap> bitmap =
        NewBitmap(header.biWidth, std::abs(header.biHeight), header.biBitCount, header.biHeight < 0);
    if (bitmap == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap->isSection = true;
    // The pointer leads into the bitmap's own words and holds until DeleteObject. Passing the
    // bitmap on to the table moves only its owner, not the pixels.
    if (r_bits != nullptr)
        *r_bits = bitmap->bytes();
    return AddBitmap(std::move(bitmap));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void *bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
        return nullptr;
    std::unique_ptr<Bitmap> bitmap = NewBitmap(width, height, uint16_t(bitsPerPixel), true);
    if (bitmap == nullptr)
        return nullptr;
    if (bits != nullptr) {
        // The rows given are word aligned for 32 bits, 16-bit aligned for 1.
        size_t given = bitsPerPixel == 32 ? size_t(width) * 4 : (size_t(width) + 15) / 16 * 2;
        // Copied row by row because the paddings differ: 33 pixels of one bit come as 6 bytes and
        // are stored in 8, with the last two left at zero.
        for (int32_t y = 0; y < height; y++)
            std::memcpy(bitmap->bytes() + size_t(y) * bitmap->stride,
                        static_cast<const uint8_t *>(bits) + size_t(y) * given, std::min(given, bitmap->stride));
    }
    return AddBitmap(std::move(bitmap));
}

int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, LPVOID r_bits, BITMAPINFO *x_info, UINT usage) {
    Bitmap *bitmap = BitmapOf(handle);
    if (bitmap == nullptr || x_info == nullptr || usage != DIB_RGB_COLORS || bitmap->bits != 32)
        return 0;
    BITMAPINFOHEADER &header = x_info->bmiHeader;
    // Without a buffer the call only describes the bitmap in the header, with a negative height
    // for top-down rows.
    if (r_bits == nullptr) {
        header.biWidth = bitmap->width;
        header.biHeight = bitmap->topDown ? -bitmap->height : bitmap->height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = DWORD(bitmap->stride * size_t(bitmap->height));
        return 1;
    }
    // No conversion is made: depth, compression and width have to match the bitmap, and the height
    // may differ.
    if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth != bitmap->width)
        return 0;
    bool topDown = header.biHeight < 0;
    int32_t height = std::min<int32_t>(bitmap->height, std::abs(header.biHeight));
    UINT copied = 0;
    for (UINT line = start; line < start + lines && line < UINT(height); line++, copied++) {
        // Line 0 of the caller's buffer is its top row when it is top-down.
        int32_t y = topDown ? int32_t(line) : height - 1 - int32_t(line);
        std::memcpy(static_cast<uint8_t *>(r_bits) + size_t(line - start) * size_t(bitmap->width) * 4,
                    bitmap->row(y), size_t(bitmap->width) * 4);
    }
    return int(copied);
}

// Onto a printer's page: the source's pixels as they are.
BOOL BlitToPrinter(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                   int sourceWidth, int sourceHeight) {
    KvStandinDcPixels from;
    if (!KvStandinDcPixelsOf(source, from) || sourceWidth <= 0 || sourceHeight <= 0)
        return FALSE;
    int32_t left = sourceX - from.originX, top = sourceY - from.originY;
    // The printer code gets a bare pointer and a size, so the whole source rectangle must lie
    // inside the surface. Unlike Blit, nothing is trimmed to fit.
    if (left < 0 || top < 0 || uint32_t(left + sourceWidth) > from.width || uint32_t(top + sourceHeight) > from.height)
        return FALSE;
    return KvStandinPrinterDrawPixels(destination, x, y, width, height,
                                      from.pixels + size_t(top) * from.strideWords + size_t(left), from.strideWords,
                                      uint32_t(sourceWidth), uint32_t(sourceHeight))
               ? TRUE
               : FALSE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (KvStandinIsPrinterDc(destination))
        return rop == SRCCOPY && BlitToPrinter(destination, x, y, width, height, source, sourceX, sourceY, width, height);
    // CAPTUREBLT asks for layered windows to be included; ComposeDesktop draws them already, so
    // the flag is dropped.
    return Blit(destination, x, y, width, height, source, sourceX, sourceY, width, height, rop & ~CAPTUREBLT);
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    if (KvStandinIsPrinterDc(destination))
        return rop == SRCCOPY &&
               BlitToPrinter(destination, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight);
    return Blit(destination, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                rop & ~CAPTUREBLT);
}

HICON CreateIconIndirect(ICONINFO *info) {
    if (info == nullptr)
        return nullptr;
    Bitmap *colour = BitmapOf(info->hbmColor);
    // The mask has to be a bitmap, but its contents are not read; transparency comes from the
    // colour bitmap's own pixels.
    if (colour == nullptr || colour->bits != 32 || BitmapOf(info->hbmMask) == nullptr)
        return nullptr;
    std::unique_ptr<Icon> icon(new Icon());
    icon->isIcon = info->fIcon != FALSE;
    icon->width = uint32_t(colour->width);
    icon->height = uint32_t(colour->height);
    // An icon's hot spot is its centre. A cursor's is held inside the picture: 40 on a width of 32
    // becomes 31.
    icon->hotX = icon->isIcon ? icon->width / 2 : std::min<uint32_t>(info->xHotspot, icon->width - 1);
    icon->hotY = icon->isIcon ? icon->height / 2 : std::min<uint32_t>(info->yHotspot, icon->height - 1);
    // Reading through row() puts bottom-up bitmaps in top-down order and copies the pixels, so the
    // caller may delete both bitmaps afterwards.
    for (int32_t y = 0; y < colour->height; y++)
        icon->pixels.insert(icon->pixels.end(), colour->row(y), colour->row(y) + colour->width);
    HANDLE handle = MakeHandle(kIcon);
    TheTable().icons[reinterpret_cast<uintptr_t>(handle)] = std::move(icon);
    return handle;
}

BOOL DestroyIcon(HICON icon) {
    if (Find(TheTable().icons, icon, kIcon) == nullptr)
        return FALSE;
    TheTable().icons.erase(reinterpret_cast<uintptr_t>(icon));
    return TRUE;
}

// The pixels are lent, not copied, and end with DestroyIcon. The outputs are left alone when the
// handle is no icon.
bool KvStandinIconPixels(HICON handle, const uint32_t *&r_pixels, uint32_t &r_width, uint32_t &r_height,
                         uint32_t &r_hotX, uint32_t &r_hotY) {
    Icon *icon = Find(TheTable().icons, handle, kIcon);
    if (icon == nullptr)
        return false;
    r_pixels = icon->pixels.data();
    r_width = icon->width;
    r_height = icon->height;
    r_hotX = icon->hotX;
    r_hotY = icon->hotY;
    return true;
}

void KvStandinGdiReset(void) {
    Table &table = TheTable();
    table.dcs.clear();
    table.bitmaps.clear();
    table.regions.clear();
    table.icons.clear();
    // Cleared along with the bitmaps, so that StockBitmap makes a new one instead of answering a
    // dead handle. The counter is not set back, so handles from before the reset do not match new
    // objects.
    table.stockBitmap = nullptr;
    table.desktop.clear();
    KvStandinSurfaceDrop(nullptr);
}
