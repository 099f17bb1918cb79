// What the reader's thread hands the engine thread: X's events on our
// windows, kept in order until the queue is next looked at.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/shared/x11/x11_reader.h"

struct KvWinX11Event {
    enum Kind { kPointer, kKey, kReshaped, kFocus, kClose } kind = kPointer;
    uint32_t number = 0;
    KvX11PointerEvent pointer;
    KvX11Key key;
    bool press = false;
    unsigned long time = 0;
    KvX11Rect frame;
    bool focused = false;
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
    void wake() override;

    // Engine thread: what came since the last call.
    std::deque<KvWinX11Event> take();

private:
    void push(KvWinX11Event event);

    std::mutex m_lock;
    std::deque<KvWinX11Event> m_events;
};
