/*
 * Looks requested face names up in one constant table, where each row's bit mask says which
 * players it serves, and hands out pointers into static data that callers must not free.
 */
#include "platform/shared/fonts/face_names.h"

#include <strings.h>

namespace {

constexpr uint8_t kMac = kKvFaceNameMac;
constexpr uint8_t kWin = kKvFaceNameWindows;
// A row for both players carries both bits, 1 | 2 = 3, so testing it against either player's bit
// gives nonzero.
constexpr uint8_t kBoth = kKvFaceNameMac | kKvFaceNameWindows;

// Names the engine and old stacks ask for (compared caselessly).
const KvFaceName kNames[] = {
    {"Helvetica", "Liberation Sans", kMac},
    {"Arial", "Liberation Sans", kBoth},
    {"Helvetica Neue", "Liberation Sans", kMac},
    {"(Default)", "Liberation Sans", kMac},
    {"Times", "Liberation Serif", kMac},
    {"Times New Roman", "Liberation Serif", kBoth},
    {"New Century Schoolbook", "Liberation Serif", kMac},
    {"Courier", "Liberation Mono", kMac},
    {"Courier New", "Liberation Mono", kBoth},
    {"Charter", "Liberation Mono", kMac},
    {"Clean", "Liberation Mono", kMac},
    {"terminal", "Liberation Mono", kMac},
    {"Lucida", "DejaVu Sans Mono", kMac},
    {"LucidaBright", "DejaVu Sans Mono", kMac},
    {"LucidaTypewriter", "DejaVu Sans Mono", kMac},
    {"Lucida Console", "DejaVu Sans Mono", kBoth},
    {"fixed", "DejaVu Sans", kMac},
    {"System", "DejaVu Sans", kMac},
    {"MS Sans Serif", "DejaVu Sans", kBoth},
    {"Tahoma", "DejaVu Sans", kWin},
    {"Segoe UI", "DejaVu Sans", kWin},
    {"Geneva", "DejaVu Sans", kMac},
    {"Chicago", "DejaVu Sans", kMac},
    {"Charcoal", "DejaVu Sans", kMac},
    {"Lucida Grande", "DejaVu Sans", kMac},
    {"San Francisco", "DejaVu Sans", kMac},
};

} // namespace

const char *const kKvFallbackFamilies[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
// Computed from the array, so the count follows when a family is added.
const size_t kKvFallbackFamilyCount = sizeof kKvFallbackFamilies / sizeof kKvFallbackFamilies[0];

const char *KvFaceNameFind(const std::string &name, KvFaceNamePlayer player) {
    // The first row passing both tests wins: "ARIAL" gives Liberation Sans for either player,
    // while "tahoma" gives null for kKvFaceNameMac because its row has only the Windows bit.
    for (const KvFaceName &entry : kNames)
        if ((entry.players & player) != 0 && strcasecmp(entry.name, name.c_str()) == 0)
            return entry.family;
    return nullptr;
}

const KvFaceName *KvFaceNameTable(size_t &r_count) {
    r_count = sizeof kNames / sizeof kNames[0];
    return kNames;
}
