// Helpers of the handler library suites: values made from literals, values
// shown as text, and the pending error's reason.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/foundation_test_support.h"

namespace kv_library_test {

// An immutable string of UTF-16 units (native storage when it can be).
inline KvStringRef Str(std::u16string_view units) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithChars(units.data(), uint32_t(units.size()), string));
    return string;
}

inline KvDataRef Bytes(std::string_view bytes) {
    KvDataRef data = nullptr;
    EXPECT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()), data));
    return data;
}

// An immutable list of the values (borrowed).
inline KvProperListRef ListOf(std::initializer_list<KvValueRef> values) {
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListCreate(values.begin(), uint32_t(values.size()), list));
    return list;
}

// A list of one-letter strings.
inline KvProperListRef Letters(std::string_view letters) {
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListCreateMutable(list));
    for (char letter : letters) {
        KvAutoString element(Str(std::u16string(1, char16_t(letter))));
        EXPECT_TRUE(KvProperListPushElementOntoBack(list, element));
    }
    KvProperListRef frozen = nullptr;
    EXPECT_TRUE(KvProperListCopyAndRelease(list, frozen));
    return frozen;
}

inline std::u16string Units(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, units.data());
    return units;
}

// Strings and data as their text; lists as their elements' texts in a row;
// numbers in decimal; the null value as "null".
inline std::string Show(KvValueRef value) {
    if (value == nullptr)
        return "<none>";
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeString:
        return kv_test::Text(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
    }
    case kKvValueTypeCodeProperList: {
        std::string shown;
        KvProperListRef list = static_cast<KvProperListRef>(value);
        for (uint32_t i = 0; i < KvProperListGetLength(list); i++)
            shown += Show(KvProperListFetchElementAtIndex(list, i));
        return shown;
    }
    case kKvValueTypeCodeNumber:
        return std::to_string(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)));
    case kKvValueTypeCodeNull:
        return "null";
    default:
        return kv_test::Describe(value);
    }
}

// The pending error's reason, taken; "" when nothing is pending.
inline std::string CaughtReason() {
    KvErrorRef error = nullptr;
    if (!KvErrorCatch(error))
        return "";
    KvValueRef reason = nullptr;
    std::string text = "<no reason>";
    if (KvArrayFetchValue(KvErrorGetInfo(error), false, KvNAME("reason"), reason))
        text = Show(reason);
    KvValueRelease(error);
    return text;
}

} // namespace kv_library_test
