// The fast paths of comparison and search against the filter chains they
// stand in for: random texts over characters that fold, compose, decompose,
// reorder or overflow a run must give the chain's code points, and searches
// must find what a chain tried at every offset finds.
#include <gtest/gtest.h>

#include <unicode/utf16.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/compare_stream_internal.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_text_filter.h"
#include "foundation/nfc_run_internal.h"

namespace {

// Checks two pairs of implementations against each other under four compare options. ChainStream
// drains a filter chain and FastStream drains a CompareStream over the same text, and both must
// give equal code points. For searches, ReferenceFind and ReferenceLastIndex build new chains at
// one position after another and let MatchPrefix decide, and the string library's own searches
// must report the same place. Texts are strung together from Pieces with fixed seeds, so a failing
// round comes back on the next run.
constexpr KvCompareOption kOptions[] = {kKvCompareExact, kKvCompareNormalized, kKvCompareCaseless,
                                        kKvCompareCaselessNormalized};

// Pieces a text is made of: plain letters and controls, marks that compose
// or reorder, characters that change under NFC or folding, pairs and lone
// surrogates.
const std::vector<std::u16string> &Pieces() {
    static const std::vector<std::u16string> pieces = {
        u"a", u"E", u" ", u"\u0001", u"e", u"\u0301", u"\u0323", u"\u00C5", u"\u212B", u"\u1E9E", u"\u00B5",
        u"\u0F73", u"\u0F71", u"\u1100", u"\u1161", u"\U0001D400", u"\xD800", u"\xDC00", u"\u0344", u"\uFB2C",
        u"\u0130", u"\u00C9", u"\u0065\u0301", u"s", u"\u017F", u"\u200D", u"\u00E9\u0323", u"\t"};
    return pieces;
}

// The count is in pieces, not units: some pieces hold two units, so 24 pieces can make up to 48
// units. The generator comes in by reference, so each call carries on its sequence.
std::u16string RandomText(std::mt19937 &random, uint32_t pieces) {
    std::u16string text;
    for (uint32_t i = 0; i < pieces; i++)
        text += Pieces()[random() % Pieces().size()];
    return text;
}

// Reads a code point only after HasData has said there is one, then advances. The last argument of
// the creation is false for reading forwards; the backward search passes true.
std::vector<KvCodepoint> ChainStream(const std::u16string &text, KvCompareOption option) {
    std::vector<KvCodepoint> out;
    KvTextFilter *chain = KvTextFilterCreate(text.data(), uint32_t(text.size()), kKvTextEncodingUTF16, option, false);
    EXPECT_NE(chain, nullptr);
    while (chain->HasData()) {
        out.push_back(chain->GetCodepoint());
        chain->Advance();
    }
    // The chain is a plain pointer, so it has to be destroyed by hand on the way out.
    chain->DestroyChain();
    return out;
}

// Next fetches and moves on in one call and returns false at the end, so c is used only after a
// true result.
std::vector<KvCodepoint> FastStream(const std::u16string &text, KvCompareOption option) {
    std::vector<KvCodepoint> out;
    kv_compare::CompareStream stream(kv_compare::Text{text.data(), uint32_t(text.size()), false}, option);
    KvCodepoint c;
    while (stream.Next(c))
        out.push_back(c);
    return out;
}

KvAutoString Unicode(const std::u16string &units) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

// The search as a chain at every unit offset does it.
bool ReferenceFind(const std::u16string &text, const std::u16string &needle, KvCompareOption option,
                   KvIndexRange &r_found) {
    // As the search itself: nothing below "A" has case or composes onto a mark.
    if (needle.size() == 1 && needle[0] < 0x41)
        option = kKvCompareExact;
    // Offsets rise one unit at a time, also into the middle of a surrogate pair, and the first
    // match wins. An empty text gives false without building a chain, and r_found is left alone
    // when nothing matches.
    for (uint32_t offset = 0; offset < text.size(); offset++) {
        // The chain sees only the units from the offset on, so a mark standing at the offset
        // cannot compose with the letter before it. Both chains are built anew for each attempt.
        KvTextFilter *rest = KvTextFilterCreate(text.data() + offset, uint32_t(text.size() - offset),
                                                kKvTextEncodingUTF16, option, false);
        KvTextFilter *wanted =
            KvTextFilterCreate(needle.data(), uint32_t(needle.size()), kKvTextEncodingUTF16, option, false);
        // Counts units of the text, not of the needle. When normalising, a text of the one unit
        // U+00E9 matches the needle "e" plus U+0301, two units, with one unit covered.
        uint32_t covered = 0;
        bool matched = kv_compare::MatchPrefix(rest, wanted, covered);
        rest->DestroyChain();
        wanted->DestroyChain();
        if (matched) {
            r_found = KvIndexRange{offset, covered};
            return true;
        }
    }
    return false;
}

// The backward search as a reverse chain ending after every code point does it.
bool ReferenceLastIndex(const std::u16string &text, const std::u16string &needle, KvCompareOption option,
                        uint32_t &r_offset) {
    // Steps back over a surrogate pair as a whole: with "a" and then a pair the ends tried are 3
    // and 1. Asking for end >= 2 first keeps the second index from dropping below zero.
    for (uint32_t end = uint32_t(text.size()); end > 0;
         end -= (end >= 2 && U16_IS_TRAIL(text[end - 1]) && U16_IS_LEAD(text[end - 2])) ? 2 : 1) {
        // Both chains run in reverse, so the last code points are compared first and the match is
        // anchored at end.
        KvTextFilter *before = KvTextFilterCreate(text.data(), end, kKvTextEncodingUTF16, option, true);
        KvTextFilter *wanted =
            KvTextFilterCreate(needle.data(), uint32_t(needle.size()), kKvTextEncodingUTF16, option, true);
        uint32_t covered = 0;
        bool matched = kv_compare::MatchPrefix(before, wanted, covered);
        before->DestroyChain();
        wanted->DestroyChain();
        if (matched) {
            // The covered units lie before end, so the match starts that far back: end 5 with 2
            // covered gives 3.
            r_offset = end - covered;
            return true;
        }
    }
    return false;
}

TEST(NormalisedStream, EndsRunAgreesWithTheCharacterProperties) {
    // White space needs its own half of the condition: a tab is a control character and no
    // grapheme base, yet it ends a run.
    for (KvCodepoint c = 0; c < 0x80; c++)
        EXPECT_EQ(kv_nfc::EndsRun(c), u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_BASE) ||
                                          u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE))
            << c;
}

TEST(NormalisedStream, GivesTheChainsCodePoints) {
    // The engine's raw output is used without a distribution, so the seed gives the same texts
    // with any standard library.
    std::mt19937 random(86);
    for (uint32_t round = 0; round < 3000; round++) {
        std::u16string text = RandomText(random, 1 + random() % 24);
        for (KvCompareOption option : kOptions)
            ASSERT_EQ(FastStream(text, option), ChainStream(text, option)) << round << " option " << option;
    }
}

TEST(NormalisedStream, RunsCutAtTheirCapacityAgree) {
    // The lengths lie just below, at and just above the capacity, and far enough beyond it to cut
    // a run more than once.
    for (uint32_t marks : {kv_nfc::kRunCapacity - 2, kv_nfc::kRunCapacity - 1, kv_nfc::kRunCapacity,
                           kv_nfc::kRunCapacity + 5, 3 * kv_nfc::kRunCapacity}) {
        // U+0323 has a lower combining class than U+0301, so the one after the long row of marks
        // wants to move in front of them. Where a run is cut decides how far it can go, and both
        // sides must cut alike.
        std::u16string text = u"xE" + std::u16string(marks, u'\u0301') + u"\u0323y" +
                              std::u16string(marks, u'\u0323') + u"\U0001D400";
        for (KvCompareOption option : kOptions)
            EXPECT_EQ(FastStream(text, option), ChainStream(text, option)) << marks << " option " << option;
    }
}

TEST(NormalisedStream, SearchesFindWhatAChainAtEveryOffsetFinds) {
    std::mt19937 random(8686);
    for (uint32_t round = 0; round < 1500; round++) {
        std::u16string text = RandomText(random, 1 + random() % 20);
        std::u16string needle = RandomText(random, 1 + random() % 3);
        // Half the needles are taken from the text, so that most rounds match.
        if (round % 2 == 0 && text.size() > 1) {
            // The piece may begin or end inside a surrogate pair, which gives needles with lone
            // surrogates. substr shortens it at the end of the text, so it is one to four units
            // long.
            uint32_t start = uint32_t(random() % text.size());
            needle = text.substr(start, 1 + random() % 4);
        }
        KvAutoString string = Unicode(text);
        KvAutoString wanted = Unicode(needle);
        for (KvCompareOption option : kOptions) {
            KvIndexRange expected{0, 0}, found{0, 0};
            bool matched = ReferenceFind(text, needle, option, expected);
            ASSERT_EQ(KvStringFind(string, KvIndexRange{0, 0xFFFFFFFFu}, wanted, option, found), matched)
                << round << " option " << option;
            // The ranges are compared only after a match; otherwise there is no place to agree on.
            if (matched) {
                EXPECT_EQ(found.offset, expected.offset) << round << " option " << option;
                EXPECT_EQ(found.length, expected.length) << round << " option " << option;
            }
            // One-unit needles take the character search backwards.
            if (needle.size() == 1 && needle[0] < 0xD800)
                continue;
            // Needles that get here have several units or a single one from 0xD800 up, so
            // ReferenceLastIndex does without the rule ReferenceFind has for a unit below "A".
            uint32_t last = 0, expectedLast = 0;
            bool lastMatched = ReferenceLastIndex(text, needle, option, expectedLast);
            ASSERT_EQ(KvStringLastIndexOf(string, wanted, uint32_t(text.size()), option, last), lastMatched)
                << round << " option " << option;
            if (lastMatched)
                EXPECT_EQ(last, expectedLast) << round << " option " << option;
        }
    }
}

} // namespace
