// Normalisation, case mapping and collation of UTF-16 buffers.
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <new>
#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_unicode.h"
#include "foundation/locale_internal.h"
#include "foundation/unicode_internal.h"

// Owns the ICU collator; KvUnicodeDestroyCollator closes it along with this wrapper.
struct KvUnicodeCollator {
    UCollator *collator;
};

namespace {

// The shape of ICU's normaliser getters. The instances they return are ICU singletons and must not
// be closed.
typedef const UNormalizer2 *(*NormalizerGetter)(UErrorCode *);

// A result buffer of exactly the result's length (plus the terminator when
// asked), from a preflight followed by the real run.
template <typename Run>
bool RunIntoNewBuffer(uint32_t count, bool terminate, KvUnichar *&r_chars, uint32_t &r_count, Run run) {
    // run may be called twice with different buffers, so it must read its input without changing
    // anything. The outputs are assigned only at the very end and keep their old values on
    // failure.
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> scratch;
    int32_t length;
    try {
        // The 16 spare units let most results fit at the first attempt. One U+FDFA under NFKC gets
        // 17 units but needs 18, so the first run overflows and reports 18, and the second runs
        // with 19.
        scratch.resize(size_t(count) + 16);
        length = run(scratch.data(), int32_t(scratch.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // ICU functions return at once when handed a failing status, so the second run would
            // do nothing without this reset.
            status = U_ZERO_ERROR;
            scratch.resize(size_t(length) + 1);
            length = run(scratch.data(), int32_t(scratch.size()), &status);
        }
    } catch (const std::bad_alloc &) {
        return KvErrorThrowOutOfMemory();
    }
    if (U_FAILURE(status))
        return false;
    // Empty text without a terminator needs no block and yields null with count 0, still a
    // success. With a terminator it yields one zero unit. r_count leaves the terminator out in
    // both cases.
    size_t units = size_t(length) + (terminate ? 1 : 0);
    KvUnichar *buffer = nullptr;
    if (units != 0) {
        if (!kv_unicode::AllocateUnits(units, buffer))
            return false;
        std::memcpy(buffer, scratch.data(), size_t(length) * sizeof(KvUnichar));
        if (terminate)
            buffer[length] = 0;
    }
    r_chars = buffer;
    r_count = uint32_t(length);
    return true;
}

const UChar *AsUChars(const KvUnichar *chars) { return reinterpret_cast<const UChar *>(chars); }

// The result is not zero-terminated, so callers must go by r_count.
bool Normalise(NormalizerGetter getter, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
               uint32_t &r_count) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *normalizer = getter(&status);
    if (U_FAILURE(status))
        return false;
    return RunIntoNewBuffer(count, false, r_chars, r_count, [&](UChar *out, int32_t capacity, UErrorCode *err) {
        return unorm2_normalize(normalizer, AsUChars(chars), int32_t(count), out, capacity, err);
    });
}

// False stands both for text that is not normalised and for an ICU failure.
bool IsNormalised(NormalizerGetter getter, const KvUnichar *chars, uint32_t count) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *normalizer = getter(&status);
    if (U_FAILURE(status))
        return false;
    UBool normalised = unorm2_isNormalized(normalizer, AsUChars(chars), int32_t(count), &status);
    return U_SUCCESS(status) && normalised;
}

const UNormalizer2 *GetNfkd(UErrorCode *status) { return unorm2_getNFKDInstance(status); }
const UNormalizer2 *GetNfkc(UErrorCode *status) { return unorm2_getNFKCInstance(status); }

void ApplyFlags(UCollator *collator, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    // Values other than 1 to 4 and 15 leave the strength that the locale's collator came with.
    switch (flags & kKvUnicodeCollateStrengthMask) {
    case 1:
        ucol_setStrength(collator, UCOL_PRIMARY);
        break;
    case 2:
        ucol_setStrength(collator, UCOL_SECONDARY);
        break;
    case 3:
        ucol_setStrength(collator, UCOL_TERTIARY);
        break;
    case 4:
        ucol_setStrength(collator, UCOL_QUATERNARY);
        break;
    case 15:
        ucol_setStrength(collator, UCOL_IDENTICAL);
        break;
    default:
        break;
    }
    // Lets differently composed but equivalent text compare correctly, at the price of extra work
    // for each comparison.
    if ((flags & kKvUnicodeCollateNormalise) != 0)
        ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Digit runs compare by value, so "a2" sorts before "a10".
    if ((flags & kKvUnicodeCollateNumeric) != 0)
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Spaces and punctuation no longer count at the first three strengths; they are told apart
    // only from the quaternary level on.
    if ((flags & kKvUnicodeCollateAlternateShifted) != 0)
        ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
}

// A collator released on scope exit.
struct CollatorHolder {
    KvUnicodeCollator *collator = nullptr;
    ~CollatorHolder() { KvUnicodeDestroyCollator(collator); }
};

} // namespace

KV_API bool KvUnicodeNormaliseNFC(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count) {
    return Normalise(unorm2_getNFCInstance, chars, count, r_chars, r_count);
}
KV_API bool KvUnicodeNormaliseNFD(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count) {
    return Normalise(unorm2_getNFDInstance, chars, count, r_chars, r_count);
}
KV_API bool KvUnicodeNormaliseNFKC(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                                   uint32_t &r_count) {
    return Normalise(GetNfkc, chars, count, r_chars, r_count);
}
KV_API bool KvUnicodeNormaliseNFKD(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                                   uint32_t &r_count) {
    return Normalise(GetNfkd, chars, count, r_chars, r_count);
}
KV_API bool KvUnicodeIsNormalisedNFC(const KvUnichar *chars, uint32_t count) {
    return IsNormalised(unorm2_getNFCInstance, chars, count);
}
KV_API bool KvUnicodeIsNormalisedNFD(const KvUnichar *chars, uint32_t count) {
    return IsNormalised(unorm2_getNFDInstance, chars, count);
}
KV_API bool KvUnicodeIsNormalisedNFKC(const KvUnichar *chars, uint32_t count) {
    return IsNormalised(GetNfkc, chars, count);
}
KV_API bool KvUnicodeIsNormalisedNFKD(const KvUnichar *chars, uint32_t count) {
    return IsNormalised(GetNfkd, chars, count);
}

KV_API bool KvUnicodeLowercase(KvLocale *locale, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                               uint32_t &r_count) {
    const char *name = KvLocaleGetIcuLocale(locale).getName();
    return RunIntoNewBuffer(count, true, r_chars, r_count, [&](UChar *out, int32_t capacity, UErrorCode *err) {
        return u_strToLower(out, capacity, AsUChars(chars), int32_t(count), name, err);
    });
}

// The text can grow, as when U+00DF becomes "SS"; RunIntoNewBuffer copes with that by its second
// run.
KV_API bool KvUnicodeUppercase(KvLocale *locale, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                               uint32_t &r_count) {
    const char *name = KvLocaleGetIcuLocale(locale).getName();
    return RunIntoNewBuffer(count, true, r_chars, r_count, [&](UChar *out, int32_t capacity, UErrorCode *err) {
        return u_strToUpper(out, capacity, AsUChars(chars), int32_t(count), name, err);
    });
}

KV_API bool KvUnicodeTitlecase(KvLocale *locale, const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars,
                               uint32_t &r_count) {
    const char *name = KvLocaleGetIcuLocale(locale).getName();
    return RunIntoNewBuffer(count, true, r_chars, r_count, [&](UChar *out, int32_t capacity, UErrorCode *err) {
        // With a null break iterator ICU finds the word starts itself by the locale's rules; the
        // rest of each word is lower-cased.
        return u_strToTitle(out, capacity, AsUChars(chars), int32_t(count), nullptr, name, err);
    });
}

// Lower-cases each code point on its own with the simple, locale-independent mapping. U+00DF
// therefore stays as it is and does not match "ss", and a sigma is not adjusted to its place in
// the word. The result is not terminated, and empty input gives null with count 0.
KV_API bool KvUnicodeFold(const KvUnichar *chars, uint32_t count, KvUnichar *&r_chars, uint32_t &r_count) {
    std::vector<KvUnichar> folded;
    try {
        folded.reserve(count);
        uint32_t index = 0;
        while (index < count) {
            UChar32 c;
            U16_NEXT(chars, index, count, c);
            UChar32 lower = u_tolower(c);
            // An unpaired surrogate has no lower-case form and lies in the BMP, so it is copied
            // through unchanged.
            if (U_IS_BMP(lower)) {
                folded.push_back(KvUnichar(lower));
            } else {
                folded.push_back(KvUnichar(U16_LEAD(lower)));
                folded.push_back(KvUnichar(U16_TRAIL(lower)));
            }
        }
    } catch (const std::bad_alloc &) {
        return KvErrorThrowOutOfMemory();
    }
    KvUnichar *buffer = nullptr;
    if (!folded.empty()) {
        if (!kv_unicode::AllocateUnits(folded.size(), buffer))
            return false;
        std::memcpy(buffer, folded.data(), folded.size() * sizeof(KvUnichar));
    }
    r_chars = buffer;
    r_count = uint32_t(folded.size());
    return true;
}

// On success the caller owns r_collator and must pass it to KvUnicodeDestroyCollator; on failure
// it is not assigned.
KV_API bool KvUnicodeCreateCollator(KvLocale *locale, uint32_t flags, KvUnicodeCollator *&r_collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(KvLocaleGetIcuLocale(locale).getName(), &status);
    if (U_FAILURE(status)) {
        // Falls back to the process default locale when the requested one cannot be opened. The
        // status has to be cleared first, because ucol_open does nothing when given a failing one.
        status = U_ZERO_ERROR;
        collator = ucol_open(icu::Locale::getDefault().getName(), &status);
        if (U_FAILURE(status))
            return false;
    }
    KvUnicodeCollator *holder = new (std::nothrow) KvUnicodeCollator{collator};
    if (holder == nullptr) {
        // The wrapper that would have owned the collator does not exist, so it must be closed
        // here.
        ucol_close(collator);
        return false;
    }
    ApplyFlags(collator, flags);
    r_collator = holder;
    return true;
}

KV_API void KvUnicodeDestroyCollator(KvUnicodeCollator *collator) {
    if (collator == nullptr)
        return;
    // Has to come before the delete, since the pointer is read from the wrapper.
    ucol_close(collator->collator);
    delete collator;
}

// Opens and closes a collator for this one comparison. For many strings under the same locale and
// flags, sort keys avoid repeating the comparison rules. A result of 0 means equal or that no
// collator could be created.
KV_API int32_t KvUnicodeCollate(KvLocale *locale, uint32_t flags, const KvUnichar *left, uint32_t left_count,
                                const KvUnichar *right, uint32_t right_count) {
    CollatorHolder holder;
    if (!KvUnicodeCreateCollator(locale, flags, holder.collator))
        return 0;
    switch (ucol_strcoll(holder.collator->collator, AsUChars(left), int32_t(left_count), AsUChars(right),
                         int32_t(right_count))) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}

// Keys compare byte by byte in collation order, but only against keys made with the same locale
// and flags. The block comes from the foundation allocator and passes to the caller.
KV_API bool KvUnicodeCreateSortKey(KvLocale *locale, uint32_t flags, const KvUnichar *chars, uint32_t count,
                                   uint8_t *&r_key, uint32_t &r_length) {
    CollatorHolder holder;
    if (!KvUnicodeCreateCollator(locale, flags, holder.collator))
        return false;
    UCollator *collator = holder.collator->collator;
    // A call without a buffer only measures. The size includes the zero byte that ends the key, so
    // r_length does too, and 0 signals an error.
    int32_t size = ucol_getSortKey(collator, AsUChars(chars), int32_t(count), nullptr, 0);
    if (size <= 0)
        return false;
    void *block;
    if (!KvMemoryAllocate(size_t(size), &block))
        return false;
    uint8_t *key = static_cast<uint8_t *>(block);
    std::memset(key, 0, size_t(size));
    ucol_getSortKey(collator, AsUChars(chars), int32_t(count), key, size);
    r_key = key;
    r_length = uint32_t(size);
    return true;
}

KV_API uint32_t KvUnicodeCollateOptionsFromCompareOptions(KvCompareOption option) {
    switch (option) {
    case kKvCompareExact:
        // ApplyFlags treats strength 15 as identical, the level that still separates strings which
        // tie at all the others.
        return 15;
    case kKvCompareNormalized:
        return 31;
    case kKvCompareCaseless:
        return 3;
    default:
        return 18;
    }
}
