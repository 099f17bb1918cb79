// Per-character conversions between the native single-byte set and Unicode,
// and the lenient UTF-8 codec of the string layer.
#include <unicode/utf16.h>

#include "foundation/kv_text_filter.h"
#include "foundation/string_internal.h"

// Converts single characters and arrays between the native single-byte set and Unicode, and whole
// texts between UTF-16 and UTF-8. The native functions map one unit to one byte, so their output
// has as many elements as the input. The two UTF-8 functions share a convention: a capacity of 0
// measures without writing, and any other capacity stops before the first character that does not
// fit whole. The range test here comes before the narrowing to 16 bits, which would otherwise turn
// U+10041 into "A".
KV_API bool KvNativeCharFromUnicode(KvCodepoint codepoint, uint8_t &r_byte) {
    return codepoint <= 0xFFFF && kv_string::UnicodeToNative(KvUnichar(codepoint), r_byte);
}

KV_API uint8_t KvNativeCharFromUnicodeOrQuestionMark(KvUnichar unit) {
    return kv_string::UnicodeToNativeOrQuestion(unit);
}

// Goes on after a unit without a native form, so r_bytes is filled to the end and needs room for
// count bytes. False means that at least one replacement was written.
KV_API bool KvNativeCharsFromUnicode(const KvUnichar *units, uint32_t count, uint8_t *r_bytes, uint32_t &r_count,
                                     uint8_t replacement) {
    bool exact = true;
    for (uint32_t index = 0; index < count; index++) {
        uint8_t byte;
        if (!kv_string::UnicodeToNative(units[index], byte)) {
            byte = replacement;
            exact = false;
        }
        r_bytes[index] = byte;
    }
    r_count = count;
    return exact;
}

KV_API KvUnichar KvUnicodeCharFromNative(uint8_t byte) { return kv_string::NativeToUnicode(byte); }

KV_API void KvUnicodeCharsFromNative(const uint8_t *bytes, uint32_t count, KvUnichar *r_units) {
    for (uint32_t index = 0; index < count; index++)
        r_units[index] = kv_string::NativeToUnicode(bytes[index]);
}

// Returns the number of bytes written or, when measuring, needed. An unpaired surrogate is encoded
// like any other 16-bit value: 0xD800 becomes ED A0 80, which KvUtf8Decode turns back into 0xD800.
KV_API uint32_t KvUtf8Encode(const KvUnichar *units, uint32_t count, uint8_t *r_bytes, uint32_t capacity) {
    uint32_t written = 0;
    for (uint32_t index = 0; index < count;) {
        uint32_t c = units[index];
        uint32_t consumed = 1;
        if (U16_IS_LEAD(c) && index + 1 < count && U16_IS_TRAIL(units[index + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, units[index + 1]);
            consumed = 2;
        }
        // U+20AC takes 3 bytes, E2 82 AC; the pair D83D DE00 is U+1F600 and takes 4, F0 9F 98 80.
        uint32_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (capacity != 0) {
            // Stopping before the character keeps a cut result from ending in the middle of a
            // sequence.
            if (written + size > capacity)
                break;
            uint8_t *out = r_bytes + written;
            switch (size) {
            case 1:
                out[0] = uint8_t(c);
                break;
            case 2:
                out[0] = uint8_t(0xC0 | (c >> 6));
                out[1] = uint8_t(0x80 | (c & 0x3F));
                break;
            case 3:
                out[0] = uint8_t(0xE0 | (c >> 12));
                out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
                out[2] = uint8_t(0x80 | (c & 0x3F));
                break;
            default:
                out[0] = uint8_t(0xF0 | (c >> 18));
                out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
                out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
                out[3] = uint8_t(0x80 | (c & 0x3F));
                break;
            }
        }
        written += size;
        index += consumed;
    }
    return written;
}

// Returns the number of UTF-16 units written or needed. Malformed bytes are dropped without any
// sign to the caller.
KV_API uint32_t KvUtf8Decode(const uint8_t *bytes, uint32_t count, KvUnichar *r_units, uint32_t capacity) {
    uint32_t written = 0;
    for (uint32_t index = 0; index < count;) {
        uint8_t lead = bytes[index];
        uint32_t continuation;
        uint32_t c;
        if (lead < 0x80) {
            continuation = 0;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            continuation = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            continuation = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            continuation = 3;
            c = lead & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, starts no sequence and
            // is skipped.
            index++;
            continue;
        }
        // Tested before the continuation bytes are read, so the loop stays inside the input: with
        // E2 82 at the end, 2 bytes remain where 3 are needed.
        bool complete = count - index > continuation;
        for (uint32_t k = 1; complete && k <= continuation; k++) {
            if ((bytes[index + k] & 0xC0) != 0x80)
                complete = false;
            else
                c = c << 6 | (bytes[index + k] & 0x3F);
        }
        if (!complete) {
            // Drops the lead byte alone, so that the byte that broke the sequence is looked at
            // again: C3 41 still yields "A".
            index++;
            continue;
        }
        uint32_t size = c > 0xFFFF ? 2 : 1;
        if (capacity != 0) {
            if (written + size > capacity)
                break;
            if (size == 2) {
                r_units[written] = KvUnichar(U16_LEAD(c));
                r_units[written + 1] = KvUnichar(U16_TRAIL(c));
            } else {
                r_units[written] = KvUnichar(c);
            }
        }
        written += size;
        index += continuation + 1;
    }
    return written;
}
