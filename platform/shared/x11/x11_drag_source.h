// An engine drag out of our windows by XDND: the data goes on
// XdndSelection through the clipboard's thread, which also takes the
// targets' answers; the engine thread moves the drag over the root and
// drops it, each step waiting a bounded time for the target. Actions are
// the engine's bits (1 move, 2 copy, 4 link).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shared/x11/x11_clipboard.h"
#include "platform/shared/x11/x11_dnd.h"

class KvX11DragSource {
public:
    // display is the engine thread's connection.
    KvX11DragSource(Display *display, const KvX11DndAtoms &atoms, KvX11Clipboard &clipboard)
        : m_display(display), m_atoms(atoms), m_clipboard(clipboard) {}

    bool begin(KvX11ClipboardContents contents, uint32_t offered);
    // The pointer at the root point, away from our windows: the answer of
    // the XDND client under it (0 none, or no client).
    uint32_t over(int32_t rootX, int32_t rootY, bool control);
    // The pointer came back to our windows, or the drag was cancelled.
    void leave();
    // Dropped where the last move was: what the target did (0 none).
    uint32_t drop();
    void end();

private:
    // The action asked for: move when offered, copy with control held.
    uint32_t requested(bool control) const;

    Display *m_display;
    const KvX11DndAtoms &m_atoms;
    KvX11Clipboard &m_clipboard;
    Window m_source = 0, m_target = 0;
    std::vector<std::string> m_types;
    // The last position sent to the target.
    XClientMessageEvent m_position{};
    uint32_t m_offered = 0, m_answer = 0, m_asked = 0;
};
