// Encoding of module bytes, by the pickle format's rules.
#include "tools/module/module_encoder.h"

#include <cstring>

namespace {

// Turns parsed text values into tagged bytes, appended to the writer's one growing buffer. Value
// writes a tag byte that tells a reader what follows, then the payload: nothing, a varint, a
// length and bytes, eight real bytes, or nested values. Lists and arrays recurse through Value and
// typeinfos through TypeInfo, so nesting in the input becomes nesting in the bytes. The tags here
// end at 16 and the typeinfo tags of the header begin at 17, so one byte tells them apart.
enum : uint8_t {
    kTagNull = 0,
    kTagTrue = 1,
    kTagFalse = 2,
    kTagZero = 3,
    kTagOne = 4,
    kTagMinusOne = 5,
    kTagPositive = 6,
    kTagNegative = 7,
    kTagRealZero = 8,
    kTagRealOne = 9,
    kTagRealMinusOne = 10,
    kTagReal = 11,
    kTagName = 12,
    kTagString = 13,
    kTagData = 14,
    kTagArray = 15,
    kTagProperList = 16,
};

const char *const kBuiltinWords[] = {"any", "null", "boolean", "number", "name", "string", "data", "array", "list",
                                     "record", nullptr, "error"};

} // namespace

// Indexes the word table by tag - 20, so 29 gives entry 9, "record". Tag 30 lies within the range
// but gives null, because a handler typeinfo has a structure and no single word.
const char *KvModuleBuiltinTypeWord(uint8_t tag) {
    if (tag < kKvModuleTypeTagAny || tag > kKvModuleTypeTagError)
        return nullptr;
    return kBuiltinWords[tag - kKvModuleTypeTagAny];
}

void KvModuleByteWriter::Varint(uint32_t value) {
    while (value >= 0x80) {
        // Low seven bits first, with the high bit set while more follow: 300 is written as AC 02,
        // and 0 as the single byte 00.
        Byte(uint8_t(value | 0x80));
        value >>= 7;
    }
    Byte(uint8_t(value));
}

void KvModuleByteWriter::String(const std::string &bytes) {
    Varint(uint32_t(bytes.size()));
    Bytes(bytes);
}

void KvModuleByteWriter::Value(const KvModuleTextValue &value) {
    using Kind = KvModuleTextValue::Kind;
    switch (value.kind) {
    case Kind::Null:
        Byte(kTagNull);
        break;
    case Kind::True:
        Byte(kTagTrue);
        break;
    case Kind::False:
        Byte(kTagFalse);
        break;
    // The sign lives in the tag and the varint holds the magnitude, so -5 is tag 7 and then 5. The
    // magnitude must fit 32 bits, which the line parser's range check ensures.
    case Kind::Integer:
        if (value.integer == 0)
            Byte(kTagZero);
        else if (value.integer == 1)
            Byte(kTagOne);
        else if (value.integer == -1)
            Byte(kTagMinusOne);
        else if (value.integer > 0)
            Byte(kTagPositive), Varint(uint32_t(value.integer));
        else
            Byte(kTagNegative), Varint(uint32_t(-value.integer));
        break;
    case Kind::Real: {
        if (value.longReal) {
            Byte(kTagReal);
            uint64_t bits = 0;
            std::memcpy(&bits, &value.real, sizeof bits);
            // Highest byte first, whatever the host's byte order: 1.5 starts 3F F8.
            for (int shift = 56; shift >= 0; shift -= 8)
                Byte(uint8_t(bits >> shift));
        } else if (value.real == 0) {
            Byte(kTagRealZero);
        } else if (value.real == 1) {
            Byte(kTagRealOne);
        } else if (value.real == -1) {
            Byte(kTagRealMinusOne);
        } else {
            // NaN also ends here, since it compares unequal to 0, 1 and -1.
            Byte(kTagReal);
            uint64_t bits = 0;
            std::memcpy(&bits, &value.real, sizeof bits);
            for (int shift = 56; shift >= 0; shift -= 8)
                Byte(uint8_t(bits >> shift));
        }
        break;
    }
    case Kind::Name:
        Byte(kTagName), String(value.bytes);
        break;
    case Kind::String:
        Byte(kTagString), String(value.bytes);
        break;
    case Kind::Data:
        Byte(kTagData), String(value.bytes);
        break;
    case Kind::List:
        Byte(kTagProperList);
        Varint(uint32_t(value.items.size()));
        for (const KvModuleTextValue &item : value.items)
            Value(item);
        break;
    case Kind::Array:
        Byte(kTagArray);
        Varint(uint32_t(value.items.size()));
        for (size_t i = 0; i < value.items.size(); ++i) {
            // Keys and items are parallel, so keys needs an entry for each item. Pairs keep their
            // given order and are neither sorted nor checked for duplicates.
            String(value.keys[i]);
            Value(value.items[i]);
        }
        break;
    case Kind::TypeInfo:
        // No tag is written first, as the typeTag byte itself marks the value.
        TypeInfo(value);
        break;
    }
}

void KvModuleByteWriter::TypeInfo(const KvModuleTextValue &value) {
    Byte(value.typeTag);
    switch (value.typeTag) {
    case kKvModuleTypeTagAlias:
        String(value.bytes);
        TypeInfo(value.items[0]);
        break;
    case kKvModuleTypeTagNamed:
        String(value.bytes);
        break;
    case kKvModuleTypeTagOptional:
        TypeInfo(value.items[0]);
        break;
    case kKvModuleTypeTagHandler: {
        // The return type is the last item and is not counted, so items must hold at least one
        // entry; with none the subtraction would wrap.
        size_t parameters = value.items.size() - 1;
        Varint(uint32_t(parameters));
        for (size_t i = 0; i < parameters; ++i) {
            Byte(value.modes[i]);
            TypeInfo(value.items[i]);
        }
        TypeInfo(value.items.back());
        break;
    }
    // A builtin is complete with its tag byte.
    default:
        break;
    }
}
