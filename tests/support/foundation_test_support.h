// Helpers shared by the foundation suites: reading strings, descriptions and
// the pending error back as text, and small numbers made for a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace kv_test {

inline std::string Text(KvStringRef string) {
    return KvStringGetCString(string);
}

inline std::string Describe(KvValueRef value) {
    KvAutoString description;
    if (!KvValueCopyDescription(value, description.OutRef()))
        return "<no description>";
    return Text(description);
}

// Takes the pending error and answers its message.
inline std::string CaughtMessage() {
    KvErrorRef error = nullptr;
    if (!KvErrorCatch(error))
        return "<nothing pending>";
    std::string message = Text(KvErrorGetMessage(error));
    KvValueRelease(error);
    return message;
}

// A new number for the caller to release.
inline KvNumberRef Integer(int32_t value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithInteger(value, number));
    return number;
}

} // namespace kv_test
