// The stand-in's shared colour panel and the front panel.
#include "platform/macos/standin/panel_standin.h"

#include <algorithm>

namespace {

KvStandinColorResponder s_colorResponder;
KvStandinColorPanel *s_frontPanel;

} // namespace

// The panel owns this first content view until setContentView() hands it back.
KvStandinColorPanel::KvStandinColorPanel() : m_content(new KvStandinView({0, 0, 220, 300})) {}

KvStandinColorPanel *KvStandinColorPanel::sharedColorPanel() {
    // One panel for the process, as the platform has.
    static KvStandinColorPanel *panel = new KvStandinColorPanel();
    return panel;
}

void KvStandinColorPanel::setColor(double red, double green, double blue) {
    m_red = red;
    m_green = green;
    m_blue = blue;
    m_rgb = true;
}

void KvStandinColorPanel::color(double &r_red, double &r_green, double &r_blue) const {
    r_red = m_red;
    r_green = m_green;
    r_blue = m_blue;
}

// Puts white into all three channels at once, so convertColorToRGB() has only the flag to change:
// white 0.5 becomes RGB 0.5, 0.5, 0.5.
void KvStandinColorPanel::setGrayColor(double white) {
    m_red = m_green = m_blue = white;
    m_rgb = false;
}

void KvStandinColorPanel::convertColorToRGB() { m_rgb = true; }

// Ownership swaps here: the panel takes the new view, whose frame stays as it is, and the caller
// must keep or delete the returned one.
KvStandinView *KvStandinColorPanel::setContentView(KvStandinView *view) {
    KvStandinView *previous = m_content;
    m_content = view;
    return previous;
}

// The responder runs inside this call, after the delegate is told, so the panel may already be
// closed again on return. keyDown() does nothing of its own with Escape; a monitor has to act on
// it.
void KvStandinColorPanel::makeKeyAndOrderFront() {
    m_visible = true;
    if (m_delegate != nullptr)
        m_delegate->windowDidBecomeKey();
    // No user here: the responder acts, or the panel is dismissed.
    if (s_colorResponder)
        s_colorResponder(this);
    else
        keyDown(kKvStandinKeyCodeEscape);
}

void KvStandinColorPanel::close() {
    if (!m_visible)
        return;
    // Cleared before the delegate hears, so a close() from windowWillClose() returns at once and
    // does not tell it twice.
    m_visible = false;
    if (m_delegate != nullptr)
        m_delegate->windowWillClose();
}

void KvStandinColorPanel::setContentSize(double width, double height) {
    if (m_content != nullptr)
        m_content->setFrame({0, 0, width, height});
    if (m_delegate != nullptr)
        m_delegate->windowDidResize();
}

uint32_t KvStandinColorPanel::addLocalKeyMonitor(KeyMonitor monitor) {
    uint32_t token = m_nextToken++;
    m_monitors.emplace_back(token, std::move(monitor));
    return token;
}

void KvStandinColorPanel::removeMonitor(uint32_t token) {
    m_monitors.erase(std::remove_if(m_monitors.begin(), m_monitors.end(),
                                    [token](const std::pair<uint32_t, KeyMonitor> &entry) {
                                        return entry.first == token;
                                    }),
                     m_monitors.end());
}

// Runs the monitors in the order they were added; one removed by an earlier monitor still gets
// this key. The first to answer false keeps it from later monitors and the default button.
void KvStandinColorPanel::keyDown(uint32_t keyCode) {
    // Monitors may remove themselves while they run.
    std::vector<std::pair<uint32_t, KeyMonitor>> monitors = m_monitors;
    for (auto &entry : monitors)
        if (!entry.second(keyCode))
            return;
    if (keyCode == kKvStandinKeyCodeReturn && defaultButton != nullptr)
        defaultButton->performClick();
}

void KvStandinColorPanelSetResponder(KvStandinColorResponder responder) { s_colorResponder = std::move(responder); }

// Borrowed; makeKeyAndOrderFront() and close() do not set it themselves.
void KvStandinSetFrontPanel(KvStandinColorPanel *panel) { s_frontPanel = panel; }

KvStandinColorPanel *KvStandinGetFrontPanel(void) { return s_frontPanel; }
