// The X11 layer's events as the stand-in's window events, posted through
// the application's queue from the reader's thread, the engine's wait
// woken after each: a wheel click scrolls by one (up and left positive),
// buttons 1-3 press and release as buttons 0-2, keys by their Mac place
// (modifier keys and keys without one are not posted).
#pragma once

#include "platform/shared/x11/x11_reader.h"

class KvX11MacEvents final : public KvX11EventSink {
public:
    void pointer(uint32_t number, const KvX11PointerEvent &event) override;
    void key(uint32_t number, const KvX11Key &key, bool press, unsigned long time) override;
    void reshaped(uint32_t number, const KvX11Rect &frame) override;
    void focusChanged(uint32_t number, bool focused) override;
    void closeRequested(uint32_t number) override;
    void pressedOutsidePanel(uint32_t number) override;
    void wake() override;
};
