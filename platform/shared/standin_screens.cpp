// The stand-in's screen list.
#include "platform/shared/standin_screens.h"

namespace {

// A function-local static is built at the first call, whichever function makes it.
std::vector<KvStandinScreen> &Reported() {
    static std::vector<KvStandinScreen> screens;
    return screens;
}

} // namespace

std::vector<KvStandinScreen> KvStandinGetScreens(void) {
    if (!Reported().empty())
        return Reported();
    KvStandinScreen::Frame whole{0, 0, 1024, 768};
    // Nothing covers the offscreen screen, so both frames are the whole one.
    return {KvStandinScreen{whole, whole, 1}};
}

void KvStandinSetScreens(const std::vector<KvStandinScreen> &screens) { Reported() = screens; }
