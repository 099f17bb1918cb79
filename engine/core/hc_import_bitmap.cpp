// Bitmap blocks and the row-oriented run-length scheme their planes are
// compressed with.
#include <cstring>

#include "engine/core/hc_import.h"

namespace {

// The alternating rows that KvHyperCardResetPatterns copies back over the live table below; this
// copy never changes.
const uint8_t kStartPatterns[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
// Shared by every decode of the process: a pattern one bitmap sets stays
// for the next.
uint8_t s_patterns[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// Bit i of the result is the XOR of the bits of x from i up in steps of
// step (1: a running XOR from the top bit; 2: over every second bit).
constexpr uint8_t RunningXor(uint8_t x, int step) {
    uint8_t result = 0;
    for (int i = 0; i < 8; i++) {
        int bit = 0;
        for (int j = i; j < 8; j += step)
            bit ^= (x >> j) & 1;
        // For x = 0x80, step 1 gives 0xFF, since bit 7 reaches every lower bit, while step 2 gives
        // 0xAA, since it reaches only bits 5, 3 and 1.
        result |= uint8_t(bit << i);
    }
    return result;
}

// Lookups that undo a horizontal XOR eight pixels at a time: t1 for a distance of one pixel, t2
// for two. bitSerial mixes in the pixels carried from the byte to the left before it looks up.
struct Tables {
    uint8_t t1[256], t2[256];
};

// Made by the compiler, not by every start of the player.
constexpr Tables MakeTables() {
    Tables tables{};
    for (int x = 0; x < 256; x++) {
        tables.t1[x] = RunningXor(uint8_t(x), 1);
        tables.t2[x] = RunningXor(uint8_t(x), 2);
    }
    return tables;
}
constexpr Tables kTables = MakeTables();

// Decodes one plane in a single call to run. Opcodes append bytes at m_pos, and transformRow
// restores a finished row in place, so later rows that refer back see rows already restored.
class PlaneDecoder {
public:
    PlaneDecoder(KvHyperCardReader &reader, KvHyperCardBytes input, uint32_t rowBytes, uint32_t height,
                 std::vector<uint8_t> &out)
        : m_reader(reader), m_input(input), m_rowBytes(rowBytes), m_end(size_t(height) * rowBytes), m_out(out) {}

    void run() {
        // Input that ends early is no error here: the caller has zeroed the buffer, so the rows
        // not reached stay blank.
        while (m_pos < m_end && m_in < m_input.size && !m_overrun) {
            size_t at = m_in;
            uint8_t op = m_input.data[m_in++];
            if (op == 0) {
                if (m_in >= m_input.size)
                    break;
                // A zero byte ahead of an opcode is skipped, and the offset moves with it so that
                // the log names the opcode itself.
                at = m_in;
                op = m_input.data[m_in++];
            }
            if (!step(op, at))
                return;
        }
        // The buffer has spare rows behind m_end, so a run can finish past the picture without
        // filling the buffer. Either case is only logged, and the plane is still used.
        if (m_overrun || m_pos > m_end)
            m_reader.logLine("Error: ran off end of image at offset %d line %d", int(m_in), int(m_pos / m_rowBytes));
    }

private:
    // False ends the plane.
    bool step(uint8_t op, size_t at) {
        // The low four bits count zero bytes and the next three count literal bytes after them:
        // 0x23 writes three zeros, then copies two bytes.
        if (op < 0x80) {
            zeros(op & 0x0F);
            copy(op >> 4);
            transformRow();
        } else if (op == 0x80) {
            // A raw row skips transformRow, so the current transform does not touch it.
            copy(m_rowBytes);
            m_repeat = 1;
        } else if (op <= 0x86) {
            // Only 0x83 brings a new pattern byte, and only one however many rows repeat; the rows
            // after the first take the following slots as they stand.
            if (op == 0x83 && m_in < m_input.size)
                s_patterns[m_patternIndex] = m_input.data[m_in++];
            for (uint32_t row = 0; row < m_repeat && !m_overrun; row++)
                writeRow(op);
            m_repeat = 1;
        } else if (op == 0x87 || (op >= 0x90 && op <= 0x9F)) {
            m_reader.logLine("Unknown BMAP opcode %x at offset %d, line %d", op, int(at), int(m_pos / m_rowBytes));
            return false;
        } else if (op <= 0x8F) {
            // 0x88 to 0x8F write nothing; the chosen transform holds for later rows until another
            // of these opcodes replaces it.
            m_transform = op;
            m_repeat = 1;
        } else if (op <= 0xBF) {
            // Sets how many rows the next 0x81 to 0x86 opcode writes, so 0xA5 then 0x82 gives five
            // rows of 0xFF. Zero, zero-run and literal-run opcodes in between leave the count
            // alone, but a raw row or a new transform resets it to 1.
            m_repeat = op & 0x1F;
        } else if (op <= 0xDF) {
            // Literals in units of eight: 0xC2 copies 16 bytes.
            copy(size_t(op & 0x1F) * 8);
            transformRow();
        } else {
            // Zeros in units of sixteen: 0xE3 writes 48 of them.
            zeros(size_t(op & 0x1F) * 16);
            transformRow();
        }
        return true;
    }

    bool room() {
        // The limit is the whole buffer with its spare rows, not m_end, so only a write beyond
        // those sets the flag that stops the decoder.
        if (m_pos < m_out.size())
            return true;
        m_overrun = true;
        return false;
    }
    void zeros(size_t count) {
        for (size_t i = 0; i < count && room(); i++)
            m_out[m_pos++] = 0;
    }
    void copy(size_t count) {
        for (size_t i = 0; i < count && m_in < m_input.size && room(); i++)
            m_out[m_pos++] = m_input.data[m_in++];
    }
    // One row of the 0x81-0x86 family; rows above the first read as zero.
    void writeRow(uint8_t op) {
        uint8_t pattern = s_patterns[m_patternIndex];
        for (uint32_t i = 0; i < m_rowBytes && room(); i++) {
            uint8_t byte = 0;
            if (op == 0x82)
                byte = 0xFF;
            else if (op == 0x83 || op == 0x84)
                byte = pattern;
            else if (op == 0x85 || op == 0x86) {
                // Rows written earlier by the same repeat count as rows above, so a repeated 0x85
                // carries one row down through all of them.
                size_t back = size_t(m_rowBytes) * (op == 0x85 ? 1 : 2);
                byte = m_pos >= back ? m_out[m_pos - back] : 0;
            }
            m_out[m_pos++] = byte;
        }
        // Moves on once per row, not per opcode, so repeated rows cycle through the eight slots.
        // The slot restarts at 0 for each plane though the patterns themselves persist.
        if (op == 0x83 || op == 0x84)
            m_patternIndex = (m_patternIndex + 1) % 8;
    }

    void transformRow() {
        // A row may be built from several runs; only the run that ends exactly on the row boundary
        // triggers the transform.
        if (m_pos == 0 || m_pos % m_rowBytes != 0)
            return;
        size_t y = m_pos / m_rowBytes - 1;
        uint8_t *row = m_out.data() + y * m_rowBytes;
        // The horizontal step comes first and the XOR with a row above follows; 0x8D and 0x8E use
        // both. 0x89 matches nothing here or below and leaves the row as it is.
        switch (m_transform) {
        case 0x88:
            if (y > 0)
                for (uint32_t i = 2; i < m_rowBytes; i++)
                    row[i] ^= row[i - 2];
            break;
        case 0x8F:
            if (y > 0)
                for (uint32_t i = 1; i < m_rowBytes; i++)
                    row[i] ^= row[i - 1];
            break;
        case 0x8C:
        case 0x8D:
            bitSerial(row, kTables.t1, 7);
            break;
        case 0x8E:
            bitSerial(row, kTables.t2, 6);
            break;
        }
        // Rows above the picture read as zero, so their XOR changes nothing.
        size_t back = m_transform == 0x8A || m_transform == 0x8D ? 1 : m_transform == 0x8B || m_transform == 0x8E ? 2 : 0;
        if (back != 0 && y >= back) {
            const uint8_t *above = row - back * m_rowBytes;
            for (uint32_t i = 0; i < m_rowBytes; i++)
                row[i] ^= above[i];
        }
    }
    void bitSerial(uint8_t *row, const uint8_t *table, int shift) {
        uint8_t carry = 0;
        for (uint32_t i = 0; i < m_rowBytes; i++) {
            // The carry puts the last pixels of the restored byte at the top of the next one. With
            // t1 and shift 7, the bytes 01 00 become 01 FF: the carry is 0x80, and t1[0x80] is
            // 0xFF.
            row[i] = table[row[i] ^ carry];
            carry = uint8_t(row[i] << shift);
        }
    }

    KvHyperCardReader &m_reader;
    KvHyperCardBytes m_input;
    uint32_t m_rowBytes;
    size_t m_end;
    std::vector<uint8_t> &m_out;
    size_t m_pos = 0;
    size_t m_in = 0;
    uint32_t m_repeat = 1;
    uint8_t m_transform = 0x89;
    uint32_t m_patternIndex = 0;
    bool m_overrun = false;
};

// x down to the 32-pixel grid, width up to whole 32-pixel columns.
KvRectangle ColumnRectangle(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    // A left of 40 and a right of 100 give x = 32 and a width of 96. Clearing the low bits also
    // rounds a negative left downwards, so -5 becomes -32.
    int32_t x = int32_t(left) & ~31;
    int32_t width = (int32_t(right) - x + 31) & ~31;
    int32_t height = int32_t(bottom) - top;
    return {int16_t(x), top, uint16_t(width > 0 ? width : 0), uint16_t(height > 0 ? height : 0)};
}

bool ReadRectangle(KvHyperCardBytes block, size_t at, KvRectangle &r_rect) {
    int16_t top, left, bottom, right;
    if (!block.i16(at, top) || !block.i16(at + 2, left) || !block.i16(at + 4, bottom) || !block.i16(at + 6, right))
        return false;
    r_rect = ColumnRectangle(top, left, bottom, right);
    return true;
}

}  // namespace

uint32_t KvHyperCardRowBytes(uint32_t width) {
    // Widths 1 to 32 give 4 bytes and 33 gives 8.
    return ((width + 31) / 8) & ~3u;
}

void KvHyperCardResetPatterns(void) {
    memcpy(s_patterns, kStartPatterns, sizeof s_patterns);
}

bool KvHyperCardDecodeBitmap(KvHyperCardReader &reader, KvHyperCardBytes data, uint32_t width, uint32_t height,
                             std::vector<uint8_t> &r_bits) {
    uint32_t rowBytes = KvHyperCardRowBytes(width);
    // The 64 spare rows take up runs that end below the picture. They count towards both limits
    // here, but are cut off before the plane is charged to planeBytes.
    uint64_t bufferBytes = (uint64_t(height) + 64) * rowBytes;
    if (bufferBytes > kKvHyperCardMaxPlaneBytes || reader.planeBytes + bufferBytes > kKvHyperCardMaxTotalPlaneBytes)
        return false;
    r_bits.assign(size_t(bufferBytes), 0);
    // The decoder divides by the row bytes, so an empty plane must not reach it.
    if (rowBytes != 0 && height != 0)
        PlaneDecoder(reader, data, rowBytes, height, r_bits).run();
    r_bits.resize(size_t(height) * rowBytes);
    r_bits.shrink_to_fit();
    reader.planeBytes += r_bits.size();
    return true;
}

bool KvHyperCardParseBitmap(KvHyperCardReader &reader, KvHyperCardBytes block, KvHyperCardBitmap &r_bitmap) {
    // Version 1 blocks have the rectangles, the mask size and the data four bytes earlier than
    // version 2 blocks.
    bool first = reader.version == 1;
    uint32_t maskSize;
    if (!block.u32(8, r_bitmap.id) || !ReadRectangle(block, first ? 28 : 32, r_bitmap.maskRect) ||
        !ReadRectangle(block, first ? 36 : 40, r_bitmap.imageRect) || !block.u32(first ? 52 : 56, maskSize))
        return false;
    reader.raiseMaxId(r_bitmap.id);
    size_t start = first ? 60 : 64;
    // Keeps the subtractions below from wrapping when the block ends before its data would start.
    if (start > block.size)
        start = block.size;
    size_t maskBytes = maskSize < block.size - start ? maskSize : block.size - start;
    // The mask has to be decoded before the image, as patterns it sets carry over into the image.
    // A plane that gets no buffer only leaves its flag false; the block itself still succeeds.
    if (maskSize != 0)
        r_bitmap.hasMask = KvHyperCardDecodeBitmap(reader, block.sub(start, maskBytes), r_bitmap.maskRect.width,
                                                   r_bitmap.maskRect.height, r_bitmap.maskBits);
    if (r_bitmap.imageRect.width != 0)
        r_bitmap.hasImage =
            KvHyperCardDecodeBitmap(reader, block.sub(start + maskBytes, block.size - start - maskBytes),
                                    r_bitmap.imageRect.width, r_bitmap.imageRect.height, r_bitmap.imageBits);
    return true;
}
