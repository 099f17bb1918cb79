// Pickles: byte-exact varints and tagged encodings, schema records that
// round-trip, and hostile input that fails cleanly with the record released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_pickle_names.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_set.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks pickles against hand-written bytes and in round trips. A schema describes a record by
// field kinds and offsets; Write turns a record into bytes through a memory stream, and Read
// clears a record and fills it from either a memory stream or a blind one that cannot tell what
// remains. What was read belongs to the record until KvPickleRelease, while the records given to
// Write mostly borrow their values from wrappers in the test. A failed read must return false with
// no error pending and leave nothing in the record that needs a release.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives the bare bytes with neither length nor terminator; callers put the count in front
// themselves.
Bytes Text(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// --- schemas ---------------------------------------------------------------

struct ValueRecord {
    KvValueRef value;
};
// Each entry gives kind, name, offset, the offset of a count for arrays, and extra data for the
// kind. The entry of kind End closes the table, so it has to stay last.
const KvPickleField kValueFields[] = {
    {kKvPickleFieldKindValue, "value", offsetof(ValueRecord, value), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kValueSchema = {sizeof(ValueRecord), kValueFields};

// The smallest record: a field of this kind is a bare varint without a tag, which lets the varint
// tests compare plain bytes.
struct IntegerRecord {
    uint32_t integer;
};
const KvPickleField kIntegerFields[] = {
    {kKvPickleFieldKindUInteger, "integer", offsetof(IntegerRecord, integer), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kIntegerSchema = {sizeof(IntegerRecord), kIntegerFields};

// Serves as the element of a record array, where the elements lie one after another in a single
// block.
struct Point {
    uint32_t x;
    KvStringRef label;
};
const KvPickleField kPointFields[] = {
    {kKvPickleFieldKindUInteger, "x", offsetof(Point, x), 0, nullptr},
    {kKvPickleFieldKindString, "label", offsetof(Point, label), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kPointSchema = {sizeof(Point), kPointFields};

struct NumberShape {
    int32_t tag;
    uint32_t number;
};
// The tag has to sit at the same offset as in NumberShape, since kShapeInfo gives one tag offset
// for both shapes.
struct ValueShape {
    int32_t tag;
    KvValueRef value;
};
// The tag is not listed as a field: the variant array itself puts it in front of the element, and
// it picks the schema for the rest.
const KvPickleField kNumberShapeFields[] = {
    {kKvPickleFieldKindUInteger, "number", offsetof(NumberShape, number), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleField kValueShapeFields[] = {
    {kKvPickleFieldKindValue, "value", offsetof(ValueShape, value), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kNumberShapeSchema = {sizeof(NumberShape), kNumberShapeFields};
const KvPickleSchema kValueShapeSchema = {sizeof(ValueShape), kValueShapeFields};
// Tags 3 and -1 have an entry but no schema, while a tag such as 9 has no entry; both situations
// must fail.
const KvPickleVariant kShapeVariants[] = {
    {1, &kNumberShapeSchema},
    {2, &kValueShapeSchema},
    {3, nullptr},
    {-1, nullptr},
};
const KvPickleVariantInfo kShapeInfo = {offsetof(NumberShape, tag), kShapeVariants};

// Every field kind once, with a kind the codec does not know in the middle.
struct Everything {
    uint8_t byte;
    uint32_t uinteger;
    uint32_t enumeration;
    KvValueRef value;
    KvStringRef string;
    KvNameRef name;
    KvTypeInfoRef typeinfo;
    uint8_t *bytes;
    uint32_t byteCount;
    uint32_t *integers;
    uint32_t integerCount;
    KvValueRef *values;
    uint32_t valueCount;
    KvNameRef *names;
    uint32_t nameCount;
    KvTypeInfoRef *types;
    uint32_t typeCount;
    Point *points;
    uint32_t pointCount;
    // An array of pointers, because the shapes are different structs; the points above are stored
    // inline.
    void **shapes;
    uint32_t shapeCount;
    // Described with kind 99, which the codec does not know, so it must be neither written nor
    // read.
    uint32_t untouched;
};
#define FIELD(kind, member) {kind, #member, offsetof(Everything, member), 0, nullptr}
// An array field needs two offsets, one for the pointer and one for the count stored beside it.
#define ARRAY(kind, member, count, extra) {kind, #member, offsetof(Everything, member), offsetof(Everything, count), extra}
// The encoding follows the order of this table and not the order of the struct, so moving an entry
// changes the bytes.
const KvPickleField kEverythingFields[] = {
    FIELD(kKvPickleFieldKindByte, byte),
    FIELD(kKvPickleFieldKindUInteger, uinteger),
    FIELD(kKvPickleFieldKindEnumeration, enumeration),
    FIELD(kKvPickleFieldKindValue, value),
    FIELD(kKvPickleFieldKindString, string),
    FIELD(kKvPickleFieldKindName, name),
    FIELD(99, untouched),
    FIELD(kKvPickleFieldKindTypeInfo, typeinfo),
    ARRAY(kKvPickleFieldKindBytes, bytes, byteCount, nullptr),
    ARRAY(kKvPickleFieldKindUIntegerArray, integers, integerCount, nullptr),
    ARRAY(kKvPickleFieldKindValueArray, values, valueCount, nullptr),
    ARRAY(kKvPickleFieldKindNameArray, names, nameCount, nullptr),
    ARRAY(kKvPickleFieldKindTypeInfoArray, types, typeCount, nullptr),
    ARRAY(kKvPickleFieldKindRecordArray, points, pointCount, &kPointSchema),
    ARRAY(kKvPickleFieldKindVariantArray, shapes, shapeCount, &kShapeInfo),
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
#undef FIELD
#undef ARRAY
const KvPickleSchema kEverythingSchema = {sizeof(Everything), kEverythingFields};

// --- streams ---------------------------------------------------------------

template <typename Record>
Bytes Write(const KvPickleSchema &schema, const Record &record, bool expectSuccess = true) {
    KvAuto<KvStreamRef> stream;
    EXPECT_TRUE(KvMemoryOutputStreamCreate(stream.OutRef()));
    // A failed write does not end the helper. The bytes written up to then are still returned,
    // which lets tests check how far it came.
    EXPECT_EQ(KvPickleWrite(stream, &schema, &record), expectSuccess);
    void *buffer = nullptr;
    size_t length = 0;
    KvMemoryOutputStreamFinish(stream, buffer, length);
    // The finished buffer belongs to the caller, so it is copied into the vector and then freed.
    Bytes bytes(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + length);
    free(buffer);
    return bytes;
}

// A read-only stream that cannot tell how many bytes remain.
struct BlindState {
    // Borrowed from the vector given to StreamOver, which must outlive the stream.
    const uint8_t *bytes;
    size_t length;
    size_t position;
};
bool BlindRead(KvStreamRef stream, void *r_buffer, size_t count) {
    BlindState &state = *static_cast<BlindState *>(KvStreamGetExtraBytesPtr(stream));
    // Comparing with the rest by subtraction cannot overflow, since position never passes length,
    // whereas position + count could wrap for a huge count.
    if (state.length - state.position < count)
        return false;
    // An empty vector may have a null data pointer, and memcpy must not be given one even for zero
    // bytes.
    if (count != 0)
        memcpy(r_buffer, state.bytes + state.position, count);
    // Moves on only after a complete copy, so a refused read leaves the position where it was.
    state.position += count;
    return true;
}
// The state owns nothing, as its bytes are borrowed, so there is nothing to free.
void NoDestroy(KvStreamRef) {}
const KvStreamCallbacks kBlindCallbacks = {NoDestroy, nullptr, nullptr, BlindRead, nullptr, nullptr,
                                           nullptr,   nullptr, nullptr, nullptr,   nullptr};

KvAuto<KvStreamRef> StreamOver(const Bytes &bytes, bool blind) {
    KvAuto<KvStreamRef> stream;
    if (blind) {
        // Asks for extra bytes in the stream object, and the state is then assigned into that
        // space.
        EXPECT_TRUE(KvStreamCreate(&kBlindCallbacks, sizeof(BlindState), stream.OutRef()));
        *static_cast<BlindState *>(KvStreamGetExtraBytesPtr(stream)) = {bytes.data(), bytes.size(), 0};
    } else {
        EXPECT_TRUE(KvMemoryInputStreamCreate(bytes.data(), bytes.size(), stream.OutRef()));
    }
    return stream;
}

// Clears the record before the read, so that fields the codec skips are zero and can be told from
// fields it filled. The clearing does not release anything: a record that still holds values must
// go through KvPickleRelease before it is read into again.
template <typename Record>
bool Read(const KvPickleSchema &schema, const Bytes &bytes, Record &r_record, bool blind = false) {
    auto stream = StreamOver(bytes, blind);
    memset(&r_record, 0, sizeof r_record);
    return KvPickleRead(stream, &schema, &r_record);
}

// Compares the bytes of the whole struct, padding included, so it suits records that were cleared
// with memset, as Read does.
template <typename Record>
bool IsAllZero(const Record &record) {
    Record zero;
    memset(&zero, 0, sizeof zero);
    return memcmp(&zero, &record, sizeof record) == 0;
}

// Released records keep their scalar fields; everything they held is gone.
bool HoldsNothing(Everything record) {
    // The record came in by value, so resetting the scalars does not touch the caller's copy.
    record.byte = 0;
    record.uinteger = 0;
    record.enumeration = 0;
    return IsAllZero(record);
}

// --- values ----------------------------------------------------------------

KvAutoValue Integer(int32_t integer) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithInteger(integer, number));
    // The wrapper takes over the reference from the creation without adding one. Shared constants
    // therefore have to be retained before they are wrapped.
    return KvAutoValue(number);
}

KvAutoValue Real(double real) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(real, number));
    return KvAutoValue(number);
}

// Takes the length from the string object, so the count passed is in UTF-8 bytes and not in
// characters.
KvAutoValue Utf8String(const std::string &text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                        kKvTextEncodingUTF8, false, string));
    return KvAutoValue(string);
}

KvAutoValue DataOf(const Bytes &bytes) {
    KvDataRef data = nullptr;
    EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data));
    return KvAutoValue(data);
}

// The elements are borrowed. The nested list below even passes one from a temporary wrapper, so
// the list must hold its own references.
KvAutoValue ListOf(std::initializer_list<KvValueRef> elements) {
    std::vector<KvValueRef> values(elements);
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListCreate(values.data(), uint32_t(values.size()), list));
    return KvAutoValue(list);
}

// Writes the length as a single byte, which is a valid varint up to 127; a longer name would need
// a second byte.
Bytes NameBytes(const char *text) {
    Bytes bytes = {uint8_t(strlen(text))};
    bytes.insert(bytes.end(), text, text + strlen(text));
    return bytes;
}

// --- varints ---------------------------------------------------------------

TEST(PickleVarint, WritesAndReadsByteExact) {
    // A varint carries seven bits a byte, lowest first, and the top bit says that more follows.
    // 300 is 2 * 128 + 44, so it becomes 44 with the top bit set, 0xAC, and then 0x02. The largest
    // value needs a fifth byte with its last four bits.
    const struct {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto &c : cases) {
        IntegerRecord record = {c.value};
        EXPECT_EQ(Write(kIntegerSchema, record), c.bytes) << c.value;
        // Memory streams are decoded in place, other streams byte by byte.
        for (bool blind : {false, true}) {
            IntegerRecord read;
            ASSERT_TRUE(Read(kIntegerSchema, c.bytes, read, blind));
            EXPECT_EQ(read.integer, c.value);
        }
    }
}

TEST(PickleVarint, RejectsMoreThanFiveBytesAndShortInput) {
    // In the first two inputs the fifth byte still announces another one. The third breaks off
    // after a byte that promises more, and the last is empty.
    for (const Bytes &bytes : {Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
                               Bytes{0x80}, Bytes{}}) {
        for (bool blind : {false, true}) {
            IntegerRecord read;
            EXPECT_FALSE(Read(kIntegerSchema, bytes, read, blind));
            EXPECT_FALSE(KvErrorIsPending());
        }
    }
}

// --- tagged values ---------------------------------------------------------

struct ValueCase {
    // Owns its value, so the tests can put the plain pointer into a record for as long as the case
    // lives.
    const char *name;
    KvAutoValue value;
    Bytes bytes;
};

std::vector<ValueCase> ValueCases() {
    KvAutoValue trueEntry;
    {
        KvNameRef key = KvNAME("a");
        KvValueRef value = kKvTrue;
        KvArrayRef array = nullptr;
        EXPECT_TRUE(KvArrayCreate(true, &key, &value, 1, array));
        trueEntry.Reset(array);
    }
    std::vector<ValueCase> cases;
    auto add = [&](const char *name, KvAutoValue value, Bytes bytes) {
        cases.push_back({name, std::move(value), std::move(bytes)});
    };
    // Constants are not owned by the test, and the wrapper will release what it holds, so a
    // reference is taken first.
    auto retained = [](KvValueRef value) { return KvAutoValue(KvValueRetain(value)); };
    add("null", retained(kKvNull), {0x00});
    add("true", retained(kKvTrue), {0x01});
    add("false", retained(kKvFalse), {0x02});
    add("0", Integer(0), {0x03});
    add("1", Integer(1), {0x04});
    add("-1", Integer(-1), {0x05});
    // Integers other than 0, 1 and -1 take a tag for the sign, 0x06 or 0x07, and then the
    // magnitude as a varint.
    add("2", Integer(2), {0x06, 0x02});
    add("-2", Integer(-2), {0x07, 0x02});
    add("300", Integer(300), {0x06, 0xAC, 0x02});
    add("largest", Integer(INT32_MAX), {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    // The magnitude 2^31 does not fit an int32 but does fit the unsigned varint: four bytes
    // without payload, then 8 shifted up by 28 bits.
    add("smallest", Integer(INT32_MIN), {0x07, 0x80, 0x80, 0x80, 0x80, 0x08});
    // A general real is its tag and the eight bytes of the IEEE 754 double, highest first; 2.5 is
    // 0x4004 followed by zeros.
    add("2.5", Real(2.5), {0x0B, 0x40, 0x04, 0, 0, 0, 0, 0, 0});
    add("-1.0", Real(-1.0), {0x0A});
    add("name abc", KvAutoValue(KvValueRetain(KvNAME("abc"))), {0x0C, 0x03, 'a', 'b', 'c'});
    add("string abc", Utf8String("abc"), {0x0D, 0x03, 'a', 'b', 'c'});
    add("empty string", KvAutoValue(KvValueRetain(kKvEmptyString)), {0x0D, 0x00});
    // The length counts UTF-8 bytes, so this single character has length 2.
    add("string \u00E9", Utf8String("\u00E9"), {0x0D, 0x02, 0xC3, 0xA9});
    add("data", DataOf({0, 0xFF}), {0x0E, 0x02, 0x00, 0xFF});
    add("empty data", KvAutoValue(KvValueRetain(kKvEmptyData)), {0x0E, 0x00});
    // After the count each entry is a key and a value. The key is a bare length and its characters
    // without a tag, while the value has its tag as usual.
    add("array", std::move(trueEntry), {0x0F, 0x01, 0x01, 'a', 0x01});
    add("empty proper list", KvAutoValue(KvValueRetain(kKvEmptyProperList)), {0x10, 0x00});
    add("proper list", ListOf({kKvOne, KvNAME("x")}), {0x10, 0x02, 0x04, 0x0C, 0x01, 'x'});
    add("nested list", ListOf({ListOf({kKvNull}).Get()}), {0x10, 0x01, 0x10, 0x01, 0x00});
    add("number typeinfo", KvAutoValue(KvValueRetain(kKvNumberTypeInfo)),
        Concat({{0x12}, NameBytes("ombrelix.lang.number")}));
    return cases;
}

TEST(PickleValue, WritesAndReadsByteExact) {
    for (const ValueCase &c : ValueCases()) {
        // The record borrows the value and must not go to KvPickleRelease; the one filled by Read
        // does.
        ValueRecord record = {c.value.Get()};
        EXPECT_EQ(Write(kValueSchema, record), c.bytes) << c.name;
        ValueRecord read;
        ASSERT_TRUE(Read(kValueSchema, c.bytes, read)) << c.name;
        // A null here ends the test before the comparison below would use it.
        ASSERT_NE(read.value, nullptr) << c.name;
        ASSERT_NE(c.value.Get(), nullptr) << c.name;
        EXPECT_TRUE(KvValueIsEqualTo(read.value, c.value)) << c.name;
        KvPickleRelease(&kValueSchema, &read);
        // The release also clears the field, so the record does not keep a dangling pointer.
        EXPECT_EQ(read.value, nullptr);
    }
}

TEST(PickleValue, SpecialRealsWriteShortAndReadAsIntegers) {
    // Both zeros share the tag 0x08, so the sign of -0.0 does not survive the trip.
    const struct {
        double real;
        Bytes bytes;
        KvNumberRef constant;
    } cases[] = {
        {0.0, {0x08}, kKvZero},
        {-0.0, {0x08}, kKvZero},
        {1.0, {0x09}, kKvOne},
        {-1.0, {0x0A}, kKvMinusOne},
    };
    for (const auto &c : cases) {
        KvAutoValue real = Real(c.real);
        ValueRecord record = {real.Get()};
        EXPECT_EQ(Write(kValueSchema, record), c.bytes) << c.real;
        ValueRecord read;
        ASSERT_TRUE(Read(kValueSchema, c.bytes, read));
        // The pointers must be equal: these tags read as the shared constants and not as new
        // numbers.
        EXPECT_EQ(read.value, static_cast<KvValueRef>(c.constant));
        KvPickleRelease(&kValueSchema, &read);
    }
    // NaN is not equal to itself, so there is no comparison after a read; only the full form is
    // checked, one tag and eight bytes.
    KvAutoValue nan = Real(std::nan(""));
    ValueRecord record = {nan.Get()};
    Bytes bytes = Write(kValueSchema, record);
    ASSERT_EQ(bytes.size(), 9u);
    EXPECT_EQ(bytes[0], 0x0B);
}

TEST(PickleValue, ReadsArraysAndListsMutable) {
    ValueRecord read;
    // The keys "k" and "K" differ only in case and must stay two entries, hence the count of 2
    // below.
    ASSERT_TRUE(Read(kValueSchema, {0x0F, 0x02, 0x01, 'k', 0x03, 0x01, 'K', 0x04}, read));
    ASSERT_EQ(KvValueGetTypeCode(read.value), kKvValueTypeCodeArray);
    KvArrayRef array = static_cast<KvArrayRef>(read.value);
    EXPECT_TRUE(KvArrayIsMutable(array));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    // Read clears the record without releasing, so the array has to go before the same record is
    // used again.
    KvPickleRelease(&kValueSchema, &read);

    ASSERT_TRUE(Read(kValueSchema, {0x10, 0x01, 0x03}, read));
    EXPECT_TRUE(KvProperListIsMutable(static_cast<KvProperListRef>(read.value)));
    KvPickleRelease(&kValueSchema, &read);
}

TEST(PickleValue, IntegerVarintsWrapWithoutOverflow) {
    // The varint is taken as 32 bits and the tag 0x07 negates it modulo 2^32: 0x80000001 becomes
    // 0x7FFFFFFF, which is INT32_MAX. With the tag 0x06 the bits are taken as they are, so
    // 0xFFFFFFFF reads as -1.
    const struct {
        Bytes bytes;
        int32_t integer;
    } cases[] = {
        {{0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 1},  // the magnitude 2^32 - 1 negated modulo 2^32
        {{0x07, 0x81, 0x80, 0x80, 0x80, 0x08}, INT32_MAX},
        {{0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, -1},
        {{0x07, 0x00}, 0},
    };
    for (const auto &c : cases) {
        ValueRecord read;
        ASSERT_TRUE(Read(kValueSchema, c.bytes, read));
        EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(read.value)), c.integer);
        KvPickleRelease(&kValueSchema, &read);
    }
}

TEST(PickleValue, UnpicklableValuesFailTheWrite) {
    KvSetRef set = nullptr;
    ASSERT_TRUE(KvSetCreateSingleton(3, set));
    KvAutoValue held(set);
    ValueRecord record = {set};
    // A set has no encoding, and the write fails before anything is put out, not even a tag.
    EXPECT_TRUE(Write(kValueSchema, record, false).empty());

    // Inside a list, what came before stays written.
    KvAutoValue list = ListOf({kKvTrue, set});
    record.value = list;
    // The list's tag, its count of 2 and the first element were out before the set was reached. A
    // failed write does not take bytes back, so its output is not a usable pickle.
    EXPECT_EQ(Write(kValueSchema, record, false), (Bytes{0x10, 0x02, 0x01}));
}

// --- typeinfos -------------------------------------------------------------

struct TypeRecord {
    // A field of this kind starts directly with a type tag and accepts no other values.
    KvTypeInfoRef type;
};
const KvPickleField kTypeFields[] = {
    {kKvPickleFieldKindTypeInfo, "type", offsetof(TypeRecord, type), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kTypeSchema = {sizeof(TypeRecord), kTypeFields};

// Returns an owning wrapper, so the caller has to keep it while the plain type is in use.
KvAuto<KvTypeInfoRef> Optional(KvTypeInfoRef base) {
    KvAuto<KvTypeInfoRef> type;
    EXPECT_TRUE(KvOptionalTypeInfoCreate(base, type.OutRef()));
    return type;
}

TEST(PickleTypeInfo, RoundTripsStructuralTypes) {
    KvAuto<KvTypeInfoRef> alias, handler;
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("Count"), kKvNumberTypeInfo, alias.OutRef()));
    KvHandlerTypeInfoParameter parameters[] = {
        {kKvNumberTypeInfo, kKvHandlerTypeInfoParameterModeIn},
        {kKvStringTypeInfo, kKvHandlerTypeInfoParameterModeOut},
    };
    ASSERT_TRUE(KvHandlerTypeInfoCreate(parameters, 2, kKvAnyTypeInfo, handler.OutRef()));
    auto optional = Optional(kKvNumberTypeInfo);

    // Structural types nest: 0x11 is an alias with its name and target, 0x13 an optional with its
    // base, and 0x1E a handler with a parameter count, a mode byte and a type for each parameter,
    // and the return type last. Builtin types are written as 0x12 and their name.
    const struct {
        const char *name;
        KvTypeInfoRef type;
        Bytes bytes;
    } cases[] = {
        {"any", kKvAnyTypeInfo, Concat({{0x12}, NameBytes("ombrelix.lang.any")})},
        {"alias", alias, Concat({{0x11}, NameBytes("Count"), {0x12}, NameBytes("ombrelix.lang.number")})},
        {"optional", optional, Concat({{0x13, 0x12}, NameBytes("ombrelix.lang.number")})},
        {"handler", handler,
         Concat({{0x1E, 0x02, 0x00, 0x12}, NameBytes("ombrelix.lang.number"), {0x01, 0x12},
                 NameBytes("ombrelix.lang.string"), {0x12}, NameBytes("ombrelix.lang.any")})},
    };
    for (const auto &c : cases) {
        TypeRecord record = {c.type};
        EXPECT_EQ(Write(kTypeSchema, record), c.bytes) << c.name;
        TypeRecord read;
        ASSERT_TRUE(Read(kTypeSchema, c.bytes, read)) << c.name;
        EXPECT_EQ(read.type, c.type) << c.name; // interned
        KvPickleRelease(&kTypeSchema, &read);
    }
}

TEST(PickleTypeInfo, BuiltinTagsReadAsTheConstants) {
    // These one-byte tags are accepted on reading, although the writer uses 0x12 and a name for
    // the same types.
    const struct {
        uint8_t tag;
        KvTypeInfoRef constant;
    } cases[] = {
        {20, kKvAnyTypeInfo},    {21, kKvNullTypeInfo},  {22, kKvBooleanTypeInfo},
        {23, kKvNumberTypeInfo}, {24, kKvNameTypeInfo},  {25, kKvStringTypeInfo},
        {26, kKvDataTypeInfo},   {27, kKvArrayTypeInfo}, {28, kKvProperListTypeInfo},
    };
    for (const auto &c : cases) {
        TypeRecord read;
        ASSERT_TRUE(Read(kTypeSchema, {c.tag}, read)) << int(c.tag);
        EXPECT_EQ(read.type, c.constant) << int(c.tag);
        KvPickleRelease(&kTypeSchema, &read);
    }
}

TEST(PickleTypeInfo, RecordAndErrorTagsGiveNoTypeInfo) {
    KvRecordTypeInfoField fields[] = {{KvNAME("f"), kKvNumberTypeInfo}};
    KvAuto<KvTypeInfoRef> record;
    ASSERT_TRUE(KvRecordTypeInfoCreate(fields, 1, record.OutRef()));
    TypeRecord written = {record};
    // Only the tag is written, and the record's fields are lost, so there is nothing to rebuild
    // the type from when it is read.
    EXPECT_EQ(Write(kTypeSchema, written), Bytes{0x1D});
    KvAuto<KvTypeInfoRef> error;
    ASSERT_TRUE(KvErrorTypeInfoCreate(KvNAME("runtime"), KvSTR("oops"), error.OutRef()));
    written.type = error;
    EXPECT_EQ(Write(kTypeSchema, written), Bytes{0x1F});

    // 29 and 31 are 0x1D and 0x1F, the two tags written above.
    for (uint8_t tag : {29, 31}) {
        TypeRecord read;
        // The read succeeds and leaves the slot null, so a caller has to look at the pointer as
        // well as the result.
        ASSERT_TRUE(Read(kTypeSchema, {tag}, read));
        EXPECT_EQ(read.type, nullptr);
        // The empty slot has no encoding of its own.
        EXPECT_TRUE(Write(kTypeSchema, read, false).empty());
        // Where a typeinfo must exist, or in a value position, they fail.
        for (const Bytes &bytes : {Bytes{0x13, tag}, Concat({{0x11}, NameBytes("T"), {tag}}),
                                   Bytes{0x1E, 0x01, 0x00, tag, 0x14}, Bytes{0x1E, 0x00, tag}}) {
            // The four inputs put the tag in as an optional's base, an alias's target, a handler's
            // parameter and a handler's return type. The tag 0x14 in the third is the type any.
            EXPECT_FALSE(Read(kTypeSchema, bytes, read));
            EXPECT_EQ(read.type, nullptr);
        }
        ValueRecord value;
        // Unlike a typeinfo field, a value field has no room for a missing type, whether at the
        // top or inside a list.
        EXPECT_FALSE(Read(kValueSchema, {tag}, value));
        EXPECT_FALSE(Read(kValueSchema, {0x10, 0x01, tag}, value));
        EXPECT_EQ(value.value, nullptr);
        EXPECT_FALSE(KvErrorIsPending());
    }
}

TEST(PickleTypeInfo, UnknownTagsFail) {
    // 0x10 is a tag for a value and not for a type, 0x20 lies past the last type tag used here,
    // and the last input is a handler whose parameter has the unknown mode 7.
    for (const Bytes &bytes : {Bytes{0x10}, Bytes{0x20}, Bytes{0xFF}, Bytes{0x1E, 0x01, 0x07, 0x14, 0x14}}) {
        TypeRecord read;
        EXPECT_FALSE(Read(kTypeSchema, bytes, read));
    }
    ValueRecord value;
    EXPECT_FALSE(Read(kValueSchema, {0x20}, value));
}

// --- records ---------------------------------------------------------------

void FillEverything(Everything &record, std::vector<KvAutoValue> &keep) {
    memset(&record, 0, sizeof record);
    record.byte = 0xA5;
    record.uinteger = 300;
    record.enumeration = 2;
    // The record only borrows this list, and keep holds the reference. When the vector grows it
    // moves its wrappers and not the values, so the plain pointers stay valid.
    keep.push_back(ListOf({kKvOne, KvNAME("n")}));
    record.value = keep.back();
    keep.push_back(Utf8String("h\u00E9llo"));
    record.string = static_cast<KvStringRef>(keep.back().Get());
    record.name = KvNAME("Name");
    record.typeinfo = kKvAnyTypeInfo;

    // The arrays are static because the record points to them after this function has returned.
    // For the same reason the record must not go to KvPickleRelease, which would try to free them.
    static uint8_t bytes[] = {1, 2, 3};
    record.bytes = bytes;
    record.byteCount = 3;
    // The numbers take one, two and five bytes as varints.
    static uint32_t integers[] = {0, 128, 0xFFFFFFFF};
    record.integers = integers;
    record.integerCount = 3;
    static KvValueRef values[2];
    values[0] = kKvTrue;
    // Made anew on each call, so the static slot below is assigned again and does not keep a
    // number that an earlier test has released.
    keep.push_back(Real(2.5));
    values[1] = keep.back();
    record.values = values;
    record.valueCount = 2;
    static KvNameRef names[2];
    names[0] = KvNAME("first");
    names[1] = kKvEmptyName;
    record.names = names;
    record.nameCount = 2;
    static KvTypeInfoRef types[1];
    types[0] = kKvStringTypeInfo;
    record.types = types;
    record.typeCount = 1;
    static Point points[2];
    points[0] = {7, kKvEmptyString};
    points[1] = {8, KvSTR("p")};
    record.points = points;
    record.pointCount = 2;
    static NumberShape number = {1, 42};
    static ValueShape value = {2, nullptr};
    value.value = kKvFalse;
    static void *shapes[2] = {&number, &value};
    record.shapes = shapes;
    record.shapeCount = 2;
    // A value the codec must leave out; the read record shows 0 in its place.
    record.untouched = 77;
}

TEST(PickleRecord, EverySchemaKindRoundTrips) {
    std::vector<KvAutoValue> keep;
    Everything record;
    FillEverything(record, keep);
    Bytes bytes = Write(kEverythingSchema, record);

    Everything read;
    ASSERT_TRUE(Read(kEverythingSchema, bytes, read));
    EXPECT_EQ(read.byte, 0xA5);
    EXPECT_EQ(read.uinteger, 300u);
    EXPECT_EQ(read.enumeration, 2u);
    EXPECT_TRUE(KvValueIsEqualTo(read.value, record.value));
    EXPECT_TRUE(KvValueIsEqualTo(read.string, record.string));
    EXPECT_EQ(read.name, record.name);
    EXPECT_EQ(read.typeinfo, kKvAnyTypeInfo);
    EXPECT_EQ(read.untouched, 0u); // unknown kinds are neither written nor read
    ASSERT_EQ(read.byteCount, 3u);
    EXPECT_EQ(Bytes(read.bytes, read.bytes + 3), (Bytes{1, 2, 3}));
    ASSERT_EQ(read.integerCount, 3u);
    EXPECT_EQ(read.integers[1], 128u);
    EXPECT_EQ(read.integers[2], 0xFFFFFFFFu);
    ASSERT_EQ(read.valueCount, 2u);
    EXPECT_EQ(read.values[0], static_cast<KvValueRef>(kKvTrue));
    EXPECT_TRUE(KvValueIsEqualTo(read.values[1], record.values[1]));
    ASSERT_EQ(read.nameCount, 2u);
    EXPECT_EQ(read.names[0], KvNAME("first"));
    EXPECT_EQ(read.names[1], kKvEmptyName);
    ASSERT_EQ(read.typeCount, 1u);
    EXPECT_EQ(read.types[0], kKvStringTypeInfo);
    ASSERT_EQ(read.pointCount, 2u);
    EXPECT_EQ(read.points[1].x, 8u);
    EXPECT_TRUE(KvValueIsEqualTo(read.points[1].label, KvSTR("p")));
    ASSERT_EQ(read.shapeCount, 2u);
    // The cast follows from the order in which the shapes were filled; the tag checks below
    // confirm it.
    auto *number = static_cast<NumberShape *>(read.shapes[0]);
    auto *value = static_cast<ValueShape *>(read.shapes[1]);
    EXPECT_EQ(number->tag, 1);
    EXPECT_EQ(number->number, 42u);
    EXPECT_EQ(value->tag, 2);
    EXPECT_EQ(value->value, static_cast<KvValueRef>(kKvFalse));

    // What was read writes the same bytes again.
    read.untouched = 77;
    // Reading and writing again must be stable, which also covers the fields that are not compared
    // one by one above.
    EXPECT_EQ(Write(kEverythingSchema, read), bytes);
    KvPickleRelease(&kEverythingSchema, &read);
    // The release passes over the unknown kind as well, and HoldsNothing does not ignore this
    // field, so it is reset by hand.
    read.untouched = 0;
    EXPECT_TRUE(HoldsNothing(read));
}

TEST(PickleRecord, EmptyBytesFieldStillHasABuffer) {
    struct Blob {
        uint8_t *bytes;
        uint32_t count;
    };
    const KvPickleField fields[] = {
        {kKvPickleFieldKindBytes, "bytes", offsetof(Blob, bytes), offsetof(Blob, count), nullptr},
        {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
    };
    const KvPickleSchema schema = {sizeof(Blob), fields};
    Blob blob = {nullptr, 0};
    // A null pointer with a count of zero is a valid field to write and gives just the count.
    EXPECT_EQ(Write(schema, blob), Bytes{0x00});
    Blob read;
    ASSERT_TRUE(Read(schema, {0x00}, read));
    EXPECT_EQ(read.count, 0u);
    // An empty field that was read can be told from one that was not by its pointer, since the
    // count is 0 in both.
    EXPECT_NE(read.bytes, nullptr);
    KvPickleRelease(&schema, &read);
    EXPECT_EQ(read.bytes, nullptr);
}

// Name fields marked strict refuse ill-formed UTF-8; unmarked ones, and
// strings, still decode leniently.
TEST(PickleRecord, StrictNameFieldsRefuseIllFormedUTF8) {
    struct Names {
        KvNameRef lenient;
        KvNameRef strict;
        KvNameRef *list;
        uint32_t count;
    };
    const KvPickleField fields[] = {
        {kKvPickleFieldKindName, "lenient", offsetof(Names, lenient), 0, nullptr},
        {kKvPickleFieldKindName, "strict", offsetof(Names, strict), 0, &kKvPickleStrictUTF8},
        {kKvPickleFieldKindNameArray, "list", offsetof(Names, list), offsetof(Names, count), &kKvPickleStrictUTF8},
        {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
    };
    const KvPickleSchema schema = {sizeof(Names), fields};
    struct Case {
        Bytes name;
        bool wellFormed;
    };
    // Well-formed cases reach up to U+10FFFF. The longer ones place a sequence before, after and
    // across the eight-byte and 127-byte marks, where a check that handles many bytes at once
    // could go wrong.
    const Case cases[] = {
        {{}, true},
        {{'a', 'b'}, true},
        {{0xC3, 0xA9}, true},
        {{0xEF, 0xBF, 0xBF}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xC0, 0xAF}, false},             // overlong
        {{0xE0, 0x80, 0xAF}, false},       // overlong
        {{0xF0, 0x80, 0x80, 0xAF}, false}, // overlong
        {{0xED, 0xA0, 0x80}, false},       // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, false}, // past U+10FFFF
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
        {{'a', 0x80}, false},
        {{0xE2, 0x82}, false},
        {{0xE2, 0x28, 0xA1}, false},
        // Whole words of ASCII around the sequences.
        {Concat({Bytes(7, 'a'), Bytes{0xC3, 0xA9}, Bytes(8, 'b')}), true},
        {Concat({Bytes(8, 'a'), Bytes{0xE2, 0x28, 0xA1}}), false},
        {Concat({Bytes{'a', 0x80}, Bytes(8, 'n')}), false},
        // Past the short names' buffer.
        {Bytes(127, 'n'), true},
        {Concat({Bytes(126, 'n'), Bytes{0xC3, 0xA9}}), true},
        {Concat({Bytes(127, 'n'), Bytes{0xC3, 0xA9}}), true},
        {Concat({Bytes(127, 'n'), Bytes{0xC3}}), false},
    };
    for (const Case &c : cases) {
        size_t size = c.name.size();
        // Builds the varint by hand for up to 14 bits: 129 gives 0x81 with the top bit set and
        // then 0x01.
        Bytes count = size < 0x80 ? Bytes{uint8_t(size)} : Bytes{uint8_t(size | 0x80), uint8_t(size >> 7)};
        Bytes field = Concat({count, c.name});
        Names read;
        // Lenient first: it reads whatever the bytes are.
        EXPECT_TRUE(Read(schema, Concat({field, Bytes{0x00, 0x00}}), read));
        // Releasing is also done after reads that failed: the record is cleared then, and there is
        // nothing left to let go.
        KvPickleRelease(&schema, &read);
        for (bool blind : {false, true}) {
            // An empty lenient name, then the name under test in the strict field, then an empty
            // list.
            EXPECT_EQ(Read(schema, Concat({Bytes{0x00}, field, Bytes{0x00}}), read, blind), c.wellFormed);
            KvPickleRelease(&schema, &read);
            // The same name once more as the single element of the strict array, so both strict
            // kinds are held to one answer.
            EXPECT_EQ(Read(schema, Concat({Bytes{0x00, 0x00, 0x01}, field}), read, blind), c.wellFormed);
            KvPickleRelease(&schema, &read);
            EXPECT_FALSE(KvErrorIsPending());
        }
    }
    // A strict name longer than the bytes left.
    for (bool blind : {false, true}) {
        Names read;
        // The length says 5 but two bytes are left.
        EXPECT_FALSE(Read(schema, Bytes{0x00, 0x05, 'a', 'b'}, read, blind));
        KvPickleRelease(&schema, &read);
        // The length is 129 and 128 bytes follow, so a name too long for the short buffer ends one
        // byte early.
        EXPECT_FALSE(Read(schema, Concat({Bytes{0x00, 0x00, 0x01, 0x81, 0x01}, Bytes(128, 'n')}), read, blind));
        KvPickleRelease(&schema, &read);
        EXPECT_FALSE(KvErrorIsPending());
    }
}

// A name repeated in a record, or in records read in one shared scope,
// reads as the one name its bytes make; names that differ only in case stay
// apart, and a repeat of ill-formed bytes still fails.
TEST(PickleRecord, RepeatedStrictNamesReadAsTheNameTheirBytesMake) {
    struct Names {
        KvNameRef *list;
        uint32_t count;
    };
    const KvPickleField fields[] = {
        {kKvPickleFieldKindNameArray, "list", offsetof(Names, list), offsetof(Names, count), &kKvPickleStrictUTF8},
        {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
    };
    const KvPickleSchema schema = {sizeof(Names), fields};
    // Five names: "Target", "target", "Target" again and two empty ones. That covers a repeat, a
    // change of case and repeated empty names in one record.
    const Bytes record = Concat({Bytes{5}, Bytes{6}, Text("Target"), Bytes{6}, Text("target"), Bytes{6},
                                 Text("Target"), Bytes{0}, Bytes{0}});
    // The ill-formed name comes twice, so a failure on the first must not be turned into a success
    // by the second.
    const Bytes broken = Concat({Bytes{2}, Bytes{2, 'a', 0x80}, Bytes{2, 'a', 0x80}});
    for (bool shared : {false, true}) {
        for (bool blind : {false, true}) {
            // The scope is in force while the object lives; the pointer makes it optional, so the
            // same checks run with and without it.
            std::unique_ptr<KvPickleSharedNameScope> scope;
            if (shared)
                scope = std::make_unique<KvPickleSharedNameScope>();
            Names first, second;
            ASSERT_TRUE(Read(schema, record, first, blind));
            ASSERT_TRUE(Read(schema, record, second, blind));
            // Ended before the comparisons, so from here on the two records alone hold the names
            // they read.
            scope.reset();
            ASSERT_EQ(first.count, 5u);
            EXPECT_EQ(first.list[0], KvNAME("Target"));
            EXPECT_EQ(first.list[1], KvNAME("target"));
            EXPECT_NE(first.list[0], first.list[1]);
            EXPECT_EQ(first.list[2], first.list[0]);
            EXPECT_EQ(first.list[3], kKvEmptyName);
            EXPECT_EQ(first.list[4], kKvEmptyName);
            for (uint32_t i = 0; i < 5; ++i)
                EXPECT_EQ(second.list[i], first.list[i]);
            KvPickleRelease(&schema, &first);
            KvPickleRelease(&schema, &second);

            Names read;
            // This read happens after the scope was reset, so in both passes it runs without one.
            EXPECT_FALSE(Read(schema, broken, read, blind));
            EXPECT_FALSE(KvErrorIsPending());
        }
    }
    // Names a scope made outlive it in the records that hold them.
    const Bytes once = Concat({Bytes{1, 9}, Text("only.here")});
    Names kept;
    {
        KvPickleSharedNameScope scope;
        ASSERT_TRUE(Read(schema, once, kept));
    }
    ASSERT_EQ(kept.count, 1u);
    EXPECT_EQ(KvStringGetLength(KvNameGetString(kept.list[0])), 9u);
    // The lookup makes no name of its own, so finding this one shows that it is still in the table
    // after its scope has ended.
    EXPECT_EQ(KvNameLookupCaseless(KvSTR("ONLY.HERE")), kept.list[0]);
    KvPickleRelease(&schema, &kept);
}

struct ShapeList {
    void **shapes;
    uint32_t count;
};
const KvPickleField kShapeListFields[] = {
    {kKvPickleFieldKindVariantArray, "shapes", offsetof(ShapeList, shapes), offsetof(ShapeList, count),
     &kShapeInfo},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kShapeListSchema = {sizeof(ShapeList), kShapeListFields};

TEST(PickleRecord, VariantTagsWithoutASchemaFail) {
    // 9 has no entry in kShapeVariants, while 3 and -1 have one without a schema.
    for (int32_t tag : {9, 3, -1}) {
        NumberShape shape = {tag, 1};
        void *shapes[] = {&shape};
        ShapeList list = {shapes, 1};
        // The count was written before the element was looked at; the bad tag itself is not.
        EXPECT_EQ(Write(kShapeListSchema, list, false), Bytes{0x01}) << tag;
    }
    // One good element, then tags that match nothing or no schema.
    for (const Bytes &tail : {Bytes{0x09}, Bytes{0x03}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x07}}) {
        ShapeList read;
        // The bytes are a count of 2, a good element with tag 2 and the string "v", and then the
        // bad tag. The first shape is complete by then and has to be released again.
        EXPECT_FALSE(Read(kShapeListSchema, Concat({{0x02, 0x02, 0x0D, 0x01, 'v'}, tail}), read));
        EXPECT_TRUE(IsAllZero(read));
    }
}

TEST(PickleRecord, AFailedFieldReleasesTheFieldsBeforeIt) {
    struct Three {
        KvStringRef first;
        KvValueRef second;
        KvValueRef third;
    };
    const KvPickleField fields[] = {
        {kKvPickleFieldKindString, "first", offsetof(Three, first), 0, nullptr},
        {kKvPickleFieldKindValue, "second", offsetof(Three, second), 0, nullptr},
        {kKvPickleFieldKindValue, "third", offsetof(Three, third), 0, nullptr},
        {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
    };
    const KvPickleSchema schema = {sizeof(Three), fields};
    Three read;
    // The string "a" and a list holding "b" are read before the unknown tag 0xEE, so a string and
    // a nested value have to be given back.
    EXPECT_FALSE(Read(schema, {0x01, 'a', 0x10, 0x01, 0x0D, 0x01, 'b', 0xEE}, read));
    EXPECT_TRUE(IsAllZero(read));
    EXPECT_FALSE(KvErrorIsPending());
}

// Failures part-way through arrays of every kind leave nothing behind (the
// leak checker watches) and the record cleared.
TEST(PickleRecord, HostileInputFailsCleanly) {
    std::vector<KvAutoValue> keep;
    Everything good;
    FillEverything(good, keep);
    Bytes bytes = Write(kEverythingSchema, good);
    // Cuts the pickle at each possible length, so that the input ends inside each field in turn.
    // The full length is left out because it reads successfully.
    for (size_t length = 0; length < bytes.size(); ++length) {
        Bytes cut(bytes.begin(), bytes.begin() + long(length));
        for (bool blind : {false, true}) {
            Everything read;
            ASSERT_FALSE(Read(kEverythingSchema, cut, read, blind)) << length;
            // Scalars read before the cut may remain, which is why HoldsNothing is used here and
            // not IsAllZero.
            ASSERT_TRUE(HoldsNothing(read)) << length;
        }
    }
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(PickleRecord, CountsBeyondTheInputFail) {
    // The varint for 2^32 - 1, far more elements or bytes than follow it in any of the cases.
    Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"string", Concat({{0x0D}, huge, Text("abc")})},
        {"data", Concat({{0x0E}, huge, Text("abc")})},
        {"array", Concat({{0x0F}, huge, {0x01, 'a', 0x00}})},
        {"proper list", Concat({{0x10}, huge, {0x00, 0x00}})},
        {"handler", Concat({{0x1E}, huge, {0x00, 0x14}})},
    };
    for (const auto &c : cases) {
        // The blind stream cannot say how much is left, so there the count cannot be checked
        // against the input beforehand and the failure has to come from reading.
        for (bool blind : {false, true}) {
            ValueRecord read;
            EXPECT_FALSE(Read(kValueSchema, c.bytes, read, blind)) << c.name;
            EXPECT_EQ(read.value, nullptr);
            EXPECT_FALSE(KvErrorIsPending()) << c.name;
        }
    }
    for (bool blind : {false, true}) {
        ShapeList read;
        // The element after the count is good, tag 1 and number 5, so one shape may already exist
        // when the input runs out.
        EXPECT_FALSE(Read(kShapeListSchema, Concat({huge, {0x01, 0x05}}), read, blind));
        EXPECT_TRUE(IsAllZero(read));
    }
}

TEST(PickleRecord, DeepNestingFails) {
    // The limit lies somewhere between the two depths and is not fixed here. The large one has to
    // be refused before the recursion uses up the stack.
    for (size_t depth : {size_t(100), size_t(100000)}) {
        // Each pair of bytes is a list with one element, and the closing 0x00 is the null inside
        // the innermost one.
        Bytes lists;
        for (size_t i = 0; i < depth; ++i)
            lists.insert(lists.end(), {0x10, 0x01});
        lists.push_back(0x00);
        ValueRecord read;
        EXPECT_EQ(Read(kValueSchema, lists, read), depth == 100) << depth;
        KvPickleRelease(&kValueSchema, &read);

        // The same for types: a row of optionals around 0x17, the number type. Type reading needs
        // its own check because it nests without passing through a value.
        Bytes optionals(depth, 0x13);
        optionals.push_back(0x17);
        TypeRecord type;
        EXPECT_EQ(Read(kTypeSchema, optionals, type), depth == 100) << depth;
        KvPickleRelease(&kTypeSchema, &type);
    }
}

} // namespace
