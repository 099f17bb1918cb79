// The gradient record's ownership and ramp steps.
#include "graphics/drawing/gradient_fill.h"

#include <cstdlib>

// Frees a gradient with its stops and derives the stops' ramp steps; offsets 0 and 65535 give
// 0xff000000 / 65535 = 65280.
void KvGradientFillRelease(KvGradientFill *gradient) {
    if (gradient == nullptr)
        return;
    std::free(gradient->stops);
    std::free(gradient);
}

void KvGradientFillComputeSteps(KvGradientStop *stops, uint32_t count) {
    // Comparing i + 1 keeps a count of 0 from wrapping, as count - 1 would.
    for (uint32_t i = 0; i + 1 < count; i++)
        if (stops[i + 1].offset > stops[i].offset)
            stops[i].step = 0xff000000u / (stops[i + 1].offset - stops[i].offset);
}
