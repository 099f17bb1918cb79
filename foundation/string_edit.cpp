// Inserting, removing and replacing text in mutable strings. Every edit goes
// through Splice, which keeps a native string native while everything
// written has a native equivalent and switches it to UTF-16 at most once.
#include "foundation/kv_string_edit.h"

#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/string_edit_internal.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace kv_string_edit {

// The view borrows the string's buffer and holds no reference, so it is valid only while that
// string lives and is not edited. Which pointer is set tells Splice the storage form.
TextView ViewOf(KvStringRef text, KvIndexRange range) {
    __KvString *direct = Resolve(text);
    KvIndexRange clamped = ClampRange(range, Length(direct));
    if (IsNativeStorage(direct))
        return TextView{reinterpret_cast<const uint8_t *>(direct->native) + clamped.offset, nullptr,
                        clamped.length};
    return TextView{nullptr, direct->chars + clamped.offset, clamped.length};
}

bool BeginEdit(KvStringRef string) {
    if (!IsMutable(string))
        return false;
    // Once this succeeds, callers may read length, native and chars from the string itself without
    // resolving it.
    return !IsIndirect(string) || MakeDirect(string);
}

// Needs index + count to lie within the length, or the unsigned subtraction wraps. Flags are left
// alone, so the caller must mark the string afterwards.
void CloseRoom(KvStringRef string, uint32_t index, uint32_t count) {
    uint32_t length = string->length;
    // With length 10, index 2 and count 3, the units from 5 to 9 and the terminator move down: 10
    // - 2 - 3 + 1 = 6 units. The new length is 7.
    uint32_t moved = length - index - count + 1; // the terminator moves too
    if (IsNativeStorage(string))
        memmove(string->native + index, string->native + index + count, moved);
    else
        memmove(string->chars + index, string->chars + index + count, moved * sizeof(KvUnichar));
    string->length = length - count;
}

namespace {

// Makes [index, index + replaced) exactly count units long.
bool Resize(KvStringRef string, uint32_t index, uint32_t replaced, uint32_t count) {
    // Only the difference is opened or closed, at the end of the replaced run. For index 2 and 3
    // units replaced, a count of 5 opens 2 units at 5, and a count of 1 removes 2 units at 3. The
    // old units left in the run are for the caller to overwrite.
    if (count > replaced)
        return OpenRoom(string, index + replaced, count - replaced);
    if (count < replaced)
        CloseRoom(string, index + count, replaced - count);
    return true;
}

bool AllUnitsNative(const KvUnichar *units, uint32_t count) {
    uint8_t byte;
    for (uint32_t i = 0; i < count; ++i)
        if (!UnicodeToNative(units[i], byte))
            return false;
    return true;
}

} // namespace

// Settles the storage form first, then resizes the run, then writes the copies and updates the
// flags. The limit is checked before the text changes. Index and replaced are not checked here, so
// callers clamp them.
bool Splice(KvStringRef string, uint32_t index, uint32_t replaced, const TextView &text, uint32_t repeat) {
    if (!BeginEdit(string))
        return false;
    // A 64-bit product, because 65536 units repeated 65536 times would come out as zero in 32
    // bits.
    uint64_t total = uint64_t(text.count) * repeat;
    if (total > kMaximumLength)
        return KvErrorThrowOutOfMemory();
    uint32_t count = uint32_t(total);

    if (text.units != nullptr && IsNativeStorage(string)) {
        // The units are checked before the run is resized: finding a misfit halfway through would
        // leave the string with a gap partly filled. One pass is enough however often the text is
        // repeated.
        if (AllUnitsNative(text.units, text.count)) {
            if (!Resize(string, index, replaced, count))
                return false;
            uint8_t *out = reinterpret_cast<uint8_t *>(string->native) + index;
            for (uint32_t r = 0; r < repeat; ++r)
                for (uint32_t i = 0; i < text.count; ++i)
                    UnicodeToNative(text.units[i], *out++);
            MarkEditedNative(string);
            return true;
        }
        // From here on the string is UTF-16, so control passes the native branch below and ends in
        // the copy of units.
        if (!SwitchToUnicode(string))
            return false;
    }

    if (!Resize(string, index, replaced, count))
        return false;
    // A native string that gets this far is being given native text, since UTF-16 text was either
    // written above or caused the switch. Plain byte copies therefore suffice.
    if (IsNativeStorage(string)) {
        char *out = string->native + index;
        for (uint32_t r = 0; r < repeat; ++r, out += text.count)
            memcpy(out, text.native, text.count);
        MarkEditedNative(string);
        return true;
    }
    KvUnichar *out = string->chars + index;
    // Each native byte is widened to one unit, so the count holds for both forms. Such text cannot
    // bring in a unit without a native equivalent, so it needs no scan.
    if (text.units == nullptr) {
        for (uint32_t r = 0; r < repeat; ++r)
            for (uint32_t i = 0; i < text.count; ++i)
                *out++ = NativeToUnicode(text.native[i]);
        MarkEditedCachesOnly(string);
        return true;
    }
    for (uint32_t r = 0; r < repeat; ++r, out += text.count)
        memcpy(out, text.units, text.count * sizeof(KvUnichar));
    // The string stays known to fit the native set only if it was known to before and the new
    // units fit too. Otherwise the claim is dropped, even if the edit replaced the one unit that
    // did not fit.
    MarkEditedUnicode(string, (string->flags & kFlagCanBeNative) != 0 && AllUnitsNative(text.units, text.count));
    return true;
}

bool SpliceString(KvStringRef string, uint32_t index, uint32_t replaced, KvStringRef text, KvIndexRange range,
                  uint32_t repeat) {
    // Text that shares the target's buffer is taken from an immutable copy,
    // as the edit moves and may free that buffer.
    if (Resolve(text) == Resolve(string)) {
        KvStringRef copy = nullptr;
        if (!KvStringCopySubstring(text, range, copy))
            return false;
        // The copy was already cut to the range, so the whole of it is viewed. Its reference is
        // dropped whether or not the edit succeeded.
        bool done = Splice(string, index, replaced, ViewOf(copy, KvIndexRange{0, 0xFFFFFFFFu}), repeat);
        KvValueRelease(copy);
        return done;
    }
    return Splice(string, index, replaced, ViewOf(text, range), repeat);
}

uint32_t EditLength(KvStringRef string) { return Length(Resolve(string)); }

} // namespace kv_string_edit

using namespace kv_string_edit;

namespace {

// Stands for the whole text of a string of any length, as ViewOf clamps it to the actual length.
constexpr KvIndexRange kWhole{0, 0xFFFFFFFFu};

// Offsets past the end mean the end: in a string of 5 units an offset of 99 becomes 5, and the
// insertion turns into an append.
uint32_t ClampOffset(KvStringRef string, uint32_t offset) {
    uint32_t length = EditLength(string);
    return offset < length ? offset : length;
}

TextView UnitsView(const KvUnichar *chars, uint32_t count) { return TextView{nullptr, chars, count}; }

TextView NativeView(const KvNativeChar *chars, uint32_t count) {
    return TextView{reinterpret_cast<const uint8_t *>(chars), nullptr, count};
}

bool InsertCodepointAt(KvStringRef string, uint32_t offset, KvCodepoint codepoint) {
    KvUnichar units[2];
    uint32_t count = 1;
    if (codepoint > 0xFFFF) {
        codepoint -= 0x10000;
        // U+1F600 minus 0x10000 leaves 0xF600: the upper bits, 0x3D, give 0xD83D and the lower
        // ten, 0x200, give 0xDE00. Both go into one Splice, so a failed edit cannot leave half a
        // pair behind.
        units[0] = KvUnichar(0xD800 + (codepoint >> 10));
        units[1] = KvUnichar(0xDC00 + (codepoint & 0x3FF));
        count = 2;
    } else {
        units[0] = KvUnichar(codepoint);
    }
    return Splice(string, ClampOffset(string, offset), 0, UnitsView(units, count), 1);
}

} // namespace

bool KvStringAppend(KvStringRef string, KvStringRef text) {
    return SpliceString(string, EditLength(string), 0, text, kWhole, 1);
}

bool KvStringAppendSubstring(KvStringRef string, KvStringRef text, KvIndexRange range) {
    return SpliceString(string, EditLength(string), 0, text, range, 1);
}

// The units must not lie in the string's own buffer: unlike KvStringAppend, the raw character
// forms go straight to Splice with no protecting copy.
bool KvStringAppendChars(KvStringRef string, const KvUnichar *chars, uint32_t count) {
    return Splice(string, EditLength(string), 0, UnitsView(chars, count), 1);
}

bool KvStringAppendNativeChars(KvStringRef string, const KvNativeChar *chars, uint32_t count) {
    return Splice(string, EditLength(string), 0, NativeView(chars, count), 1);
}

// Passing the address of the parameter is fine because the unit is copied before the call returns.
bool KvStringAppendChar(KvStringRef string, KvUnichar unit) { return KvStringAppendChars(string, &unit, 1); }

bool KvStringAppendNativeChar(KvStringRef string, KvNativeChar character) {
    return KvStringAppendNativeChars(string, &character, 1);
}

bool KvStringAppendCodepoint(KvStringRef string, KvCodepoint codepoint) {
    return InsertCodepointAt(string, EditLength(string), codepoint);
}

bool KvStringPrepend(KvStringRef string, KvStringRef text) { return SpliceString(string, 0, 0, text, kWhole, 1); }

bool KvStringPrependSubstring(KvStringRef string, KvStringRef text, KvIndexRange range) {
    return SpliceString(string, 0, 0, text, range, 1);
}

bool KvStringPrependChars(KvStringRef string, const KvUnichar *chars, uint32_t count) {
    return Splice(string, 0, 0, UnitsView(chars, count), 1);
}

bool KvStringPrependNativeChars(KvStringRef string, const KvNativeChar *chars, uint32_t count) {
    return Splice(string, 0, 0, NativeView(chars, count), 1);
}

bool KvStringPrependChar(KvStringRef string, KvUnichar unit) { return KvStringPrependChars(string, &unit, 1); }

bool KvStringPrependNativeChar(KvStringRef string, KvNativeChar character) {
    return KvStringPrependNativeChars(string, &character, 1);
}

bool KvStringPrependCodepoint(KvStringRef string, KvCodepoint codepoint) {
    return InsertCodepointAt(string, 0, codepoint);
}

bool KvStringInsert(KvStringRef string, uint32_t offset, KvStringRef text) {
    return SpliceString(string, ClampOffset(string, offset), 0, text, kWhole, 1);
}

// The offset counts in the edited string, while the range counts in the inserted text; each is
// clamped against its own string.
bool KvStringInsertSubstring(KvStringRef string, uint32_t offset, KvStringRef text, KvIndexRange range) {
    return SpliceString(string, ClampOffset(string, offset), 0, text, range, 1);
}

bool KvStringInsertChars(KvStringRef string, uint32_t offset, const KvUnichar *chars, uint32_t count) {
    return Splice(string, ClampOffset(string, offset), 0, UnitsView(chars, count), 1);
}

bool KvStringInsertNativeChars(KvStringRef string, uint32_t offset, const KvNativeChar *chars, uint32_t count) {
    return Splice(string, ClampOffset(string, offset), 0, NativeView(chars, count), 1);
}

bool KvStringInsertChar(KvStringRef string, uint32_t offset, KvUnichar unit) {
    return KvStringInsertChars(string, offset, &unit, 1);
}

bool KvStringInsertNativeChar(KvStringRef string, uint32_t offset, KvNativeChar character) {
    return KvStringInsertNativeChars(string, offset, &character, 1);
}

bool KvStringInsertCodepoint(KvStringRef string, uint32_t offset, KvCodepoint codepoint) {
    return InsertCodepointAt(string, offset, codepoint);
}

namespace {

// After removing units: the analysis of UTF-16 text is stale.
void MarkRemoved(KvStringRef string) {
    string->flags &= ~(kFlagsAnalysisResult | kFlagAnalysed | kFlagNumeric);
    // Native text fits the native set by its very form, so its result flags can be set again
    // without a scan. For UTF-16 the removed units may have been the only ones that did not fit,
    // so the answer is left open.
    if (IsNativeStorage(string))
        string->flags |= kFlagsAnalysisResult;
}

} // namespace

bool KvStringRemove(KvStringRef string, KvIndexRange range) {
    if (!BeginEdit(string))
        return false;
    KvIndexRange clamped = ClampRange(range, string->length);
    CloseRoom(string, clamped.offset, clamped.length);
    MarkRemoved(string);
    return true;
}

bool KvStringSubstring(KvStringRef string, KvIndexRange range) {
    if (!BeginEdit(string))
        return false;
    KvIndexRange clamped = ClampRange(range, string->length);
    uint32_t end = clamped.offset + clamped.length;
    // The tail goes first, while end is still a valid index; removing the front first would shift
    // it. Keeping 3 units at 2 of "abcdefgh" gives end 5, then "abcde", then "cde".
    CloseRoom(string, end, string->length - end);
    CloseRoom(string, 0, clamped.offset);
    MarkRemoved(string);
    return true;
}

bool KvStringReplace(KvStringRef string, KvIndexRange range, KvStringRef text) {
    // Clamped here because Splice trusts its index and length. Replacing 3 units at 1 of "hello"
    // with "a" closes 2 units and overwrites one, giving "hao"; an empty text simply deletes the
    // range.
    KvIndexRange clamped = ClampRange(range, EditLength(string));
    return SpliceString(string, clamped.offset, clamped.length, text, kWhole, 1);
}

// Count is the number of copies of the pad, not of units: a pad "ab" with a count of 3 inserts 6
// units. Without a pad, count spaces are inserted.
bool KvStringPad(KvStringRef string, uint32_t offset, uint32_t count, KvStringRef pad) {
    offset = ClampOffset(string, offset);
    if (pad == nullptr) {
        static const KvNativeChar kSpace = ' ';
        return Splice(string, offset, 0, NativeView(&kSpace, 1), count);
    }
    return SpliceString(string, offset, 0, pad, kWhole, count);
}
