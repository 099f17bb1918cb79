// What the comparison and search sources share: a view of a string's text in
// either storage form, filter chains over such views, and the caseless
// treatment of native bytes.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_text_filter.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

namespace kv_compare {

// A run of native bytes or UTF-16 units (not owned).
struct Text {
    const void *data;
    uint32_t length;
    bool native;

    const uint8_t *bytes() const { return static_cast<const uint8_t *>(data); }
    const KvUnichar *units() const { return static_cast<const KvUnichar *>(data); }
};

inline Text TextOf(const __KvString *direct) {
    if (kv_string::IsNativeStorage(direct))
        return Text{direct->native, direct->length, true};
    return Text{direct->chars, direct->length, false};
}

inline Text TextOfString(KvStringRef string) { return TextOf(kv_string::Resolve(string)); }

// The part of the text in a range that is already clamped.
inline Text Slice(const Text &text, uint32_t offset, uint32_t length) {
    if (text.native)
        return Text{text.bytes() + offset, length, true};
    return Text{text.units() + offset, length, false};
}

inline Text Slice(const Text &text, KvIndexRange range) {
    KvIndexRange clamped = kv_string::ClampRange(range, text.length);
    return Slice(text, clamped.offset, clamped.length);
}

inline bool IsCaseless(KvCompareOption option) {
    return option == kKvCompareCaseless || option == kKvCompareCaselessNormalized;
}

inline bool IsNormalising(KvCompareOption option) {
    return option == kKvCompareNormalized || option == kKvCompareCaselessNormalized;
}

// A filter chain destroyed on scope exit; null when memory ran out.
class Chain {
public:
    Chain(const Text &text, KvCompareOption option, bool reverse)
        : m_filter(KvTextFilterCreate(text.data, text.length,
                                      text.native ? KvPlatformRecordGet().nativeEncoding : kKvTextEncodingUTF16, option,
                                      reverse)) {}
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;
    ~Chain() {
        if (m_filter != nullptr)
            m_filter->DestroyChain();
    }

    explicit operator bool() const { return m_filter != nullptr; }
    KvTextFilter *operator->() const { return m_filter; }
    KvTextFilter *get() const { return m_filter; }

private:
    KvTextFilter *m_filter;
};

// The simple case folding of a native byte's character: what caseless
// comparison and hashing compare native text by.
KvUnichar NativeFold(uint8_t byte);
// The same for every byte at once (256 entries), for loops over a text.
const KvUnichar *NativeFolds();
// The caseless hash of native text that goes on from text whose caseless
// hash is `hash` (KvStringHash's, under either caseless option: native text
// hashes alike under both).
uint32_t HashCaselessNativeFrom(uint32_t hash, const KvNativeChar *chars, uint32_t count);

// The native lower-case table of the installed platform record.
const uint8_t *NativeLowerTable();

// Whether two native texts are equal under the option, as KvStringIsEqualTo
// finds strings of them.
bool NativeCharsEqual(const KvNativeChar *left, uint32_t leftCount, const KvNativeChar *right, uint32_t rightCount,
                      KvCompareOption option);

// True when the needle can be proven absent from every native text under the
// option.
bool CantOccurInNative(const Text &needle, KvCompareOption option);

// Walks both chains while their code points agree and reports the source
// units each covered; true when the needle's chain was used up.
bool MatchPrefix(KvTextFilter *text, KvTextFilter *needle, uint32_t &r_text_units);

} // namespace kv_compare
