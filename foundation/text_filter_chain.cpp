// Text filter chains: decoders for UTF-16 and native text, the case-fold
// stage and the NFC stage, linked source to next.
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <new>

#include "foundation/kv_data.h"
#include "foundation/kv_text_filter.h"
#include "foundation/nfc_run_internal.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

// Decodes text one code point at a time through a doubly linked chain: a decoder at the source
// end, then optionally a case-fold stage and an NFC stage. The creation functions return the last
// filter; a request made there runs back through m_source to the decoder, and the characters come
// forward again. GetCodepoint peeks without moving, Advance steps on, and MarkText with
// GetMarkedLength reports how far into the text the reader has come. DestroyChain frees the whole
// chain.
bool KvTextFilter::PlaceBefore(KvTextFilter *filter) {
    filter->m_source = this;
    m_next = filter;
    return true;
}

bool KvTextFilter::PlaceAfter(KvTextFilter *filter) {
    m_source = filter;
    filter->m_next = this;
    return true;
}

// Works from whichever filter it is called on: it walks back to the source end, then deletes
// forwards. The next pointer is read before the delete because the filter is gone afterwards. The
// filter it was called on is deleted too, so the caller must drop its pointer.
void KvTextFilter::DestroyChain() {
    KvTextFilter *filter = this;
    while (filter->m_source != nullptr)
        filter = filter->m_source;
    while (filter != nullptr) {
        KvTextFilter *next = filter->m_next;
        filter->m_source = nullptr;
        filter->m_next = nullptr;
        delete filter;
        filter = next;
    }
}

namespace {

// Returned past the end of UTF-16 text. A unit of this value in the text looks the same, so
// HasData, not the value, tells where the text ends.
constexpr KvCodepoint kUtf16End = 0xFFFF;
using kv_nfc::EndsRun;
using kv_nfc::kRunCapacity;

// Keeps the position for both decoders. m_cursor counts the units consumed in reading direction,
// so in reverse it is a distance from the end of the text and not an index. A decoder begins the
// chain and therefore refuses to be placed after another filter.
class Decoder : public KvTextFilter {
public:
    bool PlaceAfter(KvTextFilter *) override { return false; }
    bool HasData() override { return m_cursor < m_length; }
    void MarkText() override { m_mark = int64_t(m_cursor); }
    // The marked length includes the unit at the cursor: a mark taken at cursor 3 gives 4. Before
    // the first mark, m_mark is -1 and the result is 0.
    uint32_t GetMarkedLength() override { return uint32_t(m_mark + 1); }

protected:
    Decoder(uint32_t length, bool reverse) : m_length(length), m_reverse(reverse) {}

    uint32_t m_length;
    uint32_t m_cursor = 0;
    // 64 bits wide so that -1 stays distinct from every 32-bit cursor.
    int64_t m_mark = -1;
    bool m_reverse;
};

class Utf16Decoder final : public Decoder {
public:
    Utf16Decoder(const KvUnichar *units, uint32_t length, bool reverse) : Decoder(length, reverse), m_units(units) {}

    // Joins a surrogate pair into one code point and returns an unpaired surrogate as it is.
    KvCodepoint GetCodepoint() override {
        if (m_cursor >= m_length)
            return kUtf16End;
        if (!m_reverse) {
            KvUnichar unit = m_units[m_cursor];
            if (U16_IS_LEAD(unit) && m_cursor + 1 < m_length && U16_IS_TRAIL(m_units[m_cursor + 1]))
                return U16_GET_SUPPLEMENTARY(unit, m_units[m_cursor + 1]);
            return unit;
        }
        // With length 5 and cursor 0 this is index 4. If units 3 and 4 form a pair, Advance moves
        // the cursor by 2 and the next index is 2.
        uint32_t index = m_length - 1 - m_cursor;
        KvUnichar unit = m_units[index];
        if (U16_IS_TRAIL(unit) && index > 0 && U16_IS_LEAD(m_units[index - 1]))
            return U16_GET_SUPPLEMENTARY(m_units[index - 1], unit);
        return unit;
    }

    bool Advance() override {
        // The code point is read before the cursor moves, as its size decides the step; anything
        // above 0xFFFF came from two units.
        if (m_cursor < m_length)
            m_cursor += GetCodepoint() > 0xFFFF ? 2 : 1;
        return m_cursor < m_length;
    }

private:
    const KvUnichar *m_units;
};

class NativeDecoder final : public Decoder {
public:
    NativeDecoder(const uint8_t *bytes, uint32_t length, bool reverse) : Decoder(length, reverse), m_bytes(bytes) {}

    KvCodepoint GetCodepoint() override {
        if (m_cursor >= m_length)
            return 0;
        return kv_string::NativeToUnicode(m_bytes[m_reverse ? m_length - 1 - m_cursor : m_cursor]);
    }

    bool Advance() override {
        if (m_cursor < m_length)
            m_cursor++;
        return m_cursor < m_length;
    }

private:
    const uint8_t *m_bytes;
};

// Folds one code point to one code point (the simple folding of ICU), so nothing needs buffering
// and position, marks and end of data can be left to the source.
class CaseFoldFilter final : public KvTextFilter {
public:
    KvCodepoint GetCodepoint() override {
        return KvCodepoint(u_foldCase(UChar32(m_source->GetCodepoint()), U_FOLD_CASE_DEFAULT));
    }
    bool Advance() override { return m_source->Advance(); }
    bool HasData() override { return m_source->HasData(); }
    void MarkText() override { m_source->MarkText(); }
    uint32_t GetMarkedLength() override { return m_source->GetMarkedLength(); }
};

// Reads the source in runs (a base character and what combines with it),
// normalises each run to NFC and hands out the result.
class NfcFilter final : public KvTextFilter {
public:
    explicit NfcFilter(bool reverse) : m_reverse(reverse) {}

    KvCodepoint GetCodepoint() override {
        // When the source is empty too, its own end value is passed on.
        if (Exhausted() && !Fill())
            return m_source->GetCodepoint();
        return CurrentInBuffer();
    }

    bool Advance() override {
        if (Exhausted() && !Fill())
            return false;
        uint32_t units = CurrentInBuffer() > 0xFFFF ? 2 : 1;
        if (m_reverse)
            m_read -= units;
        else
            m_read += units;
        // Normalising can change the length, so at the end of a run the position is taken afresh
        // from the source. For "e" with U+0301 at the start of the text, the position is 1 during
        // the run and 3 after it, though the NFC form is a single unit.
        if (Exhausted()) {
            m_source->MarkText();
            m_runPosition = m_source->GetMarkedLength();
        } else {
            m_runPosition += units;
        }
        return HasData();
    }

    bool HasData() override { return !Exhausted() || m_source->HasData(); }
    // Inside a run the source has already been read past it, so its cursor is too far on; the
    // position kept here is used instead.
    void MarkText() override {
        if (Exhausted()) {
            m_source->MarkText();
            m_runPosition = m_source->GetMarkedLength();
        }
        m_mark = m_runPosition;
    }
    uint32_t GetMarkedLength() override { return m_mark; }

private:
    // In reverse the buffer is read from its end: m_read counts the units
    // still unread from the start.
    bool Exhausted() const { return m_reverse ? m_read == 0 : m_read >= m_count; }

    // Needs a buffer that is not exhausted: in reverse, m_read of 0 would index before the start.
    KvCodepoint CurrentInBuffer() const {
        const KvUnichar *units = Units();
        if (!m_reverse) {
            KvUnichar unit = units[m_read];
            if (U16_IS_LEAD(unit) && m_read + 1 < m_count && U16_IS_TRAIL(units[m_read + 1]))
                return U16_GET_SUPPLEMENTARY(unit, units[m_read + 1]);
            return unit;
        }
        KvUnichar unit = units[m_read - 1];
        if (U16_IS_TRAIL(unit) && m_read >= 2 && U16_IS_LEAD(units[m_read - 2]))
            return U16_GET_SUPPLEMENTARY(units[m_read - 2], unit);
        return unit;
    }

    const KvUnichar *Units() const { return m_normalised; }

    // Does not check for room, so callers must. The comparison uses the whole code point, before
    // it is split into surrogates.
    void Append(KvCodepoint c) {
        if (c >= kv_nfc::kFirstComposing)
            m_belowComposing = false;
        if (c > 0xFFFF) {
            m_run[m_collected++] = KvUnichar(U16_LEAD(c));
            m_run[m_collected++] = KvUnichar(U16_TRAIL(c));
        } else {
            m_run[m_collected++] = KvUnichar(c);
        }
    }

    // Collects and normalises the next run; false when the source is empty.
    bool Fill() {
        m_collected = 0;
        m_belowComposing = true;
        if (!m_source->HasData())
            return false;
        // The position is taken before anything is consumed, so it belongs to the first character
        // of the run.
        m_source->MarkText();
        m_runPosition = m_source->GetMarkedLength();
        KvCodepoint first = m_source->GetCodepoint();
        Append(first);
        m_source->Advance();
        // Forwards, a character for which EndsRun holds opens the next run and is left in the
        // source. In reverse the base comes after its marks and closes the run, so it is taken in;
        // if it is the first one read, the run is already complete.
        if (!m_reverse || !EndsRun(first)) {
            while (m_source->HasData()) {
                KvCodepoint c = m_source->GetCodepoint();
                uint32_t units = c > 0xFFFF ? 2 : 1;
                // A run too long for the buffer is cut here, and the next Fill goes on with the
                // character that did not fit.
                if (m_collected + units > kRunCapacity || (!m_reverse && EndsRun(c)))
                    break;
                Append(c);
                m_source->Advance();
                if (m_reverse && EndsRun(c))
                    break;
            }
        }
        // Reading backwards collects "e", U+0301 as U+0301, "e"; the normaliser is given text
        // order.
        if (m_reverse)
            ReverseRun();
        m_normaliser.Normalise(m_run, m_collected, m_belowComposing, m_normalised, m_count);
        // Reverse reading starts behind the last unit and counts down to 0.
        m_read = m_reverse ? m_count : 0;
        return true;
    }

    // Puts a run collected backwards into text order, pairs kept whole.
    void ReverseRun() {
        KvUnichar ordered[kRunCapacity];
        uint32_t out = m_collected;
        for (uint32_t index = 0; index < m_collected;) {
            if (U16_IS_LEAD(m_run[index]) && index + 1 < m_collected && U16_IS_TRAIL(m_run[index + 1])) {
                out -= 2;
                ordered[out] = m_run[index];
                ordered[out + 1] = m_run[index + 1];
                index += 2;
            } else {
                ordered[--out] = m_run[index++];
            }
        }
        for (uint32_t index = 0; index < m_collected; index++)
            m_run[index] = ordered[index];
    }

    KvUnichar m_run[kRunCapacity];
    uint32_t m_collected = 0;
    bool m_belowComposing = true;
    kv_nfc::RunNormaliser m_normaliser;
    const KvUnichar *m_normalised = m_run; // the NFC form of the run
    uint32_t m_count = 0;
    uint32_t m_read = 0;
    uint32_t m_mark = 0;
    uint32_t m_runPosition = 0;
    bool m_reverse;
};

} // namespace

// The text is not copied, so it must outlive the chain. The count is in UTF-16 units or native
// bytes, depending on the encoding. Returns null if any allocation fails; otherwise the caller
// frees the result with DestroyChain.
KvTextFilter *KvTextFilterCreate(const void *text, uint32_t count, KvTextEncoding kind, KvCompareOption option,
                                 bool reverse) {
    bool unicode = kind == kKvTextEncodingUTF16;
    KvTextFilter *chain;
    if (unicode)
        chain = new (std::nothrow) Utf16Decoder(static_cast<const KvUnichar *>(text), count, reverse);
    else
        chain = new (std::nothrow) NativeDecoder(static_cast<const uint8_t *>(text), count, reverse);
    if (chain == nullptr)
        return nullptr;
    // Folding comes before NFC, so the normaliser works on folded characters and the final output
    // is composed.
    if (option == kKvCompareCaseless || option == kKvCompareCaselessNormalized) {
        KvTextFilter *fold = new (std::nothrow) CaseFoldFilter();
        if (fold == nullptr) {
            chain->DestroyChain();
            return nullptr;
        }
        chain->PlaceBefore(fold);
        chain = fold;
    }
    // Native text gets no NFC stage, even when a normalised comparison is asked for.
    if (unicode && (option == kKvCompareNormalized || option == kKvCompareCaselessNormalized)) {
        KvTextFilter *nfc = new (std::nothrow) NfcFilter(reverse);
        if (nfc == nullptr) {
            chain->DestroyChain();
            return nullptr;
        }
        chain->PlaceBefore(nfc);
        chain = nfc;
    }
    return chain;
}

KvTextFilter *KvTextFilterCreateForString(KvStringRef string, KvCompareOption option) {
    const __KvString *direct = kv_string::Resolve(string);
    if (kv_string::IsUnicodeStorage(direct))
        return KvTextFilterCreate(direct->chars, direct->length, kKvTextEncodingUTF16, option, false);
    return KvTextFilterCreate(direct->native, direct->length, KvPlatformRecordGet().nativeEncoding, option, false);
}

// The data length is in bytes; for UTF-16 it is halved, so 5 bytes give 2 units and the odd byte
// is ignored.
KvTextFilter *KvTextFilterCreateForData(KvDataRef data, KvTextEncoding kind, KvCompareOption option) {
    uint32_t length = KvDataGetLength(data);
    if (kind == kKvTextEncodingUTF16)
        length /= 2;
    return KvTextFilterCreate(KvDataGetBytePtr(data), length, kind, option, false);
}
