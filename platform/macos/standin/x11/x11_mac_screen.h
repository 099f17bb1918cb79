// The screen on X as the window server's pictures of it and its snapshot
// overlay: the root's pixels as a CGImage, and a person's drag of a
// rectangle over the whole root. The overlay shows the screen as it was
// when it opened, the dragged rectangle lit over it as a half-clear grey
// box with a white edge; the reader's connection holds the pointer and
// keyboard meanwhile, and stack windows keep putting their exposed areas.
#pragma once

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/core/engine_types.h"
#include "platform/macos/standin/cg_standin.h"
#include "platform/shared/x11/x11_reader.h"

// What the root shows in the area (root pixels), or null.
CGImageRef KvX11MacCaptureScreen(Display *display, const KvRectangle &area);

class KvX11SnapshotOverlay final : public KvX11MenuInputSink {
public:
    // service puts the stack windows' exposed areas.
    KvX11SnapshotOverlay(Display *display, Visual *visual, int depth, KvX11Reader &reader,
                         std::function<void()> service)
        : m_display(display), m_visual(visual), m_depth(depth), m_reader(reader), m_service(std::move(service)) {}

    // Shows the overlay until the left button goes up after a press on it;
    // the press's and the release's points. False when the root cannot be
    // read or the pointer cannot be grabbed.
    bool track(KvPoint &r_start, KvPoint &r_current);

    void take(KvX11MenuInput input) override;

private:
    // The box spanned by the points, drawn (or none when empty) in place
    // of the last one.
    void showBox(bool shown);
    void putArea(int32_t left, int32_t top, int32_t right, int32_t bottom);

    Display *m_display;
    Visual *m_visual;
    int m_depth;
    KvX11Reader &m_reader;
    std::function<void()> m_service;

    Window m_window = 0;
    uint32_t m_width = 0, m_height = 0;
    std::vector<uint32_t> m_screen, m_shown;
    bool m_pressed = false, m_done = false;
    KvPoint m_start{0, 0}, m_current{0, 0};
    // The box on screen now: left, top, right, bottom (empty when equal).
    int32_t m_box[4] = {0, 0, 0, 0};

    std::mutex m_inputLock;
    std::condition_variable m_inputArrived;
    std::deque<KvX11MenuInput> m_input;
};
