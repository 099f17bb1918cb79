/*
 * Speaks the XDND drag and drop protocol from both ends: it reads client messages into plain
 * values, builds and sends them, and finds the window under a pointer that takes drops. Atoms must
 * be interned before the other calls, which compare and send them. Actions are carried as bits, 1
 * for move, 2 for copy and 4 for link. A drop session remembers the current source and target
 * under a lock: begin, position and end update it, and answer() replies to the source from what it
 * holds.
 */
#include "platform/shared/x11/x11_dnd.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace {

// Most types a source may list; more are left out.
constexpr unsigned long kMostTypes = 256;

// An empty result stands for no atom or a failed lookup, and the reader leaves such types out.
std::string NameOf(Display *display, Atom atom) {
    if (atom == None)
        return std::string();
    char *name = XGetAtomName(display, atom);
    if (name == nullptr)
        return std::string();
    std::string result(name);
    XFree(name);
    return result;
}

std::vector<Atom> AtomListOf(Display *display, Window window, Atom property) {
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, one for each atom, so it is also the cap on the list. Xlib
    // returns them as longs, the size of an Atom, which lets the data be copied directly. A
    // missing property or one of another type gives an empty list.
    if (XGetWindowProperty(display, window, property, 0, long(kMostTypes), False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_ATOM && format == 32 && data != nullptr)
        atoms.assign(reinterpret_cast<Atom *>(data), reinterpret_cast<Atom *>(data) + count);
    if (data != nullptr)
        XFree(data);
    return atoms;
}

void Send(Display *display, Window to, Atom kind, Window from, long l1, long l2, long l3, long l4) {
    XClientMessageEvent message = KvX11DndMessage(kind, to, from, l1, l2, l3, l4);
    message.display = display;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(display, to, False, NoEventMask, reinterpret_cast<XEvent *>(&message));
    XFlush(display);
}

} // namespace

void KvX11DndAtoms::intern(Display *display) {
    // Names and fields are paired by position, so both lists must keep the same order, and the
    // count of 13 must change with them.
    const char *names[] = {"XdndAware",     "XdndEnter",      "XdndPosition",   "XdndStatus",     "XdndLeave",
                           "XdndDrop",      "XdndFinished",   "XdndSelection",  "XdndTypeList",   "XdndActionList",
                           "XdndActionMove", "XdndActionCopy", "XdndActionLink"};
    Atom interned[13];
    XInternAtoms(display, const_cast<char **>(names), 13, False, interned);
    Atom *fields[] = {&aware, &enter,    &position,   &status, &leave, &drop, &finished,
                      &selection, &typeList, &actionList, &move,   &copy,  &link};
    for (int index = 0; index < 13; index++)
        *fields[index] = interned[index];
}

uint32_t KvX11DndAtoms::actionOf(Atom atom) const {
    if (atom == move)
        return 1;
    if (atom == copy)
        return 2;
    if (atom == link)
        return 4;
    // Unknown actions add no bit, so they can be or-ed into a set without effect.
    return 0;
}

Atom KvX11DndAtoms::atomOf(uint32_t action) const {
    switch (action) {
    case 1:
        return move;
    case 4:
        return link;
    default:
        return copy;
    }
}

// True only for the four messages a source sends to a target. On false r_message may already be
// reset, so it must not be used.
bool KvX11DndRead(Display *display, const KvX11DndAtoms &atoms, const XClientMessageEvent &event,
                  KvX11DragMessage &r_message) {
    if (event.format != 32)
        return false;
    r_message = KvX11DragMessage();
    r_message.source = Window(event.data.l[0]);
    if (event.message_type == atoms.enter) {
        // The top byte holds the version and bit 0 says that the types are in a property.
        // 0x05000001 thus means version 5 with a list to fetch; with bit 0 clear, up to three
        // types sit in the message itself and zeros are empty slots.
        long version = (event.data.l[1] >> 24) & 0xFF;
        if (version < 3)
            return false;
        r_message.kind = KvX11DragMessage::kEnter;
        std::vector<Atom> types;
        if ((event.data.l[1] & 1) != 0)
            types = AtomListOf(display, r_message.source, atoms.typeList);
        else
            for (int index = 2; index < 5; index++)
                if (event.data.l[index] != 0)
                    types.push_back(Atom(event.data.l[index]));
        for (Atom type : types) {
            std::string name = NameOf(display, type);
            if (!name.empty())
                r_message.types.push_back(name);
        }
        return true;
    }
    if (event.message_type == atoms.position) {
        r_message.kind = KvX11DragMessage::kPosition;
        // Both coordinates share one word, x in the upper half. The int16_t cast keeps the sign,
        // so 0xFFF6 reads as -10, as on a screen left of the origin.
        r_message.rootX = int32_t(int16_t((event.data.l[2] >> 16) & 0xFFFF));
        r_message.rootY = int32_t(int16_t(event.data.l[2] & 0xFFFF));
        r_message.time = (unsigned long)event.data.l[3];
        r_message.requested = atoms.actionOf(Atom(event.data.l[4]));
        // The requested action counts as offered even if the source lists none. A request for copy
        // (2) with move (1) in the list gives 3.
        r_message.offered = r_message.requested;
        for (Atom listed : AtomListOf(display, r_message.source, atoms.actionList))
            r_message.offered |= atoms.actionOf(listed);
        return true;
    }
    if (event.message_type == atoms.leave) {
        r_message.kind = KvX11DragMessage::kLeave;
        return true;
    }
    if (event.message_type == atoms.drop) {
        r_message.kind = KvX11DragMessage::kDrop;
        // A drop has its time in word 2, where a position has it in word 3.
        r_message.time = (unsigned long)event.data.l[2];
        return true;
    }
    return false;
}

// The source here is whichever window sends the message; in a reply from answer() it is the drop
// target.
XClientMessageEvent KvX11DndMessage(Atom kind, Window target, Window source, long l1, long l2, long l3, long l4) {
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.window = target;
    message.message_type = kind;
    message.format = 32;
    message.data.l[0] = long(source);
    message.data.l[1] = l1;
    message.data.l[2] = l2;
    message.data.l[3] = l3;
    message.data.l[4] = l4;
    return message;
}

Window KvX11DndTargetAt(Display *display, const KvX11DndAtoms &atoms, int32_t rootX, int32_t rootY,
                        long &r_version) {
    Window root = DefaultRootWindow(display);
    Window at = root;
    // Nesting is bounded, as a tree that changes under us could loop.
    for (int depth = 0; depth < 64; depth++) {
        int x = 0, y = 0;
        Window child = 0;
        // Each round asks for the child of the current window under the point. Reaching a window
        // with no child there means that nothing on the way down takes drops.
        if (!XTranslateCoordinates(display, root, at, rootX, rootY, &x, &y, &child) || child == None)
            return 0;
        at = child;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        bool aware = XGetWindowProperty(display, at, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data) == Success &&
                     type != None && format == 32 && count == 1;
        if (aware)
            r_version = *reinterpret_cast<long *>(data);
        if (data != nullptr)
            XFree(data);
        // The outermost aware window ends the search, even when its version is too old to talk to.
        if (aware)
            return r_version >= 3 ? at : 0;
    }
    return 0;
}

void KvX11DndMarkAware(Display *display, const KvX11DndAtoms &atoms, Window window) {
    // Xlib reads format 32 data as longs, so the version must be held in one.
    long version = kKvX11DndVersion;
    XChangeProperty(display, window, atoms.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&version), 1);
}

void KvX11DropSession::begin(Window source, Window target) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_source = source;
    m_target = target;
    // The actions start empty so that those of an earlier drag cannot be offered in this one.
    m_requested = m_offered = 0;
}

void KvX11DropSession::position(Window source, uint32_t requested, uint32_t offered) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A late message from another source must not change the current drag; end() makes the same
    // check.
    if (source != m_source)
        return;
    m_requested = requested;
    m_offered = offered;
}

void KvX11DropSession::end(Window source) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (source == m_source)
        m_source = m_target = 0;
}

bool KvX11DropSession::answer(Display *display, const KvX11DndAtoms &atoms, Window target, uint32_t action,
                              bool dropped) {
    Window source = 0;
    uint32_t offered = 0, requested = 0;
    {
        // The values are copied out so that the lock is not held while talking to the server. A
        // drop's answer also clears the session here, so a second answer to it returns false.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_source == 0 || target != m_target)
            return false;
        source = m_source;
        offered = m_offered;
        requested = m_requested;
        if (dropped)
            m_source = m_target = 0;
    }
    // What the source does not offer falls back to a copy, as a move or
    // link the source cannot do would lose or misplace the data.
    if ((action == 1 || action == 4) && (offered & action) == 0)
        action = 2;
    // Any other answer takes the action the source asked for.
    if (action != 0 && action != 1 && action != 2 && action != 4)
        action = requested;
    // If only copy (2) is offered, an answer of move (1) has become 2 by now. An answer of 8 has
    // become the requested action, and if that is 0 the drop is refused.
    Atom chosen = action != 0 ? atoms.atomOf(action) : None;
    // The finished message has 1 for accepted in word 1 and the action in word 2. The status
    // message has the action in word 4, and in word 1 bit 0 accepts while bit 1 asks for further
    // positions, hence 3 or 2.
    if (dropped)
        Send(display, source, atoms.finished, target, action != 0 ? 1 : 0, long(chosen), 0, 0);
    else
        // Accepted or not; positions are wanted everywhere in the window.
        Send(display, source, atoms.status, target, action != 0 ? 3 : 2, 0, 0, long(chosen));
    return true;
}
