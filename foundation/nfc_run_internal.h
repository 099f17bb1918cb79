// What the normalising filter and the comparison streams share: where a run
// (a base character and what combines with it) ends, and the NFC form of a
// run made without touching the heap.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "foundation/kv_base.h"

namespace kv_nfc {

// The most units a run holds before it is cut.
constexpr uint32_t kRunCapacity = 256;

// True when the character starts a run of its own.
inline bool EndsRun(KvCodepoint c) {
    if (c < 0x80)
        return (c >= 0x20 && c < 0x7F) || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_BASE) || u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

// Nothing below U+0300 composes with what precedes it or changes under NFC,
// so a run of such units is already normalised.
constexpr KvUnichar kFirstComposing = 0x300;

// Simple case folding, with the ASCII letters done here.
inline KvCodepoint Fold(KvCodepoint c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return KvCodepoint(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
}

// Normalises runs into a buffer of its own. NFC at most triples a text, so
// the buffer holds any run; a run the normaliser refuses stays as it was.
class RunNormaliser {
public:
    RunNormaliser() {
        UErrorCode status = U_ZERO_ERROR;
        m_nfc = unorm2_getNFCInstance(&status);
        if (U_FAILURE(status))
            m_nfc = nullptr;
    }

    // r_units points at the NFC form: the run itself when it is already
    // normalised, else this normaliser's buffer (valid until the next call).
    void Normalise(const KvUnichar *run, uint32_t count, bool below_composing, const KvUnichar *&r_units,
                   uint32_t &r_count) {
        r_units = run;
        r_count = count;
        if (below_composing || m_nfc == nullptr)
            return;
        const UChar *chars = reinterpret_cast<const UChar *>(run);
        UErrorCode status = U_ZERO_ERROR;
        if (unorm2_quickCheck(m_nfc, chars, int32_t(count), &status) == UNORM_YES && U_SUCCESS(status))
            return;
        status = U_ZERO_ERROR;
        int32_t length = unorm2_normalize(m_nfc, chars, int32_t(count), reinterpret_cast<UChar *>(m_normalised),
                                          int32_t(kCapacity), &status);
        if (U_FAILURE(status) || length <= 0)
            return;
        r_units = m_normalised;
        r_count = uint32_t(length);
    }

private:
    static constexpr uint32_t kCapacity = kRunCapacity * 3 + 16;
    const UNormalizer2 *m_nfc;
    KvUnichar m_normalised[kCapacity];
};

} // namespace kv_nfc
