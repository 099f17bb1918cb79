// XDND (version 5) with other X clients: the messages a drag sends our
// windows, read into plain records on the reader's thread, and the answers
// a target sends back. Actions are the engine's bits: XdndActionMove 1,
// XdndActionCopy 2, XdndActionLink 4. It calls no player code.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr long kKvX11DndVersion = 5;

struct KvX11DndAtoms {
    Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, selection = 0,
         typeList = 0, actionList = 0, move = 0, copy = 0, link = 0;
    void intern(Display *display);
    uint32_t actionOf(Atom atom) const;
    // Copy for an action that is none of the three.
    Atom atomOf(uint32_t action) const;
};

// One message of a drag over one of our windows.
struct KvX11DragMessage {
    enum Kind { kEnter, kPosition, kLeave, kDrop } kind = kEnter;
    Window source = 0;
    // kEnter: the offered targets (from XdndTypeList past three).
    std::vector<std::string> types;
    // kPosition: the pointer on the root and in the window, the core
    // state of the keys when it came, and the action the source asks for
    // with those it lists.
    int32_t rootX = 0, rootY = 0, x = 0, y = 0;
    uint32_t state = 0;
    uint32_t requested = 0, offered = 0;
    unsigned long time = 0;
};

// False for a message that is no XDND one (or from a version below 3).
bool KvX11DndRead(Display *display, const KvX11DndAtoms &atoms, const XClientMessageEvent &event,
                  KvX11DragMessage &r_message);

// A drag's message from the source to the target.
XClientMessageEvent KvX11DndMessage(Atom kind, Window target, Window source, long l1, long l2, long l3, long l4);
// The top XDND-aware window under the root point, searched from the root
// down, with the version it takes; 0 when none.
Window KvX11DndTargetAt(Display *display, const KvX11DndAtoms &atoms, int32_t rootX, int32_t rootY,
                        long &r_version);

// Marks a window of ours as a target of the version.
void KvX11DndMarkAware(Display *display, const KvX11DndAtoms &atoms, Window window);

// The drag another client runs over one of our windows, as the reader
// last saw it; any thread.
class KvX11DropSession {
public:
    void begin(Window source, Window target);
    void position(Window source, uint32_t requested, uint32_t offered);
    void end(Window source);
    // The target's answer to the last position (the engine's action, 0
    // refusing), or, dropped, the end of the drop; false without a drag on
    // that window.
    bool answer(Display *display, const KvX11DndAtoms &atoms, Window target, uint32_t action, bool dropped);

private:
    std::mutex m_lock;
    Window m_source = 0, m_target = 0;
    uint32_t m_requested = 0, m_offered = 0;
};
