// The code points a forward filter chain gives for a text, read without one:
// equality, ordering and hashing walk whole texts, where the chain's virtual
// steps cost more than the work itself. Gives exactly the chain's stream.
#pragma once

#include <unicode/utf16.h>

#include "foundation/nfc_run_internal.h"
#include "foundation/string_compare_internal.h"

namespace kv_compare {

class CompareStream {
public:
    CompareStream(const Text &text, KvCompareOption option)
        : m_text(text), m_caseless(IsCaseless(option)), m_normalising(!text.native && IsNormalising(option)) {}

    // The next code point; false at the end.
    bool Next(KvCodepoint &r_c) {
        if (m_read < m_count) {
            r_c = TakeFromRun();
            return true;
        }
        if (m_position >= m_text.length)
            return false;
        if (m_text.native) {
            KvCodepoint c = kv_string::NativeToUnicode(m_text.bytes()[m_position++]);
            r_c = m_caseless ? kv_nfc::Fold(c) : c;
            return true;
        }
        if (!m_normalising) {
            r_c = Source();
            return true;
        }
        // A unit below the composing range followed by one that starts a run
        // of its own is a run of one, and already normalised.
        const KvUnichar *units = m_text.units();
        KvUnichar unit = units[m_position];
        if (unit < kv_nfc::kFirstComposing &&
            (m_position + 1 == m_text.length || (units[m_position + 1] < 0x80 && kv_nfc::EndsRun(units[m_position + 1])))) {
            m_position++;
            r_c = m_caseless ? kv_nfc::Fold(unit) : unit;
            return true;
        }
        FillRun();
        r_c = TakeFromRun();
        return true;
    }

private:
    // The next code point of the text, folded when caseless.
    KvCodepoint Source() {
        const KvUnichar *units = m_text.units();
        KvCodepoint c = units[m_position];
        if (U16_IS_LEAD(c) && m_position + 1 < m_text.length && U16_IS_TRAIL(units[m_position + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, units[m_position + 1]);
            m_position++;
        }
        m_position++;
        return m_caseless ? kv_nfc::Fold(c) : c;
    }

    // What the normalising filter's forward fill collects.
    void FillRun() {
        m_collected = 0;
        bool below = true;
        auto append = [&](KvCodepoint c) {
            if (c >= kv_nfc::kFirstComposing)
                below = false;
            if (c > 0xFFFF) {
                m_run[m_collected++] = KvUnichar(U16_LEAD(c));
                m_run[m_collected++] = KvUnichar(U16_TRAIL(c));
            } else {
                m_run[m_collected++] = KvUnichar(c);
            }
        };
        append(Source());
        while (m_position < m_text.length) {
            uint32_t at = m_position;
            KvCodepoint c = Source();
            uint32_t units = c > 0xFFFF ? 2 : 1;
            if (m_collected + units > kv_nfc::kRunCapacity || kv_nfc::EndsRun(c)) {
                m_position = at;
                break;
            }
            append(c);
        }
        m_normaliser.Normalise(m_run, m_collected, below, m_normalised, m_count);
        m_read = 0;
    }

    KvCodepoint TakeFromRun() {
        KvCodepoint c = m_normalised[m_read++];
        if (U16_IS_LEAD(c) && m_read < m_count && U16_IS_TRAIL(m_normalised[m_read]))
            c = U16_GET_SUPPLEMENTARY(c, m_normalised[m_read++]);
        return c;
    }

    Text m_text;
    bool m_caseless;
    bool m_normalising;
    uint32_t m_position = 0;
    KvUnichar m_run[kv_nfc::kRunCapacity];
    uint32_t m_collected = 0;
    const KvUnichar *m_normalised = m_run;
    uint32_t m_count = 0;
    uint32_t m_read = 0;
    kv_nfc::RunNormaliser m_normaliser;
};

} // namespace kv_compare
