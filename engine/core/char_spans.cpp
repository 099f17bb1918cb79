/*
 * Searches, splits and lowers borrowed character runs, returning offsets or spans that point into
 * the caller's text, which must therefore outlive them. Lengths and offsets are in bytes even for
 * wide text, so the wide-aware loops step by two and ignore an odd last byte when looking for a
 * unit. Splitting into lines allocates only the array of spans.
 */
#include "engine/core/char_spans.h"

#include <cctype>
#include <cstring>

#include "foundation/kv_memory.h"

namespace {

// Independent of the locale: only A to Z change, and bytes above 127 pass through.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The unit at a byte offset of a span of 8-bit or 16-bit units.
KvUnichar UnitAt(const KvCharSpan &span, uint32_t offset, bool wide) {
    // The cast keeps bytes above 127 from being sign-extended into a different unit.
    if (!wide)
        return KvUnichar(static_cast<unsigned char>(span.chars[offset]));
    KvUnichar unit;
    // Copied rather than dereferenced because the span need not be aligned for 16-bit access.
    memcpy(&unit, span.chars + offset, sizeof unit);
    return unit;
}

// The bytes that hold whole units.
uint32_t WholeUnitBytes(const KvCharSpan &span, bool wide) {
    return wide ? span.length & ~1u : span.length;
}

} // namespace

void KvCharsSkipSpace(const KvNativeChar *&x_cursor, uint32_t &x_length) {
    // isspace is undefined for negative values other than EOF, hence the cast; what counts as
    // space follows the C locale.
    while (x_length != 0 && isspace(static_cast<unsigned char>(*x_cursor))) {
        x_cursor++;
        x_length--;
    }
}

bool KvCharsSeekChar(const KvNativeChar *&x_cursor, uint32_t &x_length, KvUnichar c, bool wide) {
    uint32_t step = wide ? 2 : 1;
    // A wide run of 5 bytes is tested at offsets 0 and 2 only, so no unit is read past the end.
    for (uint32_t offset = 0; offset + step <= x_length; offset += step) {
        KvUnichar unit = static_cast<unsigned char>(x_cursor[offset]);
        if (wide)
            memcpy(&unit, x_cursor + offset, sizeof(unit));
        if (unit == c) {
            x_cursor += offset;
            x_length -= offset;
            return true;
        }
    }
    return false;
}

// Writes no terminator. The buffer may be the span's own memory, since each byte is read before it
// is overwritten.
void KvCharSpanToLower(KvCharSpan span, KvNativeChar *r_buffer) {
    for (uint32_t index = 0; index < span.length; index++)
        r_buffer[index] = FoldAscii(span.chars[index]);
}

bool KvCharSpanFind(KvCharSpan needle, KvCharSpan haystack, uint32_t &r_offset, bool case_sensitive) {
    if (needle.length == 0 || haystack.length < needle.length)
        return false;
    // The length check above keeps this subtraction from wrapping. Finding "lo" in "Hello" tries
    // starts 0 to 3 and stops at 3.
    for (uint32_t start = 0; start <= haystack.length - needle.length; start++) {
        uint32_t matched = 0;
        while (matched < needle.length) {
            char a = haystack.chars[start + matched];
            char b = needle.chars[matched];
            if (case_sensitive ? a != b : FoldAscii(a) != FoldAscii(b))
                break;
            matched++;
        }
        if (matched == needle.length) {
            r_offset = start;
            return true;
        }
    }
    return false;
}

void KvCharSpanSplitAt(KvCharSpan span, KvUnichar delimiter, bool wide, KvCharSpan &r_head, KvCharSpan &r_rest) {
    uint32_t step = wide ? 2 : 1;
    uint32_t limit = WholeUnitBytes(span, wide);
    for (uint32_t offset = 0; offset < limit; offset += step) {
        if (UnitAt(span, offset, wide) == delimiter) {
            r_head = KvCharSpan{span.chars, offset};
            // Only the first delimiter splits: "a=b=c" at '=' gives "a" and "b=c". An odd last
            // byte of wide text stays in the rest.
            r_rest = KvCharSpan{span.chars + offset + step, span.length - offset - step};
            return;
        }
    }
    r_head = span;
    r_rest = KvCharSpan{span.chars + span.length, 0};
}

bool KvCharSpanSplitLines(KvCharSpan span, bool wide, KvCharSpan *&r_lines, uint32_t &r_count) {
    if (span.chars == nullptr) {
        r_lines = nullptr;
        r_count = 0;
        return true;
    }
    uint32_t step = wide ? 2 : 1;
    uint32_t limit = WholeUnitBytes(span, wide);
    uint32_t count = 1;
    // Leaves out the last unit, so a final line feed adds no line: "a\nb\n" counts 2. An empty
    // span that is not null still counts 1.
    for (uint32_t offset = 0; offset + step < limit; offset += step)
        if (UnitAt(span, offset, wide) == '\n')
            count++;
    KvCharSpan *lines;
    if (!KvMemoryNewArray(count, lines))
        return false;
    uint32_t line = 0;
    uint32_t start = 0;
    for (uint32_t offset = 0; offset < limit && line + 1 < count; offset += step) {
        if (UnitAt(span, offset, wide) == '\n') {
            lines[line++] = KvCharSpan{span.chars + start, offset - start};
            start = offset + step;
        }
    }
    uint32_t end = limit;
    // Drops the final line feed from the last line; the first test prevents reading before the
    // start of an empty span. A carriage return stays in its line.
    if (end >= start + step && UnitAt(span, end - step, wide) == '\n')
        end -= step;
    lines[line] = KvCharSpan{span.chars + start, end - start};
    r_lines = lines;
    r_count = count;
    return true;
}

// Allocates before freeing, which is what keeps the old block intact on failure. Keeping 4 of 10
// new elements copies 4 and leaves the other 6 unset here.
bool KvBufferResize(void *&x_buffer, uint32_t kept_count, uint32_t new_count, size_t element_size) {
    void *block;
    if (!KvMemoryAllocate(size_t(new_count) * element_size, &block))
        return false;
    uint32_t copied = kept_count < new_count ? kept_count : new_count;
    if (copied != 0)
        memcpy(block, x_buffer, size_t(copied) * element_size);
    KvMemoryDeallocate(x_buffer);
    x_buffer = block;
    return true;
}
