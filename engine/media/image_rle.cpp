// The run-length coders and the record layouts.
#include "engine/media/image_rle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/media/image_pixels.h"
#include "foundation/kv_memory.h"

namespace {

// One bit per pixel, rounded up to whole bytes and then to a multiple of 4: a width of 33 needs 5
// bytes and takes 8.
uint32_t PaddedRowBytes(uint32_t width) {
    return ((width + 7) / 8 + 3) & ~3u;
}

// Writes the highest byte first whatever the machine's byte order; KvRLEDecode32 puts it together
// the same way.
void PutPixel(uint8_t *out, uint32_t pixel) {
    out[0] = uint8_t(pixel >> 24);
    out[1] = uint8_t(pixel >> 16);
    out[2] = uint8_t(pixel >> 8);
    out[3] = uint8_t(pixel);
}

// Shrinks an encoder's buffer to what was used and hands it over. On failure the buffer is freed
// here, so the encoders have nothing left to release. An empty result still asks for one byte,
// while the reported size is 0.
bool Trim(uint8_t *buffer, uint32_t used, uint8_t *&r_data, uint32_t &r_size) {
    void *trimmed = nullptr;
    if (!KvMemoryReallocate(buffer, used == 0 ? 1 : used, &trimmed)) {
        KvMemoryDeallocate(buffer);
        return false;
    }
    r_data = static_cast<uint8_t *>(trimmed);
    r_size = used;
    return true;
}

// Bits set where the index equals k (or differs, inverted), in padded rows.
std::vector<uint8_t> IndexPlane(const KvImageIndexedBitmap *indexed, uint32_t k, bool inverted) {
    uint32_t row_bytes = PaddedRowBytes(indexed->width);
    std::vector<uint8_t> plane(size_t(row_bytes) * indexed->height, 0);
    for (uint32_t y = 0; y < indexed->height; y++) {
        // The leftmost pixel takes the high bit: x = 10 sets 0x20 in byte 1. Padding bits stay 0
        // even when inverted, as only real pixels are visited.
        const uint8_t *row = indexed->data + size_t(y) * indexed->stride;
        for (uint32_t x = 0; x < indexed->width; x++)
            if ((row[x] == k) != inverted)
                plane[size_t(y) * row_bytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return plane;
}

bool EncodeBytes(const std::vector<uint8_t> &bytes, uint8_t *&r_data, uint32_t &r_size) {
    // Keeps the worst-case room in KvRLEEncode8, one and a half times the input plus 2, within 32
    // bits.
    if (bytes.size() > UINT32_MAX / 2 - 4)
        return false;
    return KvRLEEncode8(bytes.data(), uint32_t(bytes.size()), r_data, r_size);
}

} // namespace

// Each packet starts with a header whose low 7 bits count pixels. With the top bit set one pixel
// follows and is repeated; otherwise that many pixels follow as they are. Bytes after the last
// whole pixel are ignored, and the caller owns the result.
bool KvRLEEncode32(const uint32_t *pixels, uint32_t byte_count, uint8_t *&r_data, uint32_t &r_size) {
    uint32_t n = byte_count / 4;
    // Three single pixels need 14 bytes of 12: room for the extra headers.
    uint64_t room = uint64_t(byte_count) + byte_count / 127 + 2;
    void *block = nullptr;
    if (room > UINT32_MAX || !KvMemoryAllocate(size_t(room), &block))
        return false;
    uint8_t *out = static_cast<uint8_t *>(block);
    uint32_t used = 0, p = 0;
    while (p < n) {
        // Two equal pixels are enough for a run, 5 bytes instead of 8 for the pixels alone. Five
        // equal ones give 0x85 and the pixel.
        if (p + 1 < n && pixels[p] == pixels[p + 1]) {
            uint32_t count = 1;
            while (p + count < n && count < 127 && pixels[p + count] == pixels[p])
                count++;
            out[used++] = uint8_t(0x80 | count);
            PutPixel(out + used, pixels[p]);
            used += 4;
            p += count;
            continue;
        }
        uint32_t count = 1;
        // The literal stops before a pixel that starts a run, and also before the final pixel,
        // which gets a packet of its own: three different pixels become a literal of 2 and a
        // literal of 1. The room computed above allows for that extra header.
        while (count < 127 && p + count + 1 < n && pixels[p + count] != pixels[p + count + 1])
            count++;
        out[used++] = uint8_t(count);
        for (uint32_t i = 0; i < count; i++, used += 4)
            PutPixel(out + used, pixels[p + i]);
        p += count;
    }
    return Trim(out, used, r_data, r_size);
}

// Same packets as KvRLEEncode32 with bytes as units: 7 7 7 5 becomes 83 07 01 05.
bool KvRLEEncode8(const uint8_t *bytes, uint32_t count, uint8_t *&r_data, uint32_t &r_size) {
    // A single byte needs 2 of 1: room for the extra headers.
    uint64_t room = uint64_t(count) + count / 2 + 2;
    void *block = nullptr;
    if (room > UINT32_MAX || !KvMemoryAllocate(size_t(room), &block))
        return false;
    uint8_t *out = static_cast<uint8_t *>(block);
    uint32_t used = 0, p = 0;
    while (p < count) {
        if (p + 1 < count && bytes[p] == bytes[p + 1]) {
            uint32_t run = 1;
            while (p + run < count && run < 127 && bytes[p + run] == bytes[p])
                run++;
            out[used++] = uint8_t(0x80 | run);
            out[used++] = bytes[p];
            p += run;
            continue;
        }
        uint32_t literal = 1;
        // Unlike in the 32-bit coder, the last byte may join the literal, so 1 2 3 becomes 03 01
        // 02 03.
        while (literal < 127 && p + literal < count &&
               (p + literal + 1 == count || bytes[p + literal] != bytes[p + literal + 1]))
            literal++;
        out[used++] = uint8_t(literal);
        std::memcpy(out + used, bytes + p, literal);
        used += literal;
        p += literal;
    }
    return Trim(out, used, r_data, r_size);
}

bool KvRLEEncodeRows(const uint8_t *rows, uint32_t row_bytes, uint32_t row_count, uint8_t *&r_data,
                     uint32_t &r_size) {
    // Aligned rows need no copy and are coded as one stream, in which a packet may run across row
    // ends.
    if (row_bytes % 4 == 0) {
        uint64_t total = uint64_t(row_bytes) * row_count;
        return total <= UINT32_MAX && KvRLEEncode8(rows, uint32_t(total), r_data, r_size);
    }
    // A row of 5 bytes becomes 8, and the added bytes are coded like the rest.
    uint32_t padded = (row_bytes + 3) & ~3u;
    std::vector<uint8_t> buffer(size_t(padded) * row_count, 0);
    for (uint32_t y = 0; y < row_count; y++)
        std::memcpy(buffer.data() + size_t(y) * padded, rows + size_t(y) * row_bytes, row_bytes);
    return EncodeBytes(buffer, r_data, r_size);
}

// Data that ends early at a packet boundary is accepted and leaves the remaining pixels zero.
// After a failure the pixels decoded so far stay in the output.
bool KvRLEDecode32(const uint8_t *data, uint32_t size, uint32_t *pixels, uint32_t byte_room) {
    uint32_t room = byte_room / 4, out = 0, p = 0;
    std::memset(pixels, 0, size_t(room) * 4);
    while (p < size) {
        uint8_t header = data[p++];
        uint32_t count = header & 0x7F;
        // Checked before anything is written, so out never passes room and the subtraction cannot
        // wrap.
        if (count > room - out)
            return false;
        if (header & 0x80) {
            if (size - p < 4)
                return false;
            uint32_t pixel = uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 |
                             data[p + 3];
            p += 4;
            std::fill_n(pixels + out, count, pixel);
        } else {
            if (uint64_t(size - p) < uint64_t(count) * 4)
                return false;
            for (uint32_t i = 0; i < count; i++, p += 4)
                pixels[out + i] = uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 |
                                  uint32_t(data[p + 2]) << 8 | data[p + 3];
        }
        out += count;
    }
    return true;
}

// Follows the same rules as KvRLEDecode32: short data leaves zeros, and each packet is checked
// against both the output and the input before it is copied.
bool KvRLEDecode8(const uint8_t *data, uint32_t size, uint8_t *bytes, uint32_t room) {
    uint32_t out = 0, p = 0;
    std::memset(bytes, 0, room);
    while (p < size) {
        uint8_t header = data[p++];
        uint32_t count = header & 0x7F;
        if (count > room - out)
            return false;
        if (header & 0x80) {
            if (p >= size)
                return false;
            std::memset(bytes + out, data[p++], count);
        } else {
            if (size - p < count)
                return false;
            std::memcpy(bytes + out, data + p, count);
            p += count;
        }
        out += count;
    }
    return true;
}

// The room is exactly row_bytes times row_count with no padding added, so row_bytes must be the
// length the rows had when they were coded.
bool KvRLEDecodeRows(const uint8_t *data, uint32_t size, uint8_t *rows, uint32_t row_bytes, uint32_t row_count) {
    uint64_t room = uint64_t(row_bytes) * row_count;
    return room <= UINT32_MAX && KvRLEDecode8(data, size, rows, uint32_t(room));
}

// Tries the palette form first and falls back to 32-bit packets when the bitmap cannot be turned
// into an indexed one. r_record is set only on success.
bool KvImageBitmapCompressRLE(const KvImageBitmap *bitmap, KvImageCompressed *&r_record) {
    KvImageIndexedBitmap *indexed = nullptr;
    if (KvImageBitmapToIndexed(bitmap, false, indexed)) {
        bool ok = KvImageIndexedBitmapCompressRLE(indexed, r_record);
        KvImageIndexedBitmapFree(indexed);
        return ok;
    }
    KvImageCompressed *record = nullptr;
    if (!KvImageCompressedCreate(kKvImageCompressionRle, record))
        return false;
    record->width = bitmap->width;
    record->height = bitmap->height;
    record->depth = 32;
    // Whole strides are coded, and the decoder likewise offers stride times height as room.
    uint64_t bytes = uint64_t(bitmap->stride) * bitmap->height;
    bool ok = bytes <= UINT32_MAX && KvRLEEncode32(bitmap->data, uint32_t(bytes), record->data, record->data_size);
    // Decoding without a mask makes every pixel opaque, so transparency has to be stored
    // separately as one bit per pixel.
    if (ok && bitmap->has_transparency) {
        uint32_t row_bytes = PaddedRowBytes(bitmap->width);
        std::vector<uint8_t> mask(size_t(row_bytes) * bitmap->height, 0);
        KvImageAlphaToMaskRows(bitmap->data, bitmap->stride, mask.data(), row_bytes, bitmap->width, bitmap->height,
                               0);
        ok = EncodeBytes(mask, record->mask, record->mask_size);
    }
    if (!ok) {
        KvImageCompressedFree(record);
        return false;
    }
    r_record = record;
    return true;
}

// Stores the picture with its transparent entry, if it has one, taken out of the palette and
// turned into a mask. The number of remaining entries, n, picks the layout: planes up to 8, 4-bit
// indices up to 16, and bytes above that. KvImageDecompressRLE chooses by the same limits, so both
// must change together.
bool KvImageIndexedBitmapCompressRLE(const KvImageIndexedBitmap *indexed, KvImageCompressed *&r_record) {
    KvImageCompressed *record = nullptr;
    if (!KvImageCompressedCreate(kKvImageCompressionRle, record))
        return false;
    record->width = indexed->width;
    record->height = indexed->height;
    record->depth = 8;
    uint32_t L = indexed->colour_count;
    bool a = KvImageIndexedBitmapHasTransparentIndex(indexed);
    // With 5 entries of which number 2 is transparent, n is 4. Colours 2 and 4 then change places,
    // so the opaque ones fill slots 0 to 3.
    uint32_t t = indexed->transparent_index, n = L - (a ? 1 : 0);
    bool ok = KvMemoryNew(sizeof(KvColor) * (L == 0 ? 1 : L), reinterpret_cast<void **>(&record->colours));
    for (uint32_t i = 0; ok && i < L; i++)
        record->colours[i] = {indexed->palette[i].red, indexed->palette[i].green, indexed->palette[i].blue};
    if (ok && a && t != n)
        std::swap(record->colours[t], record->colours[n]);
    auto allocatePlanes = [&](uint32_t count) {
        return KvMemoryNew(sizeof(uint8_t *) * count, reinterpret_cast<void **>(&record->planes)) &&
               KvMemoryNew(sizeof(uint32_t) * count, reinterpret_cast<void **>(&record->plane_sizes));
    };
    if (!ok) {
    } else if (n == 0 && a) {
        // Everything is transparent: an empty plane and an empty mask. The count is set to 1
        // because 0 would tell the decoder to expect 32-bit data.
        std::vector<uint8_t> zero(size_t(PaddedRowBytes(indexed->width)) * indexed->height, 0);
        ok = allocatePlanes(1) && EncodeBytes(zero, record->planes[0], record->plane_sizes[0]) &&
             EncodeBytes(zero, record->mask, record->mask_size);
        record->colour_count = 1;
    } else if (n > 8) {
        bool nibbles = n <= 16;
        uint32_t row_bytes = nibbles ? (indexed->width + 1) / 2 : indexed->width;
        std::vector<uint8_t> rows(size_t(row_bytes) * indexed->height, 0);
        for (uint32_t y = 0; y < indexed->height; y++) {
            const uint8_t *from = indexed->data + size_t(y) * indexed->stride;
            uint8_t *to = rows.data() + size_t(y) * row_bytes;
            for (uint32_t x = 0; x < indexed->width; x++) {
                uint32_t index = from[x];
                // Follows the colour swap: with t = 3 and n = 10, index 10 is stored as 3.
                // Transparent pixels are stored as 3 too, but the mask hides them. When t equals
                // n, they become 0 so that the index stays inside the palette.
                if (a && index == n)
                    index = t == n ? 0 : t;
                // The first pixel of a pair goes into the low four bits.
                if (nibbles)
                    to[x / 2] |= uint8_t(index << (4 * (x % 2)));
                else
                    to[x] = uint8_t(index);
            }
        }
        ok = EncodeBytes(rows, record->data, record->data_size);
        if (ok && a)
            ok = EncodeBytes(IndexPlane(indexed, t, true), record->mask, record->mask_size);
        record->colour_count = n;
    } else {
        // One plane per entry; the transparent entry's plane, inverted, is
        // the mask, and index n's plane takes its place.
        std::vector<uint8_t *> planes(L, nullptr);
        // Entries stay null until coded, so the cleanup below can go through the whole list after
        // a failure at any point.
        std::vector<uint32_t> sizes(L, 0);
        for (uint32_t k = 0; ok && k < L; k++)
            ok = EncodeBytes(IndexPlane(indexed, k, a && k == t), planes[k], sizes[k]);
        // The mask's buffer now belongs to the record, and its old slot is cleared so that it is
        // not freed twice. Plane n then moves into slot t, matching the swapped colours.
        if (ok && a) {
            record->mask = planes[t], record->mask_size = sizes[t];
            planes[t] = nullptr;
            if (t != n) {
                planes[t] = planes[n], sizes[t] = sizes[n];
                planes[n] = nullptr;
            }
        }
        ok = ok && allocatePlanes(n == 0 ? 1 : n);
        // On success the first n buffers pass to the record. Otherwise each buffer still in the
        // list is released here, and the record is freed below.
        for (uint32_t k = 0; k < L; k++) {
            if (ok && k < n) {
                record->planes[k] = planes[k];
                record->plane_sizes[k] = sizes[k];
            } else {
                KvMemoryDeallocate(planes[k]);
            }
        }
        record->colour_count = n;
    }
    if (!ok) {
        KvImageCompressedFree(record);
        return false;
    }
    r_record = record;
    return true;
}

// Rebuilds a bitmap from any of the layouts. Colours are filled in first and alpha is settled
// last, from the mask or as fully opaque.
bool KvImageDecompressRLE(const KvImageCompressed *record, KvImageBitmap *&r_bitmap) {
    if (record == nullptr || record->width == 0 || record->height == 0 ||
        !KvImageSizeIsWithinCap(record->width, record->height))
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(record->width, record->height, bitmap))
        return false;
    KvImageBitmapClear(bitmap);
    uint32_t width = record->width, height = record->height, count = record->colour_count;
    // Palette components have 16 bits and only the high byte is kept: 65535 becomes 0xFF.
    auto colourWord = [&](uint32_t i) {
        const KvColor &c = record->colours[i];
        return 0xFF000000u | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8);
    };
    bool ok = true;
    if (count == 0) {
        ok = record->data != nullptr && KvRLEDecode32(record->data, record->data_size, bitmap->data,
                                                      bitmap->stride * height);
    } else if (record->colours == nullptr) {
        ok = false;
    } else if (count > 8) {
        bool nibbles = count <= 16;
        uint32_t row_bytes = nibbles ? (width + 1) / 2 : width;
        // Sized for one byte per pixel, so packed 4-bit rows can be read into its front and
        // widened in place.
        std::vector<uint8_t> indices(size_t(width) * height, 0);
        ok = record->data != nullptr &&
             KvRLEDecodeRows(record->data, record->data_size, indices.data(), row_bytes, height);
        // Rows are widened from the last one up, so the rows still packed are not overwritten. At
        // width 5 a packed row has 3 bytes, and row 2 goes from offset 6 to offset 10.
        if (ok && nibbles)
            for (uint32_t y = height; y-- > 0;)
                KvImageUnpackRow(indices.data() + size_t(y) * width, indices.data() + size_t(y) * row_bytes, width,
                                 4, false);
        // An index beyond the palette gives a zero pixel instead of a read past the colours.
        // Counting straight through relies on bitmap rows of exactly width pixels.
        for (size_t i = 0; ok && i < indices.size(); i++)
            bitmap->data[i] = indices[i] < count ? colourWord(indices[i]) : 0;
    } else {
        uint32_t row_bytes = PaddedRowBytes(width);
        std::vector<uint8_t> plane(size_t(row_bytes) * height);
        ok = record->planes != nullptr && record->plane_sizes != nullptr;
        // The plane buffer is reused, as decoding zeroes it first. Where planes overlap the later
        // entry wins, and a pixel in no plane keeps its cleared value.
        for (uint32_t k = 0; ok && k < count; k++) {
            ok = record->planes[k] != nullptr &&
                 KvRLEDecodeRows(record->planes[k], record->plane_sizes[k], plane.data(), row_bytes, height);
            for (uint32_t y = 0; ok && y < height; y++)
                for (uint32_t x = 0; x < width; x++)
                    if (plane[size_t(y) * row_bytes + x / 8] & (0x80 >> (x % 8)))
                        bitmap->data[size_t(y) * width + x] = colourWord(k);
        }
    }
    if (ok && record->mask != nullptr) {
        uint32_t row_bytes = PaddedRowBytes(width);
        std::vector<uint8_t> mask(size_t(row_bytes) * height);
        ok = KvRLEDecodeRows(record->mask, record->mask_size, mask.data(), row_bytes, height);
        if (ok) {
            KvImageMaskRowsToAlpha(bitmap->data, bitmap->stride, mask.data(), row_bytes, 0, width, height);
            KvImageBitmapCheckTransparency(bitmap);
        }
    } else if (ok) {
        // Without a mask the picture is opaque throughout, so alpha from 32-bit data is overridden
        // and pixels that no entry coloured turn black.
        for (size_t i = 0; i < size_t(width) * height; i++)
            bitmap->data[i] |= 0xFF000000u;
        bitmap->has_transparency = bitmap->has_alpha = false;
    }
    if (!ok) {
        KvImageBitmapFree(bitmap);
        return false;
    }
    r_bitmap = bitmap;
    return true;
}
