/*
 * Decodes one script value from a message: a tag byte, then the payload that tag calls for. An
 * object recurses for its members, and the caller's node count runs through the whole tree, so
 * both nesting and total size stay bounded. A false return can leave the value partly filled.
 */
#include "browser/page-standin/page_value.h"

#include <cstring>

bool KvPageValueRead(KvScriptHostReader &reader, KvPageValue &r_value, uint32_t &r_nodes, uint32_t depth) {
    uint8_t tag;
    // The node is counted before its tag is read: the 100000th passes and the next is refused, as
    // is depth 33.
    if (depth > kKvPageValueMaxDepth || ++r_nodes > kKvPageValueMaxNodes || !reader.byte(tag))
        return false;
    r_value.tag = KvPageValueTag(tag);
    switch (tag) {
    case kKvPageValueUndefined:
    case kKvPageValueNull:
        return true;
    case kKvPageValueBoolean: {
        uint8_t flag;
        if (!reader.byte(flag))
            return false;
        r_value.boolean = flag != 0;
        return true;
    }
    case kKvPageValueInteger: {
        uint32_t bits;
        if (!reader.number(bits))
            return false;
        r_value.integer = int32_t(bits);
        return true;
    }
    case kKvPageValueDouble: {
        uint32_t halves[2];
        if (!reader.number(halves[0]) || !reader.number(halves[1]))
            return false;
        // The low half comes first: halves 0 and 0x3FF00000 make the bits of 1.0.
        uint64_t bits = uint64_t(halves[1]) << 32 | halves[0];
        std::memcpy(&r_value.number, &bits, sizeof bits);
        return true;
    }
    case kKvPageValueString:
        return reader.text(r_value.text);
    case kKvPageValueObject: {
        uint32_t count;
        if (!reader.number(count) || count > kKvPageValueMaxNodes)
            return false;
        for (uint32_t i = 0; i < count; i++) {
            std::string name;
            KvPageValue member;
            if (!reader.text(name) || !KvPageValueRead(reader, member, r_nodes, depth + 1))
                return false;
            r_value.names.push_back(std::move(name));
            r_value.members.push_back(std::move(member));
        }
        return true;
    }
    default:
        return false;
    }
}
