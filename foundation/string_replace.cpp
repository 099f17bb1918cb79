// Replacing every occurrence of a pattern, and line-ending normalisation.
// Replacement builds one new buffer instead of shifting the tail for every
// occurrence.
#include "foundation/kv_string_edit.h"

#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "foundation/native_case_internal.h"
#include "foundation/string_edit_internal.h"
#include "foundation/string_internal.h"

using namespace kv_string;
using kv_string_edit::TextView;
using kv_string_edit::ViewOf;

namespace {

// Replaces a pattern or a character throughout a mutable string, and uses that to bring line
// endings to one style. KvStringFindAndReplace opens the edit, then picks the cheapest route the
// storage allows: overwriting bytes in place, rebuilding native text, or switching to UTF-16 and
// rebuilding there. The rebuilding routes copy the stretches between matches and the replacements
// into a Builder, whose buffer takes the place of the old one only when it is complete.
// Line-ending normalisation runs a fixed series of such replacements on a mutable copy and leaves
// the source alone.
constexpr KvIndexRange kWhole{0, 0xFFFFFFFFu};
constexpr uint32_t kFirstBufferUnits = 4096;

bool IsCaseless(KvCompareOption option) {
    return option == kKvCompareCaseless || option == kKvCompareCaselessNormalized;
}

// A growing output buffer of units (bytes or UTF-16) with room kept for the
// terminator.
template <typename Unit>
class Builder {
public:
    ~Builder() { KvMemoryDeallocate(m_buffer); }

    // Makes room for extra units plus the terminator. Reserve(0) on a new builder still allocates,
    // which IsStarted relies on.
    bool Reserve(uint64_t extra) {
        // Summed in 64 bits, so that two large 32-bit counts cannot wrap round and pass the limit
        // check.
        uint64_t needed = uint64_t(m_length) + extra + 1;
        if (needed > uint64_t(kMaximumLength) + 1)
            return KvErrorThrowOutOfMemory();
        if (needed <= m_allocated)
            return true;
        // Doubling keeps the number of reallocations low. With 4096 allocated, 4000 used and 5000
        // more wanted, 9001 are needed, and the size goes to 8192 and then 16384.
        uint64_t allocation = m_allocated == 0 ? kFirstBufferUnits : m_allocated;
        while (allocation < needed)
            allocation *= 2;
        // Doubling can overshoot the limit although the needed size fits, so the size is cut back
        // to the limit plus the terminator.
        if (allocation > uint64_t(kMaximumLength) + 1)
            allocation = uint64_t(kMaximumLength) + 1;
        void *block = nullptr;
        if (!KvMemoryReallocate(m_buffer, allocation * sizeof(Unit), &block))
            return false;
        // Assigned only after success, so that the builder still holds its former buffer for the
        // destructor when the call fails.
        m_buffer = static_cast<Unit *>(block);
        m_allocated = uint32_t(allocation);
        return true;
    }

    bool Append(const Unit *units, uint32_t count) {
        if (!Reserve(count))
            return false;
        memcpy(m_buffer + m_length, units, count * sizeof(Unit));
        m_length += count;
        return true;
    }

    // Native bytes widened into UTF-16.
    bool AppendWidened(const uint8_t *bytes, uint32_t count) {
        if (!Reserve(count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            m_buffer[m_length++] = NativeToUnicode(bytes[i]);
        return true;
    }

    // Tells whether a match was found: each match appends, and even an empty append allocates. A
    // match at offset 0 with an empty replacement therefore counts as well.
    bool IsStarted() const { return m_buffer != nullptr; }

    // Hands the terminated buffer over; returns the capacity it holds.
    Unit *Take(uint32_t &r_length, uint32_t &r_capacity) {
        // Valid only on a started builder; Reserve has kept the place for this terminator.
        m_buffer[m_length] = 0;
        Unit *buffer = m_buffer;
        r_length = m_length;
        r_capacity = m_allocated - 1;
        // Keeps the destructor from freeing the block that now belongs to the caller. Length and
        // allocation keep their old values, so the builder must not be appended to again.
        m_buffer = nullptr;
        return buffer;
    }

private:
    Unit *m_buffer = nullptr;
    uint32_t m_length = 0;
    uint32_t m_allocated = 0;
};

// Works only for one byte against one byte, since the length stays the same. The string must
// already be open for editing.
void ReplaceNativeBytesInPlace(KvStringRef string, uint8_t pattern, uint8_t replacement, bool caseless) {
    uint8_t *bytes = reinterpret_cast<uint8_t *>(string->native);
    uint8_t lowered = KvNativeCharLowercase(pattern);
    for (uint32_t i = 0; i < string->length; ++i)
        if (bytes[i] == pattern || (caseless && KvNativeCharLowercase(bytes[i]) == lowered))
            bytes[i] = replacement;
    MarkEditedNative(string);
}

// Replacing "-" by "::" in "a-b-c" finds offsets 1 and 3, appends "a", "::", "b", "::" and then
// the tail "c". Inserted text is not searched again, because the search runs over the old buffer.
bool ReplaceNative(KvStringRef string, KvStringRef pattern, KvStringRef replacement, KvCompareOption option) {
    TextView with = ViewOf(replacement, kWhole);
    Builder<char> builder;
    uint32_t length = string->length;
    uint32_t position = 0;
    KvIndexRange found;
    while (position < length &&
           KvStringFind(string, KvIndexRange{position, length - position}, pattern, option, found)) {
        // Match offsets count from the start of the string, not of the searched range, so the
        // untouched stretch is the difference to position.
        if (!builder.Append(string->native + position, found.offset - position) ||
            !builder.Append(reinterpret_cast<const char *>(with.native), with.count))
            return false;
        position = found.offset + found.length;
        // An empty match would leave position where it is and be found again without end.
        if (found.length == 0)
            break;
    }
    if (!builder.IsStarted())
        return true;
    if (!builder.Append(string->native + position, length - position))
        return false;
    // Freed only now: the search, the tail and possibly the replacement view read the old buffer.
    // A failure before this point leaves the text unchanged.
    KvMemoryDeallocate(string->native);
    string->native = builder.Take(string->length, string->capacity);
    MarkEditedNative(string);
    return true;
}

bool ReplaceUnicode(KvStringRef string, KvStringRef pattern, KvStringRef replacement, KvCompareOption option) {
    // Asked before the switch, for the flags set at the end.
    bool could_be_native = CanBeNative(string);
    // The storage stays UTF-16 afterwards, even when no match is found.
    if (!SwitchToUnicode(string))
        return false;
    // Taken after the switch, which would leave the view on old storage if the replacement were
    // the string itself.
    TextView with = ViewOf(replacement, kWhole);
    Builder<KvUnichar> builder;
    uint32_t length = string->length;
    uint32_t position = 0;
    KvIndexRange found;
    while (position < length &&
           KvStringFind(string, KvIndexRange{position, length - position}, pattern, option, found)) {
        if (!builder.Append(string->chars + position, found.offset - position))
            return false;
        bool appended = with.units != nullptr ? builder.Append(with.units, with.count)
                                              : builder.AppendWidened(with.native, with.count);
        if (!appended)
            return false;
        position = found.offset + found.length;
        if (found.length == 0)
            break;
    }
    if (!builder.IsStarted())
        return true;
    if (!builder.Append(string->chars + position, length - position))
        return false;
    KvMemoryDeallocate(string->chars);
    string->chars = builder.Take(string->length, string->capacity);
    string->flags &= ~(kFlagAnalysed | kFlagNumeric);
    // Text assembled from two texts that both fit the native form fits it too. Otherwise the
    // results are cleared, and with the analysed mark gone the next analysis scans again.
    if (could_be_native && KvStringCanBeNative(replacement))
        string->flags |= kFlagsAnalysisResult;
    else
        string->flags &= ~kFlagsAnalysisResult;
    return true;
}

// The one-character string of a code point.
bool CreateCodepointString(KvCodepoint codepoint, KvStringRef &r_string) {
    KvUnichar units[2];
    uint32_t count = 1;
    // For 0x1F600 the remainder is 0xF600, which gives 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
    // DE00.
    if (codepoint > 0xFFFF) {
        codepoint -= 0x10000;
        units[0] = KvUnichar(0xD800 + ((codepoint >> 10) & 0x3FF));
        units[1] = KvUnichar(0xDC00 + (codepoint & 0x3FF));
        count = 2;
    } else {
        units[0] = KvUnichar(codepoint);
    }
    return KvStringCreateWithChars(units, count, r_string);
}

} // namespace

bool KvStringFindAndReplace(KvStringRef string, KvStringRef pattern, KvStringRef replacement,
                            KvCompareOption option) {
    // Comes first, even for an empty pattern, so a string that cannot be edited is reported as a
    // failure. The code below then uses the string's own storage without resolving it.
    if (!kv_string_edit::BeginEdit(string))
        return false;
    if (KvStringGetLength(pattern) == 0)
        return true;
    // Spares native text the switch to UTF-16 when the pattern cannot occur in it.
    if (IsNativeStorage(string) && KvStringCantBeEqualToNative(pattern, option))
        return true;
    __KvString *from = Resolve(pattern);
    __KvString *to = Resolve(replacement);
    if (IsNativeStorage(string) && IsNativeStorage(from) && IsNativeStorage(to)) {
        if (Length(from) == 1 && Length(to) == 1) {
            ReplaceNativeBytesInPlace(string, uint8_t(from->native[0]), uint8_t(to->native[0]), IsCaseless(option));
            return true;
        }
        return ReplaceNative(string, pattern, replacement, option);
    }
    return ReplaceUnicode(string, pattern, replacement, option);
}

// Exact replacement of one unit by another runs in place. Other options, characters above 0xFFFF,
// and a replacement that native storage cannot hold go through strings and the general function.
bool KvStringFindAndReplaceChar(KvStringRef string, KvCodepoint from, KvCodepoint to, KvCompareOption option) {
    if (option == kKvCompareExact && from <= 0xFFFF && to <= 0xFFFF) {
        if (!kv_string_edit::BeginEdit(string))
            return false;
        uint8_t from_byte = 0;
        uint8_t to_byte = 0;
        bool to_is_native = UnicodeToNative(KvUnichar(to), to_byte);
        if (IsNativeStorage(string)) {
            // A character without a native byte cannot occur in native text, so there is nothing
            // to replace.
            if (!UnicodeToNative(KvUnichar(from), from_byte))
                return true;
            if (to_is_native) {
                ReplaceNativeBytesInPlace(string, from_byte, to_byte, false);
                return true;
            }
        } else {
            bool replaced = false;
            for (uint32_t i = 0; i < string->length; ++i)
                if (string->chars[i] == KvUnichar(from)) {
                    string->chars[i] = KvUnichar(to);
                    replaced = true;
                }
            // Without a hit the string is not marked as edited.
            if (replaced)
                MarkEditedUnicode(string, to_is_native);
            return true;
        }
    }
    // Start as null because the second string is not created when the first one fails; the
    // releases below test for that.
    KvStringRef pattern = nullptr;
    KvStringRef replacement = nullptr;
    bool done = CreateCodepointString(from, pattern) && CreateCodepointString(to, replacement) &&
                KvStringFindAndReplace(string, pattern, replacement, option);
    if (pattern != nullptr)
        KvValueRelease(pattern);
    if (replacement != nullptr)
        KvValueRelease(replacement);
    return done;
}

namespace {

// The first CR and the first LF decide. "a\r\nb" has them at 1 and 2 and is CRLF; "a\nb\rc" has LF
// at 1 and CR at 3 and is LF. Text without a CR, including text with no line ending, counts as LF.
KvLineEndingStyle DetectLineEndings(KvStringRef source) {
    uint32_t cr = 0;
    uint32_t lf = 0;
    bool has_cr = KvStringFirstIndexOfChar(source, 0x0D, 0, kKvCompareExact, cr);
    bool has_lf = KvStringFirstIndexOfChar(source, 0x0A, 0, kKvCompareExact, lf);
    if (!has_cr)
        return kKvLineEndingLF;
    if (!has_lf)
        return kKvLineEndingCR;
    if (lf == cr + 1)
        return kKvLineEndingCRLF;
    return cr < lf ? kKvLineEndingCR : kKvLineEndingLF;
}

bool ApplyLineEndings(KvStringRef text, KvLineEndingStyle style, uint32_t options) {
    KvStringRef lf = KvSTR("\n");
    // The pair must go before the lone CR; otherwise "a\r\nb" would become "a\n\nb" with an extra
    // line.
    if (!KvStringFindAndReplace(text, KvSTR("\r\n"), lf, kKvCompareExact) ||
        !KvStringFindAndReplace(text, KvSTR("\r"), lf, kKvCompareExact))
        return false;
    // A line separator becomes a vertical tab, which the style step below does not touch.
    if ((options & kKvLineEndingOptionLineSeparators) != 0 &&
        !KvStringFindAndReplaceChar(text, 0x2028, 0x0B, kKvCompareExact))
        return false;
    // A paragraph separator becomes LF before the style step, so it ends up in the requested style
    // like the other line ends.
    if ((options & kKvLineEndingOptionParagraphSeparators) != 0 &&
        !KvStringFindAndReplaceChar(text, 0x2029, 0x0A, kKvCompareExact))
        return false;
    if (style == kKvLineEndingCR)
        return KvStringFindAndReplace(text, lf, KvSTR("\r"), kKvCompareExact);
    if (style == kKvLineEndingCRLF)
        return KvStringFindAndReplace(text, lf, KvSTR("\r\n"), kKvCompareExact);
    return true;
}

} // namespace

bool KvStringNormalizeLineEndings(KvStringRef source, KvLineEndingStyle style, uint32_t options,
                                  KvStringRef &r_result, KvLineEndingStyle *r_detected) {
    // Read from the source, so it reports the style found there and not the requested one.
    KvLineEndingStyle detected = DetectLineEndings(source);
    KvStringRef text = nullptr;
    if (!KvStringMutableCopy(source, text))
        return false;
    if (!ApplyLineEndings(text, style, options)) {
        KvValueRelease(text);
        return false;
    }
    if (!KvStringCopyAndRelease(text, r_result)) {
        KvValueRelease(text);
        return false;
    }
    // Written only on success, and skipped for callers that pass null.
    if (r_detected != nullptr)
        *r_detected = detected;
    return true;
}
