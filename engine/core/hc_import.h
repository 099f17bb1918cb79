// Reading HyperCard stack files (a bare data fork, MacBinary or BinHex 4.0)
// into plain records, before they are built into an engine stack. Every
// read is bounded by the bytes it comes from: a damaged file fails the read
// instead of reaching past its blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvStack;

// The largest bit plane a picture may decode into, and the most all the
// planes of one import may hold (a small block can ask for a large plane,
// so many blocks would otherwise add up without bound); a picture beyond
// either is left out as if its buffer could not be had.
constexpr uint64_t kKvHyperCardMaxPlaneBytes = 8u << 20;
constexpr uint64_t kKvHyperCardMaxTotalPlaneBytes = 256u << 20;
// The largest picture, in pixels, made into an image.
constexpr uint64_t kKvHyperCardMaxImagePixels = 4u << 20;
// The most a BinHex file may expand to: its runs can repeat each byte 255
// times, so a small file could otherwise ask for a huge buffer.
constexpr uint64_t kKvHyperCardMaxBinHexBytes = 256u << 20;

struct KvHyperCardStyle {
    int16_t id;
    int16_t fontId;
    int16_t size;
    uint16_t engineStyle;
};

struct KvHyperCardFont {
    int16_t id;
    std::string name;
};

struct KvHyperCardStyleRun {
    uint16_t offset;
    uint16_t styleId;
};

struct KvHyperCardContents {
    bool cardPart = false;  // the id was negative: a part of the card itself
    uint16_t partId = 0;
    uint32_t cardId = 0;    // 0 for a background's own contents
    std::vector<KvHyperCardStyleRun> runs;
    std::string text;       // converted: line feeds, native bytes
};

enum : uint8_t {
    kKvHyperCardPartButton = 1,
    kKvHyperCardPartField = 2,
};

struct KvHyperCardPart {
    uint8_t type = 0;
    uint16_t id = 0;
    uint8_t flagsA = 0;
    uint8_t flagsB = 0;
    uint8_t style = 0;
    KvRectangle rect = {0, 0, 0, 0};
    uint16_t titleWidth = 0;
    uint16_t iconId = 0;
    int16_t alignment = 0;
    int16_t fontId = 0;
    int16_t textSize = 0;
    uint16_t rawStyle = 0;
    uint16_t engineStyle = 0;
    int16_t textHeight = 0;
    std::string name;
    std::string script;
};

// A card or a background block.
struct KvHyperCardCard {
    uint32_t id = 0;
    uint32_t bitmapId = 0;
    uint32_t backgroundId = 0;  // cards only
    uint8_t flags = 0;
    std::vector<KvHyperCardPart> parts;  // buttons and fields in part order
    std::vector<KvHyperCardContents> contents;
    std::string name;
    std::string script;
};

// A picture, an icon or a cursor: one-bit planes, rows padded to 32 bits.
struct KvHyperCardBitmap {
    uint32_t id = 0;
    KvRectangle imageRect = {0, 0, 0, 0};
    KvRectangle maskRect = {0, 0, 0, 0};
    bool visible = true;
    bool hasMask = false;
    bool hasImage = false;
    std::vector<uint8_t> maskBits;
    std::vector<uint8_t> imageBits;
    std::string name;
    int16_t hotX = 0;
    int16_t hotY = 0;
};

struct KvHyperCardSound {
    uint32_t id = 0;
    std::string name;
    uint16_t rate = 0;  // corrected for the base note
    std::vector<int8_t> samples;
};

struct KvHyperCardReader {
    std::string fileName;
    int version = 1;
    uint16_t cardWidth = 512;
    uint16_t cardHeight = 342;
    std::string script;
    uint16_t stackFlags = 0;  // the header's protection bits
    std::vector<std::vector<uint8_t>> pages;
    uint16_t pageEntrySize = 0;
    // The list block's page table: page block ids in card order.
    std::vector<uint32_t> pageTable;
    std::vector<uint32_t> cardOrder;
    std::vector<bool> cardMarked;
    std::vector<KvHyperCardStyle> styles;
    std::vector<KvHyperCardFont> fonts;
    std::vector<KvHyperCardCard> backgrounds;
    std::vector<KvHyperCardCard> cards;
    std::vector<KvHyperCardBitmap> bitmaps;
    std::vector<KvHyperCardBitmap> icons;
    std::vector<KvHyperCardBitmap> cursors;
    std::vector<KvHyperCardSound> sounds;
    uint32_t maxId = 0;
    uint64_t planeBytes = 0;  // held by the decoded planes so far
    uint16_t iconX = 0, iconY = 0;
    uint16_t cursorX = 0, cursorY = 0;
    // Whether the container held a resource fork (read or not).
    bool hadResourceFork = false;
    std::string log;

    void raiseMaxId(uint32_t id) {
        if (id > maxId)
            maxId = id;
    }
    // Appends a line to the log (printf-style).
    void logLine(const char *format, ...) __attribute__((format(printf, 2, 3)));

    const KvHyperCardFont *findFont(int16_t id) const;
    // Font name (empty for none), size (-1 when absent) and engine style.
    void findStyle(int16_t id, std::string &r_font, int16_t &r_size, uint16_t &r_style) const;
    const KvHyperCardCard *findBackground(uint32_t id) const;
    KvHyperCardBitmap *findBitmap(uint32_t id);
    // The engine icon id for a part's icon id: 0 none, an imported icon's
    // own id, else the stock icon map.
    uint32_t findIcon(uint16_t id) const;
};

// Bounded big-endian reads over one block or fork.
struct KvHyperCardBytes {
    const uint8_t *data = nullptr;
    size_t size = 0;

    bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    bool u8(size_t offset, uint8_t &r) const;
    bool u16(size_t offset, uint16_t &r) const;
    bool i16(size_t offset, int16_t &r) const;
    bool u32(size_t offset, uint32_t &r) const;
    // The zero-ended text at the offset, ending at the block's end when no
    // zero comes; r_next is the offset after its terminator.
    std::string cString(size_t offset, size_t *r_next = nullptr) const;
    KvHyperCardBytes sub(size_t offset, size_t count) const { return {data + offset, count}; }
};

// Container and block walk: false when the file is no HyperCard stack or is
// damaged (the reader's log may say why).
bool KvHyperCardReadStack(KvHyperCardReader &reader, const uint8_t *bytes, size_t size);
// The data fork's blocks, from memory; fromFile applies the rules of blocks
// read from a file rather than from a decoded BinHex buffer.
bool KvHyperCardReadBlocks(KvHyperCardReader &reader, KvHyperCardBytes fork, bool fromFile, bool &r_sawTail);
// The resource fork: icons, cursors and sounds.
bool KvHyperCardReadResources(KvHyperCardReader &reader, KvHyperCardBytes fork);
// One resource of a fork each, by its id and its converted name: an icon
// or a cursor takes the next place on its sheet, a sampled sound becomes a
// sound. False when the data cannot be converted (a sound may also be left
// out without a word); then nothing is added.
bool KvHyperCardAddIcon(KvHyperCardReader &reader, uint16_t id, const std::string &name, KvHyperCardBytes data);
bool KvHyperCardAddCursor(KvHyperCardReader &reader, uint16_t id, const std::string &name, KvHyperCardBytes data);
bool KvHyperCardAddSound(KvHyperCardReader &reader, uint16_t id, const std::string &name, KvHyperCardBytes data);
// The platform's reader of the resources the file system keeps for a stack
// file that comes as a bare data fork (halvex-mac's: the fork in its
// AppleDouble file), adding them with the builders above; null where files
// have none. A file without resources adds nothing; false fails the import.
extern bool (*g_hyperCardReadFileResources)(KvHyperCardReader &reader, KvStringRef path);
// Card order and marks from the page blocks, taken in the order of the
// list block's page table.
bool KvHyperCardReadPages(KvHyperCardReader &reader);
// BinHex 4.0 text from the first ':' after "BinHex" to the next ':', decoded
// and run-length expanded; false when malformed.
bool KvHyperCardDecodeBinHex(const uint8_t *bytes, size_t size, std::vector<uint8_t> &r_out);

bool KvHyperCardParseCard(KvHyperCardReader &reader, KvHyperCardBytes block, bool background,
                          KvHyperCardCard &r_card);
bool KvHyperCardParseBitmap(KvHyperCardReader &reader, KvHyperCardBytes block, KvHyperCardBitmap &r_bitmap);
// Decodes one compressed plane of width (a multiple of 32) by height into
// r_bits (height rows of row bytes); false only when no buffer can be had.
bool KvHyperCardDecodeBitmap(KvHyperCardReader &reader, KvHyperCardBytes data, uint32_t width, uint32_t height,
                             std::vector<uint8_t> &r_bits);
// Back to the process's starting pattern table.
void KvHyperCardResetPatterns(void);
// Row bytes of a plane: whole 32-bit words.
uint32_t KvHyperCardRowBytes(uint32_t width);

// Carriage returns to line feeds, Mac Roman to the native set (by the
// platform record: this player's own set may be Mac Roman). Names go the
// same way.
std::string KvHyperCardConvertText(const std::string &text);
// As text, with the Mac Roman operator characters as script operators.
std::string KvHyperCardConvertScript(const std::string &text);
uint16_t KvHyperCardConvertStyle(uint16_t word);

// The engine stack made of what the reader holds; null when a part could
// not be built.
KvStack *KvHyperCardBuildStack(KvHyperCardReader &reader);
