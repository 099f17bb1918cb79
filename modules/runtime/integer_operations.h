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
template <KvScriptIntegerOperation Operation>
[[gnu::always_inline]] inline bool KvScriptApplyIntegerOperationOf(int32_t left, int32_t right, int32_t &r_value) {
    using enum KvScriptIntegerOperation;
    if constexpr (Operation == Plus)
        return !__builtin_add_overflow(left, right, &r_value);
    else if constexpr (Operation == Minus)
        return !__builtin_sub_overflow(left, right, &r_value);
    else if constexpr (Operation == Times)
        return !__builtin_mul_overflow(left, right, &r_value);
    else if constexpr (Operation == Over || Operation == Mod) {
        // The remainder has the dividend's sign, as the row's fmod gives.
        if (right == 0 || right == -1)
            return false;
        r_value = Operation == Over ? left / right : left % right;
        return true;
    } else if constexpr (Operation == IsGreaterThan)
        r_value = left > right;
    else if constexpr (Operation == IsGreaterThanOrEqualTo)
        r_value = left >= right;
    else if constexpr (Operation == IsLessThan)
        r_value = left < right;
    else if constexpr (Operation == IsLessThanOrEqualTo)
        r_value = left <= right;
    else if constexpr (Operation == EqualTo)
        r_value = left == right;
    else if constexpr (Operation == NotEqualTo)
        r_value = left != right;
    else
        return false;
    return true;
}

// The same for an operation known only as it runs.
inline bool KvScriptApplyIntegerOperation(KvScriptIntegerOperation operation, int32_t left, int32_t right,
                                          int32_t &r_value) {
    using enum KvScriptIntegerOperation;
    switch (operation) {
    case Plus:
        return KvScriptApplyIntegerOperationOf<Plus>(left, right, r_value);
    case Minus:
        return KvScriptApplyIntegerOperationOf<Minus>(left, right, r_value);
    case Times:
        return KvScriptApplyIntegerOperationOf<Times>(left, right, r_value);
    case Over:
        return KvScriptApplyIntegerOperationOf<Over>(left, right, r_value);
    case Mod:
        return KvScriptApplyIntegerOperationOf<Mod>(left, right, r_value);
    case IsGreaterThan:
        return KvScriptApplyIntegerOperationOf<IsGreaterThan>(left, right, r_value);
    case IsGreaterThanOrEqualTo:
        return KvScriptApplyIntegerOperationOf<IsGreaterThanOrEqualTo>(left, right, r_value);
    case IsLessThan:
        return KvScriptApplyIntegerOperationOf<IsLessThan>(left, right, r_value);
    case IsLessThanOrEqualTo:
        return KvScriptApplyIntegerOperationOf<IsLessThanOrEqualTo>(left, right, r_value);
    case EqualTo:
        return KvScriptApplyIntegerOperationOf<EqualTo>(left, right, r_value);
    case NotEqualTo:
        return KvScriptApplyIntegerOperationOf<NotEqualTo>(left, right, r_value);
    default:
        return false;
    }
}
