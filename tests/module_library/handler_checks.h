// What the handler-library suites share: values made from literals, the
// pending error read back as its type's name and message, and numbers read
// back with their representation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tests/support/value_test_support.h"

namespace library_test {

using value_test::AsciiOf;
using value_test::Bytes;
using value_test::BytesOf;
using value_test::Integer;
using value_test::Real;
using value_test::Text;
using value_test::UnicodeText;

struct CaughtError {
    std::string type;
    std::string message;
    std::string domain;
};

inline std::string TypeName(KvTypeInfoRef type) {
    if (type == nullptr || !KvTypeInfoIsNamed(type))
        return "<unnamed>";
    return AsciiOf(KvNameGetString(KvNamedTypeInfoGetName(type)));
}

// Takes the pending error.
inline CaughtError Caught() {
    KvErrorRef error = nullptr;
    if (!KvErrorCatch(error))
        return {"<nothing pending>", "", ""};
    CaughtError caught = {TypeName(KvValueGetTypeInfo(error)), AsciiOf(KvErrorGetMessage(error)),
                          AsciiOf(KvNameGetString(KvErrorGetDomain(error)))};
    KvValueRelease(error);
    return caught;
}

// The generic error's reason, or "" when nothing is pending.
inline std::string CaughtReason() {
    if (!KvErrorIsPending())
        return "";
    CaughtError caught = Caught();
    EXPECT_EQ("ombrelix.lang.GenericError", caught.type);
    return caught.message;
}

// A number and its representation, for comparing in one expectation.
struct NumberReading {
    bool integer;
    double value;
    bool operator==(const NumberReading &other) const {
        return integer == other.integer && (value == other.value || (value != value && other.value != other.value));
    }
};

inline std::ostream &operator<<(std::ostream &stream, const NumberReading &reading) {
    return stream << (reading.integer ? "integer " : "real ") << reading.value;
}

inline NumberReading Read(KvNumberRef number) {
    return {KvNumberIsInteger(number), KvNumberFetchAsReal(number)};
}

inline NumberReading IntegerReading(double value) {
    return {true, value};
}

inline NumberReading RealReading(double value) {
    return {false, value};
}

inline KvAutoProperList ListOf(std::vector<KvValueRef> values) {
    KvAutoProperList list;
    EXPECT_TRUE(KvProperListCreate(values.data(), uint32_t(values.size()), list.OutRef()));
    return list;
}

// Every test ends with nothing pending.
class HandlerTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_FALSE(KvErrorIsPending());
        KvErrorReset();
    }
};

} // namespace library_test
