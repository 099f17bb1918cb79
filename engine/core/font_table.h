// The stack-file font table: every distinct font (name, style, size, unicode
// flag) used in one stack record or pickle section, written once at its
// start; objects and text blocks store only an index into it. One table
// serves one load or save and lives in that operation's context.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_read_state.h"
#include "foundation/kv_base.h"

struct KvFontTableEntry {
    KvNameRef name;  // retained; compared by identity
    uint16_t style;  // 0x55 is plain
    uint16_t size;   // 15 bits
    bool unicode;    // the text uses the unicode font form
};

class KvFontTable {
public:
    KvFontTable() = default;
    ~KvFontTable();
    KvFontTable(const KvFontTable &) = delete;
    KvFontTable &operator=(const KvFontTable &) = delete;

    uint32_t count = 0;
    uint32_t capacity = 0;
    KvFontTableEntry *entries = nullptr;
};

// The index of the matching entry; when missing and add is set the entry is
// appended. False when it is missing and not added, or memory ran out.
bool KvFontTableAddEntry(KvFontTable &table, KvNameRef name, uint16_t style, uint16_t size, bool unicode, bool add,
                         uint16_t &r_index);
// The matching entry's index; else the last entry's; 0xFFFF when empty.
uint16_t KvFontTableFindEntry(const KvFontTable &table, KvNameRef name, uint16_t style, uint16_t size, bool unicode);
// The entry (the name borrowed); beyond the count "Helvetica", 85, 14, no flag.
void KvFontTableGetEntry(const KvFontTable &table, uint32_t index, KvNameRef &r_name, uint16_t &r_style,
                         uint16_t &r_size, bool &r_unicode);
// Releases the names and empties the table.
void KvFontTableClear(KvFontTable &table);

// Names are UTF-8 with a compact length from version 7000, native C strings
// with a 2-byte length before; a flagged entry's name carries ",unicode".
// A failed read keeps the entries read so far.
KvIoStatus KvFontTableRead(KvFontTable &table, KvIoHandle *handle, uint32_t version,
                           const KvStackFileReadState &state);
KvIoStatus KvFontTableWrite(const KvFontTable &table, KvIoHandle *handle, uint32_t version);

// --- collecting the fonts of an object tree ---------------------------------

// The text attributes of an object as the collector reads them.
class KvFontTableObject {
public:
    // A text font, size or style, the unicode-font flag or another text
    // attribute set on the object itself, or a unicode-font flag that
    // differs from its owner's.
    virtual bool hasOwnTextAttributes() = 0;
    // The effective font, resolved through the owners (the name borrowed).
    virtual void getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style) = 0;
    virtual bool hasUnicodeFont() = 0;

protected:
    ~KvFontTableObject() = default;
};

// A text block: each getter answers true only when the block itself sets it.
class KvFontTableBlock {
public:
    virtual bool getTextFont(KvNameRef &r_name) = 0;
    virtual bool getTextSize(uint16_t &r_size) = 0;
    virtual bool getTextStyle(uint16_t &r_style) = 0;

protected:
    ~KvFontTableBlock() = default;
};

// The callbacks of a walk over an object tree; false stops the walk.
class KvFontTableVisitor {
public:
    // Any object (fields included when no text follows).
    virtual bool onObject(KvFontTableObject &object) = 0;
    // A field whose text blocks are visited next.
    virtual bool onFieldText(KvFontTableObject &field) = 0;
    // An object whose font the following blocks take as their default.
    virtual bool onDefaultFont(KvFontTableObject &object) = 0;
    virtual bool onBlock(KvFontTableBlock &block) = 0;

protected:
    ~KvFontTableVisitor() = default;
};

// Something that walks itself and all it contains (part 0: all parts).
class KvFontTableVisitable {
public:
    virtual bool visitFonts(KvFontTableVisitor &visitor, uint32_t part) = 0;

protected:
    ~KvFontTableVisitable() = default;
};

// The visitor that fills a table.
class KvFontCollector final : public KvFontTableVisitor {
public:
    explicit KvFontCollector(KvFontTable &table) : m_table(table) {}
    ~KvFontCollector();

    bool onObject(KvFontTableObject &object) override;
    bool onFieldText(KvFontTableObject &field) override;
    bool onDefaultFont(KvFontTableObject &object) override;
    bool onBlock(KvFontTableBlock &block) override;

private:
    KvFontTable &m_table;
    KvNameRef m_defaultName = nullptr;
    uint16_t m_defaultSize = 0;
    uint16_t m_defaultStyle = 0;
};

// Clears the table and fills it from the object and all it contains.
bool KvFontTableCollect(KvFontTable &table, KvFontTableVisitable &object, uint32_t part);
