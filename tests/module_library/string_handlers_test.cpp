// Characters, code units and strings: clusters against code units, codes,
// reversal, putting, replacing, case and comparison.
#include <gtest/gtest.h>

#include "modules/library/char_handlers.h"
#include "modules/library/codeunit_handlers.h"
#include "modules/library/string_handlers.h"
#include "tests/module_library/library_test_support.h"

namespace {

using namespace kv_library_test;

const std::u16string kAccented = u"e\u0301";     // e and a combining acute accent
const std::u16string kFace = u"\U0001F600";       // a surrogate pair
// Two chars in three code units, so x is char 2 but code unit 3. The tests below use that gap to
// tell the two kinds of handler apart.
const std::u16string kAccentedX = u"e\u0301x";

TEST(CharHandlers, ClustersAreOneCharAndTwoCodeUnits) {
    // Both texts are one cluster of two code units, though for different reasons, so one set of
    // expectations serves both.
    for (const std::u16string &text : {kAccented, kFace}) {
        KvAutoString target(Str(text));
        KvAutoString chr, unit;
        KvCharFetchCharOf(1, target, chr.OutRef());
        KvCodeunitFetchCodeunitOf(1, target, unit.OutRef());
        EXPECT_EQ(Units(chr), text);
        // A code unit is taken even from the middle of a cluster: the bare e in one case, the
        // first half of the surrogate pair in the other.
        EXPECT_EQ(Units(unit), text.substr(0, 1));
        int32_t chars = 0;
        uint32_t codeunits = 0;
        KvCharEvalNumberOfCharsIn(target, chars);
        KvCodeunitEvalNumberOfCodeunitsIn(target, codeunits);
        EXPECT_EQ(chars, 1);
        EXPECT_EQ(codeunits, 2u);
        bool among = false;
        KvCharEvalIsAmongTheCharsOf(target, target, among);
        EXPECT_TRUE(among);
    }
}

TEST(CharHandlers, EditsReplaceWholeClusters) {
    // A plain reference and not a holder, because the edit handlers replace the variable; the test
    // releases whatever it names at the end.
    KvStringRef target = Str(kAccentedX);
    KvAutoString a(Str(u"a"));
    KvCharStoreCharOf(a, 1, target);
    // Char 1 covers both e and its accent. Replacing only the first unit would leave the accent
    // sitting on the a.
    EXPECT_EQ(Units(target), u"ax");
    KvValueRelease(target);

    target = Str(u"a" + kFace + u"b");
    // Char 2 is the face, which takes two units, and both must go to leave "ab".
    KvCharExecDeleteCharOf(2, target);
    EXPECT_EQ(Units(target), u"ab");
    // The value stored may be the target itself.
    KvCharStoreLastCharOf(target, target);
    // The last char b of "ab" gives way to the whole old value "ab", so the text becomes "a"
    // followed by "ab".
    EXPECT_EQ(Units(target), u"aab");
    KvValueRelease(target);
}

TEST(CharHandlers, OffsetsCountClustersOrCodeUnits) {
    KvAutoString target(Str(kAccentedX));
    KvAutoString x(Str(u"x"));
    uint32_t offset = 0;
    KvCharEvalOffsetOfChars(false, x, target, offset);
    // Offsets count from 1, which leaves 0 free to mean that nothing was found.
    EXPECT_EQ(offset, 2u);
    KvCodeunitEvalOffsetOfCodeunits(false, x, target, offset);
    EXPECT_EQ(offset, 3u);
    KvCharEvalOffsetOfCharsAfter(false, x, 1, target, offset);
    EXPECT_EQ(offset, 2u);
    KvCodeunitEvalOffsetOfCodeunitsAfter(false, x, 1, target, offset);
    // Past the first unit the rest is the accent and then x, so x is second. The answer counts
    // from the skipped part, not from the start of the string.
    EXPECT_EQ(offset, 2u);
    // The workers take a range of units; 0xFFFFFFFF runs to the end.
    KvCharEvalOffsetOfCharsInRange(false, x, target, KvIndexRange{1, 0xFFFFFFFFu}, offset);
    EXPECT_EQ(offset, 2u);
    // The range covers only the e, so x lies outside it and the result is 0.
    KvCharEvalOffsetOfCharsInRange(false, x, target, KvIndexRange{0, 1}, offset);
    EXPECT_EQ(offset, 0u);
    // The range starts at unit index 2, counted from 0, and holds just x. The offset is relative
    // to the range, so it is 1 and not 3.
    KvCodeunitEvalOffsetOfCodeunitsInRange(false, x, target, KvIndexRange{2, 1}, offset);
    EXPECT_EQ(offset, 1u);
}

TEST(CharHandlers, CountMembershipAndRepeatGoByClusters) {
    // Four chars in six code units: the accented e and the face take two units each.
    KvAutoString target(Str(u"a" + kAccented + kFace + u"b"));
    int32_t count = 0;
    KvCharEvalNumberOfCharsIn(target, count);
    EXPECT_EQ(count, 4);
    KvAutoString accented(Str(kAccented));
    // This e occurs in the target only as part of an accented cluster, so it must not count as one
    // of its chars.
    KvAutoString bare_e(Str(u"e"));
    bool among = true;
    KvCharEvalIsAmongTheCharsOf(accented, target, among);
    EXPECT_TRUE(among);
    KvCharEvalIsAmongTheCharsOf(bare_e, target, among);
    EXPECT_FALSE(among);

    // One needle has two chars and the other has none; both break the rule of a single char.
    for (const char16_t *needle : {u"ab", u""}) {
        KvAutoString wrong(Str(needle));
        // Set to true before each call so that a handler that wrote false before failing would be
        // noticed.
        among = true;
        KvCharEvalIsAmongTheCharsOf(wrong, target, among);
        EXPECT_EQ(CaughtReason(), "needle must be a single char");
        EXPECT_TRUE(among) << "no result is written";
    }

    void *iterator = nullptr;
    std::vector<std::u16string> seen;
    KvStringRef unit = nullptr;
    // The iterator starts as null and belongs to the handler between calls. The loop ends when the
    // handler returns false.
    while (KvCharRepeatForEachChar(iterator, unit, target)) {
        seen.push_back(Units(unit));
        // Each pass hands over a reference of its own, which must be released before the variable
        // is filled again.
        KvValueRelease(unit);
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", kAccented, kFace, u"b"}));
}

TEST(CharHandlers, CodesAndCharacters) {
    struct {
        uint32_t code;
        std::u16string units;
    } made[] = {{0x41, u"A"}, {0xFFFF, u"\uFFFF"}, {0x1F600, u"\xD83D\xDE00"}, {0x10FFFF, u"\xDBFF\xDFFF"}};
    // 0xFFFF is the last code that fits one unit. Above it a pair is needed: 0x1F600 less 0x10000
    // is 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    for (const auto &c : made) {
        KvAutoString chr;
        KvStringEvalCharWithCode(c.code, chr.OutRef());
        EXPECT_EQ(Units(chr), c.units);
        uint32_t code = 0;
        KvStringEvalCodeOfChar(chr, code);
        EXPECT_EQ(code, c.code);
    }
    // 0x110000 is the first value past the last Unicode code, 0x10FFFF.
    for (uint32_t code : {0x110000u, 0x200000u, 0xFFFFFFFFu}) {
        KvStringRef chr = nullptr;
        KvStringEvalCharWithCode(code, chr);
        EXPECT_EQ(CaughtReason(), "code out of range");
        EXPECT_EQ(chr, nullptr);
    }
    // Two letters, no letter, one cluster made of two codes, and a surrogate pair in the wrong
    // order. The third shows that a single char is not enough: it must be a single code.
    for (const char16_t *text : {u"ab", u"", u"e\u0301", u"\xDE00\xD83D"}) {
        KvAutoString chr(Str(text));
        // A value that none of these texts could stand for, so a result written in spite of the
        // error would show.
        uint32_t code = 7;
        KvStringEvalCodeOfChar(chr, code);
        EXPECT_EQ(CaughtReason(), "not a single code character");
        EXPECT_EQ(code, 7u);
    }
    KvAutoString newline;
    KvCharEvalNewlineCharacter(newline.OutRef());
    EXPECT_EQ(Units(newline), u"\n");
}

TEST(CharHandlers, ReverseKeepsClusters) {
    KvStringRef target = Str(u"a" + kAccented + kFace);
    // Shares the string with target, so the later check on it proves that the reversal did not
    // edit the shared value.
    KvAutoString second(KvRetain(target));
    KvStringExecReverseCharsOf(target);
    // Reversing unit by unit would swap the halves of the face and put the accent ahead of its e.
    EXPECT_EQ(Units(target), kFace + kAccented + u"a");
    EXPECT_EQ(Units(second), u"a" + kAccented + kFace);
    EXPECT_FALSE(KvStringIsMutable(target));
    KvValueRelease(target);
}

TEST(CharHandlers, ContainsBeginsAndEndsWithTestTheFirstAgainstTheSecond) {
    KvAutoString whole(Str(u"banana"));
    KvAutoString part(Str(u"ban"));
    KvAutoString tail(Str(u"ana"));
    bool result = false;
    KvCharEvalContains(whole, tail, result);
    EXPECT_TRUE(result);
    // The same two strings the other way round: the longer one cannot be inside the shorter, which
    // settles which argument is searched.
    KvCharEvalContains(tail, whole, result);
    EXPECT_FALSE(result);
    KvCharEvalBeginsWith(whole, part, result);
    EXPECT_TRUE(result);
    KvCharEvalEndsWith(whole, tail, result);
    EXPECT_TRUE(result);
    KvCodeunitEvalContains(whole, part, result);
    EXPECT_TRUE(result);
    // "ana" does occur in "banana", but from the second letter, so the string does not begin with
    // it.
    KvCodeunitEvalBeginsWith(whole, tail, result);
    EXPECT_FALSE(result);
    KvCodeunitEvalEndsWith(whole, tail, result);
    EXPECT_TRUE(result);
}

TEST(StringHandlers, PutBeforeAndAfter) {
    KvAutoString source(Str(u"ab"));
    for (bool before : {true, false}) {
        // Both handlers share one signature, so the same checks run for either side and only the
        // expected text differs.
        auto put = before ? KvStringExecPutStringBefore : KvStringExecPutStringAfter;
        KvStringRef target = Str(u"cd");
        put(source, target);
        EXPECT_EQ(Show(target), before ? "abcd" : "cdab");
        EXPECT_FALSE(KvStringIsMutable(target));
        KvValueRelease(target);

        // A null target counts as empty.
        KvStringRef null_target = static_cast<KvStringRef>(KvValueRetain(kKvNull));
        // The handler replaces the null in the variable by a string, and the release below is for
        // that new value.
        put(source, null_target);
        EXPECT_EQ(Show(null_target), "ab");
        KvValueRelease(null_target);

        // The source being the target doubles it.
        KvStringRef itself = Str(u"xy");
        // Both arguments are the same variable, so the source text must still be readable while
        // the target is being replaced.
        put(itself, itself);
        EXPECT_EQ(Show(itself), "xyxy");
        KvValueRelease(itself);
    }
}

TEST(StringHandlers, PutAfterEditsTheSoleCopyInPlace) {
    KvAutoString piece(Str(u"z"));
    KvStringRef target = Str(u"start");
    KvStringExecPutStringAfter(piece, target);
    // Taken after the first put, because that one may still replace the string; only the later
    // puts are expected to keep the address.
    KvStringRef edited = target;
    for (int i = 0; i < 100; i++)
        KvStringExecPutStringAfter(piece, target);
    EXPECT_EQ(target, edited);
    // Five letters of "start", one z from the first put and 100 from the loop.
    EXPECT_EQ(KvStringGetLength(target), 106u);

    // With a second holder the string may no longer be edited in place: the next put must move
    // target to a new string of 107 and leave this one at 106.
    KvAutoString second(KvRetain(target));
    KvStringExecPutStringAfter(piece, target);
    EXPECT_NE(target, second.Get());
    EXPECT_EQ(KvStringGetLength(second), 106u);
    EXPECT_EQ(KvStringGetLength(target), 107u);
    KvValueRelease(target);
}

TEST(StringHandlers, ReplaceEveryOccurrenceExactly) {
    struct {
        const char16_t *target, *pattern, *replacement, *expected;
    } cases[] = {
        {u"banana", u"an", u"AN", u"bANANa"},
        {u"aaaa", u"aa", u"b", u"bb"},
        {u"Banana", u"b", u"x", u"Banana"},
        {u"abc", u"", u"x", u"abc"},
        {u"abc", u"abc", u"", u""},
    };
    // In "aaaa" the matches are taken from the left without overlap, so "aa" is found twice and
    // gives "bb". Case must match, so b does not find B, and an empty pattern finds nothing rather
    // than matching between letters.
    for (const auto &c : cases) {
        KvStringRef target = Str(c.target);
        KvAutoString pattern(Str(c.pattern));
        KvAutoString replacement(Str(c.replacement));
        KvStringExecReplace(pattern, replacement, target);
        EXPECT_EQ(Units(target), c.expected);
        KvValueRelease(target);
    }
    // The target as its own replacement.
    KvStringRef target = Str(u"ab");
    KvAutoString pattern(Str(u"b"));
    // The replacement has to be the old value throughout: the b of "ab" becomes "ab", giving
    // "aab".
    KvStringExecReplace(pattern, target, target);
    EXPECT_EQ(Show(target), "aab");
    KvValueRelease(target);
}

TEST(StringHandlers, ConcatenateCaseAndCompare) {
    KvAutoString left(Str(u"\u00E9t\u00E9"));
    KvAutoString right(Str(u"\u03A9\u0391"));
    KvAutoString joined, spaced;
    KvStringEvalConcatenate(left, right, joined.OutRef());
    KvStringEvalConcatenateWithSpace(left, right, spaced.OutRef());
    EXPECT_EQ(Units(joined), u"\u00E9t\u00E9\u03A9\u0391");
    EXPECT_EQ(Units(spaced), u"\u00E9t\u00E9 \u03A9\u0391");
    // Text with a native form and text without one.
    for (KvStringRef text : {left.Get(), right.Get(), joined.Get()}) {
        KvAutoString upper, lower, upper_of_lower;
        KvStringEvalUppercaseOf(text, upper.OutRef());
        KvStringEvalLowercaseOf(text, lower.OutRef());
        // Uppercasing the lowercase form must lead to the same text as uppercasing the original,
        // which holds for the letters used here.
        KvStringEvalUppercaseOf(lower, upper_of_lower.OutRef());
        EXPECT_FALSE(KvStringIsMutable(upper));
        EXPECT_EQ(Units(upper), Units(upper_of_lower));
        // Guards against a conversion that returns its input: each text has letters that differ
        // between the cases.
        EXPECT_NE(Units(upper), Units(lower));
    }
    KvAutoString upper, lower;
    KvStringEvalUppercaseOf(left, upper.OutRef());
    KvStringEvalLowercaseOf(right, lower.OutRef());
    EXPECT_EQ(Units(upper), u"\u00C9T\u00C9");
    // The Greek letters have their small forms 0x20 higher: U+03A9 becomes U+03C9 and U+0391
    // becomes U+03B1.
    EXPECT_EQ(Units(lower), u"\u03C9\u03B1");

    KvAutoString a(Str(u"a")), capital(Str(u"A")), b(Str(u"b"));
    bool result = true;
    // Comparison is by exact case, so a and A differ, and the next handler must give the opposite
    // answer.
    KvStringEvalIsEqualTo(a, capital, result);
    EXPECT_FALSE(result);
    KvStringEvalIsNotEqualTo(a, capital, result);
    EXPECT_TRUE(result);
    KvStringEvalIsLessThan(a, b, result);
    EXPECT_TRUE(result);
    KvStringEvalIsGreaterThan(a, b, result);
    EXPECT_FALSE(result);
    KvStringEvalIsGreaterThan(b, a, result);
    EXPECT_TRUE(result);
    KvAutoString empty;
    KvStringEvalEmpty(empty.OutRef());
    // Compares addresses: the handler returns the shared empty string itself, not a new string of
    // length 0.
    EXPECT_EQ(empty.Get(), kKvEmptyString);
}

} // namespace
