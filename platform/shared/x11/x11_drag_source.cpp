#include "platform/shared/x11/x11_drag_source.h"

#include <algorithm>

bool KvX11DragSource::begin(KvX11ClipboardContents contents, uint32_t offered) {
    m_types.clear();
    for (const auto &entry : contents)
        m_types.push_back(entry.first);
    m_offered = offered;
    m_target = 0;
    m_answer = 0;
    return m_clipboard.beginDrag(std::move(contents), offered, m_source);
}

uint32_t KvX11DragSource::requested(bool control) const {
    if (control && (m_offered & 2) != 0)
        return 2;
    for (uint32_t action : {1u, 2u, 4u})
        if ((m_offered & action) != 0)
            return action;
    return 2;
}

uint32_t KvX11DragSource::over(int32_t rootX, int32_t rootY, bool control) {
    long version = 0;
    Window target = KvX11DndTargetAt(m_display, m_atoms, rootX, rootY, version);
    // Over no XDND client there is no one to ask (a message to window 0
    // would go to whatever window the pointer is in, and its wait would
    // hold the drag).
    if (target == 0) {
        leave();
        return 0;
    }
    if (target != m_target) {
        leave();
        m_target = target;
        m_clipboard.awaitAnswersFrom(target);
        version = std::min<long>(version, kKvX11DndVersion);
        // Past three types the target reads XdndTypeList.
        long words[3] = {0, 0, 0};
        for (size_t index = 0; index < m_types.size() && index < 3; index++)
            words[index] = long(XInternAtom(m_display, m_types[index].c_str(), False));
        m_clipboard.send(KvX11DndMessage(m_atoms.enter, target, m_source, (version << 24) | (m_types.size() > 3 ? 1 : 0),
                                         words[0], words[1], words[2]));
    }
    uint32_t answer = 0;
    m_asked = requested(control);
    long point = (long(rootX & 0xFFFF) << 16) | long(rootY & 0xFFFF);
    m_position = KvX11DndMessage(m_atoms.position, target, m_source, 0, point, CurrentTime,
                                 long(m_atoms.atomOf(m_asked)));
    if (!m_clipboard.sendAndAwaitStatus(m_position, answer))
        answer = 0;
    m_answer = answer;
    return answer;
}

void KvX11DragSource::leave() {
    if (m_target != 0)
        m_clipboard.send(KvX11DndMessage(m_atoms.leave, m_target, m_source, 0, 0, 0, 0));
    m_clipboard.awaitAnswersFrom(0);
    m_target = 0;
    m_answer = 0;
}

uint32_t KvX11DragSource::drop() {
    if (m_target == 0)
        return 0;
    // A status that came after its wait still counts; a slow target is
    // asked once more where the drop is.
    if (m_answer == 0)
        m_answer = m_clipboard.lastStatus();
    if (m_answer == 0 && !m_clipboard.sendAndAwaitStatus(m_position, m_answer))
        m_answer = 0;
    if (m_answer == 0) {
        leave();
        return 0;
    }
    uint32_t done = 0;
    bool finished = m_clipboard.sendAndAwaitFinished(
        KvX11DndMessage(m_atoms.drop, m_target, m_source, 0, CurrentTime, 0, 0), done);
    m_target = 0;
    if (!finished)
        return 0;
    // A target that did what was not offered did what was asked.
    return (done & m_offered) != 0 || done == 0 ? done : m_asked;
}

void KvX11DragSource::end() {
    leave();
    m_clipboard.endDrag();
}
