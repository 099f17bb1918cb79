// The layer's windows as both of its threads see them: the X window of
// each adapter's window number and back, and the geometry the main thread
// last gave it, so that the reader can tell a ConfigureNotify of our own
// request from one a user or window manager caused. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/shared/x11/x11_types.h"

class KvX11WindowMap {
public:
    void add(uint32_t number, unsigned long xid, const KvX11Rect &frame);
    void remove(uint32_t number);
    // 0 when the X window is none of ours (or already gone).
    uint32_t numberOf(unsigned long xid) const;
    unsigned long xidOf(uint32_t number) const;
    void setPlaced(uint32_t number, const KvX11Rect &frame);
    // The frame last placed; false for a number that has no X window.
    bool placedFrame(uint32_t number, KvX11Rect &r_frame) const;
    // Whether the frame is the one last placed; the frame becomes the
    // placed one either way, so each change is reported once.
    bool takeIfPlaced(uint32_t number, const KvX11Rect &frame);

private:
    struct Entry {
        unsigned long xid;
        KvX11Rect placed;
    };
    mutable std::mutex m_lock;
    std::map<uint32_t, Entry> m_byNumber;
    std::map<unsigned long, uint32_t> m_byXid;
};
