// Custom property value types of the interface, through their parse and
// format operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/text_test_support.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/existence_ops.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Holds one script state and one context for each test. The helpers turn results into plain
// strings, with failures as "error" and the recorded text, so a table can list good and bad input
// in one column.
class InterfaceCustomTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs without the
        // script state.
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override { KvScriptStateFinalize(); }

    // Reading the errors also empties the list; otherwise the next row of a table would report
    // this row's error along with its own. The UTF-16 units are narrowed one by one, which suits
    // ASCII text only.
    std::string Errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        std::u16string units = text_test::Text(text);
        g_executionErrors->clear();
        return std::string(units.begin(), units.end());
    }

    // The version read, or the errors recorded.
    std::string ParseVersion(const std::string &text) {
        KvAutoString string;
        // The length is passed along instead of relying on a terminator, so a NUL inside the text
        // reaches the parser. StackFileVersionTextEndsAtNul depends on this.
        EXPECT_TRUE(KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()),
                                                  uint32_t(text.size()), string.OutRef()));
        // The context is shared by all rows, so the error status of an earlier row has to be taken
        // back first.
        context.status = kKvEngineStatusNormal;
        uint32_t version = 0;
        if (!KvInterfaceStackFileVersionParse(context, string, version)) {
            // A refusal has to show in two ways, by the false return and by the status of the
            // context.
            EXPECT_EQ(context.status, uint32_t(kKvEngineStatusError)) << text;
            return "error " + Errors();
        }
        return std::to_string(version);
    }

    // The failure text contains no digits, so it can never be mistaken for a version that a table
    // expects.
    std::string FormatVersion(uint32_t version) {
        KvAutoString string;
        if (!KvInterfaceStackFileVersionFormat(context, version, string.OutRef()))
            return "<failed>";
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    // The caller owns the string returned and has to release it; most tests do so by handing it
    // straight to a KvAutoString.
    KvStringRef Text(const char *text) {
        KvStringRef string = nullptr;
        EXPECT_TRUE(KvStringCreateWithCString(text, string));
        return string;
    }

    static std::string Ascii(KvStringRef string) {
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    // How the custom type reads the text back, or the errors recorded.
    std::string RoundTrip(const KvPropertyCustomInfo &info, const char *text) {
        // Raw memory for a value whose type only the descriptor knows, zeroed and aligned to 8. A
        // custom type larger than 32 bytes needs this raised before it can be tested here.
        alignas(8) unsigned char storage[32] = {};
        KvAutoString string(Text(text));
        context.status = kKvEngineStatusNormal;
        info.parse(context, string, storage);
        // After a failed parse the function leaves before format and free, so these two run only
        // on a value that was really read.
        if (context.isFailed())
            return "error " + Errors();
        KvAutoString back;
        info.format(context, storage, back.OutRef());
        // The text in back is a string of its own, so the stored value can be freed before that
        // text is returned.
        info.free(context, storage);
        return context.isFailed() ? "<format failed>" : Ascii(back);
    }

    KvExecutionContext context{};
};

TEST_F(InterfaceCustomTypesTest, StackFileVersionTexts) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // The parts weigh 1000, 100 and 10: "2.4.1" is 2000 + 400 + 10 = 2410. The range runs from
    // above "2.3" up to "8.1", so "8.1.1" with 8110 is already too high. At least two parts are
    // needed, which is why "7" is refused. In 32 bits 4294967301 would wrap to 5, and 42949673 *
    // 100 to 4, and both texts would then pass as versions in range.
    const Case cases[] = {
        {"2.4", "2400"},
        {"5.5", "5500"},
        {"8.1", "8100"},
        {"2.4.1", "2410"},
        {"7.0.5", "7050"},
        {" 5.5", "5500"},
        {"5.5junk", "5500"},
        {"8.1.1", "error 632,0,0"},
        {"2.3", "error 632,0,0"},
        {"7", "error 632,0,0"},
        {"", "error 632,0,0"},
        {"seven.one", "error 632,0,0"},
        {"7,1", "error 632,0,0"},
        // Numbers beyond 32 bits refuse the text instead of wrapping into range.
        {"4294967301.0", "error 632,0,0"},
        {"5.42949673", "error 632,0,0"},
        {"5.5.4294967296", "error 632,0,0"},
        {"99999999999999999999.5", "error 632,0,0"},
        {"2147483647.2147483647.2147483647", "error 632,0,0"},
        {"-2147483648.-2147483648", "error 632,0,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
}

TEST_F(InterfaceCustomTypesTest, StackFileVersionTextEndsAtNul) {
    // The length 6 is given by hand because a plain literal would end at the NUL. Were the NUL
    // skipped, the text would read as 5.5.1 and give 5510.
    EXPECT_EQ(ParseVersion(std::string("5.5\0.1", 6)), "5500");
    // Only "5" is left before the NUL, and a single number is no version, just as "7" is refused
    // above.
    EXPECT_EQ(ParseVersion(std::string("5\0.5", 4)), "error 632,0,0");
}

TEST_F(InterfaceCustomTypesTest, StackFileVersionsReadBack) {
    struct Case {
        uint32_t version;
        const char *expected;
    };
    // The way back splits the number again: 2410 gives 2, 4 and 1. A third part of zero is
    // dropped, as in 8100, but a zero in the middle has to stay, as in 7050, or the 5 would move
    // up a place.
    const Case cases[] = {{2410, "2.4.1"}, {8100, "8.1"}, {5500, "5.5"}, {7050, "7.0.5"}, {2400, "2.4"}};
    for (const Case &c : cases)
        EXPECT_EQ(FormatVersion(c.version), c.expected) << c.version;
}

TEST_F(InterfaceCustomTypesTest, StackFileVersionDescriptorRoundTrips) {
    const KvPropertyCustomInfo &info = kKvInterfaceStackFileVersionCustomInfo;
    EXPECT_STREQ(info.name, "Interface.StackFileVersion");
    // Has to match the uint32_t used as storage below, as parse and format see it only through a
    // bare pointer.
    EXPECT_EQ(info.size, 4u);
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("2.4.1", text.OutRef()));
    uint32_t storage = 0;
    // Goes through the descriptor's own functions, as code that knows nothing of the value's type
    // would. The stored number is checked in between, so two mistakes that cancel each other out
    // cannot pass.
    info.parse(context, text, &storage);
    EXPECT_EQ(storage, 2410u);
    KvAutoString back;
    info.format(context, &storage, back.OutRef());
    std::u16string units = text_test::Text(back);
    EXPECT_EQ(std::string(units.begin(), units.end()), "2.4.1");
}

TEST_F(InterfaceCustomTypesTest, BackdropsReadBack) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // Empty text and 0 both mean no backdrop, and the word is read in any case but always comes
    // back in lower case. Numbers are patterns; everything else has to be a colour.
    const Case cases[] = {
        {"None", "none"}, {"NONE", "none"}, {"", "none"},   {"0", "none"},  {"12", "12"},
        {"164", "164"},   {"500", "500"},   {"red", "red"}, {"255,0,0", "255,0,0"},
        {"no such colour", "error 415,0,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundTrip(kKvInterfaceBackdropCustomInfo, c.text), c.expected) << c.text;
}

// Small pattern numbers are moved up by 136 when stored, so 12 becomes 148; 500 is stored as it
// is. BackdropsReadBack shows that formatting undoes the move, since "12" comes back as "12".
TEST_F(InterfaceCustomTypesTest, BuiltInBackdropPatternsAreStoredFrom137) {
    KvInterfaceBackdrop backdrop;
    KvAutoString twelve(Text("12")), big(Text("500"));
    ASSERT_TRUE(KvInterfaceBackdropParse(context, twelve, backdrop));
    EXPECT_EQ(backdrop.kind, kKvInterfaceBackdropPattern);
    EXPECT_EQ(backdrop.pattern, 148u);
    ASSERT_TRUE(KvInterfaceBackdropParse(context, big, backdrop));
    EXPECT_EQ(backdrop.pattern, 500u);
}

TEST_F(InterfaceCustomTypesTest, NamedColoursKeepTheirNames) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // The name comes back as typed, capital included. Three numbers have no name to keep and are
    // written from the channels. Empty text stays empty here, while a backdrop turns it into
    // "none".
    const Case cases[] = {
        {"red", "red"}, {"Red", "Red"}, {"255,0,0", "255,0,0"}, {"", ""}, {"bogus", "error 415,0,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundTrip(kKvInterfaceNamedColorCustomInfo, c.text), c.expected) << c.text;
}

TEST_F(InterfaceCustomTypesTest, NamedColoursCompareByNameOrByChannels) {
    struct Case {
        const char *first;
        const char *second;
        bool equal;
    };
    // Red by name and 255,0,0 are the same colour but not equal, because one has a name and the
    // other has not. Two names are compared without regard to case, and two nameless colours by
    // their channels.
    const Case cases[] = {
        {"red", "255,0,0", false}, {"red", "RED", true},           {"255,0,0", "255,0,0", true},
        {"255,0,0", "0,0,0", false}, {"red", "blue", false},
    };
    for (const Case &c : cases) {
        KvAutoString first(Text(c.first)), second(Text(c.second));
        KvInterfaceNamedColor a, b;
        ASSERT_TRUE(KvInterfaceNamedColorParse(context, first, a));
        ASSERT_TRUE(KvInterfaceNamedColorParse(context, second, b));
        EXPECT_EQ(KvInterfaceNamedColorEqual(a, b), c.equal) << c.first << " / " << c.second;
        // Parsing leaves a name in the record that belongs to the record, so each one that was
        // parsed needs its own release.
        KvInterfaceNamedColorRelease(a);
        KvInterfaceNamedColorRelease(b);
    }
}

TEST_F(InterfaceCustomTypesTest, NamedColourAssignmentReplacesTheName) {
    KvAutoString red(Text("red"));
    KvInterfaceNamedColor record;
    ASSERT_TRUE(KvInterfaceNamedColorParse(context, red, record));
    KvColor slot{1, 2, 3};
    // The test hands its one reference to "old" over through this variable, and afterwards
    // releases only what it finds there.
    KvStringRef name = Text("old");
    KvInterfaceNamedColorAssign(record, slot, name);
    // The name has moved out of the record into the variable. If the record still pointed at it,
    // clearing the record and releasing the variable would both let go of the same string.
    EXPECT_EQ(record.name, nullptr);
    EXPECT_EQ(Ascii(name), "red");
    // Channels have 16 bits, so a full 255 is stored as 255 * 257 = 65535.
    EXPECT_EQ(slot.red, 65535);
    EXPECT_EQ(slot.green, 0);
    KvValueRelease(name);
    // Also shows that clearing works on a record whose name is already gone.
    KvInterfaceNamedColorClear(record);
    EXPECT_EQ(record.name, nullptr);
    EXPECT_EQ(record.red, 0);
}

TEST_F(InterfaceCustomTypesTest, TabStops) {
    struct Case {
        bool relative;
        std::vector<uint32_t> values;
        const char *expected;
    };
    // Relative values are widths that add up: 10, 10 + 20 = 30, 30 + 5 = 35. Otherwise values are
    // positions, but one that falls behind the stop before it is added to that stop: 5 after 20
    // gives 25. That is why 60000, 10000 fails too, as it would reach 70000. The limit itself is
    // still allowed: 65000 + 535 = 65535.
    const Case cases[] = {
        {false, {10, 20, 5}, "10,20,25"},
        {true, {10, 20, 5}, "10,30,35"},
        {false, {}, ""},
        {false, {65535}, "65535"},
        {false, {65536}, "error 453,0,0"},
        {false, {10, 70000}, "error 453,0,0"},
        // A stop computed past 65,535 is refused rather than wrapped.
        {true, {65000, 1000}, "error 453,0,0"},
        {false, {60000, 10000}, "error 453,0,0"},
        {true, {65000, 535}, "65000,65535"},
    };
    for (const Case &c : cases) {
        context.status = kKvEngineStatusNormal;
        // Filled in by the conversion and owned by the caller afterwards, hence the delete[] on
        // the success path. For an empty list the loop does not touch it.
        uint16_t *stops = nullptr;
        std::string got;
        if (!KvInterfaceConvertTabStops(context, c.relative, c.values.data(), uint32_t(c.values.size()), stops)) {
            got = "error " + Errors();
        } else {
            for (size_t i = 0; i < c.values.size(); i++)
                got += (i == 0 ? "" : ",") + std::to_string(stops[i]);
            delete[] stops;
        }
        EXPECT_EQ(got, c.expected) << c.values.size();
    }
}

TEST_F(InterfaceCustomTypesTest, ValuePredicates) {
    struct Case {
        const char *text;
        bool color;
        bool point;
        bool rectangle;
    };
    // The count of numbers decides: two make a point, three a colour, four a rectangle. No row
    // fits more than one of the kinds.
    const Case cases[] = {
        {"red", true, false, false},       {"255,0,0", true, false, false}, {"10,20", false, true, false},
        {"1,2,3,4", false, false, true},   {"nothing", false, false, false},
    };
    for (const Case &c : cases) {
        KvAutoString text(Text(c.text));
        // None of these has a starting value, so each operation must write its answer also when
        // the text does not fit.
        bool color, notColor, point, notPoint, rectangle, notRectangle;
        KvInterfaceEvalIsColor(context, text, color);
        KvInterfaceEvalIsNotColor(context, text, notColor);
        KvInterfaceEvalIsPoint(context, text, point);
        KvInterfaceEvalIsNotPoint(context, text, notPoint);
        KvInterfaceEvalIsRectangle(context, text, rectangle);
        KvInterfaceEvalIsNotRectangle(context, text, notRectangle);
        EXPECT_EQ(color, c.color) << c.text;
        EXPECT_EQ(point, c.point) << c.text;
        EXPECT_EQ(rectangle, c.rectangle) << c.text;
        // The negated operators are functions of their own, so each is checked to give the
        // opposite answer for the same text.
        EXPECT_NE(color, notColor) << c.text;
        EXPECT_NE(point, notPoint) << c.text;
        EXPECT_NE(rectangle, notRectangle) << c.text;
    }
}

TEST_F(InterfaceCustomTypesTest, WithinTakesTheLeftAndTopEdgesOnly) {
    const KvRectangle rectangle{10, 10, 10, 10};
    struct Case {
        KvPoint point;
        bool within;
    };
    // The rectangle starts at 10 and is 10 wide and high, so it covers 10 to 19. The point 20 = 10
    // + 10 is the first one outside, and 9,15 misses by its horizontal position alone.
    const Case cases[] = {{{10, 10}, true}, {{19, 19}, true}, {{20, 20}, false}, {{9, 15}, false}};
    for (const Case &c : cases) {
        bool within, notWithin;
        KvInterfaceEvalIsWithin(context, c.point, rectangle, within);
        KvInterfaceEvalIsNotWithin(context, c.point, rectangle, notWithin);
        EXPECT_EQ(within, c.within) << c.point.x << "," << c.point.y;
        EXPECT_NE(within, notWithin);
    }
}

} // namespace
