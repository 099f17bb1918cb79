// Another X client's drag over our windows, on the engine thread, as OLE
// would run it: the window's registered drop target gets DragEnter with a
// data object of the dragged formats, DragOver at each position (its
// effect goes back as XdndStatus), DragLeave, and Drop (its effect goes
// back as XdndFinished). A window without a target refuses the drag.
#pragma once

#include "platform/shared/x11/x11_dnd.h"
#include "platform/windows/standin/win_ole_drag.h"
#include "platform/windows/standin/x11/win_x11_events.h"

class KvWinX11Drops {
public:
    KvWinX11Drops(Display *display, const KvX11DndAtoms &atoms) : m_display(display), m_atoms(atoms) {}
    ~KvWinX11Drops() { forget(); }

    void take(HWND window, const KvWinX11Event &event);
    KvX11DropSession &session() { return m_session; }

private:
    void forget();

    Display *m_display;
    const KvX11DndAtoms &m_atoms;
    KvX11DropSession m_session;
    HWND m_window = nullptr;
    IDataObject *m_object = nullptr;
    DWORD m_keys = 0, m_offered = 0;
    POINTL m_point{0, 0};
};

// X's core key state as OLE's, and engine actions (1 move, 2 copy, 4 link)
// against drop effects.
DWORD KvWinX11KeyStateOf(uint32_t state);
DWORD KvWinX11EffectsOf(uint32_t actions);
uint32_t KvWinX11ActionsOfEffects(DWORD effects);
uint32_t KvWinX11ActionOfEffect(DWORD effect);
