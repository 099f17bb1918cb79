// What the reader's thread hands the engine thread: X's events on our
// windows, kept in order until the queue is next looked at.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shared/x11/x11_reader.h"
#include "platform/windows/standin/win_ole_data_object.h"

struct KvWinX11Event {
    enum Kind { kPointer, kKey, kReshaped, kFocus, kClose, kDrag } kind = kPointer;
    uint32_t number = 0;
    KvX11PointerEvent pointer;
    KvX11Key key;
    bool press = false;
    unsigned long time = 0;
    KvX11Rect frame;
    bool focused = false;
    // kDrag: another client's message over the window (xid), and entering,
    // what it drags as clipboard formats.
    KvX11DragMessage drag;
    unsigned long xid = 0;
    std::vector<KvStandinTransferEntry> dragged;
};

class KvWinX11Events final : public KvX11EventSink {
public:
    void pointer(uint32_t number, const KvX11PointerEvent &event) override;
    void key(uint32_t number, const KvX11Key &key, bool press, unsigned long time) override;
    void reshaped(uint32_t number, const KvX11Rect &frame) override;
    void focusChanged(uint32_t number, bool focused) override;
    void closeRequested(uint32_t number) override;
    // Panels are engine-drawn windows the engine dismisses itself.
    void pressedOutsidePanel(uint32_t) override {}
    // Entering, the drag's data is read from its selection here, with the
    // fetch's bounded waits.
    void drag(uint32_t number, Window xid, const KvX11DragMessage &message) override;
    void wake() override;

    void setDisplayName(const std::string &name) { m_displayName = name; }

    // Engine thread: what came since the last call.
    std::deque<KvWinX11Event> take();

private:
    void push(KvWinX11Event event);

    std::mutex m_lock;
    std::deque<KvWinX11Event> m_events;
    std::string m_displayName;
};
