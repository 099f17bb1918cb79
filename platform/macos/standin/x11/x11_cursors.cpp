// X cursors of the stand-in's cursors.
#include "platform/macos/standin/x11/x11_cursors.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstring>

namespace {

Cursor PictureCursor(Display *display, uint32_t width, uint32_t height, uint32_t hotX, uint32_t hotY,
                     const uint32_t *pixels) {
    XcursorImage *image = XcursorImageCreate(int(width), int(height));
    if (image == nullptr)
        return None;
    image->xhot = hotX;
    image->yhot = hotY;
    // Both are premultiplied 0xAARRGGBB words.
    std::memcpy(image->pixels, pixels, size_t(width) * height * 4);
    // The loaded cursor does not refer to the image, so the image can be destroyed whether or not
    // loading worked; a failure comes back as None.
    Cursor cursor = XcursorImageLoadCursor(display, image);
    XcursorImageDestroy(image);
    return cursor;
}

} // namespace

KvX11Cursors::KvX11Cursors(Display *display) : m_display(display) {}

// Freeing needs the connection, so the display must still be open when this object is destroyed.
KvX11Cursors::~KvX11Cursors() {
    for (auto &entry : m_pictures)
        XFreeCursor(m_display, entry.second);
    for (Cursor cursor : {m_arrow, m_crosshair, m_iBeam, m_hidden})
        if (cursor != None)
            XFreeCursor(m_display, cursor);
}

Cursor KvX11Cursors::standard(KvStandinCursorShape shape) {
    switch (shape) {
    case kKvStandinCursorCrosshair:
        if (m_crosshair == None)
            m_crosshair = XCreateFontCursor(m_display, XC_crosshair);
        return m_crosshair;
    case kKvStandinCursorIBeam:
        if (m_iBeam == None)
            m_iBeam = XCreateFontCursor(m_display, XC_xterm);
        return m_iBeam;
    case kKvStandinCursorHidden:
        if (m_hidden == None) {
            // One pixel with zero alpha is fully transparent, so the pointer disappears over the
            // window.
            uint32_t clear = 0;
            m_hidden = PictureCursor(m_display, 1, 1, 0, 0, &clear);
        }
        return m_hidden;
    // A picture shape also lands here, which makes the arrow the fallback when its picture could
    // not be loaded.
    default:
        if (m_arrow == None)
            m_arrow = XCreateFontCursor(m_display, XC_left_ptr);
        return m_arrow;
    }
}

void KvX11Cursors::define(Window xid, const KvStandinCursor *cursor) {
    Cursor shown = None, picture = None;
    if (cursor != nullptr && cursor->shape == kKvStandinCursorPicture)
        shown = picture = PictureCursor(m_display, cursor->width, cursor->height, cursor->hotX, cursor->hotY,
                                        cursor->pixels.data());
    if (shown == None)
        shown = standard(cursor != nullptr ? cursor->shape : kKvStandinCursorArrow);
    XDefineCursor(m_display, xid, shown);
    // This runs before the new picture is recorded: with no older entry, the search would
    // otherwise find the new cursor and free it. It also keeps at most one entry per window.
    forget(xid);
    if (picture != None)
        m_pictures.emplace_back(xid, picture);
}

void KvX11Cursors::forget(Window xid) {
    auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                              [xid](const std::pair<Window, Cursor> &entry) { return entry.first == xid; });
    // A window showing a shared shape has no entry, so nothing is freed under other windows using
    // that shape.
    if (found == m_pictures.end())
        return;
    // The server keeps a cursor while a window shows it.
    XFreeCursor(m_display, found->second);
    m_pictures.erase(found);
}
