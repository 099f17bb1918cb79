// String values: creation, copy-on-write, substrings, queries, the storage
// forms of both native character sets, and the analysis cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

namespace {

// Exercises string values through creation, sharing and copy-on-write, slicing, queries, and the
// switch between native bytes and UTF-16. Small helpers build a string in a chosen form and read
// it back as units or bytes; the building helpers return a reference that the caller must release,
// often by handing it to a KvAutoString. Sharing is checked by comparing value or buffer pointers,
// and growth by reading the capacity field directly. The native character set is global state:
// tests expect the Mac set, and those that need the Windows set switch inside a wrapper that puts
// the Mac set back.
KvStringRef Native(const char *text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithCString(text, string));
    return string;
}

// Forces UTF-16 storage even for text that would fit the native set, which the general creation
// call would store as bytes.
KvStringRef Unicode(std::u16string units) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string));
    return string;
}

// Appends to an empty mutable string, so the text sits in the string's own buffer. A mutable copy
// of an immutable string would instead refer to that string until its first edit.
KvStringRef Mutable(const char *text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateMutable(0, string));
    EXPECT_TRUE(KvStringAppendNativeChars(string, text, uint32_t(strlen(text))));
    return string;
}

// Reads the text as units whatever its storage form. The open-ended range is clamped to the length
// that sized the buffer.
std::u16string UnitsOf(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, 0xFFFFFFFF}, units.data());
    return units;
}

// Sizes the result by the string's length and not by a terminator, so a text that contains a NUL
// comes back whole.
std::string BytesOf(KvStringRef string) {
    std::string bytes(KvStringGetLength(string), '\0');
    KvStringGetNativeChars(string, KvIndexRange{0, 0xFFFFFFFF}, bytes.data());
    return bytes;
}

// Runs a block with halvex-win's native set installed, then restores the Mac set.
template <typename Body>
void WithWindowsCharset(Body body) {
    // The character set is loaded again after each install, so that it matches the record now in
    // place.
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    kv_string::LoadNativeCharset();
    // Native bytes are read through the current set, so the body should build its own native
    // strings. A failed ASSERT inside the body returns only from the body, and the Mac set is
    // still restored.
    body();
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    kv_string::LoadNativeCharset();
}

TEST(StringCreate, UnitsAreStoredNativelyWhenTheyCanBe) {
    const char16_t ascii[] = u"abc";
    KvAutoString native;
    ASSERT_TRUE(KvStringCreateWithChars(ascii, 3, native.OutRef()));
    EXPECT_TRUE(KvStringIsNative(native));
    EXPECT_EQ("abc", BytesOf(native));

    // One character outside the native set is enough to store the whole text as UTF-16, including
    // its plain "a".
    const char16_t greek[] = u"a\u03B1";
    KvAutoString unicode;
    ASSERT_TRUE(KvStringCreateWithChars(greek, 2, unicode.OutRef()));
    EXPECT_FALSE(KvStringIsNative(unicode));
    EXPECT_EQ(2u, KvStringGetLength(unicode));
    EXPECT_EQ(u"a\u03B1", UnitsOf(unicode));

    KvAutoString forced(Unicode(u"abc"));
    EXPECT_FALSE(KvStringIsNative(forced));
}

TEST(StringCreate, NoCharactersGiveTheEmptyConstant) {
    const char16_t units[] = u"x";
    std::vector<KvStringRef> made(5, nullptr);
    ASSERT_TRUE(KvStringCreateWithChars(units, 0, made[0]));
    ASSERT_TRUE(KvStringCreateUnicodeWithChars(units, 0, made[1]));
    // A null pointer counts as no text even with a length of 4, so the length must not be trusted
    // before the pointer is checked.
    ASSERT_TRUE(KvStringCreateWithNativeChars(nullptr, 4, made[2]));
    ASSERT_TRUE(KvStringCreateWithCString(nullptr, made[3]));
    ASSERT_TRUE(KvStringCreateWithStrings(made[4], kKvEmptyString, kKvEmptyString));
    for (KvStringRef string : made) {
        EXPECT_EQ(kKvEmptyString, string);
        // Each creation call hands out a reference, even to the shared constant, and it has to be
        // given back.
        KvValueRelease(string);
    }
    EXPECT_TRUE(KvStringIsEmpty(nullptr));
    EXPECT_TRUE(KvStringIsEmpty(kKvEmptyString));
}

TEST(StringCreate, ConstantsHoldTheirTexts) {
    // Expected texts are std::string so that the NUL constant can be written as one character. As
    // a C literal it would end at once and compare as empty.
    struct Case {
        KvStringRef constant;
        std::string text;
    } cases[] = {{kKvEmptyString, ""},   {kKvTrueString, "true"},    {kKvFalseString, "false"},
                 {kKvMixedString, "mixed"}, {kKvCommaString, ","},  {kKvLineEndString, "\n"},
                 {kKvTabString, "\t"},   {kKvNulString, std::string(1, '\0')}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.text, BytesOf(c.constant));
        EXPECT_TRUE(KvStringIsNative(c.constant));
        EXPECT_FALSE(KvStringIsMutable(c.constant));
    }
}

TEST(StringCreate, AdoptedBuffersAreTerminatedAndFreed) {
    // Exactly three bytes with no room for a terminator, so adoption has to add one before the C
    // string can be read.
    char *buffer = static_cast<char *>(malloc(3));
    memcpy(buffer, "xyz", 3);
    KvAutoString adopted;
    // The buffer now belongs to the string, which is why the test does not free it.
    ASSERT_TRUE(KvStringCreateWithNativeCharsAndRelease(buffer, 3, adopted.OutRef()));
    EXPECT_STREQ("xyz", KvStringGetCString(adopted));

    char *empty = static_cast<char *>(malloc(8));
    KvAutoString none;
    // The third argument is the buffer's capacity. With a length of 0 the result is the shared
    // constant, so the buffer is not kept, yet the call has still taken ownership of it.
    ASSERT_TRUE(KvStringCreateWithNativeCharBufferAndRelease(empty, 0, 8, none.OutRef()));
    EXPECT_EQ(kKvEmptyString, none.Get());

    KvUnichar *units = static_cast<KvUnichar *>(malloc(2 * sizeof(KvUnichar)));
    units[0] = u'o';
    units[1] = u'\u03C9';
    KvAutoString released;
    // The second unit is outside the native set, so the adopted text has to keep its UTF-16 form
    // to read back unchanged.
    ASSERT_TRUE(KvStringCreateWithCharsAndRelease(units, 2, released.OutRef()));
    EXPECT_EQ(u"o\u03C9", UnitsOf(released));
}

// A join is native only if both texts and the separator can be; one Greek operand turns the whole
// result into UTF-16.
TEST(StringCreate, JoiningKeepsNativeTextNative) {
    KvAutoString left(Native("ab")), right(Native("cd")), greek(Unicode(u"\u03B1"));
    KvAutoString joined, separated, mixed;
    ASSERT_TRUE(KvStringCreateWithStrings(joined.OutRef(), left, right));
    EXPECT_TRUE(KvStringIsNative(joined));
    EXPECT_EQ("abcd", BytesOf(joined));
    ASSERT_TRUE(KvStringCreateWithStringsAndSeparator(separated.OutRef(), u',', left, right));
    EXPECT_EQ("ab,cd", BytesOf(separated));
    ASSERT_TRUE(KvStringCreateWithStringsAndSeparator(mixed.OutRef(), u'-', left, greek));
    EXPECT_FALSE(KvStringIsNative(mixed));
    EXPECT_EQ(u"ab-\u03B1", UnitsOf(mixed));

    // A non-native separator makes the result UTF-16 even between native texts.
    KvAutoString omega;
    ASSERT_TRUE(KvStringCreateWithStringsAndSeparator(omega.OutRef(), u'\u03C9', left, right));
    EXPECT_EQ(u"ab\u03C9cd", UnitsOf(omega));
    EXPECT_FALSE(KvStringCanBeNative(omega));
}

TEST(StringCopy, ImmutableCopyKeepsTheTextAcrossLaterEdits) {
    KvAutoString text(Mutable("hello"));
    KvAutoString copy;
    ASSERT_TRUE(KvStringCopy(text, copy.OutRef()));
    EXPECT_FALSE(KvStringIsMutable(copy));
    // The copy took over the buffer instead of copying characters.
    EXPECT_EQ(KvStringGetNativeCharPtr(text), KvStringGetNativeCharPtr(copy));
    // After the copy, both strings point at the same bytes. The edited string must first get text
    // of its own, or " world" would show up in the immutable copy.
    ASSERT_TRUE(KvStringAppendNativeChars(text, " world", 6));
    EXPECT_EQ("hello", BytesOf(copy));
    EXPECT_EQ("hello world", BytesOf(text));
}

TEST(StringCopy, CopiesOfImmutableStringsShareTheValue) {
    KvAutoString text(Native("same"));
    KvAutoString copy;
    ASSERT_TRUE(KvStringCopy(text, copy.OutRef()));
    EXPECT_EQ(text.Get(), copy.Get());
    // One reference for each holder: copying an immutable string only retains it.
    EXPECT_EQ(2u, KvValueGetRetainCount(text));
}

TEST(StringCopy, EmptyMutableStringCopiesToTheEmptyConstant) {
    KvAutoString empty;
    ASSERT_TRUE(KvStringCreateMutable(10, empty.OutRef()));
    KvAutoString copy;
    ASSERT_TRUE(KvStringCopy(empty, copy.OutRef()));
    EXPECT_EQ(kKvEmptyString, copy.Get());
    // Edits the source after its copy became the shared constant. If the source were still tied to
    // that constant, the append would change the empty string for the whole program.
    ASSERT_TRUE(KvStringAppendNativeChars(empty, "x", 1));
    EXPECT_TRUE(KvStringIsEmpty(kKvEmptyString));
}

TEST(StringCopy, MutableCopiesShareTextUntilEdited) {
    KvAutoString source(Mutable("shared"));
    KvAutoString first, second;
    ASSERT_TRUE(KvStringMutableCopy(source, first.OutRef()));
    // A copy of a copy leads to the same text, so source, first and second share one buffer with
    // no chain between them to break.
    ASSERT_TRUE(KvStringMutableCopy(first, second.OutRef()));
    EXPECT_TRUE(KvStringIsMutable(first));
    EXPECT_EQ(KvStringGetNativeCharPtr(source), KvStringGetNativeCharPtr(second));
    // An edit detaches only the string being edited. The later append to source shows the same
    // from the other side, with second keeping "shared" through both.
    ASSERT_TRUE(KvStringAppendNativeChars(first, "!", 1));
    EXPECT_EQ("shared!", BytesOf(first));
    EXPECT_EQ("shared", BytesOf(second));
    EXPECT_EQ("shared", BytesOf(source));
    ASSERT_TRUE(KvStringAppendNativeChars(source, "?", 1));
    EXPECT_EQ("shared?", BytesOf(source));
    EXPECT_EQ("shared", BytesOf(second));
}

TEST(StringCopy, MutableCopyOfImmutableLeavesTheSourceAlone) {
    KvAutoString source(Native("base"));
    KvAutoString editable;
    ASSERT_TRUE(KvStringMutableCopy(source, editable.OutRef()));
    // This is where the copy stops referring to the source and gets its own text.
    ASSERT_TRUE(KvStringAppendNativeChars(editable, "d", 1));
    EXPECT_EQ("based", BytesOf(editable));
    EXPECT_EQ("base", BytesOf(source));
}

TEST(StringCopy, SoleReferenceIsReusedInPlace) {
    KvStringRef text = Native("alone");
    KvStringRef editable = nullptr;
    // The call consumes the caller's reference. As it is the only one, the same object is made
    // mutable instead of being copied, and from here on only the new pointer is to be released.
    ASSERT_TRUE(KvStringMutableCopyAndRelease(text, editable));
    EXPECT_EQ(text, editable);
    EXPECT_TRUE(KvStringIsMutable(editable));
    ASSERT_TRUE(KvStringAppendNativeChars(editable, "!", 1));

    KvStringRef frozen = nullptr;
    // The opposite direction works the same way: the sole holder freezes the object in place, with
    // its edited text.
    ASSERT_TRUE(KvStringCopyAndRelease(editable, frozen));
    EXPECT_EQ(editable, frozen);
    EXPECT_FALSE(KvStringIsMutable(frozen));
    EXPECT_EQ("alone!", BytesOf(frozen));
    KvValueRelease(frozen);
}

// Freezing the sole copy keeps its spare room, so an edit after the next
// thaw grows in place instead of reallocating the whole text.
TEST(StringCopy, TheSoleCopyKeepsItsRoomWhenFrozen) {
    KvStringRef text = Mutable("abc");
    // Capacity leaves out the terminator, so the smallest block of 64 units has room for 63.
    ASSERT_EQ(63u, text->capacity);
    KvStringRef frozen = nullptr;
    ASSERT_TRUE(KvStringCopyAndRelease(text, frozen));
    ASSERT_EQ(text, frozen);
    EXPECT_FALSE(KvStringIsMutable(frozen));
    EXPECT_EQ(63u, frozen->capacity);
    EXPECT_TRUE(KvStringIsEqualToCString(frozen, "abc", kKvCompareExact));
    // Remembers the buffer address, to show later that the append did not move the text.
    const char *buffer = frozen->native;

    KvStringRef thawed = nullptr;
    ASSERT_TRUE(KvStringMutableCopyAndRelease(frozen, thawed));
    std::string sixty(60, 'x');
    // The 3 characters present and the 60 added make 63, which just fills the kept capacity. One
    // more would force a reallocation.
    ASSERT_TRUE(KvStringAppendNativeChars(thawed, sixty.data(), 60));
    EXPECT_EQ(buffer, thawed->native);
    EXPECT_EQ("abc" + sixty, BytesOf(thawed));

    // A copy shared by two holders still moves into an exact-sized target.
    KvAutoString other(KvRetain(thawed));
    KvAutoString shared;
    ASSERT_TRUE(KvStringCopy(thawed, shared.OutRef()));
    // A capacity of 0 marks a buffer sized to its text, with no spare room to grow into.
    EXPECT_EQ(0u, shared.Get()->capacity);
    EXPECT_EQ("abc" + sixty, BytesOf(shared));
    // Gives up the reference carried through text, frozen and thawed, which name one object. The
    // other holder still has its own.
    KvValueRelease(thawed);
}

TEST(StringCopy, SharedOrInternedValuesAreNotReusedInPlace) {
    KvAutoString text(Native("kept"));
    // Adds the reference that the next call consumes, so the KvAutoString keeps a valid one. With
    // two holders, changing the value in place would alter it for the other one too.
    KvValueRetain(text);
    KvStringRef editable = nullptr;
    ASSERT_TRUE(KvStringMutableCopyAndRelease(text, editable));
    EXPECT_NE(text.Get(), editable);
    KvValueRelease(editable);

    KvStringRef interned = KvSTR("interned literal");
    // KvSTR adds no reference for its caller, so one has to be taken before calling a function
    // that releases one.
    KvValueRetain(interned);
    KvStringRef other = nullptr;
    ASSERT_TRUE(KvStringMutableCopyAndRelease(interned, other));
    // An interned value may be in use wherever the same literal appears, so it is copied and stays
    // immutable.
    EXPECT_NE(interned, other);
    EXPECT_FALSE(KvStringIsMutable(interned));
    KvValueRelease(other);
}

TEST(StringCopy, CopyAndReleaseOfASharedMutableMovesItsText) {
    KvStringRef text = Mutable("moved");
    KvAutoString other;
    // A second holder rules out reuse in place. It also keeps text alive after the call below has
    // consumed the first reference, so the comparisons that follow are valid.
    other.Retain(text);
    KvStringRef frozen = nullptr;
    ASSERT_TRUE(KvStringCopyAndRelease(text, frozen));
    EXPECT_NE(text, frozen);
    EXPECT_FALSE(KvStringIsMutable(frozen));
    EXPECT_EQ("moved", BytesOf(frozen));
    EXPECT_EQ("moved", BytesOf(other));
    KvValueRelease(frozen);
}

TEST(StringCopy, CopyAndReleaseOfAnIndirectStringGivesItsTarget) {
    KvAutoString base(Native("target"));
    KvStringRef editable = nullptr;
    ASSERT_TRUE(KvStringMutableCopy(base, editable));
    KvStringRef frozen = nullptr;
    ASSERT_TRUE(KvStringCopyAndRelease(editable, frozen));
    // The unedited copy only refers to base, so freezing it can return base itself and drop the
    // wrapper.
    EXPECT_EQ(base.Get(), frozen);
    KvValueRelease(frozen);
}

TEST(StringCopy, EditingACopyOfAnInternedStringLeavesItAlone) {
    KvStringRef interned = KvSTR("shared literal");
    KvAutoString editable;
    ASSERT_TRUE(KvStringMutableCopy(interned, editable.OutRef()));
    // The copy refers to the interned literal until this append. Writing through to it would
    // change the literal for its other users.
    ASSERT_TRUE(KvStringAppendNativeChars(editable, "!", 1));
    EXPECT_EQ("shared literal", BytesOf(interned));
    EXPECT_EQ("shared literal!", BytesOf(editable));
}

TEST(StringCopy, StorageFormsAreEqualAndHashAlike) {
    KvAutoString native(Native("Same Text"));
    KvAutoString unicode(Unicode(u"Same Text"));
    EXPECT_TRUE(KvValueIsEqualTo(native, unicode));
    // Equal values must have equal hashes, or a lookup could miss a string only because it is
    // stored in the other form.
    EXPECT_EQ(KvValueHash(native), KvValueHash(unicode));
    KvAutoString other(Native("same text"));
    EXPECT_FALSE(KvValueIsEqualTo(native, other));
}

TEST(StringCopy, SubstringRangesAreClamped) {
    KvAutoString text(Native("abcdef"));
    // Lengths are cut to what is left after the offset: {2, 100} keeps 4 of 6 characters. For {1,
    // 0xFFFFFFFF} the sum of offset and length wraps to 0 in 32 bits, so an end computed that way
    // would give no text where "bcdef" is expected.
    struct Case {
        KvIndexRange range;
        const char *expected;
    } cases[] = {
        {{2, 100}, "cdef"},         {{10, 5}, ""},        {{1, 0xFFFFFFFF}, "bcdef"},
        {{0xFFFFFFF0, 0xFFFFFFFF}, ""}, {{0, 3}, "abc"},   {{5, 1}, "f"},
        {{3, 0}, ""},
    };
    for (const Case &c : cases) {
        KvAutoString part, editable;
        ASSERT_TRUE(KvStringCopySubstring(text, c.range, part.OutRef()));
        EXPECT_EQ(c.expected, BytesOf(part)) << c.range.offset << "," << c.range.length;
        EXPECT_FALSE(KvStringIsMutable(part));
        ASSERT_TRUE(KvStringMutableCopySubstring(text, c.range, editable.OutRef()));
        EXPECT_EQ(c.expected, BytesOf(editable));
        EXPECT_TRUE(KvStringIsMutable(editable));
    }
    KvAutoString whole, empty;
    // A range that covers the whole immutable string returns the string itself, not a new one.
    ASSERT_TRUE(KvStringCopySubstring(text, KvIndexRange{0, 0xFFFFFFFF}, whole.OutRef()));
    EXPECT_EQ(text.Get(), whole.Get());
    ASSERT_TRUE(KvStringCopySubstring(text, KvIndexRange{10, 5}, empty.OutRef()));
    EXPECT_EQ(kKvEmptyString, empty.Get());
}

TEST(StringCopy, UnicodeSlicesComeOutNativeWhenTheyCan) {
    KvAutoString text(Unicode(u"\u03B1bc"));
    KvAutoString tail, editable;
    // The slice leaves out the only non-native character, so the immutable result can be stored as
    // bytes. The mutable slice below keeps the UTF-16 form of its source.
    ASSERT_TRUE(KvStringCopySubstring(text, KvIndexRange{1, 2}, tail.OutRef()));
    EXPECT_TRUE(KvStringIsNative(tail));
    EXPECT_EQ("bc", BytesOf(tail));
    ASSERT_TRUE(KvStringMutableCopySubstring(text, KvIndexRange{1, 2}, editable.OutRef()));
    EXPECT_FALSE(KvStringIsNative(editable));
    EXPECT_EQ(u"bc", UnitsOf(editable));
}

TEST(StringCopy, ReversalKeepsGraphemeClustersWhole) {
    // Reversing unit by unit would place the accent before its "e" and swap the halves of a
    // surrogate pair. Clusters are moved whole, so the units inside each keep their order.
    struct Case {
        std::u16string text;
        std::u16string reversed;
    } cases[] = {
        {u"abe\u0301", u"e\u0301ba"},
        {u"x\U0001F600y", u"y\U0001F600x"},
        {u"\u03B1\u03B2", u"\u03B2\u03B1"},
        {u"a", u"a"},
    };
    for (const Case &c : cases) {
        KvAutoString text(Unicode(c.text));
        KvAutoString reversed;
        ASSERT_TRUE(KvStringCopyReversed(text, reversed.OutRef()));
        EXPECT_EQ(c.reversed, UnitsOf(reversed));
    }
    KvAutoString native(Native("abc"));
    KvAutoString reversed;
    ASSERT_TRUE(KvStringCopyReversed(native, reversed.OutRef()));
    EXPECT_EQ("cba", BytesOf(reversed));
    EXPECT_TRUE(KvStringIsMutable(reversed));
}

TEST(StringQuery, IntegerTest) {
    // Accepted are an optional minus followed by either a single 0 or digits that do not start
    // with 0. Thus "-0" passes, while "-012", a plus sign and a leading space fail.
    struct Case {
        const char *text;
        bool integer;
    } cases[] = {{"0", true},   {"-0", true},  {"123", true}, {"-45", true},  {"", false},
                 {"-", false},  {"00", false}, {"012", false}, {"-012", false}, {"12a", false},
                 {"1a", false}, {" 1", false}, {"+1", false}};
    for (const Case &c : cases) {
        KvAutoString text(Native(c.text));
        EXPECT_EQ(c.integer, KvStringIsInteger(text)) << '"' << c.text << '"';
    }
    // Repeats the check on UTF-16 storage. The next case is a decimal digit in Unicode but not an
    // ASCII one, and is refused.
    KvAutoString wide(Unicode(u"-42"));
    EXPECT_TRUE(KvStringIsInteger(wide));
    KvAutoString arabic(Unicode(u"\u0661"));
    EXPECT_FALSE(KvStringIsInteger(arabic));
}

TEST(StringQuery, NumericValueCache) {
    KvAutoString text(Native("2.5"));
    double value = 0;
    // Reading does not parse the text: nothing is found until a value has been stored, even though
    // "2.5" is a number.
    EXPECT_FALSE(KvStringGetNumericValue(text, value));
    ASSERT_TRUE(KvStringSetNumericValue(text, 2.5));
    ASSERT_TRUE(KvStringGetNumericValue(text, value));
    EXPECT_EQ(2.5, value);

    // An indirect copy reads and caches through to its target.
    KvAutoString editable;
    ASSERT_TRUE(KvStringMutableCopy(text, editable.OutRef()));
    EXPECT_TRUE(KvStringGetNumericValue(editable, value));
    // The text becomes "2.50" and no longer refers to the original, so the stored number must not
    // be found through it.
    ASSERT_TRUE(KvStringAppendNativeChars(editable, "0", 1));
    EXPECT_FALSE(KvStringGetNumericValue(editable, value));
    // A mutable string with text of its own refuses the value, since a later edit would leave the
    // number stale.
    EXPECT_FALSE(KvStringSetNumericValue(editable, 2.5));
    EXPECT_FALSE(KvStringGetNumericValue(editable, value));
}

TEST(StringLiteral, OneReferencePerLiteral) {
    KvStringRef first = KvSTR("literal text");
    uint32_t count = KvValueGetRetainCount(first);
    // Repeated use gives the same pointer and leaves the retain count alone, so callers have
    // nothing to release.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(first, KvSTR("literal text"));
    EXPECT_EQ(count, KvValueGetRetainCount(first));
    KvAutoString made(Native("literal text"));
    KvValueRef interned = nullptr;
    // Interning an equal string that was made separately yields the literal's value, with a
    // reference that is released below.
    ASSERT_TRUE(KvValueInter(made, interned));
    EXPECT_EQ(first, interned);
    KvValueRelease(interned);
}

TEST(StringStorage, LossyNativeTextOfBothSets) {
    // An "e" with a combining accent becomes one byte, so 3 units turn into 2 bytes. A character
    // without a native form becomes one "?", also when it takes two units: the euro sign and the
    // emoji give two bytes.
    struct Case {
        std::u16string text;
        std::string mac;
        std::string win;
    } cases[] = {
        {u"e\u0301x", "\x8E" "x", "\xE9" "x"},
        {u"\u03B1", "?", "?"},
        {u"\u20AC\U0001F600", "\xDB?", "\x80?"},
        {u"\u0152", "\xCE", "\x8C"},
    };
    for (const Case &c : cases) {
        KvAutoString text(Unicode(c.text));
        EXPECT_EQ(c.mac, std::string(KvStringGetCString(text)));
        // Asking for the C string has switched this string to native storage, with its losses.
        // Code that still needs the original units must not make that call on the same string.
        EXPECT_TRUE(KvStringIsNative(text));
    }
    WithWindowsCharset([&] {
        for (const Case &c : cases) {
            KvAutoString text(Unicode(c.text));
            uint32_t length = 0;
            // The length comes back with the pointer because conversion can shorten the text, so a
            // length read earlier may no longer fit.
            const KvNativeChar *bytes = KvStringGetNativeCharPtrAndLength(text, length);
            ASSERT_NE(nullptr, bytes);
            EXPECT_EQ(c.win, std::string(bytes, length));
        }
    });
}

TEST(StringStorage, PerCharacterAccessMapsThroughTheNativeSet) {
    const char high[] = "\x80\xF0";
    KvAutoString native;
    ASSERT_TRUE(KvStringCreateWithNativeChars(high, 2, native.OutRef()));
    EXPECT_EQ(u'\u00C4', KvStringGetCharAtIndex(native, 0));
    EXPECT_EQ(u'\uF8FF', KvStringGetCharAtIndex(native, 1));
    WithWindowsCharset([] {
        const char bytes[] = "\x80\x81\xE9";
        KvAutoString windows;
        ASSERT_TRUE(KvStringCreateWithNativeChars(bytes, 3, windows.OutRef()));
        EXPECT_EQ(u'\u20AC', KvStringGetCharAtIndex(windows, 0));
        // Byte 81 has no character assigned in the Windows set. It maps to the unit with the same
        // number so that it can be mapped back.
        EXPECT_EQ(u'\u0081', KvStringGetCharAtIndex(windows, 1));
        EXPECT_EQ(u'\u00E9', KvStringGetCharAtIndex(windows, 2));
        const char16_t euro[] = u"\u20AC";
        KvAutoString created;
        ASSERT_TRUE(KvStringCreateWithChars(euro, 1, created.OutRef()));
        EXPECT_TRUE(KvStringIsNative(created));
        EXPECT_EQ("\x80", BytesOf(created));
    });

    KvAutoString greek(Unicode(u"\u03B1\U0001F600"));
    // Reading one character substitutes "?" without changing the string, so the lookups below
    // still see its UTF-16 units.
    EXPECT_EQ('?', KvStringGetNativeCharAtIndex(greek, 0));
    // Index 1 is the first half of a surrogate pair and gives the full code point. Index 2 is the
    // second half and gives that unit alone.
    EXPECT_EQ(0x1F600u, KvStringGetCodepointAtIndex(greek, 1));
    EXPECT_EQ(0xDE00u, KvStringGetCodepointAtIndex(greek, 2));
    // This call returns null for a UTF-16 string instead of converting it, unlike the
    // length-returning variant used in the test above.
    EXPECT_EQ(nullptr, KvStringGetNativeCharPtr(greek));
}

// Every native byte maps to a unit that maps back to it, in both sets.
TEST(StringStorage, NativeSetsRoundTripEveryByte) {
    // Sends each byte to its unit and back through the ordinary creation calls, so both directions
    // of the tables are covered. The lambda builds its strings itself and can therefore run under
    // either set.
    auto check_all_bytes = [] {
        for (uint32_t byte = 0; byte < 256; byte++) {
            char native = char(byte);
            KvAutoString text;
            ASSERT_TRUE(KvStringCreateWithNativeChars(&native, 1, text.OutRef()));
            KvUnichar unit = KvStringGetCharAtIndex(text, 0);
            KvAutoString back;
            ASSERT_TRUE(KvStringCreateWithChars(&unit, 1, back.OutRef()));
            ASSERT_TRUE(KvStringIsNative(back)) << byte;
            EXPECT_EQ(native, KvStringGetNativeCharAtIndex(back, 0)) << byte;
            EXPECT_TRUE(KvValueIsEqualTo(text, back));
        }
    };
    check_all_bytes();
    WithWindowsCharset(check_all_bytes);
}

TEST(StringStorage, SwitchingToUnicodeIsLossless) {
    KvAutoString text(Native("caf\x8E"));
    // Asking for the unit pointer changes the string's own storage to UTF-16, even though this
    // string is immutable to its users.
    const KvUnichar *units = KvStringGetCharPtr(text);
    ASSERT_NE(nullptr, units);
    EXPECT_EQ(u'\u00E9', units[3]);
    EXPECT_FALSE(KvStringIsNative(text));
    EXPECT_TRUE(KvStringCanBeNative(text));
    // No character is lost here because the text came from native bytes, so the switch back
    // restores the same four bytes.
    ASSERT_TRUE(KvStringNativize(text));
    EXPECT_TRUE(KvStringIsNative(text));
    EXPECT_EQ("caf\x8E", BytesOf(text));
}

TEST(StringStorage, FormCopiesCompareEqualUnderEveryOption) {
    // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    KvAutoString native(Native("Stra\xA7" "e"));
    KvAutoString unicode;
    ASSERT_TRUE(KvStringUnicodeCopy(native, unicode.OutRef()));
    EXPECT_FALSE(KvStringIsNative(unicode));
    EXPECT_TRUE(KvStringIsNative(native));
    // Runs option values 0 to 3, so the comparison between storage forms is checked with and
    // without case folding and normalization.
    for (KvCompareOption option = 0; option < 4; option++)
        EXPECT_TRUE(KvStringIsEqualTo(native, unicode, option)) << option;

    KvAutoString back;
    ASSERT_TRUE(KvStringNativeCopy(unicode, back.OutRef()));
    EXPECT_TRUE(KvStringIsNative(back));
    EXPECT_FALSE(KvStringIsNative(unicode));
    KvAutoString same;
    ASSERT_TRUE(KvStringNativeCopy(native, same.OutRef()));
    // An immutable string that is already native needs no conversion, so the copy is the same
    // value with another reference.
    EXPECT_EQ(native.Get(), same.Get());
}

TEST(StringAnalysis, BasicTrivialAndCanBeNative) {
    struct Case {
        std::u16string text;
        bool basic;
        bool trivial;
        bool canBeNative;
    } cases[] = {
        {u"plain", true, true, true},
        {u"a\U0001F600", false, false, false},
        // The scan stops at the first decisive unit: texts outside the native
        // set are reported neither basic nor trivial, and take general paths.
        {u"e\u0301", false, false, false},
        {u"\u03B1\u03B2", false, false, false},
        // CR LF are two clusters under the pairwise rule.
        {u"a\r\nb", true, true, true},
        {u"", true, true, true},
    };
    for (const Case &c : cases) {
        // Built as UTF-16 so that the answers come from the units and are not given by native
        // storage.
        KvAutoString text(Unicode(c.text));
        EXPECT_EQ(c.basic, KvStringIsBasic(text)) << int(c.text.size());
        EXPECT_EQ(c.trivial, KvStringIsTrivial(text));
        EXPECT_EQ(c.canBeNative, KvStringCanBeNative(text));
    }
}

TEST(StringAnalysis, EditsInvalidateTheAnalysis) {
    KvAutoString text(Unicode(u"ab"));
    // Asks before the edit, so that an answer remembered for the shared text would be seen if the
    // copy wrongly kept it.
    EXPECT_TRUE(KvStringIsTrivial(text));
    KvAutoString editable;
    ASSERT_TRUE(KvStringMutableCopy(text, editable.OutRef()));
    ASSERT_TRUE(KvStringAppendChars(editable, u"e\u0301", 2));
    EXPECT_FALSE(KvStringIsTrivial(editable));
    EXPECT_TRUE(KvStringIsTrivial(text));
}

TEST(StringAnalysis, CantBeEqualToNative) {
    KvAutoString greek(Unicode(u"\u03B1"));
    KvAutoString combining(Unicode(u"e\u0301"));
    KvAutoString native(Native("abc"));
    EXPECT_TRUE(KvStringCantBeEqualToNative(greek, kKvCompareExact));
    EXPECT_TRUE(KvStringCantBeEqualToNative(greek, kKvCompareCaseless));
    // Once normalized, "e" with its accent equals a single native character, so equality cannot be
    // ruled out. Exact and caseless comparison have no such match for the Greek letter.
    EXPECT_FALSE(KvStringCantBeEqualToNative(combining, kKvCompareNormalized));
    EXPECT_FALSE(KvStringCantBeEqualToNative(native, kKvCompareExact));
    // Option 7 is outside the range 0 to 3 and gets false, the answer that rules nothing out and
    // leaves the full comparison to decide.
    EXPECT_FALSE(KvStringCantBeEqualToNative(greek, 7));
}

TEST(StringStorage, PinnedTextsKeepTheirTextUnderLossySwitches) {
    KvStringRef interned = KvSTR("pinned");
    ASSERT_TRUE(KvStringGetCharPtr(interned) != nullptr);
    // Lossless switches of interned strings happen in place.
    ASSERT_TRUE(KvStringNativize(interned));
    EXPECT_TRUE(KvStringIsNative(interned));

    KvAutoString greek(Unicode(u"\u03B1\u03B2"));
    KvValueRef member = nullptr;
    ASSERT_TRUE(KvValueInter(greek, member));
    KvAutoString held(static_cast<KvStringRef>(member));
    // Taken before the lossy requests below. An interned value is found by its text, so neither
    // the text nor the hash may change while it is interned.
    uint32_t hash = KvStringHash(held, kKvCompareExact);
    // Succeeds but leaves the storage as UTF-16, so success alone does not mean that the string is
    // now native.
    ASSERT_TRUE(KvStringNativize(held));
    EXPECT_FALSE(KvStringIsNative(held));
    // The caller gets a lossy rendering while the string keeps its two Greek letters, as the next
    // check shows.
    EXPECT_STREQ("??", KvStringGetCString(held));
    EXPECT_EQ(u"\u03B1\u03B2", UnitsOf(held));
    EXPECT_EQ(hash, KvStringHash(held, kKvCompareExact));

    KvAutoString native;
    // The copy is a separate value, so it can take the losses that the interned one must not.
    ASSERT_TRUE(KvStringNativeCopy(held, native.OutRef()));
    EXPECT_EQ("??", BytesOf(native));
    EXPECT_FALSE(KvStringIsNative(held));

    KvAutoString word(Unicode(u"\u03C9x"));
    KvNameRef name = nullptr;
    ASSERT_TRUE(KvNameCreate(word, name));
    // The string behind a name is held to the same rule. Reading it as native text must not change
    // what the name is looked up by.
    EXPECT_STREQ("?x", KvStringGetCString(KvNameGetString(name)));
    EXPECT_EQ(u"\u03C9x", UnitsOf(KvNameGetString(name)));
    KvNameRef again = nullptr;
    ASSERT_TRUE(KvNameCreate(word, again));
    // Making the name again finds the same one, which would fail if the lossy read had turned its
    // text into "?x". Both references are released.
    EXPECT_EQ(name, again);
    KvValueRelease(again);
    KvValueRelease(name);
}

TEST(StringStorage, GrowthIsInStepsOf64Units) {
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateMutable(0, text.OutRef()));
    // Room is given in blocks of 64 units with one kept for the terminator. Adding 64 characters
    // needs 65 units, so two blocks and a capacity of 127; asking for 100 also rounds up to 127.
    EXPECT_EQ(63u, text.Get()->capacity);
    std::string sixty_four(64, 'x');
    ASSERT_TRUE(KvStringAppendNativeChars(text, sixty_four.data(), 64));
    EXPECT_EQ(127u, text.Get()->capacity);
    KvAutoString sized;
    ASSERT_TRUE(KvStringCreateMutable(100, sized.OutRef()));
    EXPECT_EQ(0u, KvStringGetLength(sized));
    EXPECT_EQ(127u, sized.Get()->capacity);
}

TEST(StringStorage, AppendingOneCharAtATimeReallocatesLogarithmically) {
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateMutable(0, text.OutRef()));
    uint32_t growths = 0;
    uint32_t capacity = text.Get()->capacity;
    for (int i = 0; i < 100000; i++) {
        ASSERT_TRUE(KvStringAppendNativeChars(text, "x", 1));
        // A change of capacity stands for a reallocation. The check below it shows that larger
        // growth steps still end on a multiple of 64 less one.
        if (text.Get()->capacity != capacity) {
            growths++;
            capacity = text.Get()->capacity;
        }
        ASSERT_EQ(capacity % 64, 63u);
    }
    // Adding one block at a time would take more than 1,500 growths to reach 100,000 characters,
    // so the bound holds only if steps grow with the text.
    EXPECT_LE(growths, 30u);
}

TEST(StringStorage, LengthBeyondTheLimitFails) {
    KvAutoString text(Mutable("x"));
    // The one character present and the 0x7FFFFFFE requested add up to 0x7FFFFFFF, which is
    // refused. Creation below is refused at that same length.
    EXPECT_FALSE(kv_string::OpenRoom(text, 0, 0x7FFFFFFE));
    EXPECT_TRUE(KvErrorIsPending());
    // Clears the pending error, which would otherwise carry over into later checks. The text must
    // be unchanged by the failed call.
    KvErrorReset();
    EXPECT_EQ("x", BytesOf(text));
    KvAutoString huge;
    EXPECT_FALSE(KvStringCreateMutable(0x7FFFFFFF, huge.OutRef()));
    KvErrorReset();
}

} // namespace
