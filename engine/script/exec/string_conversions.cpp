/*
 * Turns already evaluated script values into changed text, numbers, bytes or yes/no answers. The
 * entry points don't call each other, apart from the negated ASCII test; they share a few helpers
 * for case mapping, encoding choice and failure. Strings passed in are not modified: work happens
 * on a copy or a new object, which reaches the out-parameter on success. A failure either sets the
 * error status on the context through Failed or throws a numbered error, so callers must look at
 * the context before using the result.
 */
#include "engine/script/exec/string_conversions.h"

#include "engine/core/engine_lifecycle.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/text_encoding_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_value.h"

namespace {

// Stands in for numbers past the Unicode range in KvStringsEvalNumToCodePoint.
constexpr KvCodepoint kReplacementCharacter = 0xFFFD;
// One past the last code point, U+10FFFF, so the test against it is a strict less-than.
constexpr KvCodepoint kCodepointLimit = 0x110000;

bool UseUnicode(KvExecutionContext &context) {
    return (context.flags & kKvContextFlagUseUnicode) != 0;
}

// Sets the status without an error number, for failures that have no code of their own. It returns
// void so that callers can write "return Failed(context)".
void Failed(KvExecutionContext &context) {
    context.status = kKvEngineStatusError;
}

typedef bool (*CaseMapping)(KvStringRef string, KvLocale *locale);

// The native case tables only pair characters one to one, so native text
// beyond ASCII maps through Unicode: "ß" upper-cases to "SS" whichever way
// the text happens to be stored.
bool NeedsUnicodeMapping(KvStringRef string) {
    if (!KvStringIsNative(string))
        return false;
    uint32_t length = 0;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(string, length);
    // One byte at or above 0x80 sends the whole string through Unicode; pure ASCII keeps its
    // native storage.
    for (uint32_t i = 0; i < length; i++)
        if (uint8_t(chars[i]) >= 0x80)
            return true;
    return false;
}

// Lower and upper case share this path and differ just in the mapping passed in. Any widening to
// Unicode must come before the mutable copy, because the copy's storage decides which case tables
// apply.
void MapCase(KvExecutionContext &context, KvStringRef string, CaseMapping mapping, KvStringRef &r_result) {
    KvAutoString unicode, copy;
    if (NeedsUnicodeMapping(string)) {
        if (!KvStringUnicodeCopy(string, unicode.OutRef()))
            return Failed(context);
        // Borrowed from the auto variable above, which therefore has to live until the function
        // ends.
        string = unicode.Get();
    }
    // The mapping edits the copy in place, so the caller's string keeps its text. The steps
    // short-circuit, and a failure in any of them ends in the same error status.
    if (!KvStringMutableCopy(string, copy.OutRef()) || !mapping(copy, KvEngineGetSystemLocale()) ||
        !KvStringCopyAndRelease(copy.Take(), r_result))
        Failed(context);
}

// The typed local is needed because a KvNumberRef cannot bind to a KvValueRef out-parameter; the
// result is written after creation succeeds.
bool MakeNumber(uint32_t value, KvValueRef &r_result) {
    KvNumberRef number = nullptr;
    if (!KvNumberCreateWithUnsignedInteger(value, number))
        return false;
    r_result = number;
    return true;
}

// ISO-8859-1 is one code point per byte; the foundation's codecs leave it out.
bool DecodeLatin1(KvDataRef data, KvStringRef &r_result) {
    return KvStringCreateFromDataBytes(data, r_result);
}

// Fails at the first unit above 0xFF instead of substituting a character: U+00E9 becomes the byte
// E9, while U+20AC or half of a surrogate pair ends the encoding. An empty string gives empty
// data.
bool EncodeLatin1(KvStringRef string, KvDataRef &r_result) {
    uint32_t length = KvStringGetLength(string);
    KvAutoData data;
    if (!KvDataCreateMutable(0, data.OutRef()))
        return false;
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar unit = KvStringGetCharAtIndex(string, i);
        // The range test must come before the cast, which would otherwise cut U+0141 down to 0x41,
        // the letter A.
        if (unit > 0xFF || !KvDataAppendByte(data, uint8_t(unit)))
            return false;
    }
    return KvDataCopyAndRelease(data.Take(), r_result);
}

// Returns false for a name the parser rejects and reports nothing itself, since decoding and
// encoding each throw their own code for that.
bool EncodingOf(KvStringRef name, KvTextEncoding &r_encoding) {
    if (name == nullptr) {
        r_encoding = KvTextEncodingGetNative();
        return true;
    }
    return KvStringsParseTextEncodingName(name, r_encoding);
}

typedef bool (*Normalization)(KvStringRef string, KvStringRef &r_string);

// Searched from the top by KvStringsEvalNormalizeText; a new form needs just a new row.
const struct {
    const char *form;
    Normalization normalize;
} kNormalForms[] = {
    {"NFC", KvStringNormalizedCopyNFC},
    {"NFD", KvStringNormalizedCopyNFD},
    {"NFKC", KvStringNormalizedCopyNFKC},
    {"NFKD", KvStringNormalizedCopyNFKD},
};

} // namespace

void KvStringsEvalToLower(KvExecutionContext &context, KvStringRef string, KvStringRef &r_result) {
    MapCase(context, string, KvStringLowercase, r_result);
}

void KvStringsEvalToUpper(KvExecutionContext &context, KvStringRef string, KvStringRef &r_result) {
    MapCase(context, string, KvStringUppercase, r_result);
}

void KvStringsEvalNumToChar(KvExecutionContext &context, uint32_t number, KvValueRef &r_result) {
    if (UseUnicode(context)) {
        // Explicit shifts fix the byte order whatever the host's is: 8364 (0x20AC) gives AC 20.
        // Bits above the low 16 are dropped.
        const uint8_t bytes[2] = {uint8_t(number & 0xFF), uint8_t((number >> 8) & 0xFF)};
        KvDataRef data = nullptr;
        if (!KvDataCreateWithBytes(bytes, 2, data))
            return Failed(context);
        r_result = data;
        return;
    }
    // Larger numbers wrap: 321 is 0x141, which leaves 0x41, the letter A.
    KvNativeChar character = KvNativeChar(number & 0xFF);
    KvStringRef string = nullptr;
    if (!KvStringCreateWithNativeChars(&character, 1, string))
        return Failed(context);
    r_result = string;
}

void KvStringsEvalNumToNativeChar(KvExecutionContext &context, uint32_t number, KvStringRef &r_result) {
    // No wrapping here: 321 gives "?", where KvStringsEvalNumToChar without use-unicode gives "A".
    KvNativeChar character = number < 256 ? KvNativeChar(number) : '?';
    if (!KvStringCreateWithNativeChars(&character, 1, r_result))
        Failed(context);
}

void KvStringsEvalNumToCodePoint(KvExecutionContext &context, uint32_t number, KvStringRef &r_result) {
    KvUnichar units[2];
    // Code points above U+FFFF need both units: 0x1F600 becomes D83D DE00 with a count of 2, while
    // 0x41 fills one. The range check comes first so that the split gets a number it can
    // represent.
    uint32_t count = KvStringCodepointToSurrogates(number < kCodepointLimit ? number : kReplacementCharacter, units);
    if (!KvStringCreateWithChars(units, count, r_result))
        Failed(context);
}

void KvStringsEvalCharToNum(KvExecutionContext &context, KvValueRef value, KvValueRef &r_result) {
    KvAutoData data;
    if (!context.coerceToData(value, data.OutRef()))
        return Failed(context);
    uint32_t length = KvDataGetLength(data);
    if (length == 0) {
        // The out-parameter carries a reference the caller owns, so the shared empty string is
        // retained.
        r_result = KvRetain(static_cast<KvValueRef>(kKvEmptyString));
        return;
    }
    uint32_t number = KvDataGetByteAtIndex(data, 0);
    // The reverse of KvStringsEvalNumToChar: the bytes AC 20 give 0xAC + 0x20 * 256 = 8364.
    if (UseUnicode(context))
        number = length < 2 ? UINT32_MAX : number | uint32_t(KvDataGetByteAtIndex(data, 1)) << 8;
    if (!MakeNumber(number, r_result))
        Failed(context);
}

void KvStringsEvalNativeCharToNum(KvExecutionContext &context, KvStringRef string, uint32_t &r_result) {
    uint32_t length = KvStringGetLength(string);
    // Length counts units, so a surrogate pair is too long here even though it is one character.
    if (length > 1)
        return Failed(context);
    r_result = length == 0 ? 0 : uint8_t(KvStringGetNativeCharAtIndex(string, 0));
}

// A single unit is returned as it is, even half of a surrogate pair. D83D DE00 gives 128512, but a
// letter followed by a combining mark is two units that form no pair and fails.
void KvStringsEvalCodePointToNum(KvExecutionContext &context, KvStringRef string, uint32_t &r_result) {
    uint32_t length = KvStringGetLength(string);
    if (length == 0)
        r_result = 0;
    else if (length == 1)
        r_result = KvStringGetCharAtIndex(string, 0);
    else if (length == 2 && KvStringIsValidSurrogatePair(string, 0))
        r_result = KvStringGetCodepointAtIndex(string, 0);
    else
        Failed(context);
}

void KvStringsEvalNumToByte(KvExecutionContext &context, int32_t number, KvDataRef &r_result) {
    // Wraps in both directions: 256 gives 0 and -1 gives 255.
    uint8_t byte = uint8_t(number & 0xFF);
    if (!KvDataCreateWithBytes(&byte, 1, r_result))
        Failed(context);
}

void KvStringsEvalByteToNum(KvExecutionContext &context, KvStringRef string, int32_t &r_result) {
    uint32_t length = KvStringGetLength(string);
    if (length > 1)
        return context.throwError(kKvStringsErrorByteToNum);
    // The empty case is settled first because there is no unit 0 to read.
    r_result = length == 0 ? 0 : uint8_t(KvStringGetNativeCharAtIndex(string, 0));
}

void KvStringsEvalTextDecode(KvExecutionContext &context, KvDataRef data, KvStringRef encoding,
                             KvStringRef &r_result) {
    KvTextEncoding code;
    if (!EncodingOf(encoding, code))
        return context.throwError(kKvStringsErrorTextDecodeName);
    // Latin-1 has to be picked out before the general decoder is called.
    bool decoded = code == kKvTextEncodingISO8859_1 ? DecodeLatin1(data, r_result)
                                                    : KvStringDecode(data, code, false, r_result);
    if (!decoded)
        context.throwError(kKvStringsErrorTextDecodeBytes);
}

void KvStringsEvalTextEncode(KvExecutionContext &context, KvStringRef string, KvStringRef encoding,
                             KvDataRef &r_result) {
    KvTextEncoding code;
    if (!EncodingOf(encoding, code))
        return context.throwError(kKvStringsErrorTextEncodeName);
    // A Latin-1 text with a unit above U+00FF ends up here as an encoding failure, not as an
    // unknown name.
    bool encoded = code == kKvTextEncodingISO8859_1 ? EncodeLatin1(string, r_result)
                                                    : KvStringEncode(string, code, false, r_result);
    if (!encoded)
        context.throwError(kKvStringsErrorTextEncodeText);
}

void KvStringsEvalNormalizeText(KvExecutionContext &context, KvStringRef string, KvStringRef form,
                                KvStringRef &r_result) {
    for (const auto &row : kNormalForms) {
        if (KvStringIsEqualToCString(form, row.form, kKvCompareCaseless)) {
            if (!row.normalize(string, r_result))
                Failed(context);
            // Leaves even when normalizing failed, so that a known form is not also reported as an
            // unknown one.
            return;
        }
    }
    context.throwError(kKvStringsErrorNormalizeForm);
}

void KvStringsEvalLength(KvExecutionContext &context, KvStringRef string, int32_t &r_result) {
    uint32_t units = KvStringGetLength(string);
    // The zero length doubles as the answer for empty text, which skips the mapping.
    KvIndexRange characters = {0, 0};
    // Maps the range of all units to a range of graphemes: "e" followed by U+0301 is two units but
    // a length of 1.
    if (units > 0 && !KvStringUnmapIndices(string, kKvStringIndexUnitGrapheme, {0, units}, characters))
        return Failed(context);
    r_result = int32_t(characters.length);
}

void KvStringsEvalBidiDirection(KvExecutionContext &context, KvStringRef string, KvStringRef &r_result) {
    if (!KvStringCreateWithCString(KvStringResolvesLeftToRight(string) ? "ltr" : "rtl", r_result))
        Failed(context);
}

void KvStringsEvalIsAscii(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    // Set first so that each early return below answers false. A value that cannot become a string
    // is a plain false, and no error is raised here.
    r_result = false;
    if (value == nullptr || KvValueGetTypeCode(value) == kKvValueTypeCodeArray)
        return;
    KvAutoString text;
    if (!context.coerceToString(value, text.OutRef()))
        return;
    uint32_t length = KvStringGetLength(text);
    // Without this check the loop would not run and empty text would answer true.
    if (length == 0)
        return;
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar unit = KvStringGetCharAtIndex(text, i);
        if (unit == 0 || unit >= 128)
            return;
    }
    r_result = true;
}

// An exact negation, so arrays, empty text and values that cannot be coerced answer true.
void KvStringsEvalIsNotAscii(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvStringsEvalIsAscii(context, value, r_result);
    r_result = !r_result;
}
