/*
 * Reads the root's pixels into a CGImage, and lets a person drag a rectangle over a still copy of
 * the screen. The whole drag runs inside track: it reads the screen, covers the root with its own
 * window, takes the grab, then works through the input that take has queued until the button goes
 * up. m_inputLock guards that queue alone; the rest of the state belongs to the thread in track.
 * showBox composes into m_shown from the unchanged m_screen, and putArea sends the changed part to
 * the window.
 */
#include "platform/macos/standin/x11/x11_mac_screen.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/shared/x11/x11_screen_pixels.h"

namespace {

constexpr auto kTick = std::chrono::milliseconds(30);
constexpr uint32_t kBoxFill = 0x808080, kBoxEdge = 0xFFFFFF;

void FreePixels(void *info, const void *, size_t) { delete static_cast<std::vector<uint32_t> *>(info); }

// The colour half over the pixel, as the overlay's half-clear box is.
uint32_t HalfOver(uint32_t pixel, uint32_t colour) {
    // Averages each channel, rounding up: 0x80 over 0x00 gives (0 + 128 + 1) / 2 = 64. The result
    // is opaque.
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        result |= ((((pixel >> shift) & 0xFF) + ((colour >> shift) & 0xFF) + 1) / 2) << shift;
    return result;
}

// Holds far-off values at the ends of the range instead of letting them wrap: 40000 becomes 32767,
// not a negative number.
int16_t Clamp16(int32_t value) { return int16_t(std::clamp(value, -32768, 32767)); }

} // namespace

CGImageRef KvX11MacCaptureScreen(Display *display, const KvRectangle &area) {
    auto pixels = std::make_unique<std::vector<uint32_t>>();
    if (!KvX11ReadScreen(display, KvX11Rect{area.x, area.y, area.width, area.height}, *pixels))
        return nullptr;
    CGDataProviderRef provider =
        CGDataProviderCreateWithData(pixels.get(), pixels->data(), pixels->size() * 4, FreePixels);
    if (provider == nullptr)
        return nullptr;
    // From here the provider owns the vector and FreePixels deletes it. Released any earlier, it
    // would leak when no provider could be made.
    pixels.release();
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    CGImageRef image = CGImageCreate(area.width, area.height, 8, 32, size_t(area.width) * 4, space,
                                     kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst, provider, nullptr,
                                     false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

void KvX11SnapshotOverlay::take(KvX11MenuInput input) {
    std::lock_guard<std::mutex> guard(m_inputLock);
    m_input.push_back(std::move(input));
    m_inputArrived.notify_one();
}

bool KvX11SnapshotOverlay::track(KvPoint &r_start, KvPoint &r_current) {
    int screen = DefaultScreen(m_display);
    m_width = uint32_t(DisplayWidth(m_display, screen));
    m_height = uint32_t(DisplayHeight(m_display, screen));
    // Lets the server finish what this connection has already sent, so that the picture read next
    // includes it.
    XSync(m_display, False);
    if (!KvX11ReadScreen(m_display, KvX11Rect{0, 0, m_width, m_height}, m_screen))
        return false;
    m_shown = m_screen;
    m_pressed = m_done = false;
    // An empty box tells the first showBox that there is nothing to take away. The fields are set
    // afresh here because the same overlay can track more than once.
    std::fill(std::begin(m_box), std::end(m_box), 0);

    Cursor crosshair = XCreateFontCursor(m_display, XC_crosshair);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // Without a background the server paints nothing on mapping, so the screen does not flash
    // before the picture is put.
    attributes.background_pixmap = None;
    attributes.cursor = crosshair;
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, m_width, m_height, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWCursor, &attributes);
    XClassHint classHint{const_cast<char *>("halvex-mac"), const_cast<char *>("HalvexSnapshot")};
    XSetClassHint(m_display, m_window, &classHint);
    XMapRaised(m_display, m_window);
    // Put after the mapping, since X discards what is drawn into a window that is not mapped.
    putArea(0, 0, int32_t(m_width), int32_t(m_height));
    XSync(m_display, False);
    bool grabbed = m_reader.grabForMenu(m_window, this);
    if (grabbed) {
        // Named once it takes the pointer: a press from then on is its.
        XStoreName(m_display, m_window, "Halvex snapshot");
        XSync(m_display, False);
    }
    // Without the grab the loop is skipped, but the cleanup below still runs.
    while (grabbed && !m_done) {
        std::deque<KvX11MenuInput> input;
        {
            std::unique_lock<std::mutex> lock(m_inputLock);
            // The wait ends on input or after 30 ms, so m_service keeps running while the pointer
            // rests.
            m_inputArrived.wait_for(lock, kTick, [this] { return !m_input.empty(); });
            // Taking the whole queue at once lets the events be handled, and m_service run,
            // without the lock, so take is not held up meanwhile.
            input.swap(m_input);
        }
        for (const KvX11MenuInput &one : input) {
            // Whatever was queued behind the release is no part of this drag.
            if (m_done)
                break;
            KvPoint point{Clamp16(one.rootX), Clamp16(one.rootY)};
            if (one.kind == KvX11MenuInput::kPress && one.button == 1) {
                m_pressed = true;
                m_start = m_current = point;
                showBox(true);
            } else if (one.kind == KvX11MenuInput::kMotion && m_pressed) {
                m_current = point;
                showBox(true);
            } else if (one.kind == KvX11MenuInput::kRelease && one.button == 1 && m_pressed) {
                m_current = point;
                m_done = true;
            }
        }
        if (m_service)
            m_service();
    }
    // The box goes first, so that what the overlay leaves behind until
    // the windows below draw again is the screen as it was.
    showBox(false);
    XSync(m_display, False);
    if (grabbed)
        m_reader.releaseMenuGrab();
    XDestroyWindow(m_display, m_window);
    XFreeCursor(m_display, crosshair);
    XSync(m_display, False);
    m_window = 0;
    m_screen.clear();
    m_shown.clear();
    {
        // Input can still arrive between the last swap and the end of the grab; left in the queue,
        // it would be taken for the start of the next drag.
        std::lock_guard<std::mutex> guard(m_inputLock);
        m_input.clear();
    }
    r_start = m_start;
    r_current = m_current;
    return grabbed;
}

void KvX11SnapshotOverlay::showBox(bool shown) {
    int32_t box[4] = {0, 0, 0, 0};
    if (shown) {
        // Sorts the two corners, so a drag may go in any direction: from (100, 50) to (40, 80) the
        // box is 40, 50, 100, 80. Right and bottom are exclusive, which is why they may equal the
        // screen's size, and a press without movement gives an empty box.
        box[0] = std::clamp<int32_t>(std::min(m_start.x, m_current.x), 0, int32_t(m_width));
        box[1] = std::clamp<int32_t>(std::min(m_start.y, m_current.y), 0, int32_t(m_height));
        box[2] = std::clamp<int32_t>(std::max(m_start.x, m_current.x), 0, int32_t(m_width));
        box[3] = std::clamp<int32_t>(std::max(m_start.y, m_current.y), 0, int32_t(m_height));
    }
    bool hadBox = m_box[0] < m_box[2] && m_box[1] < m_box[3];
    bool hasBox = box[0] < box[2] && box[1] < box[3];
    if (!hadBox && !hasBox)
        return;
    // The area to redraw spans both the old and the new box. When the right edge moves back from
    // 100 to 70, columns 70 to 99 lie outside the new box and get their screen pixels back.
    int32_t left = hadBox ? m_box[0] : box[0], top = hadBox ? m_box[1] : box[1];
    int32_t right = hadBox ? m_box[2] : box[2], bottom = hadBox ? m_box[3] : box[3];
    if (hadBox && hasBox) {
        left = std::min(left, box[0]), top = std::min(top, box[1]);
        right = std::max(right, box[2]), bottom = std::max(bottom, box[3]);
    }
    for (int32_t y = top; y < bottom; y++) {
        size_t row = size_t(y) * m_width;
        for (int32_t x = left; x < right; x++) {
            // Starts from the untouched screen, not from m_shown, or the box would be blended over
            // itself again with each motion.
            uint32_t pixel = m_screen[row + size_t(x)];
            if (hasBox && x >= box[0] && x < box[2] && y >= box[1] && y < box[3]) {
                bool edge = x == box[0] || x == box[2] - 1 || y == box[1] || y == box[3] - 1;
                pixel = HalfOver(pixel, edge ? kBoxEdge : kBoxFill);
            }
            m_shown[row + size_t(x)] = pixel;
        }
    }
    std::copy(std::begin(box), std::end(box), std::begin(m_box));
    putArea(left, top, right, bottom);
}

void KvX11SnapshotOverlay::putArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left >= right || top >= bottom)
        return;
    // The image describes the whole of m_shown without copying it; XPutImage below picks out the
    // changed rectangle, at the same place in image and window.
    XImage *image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0,
                                 reinterpret_cast<char *>(m_shown.data()), m_width, m_height, 32, int(m_width * 4));
    if (image == nullptr)
        return;
    // The words are in this machine's order; Xlib swaps for the server.
    image->byte_order = LSBFirst;
    XPutImage(m_display, m_window, DefaultGC(m_display, DefaultScreen(m_display)), image, left, top, left, top,
              unsigned(right - left), unsigned(bottom - top));
    // XDestroyImage would free the data, which belongs to m_shown.
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(m_display);
}
