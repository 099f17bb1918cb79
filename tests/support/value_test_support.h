// Helpers for the value-core suites: holders for small values made from
// literals, and reading strings, bytes and descriptions back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace value_test {

inline KvAutoString Text(const char *text) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
    return string;
}

// Always UTF-16 storage, to reach the paths native text skips.
inline KvAutoString UnicodeText(const std::u16string &units) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

inline KvAutoNumber Integer(int32_t value) {
    KvAutoNumber number;
    EXPECT_TRUE(KvNumberCreateWithInteger(value, number.OutRef()));
    return number;
}

inline KvAutoNumber Real(double value) {
    KvAutoNumber number;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number.OutRef()));
    return number;
}

inline KvAutoData Bytes(const std::vector<uint8_t> &bytes) {
    KvAutoData data;
    EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
    return data;
}

inline KvAutoData MutableBytes(const std::vector<uint8_t> &bytes) {
    KvAutoData data;
    EXPECT_TRUE(KvDataMutableCopyAndRelease(Bytes(bytes).Take(), data.OutRef()));
    return data;
}

inline std::vector<uint8_t> BytesOf(KvDataRef data) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    return std::vector<uint8_t>(bytes, bytes + KvDataGetLength(data));
}

// The string's text with every unit narrowed; the suites only compare ASCII.
inline std::string AsciiOf(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, 0xFFFFFFFFu}, units.data());
    return std::string(units.begin(), units.end());
}

inline std::string Describe(KvValueRef value) {
    KvAutoString description;
    if (!KvValueCopyDescription(value, description.OutRef()))
        return "<no description>";
    return AsciiOf(description);
}

} // namespace value_test
