// Text filter chains: a native or UTF-16 text read as a stream of code
// points, forwards or backwards, optionally case-folded (simple folding) and,
// for UTF-16 text, NFC-normalised on the fly. Each position reports where it
// lies in the source text. Also the native-text and UTF-8 conversions of the
// string layer.
#pragma once

#include "foundation/kv_base.h"

// --- native text and UTF-8 ------------------------------------------------------
// Native means the native single-byte set of the installed platform record.

KV_API bool KvNativeCharFromUnicode(KvCodepoint codepoint, uint8_t &r_byte);
// '?' for a unit without a native byte.
KV_API uint8_t KvNativeCharFromUnicodeOrQuestionMark(KvUnichar unit);
// Writes count bytes to r_bytes (room for count), the replacement for each
// unmappable unit; true when nothing was replaced.
KV_API bool KvNativeCharsFromUnicode(const KvUnichar *units, uint32_t count, uint8_t *r_bytes, uint32_t &r_count,
                                     uint8_t replacement);
KV_API KvUnichar KvUnicodeCharFromNative(uint8_t byte);
// Writes count units to r_units.
KV_API void KvUnicodeCharsFromNative(const uint8_t *bytes, uint32_t count, KvUnichar *r_units);

// A valid surrogate pair is one 4-byte form; any other unit (a lone surrogate
// included) 1-3 bytes. With a capacity, stops before the first character that
// would not fit; a capacity of 0 only counts. Returns the bytes.
KV_API uint32_t KvUtf8Encode(const KvUnichar *units, uint32_t count, uint8_t *r_bytes, uint32_t capacity);
// Malformed and incomplete forms are skipped. Returns the UTF-16 units.
KV_API uint32_t KvUtf8Decode(const uint8_t *bytes, uint32_t count, KvUnichar *r_units, uint32_t capacity);

// --- filter chains (engine-internal C++) ------------------------------------------

// One stage of a chain. Positions are counted in source code units in the
// reading direction.
class KvTextFilter {
public:
    KvTextFilter(const KvTextFilter &) = delete;
    KvTextFilter &operator=(const KvTextFilter &) = delete;

    // The current code point; the position does not move.
    virtual KvCodepoint GetCodepoint() = 0;
    // Moves past the current code point; true when more follows.
    virtual bool Advance() = 0;
    virtual bool HasData() = 0;
    // Remembers the current position.
    virtual void MarkText() = 0;
    // The remembered position plus one.
    virtual uint32_t GetMarkedLength() = 0;
    // Makes this filter the source of the given one.
    virtual bool PlaceBefore(KvTextFilter *filter);
    // Makes the given filter the source of this one; decoders refuse.
    virtual bool PlaceAfter(KvTextFilter *filter);

    // Destroys the whole chain this filter belongs to.
    void DestroyChain();

protected:
    KvTextFilter() = default;
    virtual ~KvTextFilter() = default;

    KvTextFilter *m_source = nullptr;
    KvTextFilter *m_next = nullptr;
};

// The last filter of a new chain over count units of text (bytes when the
// kind is not UTF-16, kKvTextEncodingUTF16); null when memory runs out.
KvTextFilter *KvTextFilterCreate(const void *text, uint32_t count, KvTextEncoding kind, KvCompareOption option,
                                 bool reverse);
// A forward chain over the string's own storage.
KvTextFilter *KvTextFilterCreateForString(KvStringRef string, KvCompareOption option);
// A forward chain over the data's bytes.
KvTextFilter *KvTextFilterCreateForData(KvDataRef data, KvTextEncoding kind, KvCompareOption option);
