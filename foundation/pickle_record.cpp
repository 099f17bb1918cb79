// Reading, writing and releasing records by their pickle schemas.
#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_pickle_names.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_value.h"
#include "foundation/pickle_internal.h"
#include "foundation/pickle_name_cache.h"
#include "foundation/stream_internal.h"

// Name fields compare their extra pointer with this object's address to ask for strict UTF-8; the
// value 1 is not read here.
extern "C" KV_EXPORT const uint8_t kKvPickleStrictUTF8 = 1;

namespace {

// A name cache's first size: for one record, and for a scope, which the
// builtin modules' distinct names fill to below half.
constexpr uint32_t kNameSlots = 256;
constexpr uint32_t kSharedNameSlots = 4096;

// The cache of the innermost shared name scope.
thread_local KvPickleNameCache *s_sharedNames = nullptr;

// Variant tags at or above this match no entry.
constexpr uint32_t kFirstUnmatchedTag = 0x7FFFFFFF;
// Element storage starts with room for this many and doubles as elements
// arrive, so that it never runs far ahead of the input.
constexpr uint64_t kFirstElementSlots = 256;

// The storage of every empty array read: it exists, as callers expect, but
// costs no allocation (modules carry thousands of empty arrays); release
// leaves it alone.
alignas(std::max_align_t) uint8_t s_emptyStorage[1];

void *EmptyStorage() {
    return s_emptyStorage;
}

template <typename T>
T &FieldAt(void *record, uint64_t offset) {
    return *reinterpret_cast<T *>(static_cast<uint8_t *>(record) + offset);
}

template <typename T>
const T &FieldAt(const void *record, uint64_t offset) {
    return *reinterpret_cast<const T *>(static_cast<const uint8_t *>(record) + offset);
}

// A range test: it holds only while the byte kind stays first and the variant array kind last
// among the kinds that are encoded.
bool IsKnownKind(KvPickleFieldKind kind) {
    return kind >= kKvPickleFieldKindByte && kind <= kKvPickleFieldKindVariantArray;
}

// What extra points at depends on the field's kind: a sub-schema for record arrays, variant info
// for variant arrays, the strict marker for names. The cast is right only once the kind has been
// checked.
const KvPickleSchema *SubSchemaOf(const KvPickleField &field) {
    return static_cast<const KvPickleSchema *>(field.extra);
}

const KvPickleVariantInfo *VariantInfoOf(const KvPickleField &field) {
    return static_cast<const KvPickleVariantInfo *>(field.extra);
}

// The first entry with the tag, or null.
const KvPickleVariant *FindVariant(const KvPickleVariantInfo *info, uint32_t tag) {
    if (tag >= kFirstUnmatchedTag)
        return nullptr;
    // The list ends at tag -1. Seen as unsigned, -1 is 0xFFFFFFFF, which the limit above already
    // turned away, so the terminator can't be matched and the cast to int32_t keeps the value.
    for (const KvPickleVariant *variant = info->variants; variant->tag != -1; ++variant)
        if (variant->tag == int32_t(tag))
            return variant;
    return nullptr;
}

// Every field of a known kind takes at least one byte.
uint64_t SmallestEncoding(const KvPickleSchema *schema) {
    uint64_t bytes = 0;
    for (const KvPickleField *field = schema->fields; field->kind != kKvPickleFieldKindEnd; ++field)
        if (IsKnownKind(field->kind))
            ++bytes;
    return bytes;
}

// The bytes one slot takes in memory, not on the stream. Records lie inline at their full size;
// values, names, typeinfos and variants are pointers.
uint64_t ElementSize(const KvPickleField &field) {
    switch (field.kind) {
    case kKvPickleFieldKindBytes:
        return 1;
    case kKvPickleFieldKindUIntegerArray:
        return sizeof(uint32_t);
    case kKvPickleFieldKindRecordArray:
        return SubSchemaOf(field)->size;
    default:
        return sizeof(void *);
    }
}

uint64_t SmallestElement(const KvPickleField &field) {
    return field.kind == kKvPickleFieldKindRecordArray ? SmallestEncoding(SubSchemaOf(field)) : 1;
}

// The zero-filled storage of an array field. Its count field always tells
// how many slots exist, so a release after a failure walks only those.
class ElementStorage {
public:
    // Pointer and count are references into the record, so a growth shows there at once and a
    // release after a failure finds the current state. The record must arrive with null and zero
    // in them.
    ElementStorage(void *record, const KvPickleField &field, uint32_t count)
        : m_pointer(FieldAt<void *>(record, field.offset)), m_count(FieldAt<uint32_t>(record, field.countOffset)),
          m_elementSize(ElementSize(field)), m_wanted(count) {}

    // Makes slot index exist.
    bool Reach(uint32_t index) {
        // Indices must come in order: growth then happens at index == m_count, and one step is
        // enough to cover the index.
        if (m_pointer != nullptr && index < m_count)
            return true;
        // For 1000 wanted elements the slots go 256, 512, 1000; for 10 wanted elements there are
        // 10 from the start.
        uint64_t slots = m_count != 0 ? uint64_t(m_count) * 2 : kFirstElementSlots;
        if (slots > m_wanted)
            slots = m_wanted;
        if (slots * m_elementSize > SIZE_MAX)
            return false;
        void *grown = nullptr;
        if (!KvMemoryReallocate(m_pointer, slots * m_elementSize, &grown))
            return false;
        // The new slots are zeroed before the count admits them, since a release walks all counted
        // slots, including those no element was read into.
        std::memset(static_cast<uint8_t *>(grown) + m_count * m_elementSize, 0,
                    (slots - m_count) * m_elementSize);
        m_pointer = grown;
        m_count = uint32_t(slots);
        return true;
    }

    // Storage for an empty array still exists.
    bool ReachEmpty() {
        m_pointer = EmptyStorage();
        m_count = 0;
        return true;
    }

    template <typename T>
    T &Slot(uint32_t index) {
        return static_cast<T *>(m_pointer)[index];
    }

    void *RecordSlot(uint32_t index) {
        return static_cast<uint8_t *>(m_pointer) + uint64_t(index) * m_elementSize;
    }

private:
    void *&m_pointer;
    uint32_t &m_count;
    uint64_t m_elementSize;
    uint32_t m_wanted;
};

// Only the strict path goes through the name cache; the other one builds the name from the stream
// each time.
bool ReadNameOf(KvPickleReader &x_reader, const KvPickleField &field, KvNameRef &r_name) {
    if (field.extra == &kKvPickleStrictUTF8)
        return KvPickleReadStrictName(x_reader, r_name);
    return KvPickleReadName(x_reader.stream, r_name);
}

bool ReadRecord(KvPickleReader &x_reader, const KvPickleSchema *schema, void *record);

// The element is built aside and handed to r_element only when complete, so the array slot stays
// null after a failure and the release skips it.
bool ReadVariant(KvPickleReader &x_reader, const KvPickleVariantInfo *info, void *&r_element) {
    uint32_t tag = 0;
    if (!KvPickleReadVarint(x_reader, tag))
        return false;
    const KvPickleVariant *variant = FindVariant(info, tag);
    if (variant == nullptr || variant->schema == nullptr)
        return false;
    void *element = nullptr;
    // A failed ReadRecord releases the element's fields, also those it never reached, so the
    // element relies on KvMemoryNew returning zeroed memory.
    if (!KvMemoryNew(variant->schema->size, &element))
        return false;
    if (!ReadRecord(x_reader, variant->schema, element)) {
        KvMemoryDelete(element);
        return false;
    }
    // The release and the writer pick the schema by this field, so it must hold the tag that chose
    // the schema here. Setting it last also overrides whatever a schema field may have put at that
    // offset.
    FieldAt<int32_t>(element, info->tagOffset) = int32_t(tag);
    r_element = element;
    return true;
}

// The slot must exist: ReadArrayField calls Reach for the index first. The slot type in each case
// must agree with ElementSize, or neighbouring slots would overlap.
bool ReadElement(KvPickleReader &x_reader, const KvPickleField &field, ElementStorage &storage, uint32_t index) {
    switch (field.kind) {
    case kKvPickleFieldKindUIntegerArray:
        return KvPickleReadVarint(x_reader, storage.Slot<uint32_t>(index));
    case kKvPickleFieldKindValueArray:
        return KvPickleReadValue(x_reader, storage.Slot<KvValueRef>(index));
    case kKvPickleFieldKindNameArray:
        return ReadNameOf(x_reader, field, storage.Slot<KvNameRef>(index));
    case kKvPickleFieldKindTypeInfoArray:
        return KvPickleReadTypeInfo(x_reader, storage.Slot<KvTypeInfoRef>(index));
    case kKvPickleFieldKindRecordArray:
        return ReadRecord(x_reader, SubSchemaOf(field), storage.RecordSlot(index));
    case kKvPickleFieldKindVariantArray:
        return ReadVariant(x_reader, VariantInfoOf(field), storage.Slot<void *>(index));
    default:
        return false;
    }
}

bool ReadBytesField(KvStreamRef stream, const KvPickleField &field, void *record) {
    uint32_t count = 0;
    if (!KvPickleReadVarint(stream, count))
        return false;
    void *block = nullptr;
    if (!KvStreamReadNewBlock(stream, count, block))
        return false;
    // Pointer and count are stored together, after the bytes have arrived, so a failed read leaves
    // the field as it was.
    FieldAt<void *>(record, field.offset) = block;
    FieldAt<uint32_t>(record, field.countOffset) = count;
    return true;
}

// As KvStreamMayHold, without a call through the stream over memory.
bool MayHold(const KvPickleReader &reader, uint64_t count) {
    if (reader.memory.position == nullptr)
        return KvStreamMayHold(reader.stream, count);
    // Subtracting only when the position is before the end keeps the unsigned difference from
    // wrapping; at or past the end only a count of 0 fits.
    uint64_t position = *reader.memory.position;
    return position < reader.memory.length ? reader.memory.length - position >= count : count == 0;
}

bool ReadArrayField(KvPickleReader &x_reader, const KvPickleField &field, void *record) {
    uint32_t count = 0;
    if (!KvPickleReadVarint(x_reader, count))
        return false;
    // Checks the count before storage is sized by it: 1000 records with three known fields each
    // need at least 3000 more bytes.
    if (!MayHold(x_reader, SmallestElement(field) * count))
        return false;

    ElementStorage storage(record, field, count);
    if (count == 0)
        return storage.ReachEmpty();
    // The first failure ends the read with the field half filled; ReadRecord then releases it
    // through the count that Reach kept.
    for (uint32_t index = 0; index < count; ++index)
        if (!storage.Reach(index) || !ReadElement(x_reader, field, storage, index))
            return false;
    return true;
}

// Some cases read through the stream and others through the reader's memory cursor. They can
// alternate because the cursor points at the position instead of holding a copy.
bool ReadField(KvPickleReader &x_reader, const KvPickleField &field, void *record) {
    KvStreamRef stream = x_reader.stream;
    switch (field.kind) {
    case kKvPickleFieldKindByte:
        return KvStreamReadUInt8(stream, FieldAt<uint8_t>(record, field.offset));
    case kKvPickleFieldKindUInteger:
    case kKvPickleFieldKindEnumeration:
        return KvPickleReadVarint(x_reader, FieldAt<uint32_t>(record, field.offset));
    case kKvPickleFieldKindValue:
        return KvPickleReadValue(x_reader, FieldAt<KvValueRef>(record, field.offset));
    case kKvPickleFieldKindString:
        return KvPickleReadString(x_reader, FieldAt<KvStringRef>(record, field.offset));
    case kKvPickleFieldKindName:
        return ReadNameOf(x_reader, field, FieldAt<KvNameRef>(record, field.offset));
    case kKvPickleFieldKindTypeInfo:
        return KvPickleReadTypeInfo(x_reader, FieldAt<KvTypeInfoRef>(record, field.offset));
    case kKvPickleFieldKindBytes:
        return ReadBytesField(stream, field, record);
    case kKvPickleFieldKindUIntegerArray:
    case kKvPickleFieldKindValueArray:
    case kKvPickleFieldKindNameArray:
    case kKvPickleFieldKindTypeInfoArray:
    case kKvPickleFieldKindRecordArray:
    case kKvPickleFieldKindVariantArray:
        return ReadArrayField(x_reader, field, record);
    // An unknown kind takes no bytes and is no error; WriteField and ReleaseField pass over it
    // likewise, so the three stay in step.
    default:
        return true;
    }
}

// Fields are read in schema order, with nothing on the stream to name them, so the order in the
// schema is part of the format. A record nested too deeply fails before its fields are touched.
bool ReadRecord(KvPickleReader &x_reader, const KvPickleSchema *schema, void *record) {
    if (!KvPickleEnter(x_reader))
        return false;
    bool read = true;
    for (const KvPickleField *field = schema->fields; read && field->kind != kKvPickleFieldKindEnd; ++field)
        read = ReadField(x_reader, *field, record);
    KvPickleLeave(x_reader);
    // The whole record is released, not only the fields that were read. An enclosing record's
    // release may visit it again, which is harmless because ReleaseField leaves null and zero
    // behind.
    if (!read)
        KvPickleRelease(schema, record);
    return read;
}

bool WriteName(KvStreamRef stream, KvNameRef name) {
    return name != nullptr && KvPickleWriteString(stream, KvNameGetString(name));
}

bool WriteVariant(KvStreamRef stream, const KvPickleVariantInfo *info, const void *element) {
    if (element == nullptr)
        return false;
    int32_t tag = FieldAt<int32_t>(element, info->tagOffset);
    // The tag in memory selects the schema. A tag of -1 becomes 0xFFFFFFFF and matches nothing, so
    // the write fails before the tag goes out.
    const KvPickleVariant *variant = FindVariant(info, uint32_t(tag));
    if (variant == nullptr || variant->schema == nullptr)
        return false;
    return KvPickleWriteVarint(stream, uint32_t(tag)) && KvPickleWrite(stream, variant->schema, element);
}

bool WriteElement(KvStreamRef stream, const KvPickleField &field, const void *elements, uint32_t index) {
    switch (field.kind) {
    case kKvPickleFieldKindUIntegerArray:
        return KvPickleWriteVarint(stream, static_cast<const uint32_t *>(elements)[index]);
    case kKvPickleFieldKindValueArray:
        return KvPickleWriteValue(stream, static_cast<const KvValueRef *>(elements)[index]);
    case kKvPickleFieldKindNameArray:
        return WriteName(stream, static_cast<const KvNameRef *>(elements)[index]);
    case kKvPickleFieldKindTypeInfoArray:
        return KvPickleWriteTypeInfo(stream, static_cast<const KvTypeInfoRef *>(elements)[index]);
    case kKvPickleFieldKindRecordArray: {
        const KvPickleSchema *schema = SubSchemaOf(field);
        return KvPickleWrite(stream, schema, static_cast<const uint8_t *>(elements) + index * schema->size);
    }
    case kKvPickleFieldKindVariantArray:
        return WriteVariant(stream, VariantInfoOf(field), static_cast<void *const *>(elements)[index]);
    default:
        return false;
    }
}

bool WriteField(KvStreamRef stream, const KvPickleField &field, const void *record) {
    switch (field.kind) {
    case kKvPickleFieldKindByte:
        return KvStreamWriteUInt8(stream, FieldAt<uint8_t>(record, field.offset));
    case kKvPickleFieldKindUInteger:
    case kKvPickleFieldKindEnumeration:
        return KvPickleWriteVarint(stream, FieldAt<uint32_t>(record, field.offset));
    case kKvPickleFieldKindValue:
        return KvPickleWriteValue(stream, FieldAt<KvValueRef>(record, field.offset));
    case kKvPickleFieldKindString:
        return KvPickleWriteString(stream, FieldAt<KvStringRef>(record, field.offset));
    case kKvPickleFieldKindName:
        return WriteName(stream, FieldAt<KvNameRef>(record, field.offset));
    case kKvPickleFieldKindTypeInfo:
        return KvPickleWriteTypeInfo(stream, FieldAt<KvTypeInfoRef>(record, field.offset));
    case kKvPickleFieldKindBytes: {
        uint32_t count = FieldAt<uint32_t>(record, field.countOffset);
        return KvPickleWriteVarint(stream, count) &&
               KvStreamWrite(stream, FieldAt<const void *>(record, field.offset), count);
    }
    case kKvPickleFieldKindUIntegerArray:
    case kKvPickleFieldKindValueArray:
    case kKvPickleFieldKindNameArray:
    case kKvPickleFieldKindTypeInfoArray:
    case kKvPickleFieldKindRecordArray:
    case kKvPickleFieldKindVariantArray: {
        uint32_t count = FieldAt<uint32_t>(record, field.countOffset);
        const void *elements = FieldAt<const void *>(record, field.offset);
        // The count comes first because the reader bounds and sizes the array by it. An empty
        // array is the single byte 0.
        if (!KvPickleWriteVarint(stream, count))
            return false;
        for (uint32_t index = 0; index < count; ++index)
            if (!WriteElement(stream, field, elements, index))
                return false;
        return true;
    }
    default:
        return true;
    }
}

// Frees what the elements own, not the storage, which ReleaseField frees afterwards. Bytes and
// integers own nothing and fall to the default.
void ReleaseElements(const KvPickleField &field, void *elements, uint32_t count) {
    switch (field.kind) {
    case kKvPickleFieldKindValueArray:
    case kKvPickleFieldKindNameArray:
    case kKvPickleFieldKindTypeInfoArray:
        for (uint32_t index = 0; index < count; ++index)
            KvValueRelease(static_cast<KvValueRef *>(elements)[index]);
        break;
    case kKvPickleFieldKindRecordArray: {
        const KvPickleSchema *schema = SubSchemaOf(field);
        for (uint32_t index = 0; index < count; ++index)
            KvPickleRelease(schema, static_cast<uint8_t *>(elements) + index * schema->size);
        break;
    }
    case kKvPickleFieldKindVariantArray: {
        const KvPickleVariantInfo *info = VariantInfoOf(field);
        for (uint32_t index = 0; index < count; ++index) {
            void *element = static_cast<void **>(elements)[index];
            // A slot stays null when the read stopped before or inside its element.
            if (element == nullptr)
                continue;
            const KvPickleVariant *variant = FindVariant(info, uint32_t(FieldAt<int32_t>(element, info->tagOffset)));
            if (variant != nullptr && variant->schema != nullptr)
                KvPickleRelease(variant->schema, element);
            KvMemoryDelete(element);
        }
        break;
    }
    default:
        break;
    }
}

void ReleaseField(const KvPickleField &field, void *record) {
    switch (field.kind) {
    case kKvPickleFieldKindValue:
    case kKvPickleFieldKindString:
    case kKvPickleFieldKindName:
    case kKvPickleFieldKindTypeInfo: {
        // The four kinds are handled alike as a KvValueRef. Clearing the slot makes a second
        // release of the same record harmless.
        KvValueRef &value = FieldAt<KvValueRef>(record, field.offset);
        KvValueRelease(value);
        value = nullptr;
        break;
    }
    case kKvPickleFieldKindBytes:
    case kKvPickleFieldKindUIntegerArray:
    case kKvPickleFieldKindValueArray:
    case kKvPickleFieldKindNameArray:
    case kKvPickleFieldKindTypeInfoArray:
    case kKvPickleFieldKindRecordArray:
    case kKvPickleFieldKindVariantArray: {
        void *&elements = FieldAt<void *>(record, field.offset);
        uint32_t &count = FieldAt<uint32_t>(record, field.countOffset);
        // The shared empty storage isn't heap memory and must not reach KvMemoryDeallocate.
        if (elements != nullptr && elements != EmptyStorage()) {
            ReleaseElements(field, elements, count);
            KvMemoryDeallocate(elements);
        }
        elements = nullptr;
        count = 0;
        break;
    }
    default:
        break;
    }
}

} // namespace

// Installs a cache for this thread and keeps the one before, so scopes must end in reverse order.
// Without memory the pointer is null and each read falls back to a cache of its own. Entries
// borrow the encoded bytes, so memory read within the scope must outlive it.
KvPickleSharedNameScope::KvPickleSharedNameScope() : m_outer(s_sharedNames) {
    s_sharedNames = new (std::nothrow) KvPickleNameCache(kSharedNameSlots);
}

KvPickleSharedNameScope::~KvPickleSharedNameScope() {
    delete s_sharedNames;
    s_sharedNames = m_outer;
}

// The record must arrive zeroed, because a failed read releases all its fields, including those
// not reached. After a failure the record owns nothing.
KV_API bool KvPickleRead(KvStreamRef stream, const KvPickleSchema *schema, void *record) {
    KvPickleNameCache names(kNameSlots);
    KvPickleReader reader = {stream, 0, s_sharedNames != nullptr ? s_sharedNames : &names,
                             KvStreamGetMemoryCursor(stream)};
    return ReadRecord(reader, schema, record);
}

// Stops at the first field that can't be written; what was written before stays on the stream.
// Nested records go through here too, with no mark of where they begin or end.
KV_API bool KvPickleWrite(KvStreamRef stream, const KvPickleSchema *schema, const void *record) {
    for (const KvPickleField *field = schema->fields; field->kind != kKvPickleFieldKindEnd; ++field)
        if (!WriteField(stream, *field, record))
            return false;
    return true;
}

// Leaves owning pointers null and counts zero, so it may be repeated; byte, integer and
// enumeration fields keep their values.
KV_API void KvPickleRelease(const KvPickleSchema *schema, void *record) {
    for (const KvPickleField *field = schema->fields; field->kind != kKvPickleFieldKindEnd; ++field)
        ReleaseField(*field, record);
}
