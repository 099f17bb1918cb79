// Text filter chains (decoders, case folding, NFC, both directions and the
// source positions they report) and the native and UTF-8 conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_text_filter.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

namespace {

// The marked length is the number of source units before the code point, plus one, counted from
// the end where the walk starts. A character that takes two units therefore adds its second one
// only to the marks that follow it.
struct Step {
    KvCodepoint codepoint;
    uint32_t marked_length;
};

// Every code point of the chain with the marked length at it; destroys the chain.
std::vector<Step> Walk(KvTextFilter *chain) {
    std::vector<Step> steps;
    EXPECT_NE(nullptr, chain);
    // EXPECT does not stop the function, so a missing chain has to return here before it is used.
    if (chain == nullptr)
        return steps;
    while (chain->HasData()) {
        KvCodepoint c = chain->GetCodepoint();
        // The mark is set while the chain still stands on the current code point. After Advance it
        // would belong to the next one.
        chain->MarkText();
        steps.push_back(Step{c, chain->GetMarkedLength()});
        chain->Advance();
    }
    // Destroys the whole chain, so a caller passes in a fresh one and must not touch it
    // afterwards.
    chain->DestroyChain();
    return steps;
}

std::vector<Step> WalkUnits(const std::u16string &units, KvCompareOption option, bool reverse = false) {
    // The length is given in UTF-16 units and not in bytes.
    return Walk(KvTextFilterCreate(units.data(), uint32_t(units.size()), kKvTextEncodingUTF16, option, reverse));
}

std::vector<Step> WalkBytes(const std::string &bytes, KvCompareOption option, bool reverse = false) {
    // The encoding is read from the platform record at the time of the call, so the same bytes
    // decode differently once another record is installed.
    return Walk(KvTextFilterCreate(bytes.data(), uint32_t(bytes.size()), KvPlatformRecordGet().nativeEncoding,
                                   option, reverse));
}

std::vector<KvCodepoint> Codepoints(const std::vector<Step> &steps) {
    std::vector<KvCodepoint> codepoints;
    for (const Step &step : steps)
        codepoints.push_back(step.codepoint);
    return codepoints;
}

std::vector<uint32_t> Marks(const std::vector<Step> &steps) {
    std::vector<uint32_t> marks;
    for (const Step &step : steps)
        marks.push_back(step.marked_length);
    return marks;
}

typedef std::vector<KvCodepoint> Codes;
typedef std::vector<uint32_t> Lengths;

TEST(FilterChainDecoders, Utf16BothDirections) {
    std::u16string text = u"a\U0001F600b";
    EXPECT_EQ((Codes{'a', 0x1F600, 'b'}), Codepoints(WalkUnits(text, kKvCompareExact)));
    // The code points start at units 0, 1 and 3, since the middle one is a surrogate pair. Adding
    // one to each start gives 1, 2 and 4.
    EXPECT_EQ((Lengths{1, 2, 4}), Marks(WalkUnits(text, kKvCompareExact)));
    EXPECT_EQ((Codes{'b', 0x1F600, 'a'}), Codepoints(WalkUnits(text, kKvCompareExact, true)));
    // Counted from the end of the text. The pair lies in the middle with one unit on either side,
    // so the marks match the forward walk.
    EXPECT_EQ((Lengths{1, 2, 4}), Marks(WalkUnits(text, kKvCompareExact, true)));
}

TEST(FilterChainDecoders, LoneSurrogatesAreTheirOwnCodepoints) {
    // The x is no hexadecimal digit and so ends the escape before it. A surrogate without its
    // partner comes through by itself and must not swallow the character after it.
    EXPECT_EQ((Codes{0xD83D, 'x'}), Codepoints(WalkUnits(u"\xD83Dx", kKvCompareExact)));
    EXPECT_EQ((Codes{0xDE00, 'x'}), Codepoints(WalkUnits(u"\xDE00x", kKvCompareExact)));
    EXPECT_EQ((Codes{0xD83D}), Codepoints(WalkUnits(u"\xD83D", kKvCompareExact, true)));
}

TEST(FilterChainDecoders, EndValues) {
    std::u16string empty;
    KvTextFilter *utf16 = KvTextFilterCreate(empty.data(), 0, kKvTextEncodingUTF16, kKvCompareExact, false);
    EXPECT_FALSE(utf16->HasData());
    // At the end of the input a UTF-16 chain answers 0xFFFF while a native one answers 0. Neither
    // marks the end reliably, so loops have to ask HasData.
    EXPECT_EQ(0xFFFFu, utf16->GetCodepoint());
    utf16->DestroyChain();
    KvTextFilter *native = KvTextFilterCreate("", 0, KvPlatformRecordGet().nativeEncoding, kKvCompareExact, false);
    EXPECT_EQ(0u, native->GetCodepoint());
    native->DestroyChain();
}

TEST(FilterChainDecoders, NativeBytesOfBothPlayers) {
    EXPECT_EQ((Codes{0x20AC, 0x00C4}), Codepoints(WalkBytes("\xDB\x80", kKvCompareExact)));
    // Installing a record does not by itself switch the character tables, so LoadNativeCharset has
    // to follow it. The Mac record is put back at the end because both settings are global and
    // later tests rely on them.
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    kv_string::LoadNativeCharset();
    EXPECT_EQ((Codes{0x20AC, 0x0081}), Codepoints(WalkBytes("\x80\x81", kKvCompareExact)));
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    kv_string::LoadNativeCharset();
}

TEST(FilterChainCaseFold, SimpleFolding) {
    EXPECT_EQ((Codes{'a'}), Codepoints(WalkUnits(u"A", kKvCompareCaseless)));
    // Folding maps one code point to one, so the sharp s stays as it is and does not become two
    // letters.
    EXPECT_EQ((Codes{0xDF}), Codepoints(WalkUnits(u"\u00DF", kKvCompareCaseless)));
    EXPECT_EQ((Codes{0x03BC}), Codepoints(WalkBytes("\xB5", kKvCompareCaseless))) << "native micro sign";
    // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ((Codes{0x03C9, 'a'}), Codepoints(WalkBytes("\xBD" "A", kKvCompareCaseless)));
}

TEST(FilterChainNfc, ComposesRunsAndReportsSourcePositions) {
    std::vector<Step> steps = WalkUnits(u"e\u0301x", kKvCompareNormalized);
    EXPECT_EQ((Codes{0xE9, 'x'}), Codepoints(steps));
    // The composed letter covers units 0 and 1, so x starts at unit 2 and its mark is 3. Positions
    // refer to the source text and not to the shorter composed output.
    EXPECT_EQ((Lengths{1, 3}), Marks(steps));
    steps = WalkUnits(u"E\u0301x", kKvCompareCaselessNormalized);
    EXPECT_EQ((Codes{0xE9, 'x'}), Codepoints(steps));
    // Marks reorder inside a run.
    EXPECT_EQ((Codes{0x1E69}), Codepoints(WalkUnits(u"s\u0307\u0323", kKvCompareNormalized)));
    // Native text is never normalised.
    EXPECT_EQ((Codes{'e', 0xE9}), Codepoints(WalkBytes("e\x8E", kKvCompareNormalized)));
}

TEST(FilterChainNfc, Reverse) {
    // Going backwards, the accent is met before its base letter, so the chain has to read on to
    // the e before it can give out 0xE9. The two units make the mark of a 3.
    std::vector<Step> steps = WalkUnits(u"ae\u0301", kKvCompareNormalized, true);
    EXPECT_EQ((Codes{0xE9, 'a'}), Codepoints(steps));
    EXPECT_EQ((Lengths{1, 3}), Marks(steps));
    EXPECT_EQ((Codes{'b', 0x1F600, 0xE9}), Codepoints(WalkUnits(u"e\u0301\U0001F600b", kKvCompareNormalized, true)));
}

TEST(FilterChainNfc, LongRunsAreCutAt256Units) {
    std::u16string text = u"a" + std::u16string(300, u'\u0301');
    std::vector<Step> steps = WalkUnits(text, kKvCompareNormalized);
    size_t units = 0;
    // Counts the output in UTF-16 units so that it can be compared with the source length. The
    // text has 301 units, and composing a with the first accent saves one, leaving 300. Any other
    // total would mean that marks were lost or repeated where the run is cut.
    for (const Step &step : steps)
        units += step.codepoint > 0xFFFF ? 2 : 1;
    EXPECT_EQ(text.size(), units + 1) << "only a and the first mark compose";
    EXPECT_EQ(0xE1u, steps.front().codepoint);
}

TEST(FilterChainCreate, ForStringsAndData) {
    KvAutoString native;
    ASSERT_TRUE(KvStringCreateWithCString("Ab", native.OutRef()));
    EXPECT_EQ((Codes{'a', 'b'}), Codepoints(Walk(KvTextFilterCreateForString(native, kKvCompareCaseless))));
    const char16_t units[] = u"xY";
    KvAutoString unicode;
    ASSERT_TRUE(KvStringCreateUnicodeWithChars(units, 2, unicode.OutRef()));
    EXPECT_EQ((Codes{'x', 'y'}), Codepoints(Walk(KvTextFilterCreateForString(unicode, kKvCompareCaseless))));
    KvAuto<KvDataRef> data;
    // The length is in bytes here: two units of two bytes each make 4.
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(units), 4, data.OutRef()));
    EXPECT_EQ((Codes{'x', 'Y'}),
              Codepoints(Walk(KvTextFilterCreateForData(data, kKvTextEncodingUTF16, kKvCompareExact))));
}

TEST(NativeConversion, BothDirections) {
    uint8_t byte = 0;
    EXPECT_TRUE(KvNativeCharFromUnicode(0x20AC, byte));
    EXPECT_EQ(0xDB, byte);
    // The function reports characters outside the native set by returning false, both below and
    // above 0xFFFF. The byte is not looked at after a failure.
    EXPECT_FALSE(KvNativeCharFromUnicode(0x0100, byte));
    EXPECT_FALSE(KvNativeCharFromUnicode(0x1F600, byte));
    EXPECT_EQ('?', KvNativeCharFromUnicodeOrQuestionMark(0x03B1));
    uint8_t bytes[3];
    uint32_t count = 0;
    // False tells that something had to be replaced, not that the work stopped. All three bytes
    // are written, with the underscore standing in for the Greek letter.
    EXPECT_FALSE(KvNativeCharsFromUnicode(u"a\u03B1\u00E9", 3, bytes, count, '_'));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(std::string("a_\x8E"), std::string(reinterpret_cast<char *>(bytes), 3));
    EXPECT_EQ(0x00C4, KvUnicodeCharFromNative(0x80));
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    // The conversions read the loaded table, so it must be reloaded after the record changes. The
    // euro sign then moves from 0xDB to 0x80.
    kv_string::LoadNativeCharset();
    EXPECT_TRUE(KvNativeCharFromUnicode(0x20AC, byte));
    EXPECT_EQ(0x80, byte);
    EXPECT_TRUE(KvNativeCharFromUnicode(0x0081, byte)) << "unassigned bytes stand for themselves";
    EXPECT_EQ(0x81, byte);
    KvUnichar units[2];
    KvUnicodeCharsFromNative(reinterpret_cast<const uint8_t *>("\x80\xE9"), 2, units);
    EXPECT_EQ(u"\u20AC\u00E9", std::u16string(units, 2));
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    kv_string::LoadNativeCharset();
}

TEST(Utf8Codec, DecodeAndEncode) {
    // Malformed input is dropped without a replacement character: a stray 0x80 between a and z
    // gives az, and a lead byte without its continuation disappears while the A after it is kept.
    struct Decode {
        std::string bytes;
        std::u16string units;
    } decodes[] = {
        {"\xC3\xA9", u"\u00E9"},          {"\xC3", u""},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, {"a\x80z", u"az"},
        {"\xE2\x82", u""},                 {"\xE2\x82\xAC!", u"\u20AC!"},
        {"\xC3" "A", u"A"},
    };
    for (const Decode &d : decodes) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(d.bytes.data());
        // With a null buffer the call only measures, and the second call must return the same
        // count.
        uint32_t count = KvUtf8Decode(bytes, uint32_t(d.bytes.size()), nullptr, 0);
        EXPECT_EQ(d.units.size(), count) << d.bytes;
        // The extra unit keeps the buffer non-empty even when the count is zero, and it is cut off
        // again before the comparison.
        std::u16string units(count + 1, u'\0');
        EXPECT_EQ(count, KvUtf8Decode(bytes, uint32_t(d.bytes.size()), units.data(), count + 1));
        units.resize(count);
        EXPECT_EQ(d.units, units);
    }
    // A lone surrogate is encoded as three bytes like any other unit in its range, although strict
    // UTF-8 forbids that.
    struct Encode {
        std::u16string units;
        std::string bytes;
    } encodes[] = {
        {u"\U0001F600", "\xF0\x9F\x98\x80"}, {u"\xDC00", "\xED\xB0\x80"}, {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Encode &e : encodes) {
        uint8_t bytes[16];
        uint32_t count = KvUtf8Encode(e.units.data(), uint32_t(e.units.size()), bytes, sizeof(bytes));
        EXPECT_EQ(e.bytes, std::string(reinterpret_cast<char *>(bytes), count));
        EXPECT_EQ(count, KvUtf8Encode(e.units.data(), uint32_t(e.units.size()), nullptr, 0));
    }
    // A capacity stops before the first character that does not fit.
    uint8_t small[3];
    // The a takes one byte and the euro sign needs three, 4 in all against a capacity of 3. The
    // result stops at 1 and no part of the second character is counted.
    EXPECT_EQ(1u, KvUtf8Encode(u"a\u20AC", 2, small, 3));
    KvUnichar one[1];
    // The code point needs a surrogate pair and there is room for one unit, so nothing is written
    // rather than half a pair.
    EXPECT_EQ(0u, KvUtf8Decode(reinterpret_cast<const uint8_t *>("\xF0\x9F\x98\x80"), 4, one, 1));
}

} // namespace
