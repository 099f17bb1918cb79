// Helpers for the canvas suites: the library started and stopped around
// each test (so every test also checks a clean start and stop), holders
// for canvas values, number lists and the pending error.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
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
#include "modules/canvas/kv_canvas.h"
#include "tests/support/value_test_support.h"

namespace canvas_test {

using Value = KvAuto<KvCustomValueRef>;

// An in/out argument: a slot holding its own reference, which the call
// under test may replace.
struct Slot {
    explicit Slot(KvCustomValueRef borrowed) : value(static_cast<KvCustomValueRef>(KvValueRetain(borrowed))) {}
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    ~Slot() { KvValueRelease(value); }
    operator KvCustomValueRef() const { return value; }
    KvCustomValueRef value;
};

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvCanvasModuleInitialize()); }
    void TearDown() override {
        EXPECT_FALSE(KvErrorIsPending()) << "an error was left pending";
        KvErrorReset();
        KvCanvasModuleFinalize();
    }
};

inline KvAutoProperList Numbers(const std::vector<double> &numbers) {
    KvAutoProperList list;
    EXPECT_TRUE(KvProperListCreateMutable(list.OutRef()));
    for (double number : numbers)
        EXPECT_TRUE(KvProperListPushElementOntoBack(list, value_test::Real(number)));
    return list;
}

inline KvAutoProperList ListOf(const std::vector<KvValueRef> &values) {
    KvAutoProperList list;
    EXPECT_TRUE(KvProperListCreate(values.data(), uint32_t(values.size()), list.OutRef()));
    return list;
}

inline std::vector<double> NumbersOf(KvProperListRef list) {
    std::vector<double> numbers;
    for (uint32_t i = 0; i < KvProperListGetLength(list); i++)
        numbers.push_back(KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, i))));
    return numbers;
}

// The pending error's type name, message and domain, caught; "" when none.
struct CaughtError {
    std::string type;
    std::string message;
    std::string domain;
};

inline CaughtError CatchError() {
    KvAutoError error;
    if (!KvErrorCatch(error.OutRef()))
        return {};
    KvTypeInfoRef type = KvValueGetTypeInfo(error);
    return {value_test::AsciiOf(KvNameGetString(KvNamedTypeInfoGetName(type))),
            value_test::AsciiOf(KvErrorGetMessage(error)),
            value_test::AsciiOf(KvNameGetString(KvErrorGetDomain(error)))};
}

// The type name of the pending error, caught; "" when none is pending.
inline std::string CaughtErrorType() {
    return CatchError().type;
}

inline std::string Short(const char *type) {
    return std::string("com.ombrelix.canvas.") + type;
}

} // namespace canvas_test
