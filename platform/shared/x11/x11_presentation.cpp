/*
 * Brings up the connection, the hint writer, the cursors and the reader in that order, since the
 * later ones use the connection, and undoes all of it when the reader fails to start.
 */
#include "platform/shared/x11/x11_presentation.h"

bool KvX11Presentation::openPresentation(const char *name, const char *program, KvX11EventSink &sink,
                                         const char *&r_why) {
    if (!m_x11.open(name, program, "Halvex", r_why))
        return false;
    m_display = m_x11.display();
    m_look.reset(new KvX11WindowHintsWriter(m_display));
    m_cursors.reset(new KvX11Cursors(m_display));
    m_reader.reset(new KvX11Reader(m_windows, m_display, sink));
    if (!m_reader->start(name)) {
        r_why = "cannot read its keyboard";
        m_reader.reset();
        m_look.reset();
        m_cursors.reset();
        m_x11.close();
        m_display = nullptr;
        return false;
    }
    return true;
}

void KvX11Presentation::sync() {
    XSync(m_display, False);
    m_reader->nudgeIfQueued(m_display);
}

void KvX11Presentation::destroyXWindow(uint32_t number, Window &x_xid) {
    if (x_xid == 0)
        return;
    // Removed from the map first, so that the reader no longer finds a number for the window while
    // it is being destroyed.
    m_windows.remove(number);
    m_x11.destroyWindow(x_xid);
    m_cursors->forget(x_xid);
    x_xid = 0;
}
