// The X11 layer's events as the stand-in's window events, posted through
// the application's queue from the reader's thread, the engine's wait
// woken after each: a wheel click scrolls by one (up and left positive),
// buttons 1-3 press and release as buttons 0-2, keys by their Mac place
// (modifier keys and keys without one are not posted).
#pragma once

#include <string>

#include "platform/shared/x11/x11_dnd.h"
#include "platform/shared/x11/x11_reader.h"

class KvX11MacEvents final : public KvX11EventSink {
public:
    void pointer(uint32_t number, const KvX11PointerEvent &event) override;
    void key(uint32_t number, const KvX11Key &key, bool press, unsigned long time) override;
    void reshaped(uint32_t number, const KvX11Rect &frame) override;
    void focusChanged(uint32_t number, bool focused) override;
    void closeRequested(uint32_t number) override;
    void pressedOutsidePanel(uint32_t number) override;
    // Another client's drag: entering, its data is read from the drag's
    // selection (on the reader's thread, with the fetch's bounded waits).
    void drag(uint32_t number, Window xid, const KvX11DragMessage &message) override;
    void wake() override;

    void setDisplayName(const std::string &name) { m_displayName = name; }
    KvX11DropSession &drops() { return m_drops; }

private:
    std::string m_displayName;
    KvX11DropSession m_drops;
};
