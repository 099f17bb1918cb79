// What cursors made from pictures may be on this display.
#include "engine/media/image.h"
#include "platform/macos/engine/mac_screen.h"

namespace {

// The system's largest cursor and its cursor kinds: colour and alpha.
constexpr uint32_t kMaximumCursorSize = 256;

} // namespace

void KvMacScreen::resetCursors() {
    g_cursorCapabilities.maximumSize = kMaximumCursorSize;
    g_cursorCapabilities.colour = true;
    g_cursorCapabilities.alpha = true;
    g_cursorCapabilities.blackAndWhite = false;
}
