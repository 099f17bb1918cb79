// The resource fork: icons and cursors on their sheets, and sampled sounds.
#include <cmath>
#include <cstring>

#include "engine/core/hc_import.h"

namespace {

// One row holds 16 icons of 32 pixels or 32 cursors of 16.
constexpr uint16_t kSheetWidth = 512;

// The next place on a sheet of cells of the size, wrapping at its width.
void TakePlace(uint16_t &x, uint16_t &y, uint16_t cell, KvRectangle &r_rect) {
    // The place is handed out before the position moves. The 16th icon gets x 480; x then reaches
    // 512 and wraps, so the next one goes to 0, 32.
    r_rect = {int16_t(x), int16_t(y), cell, cell};
    x = uint16_t(x + cell);
    if (x >= kSheetWidth) {
        x = 0;
        y = uint16_t(y + cell);
    }
}

// Sixteen rows of two bytes, widened to rows of a whole 32-bit word.
std::vector<uint8_t> CursorPlane(const uint8_t *rows) {
    std::vector<uint8_t> plane(16 * 4, 0);
    for (int row = 0; row < 16; row++) {
        // The last two bytes of each four-byte row stay zero.
        plane[row * 4] = rows[row * 2];
        plane[row * 4 + 1] = rows[row * 2 + 1];
    }
    return plane;
}

}  // namespace

// An icon is 32 rows of 4 bytes, and bytes past those 128 are ignored. The length is tested first
// so that a refused icon takes no place on the sheet.
bool KvHyperCardAddIcon(KvHyperCardReader &reader, uint16_t id, const std::string &name, KvHyperCardBytes data) {
    if (!data.has(0, 128))
        return false;
    KvHyperCardBitmap icon;
    icon.id = id;
    icon.name = name;
    TakePlace(reader.iconX, reader.iconY, 32, icon.imageRect);
    icon.hasImage = true;
    icon.imageBits.assign(data.data, data.data + 128);
    reader.raiseMaxId(id);
    reader.icons.push_back(std::move(icon));
    return true;
}

bool KvHyperCardAddCursor(KvHyperCardReader &reader, uint16_t id, const std::string &name, KvHyperCardBytes data) {
    KvHyperCardBitmap cursor;
    // The image takes bytes 0 to 31 and the mask 32 to 63. Reading the hot spot behind them also
    // proves that both planes are there, so CursorPlane needs no test.
    if (!data.i16(64, cursor.hotX) || !data.i16(66, cursor.hotY))
        return false;
    cursor.id = id;
    cursor.name = name;
    TakePlace(reader.cursorX, reader.cursorY, 16, cursor.imageRect);
    // Image and mask use the same cell, so a cursor moves the sheet position on only once.
    cursor.maskRect = cursor.imageRect;
    cursor.hasImage = cursor.hasMask = true;
    cursor.imageBits = CursorPlane(data.data);
    cursor.maskBits = CursorPlane(data.data + 32);
    reader.raiseMaxId(id);
    reader.cursors.push_back(std::move(cursor));
    return true;
}

// A sampled sound; compressed samples are left out without a word.
bool KvHyperCardAddSound(KvHyperCardReader &reader, uint16_t id, const std::string &name, KvHyperCardBytes data) {
    uint16_t format, rate;
    uint32_t count, start;
    uint8_t encoding, note;
    // Every sound's id counts, a compressed one's too.
    reader.raiseMaxId(id);
    if (!data.u16(0, format))
        return false;
    // Format 1 takes its fields from fixed places, those of a sound header at byte 20: count at
    // 24, rate at 28, encoding at 40, note at 41. The samples are found through the stored header
    // offset, so an offset of 20 puts them at 42.
    if (format == 1) {
        uint32_t header;
        if (!data.u8(40, encoding) || !data.u16(28, rate) || !data.u8(41, note) ||
            !data.u32(24, count) || !data.u32(16, header))
            return false;
        // An offset close to the 32-bit limit would wrap to a small start and pass the later
        // bounds test.
        start = header + 22u;
        if (start < header)
            return false;
    } else {
        uint32_t header;
        if (!data.u32(10, header) || !data.u8(size_t(header) + 20, encoding) || !data.u16(size_t(header) + 8, rate) ||
            !data.u32(size_t(header) + 4, count) || !data.u8(size_t(header) + 21, note))
            return false;
        start = header + 22u;
    }
    // Returns true because false would end the reading of the whole fork.
    if (encoding != 0)
        return true;
    if (!data.has(start, count))
        return false;
    KvHyperCardSound sound;
    sound.id = id;
    sound.name = name;
    // The rate is corrected for the base note; the clip keeps 16 bits of it.
    double corrected = rate / pow(1.05946309434, double(int8_t(note)) - 60);
    // Note 60 leaves the rate as it is; 22254 with note 72, an octave up, becomes 11127. The step
    // through int64_t is needed because converting a double too large for uint16_t directly is
    // undefined.
    sound.rate = uint16_t(int64_t(corrected));
    sound.samples.resize(count);
    // Unsigned samples centred on 128 become signed ones: 0 gives -128, 128 gives 0 and 255 gives
    // 127.
    for (uint32_t i = 0; i < count; i++)
        sound.samples[i] = int8_t(data.data[start + i] - 128);
    reader.sounds.push_back(std::move(sound));
    return true;
}

bool KvHyperCardReadResources(KvHyperCardReader &reader, KvHyperCardBytes fork) {
    uint32_t dataOffset, dataLength;
    if (!fork.u32(0, dataOffset) || !fork.u32(8, dataLength))
        return false;
    // The map is taken to begin where the data area ends. The sum is 64-bit so that two large
    // values cannot wrap past the size test.
    uint64_t mapStart = uint64_t(dataOffset) + dataLength;
    if (mapStart > fork.size)
        return false;
    KvHyperCardBytes map = fork.sub(size_t(mapStart), fork.size - size_t(mapStart));
    uint16_t nameList, lastType;
    if (!map.u16(26, nameList) || !map.u16(28, lastType))
        return false;
    size_t types = size_t(lastType) + 1;
    // The map stores counts less one. The 12-byte resource entries are taken to follow the 8-byte
    // type entries directly: with two types they start at 46.
    size_t reference = 30 + 8 * types;
    for (size_t t = 0; t < types; t++) {
        size_t entry = 30 + 8 * t;
        uint16_t lastResource;
        if (!map.u16(entry + 4, lastResource))
            return false;
        char type[5] = {0};
        memcpy(type, map.data + entry, 4);
        // reference is not reset between types, so the entries must lie in the order of the type
        // list. If the first of two types has three resources, the second type's begin at 82.
        for (size_t r = 0; r <= lastResource; r++, reference += 12) {
            uint16_t id, nameOffset;
            uint32_t location, length;
            if (!map.u16(reference, id) || !map.u16(reference + 2, nameOffset) || !map.u32(reference + 4, location))
                return false;
            std::string name;
            // 0xFFFF marks a resource without a name; other values count from the start of the
            // name list.
            if (nameOffset != 0xFFFF) {
                size_t at = size_t(nameList) + nameOffset;
                uint8_t nameLength;
                if (!map.u8(at, nameLength) || !map.has(at + 1, nameLength))
                    return false;
                name = KvHyperCardConvertText(std::string(reinterpret_cast<const char *>(map.data + at + 1), nameLength));
            }
            // The top byte of the word holds attributes and is masked off. With a data offset of
            // 256, a location word of 0x20000100 gives 512: the length is there and the bytes
            // begin at 516.
            uint64_t start = uint64_t(dataOffset) + (location & 0xFFFFFF);
            if (start > fork.size || !fork.u32(size_t(start), length) || !fork.has(size_t(start) + 4, length))
                return false;
            KvHyperCardBytes data = fork.sub(size_t(start) + 4, length);
            // Stays true for types that are only logged, so an unknown type does not stop the
            // import.
            bool read = true;
            if (strcmp(type, "ICON") == 0)
                read = KvHyperCardAddIcon(reader, id, name, data);
            else if (strcmp(type, "CURS") == 0)
                read = KvHyperCardAddCursor(reader, id, name, data);
            else if (strcmp(type, "snd ") == 0)
                read = KvHyperCardAddSound(reader, id, name, data);
            else
                reader.logLine("Not converting %4.4s id %5d \"%s\"", type, id, name.c_str());
            if (!read)
                return false;
        }
    }
    return true;
}
