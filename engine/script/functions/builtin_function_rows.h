// The built-in functions of no argument, of one argument, the statistics
// functions and the math functions of two arguments, one row per function
// code: argument conversions, parse and evaluation errors, result kind and
// the operation the node calls.
//
// How a row gets its operation: write the operation's name in the row's
// operation column (builtin_function_rows.cpp) and include its module's
// header there. The operation takes the context, then each argument as the
// C++ type of its kind, then the result by reference as the C++ type of the
// result kind (see KvBuiltInSlot below); a row whose column is nullptr
// fails with 950 at the function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// The C++ type of each kind the operations take or give: int32_t integer,
// uint32_t unsigned, double real, bool boolean, KvStringRef string,
// KvNameRef name, KvDataRef data, KvArrayRef array, KvValueRef any value,
// KvPoint point, KvColor colour. Values given by reference are owned by the
// caller; the arguments are borrowed.
template <typename T>
struct KvBuiltInSlot;

#define KV_BUILT_IN_SLOT(type, member, tag)                                                               \
    template <>                                                                                           \
    struct KvBuiltInSlot<type> {                                                                          \
        static constexpr KvTaggedValueKind kind = tag;                                                    \
        static type get(const KvTaggedValueSlot &slot) { return slot.member; }                            \
        static void put(KvTaggedValueSlot &slot, type value) { slot.member = value; }                     \
    };
#define KV_BUILT_IN_REF_SLOT(type, tag)                                                                   \
    template <>                                                                                           \
    struct KvBuiltInSlot<type> {                                                                          \
        static constexpr KvTaggedValueKind kind = tag;                                                    \
        static type get(const KvTaggedValueSlot &slot) { return static_cast<type>(slot.valueRef); }       \
        static void put(KvTaggedValueSlot &slot, type value) { slot.valueRef = value; }                   \
    };
KV_BUILT_IN_SLOT(int32_t, integerValue, kKvTaggedValueKindInteger)
KV_BUILT_IN_SLOT(uint32_t, unsignedValue, kKvTaggedValueKindUnsigned)
KV_BUILT_IN_SLOT(double, doubleValue, kKvTaggedValueKindDouble)
KV_BUILT_IN_SLOT(bool, boolValue, kKvTaggedValueKindBool)
KV_BUILT_IN_SLOT(KvPoint, pointValue, kKvTaggedValueKindPoint)
KV_BUILT_IN_SLOT(KvColor, colorValue, kKvTaggedValueKindColor)
KV_BUILT_IN_REF_SLOT(KvValueRef, kKvTaggedValueKindValue)
KV_BUILT_IN_REF_SLOT(KvStringRef, kKvTaggedValueKindString)
KV_BUILT_IN_REF_SLOT(KvNameRef, kKvTaggedValueKindName)
KV_BUILT_IN_REF_SLOT(KvDataRef, kKvTaggedValueKindData)
KV_BUILT_IN_REF_SLOT(KvArrayRef, kKvTaggedValueKindArray)
#undef KV_BUILT_IN_SLOT
#undef KV_BUILT_IN_REF_SLOT

// A typed operation of none, one or two arguments, kept with the kinds of
// its signature so the node can convert its arguments and deliver the
// result without knowing the C++ types.
class KvBuiltInOperation {
public:
    KvBuiltInOperation(std::nullptr_t) {}

    template <typename R>
    KvBuiltInOperation(void (*operation)(KvExecutionContext &, R &))
        : m_function(reinterpret_cast<Function>(operation)), m_call(CallNone<R>), m_arity(0),
          m_result(KvBuiltInSlot<R>::kind) {}

    template <typename A, typename R>
    KvBuiltInOperation(void (*operation)(KvExecutionContext &, A, R &))
        : m_function(reinterpret_cast<Function>(operation)), m_call(CallOne<A, R>), m_arity(1),
          m_arguments{KvBuiltInSlot<A>::kind, kKvTaggedValueKindNone}, m_result(KvBuiltInSlot<R>::kind) {}

    template <typename A, typename B, typename R>
    KvBuiltInOperation(void (*operation)(KvExecutionContext &, A, B, R &))
        : m_function(reinterpret_cast<Function>(operation)), m_call(CallTwo<A, B, R>), m_arity(2),
          m_arguments{KvBuiltInSlot<A>::kind, KvBuiltInSlot<B>::kind}, m_result(KvBuiltInSlot<R>::kind) {}

    bool isBuilt() const { return m_function != nullptr; }
    uint32_t arity() const { return m_arity; }
    KvTaggedValueKind argumentKind(uint32_t index) const { return m_arguments[index]; }
    KvTaggedValueKind resultKind() const { return m_result; }

    // Arguments in slots of the signature's kinds; the result slot gets the
    // result kind's member. Failure is on the context.
    void call(KvExecutionContext &context, const KvTaggedValueSlot *arguments, KvTaggedValueSlot &r_result) const {
        m_call(m_function, context, arguments, r_result);
    }

private:
    typedef void (*Function)();
    typedef void (*Call)(Function, KvExecutionContext &, const KvTaggedValueSlot *, KvTaggedValueSlot &);

    template <typename R>
    static void CallNone(Function function, KvExecutionContext &context, const KvTaggedValueSlot *,
                         KvTaggedValueSlot &r_result) {
        R result{};
        reinterpret_cast<void (*)(KvExecutionContext &, R &)>(function)(context, result);
        KvBuiltInSlot<R>::put(r_result, result);
    }
    template <typename A, typename R>
    static void CallOne(Function function, KvExecutionContext &context, const KvTaggedValueSlot *arguments,
                        KvTaggedValueSlot &r_result) {
        R result{};
        reinterpret_cast<void (*)(KvExecutionContext &, A, R &)>(function)(
            context, KvBuiltInSlot<A>::get(arguments[0]), result);
        KvBuiltInSlot<R>::put(r_result, result);
    }
    template <typename A, typename B, typename R>
    static void CallTwo(Function function, KvExecutionContext &context, const KvTaggedValueSlot *arguments,
                        KvTaggedValueSlot &r_result) {
        R result{};
        reinterpret_cast<void (*)(KvExecutionContext &, A, B, R &)>(function)(
            context, KvBuiltInSlot<A>::get(arguments[0]), KvBuiltInSlot<B>::get(arguments[1]), result);
        KvBuiltInSlot<R>::put(r_result, result);
    }

    Function m_function = nullptr;
    Call m_call = nullptr;
    uint32_t m_arity = 0;
    KvTaggedValueKind m_arguments[2] = {kKvTaggedValueKindNone, kKvTaggedValueKindNone};
    KvTaggedValueKind m_result = kKvTaggedValueKindNone;
};

// How an argument-less function is written.
enum KvArgumentlessForm : uint8_t {
    // "the NAME" or "NAME()".
    kKvArgumentlessFormPlain,
    // The bare word only: "the NAME" is the parse error.
    kKvArgumentlessFormBareWord,
    // "the NAME", or "NAME(" with an optional argument that is parsed and
    // not used ")".
    kKvArgumentlessFormOptionalArgument,
};

struct KvArgumentlessFunctionRow {
    uint32_t code;
    KvTaggedValueKind result;
    KvArgumentlessForm form;
    uint16_t parseError;
    KvBuiltInOperation operation;
};

struct KvOneArgumentFunctionRow {
    uint32_t code;
    KvTaggedValueKind argument;
    uint16_t parseError;
    uint16_t evalError;
    KvTaggedValueKind result;
    KvBuiltInOperation operation;
};

// Reduces the list of reals (which it may reorder) to one real.
typedef void (*KvStatsOperation)(KvExecutionContext &context, double *values, uint32_t count, double &r_result);

struct KvStatsFunctionRow {
    uint32_t code;
    uint16_t parseError;
    uint16_t evalError;
    KvStatsOperation operation;
};

enum KvTwoArgumentShape : uint8_t {
    // "(" first "," second ")".
    kKvTwoArgumentShapeTwo,
    // "(" first ["," second] ")", or "the NAME of" first.
    kKvTwoArgumentShapeOneOrTwo,
};

// Where a parse error of a two-argument function is listed.
enum KvParseErrorPlace : uint8_t {
    kKvParseErrorAtToken,
    kKvParseErrorAtFunction,
};

struct KvTwoArgumentFunctionRow {
    uint32_t code;
    KvTwoArgumentShape shape;
    uint16_t parseError;
    KvParseErrorPlace parseErrorPlace;
    KvTaggedValueKind first;
    uint16_t firstError;
    KvTaggedValueKind second;
    uint16_t secondError;
    KvTaggedValueKind result;
    // With both arguments; and, for the one-or-two shape, with the first only.
    KvBuiltInOperation operation;
    KvBuiltInOperation withoutSecond;
};

template <typename Row>
struct KvBuiltInFunctionTable {
    const Row *rows;
    uint32_t count;
};

extern const KvBuiltInFunctionTable<KvArgumentlessFunctionRow> kKvArgumentlessFunctions;
extern const KvBuiltInFunctionTable<KvOneArgumentFunctionRow> kKvOneArgumentFunctions;
extern const KvBuiltInFunctionTable<KvStatsFunctionRow> kKvStatsFunctions;
extern const KvBuiltInFunctionTable<KvTwoArgumentFunctionRow> kKvTwoArgumentFunctions;

// The row of the code, or null.
template <typename Row>
const Row *KvBuiltInFunctionFind(const KvBuiltInFunctionTable<Row> &table, uint32_t code) {
    for (uint32_t i = 0; i < table.count; i++)
        if (table.rows[i].code == code)
            return &table.rows[i];
    return nullptr;
}
