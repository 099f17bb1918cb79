#include "platform/windows/engine/win_pen_dashes.h"

std::vector<uint32_t> KvWinPenDashes(uint32_t offset, const std::vector<uint32_t> &lengths) {
    uint64_t total = 0;
    for (uint32_t length : lengths)
        total += length;
    // Nothing to walk: no pattern rather than a walk that never ends.
    if (total == 0)
        return {};
    size_t count = lengths.size();
    // Whole periods change nothing; only what is left is walked.
    uint64_t left = offset % total;
    size_t index = 0;
    bool on = true;
    while (left >= lengths[index]) {
        left -= lengths[index];
        index = (index + 1) % count;
        on = !on;
    }
    std::vector<uint32_t> pattern;
    if (!on)
        pattern.push_back(0);
    pattern.push_back(uint32_t(lengths[index] - left));
    for (size_t step = 1; step < count; step++)
        pattern.push_back(lengths[(index + step) % count]);
    if (left != 0)
        pattern.push_back(uint32_t(left));
    return pattern;
}
