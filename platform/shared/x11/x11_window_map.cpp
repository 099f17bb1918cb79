/*
 * Keeps two maps in step, number to X window with its placed frame and X window to number, so that
 * a lookup either way needs no scan. Every method holds the one lock for its whole length and
 * hands out copies, so no caller keeps a reference into the maps.
 */
#include "platform/shared/x11/x11_window_map.h"

void KvX11WindowMap::add(uint32_t number, unsigned long xid, const KvX11Rect &frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_byNumber[number] = {xid, frame};
    m_byXid[xid] = number;
}

void KvX11WindowMap::remove(uint32_t number) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_byNumber.find(number);
    if (found == m_byNumber.end())
        return;
    // The xid is read from the entry, so this must come before the entry is erased.
    m_byXid.erase(found->second.xid);
    m_byNumber.erase(found);
}

uint32_t KvX11WindowMap::numberOf(unsigned long xid) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_byXid.find(xid);
    return found != m_byXid.end() ? found->second : 0;
}

unsigned long KvX11WindowMap::xidOf(uint32_t number) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_byNumber.find(number);
    return found != m_byNumber.end() ? found->second.xid : 0;
}

void KvX11WindowMap::setPlaced(uint32_t number, const KvX11Rect &frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_byNumber.find(number);
    if (found != m_byNumber.end())
        found->second.placed = frame;
}

bool KvX11WindowMap::placedFrame(uint32_t number, KvX11Rect &r_frame) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_byNumber.find(number);
    if (found == m_byNumber.end())
        return false;
    r_frame = found->second.placed;
    return true;
}

// Compares and stores under one lock. After a placed width of 100, a frame of 120 answers false
// once, then true when repeated. An unknown number answers true, as if nothing had moved.
bool KvX11WindowMap::takeIfPlaced(uint32_t number, const KvX11Rect &frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_byNumber.find(number);
    if (found == m_byNumber.end())
        return true;
    bool placed = found->second.placed == frame;
    found->second.placed = frame;
    return placed;
}
