// Property rows and their value types, through a small table whose accessors
// read and write one native slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../support/text_test_support.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// The accessors below share this one slot. A write through the table converts text and hands the
// result to a setter, which stores it here, and a read goes back through a getter. Tests also
// assign it directly to fake a native state or to see whether a refused write left it alone. It
// outlives a single test, so SetUp must zero it.
uint32_t g_native = 0;
// Counted by the setters, so a test can tell a write refused before the setter from one that
// stored an equal value.
int g_setter_calls = 0;

// Copies a full 32 bits whatever type the row names, so even the Int16 and UInt16 rows need
// storage of four bytes.
void GetNative(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = g_native;
}
// Reads 32 bits even for the Int16 row, so the number must arrive sign-extended: -5 comes in as
// 0xFFFFFFFB.
void SetNative(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    g_native = *static_cast<uint32_t *>(storage);
}
// On a read, storage holds a pointer that the caller has already aimed at room for a number. Zero
// in the slot stands for "no value" and is reported by nulling that pointer; another number is
// written through it, leaving the pointer as it was.
void GetOptional(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    uint32_t **pointer = static_cast<uint32_t **>(storage);
    if (g_native == 0)
        *pointer = nullptr;
    else
        **pointer = g_native;
}
// Absence looks different on a write: storage itself is null, with no second pointer level as in
// GetOptional. Null is stored as 0, which GetOptional then reads as absent again.
void SetOptional(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    g_native = storage == nullptr ? 0 : *static_cast<uint32_t *>(storage);
}
// Sets the flag alone and leaves the value part untouched, so a reader has to test isMixed before
// it looks at the value.
void GetMixed(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    static_cast<KvPropertyMixed *>(storage)->isMixed = true;
}

enum : KvPropertyId { kAlign = 297, kInk = 292, kSet = 1, kSmall = 2, kLayer = 459, kStyle = 661, kOpt = 3, kMix = 4 };

// The number beside a tag is a bit position, not a mask: bold at 0 gives 1, italic at 3 gives 8,
// and both together give 9.
const KvPropertyEnumElement kFlagElements[] = {{"bold", 0, false}, {"italic", 3, false}};
const KvPropertySetInfo kFlags = {"Test.Flags", 2, kFlagElements};

// The kAlign row has to stay first, because LookupWalksTheChain compares a result with
// &kBaseRows[0]. kInk differs from the rest in its two true flags, and a lookup that does not ask
// for the effective property misses it. kMix has no setter.
const KvPropertyInfo kBaseRows[] = {
    {kAlign, false, kKvPropertyTypeEnum, &kKvInterfaceTextAlignEnumInfo, GetNative, SetNative, false, false, 0},
    {kSet, false, kKvPropertyTypeSet, &kFlags, GetNative, SetNative, false, false, 0},
    {kSmall, false, kKvPropertyTypeInt16, nullptr, GetNative, SetNative, false, false, 0},
    {kLayer, false, kKvPropertyTypeCustom, &kKvInterfaceLayerCustomInfo, GetNative, SetNative, false, false, 0},
    {kStyle, false, kKvPropertyTypeCustom, &kKvInterfaceTextStyleCustomInfo, GetNative, SetNative, false, false, 0},
    {kOpt, false, kKvPropertyTypeOptionalUInt16, nullptr, GetOptional, SetOptional, false, false, 0},
    {kMix, false, kKvPropertyTypeMixedBool, nullptr, GetMixed, nullptr, false, false, 0},
    {kInk, true, kKvPropertyTypeEnum, &kKvInterfaceEncodingEnumInfo, GetNative, SetNative, true, false, 0},
};
const KvPropertyTable kBase = {nullptr, sizeof kBaseRows / sizeof kBaseRows[0], kBaseRows};
// Repeats the id kSmall with another type and no setter. The type shows which of the two rows a
// lookup found, and the null setter gives the test a property that cannot be written.
const KvPropertyInfo kDerivedRows[] = {
    {kSmall, false, kKvPropertyTypeUInt16, nullptr, GetNative, nullptr, false, false, 0},
};
// The first member links to the parent table, searched when an id is not among the rows here. The
// row count is a literal and must grow with kDerivedRows.
const KvPropertyTable kDerived = {&kBase, 1, kDerivedRows};

class PropertyTypesTest : public ::testing::Test {
protected:
    // Script state has to exist before the context is set up. A failure in the ASSERT ends SetUp
    // and keeps the test body from running, so nothing works on a half-built context.
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        g_native = 0;
        g_setter_calls = 0;
    }
    void TearDown() override { KvScriptStateFinalize(); }

    // Writes text through kBase as a script would. The error list is not cleared here, so failures
    // of several calls in one test pile up in Errors().
    bool Set(KvPropertyId id, const char *text, bool effective = false) {
        KvTaggedValue value;
        KvStringRef string;
        EXPECT_TRUE(KvStringCreateWithCString(text, string));
        // The tagged value takes over the string reference, which is why only the value is
        // released below and not the string as well.
        KvTaggedValueSetFromValueRef(value, string);
        // An error status left by an earlier refused write would otherwise carry over into this
        // call.
        context.status = kKvEngineStatusNormal;
        bool done = KvPropertyTableSetProperty(context, nullptr, &kBase, nullptr, 0, id, nullptr, effective, value);
        // Released after success and failure alike: the table call leaves ownership of the value
        // with the caller.
        KvTaggedValueRelease(value);
        return done;
    }

    // Reads through kBase and turns whatever kind the property yields into a string, so
    // enumerations, sets and numbers can be compared as text. A failure of the read or of the
    // coercion gives "<failed>", which differs from a property that reads as empty.
    std::string Get(KvPropertyId id, bool effective = false) {
        KvAutoTaggedValue value;
        context.status = kKvEngineStatusNormal;
        if (!KvPropertyTableGetProperty(context, nullptr, &kBase, nullptr, 0, id, nullptr, effective, *value))
            return "<failed>";
        KvTaggedValueSlot out;
        // Take ends the automatic release, since the coercion consumes the value it is given;
        // keeping both would release it twice.
        KvTaggedValue taken = value.Take();
        if (!context.coerceTaggedValue(taken.kind, taken.slot, kKvTaggedValueKindString, out))
            return "<failed>";
        KvAutoString string(static_cast<KvStringRef>(out.valueRef));
        std::u16string units = text_test::Text(string);
        // Narrows UTF-16 units to single bytes, which is enough only for the plain ASCII text
        // these tests compare.
        return std::string(units.begin(), units.end());
    }

    // Gives the accumulated errors as lines of three numbers, the first being the error code, in
    // the order they were raised. Reading does not clear them.
    std::string Errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        std::u16string units = text_test::Text(text);
        return std::string(units.begin(), units.end());
    }

    KvExecutionContext context{};
};

TEST_F(PropertyTypesTest, EnumerationsMatchCaselesslyAndReadTheFirstTag) {
    // The slot is still 0 from SetUp, and 0 is the value for "left".
    EXPECT_EQ(Get(kAlign), "left");
    EXPECT_TRUE(Set(kAlign, "CENTER"));
    EXPECT_EQ(g_native, 512u);
    EXPECT_EQ(Get(kAlign), "center");
    // A word outside the enumeration adds error 855 and stops short of the setter, so the 512 from
    // "CENTER" must still be there afterwards.
    EXPECT_FALSE(Set(kAlign, "middle"));
    EXPECT_EQ(Errors(), "855,0,0");
    EXPECT_EQ(g_native, 512u);
}

TEST_F(PropertyTypesTest, ExportOnlyTagsCannotBeSet) {
    // Seeds the slot directly, because the row's tag can be read but not written. Both calls pass
    // true for effective; without it the row would not be found and the refusal would prove
    // nothing about the tag.
    g_native = 1;
    EXPECT_EQ(Get(kInk, true), "unicode");
    EXPECT_FALSE(Set(kInk, "native", true));
    EXPECT_EQ(g_setter_calls, 0);
}

TEST_F(PropertyTypesTest, SetsSplitAtCommasAndMatchExactly) {
    struct Case {
        const char *text;
        uint32_t bits;
    };
    // Unknown words are skipped without an error: "bold,unknown" keeps bit 0 and gives 1. "Bold"
    // matches nothing because case counts here, unlike in enumerations. "italic,bold" gives 8 + 1
    // = 9 whatever the order of the words.
    const Case cases[] = {{"bold,unknown", 1}, {"Bold", 0}, {"", 0}, {"italic,bold", 9}};
    for (const Case &c : cases) {
        EXPECT_TRUE(Set(kSet, c.text)) << c.text;
        EXPECT_EQ(g_native, c.bits) << c.text;
    }
    // Relies on the last case having left 9 in the slot. The words come back in the order of
    // kFlagElements, not in the order they were written.
    EXPECT_EQ(Get(kSet), "bold,italic");
}

TEST_F(PropertyTypesTest, RangeChecksAndOptionalAndMixed) {
    // 70000 is above the Int16 limit of 32767. The check comes before the setter, hence the count
    // of 0 and the single 453 in the list.
    EXPECT_FALSE(Set(kSmall, "70000"));
    EXPECT_EQ(g_setter_calls, 0);
    EXPECT_EQ(Errors(), "453,0,0");
    EXPECT_TRUE(Set(kSmall, "-5"));
    // The slot is unsigned, so the stored bits are cast back to a signed number before comparing.
    EXPECT_EQ(int32_t(g_native), -5);

    // Zero makes GetOptional report no value, which reads as an empty string and not as "0".
    g_native = 0;
    EXPECT_EQ(Get(kOpt), "");
    EXPECT_TRUE(Set(kOpt, "12"));
    EXPECT_EQ(Get(kOpt), "12");
    // Starts from a nonzero number so that the 0 below can only come from the setter, called with
    // null storage for the empty text.
    g_native = 7;
    EXPECT_TRUE(Set(kOpt, ""));
    EXPECT_EQ(g_native, 0u);

    EXPECT_EQ(Get(kMix), "mixed");
}

TEST_F(PropertyTypesTest, CustomTypes) {
    // The layer type accepts words besides numbers, here ignoring case: "top" is stored as 32767
    // and "Bottom" as 1.
    EXPECT_TRUE(Set(kLayer, "top"));
    EXPECT_EQ(g_native, 32767u);
    EXPECT_TRUE(Set(kLayer, "Bottom"));
    EXPECT_EQ(g_native, 1u);
    // Digits followed by other characters are refused as a whole; the leading 3 is not taken on
    // its own.
    EXPECT_FALSE(Set(kLayer, "3x"));
    EXPECT_EQ(Errors(), "349,0,0");

    // A space after the comma is accepted on writing, but reading the style back joins the words
    // with a bare comma.
    EXPECT_TRUE(Set(kStyle, "bold, italic"));
    EXPECT_EQ(g_native, uint32_t(7 | 0x50 | 0x100));
    EXPECT_EQ(Get(kStyle), "bold,italic");
    EXPECT_TRUE(Set(kStyle, "plain"));
    EXPECT_EQ(Get(kStyle), "plain");
    // Clears what "plain" stored, so the 0 below shows that nothing was written. One unknown word
    // refuses the whole style, bold included, whereas the kSet row would just have skipped it.
    g_native = 0;
    EXPECT_FALSE(Set(kStyle, "bold,shiny"));
    EXPECT_EQ(g_native, 0u);
}

TEST_F(PropertyTypesTest, LookupWalksTheChain) {
    // Both tables have a row for kSmall. Finding the UInt16 one shows that the derived table is
    // searched before its parent.
    const KvPropertyInfo *row = KvPropertyTableLookup(&kDerived, kSmall, false, false, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, kKvPropertyTypeUInt16);
    // Comparing addresses shows that the lookup returns the parent's own row and not a copy.
    // Asking for the effective property still finds this ordinary row, while the plain request for
    // kInk below finds nothing.
    EXPECT_EQ(KvPropertyTableLookup(&kDerived, kAlign, true, false, 0), &kBaseRows[0]);
    EXPECT_EQ(KvPropertyTableLookup(&kDerived, kInk, false, false, 0), nullptr);
    EXPECT_EQ(KvPropertyTableLookup(&kDerived, kAlign, false, true, 0), nullptr);

    // A value of no kind owns nothing, so it can serve both failing calls without being released.
    KvTaggedValue value = KvTaggedValueNone();
    // The derived row hides the writable one in the base table. Its null setter makes the write
    // fail with 361 instead of falling back to the parent's row.
    EXPECT_FALSE(KvPropertyTableSetProperty(context, nullptr, &kDerived, nullptr, 0, kSmall, nullptr, false, value));
    EXPECT_FALSE(KvPropertyTableGetProperty(context, nullptr, &kDerived, nullptr, 0, 999, nullptr, false, value));
    EXPECT_EQ(Errors(), "361,0,0\n348,0,0");
    // Both failures show in the return value and the error list but leave the status normal, so a
    // caller that tested only the status would miss them.
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
}

TEST(TextStylePropertyType, FormatsAsWords) {
    struct Case {
        KvTextStyle style;
        const char *text;
    };
    // The words follow from how the bits differ from 85, which is 0x55. 87 is 0x57 and adds the
    // bit for bold; 0x100 and 0x1000 add italic and underline; 0x35 has 0x30 where plain has 0x50
    // and reads as condensed. Zero is no style at all and gives an empty string, not "plain".
    const Case cases[] = {{85, "plain"}, {0, ""}, {87, "bold"}, {85 | 0x1000 | 0x100, "italic,underline"},
                          {0x35, "condensed"}};
    for (const Case &c : cases) {
        KvAutoString string;
        ASSERT_TRUE(KvTextAttributeFormat(kKvTextPropertyStyle, 0, c.style, string.OutRef()));
        std::u16string units = text_test::Text(string);
        EXPECT_EQ(std::string(units.begin(), units.end()), c.text);
    }
}

// --- list and text-geometry types, through one-row tables ---------------------

std::vector<uint32_t> g_uints;
// These vectors are the native side of the list getters: a test fills one, and the getter hands
// out a fresh copy on each read.
std::vector<double> g_reals;
std::vector<KvPoint> g_points;
std::vector<std::string> g_strings;
// Serves both the point and the 32-bit rectangle. The list fixture does not reset the two quads,
// so a test has to fill them before it reads.
int32_t g_quad[4];
int16_t g_quad16[4];
bool g_mixed = false;
// What the last setter call received, as text. It is set to "<not called>" beforehand, because an
// empty list is also recorded as an empty string.
std::string g_written;

// Copies the source into a new array and gives it away with its count. No pointer is kept here, so
// the array belongs to whoever receives the list. An empty source still yields a non-null array,
// with a count of 0.
template <typename T>
void HandOut(void *storage, const std::vector<T> &source) {
    KvPropertyList &list = *static_cast<KvPropertyList *>(storage);
    T *elements = new T[source.size()];
    std::copy(source.begin(), source.end(), elements);
    list = KvPropertyList{uint32_t(source.size()), elements};
}
void GetUInts(KvExecutionContext &, const KvPropertyTarget &, void *storage) { HandOut(storage, g_uints); }
void GetReals(KvExecutionContext &, const KvPropertyTarget &, void *storage) { HandOut(storage, g_reals); }
void GetPoints(KvExecutionContext &, const KvPropertyTarget &, void *storage) { HandOut(storage, g_points); }
// The string references go into the list unreleased, so ownership of the strings passes to the
// receiver together with the array.
void GetStrings(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    std::vector<KvStringRef> strings;
    for (const std::string &text : g_strings) {
        KvStringRef string;
        EXPECT_TRUE(KvStringCreateWithCString(text.c_str(), string));
        strings.push_back(string);
    }
    HandOut(storage, strings);
}
// Unlike GetStrings, this hands over one list value and not a C array. The automatic strings
// release their references on return, so the list has to hold references of its own.
void GetProperList(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    std::vector<KvAutoString> strings;
    for (const std::string &text : g_strings) {
        KvAutoString string;
        EXPECT_TRUE(KvStringCreateWithCString(text.c_str(), string.OutRef()));
        strings.push_back(std::move(string));
    }
    std::vector<KvValueRef> values(strings.begin(), strings.end());
    KvProperListRef list;
    EXPECT_TRUE(KvProperListCreate(values.data(), uint32_t(values.size()), list));
    *static_cast<KvValueRef *>(storage) = list;
}
// Copies four numbers even when the row is a point and only the first two are read, so storage
// needs room for 16 bytes.
void GetQuad(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    std::copy(g_quad, g_quad + 4, static_cast<int32_t *>(storage));
}
void GetQuad16(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    std::copy(g_quad16, g_quad16 + 4, static_cast<int16_t *>(storage));
}
// Wraps another getter so that one accessor covers both states. When g_mixed is set the inner
// getter is skipped and the value is left unset; otherwise the inner getter gets the value part as
// its storage.
template <KvPropertyAccessor Getter>
void GetMaybeMixed(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvPropertyMixed &mixed = *static_cast<KvPropertyMixed *>(storage);
    mixed.isMixed = g_mixed;
    if (!g_mixed)
        Getter(context, target, mixed.value);
}

// The setters write what they received as text, elements separated by "|".
template <typename T, typename Format>
void Record(void *storage, Format format) {
    g_setter_calls++;
    const KvPropertyList &list = *static_cast<const KvPropertyList *>(storage);
    const T *elements = static_cast<const T *>(list.elements);
    // Cleared before the loop, so an empty list leaves "" and can be told from a setter that never
    // ran.
    g_written.clear();
    // Separators go between elements only, so empty strings stay countable: "a||b|" is four
    // elements, the second and the last of them empty.
    for (uint32_t i = 0; i < list.count; i++)
        g_written += (i > 0 ? "|" : "") + format(elements[i]);
}
void SetUInts(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    Record<uint32_t>(storage, [](uint32_t n) { return std::to_string(n); });
}
void SetReals(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The %g format drops trailing zeros, so 1.5 is recorded as "1.5" and 0 as "0". With its six
    // significant digits the result fits well within 32 characters.
    Record<double>(storage, [](double n) {
        char text[32];
        snprintf(text, sizeof text, "%g", n);
        return std::string(text);
    });
}
void SetPoints(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    Record<KvPoint>(storage, [](KvPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); });
}
void SetStrings(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    Record<KvStringRef>(storage, [](KvStringRef s) {
        std::u16string units = text_test::Text(s);
        return std::string(units.begin(), units.end());
    });
}
// Prints four numbers for points too. A point fills only the first two, so the expected "3 -4 0 0"
// relies on the rest of the storage being zero.
void SetQuad(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    const int32_t *q = static_cast<const int32_t *>(storage);
    g_written = std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " +
                std::to_string(q[3]);
}
void SetQuad16(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    const int16_t *q = static_cast<const int16_t *>(storage);
    g_written = std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " +
                std::to_string(q[3]);
}
void SetOptionalText(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    g_written = storage == nullptr ? "<none>" : std::to_string(*static_cast<uint32_t *>(storage));
}

class PropertyListTypesTest : public PropertyTypesTest {
protected:
    // The base SetUp comes first because it creates the script state and the context that the
    // helpers use.
    void SetUp() override {
        PropertyTypesTest::SetUp();
        g_uints = {};
        g_reals = {};
        g_points = {};
        g_strings = {};
        g_mixed = false;
        g_written = "<not called>";
    }

    // Reads a value of the given type through a table built for this one call. Row and table are
    // locals linked by pointers, which is enough because neither is used after the read. kOpt
    // serves merely as an id that matches the request.
    std::string GetAs(KvPropertyType type, KvPropertyAccessor getter) {
        KvPropertyInfo row = {kOpt, false, type, nullptr, getter, nullptr, false, false, 0};
        KvPropertyTable table = {nullptr, 1, &row};
        KvAutoTaggedValue value;
        context.status = kKvEngineStatusNormal;
        if (!KvPropertyTableGetProperty(context, nullptr, &table, nullptr, 0, kOpt, nullptr, false, *value))
            return "<failed>";
        KvTaggedValueSlot out;
        KvTaggedValue taken = value.Take();
        if (!context.coerceTaggedValue(taken.kind, taken.slot, kKvTaggedValueKindString, out))
            return "<failed>";
        KvAutoString string(static_cast<KvStringRef>(out.valueRef));
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    // What the setter received, or the error list when the write failed.
    std::string SetAs(KvPropertyType type, KvPropertyAccessor setter, const char *text) {
        KvPropertyInfo row = {kOpt, false, type, nullptr, GetUInts, setter, false, false, 0};
        KvPropertyTable table = {nullptr, 1, &row};
        KvAutoString string;
        EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
        KvTaggedValue value;
        KvTaggedValueSetFromValueRef(value, string.Take());
        context.status = kKvEngineStatusNormal;
        // The list is cleared here, unlike in Set, because many cases run in one test and each
        // failure text must hold only its own errors.
        g_executionErrors->clear();
        g_setter_calls = 0;
        g_written = "<not called>";
        bool done = KvPropertyTableSetProperty(context, nullptr, &table, nullptr, 0, kOpt, nullptr, false, value);
        KvTaggedValueRelease(value);
        if (done)
            return g_written;
        // Checked for every refused write: text that cannot be converted must be turned down as a
        // whole, before the setter sees any part of it.
        EXPECT_EQ(g_setter_calls, 0);
        return "error " + Errors();
    }
};

TEST_F(PropertyListTypesTest, ListsReadJoinedByTheirDelimiter) {
    // The values are picked for their printed forms. 4294967295 comes out as -1, since these lists
    // print as signed 32-bit numbers, and the point -32768,-32768 comes out as an empty line. The
    // empty string shows that empty elements keep their delimiter.
    g_uints = {1, 4294967295u, 0};
    g_reals = {1.5, -2};
    g_points = {{1, 2}, {-32768, -32768}, {3, 4}};
    g_strings = {"a", "", "b"};
    struct Case {
        KvPropertyType type;
        KvPropertyAccessor getter;
        const char *text;
    };
    const Case cases[] = {
        {kKvPropertyTypeLinesOfUInt, GetUInts, "1\n-1\n0"},
        {kKvPropertyTypeItemsOfUInt, GetUInts, "1,-1,0"},
        {kKvPropertyTypeMixedItemsOfUInt, GetMaybeMixed<GetUInts>, "1,-1,0"},
        {kKvPropertyTypeMixedLinesOfUInt, GetMaybeMixed<GetUInts>, "1\n-1\n0"},
        {kKvPropertyTypeLinesOfDouble, GetReals, "1.500000\n-2.000000"},
        {kKvPropertyTypeLinesOfPoint, GetPoints, "1,2\n\n3,4"},
        {kKvPropertyTypeLinesOfLoosePoint, GetPoints, "1,2\n\n3,4"},
        {kKvPropertyTypeLinesOfString, GetStrings, "a\n\nb"},
        {kKvPropertyTypeItemsOfStringReadOnly, GetStrings, "a,,b"},
        {kKvPropertyTypeLinesOfStringSplitByComma, GetStrings, "a\n\nb"},
        {kKvPropertyTypeItemsOfString, GetStrings, "a,,b"},
        {kKvPropertyTypeProperLinesOfString, GetProperList, "a\n\nb"},
        {kKvPropertyTypeProperItemsOfString, GetProperList, "a,,b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetAs(c.type, c.getter), c.text) << "type " << c.type;

    // An empty list has to read as empty text, with neither a delimiter nor a zero.
    g_uints = {};
    g_strings = {};
    for (KvPropertyType type : {kKvPropertyTypeItemsOfUInt, kKvPropertyTypeLinesOfUInt})
        EXPECT_EQ(GetAs(type, GetUInts), "") << "type " << type;
    EXPECT_EQ(GetAs(kKvPropertyTypeProperItemsOfString, GetProperList), "");

    // The vector is empty at this point, so "mixed" can only come from the flag.
    g_mixed = true;
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedItemsOfUInt, GetMaybeMixed<GetUInts>), "mixed");
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedLinesOfUInt, GetMaybeMixed<GetUInts>), "mixed");
}

TEST_F(PropertyListTypesTest, ListsWrittenAreSplitOrRefused) {
    struct Case {
        KvPropertyType type;
        KvPropertyAccessor setter;
        const char *text;
        // Either the text recorded by the setter or, for a refused write, "error " followed by the
        // error list.
        const char *received;
    };
    // A trailing delimiter ends the last number or point and adds none, so "1\n2\n" gives two,
    // while for strings it adds an empty element. Empty text gives no elements, but a lone line
    // feed gives one, read as 0. An empty line among points becomes -32768,-32768, matching how
    // that point is printed. "-1" wraps to 4294967295.
    const Case cases[] = {
        {kKvPropertyTypeLinesOfUInt, SetUInts, "1\n2\n", "1|2"},
        {kKvPropertyTypeLinesOfUInt, SetUInts, "", ""},
        {kKvPropertyTypeLinesOfUInt, SetUInts, "\n", "0"},
        {kKvPropertyTypeLinesOfUInt, SetUInts, "1\n\n3", "1|0|3"},
        {kKvPropertyTypeLinesOfUInt, SetUInts, "-1", "4294967295"},
        {kKvPropertyTypeLinesOfUInt, SetUInts, "1\nx", "error 453,0,0"},
        {kKvPropertyTypeItemsOfUInt, SetUInts, "3,5", "3|5"},
        {kKvPropertyTypeItemsOfUInt, SetUInts, "3\n5", "error 453,0,0"},
        {kKvPropertyTypeMixedItemsOfUInt, SetUInts, "7,8,", "7|8"},
        {kKvPropertyTypeLinesOfDouble, SetReals, "1.5\n\n-2", "1.5|0|-2"},
        {kKvPropertyTypeLinesOfDouble, SetReals, "1.5\nhalf", "error 453,0,0"},
        {kKvPropertyTypeLinesOfPoint, SetPoints, "1,2\n\n3,4\n", "1,2|-32768,-32768|3,4"},
        {kKvPropertyTypeLinesOfPoint, SetPoints, "1,2\nz", "error 849,0,0"},
        {kKvPropertyTypeLinesOfLoosePoint, SetPoints, "1,2\n3,4", "1,2|3,4"},
        {kKvPropertyTypeLinesOfLoosePoint, SetPoints, "1,2\n\n3,4", "1,2|-32768,-32768|3,4"},
        {kKvPropertyTypeLinesOfString, SetStrings, "a\n\nb\n", "a||b|"},
        {kKvPropertyTypeLinesOfStringSplitByComma, SetStrings, "a,b\nc", "a|b\nc"},
        {kKvPropertyTypeItemsOfString, SetStrings, "a,,b", "a||b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SetAs(c.type, c.setter, c.text), c.received) << "type " << c.type << " text " << c.text;
}

TEST_F(PropertyListTypesTest, PointsAndRectanglesGivenAsText) {
    // 70000 and 300000 do not fit in 16 bits, so they show that the point and the 32-bit rectangle
    // travel as 32-bit numbers.
    g_quad[0] = -5, g_quad[1] = 70000, g_quad[2] = 300000, g_quad[3] = 4;
    g_quad16[0] = 1, g_quad16[1] = -2, g_quad16[2] = 3, g_quad16[3] = 4;
    EXPECT_EQ(GetAs(kKvPropertyTypeInt16Point, GetQuad), "-5,70000");
    EXPECT_EQ(GetAs(kKvPropertyTypeInt16Rectangle, GetQuad16), "1,-2,3,4");
    EXPECT_EQ(GetAs(kKvPropertyTypeInt32Rectangle, GetQuad), "-5,70000,300000,4");

    struct Case {
        KvPropertyType type;
        KvPropertyAccessor setter;
        const char *text;
        const char *received;
    };
    // Too few numbers are refused and not filled up with zeros: a point with one gives 853, a
    // rectangle with two or three gives 854.
    const Case cases[] = {
        {kKvPropertyTypeInt16Point, SetQuad, "3,-4", "3 -4 0 0"},
        {kKvPropertyTypeInt16Point, SetQuad, "3", "error 853,0,0"},
        {kKvPropertyTypeInt16Rectangle, SetQuad16, "1,2,3,4", "1 2 3 4"},
        {kKvPropertyTypeInt16Rectangle, SetQuad16, "1,2,3", "error 854,0,0"},
        {kKvPropertyTypeInt32Rectangle, SetQuad, "1,2,300000,4", "1 2 300000 4"},
        {kKvPropertyTypeInt32Rectangle, SetQuad, "1,2", "error 854,0,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SetAs(c.type, c.setter, c.text), c.received) << "type " << c.type << " text " << c.text;
}

TEST_F(PropertyListTypesTest, FurtherMixedForms) {
    g_native = 9;
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedUInt16ReadOnly, GetMaybeMixed<GetNative>), "9");
    // Stored as 4294967293; the signed type has to read the same 32 bits as -3.
    g_native = uint32_t(-3);
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedOptionalInt32, GetMaybeMixed<GetOptional>), "-3");
    g_native = 4000000000u;
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedOptionalUInt32, GetMaybeMixed<GetOptional>), "4000000000");
    // Zero makes the inner GetOptional null its pointer, which gives empty text although the value
    // is not mixed.
    g_native = 0;
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedOptionalUInt32, GetMaybeMixed<GetOptional>), "");
    // The slot still holds 0, so this also shows that the mixed flag wins over a missing value.
    g_mixed = true;
    EXPECT_EQ(GetAs(kKvPropertyTypeMixedOptionalInt32, GetMaybeMixed<GetOptional>), "mixed");

    EXPECT_EQ(SetAs(kKvPropertyTypeMixedOptionalUInt32, SetOptionalText, ""), "<none>");
    EXPECT_EQ(SetAs(kKvPropertyTypeMixedOptionalUInt32, SetOptionalText, "4000000000"), "4000000000");
}

TEST_F(PropertyListTypesTest, ReadOnlyTypesNeverReachASetter) {
    for (KvPropertyType type : {kKvPropertyTypeProperLinesOfString, kKvPropertyTypeProperItemsOfString,
                                kKvPropertyTypeItemsOfStringReadOnly, kKvPropertyTypeMixedUInt32,
                                kKvPropertyTypeMixedUInt16ReadOnly, kKvPropertyTypeMixedOptionalInt32,
                                kKvPropertyTypeMixedLinesOfUInt}) {
        // The row does carry a setter, so it is the type itself that refuses. Nothing is added to
        // the error list, which leaves the bare "error ", and the failure shows in the status
        // instead. A row without a setter behaves the other way round, as LookupWalksTheChain
        // shows.
        EXPECT_EQ(SetAs(type, SetUInts, "1"), "error ") << "type " << type;
        EXPECT_EQ(context.status, kKvEngineStatusError) << "type " << type;
    }
}

} // namespace
