// Storage-form queries, the cached analysis, per-character access and the
// public switches between native and UTF-16 storage.
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace {

// Answers how a string is stored, what its text allows, and hands out its characters in either
// form. Most functions first resolve the string to the object that holds the text, then branch on
// native or UTF-16 storage and convert unit by unit where the requested form differs. The pointer
// getters and form copies instead switch the storage itself or fall back to a native companion.
// The analysis result is kept in the string's flags, which KvStringIsBasic and KvStringIsTrivial
// read after making sure it has run.
inline bool IsSurrogatePair(KvUnichar high, KvUnichar low) {
    return high >= 0xD800 && high < 0xDC00 && low >= 0xDC00 && low < 0xE000;
}

} // namespace

bool KvStringIsNative(KvStringRef string) {
    return IsNativeStorage(Resolve(string));
}

bool KvStringCanBeNative(KvStringRef string) {
    return CanBeNative(Resolve(string));
}

// Strings already known to fit the native form return at once, without being marked as analysed.
// For the others the scan compares each unit with its successor and stops at the first one that
// settles the matter.
void KvStringAnalyse(KvStringRef string) {
    __KvString *direct = Resolve(string);
    if ((direct->flags & kFlagAnalysed) != 0 || CanBeNative(direct))
        return;
    const KvUnichar *chars = direct->chars;
    uint32_t length = direct->length;
    uint32_t flags = direct->flags;
    for (uint32_t i = 0;; i++) {
        // Reached when no unit stopped the scan, and straight away for an empty UTF-16 string: the
        // text then gets the full set of result flags.
        if (i == length) {
            flags |= kFlagsAnalysisResult;
            break;
        }
        KvUnichar next = chars[i + 1]; // the terminator follows the last unit
        if (IsSurrogatePair(chars[i], next)) {
            flags &= ~kFlagsAnalysisResult;
            break;
        }
        if (!KvUnicodeIsGraphemeBreak(chars[i], next)) {
            flags &= ~(kFlagTrivial | kFlagCanBeNative);
            break;
        }
        uint8_t byte;
        if (!UnicodeToNative(chars[i], byte))
            break;
    }
    // The result is gathered in a local and stored together with the analysed mark, so a later
    // call returns at the first test.
    direct->flags = flags | kFlagAnalysed;
}

bool KvStringIsBasic(KvStringRef string) {
    KvStringAnalyse(string);
    __KvString *direct = Resolve(string);
    return IsNativeStorage(direct) || (direct->flags & kFlagBasic) != 0;
}

bool KvStringIsTrivial(KvStringRef string) {
    KvStringAnalyse(string);
    __KvString *direct = Resolve(string);
    return IsNativeStorage(direct) || (direct->flags & kFlagTrivial) != 0;
}

// True lets a caller skip a search or comparison with native text; false just means that it has to
// be carried out.
bool KvStringCantBeEqualToNative(KvStringRef string, KvCompareOption option) {
    __KvString *direct = Resolve(string);
    if (CanBeNative(direct))
        return false;
    switch (option) {
    case kKvCompareExact:
    case kKvCompareCaseless:
        return true;
    case kKvCompareNormalized:
    case kKvCompareCaselessNormalized:
        // Under normalisation the answer rests on a finished analysis. This function does not
        // start one, so an unanalysed string yields false.
        return (direct->flags & (kFlagAnalysed | kFlagTrivial)) == (kFlagAnalysed | kFlagTrivial);
    default:
        return false;
    }
}

// The index is not checked against the length; keeping it in range is up to the caller.
KvUnichar KvStringGetCharAtIndex(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    if (IsUnicodeStorage(direct))
        return direct->chars[index];
    return NativeToUnicode(uint8_t(direct->native[index]));
}

// A UTF-16 unit without a native byte comes back as a question mark, so the result cannot be told
// from a real one.
KvNativeChar KvStringGetNativeCharAtIndex(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    if (IsUnicodeStorage(direct))
        return KvNativeChar(UnicodeToNativeOrQuestion(direct->chars[index]));
    return direct->native[index];
}

// An index on the second half of a pair returns that low surrogate alone, since pairing is tested
// only from the high one.
KvCodepoint KvStringGetCodepointAtIndex(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    if (IsNativeStorage(direct))
        return NativeToUnicode(uint8_t(direct->native[index]));
    KvUnichar unit = direct->chars[index];
    // The terminator stops a high surrogate at the end from pairing.
    KvUnichar next = direct->chars[index + 1];
    // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (IsSurrogatePair(unit, next))
        return 0x10000 + ((KvCodepoint(unit) - 0xD800) << 10) + (next - 0xDC00);
    return unit;
}

// Writes as many units as are left of the range after clamping and returns that count. No
// terminator is added, and r_chars must have room for them.
uint32_t KvStringGetChars(KvStringRef string, KvIndexRange range, KvUnichar *r_chars) {
    __KvString *direct = Resolve(string);
    KvIndexRange clamped = ClampRange(range, direct->length);
    if (IsUnicodeStorage(direct)) {
        for (uint32_t i = 0; i < clamped.length; i++)
            r_chars[i] = direct->chars[clamped.offset + i];
    } else {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(direct->native) + clamped.offset;
        for (uint32_t i = 0; i < clamped.length; i++)
            r_chars[i] = NativeToUnicode(bytes[i]);
    }
    return clamped.length;
}

uint32_t KvStringGetNativeChars(KvStringRef string, KvIndexRange range, KvNativeChar *r_chars) {
    __KvString *direct = Resolve(string);
    KvIndexRange clamped = ClampRange(range, direct->length);
    if (IsUnicodeStorage(direct)) {
        for (uint32_t i = 0; i < clamped.length; i++)
            r_chars[i] = KvNativeChar(UnicodeToNativeOrQuestion(direct->chars[clamped.offset + i]));
    } else {
        for (uint32_t i = 0; i < clamped.length; i++)
            r_chars[i] = direct->native[clamped.offset + i];
    }
    return clamped.length;
}

// May convert the string's storage to UTF-16, so a native pointer fetched earlier must not be used
// afterwards.
const KvUnichar *KvStringGetCharPtr(KvStringRef string) {
    if (!SwitchToUnicode(string))
        return nullptr;
    return string->chars;
}

const KvNativeChar *KvStringGetNativeCharPtr(KvStringRef string) {
    // Reading through an indirect string is enough: the pointer lives until
    // the next edit, and only an edit detaches the string from its target.
    __KvString *direct = Resolve(string);
    // Unlike KvStringGetCString, this getter does not convert: UTF-16 storage yields null even if
    // the text would fit the native form.
    if (IsUnicodeStorage(direct))
        return nullptr;
    return direct->native;
}

// The native form of the text: the string's own after an in-place switch, or
// the companion of a pinned string whose switch would lose text.
static __KvString *NativeForm(KvStringRef string) {
    bool switched;
    // Success alone does not mean native storage; the second result tells whether the string
    // itself now holds the bytes.
    if (!SwitchToNative(string, switched))
        return nullptr;
    if (switched)
        return Resolve(string);
    __KvString *native;
    if (!GetNativeCompanion(string, native))
        return nullptr;
    return native;
}

// r_length is written only on success. It is the length of the native form, which may be a
// different object from the string.
const KvNativeChar *KvStringGetNativeCharPtrAndLength(KvStringRef string, uint32_t &r_length) {
    __KvString *native = NativeForm(string);
    if (native == nullptr)
        return nullptr;
    r_length = native->length;
    return native->native;
}

const char *KvStringGetCString(KvStringRef string) {
    if (string == nullptr)
        return nullptr;
    __KvString *native = NativeForm(string);
    return native != nullptr ? native->native : nullptr;
}

// True can also mean that the string kept its UTF-16 storage, because the switched result is
// dropped here.
bool KvStringNativize(KvStringRef string) {
    bool switched;
    return SwitchToNative(string, switched);
}

// A mutable copy switched to the other form and frozen.
static bool CopyInForm(KvStringRef string, bool unicode, KvStringRef &r_copy) {
    KvStringRef copy;
    if (!KvStringMutableCopy(string, copy))
        return false;
    bool switched;
    // The switch works on the private mutable copy, so the source keeps its storage form.
    bool ok = unicode ? SwitchToUnicode(copy) : SwitchToNative(copy, switched);
    if (!ok) {
        KvValueRelease(copy);
        return false;
    }
    return KvStringCopyAndRelease(copy, r_copy);
}

// A string already in the wanted form needs no mutable copy and goes through the plain copy.
bool KvStringNativeCopy(KvStringRef string, KvStringRef &r_copy) {
    if (IsNativeStorage(Resolve(string)))
        return KvStringCopy(string, r_copy);
    return CopyInForm(string, false, r_copy);
}

bool KvStringUnicodeCopy(KvStringRef string, KvStringRef &r_copy) {
    if (IsUnicodeStorage(Resolve(string)))
        return KvStringCopy(string, r_copy);
    return CopyInForm(string, true, r_copy);
}
