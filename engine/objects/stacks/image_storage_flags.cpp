/*
 * Looks up a sniffed image format code in a constant table and hands back the storage flag bits of
 * its row.
 */
#include "engine/objects/stacks/image_storage_flags.h"

namespace {

struct FormatFlags {
    uint32_t format;
    uint32_t flags;
};

// Code 2 has the bits of codes 1 and 3 together.
constexpr FormatFlags kFormatFlags[] = {
    {1, 0x20000},  // GIF
    {2, 0x60000},  // PNG
    {3, 0x40000},  // JPEG
    {4, 0x400000}, // vector drawing
};

} // namespace

bool KvImageFormatToStorageFlags(uint32_t format, uint32_t &r_flags) {
    for (const FormatFlags &row : kFormatFlags)
        if (row.format == format) {
            r_flags = row.flags;
            return true;
        }
    return false;
}
