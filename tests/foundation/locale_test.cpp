// Locales: names and codes, display names, orientation, break iterators and
// the next-word walk; the architecture query.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// The helper returns a value, so it uses EXPECT_TRUE: the ASSERT macros return without one and
// work only in void functions. A failed create is recorded and the test goes on.
KvAutoString Native(const char *text) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
    return string;
}

// The length passed on counts UTF-16 units, not characters, so a surrogate pair counts as two.
KvAutoString Unicode(const std::u16string &units) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

// A locale released on scope exit.
struct LocaleHolder {
    // Starts as null so that the destructor has a defined pointer to pass on even if the create
    // call fails without writing one.
    KvLocale *locale = nullptr;
    // The name string is a temporary that ends with this statement, so later name checks rely on
    // the locale keeping the name for itself.
    explicit LocaleHolder(const char *name) { EXPECT_TRUE(KvLocaleCreateWithName(Native(name), locale)); }
    ~LocaleHolder() { KvLocaleRelease(locale); }
};

// Owns one iterator reference and releases it on scope exit. Declare it after the LocaleHolder it
// uses: locals are destroyed in reverse order, so the iterator goes before its locale. Do not copy
// a holder, because both copies would release the same reference.
struct IteratorHolder {
    KvBreakIterator *iterator = nullptr;
    IteratorHolder(KvLocale *locale, uint32_t kind) { EXPECT_TRUE(KvLocaleBreakIteratorCreate(locale, kind, iterator)); }
    ~IteratorHolder() { KvBreakIteratorRelease(iterator); }
};

TEST(SystemInfo, Architecture) {
    KvAutoString architecture;
    ASSERT_TRUE(KvSInfoGetArchitecture(architecture.OutRef()));
    // The expected name ties this test to x86-64 machines.
    EXPECT_TRUE(KvStringIsEqualToCString(architecture, "x86_64", kKvCompareExact));
}

TEST(Locale, NamesAndCodes) {
    LocaleHolder us("en_US");
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetName(us.locale), "en_US", kKvCompareExact));
    KvStringRef language = KvLocaleGetLanguage(us.locale);
    EXPECT_TRUE(KvStringIsEqualToCString(language, "en", kKvCompareExact));
    // Compares the references themselves, not the text: a second call must hand back the same
    // string. The test releases none of the strings that the Get calls return.
    EXPECT_EQ(language, KvLocaleGetLanguage(us.locale)) << "cached";
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetRegion(us.locale), "US", kKvCompareExact));
    // The name en_US carries no script, and none is inferred from the language.
    EXPECT_TRUE(KvStringIsEmpty(KvLocaleGetScript(us.locale)));

    // The region comes back in upper case even when the name spells it in lower case.
    LocaleHolder lower("en_us");
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetRegion(lower.locale), "US", kKvCompareExact));
    LocaleHolder serbian("sr_Cyrl_RS");
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetScript(serbian.locale), "Cyrl", kKvCompareExact));

    // The retain and release balance out, so the holder's own reference must still keep the locale
    // alive for the name check that follows.
    KvLocale *again = KvLocaleRetain(us.locale);
    KvLocaleRelease(again);
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetName(us.locale), "en_US", kKvCompareExact));
    ASSERT_NE(nullptr, KvLocaleGetDefault());
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetName(KvLocaleGetDefault()), "en_US", kKvCompareExact));
}

TEST(Locale, WindowsLocaleIdentifiers) {
    KvLocale *german = nullptr;
    ASSERT_TRUE(KvLocaleCreateWithWindowsLocaleId(0x0407, german));
    EXPECT_TRUE(KvStringIsEqualToCString(KvLocaleGetName(german), "de_DE", kKvCompareExact));
    KvLocaleRelease(german);
}

TEST(Locale, DisplayNamesAndOrientation) {
    LocaleHolder french("fr_FR");
    LocaleHolder us("en_US");
    KvAutoString text;
    // The first locale is the one described, the second gives the language of the description:
    // fr_FR is "French" for en_US and "français" for itself.
    ASSERT_TRUE(KvLocaleCopyDisplayLanguage(french.locale, us.locale, text.OutRef()));
    EXPECT_TRUE(KvStringIsEqualToCString(text, "French", kKvCompareExact));
    ASSERT_TRUE(KvLocaleCopyDisplayLanguage(french.locale, french.locale, text.OutRef()));
    EXPECT_TRUE(KvStringIsEqualTo(text, Unicode(u"fran\u00E7ais"), kKvCompareExact));
    ASSERT_TRUE(KvLocaleCopyDisplayRegion(french.locale, us.locale, text.OutRef()));
    EXPECT_TRUE(KvStringIsEqualToCString(text, "France", kKvCompareExact));
    ASSERT_TRUE(KvLocaleCopyDisplayName(french.locale, us.locale, text.OutRef()));
    EXPECT_TRUE(KvStringIsEqualToCString(text, "French (France)", kKvCompareExact));
    LocaleHolder arabic("ar_EG");
    // Character orientation is 0 for left to right and 1 for right to left, as Arabic shows. Line
    // orientation shares the numbering, with 2 for top to bottom.
    EXPECT_EQ(0, KvLocaleGetCharacterOrientation(us.locale));
    EXPECT_EQ(1, KvLocaleGetCharacterOrientation(arabic.locale));
    EXPECT_EQ(2, KvLocaleGetLineOrientation(us.locale));
}

TEST(BreakIterator, Boundaries) {
    LocaleHolder us("en_US");
    IteratorHolder characters(us.locale, kKvBreakIteratorCharacter);
    // Offsets count UTF-16 units. The e with its combining accent covers 0 to 2, CR LF 2 to 4, the
    // flag 4 to 8 (two regional indicators of two units each) and x 8 to 9.
    KvAutoString text = Unicode(u"e\u0301\r\n\U0001F1E9\U0001F1EAx");
    ASSERT_TRUE(KvBreakIteratorSetText(characters.iterator, text));
    EXPECT_EQ(2, KvBreakIteratorNext(characters.iterator));
    EXPECT_EQ(4, KvBreakIteratorNext(characters.iterator)) << "ICU keeps CR LF together";
    EXPECT_EQ(8, KvBreakIteratorNext(characters.iterator)) << "a flag is one character";
    EXPECT_EQ(9, KvBreakIteratorNext(characters.iterator));
    // Offset 9 is the end of the text, and stepping past it gives -1.
    EXPECT_EQ(-1, KvBreakIteratorNext(characters.iterator));
    EXPECT_TRUE(KvBreakIteratorIsBoundary(characters.iterator, 4));
    // Offset 1 lies between the e and its accent.
    EXPECT_FALSE(KvBreakIteratorIsBoundary(characters.iterator, 1));
    EXPECT_EQ(2, KvBreakIteratorPreceding(characters.iterator, 4));
    // Offset 5 is inside the flag, so the next boundary is the flag's end. Nothing follows 9,
    // which gives -1 again.
    EXPECT_EQ(8, KvBreakIteratorFollowing(characters.iterator, 5));
    EXPECT_EQ(-1, KvBreakIteratorFollowing(characters.iterator, 9));

    IteratorHolder words(us.locale, kKvBreakIteratorWord);
    // The string is a temporary, so the calls below rely on the iterator keeping hold of the text.
    ASSERT_TRUE(KvBreakIteratorSetText(words.iterator, Native("can't stop")));
    EXPECT_EQ(5, KvBreakIteratorNext(words.iterator)) << "the apostrophe inside a word";
    // Advancing counts boundaries, and the space is a segment of its own: from 5 the two steps go
    // to 6 and then to 10.
    EXPECT_EQ(10, KvBreakIteratorAdvance(words.iterator, 2));

    IteratorHolder sentences(us.locale, kKvBreakIteratorSentence);
    ASSERT_TRUE(KvBreakIteratorSetText(sentences.iterator, Native("One. Two? Three")));
    // A sentence includes the space after it, so "One. " ends at 5 and "Two? " at 10.
    EXPECT_EQ(5, KvBreakIteratorNext(sentences.iterator));
    EXPECT_EQ(10, KvBreakIteratorNext(sentences.iterator));

    KvBreakIterator *bad = nullptr;
    // An unknown kind is refused, so there is no iterator to release.
    EXPECT_FALSE(KvLocaleBreakIteratorCreate(us.locale, 5, bad));
}

// The walk returns words only. Plain iteration over "Hello, world" would also stop at the comma (5
// to 6) and the space (6 to 7), but the second range found is offset 7, length 5. The iterator
// carries the position from call to call, and the text passed in is the one set on it. After the
// last word the call returns false.
TEST(BreakIterator, NextWordRange) {
    LocaleHolder us("en_US");
    IteratorHolder words(us.locale, kKvBreakIteratorWord);
    KvAutoString text = Native("Hello, world");
    ASSERT_TRUE(KvBreakIteratorSetText(words.iterator, text));
    KvIndexRange range{0, 0};
    ASSERT_TRUE(KvBreakIteratorNextWordRange(text, words.iterator, range));
    EXPECT_EQ(0u, range.offset);
    EXPECT_EQ(5u, range.length);
    ASSERT_TRUE(KvBreakIteratorNextWordRange(text, words.iterator, range));
    EXPECT_EQ(7u, range.offset);
    EXPECT_EQ(5u, range.length);
    EXPECT_FALSE(KvBreakIteratorNextWordRange(text, words.iterator, range));
}

} // namespace
