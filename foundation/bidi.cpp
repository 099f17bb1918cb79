// The exported bidirectional queries over string values.
#include "foundation/kv_bidi.h"

#include "foundation/bidi_internal.h"
#include "foundation/kv_memory.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace {

// The text as UTF-16 units (native text mapped into a new buffer).
class UnitText {
public:
    // Unicode storage is borrowed without copying, so Units() is valid only while the string's
    // storage stays alive and unchanged. Native text is widened into a buffer owned by this
    // object. False means that allocation failed.
    bool Load(KvStringRef string) {
        __KvString *direct = Resolve(string);
        m_count = Length(direct);
        if (IsUnicodeStorage(direct)) {
            m_units = direct->chars;
            return true;
        }
        void *block = nullptr;
        // The extra unit keeps the request above zero bytes for an empty string, and the 64-bit
        // product cannot wrap for a 32-bit count.
        if (!KvMemoryAllocate(uint64_t(m_count) * sizeof(KvUnichar) + sizeof(KvUnichar), &block))
            return false;
        m_owned = static_cast<KvUnichar *>(block);
        for (uint32_t i = 0; i < m_count; ++i)
            m_owned[i] = NativeToUnicode(uint8_t(direct->native[i]));
        m_units = m_owned;
        return true;
    }
    ~UnitText() { KvMemoryDeallocate(m_owned); }

    const KvUnichar *Units() const { return m_units; }
    uint32_t Count() const { return m_count; }

private:
    const KvUnichar *m_units = nullptr;
    // Stays null for borrowed text, so the destructor never releases the string's own characters.
    KvUnichar *m_owned = nullptr;
    uint32_t m_count = 0;
};

bool IsHigh(KvUnichar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(KvUnichar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Both units of a surrogate pair get the class of its code point.
void ClassifyUnits(const KvUnichar *units, uint32_t count, uint8_t *classes) {
    for (uint32_t i = 0; i < count; ++i) {
        // The bounds test comes before the read of the next unit. An unpaired surrogate falls to
        // the else branch and is classified by its own value.
        if (IsHigh(units[i]) && i + 1 < count && IsLow(units[i + 1])) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            KvCodepoint codepoint = 0x10000 + ((KvCodepoint(units[i]) & 0x3FF) << 10) + (units[i + 1] & 0x3FF);
            classes[i] = classes[i + 1] = kv_bidi::ClassOf(codepoint);
            ++i;
        } else {
            classes[i] = kv_bidi::ClassOf(units[i]);
        }
    }
}

} // namespace

// On success the caller owns r_levels, one byte per UTF-16 unit; empty text succeeds with null and
// 0. On failure neither output is written.
bool KvBidiResolveLevels(KvStringRef string, uint8_t paragraph_level, uint8_t *&r_levels, uint32_t &r_count) {
    UnitText text;
    if (!text.Load(string))
        return false;
    uint32_t count = text.Count();
    if (count == 0) {
        r_levels = nullptr;
        r_count = 0;
        return true;
    }
    void *levels = nullptr;
    void *classes = nullptr;
    void *scratch = nullptr;
    // The chain stops at the first failure, leaving the later pointers null for the cleanup below.
    bool allocated = KvMemoryAllocate(count, &levels) && KvMemoryAllocate(count, &classes) &&
                     KvMemoryAllocate(uint64_t(count) * sizeof(uint32_t), &scratch);
    if (allocated) {
        if (paragraph_level == kKvBidiParagraphLevelAuto)
            paragraph_level = kv_bidi::FirstStrongDirection(text.Units(), count, 0);
        ClassifyUnits(text.Units(), count, static_cast<uint8_t *>(classes));
        kv_bidi::ResolveLevels(text.Units(), count, paragraph_level, static_cast<uint8_t *>(classes),
                               static_cast<uint8_t *>(levels), static_cast<uint32_t *>(scratch));
        r_levels = static_cast<uint8_t *>(levels);
        r_count = count;
    } else {
        // Levels are released only here, because on success they already belong to the caller.
        KvMemoryDeallocate(levels);
    }
    KvMemoryDeallocate(classes);
    KvMemoryDeallocate(scratch);
    return allocated;
}

// A failed load also returns 0, with no separate error signal.
uint8_t KvBidiFirstStrongDirection(KvStringRef string, uint32_t start_index) {
    UnitText text;
    if (!text.Load(string))
        return 0;
    return kv_bidi::FirstStrongDirection(text.Units(), text.Count(), start_index);
}
