/*
 * Two constant tables pair the engine's numbers with those of the printer library, and each lookup
 * scans its table for the first match.
 */
#include "engine/services/printing/custom_printer_mappings.h"

namespace {

struct InkMode {
    uint8_t ink;
    int32_t mode;
};

// srcCopy is plain compositing, as blendSrcOver; blendSrc .. blendExclusion
// follow in the library's order.
constexpr InkMode kInkModes[] = {
    {3, 2},   {27, 0},  {28, 1},  {29, 2},  {30, 3},  {31, 4},  {32, 5},  {33, 6},  {34, 7},
    {35, 8},  {36, 9},  {37, 10}, {38, 11}, {39, 12}, {40, 13}, {41, 14}, {42, 15}, {43, 16},
    {44, 17}, {45, 18}, {46, 19}, {47, 20}, {48, 21}, {49, 22},
};

struct KindType {
    uint32_t kind;
    int32_t type;
};

// linear, radial, conical, diamond, spiral, xy, sqrtxy.
constexpr KindType kKindTypes[] = {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 7}};

} // namespace

// Inks 27 to 49 give the ink less 27, so 29 gives 2, the same mode as ink 3. Ink 4 has no entry
// and returns false.
bool KvCustomPrinterBlendModeFromInk(uint8_t ink, int32_t &r_mode) {
    for (const InkMode &entry : kInkModes)
        if (entry.ink == ink) {
            r_mode = entry.mode;
            return true;
        }
    return false;
}

// Kinds 3 to 9 give the kind less 2, so 5 gives 3, while 10 returns false.
bool KvCustomPrinterGradientTypeFromKind(uint32_t kind, int32_t &r_type) {
    for (const KindType &entry : kKindTypes)
        if (entry.kind == kind) {
            r_type = entry.type;
            return true;
        }
    return false;
}
