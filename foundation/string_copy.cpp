// Copies between mutable and immutable strings (copy-on-write), substrings,
// reversal, the simple queries and the string kind's hooks.
#include <cstring>

#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "foundation/string_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

using namespace kv_string;

namespace {

// Makes a direct mutable string indirect: its buffer moves into a new
// immutable string (or it refers to the empty constant when it has no text).
// Answers the target, held by the mutable string only.
bool Freeze(KvStringRef string, __KvString *&r_target) {
    // Shrinking may move the buffer, so it comes before the pointer is passed on below.
    Shrink(string);
    __KvString *target;
    if (string->length == 0) {
        FreeBlock(string->native);
        // The mutable string holds a counted reference to its target, even when that is the shared
        // empty constant.
        KvValueRetain(kKvEmptyString);
        target = kKvEmptyString;
    } else {
        KvValueRef cell;
        // Up to this point the string is still direct and owns its buffer, so a failure here loses
        // no text.
        if (!KvValueAllocate(kKvValueTypeCodeString, sizeof(__KvString), &cell))
            return false;
        target = static_cast<__KvString *>(cell);
        // Added to the flags that allocation set. They must be read before the string's own
        // storage flags are cleared below.
        target->flags |= StorageFlagsOf(string);
        target->length = string->length;
        target->native = string->native;
    }
    // The target owns the buffer now; clearing the pointer keeps it from having two owners.
    string->native = nullptr;
    string->target = target;
    // These flags describe text the string no longer holds itself; from here on they are found on
    // the target.
    string->flags = (string->flags & ~(kFlagUnicode | kFlagsAnalysisResult | kFlagAnalysed | kFlagNumeric)) |
                    kFlagIndirect;
    r_target = target;
    return true;
}

// Makes a new mutable string that shares the target's text.
bool CreateIndirect(__KvString *target, KvStringRef &r_string) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeString, sizeof(__KvString), &cell))
        return false;
    __KvString *string = static_cast<__KvString *>(cell);
    string->flags |= kFlagIndirect | kFlagMutable;
    // The new string takes a reference of its own, so the caller keeps the one it had.
    KvValueRetain(target);
    string->target = target;
    r_string = string;
    return true;
}

// Bytes per unit, for turning offsets and lengths into byte counts.
inline size_t UnitSize(const __KvString *direct) { return IsUnicodeStorage(direct) ? 2 : 1; }

// A direct mutable string of units of `direct`, in its storage form.
bool CreateMutableSlice(const __KvString *direct, KvIndexRange clamped, KvStringRef &r_string) {
    uint32_t flags = kFlagMutable | (direct->flags & kFlagUnicode);
    // Units picked from text that fits the native set fit it as well, so the slice can take over
    // the result without an analysis of its own.
    if (CanBeNative(direct))
        flags |= kFlagsAnalysisResult;
    __KvString *string;
    if (!AllocateDirect(flags, clamped.length, string))
        return false;
    size_t unit = UnitSize(direct);
    // The native pointer counts in bytes in both forms: offset 3 and length 4 in UTF-16 text copy
    // 8 bytes from byte 6.
    memcpy(string->native, direct->native + clamped.offset * unit, clamped.length * unit);
    r_string = string;
    return true;
}

} // namespace

// No text is copied: an immutable string is shared as it is, an indirect one hands out its target,
// and a direct mutable one is frozen first, which makes it indirect.
bool KvStringCopy(KvStringRef string, KvStringRef &r_copy) {
    __KvString *target = string;
    if (IsMutable(string)) {
        if (IsIndirect(string))
            target = string->target;
        else if (!Freeze(string, target))
            return false;
    }
    // The retain gives the caller its own reference, next to the one that a mutable string keeps
    // on its target.
    KvValueRetain(target);
    r_copy = target;
    return true;
}

bool KvStringCopyAndRelease(KvStringRef string, KvStringRef &r_copy) {
    if (!IsMutable(string)) {
        // The caller's reference simply becomes the copy's, so no count changes.
        r_copy = string;
        return true;
    }
    // With a single reference nobody else can see the string change, so it is made immutable where
    // it is.
    if (!IsIndirect(string) && string->references == 1) {
        // The spare room stays: the next edit of this sole copy then grows in
        // place instead of reallocating the whole text.
        string->flags &= ~kFlagMutable;
        r_copy = string;
        return true;
    }
    // When this fails, the caller's reference has not been released and is still valid.
    if (!KvStringCopy(string, r_copy))
        return false;
    KvValueRelease(string);
    return true;
}

bool KvStringMutableCopy(KvStringRef string, KvStringRef &r_copy) {
    __KvString *target = string;
    if (IsMutable(string)) {
        if (IsIndirect(string))
            target = string->target;
        else if (!Freeze(string, target))
            return false;
    }
    // Original and copy now refer to the same immutable text, which stays shared until one of them
    // is edited.
    return CreateIndirect(target, r_copy);
}

bool KvStringMutableCopyAndRelease(KvStringRef string, KvStringRef &r_copy) {
    // Others may hold a shared or interned string and must not see it become mutable; those go
    // through a real copy below.
    if (string->references == 1 && (string->flags & kFlagInterned) == 0) {
        if ((string->flags & kFlagInlineBuffer) != 0) {
            // An inline text cannot grow: give the string a buffer of its own.
            size_t bytes = (size_t(string->length) + 1) * UnitSize(string);
            char *buffer;
            // Allocated before anything is changed, so a failure leaves the string as it was.
            if (!AllocateBlock(bytes, buffer))
                return false;
            // The size counts one unit more than the length, so the terminator is copied along.
            memcpy(buffer, string->native, bytes);
            string->native = buffer;
            string->flags &= ~kFlagInlineBuffer;
        }
        string->flags |= kFlagMutable;
        r_copy = string;
        return true;
    }
    if (!KvStringMutableCopy(string, r_copy))
        return false;
    KvValueRelease(string);
    return true;
}

bool KvStringCopySubstring(KvStringRef string, KvIndexRange range, KvStringRef &r_copy) {
    __KvString *direct = Resolve(string);
    KvIndexRange clamped = ClampRange(range, direct->length);
    // The whole text needs no new buffer. For a mutable string this still gives an immutable copy,
    // by way of KvStringCopy.
    if (clamped.offset == 0 && clamped.length == direct->length)
        return KvStringCopy(string, r_copy);
    // Offsets count units, so the pointer of the matching width has to be used.
    if (IsUnicodeStorage(direct))
        return KvStringCreateWithChars(direct->chars + clamped.offset, clamped.length, r_copy);
    return KvStringCreateWithNativeChars(direct->native + clamped.offset, clamped.length, r_copy);
}

// The source is released only after the substring has been made from its text; on failure the
// caller keeps it.
bool KvStringCopySubstringAndRelease(KvStringRef string, KvIndexRange range, KvStringRef &r_copy) {
    if (!KvStringCopySubstring(string, range, r_copy))
        return false;
    KvValueRelease(string);
    return true;
}

bool KvStringMutableCopySubstring(KvStringRef string, KvIndexRange range, KvStringRef &r_copy) {
    __KvString *direct = Resolve(string);
    KvIndexRange clamped = ClampRange(range, direct->length);
    // The whole text can be shared copy-on-write, while a part is copied into a buffer of its own
    // right away.
    if (clamped.offset == 0 && clamped.length == direct->length)
        return KvStringMutableCopy(string, r_copy);
    return CreateMutableSlice(direct, clamped, r_copy);
}

bool KvStringMutableCopySubstringAndRelease(KvStringRef string, KvIndexRange range, KvStringRef &r_copy) {
    if (!KvStringMutableCopySubstring(string, range, r_copy))
        return false;
    KvValueRelease(string);
    return true;
}

namespace {

// Reverses the grapheme clusters of UTF-16 text into out, keeping the units
// of each cluster in order.
void ReverseClusters(const KvUnichar *chars, uint32_t length, KvUnichar *out) {
    // Text is taken from the front and each cluster is written at the mirrored place, so out must
    // hold length units and must not overlap chars.
    uint32_t start = 0;
    while (start < length) {
        uint32_t end = start;
        KvCodepoint previous = 0;
        bool first = true;
        while (end < length) {
            uint32_t next = end + 1;
            KvCodepoint current = chars[end];
            // Joins a valid surrogate pair into one code point, so that the break test sees the
            // character; a lone surrogate is tested as it stands.
            if (current >= 0xD800 && current < 0xDC00 && next < length && chars[next] >= 0xDC00 &&
                chars[next] < 0xE000)
                current = 0x10000 + ((current - 0xD800) << 10) + (chars[next++] - 0xDC00);
            // The first code point always belongs to the cluster, so end moves past start and the
            // outer loop cannot stall.
            if (!first && KvUnicodeIsGraphemeBreak(previous, current))
                break;
            first = false;
            previous = current;
            end = next;
        }
        // In a text of 5 units, the cluster from 0 to 2 lands at 3 and 4, and one from 2 to 3
        // lands at 2.
        memcpy(out + (length - end), chars + start, size_t(end - start) * sizeof(KvUnichar));
        start = end;
    }
}

} // namespace

bool KvStringCopyReversed(KvStringRef string, KvStringRef &r_reversed) {
    __KvString *direct = Resolve(string);
    uint32_t length = direct->length;
    // Fewer than two units read the same both ways.
    if (length < 2)
        return KvStringCopy(string, r_reversed);
    bool trivial = KvStringIsTrivial(string);
    KvStringRef reversed;
    // Used for its buffer, length and storage form; the text copied in is overwritten below.
    if (!CreateMutableSlice(direct, KvIndexRange{0, length}, reversed))
        return false;
    if (IsNativeStorage(direct)) {
        // Reads come from the source and not from the copy, so no unit is overwritten before it is
        // read.
        for (uint32_t i = 0; i < length; i++)
            reversed->native[i] = direct->native[length - 1 - i];
    } else if (trivial) {
        // Trivial text is reversed unit by unit, without looking for cluster breaks.
        for (uint32_t i = 0; i < length; i++)
            reversed->chars[i] = direct->chars[length - 1 - i];
    } else {
        ReverseClusters(direct->chars, length, reversed->chars);
    }
    r_reversed = reversed;
    return true;
}

// --- queries ------------------------------------------------------------------

uint32_t KvStringGetLength(KvStringRef string) {
    return Resolve(string)->length;
}

bool KvStringIsEmpty(KvStringRef string) {
    // A null reference counts as empty here.
    return string == nullptr || Resolve(string)->length == 0;
}

bool KvStringIsMutable(KvStringRef string) {
    return IsMutable(string);
}

// Accepts just the plain decimal spelling, without plus sign, spaces or leading zeros. The number
// of digits is not limited, so a true answer does not mean the value fits an integer type.
bool KvStringIsInteger(KvStringRef string) {
    __KvString *direct = Resolve(string);
    uint32_t length = direct->length;
    uint32_t index = 0;
    if (length > 0 && KvStringGetCharAtIndex(direct, 0) == '-')
        index = 1;
    // Rejects both the empty text and a minus sign on its own.
    if (index == length)
        return false;
    KvUnichar first = KvStringGetCharAtIndex(direct, index);
    // A leading zero has to be the last character: "0" and "-0" pass, "007" does not.
    if (first == '0')
        return index + 1 == length;
    for (; index < length; index++) {
        KvUnichar unit = KvStringGetCharAtIndex(direct, index);
        if (unit < '0' || unit > '9')
            return false;
    }
    return true;
}

bool KvStringSetNumericValue(KvStringRef string, double value) {
    // Resolving first means that an indirect mutable string stores the number on its immutable
    // target, where the other strings sharing that target find it too.
    __KvString *holder = Resolve(string);
    // A direct mutable string is refused, because an edit could leave the number out of step with
    // the text.
    if (IsMutable(holder))
        return false;
    holder->numericValue = value;
    holder->flags |= kFlagNumeric;
    return true;
}

bool KvStringGetNumericValue(KvStringRef string, double &r_value) {
    __KvString *holder = Resolve(string);
    // The value has a meaning only while the flag is set; r_value stays untouched otherwise.
    if ((holder->flags & kFlagNumeric) == 0)
        return false;
    r_value = holder->numericValue;
    return true;
}

// --- kind hooks -----------------------------------------------------------------

namespace kv_kind {

void StringDestroy(KvStringRef string) {
    DestroyContents(string);
}

bool StringIsEqualTo(KvStringRef left, KvStringRef right) {
    // Must use the same option as StringHash, so that equal strings have equal hashes.
    return KvStringIsEqualTo(left, right, kKvCompareExact);
}

uint32_t StringHash(KvStringRef string) {
    return KvStringHash(string, kKvCompareExact);
}

bool StringCopyDescription(KvStringRef string, KvStringRef &r_description) {
    // Puts the text in double quotes; quotes inside it are not escaped by this format.
    return KvStringFormat(r_description, "\"%@\"", string);
}

} // namespace kv_kind
