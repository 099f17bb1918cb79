// The data fork's blocks: the stack header, the list, pages, the style and
// font tables, cards, backgrounds and bitmaps.
#include <cstring>
#include <deque>
#include <map>

#include "engine/core/hc_import.h"

namespace {

// Beyond the layouts of the blocks' first fields: where a HyperCard 2 stack
// header keeps its protection bits and the list block its page table.
constexpr size_t kStackFlagsAt = 0x4C;
constexpr size_t kListPageCountAt = 0x10;
constexpr size_t kListPageTableAt = 0x30;
// Only the first four bytes of an entry, the page id, are read.
constexpr size_t kListPageTableEntry = 6;

// Sets the version that the list and bitmap readers choose their offsets by, so this block has to
// come before theirs in the walk.
bool ReadStackHeader(KvHyperCardReader &reader, KvHyperCardBytes block) {
    uint8_t version;
    int16_t height, width;
    if (!block.u8(108, version) || !block.i16(440, height) || !block.i16(442, width))
        return false;
    if (version > 2)
        return false;
    // Version bytes 0 and 1 both mean the first layout.
    reader.version = version == 0 ? 1 : version;
    // Version 1 stacks get the fixed card size whatever the fields hold, as do later ones with a
    // size that is not positive.
    if (reader.version == 1 || width <= 0 || height <= 0) {
        reader.cardWidth = 512;
        reader.cardHeight = 342;
    } else {
        reader.cardWidth = uint16_t(width);
        reader.cardHeight = uint16_t(height);
    }
    reader.script = KvHyperCardConvertScript(block.cString(1536));
    // The size fields read above lie further into the block, so this read is within bounds and its
    // result needs no check.
    block.u16(kStackFlagsAt, reader.stackFlags);
    return true;
}

bool ReadList(KvHyperCardReader &reader, KvHyperCardBytes block) {
    if (!block.u16(reader.version == 1 ? 24 : 28, reader.pageEntrySize))
        return false;
    // Only the version 2 layout of the page table is known.
    uint32_t pageCount;
    // Without a page table the list still succeeds, and the pages are then taken in file order.
    if (reader.version != 2 || !block.u32(kListPageCountAt, pageCount))
        return true;
    // The claimed count is not trusted alone: a table cut short by the block's end gives the
    // entries that fit.
    for (size_t i = 0, at = kListPageTableAt; i < pageCount && block.has(at, kListPageTableEntry);
         i++, at += kListPageTableEntry) {
        uint32_t id;
        block.u32(at, id);
        reader.pageTable.push_back(id);
    }
    return true;
}

bool ReadStyleTable(KvHyperCardReader &reader, KvHyperCardBytes block) {
    uint16_t count;
    if (!block.u16(18, count))
        return false;
    for (size_t i = 0, at = 26; i < count; i++, at += 24) {
        uint16_t id, word;
        KvHyperCardStyle style;
        // One check covers the whole 24-byte entry, so the reads after it ignore their results.
        // The third entry, for example, starts at 26 + 2 * 24 = 74.
        if (!block.has(at, 24))
            return false;
        block.u16(at, id);
        block.i16(at + 10, style.fontId);
        block.u16(at + 12, word);
        block.i16(at + 14, style.size);
        style.id = int16_t(id);
        style.engineStyle = KvHyperCardConvertStyle(word);
        reader.styles.push_back(style);
    }
    return true;
}

bool ReadFontTable(KvHyperCardReader &reader, KvHyperCardBytes block) {
    uint16_t count;
    if (!block.u16(18, count))
        return false;
    size_t at = 24;
    for (size_t i = 0; i < count; i++) {
        KvHyperCardFont font;
        if (!block.i16(at, font.id) || !block.has(at + 2, 1))
            return false;
        size_t next;
        font.name = KvHyperCardConvertText(block.cString(at + 2, &next));
        reader.fonts.push_back(font);
        // Entries are padded to an even length. One at 24 with a six-letter name ends its
        // terminator at 32, so next is 33, the length 9 is odd, and the next entry starts at 34.
        at = next + ((next - at) & 1);
    }
    return true;
}

bool ReadBlock(KvHyperCardReader &reader, KvHyperCardBytes block, bool fromFile, bool &r_tail) {
    // The type follows the four size bytes; the caller has made sure that the block holds at least
    // these eight.
    const char *type = reinterpret_cast<const char *>(block.data + 4);
    auto is = [type](const char *name) { return memcmp(type, name, 4) == 0; };
    if (is("STAK"))
        return ReadStackHeader(reader, block);
    if (is("LIST"))
        return ReadList(reader, block);
    if (is("PAGE")) {
        // Pages are only copied here. Their entries depend on the list block's entry size and page
        // table, so KvHyperCardReadPages has to run after the walk.
        reader.pages.emplace_back(block.data, block.data + block.size);
        return true;
    }
    if (is("STBL"))
        return ReadStyleTable(reader, block);
    if (is("FTBL"))
        return ReadFontTable(reader, block);
    if (is("BKGD") || is("CARD")) {
        bool background = is("BKGD");
        KvHyperCardCard card;
        // The record is added only after it parsed, so a failing block leaves no half-filled card
        // behind.
        if (!KvHyperCardParseCard(reader, block, background, card))
            return false;
        (background ? reader.backgrounds : reader.cards).push_back(std::move(card));
        return true;
    }
    if (is("BMAP")) {
        KvHyperCardBitmap bitmap;
        if (!KvHyperCardParseBitmap(reader, block, bitmap))
            return false;
        reader.bitmaps.push_back(std::move(bitmap));
        return true;
    }
    if (is("FREE") || is("MAST") || is("PRNT") || is("PRST") || is("PRFT"))
        return true;
    if (is("TAIL")) {
        r_tail = true;
        return true;
    }
    uint32_t code;
    block.u32(4, code);
    reader.logLine("Error: unknown section type -> %x", code);
    // An unknown block is stepped over when it comes from a file, but ends the import of a decoded
    // buffer.
    return fromFile;
}

uint32_t PageId(const std::vector<uint8_t> &page) {
    uint32_t id = 0;
    KvHyperCardBytes{page.data(), page.size()}.u32(8, id);
    return id;
}

// The page blocks as the list's page table orders them; pages it does not
// name follow in file order, so that no card is lost.
std::vector<const std::vector<uint8_t> *> PagesInListOrder(const KvHyperCardReader &reader) {
    // Keeps a queue for each id, so pages sharing an id are handed out in file order, one for each
    // mention in the table. With file pages 7, 9, 7 and a table of 9, 7, the order is the second,
    // the first, then the third.
    std::map<uint32_t, std::deque<size_t>> byId;
    for (size_t i = 0; i < reader.pages.size(); i++)
        byId[PageId(reader.pages[i])].push_back(i);
    // These point into reader.pages, so that vector must not change while the result is in use.
    std::vector<const std::vector<uint8_t> *> ordered;
    std::vector<bool> taken(reader.pages.size(), false);
    for (uint32_t id : reader.pageTable) {
        auto found = byId.find(id);
        if (found == byId.end() || found->second.empty())
            continue;
        size_t i = found->second.front();
        found->second.pop_front();
        taken[i] = true;
        ordered.push_back(&reader.pages[i]);
    }
    for (size_t i = 0; i < reader.pages.size(); i++)
        if (!taken[i])
            ordered.push_back(&reader.pages[i]);
    return ordered;
}

}  // namespace

// Succeeds only once a TAIL block is met; a fork that runs out before it fails, though the blocks
// read so far stay in the reader.
bool KvHyperCardReadBlocks(KvHyperCardReader &reader, KvHyperCardBytes fork, bool fromFile, bool &r_sawTail) {
    r_sawTail = false;
    size_t at = 0;
    while (!r_sawTail) {
        uint32_t size;
        if (!fork.u32(at, size) || !fork.has(at, 8))
            return false;
        // The stated size of such a block is ignored. Its type matches none that ReadBlock knows,
        // so it is logged and stepped over.
        if (fromFile && memcmp(fork.data + at + 4, "\xFF\xFFST", 4) == 0)
            size = 512;
        // A size running past the end whose low 24 bits end the block
        // within the fork has stray high bits: those 24 bits are its size.
        if (!fork.has(at, size) && (size & 0xFFFFFF) >= 8 && fork.has(at, size & 0xFFFFFF))
            size &= 0xFFFFFF;
        // A block must at least hold its header, or the walk would stand
        // still.
        if (size < 8 || !fork.has(at, size))
            return false;
        // The parser gets just this block's bytes, so its bounds checks stop at the block's end
        // and not at the fork's.
        if (!ReadBlock(reader, fork.sub(at, size), fromFile, r_sawTail))
            return false;
        at += size;
    }
    return true;
}

bool KvHyperCardReadPages(KvHyperCardReader &reader) {
    if (reader.pages.empty())
        return true;
    // An entry size of 0 would read one entry for ever.
    if (reader.pageEntrySize == 0)
        return false;
    // Each entry is read as a four-byte id and a flag byte, so five bytes must be there even when
    // the entries are spaced closer.
    size_t reach = reader.pageEntrySize < 5 ? 5 : reader.pageEntrySize;
    for (const std::vector<uint8_t> *pagePointer : PagesInListOrder(reader)) {
        const std::vector<uint8_t> &page = *pagePointer;
        KvHyperCardBytes block = {page.data(), page.size()};
        std::vector<uint32_t> ids;
        std::vector<bool> marks;
        // Any value but 0 would do: it only lets the loop read the first entry, and an id of 0
        // ends the page.
        uint32_t id = 1;
        for (size_t at = 24; id != 0 && block.has(at, reach); at += reader.pageEntrySize) {
            block.u32(at, id);
            ids.push_back(id);
            marks.push_back((block.data[at + 4] & 0x10) != 0);
        }
        // The last entry read is the terminator.
        if (!ids.empty()) {
            ids.pop_back();
            marks.pop_back();
        }
        // Both lists grow by the same count, so an index into cardOrder finds the same card's mark
        // in cardMarked.
        reader.cardOrder.insert(reader.cardOrder.end(), ids.begin(), ids.end());
        reader.cardMarked.insert(reader.cardMarked.end(), marks.begin(), marks.end());
    }
    return true;
}
