// Card and background blocks: their parts (buttons and fields) and the
// parts' contents.
#include "engine/core/hc_import.h"

namespace {

// Reads one card or background block into a record. KvHyperCardParseCard picks the offsets for the
// version, reads the header, then walks the parts, the contents, the name and the script in that
// order. Each step starts where the one before it ended, so the order can't change. A part or
// entry that doesn't fit in the block makes the whole card fail.
struct CardLayout {
    size_t bitmapId, flags, backgroundId, partCount, contentsCount, firstPart;
};

// Offsets by version, for cards and for backgrounds (no background id).
const CardLayout kCardLayouts[2] = {{12, 18, 32, 36, 44, 50}, {16, 20, 36, 40, 48, 54}};
const CardLayout kBackgroundLayouts[2] = {{12, 18, 0, 32, 40, 46}, {16, 20, 0, 36, 44, 50}};

// The fixed fields end here, at 28 plus 2 bytes, and the name begins.
constexpr size_t kPartHeader = 30;

// The reads go unchecked because the caller has made sure that the part holds at least kPartHeader
// bytes.
bool ParsePart(KvHyperCardBytes part, KvHyperCardPart &r_part) {
    int16_t top, left, bottom, right;
    part.u16(2, r_part.id);
    part.u8(4, r_part.type);
    part.u8(5, r_part.flagsA);
    part.i16(6, top);
    part.i16(8, left);
    part.i16(10, bottom);
    part.i16(12, right);
    part.u8(14, r_part.flagsB);
    part.u8(15, r_part.style);
    part.u16(16, r_part.titleWidth);
    part.u16(18, r_part.iconId);
    part.i16(20, r_part.alignment);
    part.i16(22, r_part.fontId);
    part.i16(24, r_part.textSize);
    part.u16(26, r_part.rawStyle);
    part.i16(28, r_part.textHeight);
    // Right and bottom lie outside the part, as in the bitmap rectangles.
    r_part.rect = {left, top, uint16_t(right > left ? right - left : 0), uint16_t(bottom > top ? bottom - top : 0)};
    r_part.engineStyle = KvHyperCardConvertStyle(r_part.rawStyle);
    size_t next;
    r_part.name = KvHyperCardConvertText(part.cString(kPartHeader, &next));
    // One filler byte stands between the name and the script.
    r_part.script = KvHyperCardConvertScript(part.cString(next + 1));
    return true;
}

// One entry of contents at the offset; r_next is where the next starts.
bool ParseContents(const KvHyperCardReader &reader, KvHyperCardBytes block, size_t at, KvHyperCardContents &r_contents,
                   size_t &r_next) {
    int16_t id;
    if (!block.i16(at, id))
        return false;
    // The sign tells the owner: -5 is part 5 of the card, 5 is part 5 of the background.
    r_contents.cardPart = id < 0;
    r_contents.partId = uint16_t(id < 0 ? -int32_t(id) : id);
    // Version 1 has no length word; the text simply runs to its terminator.
    if (reader.version == 1) {
        if (!block.has(at + 2, 1))
            return false;
        r_contents.text = KvHyperCardConvertText(block.cString(at + 2, &r_next));
        return true;
    }
    uint16_t length;
    if (!block.u16(at + 2, length) || !block.has(at + 4, length))
        return false;
    KvHyperCardBytes body = block.sub(at + 4, length);
    size_t textStart = length != 0 ? 1 : 0;
    // The high bit of the first byte marks a style table ahead of the text. Otherwise a single
    // byte is skipped.
    if (length != 0 && (body.data[0] & 0x80) != 0) {
        uint16_t styleLength;
        if (!body.u16(0, styleLength))
            return false;
        styleLength &= 0x7FFF;
        // The length counts its own two bytes, so less than 2 would make the count below wrap
        // around.
        if (styleLength < 2 || styleLength > length)
            return false;
        // A first word of 0x800A means 10 bytes: 4 values after the length, so two runs, with the
        // text starting at 10.
        size_t values = styleLength / 2 - 1;
        for (size_t i = 0; i + 1 < values; i += 2) {
            KvHyperCardStyleRun run;
            body.u16(2 + 2 * i, run.offset);
            body.u16(4 + 2 * i, run.styleId);
            r_contents.runs.push_back(run);
        }
        textStart = styleLength;
    }
    r_contents.text = KvHyperCardConvertText(
        std::string(reinterpret_cast<const char *>(body.data + textStart), length - textStart));
    // Entries are padded to even length: a length of 7 takes 8 bytes, so the next entry is 12 past
    // this one.
    r_next = at + 4 + ((size_t(length) + 1) & ~size_t(1));
    return true;
}

}  // namespace

bool KvHyperCardParseCard(KvHyperCardReader &reader, KvHyperCardBytes block, bool background,
                          KvHyperCardCard &r_card) {
    const CardLayout &layout = (background ? kBackgroundLayouts : kCardLayouts)[reader.version == 1 ? 0 : 1];
    uint16_t partCount, contentsCount;
    if (!block.u32(8, r_card.id) || !block.u32(layout.bitmapId, r_card.bitmapId) ||
        !block.u8(layout.flags, r_card.flags) || !block.u16(layout.partCount, partCount) ||
        !block.u16(layout.contentsCount, contentsCount))
        return false;
    if (!background && !block.u32(layout.backgroundId, r_card.backgroundId))
        return false;
    // Keeps maxId above the ids read, so ids drawn from it later are new.
    reader.raiseMaxId(r_card.id);
    size_t at = layout.firstPart;
    for (uint16_t i = 0; i < partCount; i++) {
        uint16_t size;
        // The least size also keeps the walk moving; a size of 0 would read the same part again.
        if (!block.u16(at, size) || size < kPartHeader || !block.has(at, size))
            return false;
        KvHyperCardPart part;
        ParsePart(block.sub(at, size), part);
        // Moves on before the type is checked, so that an unknown part is skipped and the next is
        // still found.
        at += size;
        if (part.type != kKvHyperCardPartButton && part.type != kKvHyperCardPartField) {
            reader.logLine(background ? "Error: bad object type %x" : "Error: Unknown object type %x", part.type);
            continue;
        }
        r_card.parts.push_back(std::move(part));
    }
    for (uint16_t i = 0; i < contentsCount; i++) {
        KvHyperCardContents contents;
        // at goes in by value and comes back as the next start, so the write doesn't disturb the
        // reading.
        if (!ParseContents(reader, block, at, contents, at))
            return false;
        contents.cardId = background ? 0 : r_card.id;
        r_card.contents.push_back(std::move(contents));
    }
    size_t next;
    r_card.name = KvHyperCardConvertText(block.cString(at, &next));
    // Unlike in a part, no filler byte stands before the script here.
    r_card.script = KvHyperCardConvertScript(block.cString(next));
    return true;
}
