// KvWinTheme's drawing: the records of a widget (composites for combo
// boxes, scroll bars, progress bars and sliders; frames and insides of
// edits; tabs moved over their neighbours), the paint routine, and the
// item renderer that paints a record at device resolution through a DIB
// section and composites it, transparent where nothing was painted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/drawing/drawing_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"
#include "platform/windows/engine/win_theme.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

// Turns widgets into draw records and paints such records through UxTheme. drawWidget either fills
// one record itself or splits a composite widget into pieces, which drawPiece turns into records;
// both hand them to the drawing context through Draw. On the painting side, Render scales a record
// to device pixels, has paintRecord draw it into a temporary bitmap and composites the result. A
// record carries its theme handle, which must therefore stay open until the record has been
// painted. Render takes the theme from g_theme, not from the record.
constexpr uint32_t kDisabled = 0x01;
constexpr uint32_t kHighlighted = 0x04;
constexpr uint32_t kOverControl = 0x40;
constexpr uint32_t kHorizontal = 0x4000;
// A tab's place among its neighbours, in its state word.
constexpr uint32_t kTabSelected = 0x2000;
// Has the same value as kHorizontal, but is tested in the state word, while kHorizontal belongs to
// the attributes.
constexpr uint32_t kTabNextSelected = 0x4000;
constexpr uint32_t kTabFirst = 0x8000;
// Has to be one of the two kinds that Render accepts.
constexpr int32_t kWidgetRecord = 9;
// Device pixels a record may cover on either side.
constexpr int64_t kLargestSide = 8192;

// Takes 64-bit values so that callers can subtract freely: a width of 1 less 2 becomes 0, not
// 65535.
KvRectangle Rect(int64_t x, int64_t y, int64_t w, int64_t h) {
    return KvRectangle{int16_t(x), int16_t(y), uint16_t(std::max<int64_t>(w, 0)), uint16_t(std::max<int64_t>(h, 0))};
}

bool IsEmpty(const KvRectangle &rect) {
    return rect.width == 0 || rect.height == 0;
}

// Moving by the origin puts the record's corner at 0,0 of a bitmap no larger than the record.
RECT ToRect(const KvRectangle &rect, POINT origin) {
    return RECT{LONG(rect.x) - origin.x, LONG(rect.y) - origin.y, LONG(rect.x) + rect.width - origin.x,
                LONG(rect.y) + rect.height - origin.y};
}

// Clipped to the part, which is all it paints: a printed page bands no more.
bool Draw(KvDrawingContext *context, const KvWinThemeDrawRecord &record) {
    // The clip must end with this record, as the next piece of a composite lies elsewhere.
    context->save();
    context->clipToRect(record.rect);
    bool drawn = context->drawTheme(kWidgetRecord, &record);
    context->restore();
    return drawn;
}

// The rectangle under a scale-and-translate transform, rounded outwards.
KvRectangle ToDevice(const KvRectangle &rect, const KvGAffineTransform &t) {
    // Reads the scale and offset terms alone, so rotation or shear is not honoured; the minimum
    // and maximum below cope with a flipped axis. With scale 1.5 and no offset, x 1 and width 3
    // span 1.5 to 6, rounded outwards to 1 and 6, a width of 5.
    double x0 = t.a * rect.x + t.tx, y0 = t.d * rect.y + t.ty;
    double x1 = t.a * (rect.x + rect.width) + t.tx, y1 = t.d * (rect.y + rect.height) + t.ty;
    int64_t left = int64_t(std::floor(std::min(x0, x1))), top = int64_t(std::floor(std::min(y0, y1)));
    int64_t right = int64_t(std::ceil(std::max(x0, x1))), bottom = int64_t(std::ceil(std::max(y0, y1)));
    // Keeps the corner within what int16_t holds before Rect narrows it, and the size within
    // kLargestSide, which bounds the bitmap Render allocates.
    left = std::clamp<int64_t>(left, INT16_MIN, INT16_MAX), top = std::clamp<int64_t>(top, INT16_MIN, INT16_MAX);
    return Rect(left, top, std::min(right - left, kLargestSide), std::min(bottom - top, kLargestSide));
}

bool Render(KvGContextRef context, int32_t kind, const void *data) {
    // A record can be painted only while the current theme is a KvWinTheme, whose entry points
    // paintRecord uses.
    auto *theme = dynamic_cast<KvWinTheme *>(g_theme);
    if (theme == nullptr || (kind != 9 && kind != 10))
        return false;
    KvWinThemeDrawRecord record;
    // Copied out instead of cast, so the data need not be aligned for the record.
    std::memcpy(&record, data, sizeof record);
    KvGAffineTransform transform = KvGContextGetDeviceTransform(context);
    KvWinThemeDrawRecord device = record;
    device.rect = ToDevice(record.rect, transform);
    device.clip = ToDevice(record.clip, transform);
    device.excluded = ToDevice(record.excluded, transform);
    // Nothing to paint counts as success, and no bitmap of zero size is requested.
    if (IsEmpty(device.rect))
        return true;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = device.rect.width;
    // A negative height makes the rows run from top to bottom.
    info.bmiHeader.biHeight = -LONG(device.rect.height);
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the raster's stride below is exactly width times 4.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = bitmap != nullptr ? CreateCompatibleDC(nullptr) : nullptr;
    bool painted = false;
    if (dc != nullptr) {
        HGDIOBJ previous = SelectObject(dc, bitmap);
        painted = theme->paintRecord(dc, device, POINT{device.rect.x, device.rect.y});
        // The bitmap has to leave the DC before it can be deleted; its bits stay valid for the
        // compositing below.
        SelectObject(dc, previous);
        DeleteDC(dc);
    }
    if (painted) {
        // The raster points straight into the bitmap's memory, which is why the bitmap is deleted
        // after the draw call.
        KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, device.rect.width, device.rect.height,
                            uint32_t(device.rect.width) * 4, bits};
        // The device pixels over the record's rectangle in user space.
        KvGRectangle destination = {float(record.rect.x), float(record.rect.y), float(record.rect.width),
                                    float(record.rect.height)};
        // The context's transform scales the destination up again: at scale 1.5 a record 10 wide
        // at x 0 has 15 pixels, drawn into 10 units that cover 15 device pixels.
        KvGContextDrawPixels(context, raster, destination, 0);
    }
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    return painted;
}

// Must equal the number of bytes Render copies from its data.
uint32_t RecordSize(void) {
    return sizeof(KvWinThemeDrawRecord);
}

} // namespace

const KvThemeItemRenderer kKvWinThemeItemRenderer = {RecordSize, Render};

bool KvWinTheme::paintRecord(HDC dc, const KvWinThemeDrawRecord &record, POINT origin) {
    if (m_drawBackground == nullptr)
        return false;
    RECT rect = ToRect(record.rect, origin), clip = ToRect(record.clip, origin);
    HRGN region = nullptr;
    int saved = 0;
    // The exclusion becomes a clip region: the record's rectangle with the excluded one cut out.
    if (record.exclude != 0) {
        RECT excluded = ToRect(record.excluded, origin);
        region = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
        HRGN hole = CreateRectRgn(excluded.left, excluded.top, excluded.right, excluded.bottom);
        CombineRgn(region, region, hole, RGN_DIFF);
        DeleteObject(hole);
        // Saving first lets the clip be undone below, so the DC goes back to the caller as it
        // came. SelectClipRgn works on a copy, so the region still has to be deleted here.
        saved = SaveDC(dc);
        SelectClipRgn(dc, region);
    }
    bool drawn = m_drawBackground(record.theme, dc, record.part, record.state, &rect, &clip) == S_OK;
    if (saved != 0)
        RestoreDC(dc, saved);
    if (region != nullptr)
        DeleteObject(region);
    return drawn;
}

// Builds a fresh draw info with no attributes and no extra values, so a piece is described by
// type, state and active part alone. Composite callers ignore the result: a piece the theme lacks
// is left out and the others are still drawn.
bool KvWinTheme::drawPiece(KvDrawingContext *context, uint32_t type, uint32_t state, uint32_t activePart,
                           const KvRectangle &rect) {
    KvThemeDrawInfo piece = {};
    piece.widgetType = type;
    piece.state = state;
    piece.part = activePart;
    HTHEME theme = classHandle(KvWinThemeClassOf(type, versionAtLeast(6, 0)));
    int32_t part = 0, partState = 0;
    if (theme == nullptr || !KvWinThemeGetPartAndState(piece, part, partState) || part == 0)
        return false;
    KvWinThemeDrawRecord record = {theme, part, partState, rect, rect, 0, {}};
    return Draw(context, record);
}

bool KvWinTheme::drawWidget(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect) {
    uint32_t type = info.widgetType;
    bool vista = versionAtLeast(6, 0);
    HTHEME theme = classHandle(KvWinThemeClassOf(type, vista));
    int32_t part = 0, state = 0;
    if (context == nullptr || theme == nullptr || m_drawBackground == nullptr ||
        !KvWinThemeGetPartAndState(info, part, state))
        return false;
    switch (type) {
    case 6:
        // The full-size piece goes first and the 15 pixel wide button over it, ending 2 pixels
        // before the right edge: in a width of 100 it covers 83 to 98.
        drawPiece(context, 8, info.state, 0, rect);
        drawPiece(context, 7, info.state, 0, Rect(int64_t(rect.x) + rect.width - 17, rect.y, 15, rect.height));
        return true;
    case 9: {
        KvThemeDrawInfo layout = info;
        KvRectangle button = rect;
        layout.part = 7;
        // Part 7 with selector 10 yields the square button at the right end.
        getWidgetRect(layout, 10, rect, button);
        drawPiece(context, 10, info.state, 0, button);
        KvThemeDrawInfo frame = info;
        frame.widgetType = 11;
        // The frame is drawn last over the whole rectangle. As type 11 its record leaves out the
        // inside, so the button painted there survives.
        return drawWidget(context, frame, rect);
    }
    case 19:
    case 24: return drawBar(context, info, rect);
    case 44: return drawProgress(context, info, rect);
    case 49: return drawSlider(context, info, rect);
    default: break;
    }
    KvWinThemeDrawRecord record = {theme, part, state, rect, rect, 0, {}};
    if (type == 11 || type == 17 || type == 18) {
        KvThemeDrawInfo inside = info;
        // Part 0 keeps getWidgetRect off its special case for part 8 of type 11, so the theme's
        // own content rectangle is returned. If there is none, content stays the full rectangle.
        inside.part = 0;
        KvRectangle content = rect;
        getWidgetRect(inside, 9, rect, content);
        if (type == 18) {
            // Type 18 paints just the inside, the reverse of the two frame types below.
            record.clip = content;
        } else {
            // The hole is one pixel smaller on each side than the content, so the frame also
            // paints the content's outermost ring. Content at 2,2 of 96 by 18 leaves out 3,3 of 94
            // by 16.
            record.exclude = 1;
            record.excluded = Rect(int64_t(content.x) + 1, int64_t(content.y) + 1, int64_t(content.width) - 2,
                                   int64_t(content.height) - 2);
        }
    } else if (type == 15) {
        bool highlighted = (info.state & kHighlighted) != 0;
        // A highlighted first tab reaches 2 pixels further left and one row lower, but the clip
        // holds back that extra row. Tabs that are not highlighted lose their own bottom row
        // instead.
        if ((info.state & kTabFirst) != 0 && highlighted) {
            record.rect = Rect(int64_t(rect.x) - 2, rect.y, int64_t(rect.width) + 2, int64_t(rect.height) + 1);
            record.clip = Rect(record.rect.x, record.rect.y, record.rect.width, int64_t(record.rect.height) - 1);
        } else if (!highlighted) {
            record.clip = Rect(rect.x, rect.y, rect.width, int64_t(rect.height) - 1);
        }
        if ((info.state & (kTabSelected | kTabNextSelected)) != 0) {
            // Adds 2 pixels of width, on the left unless the next tab is the selected one: x 50
            // and width 40 become 48 and 42, or 50 and 42. The record's clip is not widened with
            // it, so the part is stretched while the painted area keeps its limits.
            bool moves = (info.state & kTabNextSelected) == 0;
            record.rect = Rect(int64_t(record.rect.x) - (moves ? 2 : 0), record.rect.y,
                               int64_t(record.rect.width) + 2, record.rect.height);
        }
    } else if (type >= 56 && type <= 59 && KvThemeDrawInfoGetLabelBox(info, record.excluded)) {
        record.exclude = 1;
    }
    return Draw(context, record);
}

bool KvWinTheme::drawBar(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect) {
    if (info.widgetType == 24 && info.extra == nullptr)
        return false;
    bool vertical = (info.attributes & kHorizontal) == 0;
    KvWinThemeBarLayout layout;
    layOut(info, rect, layout);
    // Pieces other than the active one show at most the disabled bit and, from 6.0 on, the pointer
    // being over the control. The full state, with its pressed look, goes to the piece whose
    // number equals info.part.
    uint32_t idle = info.state & kDisabled;
    if (versionAtLeast(6, 0))
        idle |= info.state & kOverControl;
    auto stateOf = [&](uint32_t piece) { return info.part == piece ? info.state : idle; };
    if (layout.shortBar) {
        // The last number before the rectangle, 11 to 14, goes in as the active part and tells the
        // four arrows of type 61 apart.
        drawPiece(context, 61, stateOf(2), vertical ? 11 : 14, layout.decrementArrow);
        drawPiece(context, 61, stateOf(3), vertical ? 12 : 13, layout.incrementArrow);
        return true;
    }
    drawPiece(context, vertical ? 27 : 29, stateOf(2), 0, layout.decrementArrow);
    if (!IsEmpty(layout.decrementTrack))
        drawPiece(context, vertical ? 25 : 26, stateOf(4), 0, layout.decrementTrack);
    if (!IsEmpty(layout.thumb)) {
        drawPiece(context, vertical ? 31 : 32, stateOf(6), 0, layout.thumb);
        SIZE gripper = {0, 0};
        if (partSize(kKvWinThemeScrollbar, vertical ? 9 : 8, TS_TRUE, gripper)) {
            int64_t along = vertical ? gripper.cy : gripper.cx;
            int64_t thumbLength = vertical ? layout.thumb.height : layout.thumb.width;
            // The gripper is drawn when the thumb is longer than it along the bar. A gripper of 8
            // by 9 on a vertical thumb of 17 by 40 sits 4 pixels in and 15 down.
            if (thumbLength > along) {
                KvRectangle centred =
                    Rect(int64_t(layout.thumb.x) + (int64_t(layout.thumb.width) - gripper.cx) / 2,
                         int64_t(layout.thumb.y) + (int64_t(layout.thumb.height) - gripper.cy) / 2, gripper.cx,
                         gripper.cy);
                drawPiece(context, vertical ? 33 : 34, stateOf(6), 0, centred);
            }
        }
    }
    if (!IsEmpty(layout.incrementTrack))
        drawPiece(context, vertical ? 25 : 26, stateOf(5), 0, layout.incrementTrack);
    drawPiece(context, vertical ? 28 : 30, stateOf(3), 0, layout.incrementArrow);
    return true;
}

bool KvWinTheme::drawProgress(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect) {
    if (info.extra == nullptr)
        return false;
    bool vertical = (info.attributes & kHorizontal) == 0;
    uint32_t barType = vertical ? 46 : 45;
    drawPiece(context, barType, info.state & kDisabled, 0, rect);
    KvThemeDrawInfo bar = info;
    bar.widgetType = barType;
    bar.state = info.state & kDisabled;
    // Starts empty, so without a content rectangle from the theme the trough drawn above is all
    // that appears.
    KvRectangle content = {0, 0, 0, 0};
    getWidgetRect(bar, 9, rect, content);
    if (IsEmpty(content))
        return true;
    KvRectangle filled = KvWinThemeProgressFill(content, static_cast<const double *>(info.extra), vertical);
    if (!IsEmpty(filled))
        drawPiece(context, vertical ? 48 : 47, info.state & kDisabled, 0, filled);
    return true;
}

bool KvWinTheme::drawSlider(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect) {
    if (info.extra == nullptr)
        return false;
    bool vertical = (info.attributes & kHorizontal) == 0;
    KvWinThemeBarLayout layout;
    layOut(info, rect, layout);
    uint32_t trackType = vertical ? 50 : 51;
    SIZE track = {0, 0};
    partSize(kKvWinThemeTrackbar, vertical ? 2 : 1, TS_TRUE, track);
    // Both sides of the thumb are one drawn piece, so activity in either lights the whole track.
    bool trackActive = info.part == 4 || info.part == 5;
    uint32_t trackState = trackActive ? info.state : info.state & kDisabled;
    // Without a thumb the track is centred in the whole rectangle. A vertical track 4 wide in a
    // width of 20 starts 8 pixels in.
    KvRectangle centreLine = IsEmpty(layout.thumb) ? rect : layout.thumb;
    KvRectangle trackRect =
        vertical ? Rect(int64_t(centreLine.x) + (int64_t(centreLine.width) - track.cx) / 2, rect.y, track.cx,
                        rect.height)
                 : Rect(rect.x, int64_t(centreLine.y) + (int64_t(centreLine.height) - track.cy) / 2, rect.width,
                        track.cy);
    // The track runs the full length, so the thumb has to be drawn after it to lie on top.
    drawPiece(context, trackType, trackState, 0, trackRect);
    if (!IsEmpty(layout.thumb))
        drawPiece(context, vertical ? 53 : 52, info.part == 6 ? info.state : info.state & kDisabled, 0,
                  layout.thumb);
    return true;
}
