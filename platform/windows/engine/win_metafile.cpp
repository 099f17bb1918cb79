/*
 * Recognises metafile data by its leading bytes and hands it to the GDI call for its kind. The
 * header reader decides the kind and, for placeable data, works out the picture size; the play
 * function relies on that kind for its length checks and does no parsing of its own.
 */
#include "platform/windows/engine/win_metafile.h"

#include <cstring>

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;

// Little-endian with the sign kept: bytes FF FF give -1. The caller must have checked that both
// bytes are there.
int32_t Int16At(const uint8_t *data, size_t offset) { return int16_t(uint16_t(data[offset] | data[offset + 1] << 8)); }

} // namespace

KvWinMetafileHeader KvWinReadMetafileHeader(const uint8_t *data, size_t size) {
    KvWinMetafileHeader header;
    if (data == nullptr)
        return header;
    // Covers every fixed offset read below, the last being byte 15.
    if (size >= kPlaceableHeaderSize) {
        uint32_t key = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        int32_t inch = int32_t(uint16_t(data[14] | data[15] << 8));
        // Outside data may give 0 units per inch: no picture size, no kind.
        if (key == kPlaceableKey && inch != 0) {
            int32_t left = Int16At(data, 6), top = Int16At(data, 8), right = Int16At(data, 10),
                    bottom = Int16At(data, 12);
            header.kind = kKvWinMetafilePlaceable;
            // Adding inch - 1 rounds the division up to whole units before the change to 0.01 mm.
            // With left 0 and 1440 units per inch, right 1440 gives 72 and then 1905, while right
            // 1441 gives 73 and then 1931. The 64-bit products keep the sums from overflowing.
            header.xExtent = int32_t((int64_t(right) * 72 + inch - int64_t(left) * 72 - 1) / inch * 2540 / 96);
            header.yExtent = int32_t((int64_t(bottom) * 72 + inch - int64_t(top) * 72 - 1) / inch * 2540 / 96);
            return header;
        }
    }
    // Also reached by data that is long enough but lacks the placeable key. The size check keeps
    // the four compared bytes inside the data.
    if (size >= 44 && std::memcmp(data + 40, " EMF", 4) == 0)
        header.kind = kKvWinMetafileEnhanced;
    return header;
}

bool KvWinPlayMetafile(HDC, HDC, const uint8_t *data, size_t size, const RECT &) {
    KvWinMetafileHeader header = KvWinReadMetafileHeader(data, size);
    switch (header.kind) {
    case kKvWinMetafilePlaceable:
        // GDI expects the metafile without its placeable header. The subtraction cannot wrap,
        // since this kind is only reported for at least 22 bytes.
        return SetWinMetaFileBits(UINT(size - kPlaceableHeaderSize), data + kPlaceableHeaderSize, nullptr,
                                  nullptr) != nullptr;
    case kKvWinMetafileEnhanced:
        return SetEnhMetaFileBits(UINT(size), data) != nullptr;
    case kKvWinMetafileNone:
        break;
    }
    return false;
}
