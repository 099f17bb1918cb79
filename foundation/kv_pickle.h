// Pickles: the byte form of plain in-memory records, driven by a schema that
// lists each field's kind and place. A record is its fields' encodings in
// schema order, with no names, header or end marker; varints are unsigned
// base-128, least significant group first; strings are UTF-8; values and
// typeinfos travel as tagged encodings.
//
// A short stream, an unknown tag, a variant tag without a schema, input nested
// too deeply, or a value that cannot be pickled fails with no error of its
// own; allocation failure leaves the out-of-memory error pending.
#pragma once

#include "foundation/kv_base.h"

typedef uint32_t KvPickleFieldKind;
enum : uint32_t {
    kKvPickleFieldKindEnd = 0,
    kKvPickleFieldKindByte = 1,          // uint8_t
    kKvPickleFieldKindUInteger = 2,      // uint32_t, varint
    kKvPickleFieldKindEnumeration = 3,   // uint32_t, varint
    kKvPickleFieldKindValue = 4,         // retained value, tagged value
    kKvPickleFieldKindString = 5,        // retained string
    kKvPickleFieldKindName = 6,          // retained name, as its string
    kKvPickleFieldKindTypeInfo = 7,      // retained typeinfo or null
    kKvPickleFieldKindBytes = 8,         // owned uint8_t buffer + count
    kKvPickleFieldKindUIntegerArray = 9, // owned uint32_t array + count
    kKvPickleFieldKindValueArray = 10,   // owned array of retained values + count
    kKvPickleFieldKindNameArray = 11,    // owned array of retained names + count
    kKvPickleFieldKindTypeInfoArray = 12, // owned array of retained typeinfos + count
    kKvPickleFieldKindRecordArray = 13,  // owned contiguous sub-records + count
    kKvPickleFieldKindVariantArray = 14, // owned array of owned variant records + count
};

struct KvPickleField;

struct KvPickleSchema {
    uint64_t size; // of one record, in bytes
    const KvPickleField *fields; // ends at the entry of kind 0
};

struct KvPickleField {
    KvPickleFieldKind kind;
    const char *name; // for readers of the schema only
    uint64_t offset;
    uint64_t countOffset; // array kinds: the uint32_t element count
    const void *extra;    // the sub-schema (13) or the variant info (14)
};

// A name (6) or name-array (11) field whose extra entry points here reads
// only well-formed UTF-8: an overlong form, a surrogate, a code point past
// U+10FFFF or a stray or missing continuation byte fails the read. Every
// other field decodes UTF-8 leniently.
extern "C" KV_EXPORT const uint8_t kKvPickleStrictUTF8;

struct KvPickleVariant {
    int32_t tag; // -1 ends the table
    const KvPickleSchema *schema;
};

struct KvPickleVariantInfo {
    uint64_t tagOffset; // of the int32 tag within every variant record
    const KvPickleVariant *variants;
};

// Fills the zero-filled record (at least the schema's size). On failure the
// record is released again: every pointer it held is cleared.
KV_API bool KvPickleRead(KvStreamRef stream, const KvPickleSchema *schema, void *record);
// Writes the fields in schema order; a failure leaves a partial encoding.
KV_API bool KvPickleWrite(KvStreamRef stream, const KvPickleSchema *schema, const void *record);
// Releases and frees everything the record holds and clears the pointers; the
// record's own memory stays the caller's.
KV_API void KvPickleRelease(const KvPickleSchema *schema, void *record);
