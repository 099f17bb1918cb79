// The value syntax of module text, and the line parser's other readers.
#include "tools/module/module_line_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

// Reads the parts of a line that have a grammar of their own: numbers, values, typeinfos and #N.
// Value takes one token and chooses by its kind, calling Number for numeric text, TypeInfo after
// the word 'typeinfo', and itself for the elements of lists and arrays. The results are
// KvModuleTextValue trees in the shape the byte writer expects, so the order of items, keys and
// modes built here is the order in which they are encoded. What does not fit ends in Fail, which
// throws.
const char *const kKvModuleModeWords[4] = {"in", "out", "inout", "variadic"};

KvModuleTextValue KvModuleLineParser::Number(const std::string &text) {
    KvModuleTextValue value;
    // Digits and signs alone make an integer; another character makes it a real. So "2" is an
    // integer, while "2.0" and "2e3" are reals.
    bool integer = text.find_first_not_of("+-0123456789") == std::string::npos;
    if (integer) {
        // strtoll sets errno on overflow but does not clear it on success, so an old value has to
        // go first.
        errno = 0;
        long long parsed = std::strtoll(text.c_str(), nullptr, 10);
        // Up to 4294967295 either way, because the encoder keeps the sign in the tag and the
        // magnitude in a 32-bit varint.
        if (errno != 0 || parsed > int64_t(UINT32_MAX) || parsed < -int64_t(UINT32_MAX))
            Fail("integer out of range: " + text);
        value.kind = KvModuleTextValue::Kind::Integer;
        value.integer = parsed;
        return value;
    }
    value.kind = KvModuleTextValue::Kind::Real;
    // The sign is dropped: the three spellings give the same value.
    if (text == "nan" || text == "+nan" || text == "-nan") {
        value.real = std::nan("");
        return value;
    }
    char *end = nullptr;
    value.real = std::strtod(text.c_str(), &end);
    // The whole token must be used up; for "1.5x" the end pointer stops at the x and the number is
    // refused.
    if (end == nullptr || *end != '\0')
        Fail("bad number: " + text);
    return value;
}

KvModuleTextValue KvModuleLineParser::TypeInfo() {
    KvModuleTextValue value;
    value.kind = KvModuleTextValue::Kind::TypeInfo;
    std::string word = AnyWord();
    // Walks the tags from 20 to 31 and compares words. The null check is needed because tag 30 has
    // no word.
    for (uint8_t tag = kKvModuleTypeTagAny; tag <= kKvModuleTypeTagError; ++tag) {
        const char *builtin = KvModuleBuiltinTypeWord(tag);
        if (builtin != nullptr && word == builtin) {
            value.typeTag = tag;
            return value;
        }
    }
    if (word == "named") {
        value.typeTag = kKvModuleTypeTagNamed;
        value.bytes = Name();
    } else if (word == "alias") {
        value.typeTag = kKvModuleTypeTagAlias;
        value.bytes = Name();
        value.items.push_back(TypeInfo());
    } else if (word == "optional") {
        value.typeTag = kKvModuleTypeTagOptional;
        value.items.push_back(TypeInfo());
    } else if (word == "handler") {
        value.typeTag = kKvModuleTypeTagHandler;
        List([&] {
            // A mode word becomes its index in the table, so the table's order is part of the
            // encoding. A plain number is taken as it is and can exceed a byte, hence the check
            // below.
            uint32_t mode = WordOrNumber(kKvModuleModeWords, 4, "mode");
            if (mode > 255)
                Fail("a typeinfo mode is one byte");
            value.modes.push_back(uint8_t(mode));
            value.items.push_back(TypeInfo());
        });
        Word("returns");
        // The return type goes last, which leaves items one longer than modes. For "handler (in
        // any, out name) returns null" modes is 0, 1 and items is any, name, null. The encoder
        // relies on this entry being there.
        value.items.push_back(TypeInfo());
    } else {
        Fail("unknown typeinfo '" + word + "'");
    }
    return value;
}

KvModuleTextValue KvModuleLineParser::Value() {
    using Kind = KvModuleTextValue::Kind;
    KvModuleTextValue value;
    // The reference stays good through the nested calls below, since they move the position and
    // leave the tokens alone.
    const KvModuleToken &token = Next("a value");
    switch (token.kind) {
    case KvModuleTokenKind::Number:
        return Number(token.text);
    case KvModuleTokenKind::String:
        value.kind = Kind::String;
        value.bytes = token.text;
        return value;
    case KvModuleTokenKind::Hex:
        value.kind = Kind::Data;
        value.bytes = token.text;
        return value;
    case KvModuleTokenKind::Word:
        // A new value already has the kind Null.
        if (token.text == "null")
            return value;
        if (token.text == "true" || token.text == "false") {
            value.kind = token.text == "true" ? Kind::True : Kind::False;
            return value;
        }
        if (token.text == "name") {
            value.kind = Kind::Name;
            value.bytes = Name();
            return value;
        }
        if (token.text == "typeinfo")
            return TypeInfo();
        if (token.text == "real") {
            const KvModuleToken &number = Next("a number");
            if (number.kind != KvModuleTokenKind::Number)
                Fail("expected a number after 'real'");
            // Number makes an integer of "1", so it is converted here. longReal then keeps the
            // encoder from using its short tags: "real 1" is written with all eight bytes.
            KvModuleTextValue parsed = Number(number.text);
            value.kind = Kind::Real;
            value.real = parsed.kind == Kind::Integer ? double(parsed.integer) : parsed.real;
            value.longReal = true;
            return value;
        }
        Fail("unknown value '" + token.text + "'");
    case KvModuleTokenKind::Punct:
        if (token.text == "[") {
            value.kind = Kind::List;
            // The empty list is handled first, because the loop below demands a value at once and
            // after each comma.
            if (TakePunct(']'))
                return value;
            do
                value.items.push_back(Value());
            while (TakePunct(','));
            Punct(']');
            return value;
        }
        if (token.text == "{") {
            value.kind = Kind::Array;
            if (TakePunct('}'))
                return value;
            do {
                // A key must be a quoted string. Key and item are added in pairs, which keeps the
                // two vectors the same length.
                value.keys.push_back(String());
                Punct(':');
                value.items.push_back(Value());
            } while (TakePunct(','));
            Punct('}');
            return value;
        }
        break;
    // #N is an operand's syntax, read by RawNumber, and no value.
    case KvModuleTokenKind::Raw:
        break;
    }
    Fail("expected a value, found '" + token.text + "'");
}

uint32_t KvModuleLineParser::RawNumber() {
    const KvModuleToken &token = Next("#N");
    if (token.kind != KvModuleTokenKind::Raw)
        Fail("expected #N");
    errno = 0;
    unsigned long long value = std::strtoull(token.text.c_str(), nullptr, 10);
    // The token's text holds the digits without the "#", so the message puts it back.
    if (errno != 0 || value > UINT32_MAX)
        Fail("number out of range: #" + token.text);
    return uint32_t(value);
}
