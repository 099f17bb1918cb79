// Locale objects: the ICU locale, its cached name and codes, and the break
// iterators made from it; the default locale; the architecture query.
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <new>
#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_value.h"
#include "foundation/locale_internal.h"
#include "foundation/module_lifecycle.h"

// Wraps ICU locales in reference-counted objects that build their code strings and break iterators
// on first use and keep them until the last release. A break iterator handed to callers is a thin
// wrapper: it owns its text but borrows the ICU iterator from the locale without retaining it, so
// the locale must outlive the wrapper. Text is set before boundaries are asked for, and offsets
// count UTF-16 units, with -1 for no boundary. A default locale, made at module start, stands in
// where a null locale is looked up through KvLocaleGetIcuLocale.
struct KvBreakIterator {
    icu::BreakIterator *iterator; // the locale's, shared by every iterator of its kind
    icu::UnicodeString *text;     // owned; null until text is set
};

namespace {

// Must match the length of KvLocale's iterators array, since it bounds the index into it.
constexpr uint32_t kIteratorKinds = 5;

KvLocale *g_defaultLocale = nullptr;

bool CreateWithIcuLocale(const icu::Locale &icu_locale, KvLocale *&r_locale) {
    if (icu_locale.isBogus())
        return false;
    // Starts with one reference, the caller's, and no iterators made.
    KvLocale *locale = new (std::nothrow) KvLocale{1, icu_locale, nullptr, nullptr, nullptr, nullptr, {}};
    if (locale == nullptr) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    // Each cached field holds a real reference from the start, so CachedString and KvLocaleRelease
    // can release it without asking whether it was ever filled.
    locale->name = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    locale->language = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    locale->region = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    locale->script = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    r_locale = locale;
    return true;
}

// The cached string, made from ICU's code the first time it is asked for.
KvStringRef CachedString(KvStringRef &x_cached, const char *code) {
    // An empty string marks a field not yet filled. A locale without the code, such as "en_US"
    // with no script, stays empty and is checked again on each call, as is one whose conversion
    // failed. The result is borrowed from the locale, not retained for the caller.
    if (KvStringIsEmpty(x_cached) && code != nullptr && *code != '\0') {
        KvStringRef made;
        if (KvStringCreateWithCString(code, made)) {
            // The old value is released only after the new string exists, so a failure leaves the
            // cache intact.
            KvValueRelease(x_cached);
            x_cached = made;
        }
    }
    return x_cached;
}

bool CopyUnicodeString(const icu::UnicodeString &text, KvStringRef &r_string) {
    // The length is passed explicitly because ICU's getBuffer() does not promise a terminating
    // zero.
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.getBuffer()), uint32_t(text.length()),
                                   r_string);
}

const icu::Locale &DisplayLocale(KvLocale *display_locale) { return KvLocaleGetIcuLocale(display_locale); }

icu::BreakIterator *CreateIcuIterator(const icu::Locale &locale, uint32_t kind, UErrorCode &status) {
    switch (kind) {
    case kKvBreakIteratorCharacter:
        return icu::BreakIterator::createCharacterInstance(locale, status);
    case kKvBreakIteratorWord:
        return icu::BreakIterator::createWordInstance(locale, status);
    case kKvBreakIteratorLine:
        return icu::BreakIterator::createLineInstance(locale, status);
    case kKvBreakIteratorSentence:
        return icu::BreakIterator::createSentenceInstance(locale, status);
    default:
        // KvLocaleBreakIteratorCreate has already refused kinds out of range, so this takes just
        // the one kind not named above.
        return icu::BreakIterator::createTitleInstance(locale, status);
    }
}

// Fixes the end marker at -1 whatever ICU's constant is; KvBreakIteratorNextWordRange stops on a
// negative value.
int32_t Position(int32_t boundary) { return boundary == icu::BreakIterator::DONE ? -1 : boundary; }

} // namespace

const icu::Locale &KvLocaleGetIcuLocale(KvLocale *locale) {
    if (locale == nullptr)
        locale = g_defaultLocale;
    // ICU's root locale is the last resort, when null is passed and no default exists, before
    // module start or after shut-down.
    return locale != nullptr ? locale->locale : icu::Locale::getRoot();
}

bool KvLocaleModuleInitialize() {
    KvStringRef name;
    if (!KvStringCreateWithCString("en_US", name))
        return false;
    bool made = KvLocaleCreateWithName(name, g_defaultLocale);
    // The name is needed only while the locale is made, so it is released whether or not that
    // worked.
    KvValueRelease(name);
    return made;
}

void KvLocaleModuleFinalize() {
    KvLocaleRelease(g_defaultLocale);
    // Cleared so that later null lookups fall back to the root locale instead of a released
    // object.
    g_defaultLocale = nullptr;
}

KV_API bool KvSInfoGetArchitecture(KvStringRef &r_string) { return KvStringCreateWithCString("x86_64", r_string); }

// Borrowed: a caller that keeps the default locale must retain it.
KV_API KvLocale *KvLocaleGetDefault() { return g_defaultLocale; }

KV_API bool KvLocaleCreateWithName(KvStringRef name, KvLocale *&r_locale) {
    if (KvStringIsEqualToCString(name, "en_US", kKvCompareExact))
        return CreateWithIcuLocale(icu::Locale("en_US"), r_locale);
    uint32_t length = KvStringGetLength(name);
    // The extra zero byte terminates the name, as icu::Locale expects a C string.
    std::vector<char> chars(size_t(length) + 1, '\0');
    KvStringGetNativeChars(name, KvIndexRange{0, length}, chars.data());
    return CreateWithIcuLocale(icu::Locale(chars.data()), r_locale);
}

KV_API bool KvLocaleCreateWithWindowsLocaleId(uint32_t lcid, KvLocale *&r_locale) {
    UErrorCode status = U_ZERO_ERROR;
    // A first call with no buffer only measures. ICU reports the overflow as an error yet returns
    // the length needed, so that one status is let through: for 0x0409 it returns 5, the length of
    // "en_US", and the buffer gets 6 bytes.
    int32_t length = uloc_getLocaleForLCID(lcid, nullptr, 0, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        return false;
    if (length <= 0)
        return false;
    std::vector<char> buffer(size_t(length) + 1, '\0');
    // ICU functions return at once when status already holds an error, so the overflow must be
    // cleared before the second call.
    status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, buffer.data(), length + 1, &status);
    if (U_FAILURE(status))
        return false;
    KvStringRef name;
    if (!KvStringCreateWithCString(buffer.data(), name))
        return false;
    bool made = KvLocaleCreateWithName(name, r_locale);
    KvValueRelease(name);
    return made;
}

KV_API KvLocale *KvLocaleRetain(KvLocale *locale) {
    // Unlike KvLocaleRelease, this needs a non-null locale.
    locale->references++;
    return locale;
}

KV_API void KvLocaleRelease(KvLocale *locale) {
    if (locale == nullptr || --locale->references != 0)
        return;
    KvValueRelease(locale->name);
    KvValueRelease(locale->language);
    KvValueRelease(locale->region);
    KvValueRelease(locale->script);
    // The locale owns the ICU iterators, and deleting the slots for kinds never used does nothing
    // because they are null.
    for (icu::BreakIterator *iterator : locale->iterators)
        delete iterator;
    delete locale;
}

KV_API KvStringRef KvLocaleGetName(KvLocale *locale) {
    return CachedString(locale->name, locale->locale.getName());
}

KV_API KvStringRef KvLocaleGetLanguage(KvLocale *locale) {
    return CachedString(locale->language, locale->locale.getLanguage());
}

KV_API KvStringRef KvLocaleGetRegion(KvLocale *locale) {
    return CachedString(locale->region, locale->locale.getCountry());
}

KV_API KvStringRef KvLocaleGetScript(KvLocale *locale) {
    return CachedString(locale->script, locale->locale.getScript());
}

KV_API bool KvLocaleCopyDisplayName(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string) {
    icu::UnicodeString text;
    // A null display_locale gives the name in the default locale's language; locale itself must
    // not be null.
    locale->locale.getDisplayName(DisplayLocale(display_locale), text);
    return !text.isBogus() && CopyUnicodeString(text, r_string);
}

KV_API bool KvLocaleCopyDisplayLanguage(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string) {
    icu::UnicodeString text;
    locale->locale.getDisplayLanguage(DisplayLocale(display_locale), text);
    return !text.isBogus() && CopyUnicodeString(text, r_string);
}

KV_API bool KvLocaleCopyDisplayRegion(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string) {
    icu::UnicodeString text;
    locale->locale.getDisplayCountry(DisplayLocale(display_locale), text);
    return !text.isBogus() && CopyUnicodeString(text, r_string);
}

KV_API bool KvLocaleCopyDisplayScript(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string) {
    icu::UnicodeString text;
    locale->locale.getDisplayScript(DisplayLocale(display_locale), text);
    return !text.isBogus() && CopyUnicodeString(text, r_string);
}

KV_API int32_t KvLocaleGetLineOrientation(KvLocale *locale) {
    UErrorCode status = U_ZERO_ERROR;
    ULayoutType type = uloc_getLineOrientation(locale->locale.getName(), &status);
    // ICU's layout value passes through as a plain integer, and a failed lookup reads as unknown
    // rather than as an error.
    return U_SUCCESS(status) ? int32_t(type) : int32_t(ULOC_LAYOUT_UNKNOWN);
}

KV_API int32_t KvLocaleGetCharacterOrientation(KvLocale *locale) {
    UErrorCode status = U_ZERO_ERROR;
    ULayoutType type = uloc_getCharacterOrientation(locale->locale.getName(), &status);
    return U_SUCCESS(status) ? int32_t(type) : int32_t(ULOC_LAYOUT_UNKNOWN);
}

KV_API bool KvLocaleBreakIteratorCreate(KvLocale *locale, uint32_t kind, KvBreakIterator *&r_iterator) {
    if (kind >= kIteratorKinds)
        return false;
    // A reference to the locale's slot, so the assignment below fills the cache for later calls of
    // the same kind.
    icu::BreakIterator *&shared = locale->iterators[kind];
    if (shared == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        icu::BreakIterator *made = CreateIcuIterator(locale->locale, kind, status);
        if (U_FAILURE(status)) {
            delete made;
            return false;
        }
        if (made == nullptr)
            return false;
        // Stored only after both checks, so a failed creation leaves the slot null and the next
        // call tries again. Should the wrapper's allocation fail below, the ICU iterator simply
        // stays with the locale.
        shared = made;
    }
    KvBreakIterator *iterator = new (std::nothrow) KvBreakIterator{shared, nullptr};
    if (iterator == nullptr) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    r_iterator = iterator;
    return true;
}

KV_API void KvBreakIteratorRelease(KvBreakIterator *iterator) {
    if (iterator == nullptr)
        return;
    // Only the text and the wrapper go; the ICU iterator belongs to the locale.
    delete iterator->text;
    delete iterator;
}

KV_API bool KvBreakIteratorSetText(KvBreakIterator *iterator, KvStringRef string) {
    uint32_t length = KvStringGetLength(string);
    // ICU's own allocation answers null when memory runs out.
    icu::UnicodeString *text = new icu::UnicodeString(int32_t(length), UChar32(0), 0);
    if (text == nullptr) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    // Opens the string's storage for direct writing; until releaseBuffer sets the length, ICU
    // treats the string as unusable.
    UChar *buffer = text->getBuffer(int32_t(length) + 1);
    if (buffer == nullptr) {
        delete text;
        KvErrorThrowOutOfMemory();
        return false;
    }
    KvStringGetChars(string, KvIndexRange{0, length}, reinterpret_cast<KvUnichar *>(buffer));
    text->releaseBuffer(int32_t(length));
    // ICU reads the text in place instead of copying it, so the wrapper keeps it alive. The
    // iterator is moved to the new text before the old one is deleted.
    iterator->iterator->setText(*text);
    delete iterator->text;
    iterator->text = text;
    return true;
}

KV_API int32_t KvBreakIteratorNext(KvBreakIterator *iterator) { return Position(iterator->iterator->next()); }

KV_API int32_t KvBreakIteratorAdvance(KvBreakIterator *iterator, int32_t steps) {
    // Negative steps move backwards, and zero reports the current position.
    return Position(iterator->iterator->next(steps));
}

KV_API bool KvBreakIteratorIsBoundary(KvBreakIterator *iterator, int32_t offset) {
    // Not a pure query: ICU also moves the iterator, to the offset if it is a boundary and
    // otherwise to the next one after it. The two calls below move it too.
    return iterator->iterator->isBoundary(offset);
}

KV_API int32_t KvBreakIteratorPreceding(KvBreakIterator *iterator, int32_t offset) {
    return Position(iterator->iterator->preceding(offset));
}

KV_API int32_t KvBreakIteratorFollowing(KvBreakIterator *iterator, int32_t offset) {
    return Position(iterator->iterator->following(offset));
}

KV_API bool KvBreakIteratorNextWordRange(KvStringRef string, KvBreakIterator *iterator, KvIndexRange &x_range) {
    // The search resumes where the last range ended, so the iterator must stand at that same
    // offset. For a first call that means an empty range at 0 and freshly set text.
    uint32_t start = x_range.offset + x_range.length;
    for (;;) {
        int32_t boundary = KvBreakIteratorNext(iterator);
        if (boundary < 0)
            return false;
        uint32_t end = uint32_t(boundary);
        // Segments without a word character are skipped. If only letters count as word parts, "Hi,
        // you" has boundaries 2, 3, 4 and 7: the first call gives offset 0, length 2, and the
        // second passes over the comma and the space to give offset 4, length 3. At the end
        // x_range keeps its last value.
        for (uint32_t index = start; index < end;) {
            KvCodepoint codepoint = KvStringGetCodepointAtIndex(string, index);
            if (KvStringCodepointIsWordPart(codepoint)) {
                x_range = KvIndexRange{start, end - start};
                return true;
            }
            // Code points above 0xFFFF take two UTF-16 units, so this steps over the whole
            // surrogate pair.
            index += codepoint > 0xFFFF ? 2 : 1;
        }
        start = end;
    }
}
