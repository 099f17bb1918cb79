/*
 * Turns a cursor description into an X cursor and sets it on a window. Font glyphs, theme cursors
 * and the hidden cursor are made on first use and shared by all windows until destruction. A
 * picture cursor belongs to one window and is freed when that window gets another cursor or is
 * forgotten. Whatever cannot be made falls back to the font's arrow.
 */
#include "platform/shared/x11/x11_cursors.h"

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
    // The copy takes width * height words without gaps, so the caller's rows must have no padding.
    image->yhot = hotY;
    // Both are premultiplied 0xAARRGGBB words.
    std::memcpy(image->pixels, pixels, size_t(width) * height * 4);
    Cursor cursor = XcursorImageLoadCursor(display, image);
    XcursorImageDestroy(image);
    return cursor;
}

} // namespace

KvX11Cursors::KvX11Cursors(Display *display) : m_display(display) {}

// Freeing needs the connection, so this object must go before the display is closed.
KvX11Cursors::~KvX11Cursors() {
    for (auto &entry : m_pictures)
        XFreeCursor(m_display, entry.second);
    for (auto &entry : m_glyphs)
        XFreeCursor(m_display, entry.second);
    for (auto &entry : m_named)
        if (entry.second != None)
            XFreeCursor(m_display, entry.second);
    if (m_hidden != None)
        XFreeCursor(m_display, m_hidden);
}

Cursor KvX11Cursors::glyph(unsigned shape) {
    auto found = m_glyphs.find(shape);
    if (found != m_glyphs.end())
        return found->second;
    Cursor cursor = XCreateFontCursor(m_display, shape);
    m_glyphs[shape] = cursor;
    return cursor;
}

Cursor KvX11Cursors::named(const char *name) {
    auto found = m_named.find(name);
    // A failed lookup is stored as None too, so a name the theme lacks is searched for only once.
    if (found == m_named.end())
        found = m_named.emplace(name, XcursorLibraryLoadCursor(m_display, name)).first;
    return found->second != None ? found->second : glyph(XC_left_ptr);
}

void KvX11Cursors::define(Window xid, const KvX11CursorSpec &cursor) {
    Cursor shown = None, picture = None;
    switch (cursor.kind) {
    case KvX11CursorSpec::kPicture:
        if (cursor.pixels != nullptr && cursor.width > 0 && cursor.height > 0)
            shown = picture =
                PictureCursor(m_display, cursor.width, cursor.height, cursor.hotX, cursor.hotY, cursor.pixels);
        break;
    case KvX11CursorSpec::kHidden:
        if (m_hidden == None) {
            // One pixel with zero alpha shows nothing.
            uint32_t clear = 0;
            m_hidden = PictureCursor(m_display, 1, 1, 0, 0, &clear);
        }
        shown = m_hidden;
        break;
    case KvX11CursorSpec::kNamed:
        if (cursor.name != nullptr)
            shown = named(cursor.name);
        break;
    case KvX11CursorSpec::kFontGlyph:
        shown = glyph(cursor.glyph);
        break;
    }
    if (shown == None)
        shown = glyph(XC_left_ptr);
    // The new cursor is set before the old picture is freed. The new picture is recorded only
    // after forget(), which would otherwise find and free it; this also keeps at most one entry
    // for a window.
    XDefineCursor(m_display, xid, shown);
    forget(xid);
    if (picture != None)
        m_pictures.emplace_back(xid, picture);
}

void KvX11Cursors::forget(Window xid) {
    auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                              [xid](const std::pair<Window, Cursor> &entry) { return entry.first == xid; });
    if (found == m_pictures.end())
        return;
    // The server keeps a cursor while a window shows it.
    XFreeCursor(m_display, found->second);
    m_pictures.erase(found);
}
