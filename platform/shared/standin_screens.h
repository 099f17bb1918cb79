// The screens both stand-ins report, as a window server describes
// them: frames in its coordinates, whose y grows upwards from the bottom
// edge of the primary screen. Without a presenter's report there is one
// offscreen screen of 1024 by 768 points. Main thread only.
#pragma once

#include <vector>

struct KvStandinScreen {
    struct Frame {
        double x, y, width, height;
    };
    Frame frame;
    // What windows may cover: the frame less the bars of the desktop.
    Frame visibleFrame;
    double backingScale;
};

std::vector<KvStandinScreen> KvStandinGetScreens(void);
// The presenter's (or a test's) screens; none goes back to the offscreen
// one.
void KvStandinSetScreens(const std::vector<KvStandinScreen> &screens);
