// Decodes arbitrary bytes as a run-length record: the first bytes give the
// size and colour count, the rest is split between the data, the mask and
// the planes. Malformed packets must fail, never overrun.
#include <cstring>
#include <vector>

#include "engine/media/image_rle.h"
#include "fuzz/image_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvFuzzImageStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size < 4)
        return 0;
    KvImageCompressed record{};
    record.width = bytes[0] % 65;
    record.height = bytes[1] % 65;
    record.colour_count = bytes[2] % 20;
    uint32_t parts = record.colour_count > 0 && record.colour_count <= 8 ? record.colour_count + 1 : 2;
    const uint8_t *rest = bytes + 4;
    size_t left = size - 4, piece = left / parts;
    std::vector<KvColor> colours(record.colour_count);
    for (uint32_t i = 0; i < record.colour_count; i++)
        colours[i] = {uint16_t(i * 3000), uint16_t(i * 700), uint16_t(i * 11)};
    record.colours = colours.data();
    std::vector<uint8_t *> planes(parts);
    std::vector<uint32_t> sizes(parts);
    for (uint32_t i = 0; i < parts; i++) {
        planes[i] = const_cast<uint8_t *>(rest + i * piece);
        sizes[i] = uint32_t(piece);
    }
    bool has_mask = bytes[3] & 1;
    record.mask = has_mask ? planes[parts - 1] : nullptr;
    record.mask_size = has_mask ? sizes[parts - 1] : 0;
    if (record.colour_count == 0 || record.colour_count > 8) {
        record.data = planes[0];
        record.data_size = sizes[0];
    } else {
        record.planes = planes.data();
        record.plane_sizes = sizes.data();
    }
    KvImageBitmap *bitmap = nullptr;
    if (KvImageDecompressRLE(&record, bitmap))
        KvImageBitmapFree(bitmap);
    return 0;
}
