// The integer rows of the builtin arithmetic module that a planned call
// does in the interpreter loop instead of calling the row: each gives the
// row's answer where the result fits 32 bits and the divisor is neither 0
// nor -1; anything else calls the row as before.
#pragma once

#include <cstdint>

struct KvScriptModule;
struct KvScriptForeignHandlerDefinition;

enum class KvScriptIntegerOperation : uint8_t {
    None,
    Plus,
    Minus,
    Times,
    Over,
    Mod,
    IsGreaterThan,
    IsGreaterThanOrEqualTo,
    IsLessThan,
    IsLessThanOrEqualTo,
    EqualTo,
    NotEqualTo,
};

// The operation of a foreign handler of the builtin arithmetic module, or
// None for any other handler (a peer's module of the same name included).
KvScriptIntegerOperation KvScriptIntegerOperationOf(const KvScriptModule *module,
                                                    const KvScriptForeignHandlerDefinition *definition);

// The row's out value (a 32-bit integer, or a bool as 0 or 1); false
// where the row's own check may apply (a sum, difference or product past
// 32 bits, a divisor of 0 or -1), which the row then answers.
[[gnu::always_inline]] inline bool KvScriptApplyIntegerOperation(KvScriptIntegerOperation operation, int32_t left, int32_t right,
                                          int32_t &r_value) {
    int64_t wide = 0;
    switch (operation) {
    case KvScriptIntegerOperation::Plus:
        wide = int64_t(left) + right;
        break;
    case KvScriptIntegerOperation::Minus:
        wide = int64_t(left) - right;
        break;
    case KvScriptIntegerOperation::Times:
        wide = int64_t(left) * right;
        break;
    case KvScriptIntegerOperation::Over:
        if (right == 0 || right == -1)
            return false;
        r_value = left / right;
        return true;
    case KvScriptIntegerOperation::Mod:
        // The remainder has the dividend's sign, as the row's fmod gives.
        if (right == 0 || right == -1)
            return false;
        r_value = left % right;
        return true;
    case KvScriptIntegerOperation::IsGreaterThan:
        r_value = left > right;
        return true;
    case KvScriptIntegerOperation::IsGreaterThanOrEqualTo:
        r_value = left >= right;
        return true;
    case KvScriptIntegerOperation::IsLessThan:
        r_value = left < right;
        return true;
    case KvScriptIntegerOperation::IsLessThanOrEqualTo:
        r_value = left <= right;
        return true;
    case KvScriptIntegerOperation::EqualTo:
        r_value = left == right;
        return true;
    case KvScriptIntegerOperation::NotEqualTo:
        r_value = left != right;
        return true;
    default:
        return false;
    }
    if (wide < INT32_MIN || wide > INT32_MAX)
        return false;
    r_value = int32_t(wide);
    return true;
}
