// The hash index over all keyword tables, built with the rows at compile
// time: a lookup hashes the token once instead of comparing it down a
// binary search of a table of up to 1,232 rows.
#pragma once

#include <cstdint>

#include "engine/script/core/keyword_tables.h"

struct KvKeywordSlot {
    uint16_t row;
    uint8_t table; // kKvKeywordNoTable in an empty slot
    uint8_t tag;   // the hash's top byte, checked before the name
};

constexpr uint32_t kKvKeywordSlotCount = 4096;
constexpr uint8_t kKvKeywordNoTable = 0xFF;

struct KvKeywordIndex {
    KvKeywordSlot slots[kKvKeywordSlotCount];
};

// ASCII letters fold to lower case, as the tables' order has it.
constexpr unsigned char KvKeywordFoldByte(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? byte + ('a' - 'A') : byte;
}

// FNV-1a of the table number and the folded bytes.
constexpr uint32_t KvKeywordHash(uint32_t table, const char *chars, uint32_t length) {
    uint32_t hash = 2166136261u ^ table;
    for (uint32_t i = 0; i < length; i++)
        hash = (hash ^ KvKeywordFoldByte(chars[i])) * 16777619u;
    return hash;
}
