// Cursors of X windows: a glyph of the cursor font, a cursor of the
// Xcursor theme by name (the cursor font's arrow when the theme has none),
// an empty picture for a hidden pointer, or a picture's pixels through
// Xcursor. Main thread's connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct KvX11CursorSpec {
    enum Kind { kFontGlyph, kNamed, kHidden, kPicture } kind = kFontGlyph;
    // kFontGlyph: an XC_ value of <X11/cursorfont.h>.
    unsigned glyph = 68;
    // kNamed: an Xcursor name ("left_ptr", "watch", "crosshair" ...).
    const char *name = nullptr;
    // kPicture: premultiplied 0xAARRGGBB pixels, row by row, and the hot
    // spot inside them.
    uint32_t width = 0, height = 0, hotX = 0, hotY = 0;
    const uint32_t *pixels = nullptr;
};

class KvX11Cursors {
public:
    explicit KvX11Cursors(Display *display);
    ~KvX11Cursors();
    KvX11Cursors(const KvX11Cursors &) = delete;
    KvX11Cursors &operator=(const KvX11Cursors &) = delete;

    // The window shows the cursor from now on.
    void define(Window xid, const KvX11CursorSpec &cursor);
    // The picture cursor a window had goes with it.
    void forget(Window xid);

private:
    Cursor glyph(unsigned shape);
    Cursor named(const char *name);

    Display *m_display;
    Cursor m_hidden = None;
    std::map<unsigned, Cursor> m_glyphs;
    std::map<std::string, Cursor> m_named;
    // Each window's picture cursor, freed when it changes.
    std::vector<std::pair<Window, Cursor>> m_pictures;
};
