// Pickle encodings of varints, strings, foundation values and typeinfos.
#include <cstring>

#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/pickle_internal.h"
#include "foundation/pickle_name_cache.h"
#include "foundation/stream_internal.h"

namespace {

// Deep enough for any record the writers make; shallow enough for the stack.
constexpr uint32_t kMaximumDepth = 200;
// Seven bits to a byte: four bytes carry 28 bits and five carry 35, the fewest that hold a
// uint32_t.
constexpr uint32_t kLongestVarint = 5;

// These bytes are the format itself, so a number can't change without breaking pickles already
// written. Values and typeinfos share one numbering, split at kTypeTagAlias: 0 to 16 are values,
// 17 to 31 typeinfos, and IsTypeInfoTag depends on that split.
enum : uint8_t {
    kValueTagNull = 0,
    kValueTagTrue = 1,
    kValueTagFalse = 2,
    kValueTagZero = 3,
    kValueTagOne = 4,
    kValueTagMinusOne = 5,
    kValueTagPositive = 6,
    kValueTagNegative = 7,
    kValueTagRealZero = 8,
    kValueTagRealOne = 9,
    kValueTagRealMinusOne = 10,
    kValueTagReal = 11,
    kValueTagName = 12,
    kValueTagString = 13,
    kValueTagData = 14,
    kValueTagArray = 15,
    kValueTagProperList = 16,

    kTypeTagAlias = 17,
    kTypeTagNamed = 18,
    kTypeTagOptional = 19,
    kTypeTagAny = 20,
    kTypeTagNull = 21,
    kTypeTagBoolean = 22,
    kTypeTagNumber = 23,
    kTypeTagName = 24,
    kTypeTagString = 25,
    kTypeTagData = 26,
    kTypeTagArray = 27,
    kTypeTagProperList = 28,
    kTypeTagRecord = 29,
    kTypeTagHandler = 30,
    kTypeTagError = 31,
};

// The fewest bytes an element takes: an array entry has a key count and a
// tag, a handler parameter a mode and a tag.
constexpr uint64_t kSmallestArrayEntry = 2;
constexpr uint64_t kSmallestParameter = 2;

// The builtin typeinfo constants and their tags, both ways.
struct BuiltinTypeTag {
    KvTypeInfoRef *constant;
    uint8_t tag;
};
// Holds the addresses of the constants, so a constant is fetched when the table is searched. The
// reader looks up by tag and the writer by pointer identity.
const BuiltinTypeTag kBuiltinTypeTags[] = {
    {&kKvAnyTypeInfo, kTypeTagAny},         {&kKvNullTypeInfo, kTypeTagNull},
    {&kKvBooleanTypeInfo, kTypeTagBoolean}, {&kKvNumberTypeInfo, kTypeTagNumber},
    {&kKvStringTypeInfo, kTypeTagString},   {&kKvNameTypeInfo, kTypeTagName},
    {&kKvDataTypeInfo, kTypeTagData},       {&kKvArrayTypeInfo, kTypeTagArray},
    {&kKvProperListTypeInfo, kTypeTagProperList},
};

// The shortest form of each code point up to U+10FFFF, surrogates excluded.
bool IsWellFormedUTF8(const uint8_t *bytes, uint32_t count) {
    uint32_t at = 0;
    while (at < count) {
        // Names are mostly ASCII: eight such bytes at a time.
        uint64_t word;
        if (count - at >= sizeof(word)) {
            memcpy(&word, bytes + at, sizeof(word));
            // The mask keeps the top bit of each byte, so zero means all eight are ASCII.
            // Otherwise one code point is checked below, and the word test is tried again after
            // it.
            if ((word & 0x8080808080808080ull) == 0) {
                at += sizeof(word);
                continue;
            }
        }
        uint8_t lead = bytes[at];
        uint32_t trail = 0;
        uint8_t low = 0x80, high = 0xBF; // the first continuation byte's range
        // The lead byte sets how many bytes follow and may narrow the first of them. E0 needs A0
        // or more and F0 needs 90 or more, or a shorter form would exist; ED stops at 9F, short of
        // the surrogates from U+D800; F4 stops at 8F, the end at U+10FFFF. Stray continuation
        // bytes, C0, C1 and F5 upwards are refused.
        if (lead < 0x80)
            trail = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            trail = 1;
        else if (lead == 0xE0)
            trail = 2, low = 0xA0;
        else if (lead == 0xED)
            trail = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            trail = 2;
        else if (lead == 0xF0)
            trail = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            trail = 3;
        else if (lead == 0xF4)
            trail = 3, high = 0x8F;
        else
            return false;
        // Compares with what is left after the lead byte, so no index passes the end: C3 as the
        // last byte leaves 0, needs 1 and fails.
        if (count - at - 1 < trail)
            return false;
        for (uint32_t i = 1; i <= trail; ++i) {
            uint8_t next = bytes[at + i];
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
                return false;
        }
        at += trail + 1;
    }
    return true;
}

bool IsTypeInfoTag(uint8_t tag) {
    return tag >= kTypeTagAlias && tag <= kTypeTagError;
}

// The constant is retained so that the caller can release it like a value made for it; returning
// true lets a case finish in one step.
bool Retained(KvValueRef constant, KvValueRef &r_value) {
    r_value = KvValueRetain(constant);
    return true;
}

// made_value is taken by reference because callers pass the creating call and its result in one
// argument list. The reference is read in the body, after the call has filled it; a copy could be
// taken while it is still null.
template <typename Ref>
bool Made(bool made, const Ref &made_value, KvValueRef &r_value) {
    if (made)
        r_value = made_value;
    return made;
}

// The body is a count, then a key and a value for each entry. r_value is set only once the whole
// array is built; until then a failure releases everything made so far.
bool ReadArrayBody(KvPickleReader &x_reader, KvValueRef &r_value) {
    uint32_t count = 0;
    // A count of 1000 needs room for 2000 bytes. The product is formed in 64 bits so that a large
    // count can't wrap.
    if (!KvPickleReadVarint(x_reader.stream, count) ||
        !KvStreamMayHold(x_reader.stream, uint64_t(count) * kSmallestArrayEntry))
        return false;
    KvArrayRef array = nullptr;
    if (!KvArrayCreateMutable(array))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        KvNameRef key = nullptr;
        KvValueRef element = nullptr;
        bool stored = KvPickleReadName(x_reader.stream, key) && KvPickleReadValue(x_reader, element) &&
                      KvArrayStoreValue(array, true, key, element);
        KvValueRelease(key);
        KvValueRelease(element);
        if (!stored) {
            KvValueRelease(array);
            return false;
        }
    }
    r_value = array;
    return true;
}

bool ReadProperListBody(KvPickleReader &x_reader, KvValueRef &r_value) {
    uint32_t count = 0;
    if (!KvPickleReadVarint(x_reader.stream, count) || !KvStreamMayHold(x_reader.stream, count))
        return false;
    KvProperListRef list = nullptr;
    if (!KvProperListCreateMutable(list))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        KvValueRef element = nullptr;
        // Pushing onto the back keeps the elements in stream order. An element may itself be a
        // list; KvPickleReadValue counts the depth.
        bool pushed = KvPickleReadValue(x_reader, element) && KvProperListPushElementOntoBack(list, element);
        KvValueRelease(element);
        if (!pushed) {
            KvValueRelease(list);
            return false;
        }
    }
    r_value = list;
    return true;
}

bool ReadDataBody(KvStreamRef stream, KvValueRef &r_value) {
    uint32_t count = 0;
    if (!KvPickleReadVarint(stream, count))
        return false;
    KvDataRef data = nullptr;
    if (count == 0)
        return Made(KvDataCreateWithBytes(nullptr, 0, data), data, r_value);
    void *block = nullptr;
    if (!KvStreamReadNewBlock(stream, count, block))
        return false;
    if (!KvDataCreateWithBytesAndRelease(static_cast<uint8_t *>(block), count, data)) {
        // When creation fails the block is still owned here and must be freed; after success it
        // belongs to the data.
        KvMemoryDeallocate(block);
        return false;
    }
    r_value = data;
    return true;
}

// Handles the value tags only; KvPickleReadValue sends typeinfo tags elsewhere first. A case that
// fails leaves r_value untouched.
bool ReadValueBody(KvPickleReader &x_reader, uint8_t tag, KvValueRef &r_value) {
    KvStreamRef stream = x_reader.stream;
    switch (tag) {
    case kValueTagNull:
        return Retained(kKvNull, r_value);
    case kValueTagTrue:
        return Retained(kKvTrue, r_value);
    case kValueTagFalse:
        return Retained(kKvFalse, r_value);
    // The real and the integer tags share the constants, so 0, 1 and -1 come back as the same
    // objects whichever form was written.
    case kValueTagZero:
    case kValueTagRealZero:
        return Retained(kKvZero, r_value);
    case kValueTagOne:
    case kValueTagRealOne:
        return Retained(kKvOne, r_value);
    case kValueTagMinusOne:
    case kValueTagRealMinusOne:
        return Retained(kKvMinusOne, r_value);
    case kValueTagPositive:
    // The sign is in the tag and the varint holds the magnitude: tag 7 with 5 gives 0xFFFFFFFB,
    // which is -5.
    case kValueTagNegative: {
        uint32_t magnitude = 0;
        if (!KvPickleReadVarint(stream, magnitude))
            return false;
        // Negated in unsigned arithmetic: the magnitude 2^31 is the smallest integer.
        uint32_t bits = tag == kValueTagPositive ? magnitude : 0u - magnitude;
        KvNumberRef number = nullptr;
        return Made(KvNumberCreateWithInteger(static_cast<int32_t>(bits), number), number, r_value);
    }
    case kValueTagReal: {
        double real = 0;
        KvNumberRef number = nullptr;
        return KvStreamReadDouble(stream, real) && Made(KvNumberCreateWithReal(real, number), number, r_value);
    }
    case kValueTagName: {
        KvNameRef name = nullptr;
        return Made(KvPickleReadName(stream, name), name, r_value);
    }
    case kValueTagString: {
        KvStringRef string = nullptr;
        return Made(KvPickleReadString(stream, string), string, r_value);
    }
    case kValueTagData:
        return ReadDataBody(stream, r_value);
    case kValueTagArray:
        return ReadArrayBody(x_reader, r_value);
    case kValueTagProperList:
        return ReadProperListBody(x_reader, r_value);
    default:
        return false;
    }
}

bool ReadTypeInfoBody(KvPickleReader &x_reader, uint8_t tag, KvTypeInfoRef &r_typeinfo);

// A typeinfo inside another must be one that can be built.
bool ReadInnerTypeInfo(KvPickleReader &x_reader, KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef typeinfo = nullptr;
    if (!KvPickleReadTypeInfo(x_reader, typeinfo))
        return false;
    // The read succeeds with null for a record or error tag; no reference was made, so there is
    // nothing to release.
    if (typeinfo == nullptr)
        return false;
    r_typeinfo = typeinfo;
    return true;
}

// The body is a count, a mode byte and a typeinfo for each parameter, then the return type. The
// typeinfos read here are released on every path after the allocation, also when the handler was
// made.
bool ReadHandlerBody(KvPickleReader &x_reader, KvTypeInfoRef &r_typeinfo) {
    uint32_t count = 0;
    // The limit keeps the later cast to int32_t from turning negative.
    if (!KvPickleReadVarint(x_reader.stream, count) || count > INT32_MAX ||
        !KvStreamMayHold(x_reader.stream, uint64_t(count) * kSmallestParameter))
        return false;
    void *block = nullptr;
    if (!KvMemoryNew(uint64_t(count) * sizeof(KvHandlerTypeInfoParameter), &block))
        return false;
    KvHandlerTypeInfoParameter *parameters = static_cast<KvHandlerTypeInfoParameter *>(block);

    bool read = true;
    uint32_t filled = 0;
    // filled also counts the parameter that failed, so the cleanup reaches it too. Its type is
    // then whatever the fresh block held, which must be null.
    for (; read && filled < count; ++filled) {
        uint8_t mode = 0;
        read = KvStreamReadUInt8(x_reader.stream, mode) && mode <= kKvHandlerTypeInfoParameterModeVariadic &&
               ReadInnerTypeInfo(x_reader, parameters[filled].type);
        parameters[filled].mode = mode;
    }
    KvTypeInfoRef returnType = nullptr;
    read = read && ReadInnerTypeInfo(x_reader, returnType) &&
           KvHandlerTypeInfoCreate(parameters, int32_t(count), returnType, r_typeinfo);

    KvValueRelease(returnType);
    for (uint32_t i = 0; i < filled; ++i)
        KvValueRelease(parameters[i].type);
    KvMemoryDelete(parameters);
    return read;
}

// Reads what follows the tag. Names and inner typeinfos read here are released whether or not the
// typeinfo was made, so r_typeinfo carries the only reference passed to the caller.
bool ReadTypeInfoBody(KvPickleReader &x_reader, uint8_t tag, KvTypeInfoRef &r_typeinfo) {
    switch (tag) {
    case kTypeTagAlias: {
        KvNameRef name = nullptr;
        KvTypeInfoRef target = nullptr;
        bool made = KvPickleReadName(x_reader.stream, name) && ReadInnerTypeInfo(x_reader, target) &&
                    KvAliasTypeInfoCreate(name, target, r_typeinfo);
        KvValueRelease(name);
        KvValueRelease(target);
        return made;
    }
    case kTypeTagNamed: {
        KvNameRef name = nullptr;
        bool made = KvPickleReadName(x_reader.stream, name) && KvNamedTypeInfoCreate(name, r_typeinfo);
        KvValueRelease(name);
        return made;
    }
    case kTypeTagOptional: {
        KvTypeInfoRef base = nullptr;
        bool made = ReadInnerTypeInfo(x_reader, base) && KvOptionalTypeInfoCreate(base, r_typeinfo);
        KvValueRelease(base);
        return made;
    }
    // These tags have no body, and no typeinfo is made from them: the result is success with
    // r_typeinfo left as it came. A caller must start it at null to tell this case.
    case kTypeTagRecord:
    case kTypeTagError:
        return true;
    case kTypeTagHandler:
        return ReadHandlerBody(x_reader, r_typeinfo);
    default:
        for (const BuiltinTypeTag &builtin : kBuiltinTypeTags)
            if (builtin.tag == tag) {
                r_typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(*builtin.constant));
                return true;
            }
        return false;
    }
}

bool WriteTag(KvStreamRef stream, uint8_t tag) {
    return KvStreamWriteUInt8(stream, tag);
}

bool WriteBytes(KvStreamRef stream, const void *bytes, uint32_t count) {
    return KvPickleWriteVarint(stream, count) && KvStreamWrite(stream, bytes, count);
}

// The integers 0, 1 and -1 take one byte; others take a tag and their magnitude, so 300 is tag 6,
// then AC 02.
bool WriteInteger(KvStreamRef stream, int32_t integer) {
    switch (integer) {
    case 0:
        return WriteTag(stream, kValueTagZero);
    case 1:
        return WriteTag(stream, kValueTagOne);
    case -1:
        return WriteTag(stream, kValueTagMinusOne);
    }
    if (integer > 0)
        return WriteTag(stream, kValueTagPositive) && KvPickleWriteVarint(stream, uint32_t(integer));
    // Unsigned subtraction gives a magnitude even for the smallest integer, whose negation doesn't
    // fit in int32_t: it becomes 0x80000000 and takes five varint bytes.
    return WriteTag(stream, kValueTagNegative) && KvPickleWriteVarint(stream, 0u - uint32_t(integer));
}

// Equality decides the short forms, so negative zero is written as plain zero, and a NaN, equal to
// nothing, goes out in full.
bool WriteReal(KvStreamRef stream, double real) {
    if (real == 0)
        return WriteTag(stream, kValueTagRealZero);
    if (real == 1)
        return WriteTag(stream, kValueTagRealOne);
    if (real == -1)
        return WriteTag(stream, kValueTagRealMinusOne);
    return WriteTag(stream, kValueTagReal) && KvStreamWriteDouble(stream, real);
}

bool WriteNumber(KvStreamRef stream, KvNumberRef number) {
    if (KvNumberIsInteger(number))
        return WriteInteger(stream, KvNumberFetchAsInteger(number));
    return WriteReal(stream, KvNumberFetchAsReal(number));
}

bool WriteArray(KvStreamRef stream, KvArrayRef array) {
    if (!WriteTag(stream, kValueTagArray) || !KvPickleWriteVarint(stream, KvArrayGetCount(array)))
        return false;
    uintptr_t cursor = 0;
    KvNameRef key = nullptr;
    KvValueRef element = nullptr;
    // Entries go out in iteration order. A key is written without a tag, since only a name can
    // stand there.
    while (KvArrayIterate(array, cursor, key, element))
        if (!KvPickleWriteString(stream, KvNameGetString(key)) || !KvPickleWriteValue(stream, element))
            return false;
    return true;
}

bool WriteProperList(KvStreamRef stream, KvProperListRef list) {
    if (!WriteTag(stream, kValueTagProperList) || !KvPickleWriteVarint(stream, KvProperListGetLength(list)))
        return false;
    uintptr_t cursor = 0;
    KvValueRef element = nullptr;
    while (KvProperListIterate(list, cursor, element))
        if (!KvPickleWriteValue(stream, element))
            return false;
    return true;
}

bool WriteHandlerBody(KvStreamRef stream, KvTypeInfoRef typeinfo) {
    uint32_t count = KvHandlerTypeInfoGetParameterCount(typeinfo);
    if (!KvPickleWriteVarint(stream, count))
        return false;
    // Mode before type, and the return type after all parameters: the order in which
    // ReadHandlerBody takes them.
    for (uint32_t i = 0; i < count; ++i)
        if (!KvStreamWriteUInt8(stream, uint8_t(KvHandlerTypeInfoGetParameterMode(typeinfo, i))) ||
            !KvPickleWriteTypeInfo(stream, KvHandlerTypeInfoGetParameterType(typeinfo, i)))
            return false;
    return KvPickleWriteTypeInfo(stream, KvHandlerTypeInfoGetReturnType(typeinfo));
}

} // namespace

// A refusal leaves the depth alone, so KvPickleLeave belongs only after a success. With 200 levels
// open, the 201st fails.
bool KvPickleEnter(KvPickleReader &x_reader) {
    if (x_reader.depth >= kMaximumDepth)
        return false;
    ++x_reader.depth;
    return true;
}

bool KvPickleReadVarint(KvStreamRef stream, uint32_t &r_value) {
    // Over bytes in memory (modules, most pickles) the varint is decoded
    // where it lies; the stream moves past what a byte-wise read would take.
    size_t remaining = 0;
    const uint8_t *bytes = KvStreamPeekMemory(stream, remaining);
    uint32_t value = 0;
    for (uint32_t i = 0; i < kLongestVarint; ++i) {
        uint8_t byte = 0;
        if (bytes != nullptr) {
            if (i == remaining) {
                KvStreamAdvanceMemory(stream, i);
                return false;
            }
            byte = bytes[i];
        } else if (!KvStreamReadUInt8(stream, byte)) {
            return false;
        }
        // The lowest seven bits come first: AC 02 gives 0x2C, then 2 << 7, in all 300. Of a fifth
        // byte only the low four bits fit; the shift drops the rest.
        value |= uint32_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            if (bytes != nullptr)
                KvStreamAdvanceMemory(stream, i + 1);
            r_value = value;
            return true;
        }
    }
    if (bytes != nullptr)
        KvStreamAdvanceMemory(stream, kLongestVarint);
    return false;
}

bool KvPickleWriteVarint(KvStreamRef stream, uint32_t value) {
    uint8_t bytes[kLongestVarint];
    uint32_t count = 0;
    // Testing after the body makes 0 take one byte. 300 gives 0x2C with the top bit set, which is
    // AC, then 02. The buffer suffices, as 32 bits make at most five groups.
    do {
        uint8_t group = value & 0x7F;
        value >>= 7;
        bytes[count++] = value != 0 ? uint8_t(group | 0x80) : group;
    } while (value != 0);
    return KvStreamWrite(stream, bytes, count);
}

bool KvPickleReadString(KvStreamRef stream, KvStringRef &r_string) {
    uint32_t count = 0;
    if (!KvPickleReadVarint(stream, count))
        return false;
    if (count == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    void *block = nullptr;
    if (!KvStreamReadNewBlock(stream, count, block))
        return false;
    if (!KvStringCreateWithBytesAndRelease(static_cast<uint8_t *>(block), count, kKvTextEncodingUTF8, false,
                                           r_string)) {
        KvMemoryDeallocate(block);
        return false;
    }
    return true;
}

bool KvPickleReadName(KvStreamRef stream, KvNameRef &r_name) {
    KvStringRef string = nullptr;
    if (!KvPickleReadString(stream, string))
        return false;
    bool made = KvNameCreate(string, r_name);
    KvValueRelease(string);
    return made;
}

namespace {

// The reader's unread bytes in memory; the caller checked that it has them.
const uint8_t *Unread(const KvPickleReader &reader, uint64_t &r_remaining) {
    uint64_t position = *reader.memory.position;
    uint64_t length = reader.memory.length;
    // A position past the end counts as nothing left; the plain difference would wrap to a huge
    // number.
    r_remaining = position < length ? length - position : 0;
    return reader.memory.bytes + (position < length ? position : length);
}

// A count and that many bytes in memory, left unread; false when the
// count says more than there is.
bool ReadCountedBytes(KvPickleReader &x_reader, uint32_t &r_count, const uint8_t *&r_bytes) {
    // Only the count is consumed. The callers move past the bytes themselves: KvPickleReadString
    // after the string is made, KvPickleReadStrictName before the bytes are checked.
    if (!KvPickleReadVarint(x_reader, r_count))
        return false;
    uint64_t remaining = 0;
    r_bytes = Unread(x_reader, remaining);
    return r_count <= remaining;
}

// Most names are short: from streams other than memory those are read into
// the frame instead of a block of their own.
bool ReadStrictNameFromStream(KvStreamRef stream, KvNameRef &r_name) {
    uint32_t count = 0;
    if (!KvPickleReadVarint(stream, count))
        return false;
    uint8_t shortName[128];
    void *block = nullptr;
    const uint8_t *bytes = shortName;
    // Up to 128 bytes go into the frame, 129 or more into a block, and an empty name reads nothing
    // further.
    if (count != 0 && (count <= sizeof(shortName) ? !KvStreamRead(stream, shortName, count)
                                                  : !KvStreamReadNewBlock(stream, count, block)))
        return false;
    if (block != nullptr)
        bytes = static_cast<const uint8_t *>(block);
    KvStringRef string = nullptr;
    bool made = IsWellFormedUTF8(bytes, count) &&
                KvStringCreateWithBytes(bytes, count, kKvTextEncodingUTF8, false, string);
    KvMemoryDeallocate(block);
    if (!made)
        return false;
    made = KvNameCreate(string, r_name);
    KvValueRelease(string);
    return made;
}

} // namespace

// Takes over when the inline version can't finish: a varint of several bytes, no bytes left, or no
// memory cursor at all. It starts again from the first byte, since the inline version consumed
// nothing.
bool KvPickleReadLongVarint(KvPickleReader &x_reader, uint32_t &r_value) {
    if (x_reader.memory.position == nullptr)
        return KvPickleReadVarint(x_reader.stream, r_value);
    uint64_t remaining = 0;
    const uint8_t *bytes = Unread(x_reader, remaining);
    uint32_t value = 0;
    for (uint32_t i = 0; i < kLongestVarint; ++i) {
        if (i == remaining) {
            *x_reader.memory.position += i;
            return false;
        }
        uint8_t byte = bytes[i];
        value |= uint32_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            *x_reader.memory.position += i + 1;
            r_value = value;
            return true;
        }
    }
    *x_reader.memory.position += kLongestVarint;
    return false;
}

bool KvPickleReadString(KvPickleReader &x_reader, KvStringRef &r_string) {
    if (x_reader.memory.position == nullptr)
        return KvPickleReadString(x_reader.stream, r_string);
    // Decoded where the bytes lie, without a copy of its own.
    uint32_t count = 0;
    const uint8_t *bytes = nullptr;
    if (!ReadCountedBytes(x_reader, count, bytes))
        return false;
    // The position moves only after the string exists; on failure it stays just behind the count.
    if (!KvStringCreateWithBytes(bytes, count, kKvTextEncodingUTF8, false, r_string))
        return false;
    *x_reader.memory.position += count;
    return true;
}

// Names from other streams bypass the cache, because its entries point at the encoded bytes and a
// buffer made for one read wouldn't last.
bool KvPickleReadStrictName(KvPickleReader &x_reader, KvNameRef &r_name) {
    if (x_reader.memory.position == nullptr)
        return ReadStrictNameFromStream(x_reader.stream, r_name);
    // Bytes in memory are decoded where they lie, and a name they made
    // before comes from the cache.
    uint32_t count = 0;
    const uint8_t *bytes = nullptr;
    if (!ReadCountedBytes(x_reader, count, bytes))
        return false;
    *x_reader.memory.position += count;
    KvPickleNameCache *cache = x_reader.names;
    uint32_t hash = 0;
    if (cache != nullptr) {
        // A hit needs no UTF-8 check, since only bytes that passed it were remembered. The hash is
        // filled in on a miss too, for Remember below.
        KvNameRef known = cache->Retain(bytes, count, hash);
        if (known != nullptr) {
            r_name = known;
            return true;
        }
    }
    KvStringRef string = nullptr;
    if (!IsWellFormedUTF8(bytes, count) || !KvStringCreateWithBytes(bytes, count, kKvTextEncodingUTF8, false, string))
        return false;
    bool made = KvNameCreate(string, r_name);
    KvValueRelease(string);
    // Remembered only once the name exists, and with a reference of the cache's own, so the
    // caller's stays its own. The entry points into the stream's memory.
    if (made && cache != nullptr)
        cache->Remember(bytes, count, hash, r_name);
    return made;
}

// Null fails, while an empty string is written as the single byte 0.
bool KvPickleWriteString(KvStreamRef stream, KvStringRef string) {
    if (string == nullptr)
        return false;
    char *utf8 = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUTF8(string, utf8, count))
        return false;
    bool written = WriteBytes(stream, utf8, count);
    KvMemoryDeallocate(utf8);
    return written;
}

// A level is taken for each value, elements of arrays and lists included, so nested input can't
// recurse without limit: a list in a list in a list opens three levels. Failures after
// KvPickleEnter still pass the KvPickleLeave at the end.
bool KvPickleReadValue(KvPickleReader &x_reader, KvValueRef &r_value) {
    if (!KvPickleEnter(x_reader))
        return false;
    uint8_t tag = 0;
    bool read = false;
    if (KvStreamReadUInt8(x_reader.stream, tag)) {
        if (IsTypeInfoTag(tag)) {
            // A record or error typeinfo tag gives no value, which no value
            // position can hold.
            KvTypeInfoRef typeinfo = nullptr;
            read = ReadTypeInfoBody(x_reader, tag, typeinfo) && typeinfo != nullptr;
            if (read)
                r_value = typeinfo;
        } else {
            read = ReadValueBody(x_reader, tag, r_value);
        }
    }
    KvPickleLeave(x_reader);
    return read;
}

// Unlike KvPickleReadValue it lets a record or error tag succeed with nothing made, so a typeinfo
// field can keep an empty slot.
bool KvPickleReadTypeInfo(KvPickleReader &x_reader, KvTypeInfoRef &r_typeinfo) {
    if (!KvPickleEnter(x_reader))
        return false;
    uint8_t tag = 0;
    bool read = KvStreamReadUInt8(x_reader.stream, tag) && IsTypeInfoTag(tag) &&
                ReadTypeInfoBody(x_reader, tag, r_typeinfo);
    KvPickleLeave(x_reader);
    return read;
}

bool KvPickleWriteValue(KvStreamRef stream, KvValueRef value) {
    if (value == nullptr)
        return false;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        return WriteTag(stream, kValueTagNull);
    case kKvValueTypeCodeBoolean:
        // Booleans are told apart by identity with kKvTrue, so any other boolean object is written
        // as false.
        return WriteTag(stream, value == kKvTrue ? kValueTagTrue : kValueTagFalse);
    case kKvValueTypeCodeNumber:
        return WriteNumber(stream, static_cast<KvNumberRef>(value));
    case kKvValueTypeCodeName:
        return WriteTag(stream, kValueTagName) &&
               KvPickleWriteString(stream, KvNameGetString(static_cast<KvNameRef>(value)));
    case kKvValueTypeCodeString:
        return WriteTag(stream, kValueTagString) && KvPickleWriteString(stream, static_cast<KvStringRef>(value));
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        return WriteTag(stream, kValueTagData) && WriteBytes(stream, KvDataGetBytePtr(data), KvDataGetLength(data));
    }
    case kKvValueTypeCodeArray:
        return WriteArray(stream, static_cast<KvArrayRef>(value));
    case kKvValueTypeCodeProperList:
        return WriteProperList(stream, static_cast<KvProperListRef>(value));
    case kKvValueTypeCodeTypeInfo:
        // No value tag is written: the typeinfo's own tag, 17 or above, tells the reader what
        // follows.
        return KvPickleWriteTypeInfo(stream, static_cast<KvTypeInfoRef>(value));
    default:
        return false;
    }
}

bool KvPickleWriteTypeInfo(KvStreamRef stream, KvTypeInfoRef typeinfo) {
    // An empty slot (a record or error typeinfo that was read) has no encoding.
    if (typeinfo == nullptr)
        return false;
    // An alias is not resolved: its name and its target both go out, so the reader can build the
    // alias again.
    if (KvTypeInfoIsAlias(typeinfo))
        return WriteTag(stream, kTypeTagAlias) &&
               KvPickleWriteString(stream, KvNameGetString(KvAliasTypeInfoGetName(typeinfo))) &&
               KvPickleWriteTypeInfo(stream, KvAliasTypeInfoGetTarget(typeinfo));
    if (KvTypeInfoIsNamed(typeinfo))
        return WriteTag(stream, kTypeTagNamed) &&
               KvPickleWriteString(stream, KvNameGetString(KvNamedTypeInfoGetName(typeinfo)));
    if (KvTypeInfoIsOptional(typeinfo))
        return WriteTag(stream, kTypeTagOptional) &&
               KvPickleWriteTypeInfo(stream, KvOptionalTypeInfoGetBaseTypeInfo(typeinfo));
    // Only the tag is written, nothing of the record's fields, so reading it back leaves an empty
    // slot.
    if (KvTypeInfoIsRecord(typeinfo))
        return WriteTag(stream, kTypeTagRecord);
    if (KvTypeInfoIsHandler(typeinfo))
        return WriteTag(stream, kTypeTagHandler) && WriteHandlerBody(stream, typeinfo);
    if (KvTypeInfoIsError(typeinfo))
        return WriteTag(stream, kTypeTagError);

    // Builtins are matched by pointer, so only the shared constants themselves are found; any
    // other typeinfo fails.
    for (const BuiltinTypeTag &builtin : kBuiltinTypeTags)
        if (typeinfo == *builtin.constant)
            return WriteTag(stream, builtin.tag);
    return false;
}
