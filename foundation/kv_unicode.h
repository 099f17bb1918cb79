// Unicode services over ICU: character properties, normalisation, case
// mapping, collation, the native single-byte code pages and the boundary
// tests of the string layer.
//
// Text crosses this layer as UTF-16 buffers (pointer and count of units).
// Result buffers come from the foundation allocator and belong to the caller.
// Failures answer false, 0 or null; only a failed allocation of a result
// buffer leaves the out-of-memory error pending.
#pragma once

#include "foundation/kv_base.h"

struct KvLocale;

// --- property queries (engine property numbers 0-94) --------------------------

KV_API bool KvUnicodeHasBinaryProperty(KvCodepoint c, uint32_t property);
KV_API int32_t KvUnicodeGetIntegerProperty(KvCodepoint c, uint32_t property);
// NaN unless the property is the numeric value (80).
KV_API double KvUnicodeGetNumericProperty(KvCodepoint c, uint32_t property);
// 0xFFFFFFFF unless the property is a code-point property (81-86).
KV_API KvCodepoint KvUnicodeGetCodepointProperty(KvCodepoint c, uint32_t property);
// A zero-ended string valid until the next string-property query; null for
// properties without a string form here.
KV_API const KvUnichar *KvUnicodeGetStringProperty(KvCodepoint c, uint32_t property);
// The long name of an enumerated property's value, or null.
KV_API const char *KvUnicodeGetPropertyValueName(uint32_t property, int32_t value);

// Result kinds of KvUnicodeGetPropertyForChars: one output element per unit.
enum : uint32_t {
    kKvUnicodePropertyResultBinary = 0,   // uint8_t
    kKvUnicodePropertyResultUInt8 = 1,    // uint8_t
    kKvUnicodePropertyResultUInt16 = 2,   // uint16_t
    kKvUnicodePropertyResultUInt32 = 3,   // uint32_t
    kKvUnicodePropertyResultFloat = 4,    // float
    kKvUnicodePropertyResultDouble = 5,   // double
    kKvUnicodePropertyResultCodepoint = 6, // uint32_t
    kKvUnicodePropertyResultString = 7,   // const KvUnichar *
};
// Writes the property of each code point at the index of each of its units;
// false when a value does not fit the result kind.
KV_API bool KvUnicodeGetPropertyForChars(const KvUnichar *chars, uint32_t count, uint32_t property,
                                         uint32_t result_kind, void *r_output);

// --- predicates on one code point ------------------------------------------

KV_API bool KvUnicodeIsAlphabetic(KvCodepoint c);
KV_API bool KvUnicodeIsLower(KvCodepoint c);
KV_API bool KvUnicodeIsUpper(KvCodepoint c);
KV_API bool KvUnicodeIsTitle(KvCodepoint c);
KV_API bool KvUnicodeIsWhitespace(KvCodepoint c);
KV_API bool KvUnicodeIsPunctuation(KvCodepoint c);
KV_API bool KvUnicodeIsDigit(KvCodepoint c);
KV_API bool KvUnicodeIsHexDigit(KvCodepoint c);
KV_API bool KvUnicodeIsAlphanumeric(KvCodepoint c);
KV_API bool KvUnicodeIsBlank(KvCodepoint c);
KV_API bool KvUnicodeIsControl(KvCodepoint c);
KV_API bool KvUnicodeIsGraphic(KvCodepoint c);
KV_API bool KvUnicodeIsPrintable(KvCodepoint c);
KV_API bool KvUnicodeIsIdentifierInitial(KvCodepoint c);
KV_API bool KvUnicodeIsIdentifierContinue(KvCodepoint c);
KV_API bool KvUnicodeIsCombiningMark(KvCodepoint c);
KV_API bool KvUnicodeIsUnspacedScriptChar(KvCodepoint c);

// --- normalisation ------------------------------------------------------------
// A new buffer of exactly the result's length (null for an empty result).

KV_API bool KvUnicodeNormaliseNFC(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count);
KV_API bool KvUnicodeNormaliseNFD(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count);
KV_API bool KvUnicodeNormaliseNFKC(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count);
KV_API bool KvUnicodeNormaliseNFKD(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count);
KV_API bool KvUnicodeIsNormalisedNFC(const KvUnichar *chars, uint32_t count);
KV_API bool KvUnicodeIsNormalisedNFD(const KvUnichar *chars, uint32_t count);
KV_API bool KvUnicodeIsNormalisedNFKC(const KvUnichar *chars, uint32_t count);
KV_API bool KvUnicodeIsNormalisedNFKD(const KvUnichar *chars, uint32_t count);

// --- case mapping ---------------------------------------------------------------
// Full mappings for the locale (null: the default locale). The buffer holds
// one unit more than the result: a terminating zero the count excludes.

KV_API bool KvUnicodeLowercase(KvLocale *locale, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                               uint32_t &r_count);
KV_API bool KvUnicodeUppercase(KvLocale *locale, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                               uint32_t &r_count);
KV_API bool KvUnicodeTitlecase(KvLocale *locale, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                               uint32_t &r_count);
// Each code point replaced by its simple lower case: the count never changes.
KV_API bool KvUnicodeFold(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count);

// --- collation ----------------------------------------------------------------------

// Low four bits the strength (1 primary .. 4 quaternary, 15 identical).
enum : uint32_t {
    kKvUnicodeCollateStrengthMask = 0x0F,
    kKvUnicodeCollateNormalise = 0x10,
    kKvUnicodeCollateNumeric = 0x20,
    kKvUnicodeCollateAlternateShifted = 0x40,
};

struct KvUnicodeCollator;

KV_API bool KvUnicodeCreateCollator(KvLocale *locale, uint32_t flags, KvUnicodeCollator *&r_collator);
KV_API void KvUnicodeDestroyCollator(KvUnicodeCollator *collator);
// -1, 0 or 1; 0 when no collator can be made.
KV_API int32_t KvUnicodeCollate(KvLocale *locale, uint32_t flags, const KvUnichar *left, uint32_t left_count,
                                const KvUnichar *right, uint32_t right_count);
KV_API bool KvUnicodeCreateSortKey(KvLocale *locale, uint32_t flags, const KvUnichar *chars, uint32_t count,
                                   uint8_t *&r_key, uint32_t &r_length);
KV_API uint32_t KvUnicodeCollateOptionsFromCompareOptions(KvCompareOption option);

// --- native code pages ----------------------------------------------------------

// Windows-1252: the 27 assigned code points of 0x80-0x9F (code points below
// 0x100 are not looked up here).
KV_API bool KvUnicodeMapToNativeChar(KvCodepoint c, uint8_t &r_byte);
KV_API bool KvUnicodeMapToMacRomanChar(KvCodepoint c, uint8_t &r_byte);
KV_API bool KvUnicodeMapToLatin9Char(KvCodepoint c, uint8_t &r_byte);
// Windows-1252 bytes 0x80-0x9F; the unassigned ones stand for themselves.
KV_API KvCodepoint KvUnicodeMapFromNativeChar(uint8_t byte);
// Mac OS Roman bytes 0x80-0xFF.
KV_API KvCodepoint KvUnicodeMapFromMacRomanChar(uint8_t byte);
// Always 0: Latin-9 has no byte-to-Unicode table here.
KV_API KvCodepoint KvUnicodeMapFromLatin9Char(uint8_t byte);
// A base letter and a combining mark as one precomposed byte.
KV_API bool KvUnicodeComposeNativeChar(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte);
KV_API bool KvUnicodeComposeMacRomanChar(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte);
KV_API bool KvUnicodeComposeLatin9Char(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte);

// --- boundaries -------------------------------------------------------------------

// True when a grapheme cluster boundary lies between the two code points.
KV_API bool KvUnicodeIsGraphemeBreak(KvCodepoint left, KvCodepoint right);

// Line-break restriction classes.
enum : uint32_t {
    kKvUnicodeLineBreakNone = 0,
    kKvUnicodeLineBreakNotBefore = 1,
    kKvUnicodeLineBreakNotAfter = 2,
    kKvUnicodeLineBreakNeither = 3,
};
KV_API uint32_t KvUnicodeGetLineBreakClass(KvCodepoint c);

// Word-break classes.
enum : uint32_t {
    kKvUnicodeWordBreakOther = 0,
    kKvUnicodeWordBreakKatakana = 1,
    kKvUnicodeWordBreakALetter = 2,
    kKvUnicodeWordBreakMidLetter = 3,
    kKvUnicodeWordBreakMidNum = 4,
    kKvUnicodeWordBreakMidNumLet = 5,
    kKvUnicodeWordBreakNumeric = 6,
    kKvUnicodeWordBreakExtendNumLet = 7,
};
KV_API uint32_t KvUnicodeGetWordBreakClass(KvCodepoint c);
// True when a word boundary lies between left and right, given the code
// points around them (0 when there is none).
KV_API bool KvUnicodeIsWordBreak(KvCodepoint before, KvCodepoint left, KvCodepoint right, KvCodepoint after);
