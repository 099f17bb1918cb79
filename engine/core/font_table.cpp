// The stack-file font table: its entries, its file form and the collector
// that fills it from an object tree.
#include "engine/core/font_table.h"

#include "engine/core/stack_file_primitives.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

namespace {

// The first allocation. Later growth doubles the capacity, so adding many fonts one at a time
// causes few reallocations.
constexpr uint32_t kInitialCapacity = 32;
// Drops the top bit of a size: 0x800C is stored and compared as 12.
constexpr uint16_t kSizeMask = 0x7FFF;
constexpr uint32_t kUtf8Version = 7000;

// Grows the entry array but does not shrink it. The table changes after the reallocation has
// succeeded, so a failure leaves entries and capacity as they were. Pointers and references into
// entries may be stale after a call that grows.
bool Reserve(KvFontTable &table, uint32_t capacity) {
    if (capacity <= table.capacity)
        return true;
    void *block = nullptr;
    if (!KvMemoryReallocate(table.entries, size_t(capacity) * sizeof(KvFontTableEntry), &block))
        return false;
    table.entries = static_cast<KvFontTableEntry *>(block);
    table.capacity = capacity;
    return true;
}

// An entry added without a name holds the empty name, and is found by none.
bool Matches(const KvFontTableEntry &entry, KvNameRef name, uint16_t style, uint16_t size, bool unicode) {
    // The arguments are normalised the same way KvFontTableAddEntry stores them, a null name
    // becoming the empty name and the size losing its top bit. Without this, adding the same raw
    // values twice would give two entries.
    return entry.name == (name != nullptr ? name : kKvEmptyName) && entry.style == style && entry.size == (size & kSizeMask) && entry.unicode == unicode;
}

// For callers that need the font present but not its index. A font already in the table counts as
// success; false means the table is full or memory ran out.
bool AddFont(KvFontTable &table, KvNameRef name, uint16_t style, uint16_t size, bool unicode) {
    uint16_t index;
    return KvFontTableAddEntry(table, name, style, size, unicode, true, index);
}

} // namespace

KvFontTable::~KvFontTable() {
    KvFontTableClear(*this);
}

void KvFontTableClear(KvFontTable &table) {
    // Each entry owns one reference to its name, so the names go before the block that holds them.
    for (uint32_t i = 0; i < table.count; ++i)
        KvValueRelease(table.entries[i].name);
    KvMemoryDeallocate(table.entries);
    // Resetting all three fields leaves an empty table that can be filled again, as
    // KvFontTableRead and KvFontTableCollect do.
    table.entries = nullptr;
    table.count = 0;
    table.capacity = 0;
}

bool KvFontTableAddEntry(KvFontTable &table, KvNameRef name, uint16_t style, uint16_t size, bool unicode, bool add,
                         uint16_t &r_index) {
    // Looking before adding keeps added fonts distinct, and existing entries stay in place, so
    // indices handed out earlier remain valid.
    for (uint32_t i = 0; i < table.count; ++i)
        if (Matches(table.entries[i], name, style, size, unicode)) {
            r_index = static_cast<uint16_t>(i);
            return true;
        }
    // Indices are 16-bit in the file and 0xFFFF means none.
    if (!add || table.count >= 0xFFFF)
        return false;
    if (table.count == table.capacity &&
        !Reserve(table, table.capacity == 0 ? kInitialCapacity : table.capacity * 2))
        return false;
    // Taken after Reserve, which may have moved the array.
    KvFontTableEntry &entry = table.entries[table.count];
    entry.name = KvRetain(name != nullptr ? name : kKvEmptyName);
    entry.style = style;
    entry.size = size & kSizeMask;
    entry.unicode = unicode;
    // The new index is the old count. The count rises last, when every field is set, so
    // KvFontTableClear cannot meet a half-filled entry.
    r_index = static_cast<uint16_t>(table.count++);
    return true;
}

// A result other than 0xFFFF does not prove a match: with three entries and no match the answer is
// 2.
uint16_t KvFontTableFindEntry(const KvFontTable &table, KvNameRef name, uint16_t style, uint16_t size, bool unicode) {
    if (table.count == 0)
        return 0xFFFF;
    for (uint32_t i = 0; i < table.count; ++i)
        if (Matches(table.entries[i], name, style, size, unicode))
            return static_cast<uint16_t>(i);
    return static_cast<uint16_t>(table.count - 1);
}

void KvFontTableGetEntry(const KvFontTable &table, uint32_t index, KvNameRef &r_name, uint16_t &r_style,
                         uint16_t &r_size, bool &r_unicode) {
    // This also catches 0xFFFF, the index KvFontTableFindEntry gives for an empty table, because
    // the count stays at or below 0xFFFF.
    if (index >= table.count) {
        r_name = KvNAME("Helvetica");
        r_style = 85;
        r_size = 14;
        r_unicode = false;
        return;
    }
    const KvFontTableEntry &entry = table.entries[index];
    // No reference is added, so a caller that keeps the name past the table's next clear must
    // retain it.
    r_name = entry.name;
    r_style = entry.style;
    r_size = entry.size;
    r_unicode = entry.unicode;
}

KvIoStatus KvFontTableRead(KvFontTable &table, KvIoHandle *handle, uint32_t version,
                           const KvStackFileReadState &state) {
    KvFontTableClear(table);
    uint16_t count;
    KvIoStatus status = KvIoReadUInt16(count, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // Each entry takes at least six bytes.
    if (!state.CanHold(handle, uint64_t(count) * 6) || !Reserve(table, count))
        return kKvIoStatusError;
    bool utf8 = version >= kUtf8Version;
    // Room for all entries was reserved above, so the loop appends without growing the array.
    for (uint32_t i = 0; i < count; ++i) {
        // The file holds size before style, the reverse of the struct; KvFontTableWrite uses the
        // same order.
        uint16_t size, style;
        status = KvIoReadUInt16(size, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoReadUInt16(style, handle);
        KvAutoString text;
        if (status == kKvIoStatusNormal)
            status = KvIoReadString(text.OutRef(), handle, utf8, 2, state);
        // The count covers finished entries alone, so those already read stay owned by the table
        // and this one leaves nothing behind.
        if (status != kKvIoStatusNormal)
            return status;
        // "name,unicode" marks the unicode form, whatever follows the comma.
        uint32_t comma = 0;
        // For "Arial,unicode" comma becomes 5 and the name is cut to "Arial"; text without a comma
        // is used whole and the flag stays false.
        bool unicode = KvStringFirstIndexOfChar(text, ',', 0, kKvCompareExact, comma);
        KvAutoString bare;
        if (unicode && !KvStringCopySubstring(text, KvIndexRange{0, comma}, bare.OutRef()))
            return kKvIoStatusError;
        KvAutoName name;
        if (!KvNameCreate(unicode ? bare.Get() : text.Get(), name.OutRef()))
            return kKvIoStatusError;
        // Appended without a search for duplicates: objects refer to entries by position, and
        // merging two equal ones would shift the indices of those that follow.
        KvFontTableEntry &entry = table.entries[table.count++];
        // Take hands the reference to the table, which releases it in KvFontTableClear.
        entry.name = name.Take();
        entry.style = style;
        entry.size = size & kSizeMask;
        entry.unicode = unicode;
    }
    return kKvIoStatusNormal;
}

KvIoStatus KvFontTableWrite(const KvFontTable &table, KvIoHandle *handle, uint32_t version) {
    // The cast loses nothing, as a table stops growing at 0xFFFF entries.
    KvIoStatus status = KvIoWriteUInt16(static_cast<uint16_t>(table.count), handle);
    bool utf8 = version >= kUtf8Version;
    for (uint32_t i = 0; status == kKvIoStatusNormal && i < table.count; ++i) {
        const KvFontTableEntry &entry = table.entries[i];
        status = KvIoWriteUInt16(entry.size, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt16(entry.style, handle);
        if (status != kKvIoStatusNormal)
            break;
        KvStringRef name = KvNameGetString(entry.name != nullptr ? entry.name : kKvEmptyName);
        if (!entry.unicode) {
            status = KvIoWriteString(name, handle, utf8, 2);
            continue;
        }
        KvAutoString flagged;
        // Puts back the suffix that KvFontTableRead strips, so "Arial" with the flag set is
        // written as "Arial,unicode".
        if (!KvStringFormat(flagged.OutRef(), "%@,unicode", name))
            return kKvIoStatusError;
        status = KvIoWriteString(flagged, handle, utf8, 2);
    }
    return status;
}

// --- collecting ---------------------------------------------------------------

KvFontCollector::~KvFontCollector() {
    KvValueRelease(m_defaultName);
}

// An object with no text attributes of its own adds nothing and the walk goes on. Otherwise the
// effective font is recorded, including the parts it takes from its owners.
bool KvFontCollector::onObject(KvFontTableObject &object) {
    if (!object.hasOwnTextAttributes())
        return true;
    KvNameRef name = nullptr;
    uint16_t size = 0, style = 0;
    object.getFontAttributes(name, size, style);
    return AddFont(m_table, name, style, size, object.hasUnicodeFont());
}

bool KvFontCollector::onDefaultFont(KvFontTableObject &object) {
    KvNameRef name = nullptr;
    object.getFontAttributes(name, m_defaultSize, m_defaultStyle);
    // The new name is retained before the old one is released; if both are the same name, the
    // reverse order could free it in between.
    KvNameRef previous = m_defaultName;
    m_defaultName = name != nullptr ? KvRetain(name) : nullptr;
    KvValueRelease(previous);
    return true;
}

// The default is set first, for the blocks that follow, and then the field's own font is added
// under the rules of onObject.
bool KvFontCollector::onFieldText(KvFontTableObject &field) {
    return onDefaultFont(field) && onObject(field);
}

// Each attribute falls back separately: with a default of Helvetica 14, a block that sets just
// size 18 adds Helvetica 18 in the default style. The walk must therefore report the owning field
// or object before its blocks, or they get the previous default.
bool KvFontCollector::onBlock(KvFontTableBlock &block) {
    KvNameRef name = m_defaultName;
    uint16_t size = m_defaultSize, style = m_defaultStyle;
    KvNameRef own;
    if (block.getTextFont(own))
        name = own;
    uint16_t value;
    if (block.getTextSize(value))
        size = value;
    if (block.getTextStyle(value))
        style = value;
    // Block fonts are entered with the unicode flag set, whatever the field's own flag is, so a
    // lookup for a block must pass true.
    return AddFont(m_table, name, style, size, true);
}

// The collector and its default font last for this one walk. If the walk stops early the result is
// false and the table keeps the fonts gathered so far.
bool KvFontTableCollect(KvFontTable &table, KvFontTableVisitable &object, uint32_t part) {
    KvFontTableClear(table);
    KvFontCollector collector(table);
    return object.visitFonts(collector, part);
}
