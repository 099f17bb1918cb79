/*
 * Runs a drag as a blocking loop that takes window events one at a time until the button is
 * released or Escape is pressed. Each pointer move is turned into a screen point and goes either
 * to the engine, when one of our windows lies under it, or to the presenter. The answer to the
 * last move is remembered, and over our windows it decides between a drop and a leave. After the
 * loop, the presenter is told of the end first, and then two events are posted so that the
 * engine's mouse state catches up.
 */
#include "platform/macos/engine/mac_server_drag.h"

#include <time.h>

#include "platform/macos/engine/mac_window_events.h"
#include "platform/macos/standin/pasteboard_standin.h"
#include "platform/macos/standin/window_standin.h"

namespace {

constexpr uint32_t kEscapeKeyCode = 53;
constexpr uint16_t kControlModifier = 1 << 3;

// Sleeps 5 ms, which holds the idle event loop to about 200 polls a second.
void Pause() {
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// At most one of m_window and m_outside is set: neither before the first move, then one or the
// other according to where the pointer is.
class ServerDrag {
public:
    explicit ServerDrag(KvStandinWindowPresenter &presenter) : m_presenter(presenter) {}

    // The event's answer, or true when the drag ended with r_action.
    bool take(const KvStandinWindowEvent &event, uint32_t &r_action);
    void leaveAll();
    // Where the pointer last was, on the screen.
    KvPoint lastPoint() const { return m_lastPoint; }

private:
    void moveTo(const KvStandinWindowEvent &event);

    KvStandinWindowPresenter &m_presenter;
    // Our window under the pointer, or the pointer away from them all.
    uint32_t m_window = 0;
    // Stays false until a move has gone to the presenter, so serverDragLeave is not sent without a
    // serverDragOver before it.
    bool m_outside = false;
    // The action the last move was answered with; 0 over our window turns the release into a
    // leave.
    uint32_t m_action = 0;
    KvPoint m_lastPoint = {0, 0};
};

// Event points are relative to the event's window. With its content at (200, 100), a point of (15,
// 20) becomes (215, 120); without a frame the point is returned unchanged.
KvPoint ScreenPointOf(const KvStandinWindowEvent &event) {
    KvRectangle frame;
    if (!KvStandinWindowGetContentFrame(event.window, frame))
        return event.point;
    return {int16_t(frame.x + event.point.x), int16_t(frame.y + event.point.y)};
}

void ServerDrag::leaveAll() {
    if (m_window != 0)
        KvEngineOnDragLeave(KvWindowId(m_window));
    if (m_outside)
        m_presenter.serverDragLeave();
    m_window = 0;
    m_outside = false;
    m_action = 0;
}

// The window under the pointer is looked up afresh, because it need not be the window the event
// was sent to.
void ServerDrag::moveTo(const KvStandinWindowEvent &event) {
    KvPoint screen = ScreenPointOf(event);
    m_lastPoint = screen;
    uint32_t under = KvStandinWindowAtPoint(screen);
    if (under == 0) {
        if (m_window != 0)
            KvEngineOnDragLeave(KvWindowId(m_window));
        m_window = 0;
        m_outside = true;
        m_action = m_presenter.serverDragOver(screen, (event.modifiers & kControlModifier) != 0);
        return;
    }
    // The outside target is left before one of our windows is entered, so two targets are not
    // active at once.
    if (m_outside)
        m_presenter.serverDragLeave();
    m_outside = false;
    // Enter is sent only when the window changes; further moves in the same window send just the
    // move below.
    if (under != m_window) {
        if (m_window != 0)
            KvEngineOnDragLeave(KvWindowId(m_window));
        m_window = under;
        KvEngineOnDragEnter(KvWindowId(under), nullptr);
    }
    // The point is made relative to the window under the pointer: (215, 120) over content at (210,
    // 110) gives (5, 10).
    KvRectangle frame;
    KvStandinWindowGetContentFrame(under, frame);
    KvPoint local = {int16_t(screen.x - frame.x), int16_t(screen.y - frame.y)};
    m_action = KvMacDragActionFromOperation(KvEngineOnDragMove(KvWindowId(under), local));
}

// Returns false to keep the loop going. r_action is written only when the drag ends, and the
// modifiers are passed on for every event, since the loop has taken it from the queue.
bool ServerDrag::take(const KvStandinWindowEvent &event, uint32_t &r_action) {
    KvEngineOnModifiersChanged(event.modifiers);
    switch (event.kind) {
    case kKvStandinWindowMouseEnter:
    case kKvStandinWindowMouseMove:
    case kKvStandinWindowMouseLeave:
        moveTo(event);
        return false;
    case kKvStandinWindowMouseRelease:
        // Only button 0 ends the drag; releases of other buttons are swallowed.
        if (event.button != 0)
            return false;
        r_action = 0;
        if (m_window != 0) {
            if (m_action != 0)
                KvEngineOnDragDrop(KvWindowId(m_window), &r_action);
            else
                KvEngineOnDragLeave(KvWindowId(m_window));
        } else if (m_outside) {
            r_action = m_presenter.serverDragDrop();
        }
        m_window = 0;
        m_outside = false;
        return true;
    case kKvStandinWindowKeyDown:
        if (event.keyCode != kEscapeKeyCode)
            return false;
        leaveAll();
        r_action = 0;
        return true;
    default:
        return false;
    }
}

} // namespace

// Does not return until the drag ends. A false return leaves r_action untouched, as nothing has
// started.
bool KvMacRunServerDrag(KvWindowId window, uint32_t allowed, uint32_t &r_action) {
    KvStandinWindowPresenter *presenter = KvStandinWindowGetPresenter();
    if (presenter == nullptr ||
        !presenter->serverDragBegin(uint32_t(window), KvStandinPasteboard::named(kKvStandinDragPasteboard)->items(),
                                    allowed))
        return false;
    ServerDrag drag(*presenter);
    r_action = 0;
    for (;;) {
        KvStandinWindowPump();
        KvStandinWindowEvent event;
        if (!KvStandinWindowTakeEvent(event)) {
            Pause();
            continue;
        }
        if (drag.take(event, r_action))
            break;
    }
    presenter->serverDragEnd();
    // The release went to the drag: once the drag has ended, the engine's
    // buttons go up quietly.
    KvStandinWindowEvent ended;
    ended.kind = kKvStandinWindowTrackingEnded;
    ended.window = uint32_t(window);
    KvStandinWindowPostEvent(ended);
    // The engine's mouse learns where the drag left the pointer (the drag
    // took it out of the window when it went elsewhere).
    KvRectangle frame;
    // Posted after the tracking end, with the last screen point made relative to the window the
    // drag began in; skipped when that window no longer has a frame.
    if (KvStandinWindowGetContentFrame(uint32_t(window), frame)) {
        KvStandinWindowEvent moved;
        moved.kind = kKvStandinWindowMouseMove;
        moved.window = uint32_t(window);
        moved.point = {int16_t(drag.lastPoint().x - frame.x), int16_t(drag.lastPoint().y - frame.y)};
        KvStandinWindowPostEvent(moved);
    }
    return true;
}
