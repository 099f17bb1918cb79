/*
 * Finds words of the script language in two ways and makes the values of its built-in constants.
 * Keywords go through a hash index whose slots name a table and a row, while constants are found
 * by binary search in a sorted array. A constant's index from that search leads to its value,
 * which is made on the first request and kept in s_constant_values until KvScriptConstantsFinalize
 * releases it. Both searches settle a match with the same caseless comparison.
 */
#include "engine/script/core/keyword_tables.h"

#include "engine/script/core/keyword_index.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// The index's slots hold table and row numbers into these tables, so both must be built from the
// same rows. After a row moves, an index that was not rebuilt would point at another name and the
// lookup would miss.
extern const KvKeywordTable kKvKeywordTables[kKvKeywordTableCount];
extern const KvKeywordIndex kKvKeywordIndexOfRows;

namespace {

// ASCII letters fold to lower case on both sides, so a mixed-case row name
// is still found by a lower-case search.
unsigned char FoldByte(char c) {
    return KvKeywordFoldByte(c);
}

// Compares `length` chars with a zero-terminated row name; a longer row name
// sorts after the chars.
int CompareCaseless(const KvNativeChar *chars, uint32_t length, const char *name) {
    for (uint32_t i = 0; i < length; i++) {
        unsigned char left = FoldByte(chars[i]);
        unsigned char right = FoldByte(name[i]);
        // Checked before the bytes are compared, so the loop stops at the end of a short name and
        // does not read past it: "eighth" against "eight" ends here with 1.
        if (right == 0)
            return 1;
        if (left != right)
            return left < right ? -1 : 1;
    }
    // All the chars matched, so only a name that ends here too is equal: "end" against "endoffile"
    // finds 'o' and gives -1.
    return name[length] == 0 ? 0 : -1;
}

// Lets KvKeywordTableGet answer a reference for a number out of range; with a count of 0 its null
// rows are not to be read.
const KvKeywordTable kEmptyTable = {nullptr, 0};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Rows must stay in the byte order of their lower-case names, as KvScriptConstantTableFind halves
// this array: "cr", "crlf", "cross". A row out of place can hide itself or others from the search.
const KvScriptConstant kScriptConstants[] = {
    {"arrow", kKvScriptConstantInteger, 29, nullptr},
    {"backslash", kKvScriptConstantString, 0, "\\"},
    {"busy", kKvScriptConstantInteger, 6, nullptr},
    {"clock", kKvScriptConstantInteger, 14, nullptr},
    {"colon", kKvScriptConstantString, 0, ":"},
    {"comma", kKvScriptConstantString, 0, ","},
    {"cr", kKvScriptConstantString, 0, "\n"},
    {"crlf", kKvScriptConstantString, 0, "\r\n"},
    {"cross", kKvScriptConstantInteger, 7, nullptr},
    {"done", kKvScriptConstantString, 0, "done"},
    {"down", kKvScriptConstantString, 0, "down"},
    {"eight", kKvScriptConstantInteger, 8, nullptr},
    {"empty", kKvScriptConstantEmpty, 0, nullptr},
    {"end", kKvScriptConstantString, 0, "\x04"},
    {"endoffile", kKvScriptConstantString, 0, "\x04"},
    {"eof", kKvScriptConstantString, 0, "\x04"},
    {"false", kKvScriptConstantFalse, 0, nullptr},
    {"five", kKvScriptConstantInteger, 5, nullptr},
    {"formfeed", kKvScriptConstantString, 0, "\x0c"},
    {"four", kKvScriptConstantInteger, 4, nullptr},
    {"hand", kKvScriptConstantInteger, 28, nullptr},
    {"help", kKvScriptConstantInteger, 15, nullptr},
    {"ibeam", kKvScriptConstantInteger, 9, nullptr},
    {"infinity", kKvScriptConstantInfinity, kInfinity, nullptr},
    {"left", kKvScriptConstantString, 0, "left"},
    {"lf", kKvScriptConstantString, 0, "\n"},
    {"linefeed", kKvScriptConstantString, 0, "\n"},
    {"nine", kKvScriptConstantInteger, 9, nullptr},
    {"none", kKvScriptConstantInteger, 0, nullptr},
    {"null", kKvScriptConstantNul, 0, nullptr},
    {"one", kKvScriptConstantInteger, 1, nullptr},
    {"pi", kKvScriptConstantReal, 3.141592653589793, nullptr},
    {"plus", kKvScriptConstantInteger, 13, nullptr},
    {"quote", kKvScriptConstantString, 0, "\""},
    {"return", kKvScriptConstantString, 0, "\n"},
    {"right", kKvScriptConstantString, 0, "right"},
    {"scrollbarfactor", kKvScriptConstantInteger, 65535, nullptr},
    {"seven", kKvScriptConstantInteger, 7, nullptr},
    {"six", kKvScriptConstantInteger, 6, nullptr},
    {"slash", kKvScriptConstantString, 0, "/"},
    {"space", kKvScriptConstantString, 0, " "},
    {"tab", kKvScriptConstantString, 0, "\t"},
    {"ten", kKvScriptConstantInteger, 10, nullptr},
    {"three", kKvScriptConstantInteger, 3, nullptr},
    {"true", kKvScriptConstantTrue, 0, nullptr},
    {"two", kKvScriptConstantInteger, 2, nullptr},
    {"up", kKvScriptConstantString, 0, "up"},
    {"watch", kKvScriptConstantInteger, 14, nullptr},
    {"zero", kKvScriptConstantInteger, 0, nullptr},
};

constexpr uint32_t kScriptConstantCount = sizeof kScriptConstants / sizeof kScriptConstants[0];
static_assert(kScriptConstantCount == 49, "49 built-in constants");

// Interned values, made on first use.
KvValueRef s_constant_values[kScriptConstantCount];

// On success the slot holds a reference that KvScriptConstantsFinalize later releases.
bool MakeConstantValue(const KvScriptConstant &constant, KvValueRef &r_value) {
    switch (constant.kind) {
    case kKvScriptConstantReal:
    case kKvScriptConstantInteger:
    case kKvScriptConstantInfinity: {
        KvNumberRef number;
        // Infinity takes the real path with "pi", since converting it to int32_t has no defined
        // result.
        bool made = constant.kind == kKvScriptConstantInteger
                        ? KvNumberCreateWithInteger(int32_t(constant.number), number)
                        : KvNumberCreateWithReal(constant.number, number);
        return made && KvValueInterAndRelease(number, r_value);
    }
    case kKvScriptConstantString: {
        KvNameRef name;
        if (!KvNameCreateWithNativeChars(constant.string, uint32_t(strlen(constant.string)), name))
            return false;
        r_value = name;
        return true;
    }
    case kKvScriptConstantNul: {
        KvNameRef name;
        // The length is given outright because strlen does not count a zero byte.
        if (!KvNameCreateWithNativeChars("", 1, name))
            return false;
        r_value = name;
        return true;
    }
    case kKvScriptConstantEmpty:
        // The shared constants are retained because the release at shut-down treats all slots
        // alike, whoever made the value.
        r_value = KvValueRetain(kKvEmptyString);
        return true;
    case kKvScriptConstantTrue:
        r_value = KvValueRetain(kKvTrue);
        return true;
    case kKvScriptConstantFalse:
        r_value = KvValueRetain(kKvFalse);
        return true;
    }
    return false;
}

} // namespace

const KvKeywordTable &KvKeywordTableGet(uint32_t table) {
    return table < kKvKeywordTableCount ? kKvKeywordTables[table] : kEmptyTable;
}

// Probes the index from the slot the hash picks, one slot at a time, until the name or an empty
// slot turns up. The table number is part of the hash, so the same word in two tables starts from
// different hash values.
const KvKeywordRow *KvKeywordTableFind(uint32_t table, const KvNativeChar *chars, uint32_t length) {
    if (length == 0 || table >= kKvKeywordTableCount)
        return nullptr;
    uint32_t hash = KvKeywordHash(table, chars, length);
    uint8_t tag = uint8_t(hash >> 24);
    // The low 12 bits pick the slot and the top byte is the tag: hash 0x12345678 starts at slot
    // 0x678 (1656) with tag 0x12. The mask wraps slot 4095 round to 0. The loop has no other
    // bound, so the index must keep at least one empty slot for a missing word to end the search.
    for (uint32_t at = hash & (kKvKeywordSlotCount - 1);; at = (at + 1) & (kKvKeywordSlotCount - 1)) {
        const KvKeywordSlot &slot = kKvKeywordIndexOfRows.slots[at];
        if (slot.table == kKvKeywordNoTable)
            return nullptr;
        // A slot that differs is stepped over, not taken as a miss, since colliding rows sit
        // further along. Equal tags do not prove equal names, so the name is still compared.
        if (slot.table == table && slot.tag == tag) {
            const KvKeywordRow &row = kKvKeywordTables[table].rows[slot.row];
            if (CompareCaseless(chars, length, row.name) == 0)
                return &row;
        }
    }
}

uint32_t KvScriptConstantTableCount(void) {
    return kScriptConstantCount;
}

// The index must be below KvScriptConstantTableCount(); it is not checked here.
const KvScriptConstant &KvScriptConstantTableGet(uint32_t index) {
    return kScriptConstants[index];
}

// Leaves r_index untouched when nothing is found.
bool KvScriptConstantTableFind(const KvNativeChar *chars, uint32_t length, uint32_t &r_index) {
    if (length == 0)
        return false;
    uint32_t low = 0;
    uint32_t high = kScriptConstantCount;
    // The name, if present, lies in [low, high). For "pi" the middles are 24 ("left"), 37
    // ("seven") and 31, which is "pi".
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        int order = CompareCaseless(chars, length, kScriptConstants[middle].name);
        if (order == 0) {
            r_index = middle;
            return true;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

KvValueRef KvScriptConstantGetValue(uint32_t index) {
    if (index >= kScriptConstantCount)
        return nullptr;
    // A null slot means not made yet, so a failure that leaves it null is tried again on the next
    // request.
    if (s_constant_values[index] == nullptr && !MakeConstantValue(kScriptConstants[index], s_constant_values[index]))
        return nullptr;
    return s_constant_values[index];
}

void KvScriptConstantsFinalize(void) {
    for (KvValueRef &value : s_constant_values) {
        KvValueRelease(value);
        // Cleared so that a later KvScriptConstantGetValue makes the value anew instead of
        // answering a released one.
        value = nullptr;
    }
}
