// Handler values: creation and generic operations, invocation with lists,
// libffi call interfaces, and closures called from native code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/handler_internal.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::CaughtMessage;
using kv_test::Describe;

// The caller owns the number and has to release it, unless it passes it on as a result, as
// ProbeInvoke does.
KvNumberRef Number(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return number;
}

// What a test handler does when invoked, and what it saw.
struct Probe {
    // Selects what ProbeInvoke does: add up the number arguments, replace argument 1, throw an
    // error, or hand back returnValue. A test sets it before the call.
    enum Mode { kSum, kReplaceSecond, kFail, kReturnValue } mode = kSum;
    KvValueRef returnValue = nullptr; // borrowed, for kReturnValue
    int invocations = 0;
    int releases = 0;
    std::vector<KvValueRef> seen; // retained copies of the last arguments

    ~Probe() { Forget(); }
    // Releases the retained arguments and empties the list. Clearing matters, because the
    // destructor calls this again and would otherwise release them twice.
    void Forget() {
        for (KvValueRef value : seen)
            KvValueRelease(value);
        seen.clear();
    }
};

// The handler's context holds a Probe pointer, not a Probe. The context bytes are copied at
// creation, so copying a pointer keeps the handler working on the test's own probe, where the
// counts can be read.
Probe &ProbeOf(void *context) {
    return **static_cast<Probe **>(context);
}

// The invoke callback behind the test handlers. It records the call first and then acts on the
// mode, so invocations and seen are up to date even when the call fails.
bool ProbeInvoke(void *context, KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
    Probe &probe = ProbeOf(context);
    probe.invocations++;
    // Drops the previous call's arguments, so seen describes the latest call alone.
    probe.Forget();
    for (uint32_t i = 0; i < count; i++)
        probe.seen.push_back(KvValueRetain(arguments[i]));
    switch (probe.mode) {
    case Probe::kSum: {
        double total = 0;
        // Arguments that are not numbers are skipped, so a handler called without numbers returns
        // 0.
        for (uint32_t i = 0; i < count; i++)
            if (KvValueGetTypeCode(arguments[i]) == kKvValueTypeCodeNumber)
                total += KvNumberFetchAsReal(static_cast<KvNumberRef>(arguments[i]));
        // Number returns an owned reference, and that ownership passes to the caller through
        // r_result.
        r_result = Number(total);
        return true;
    }
    case Probe::kReplaceSecond:
        // The argument slot owns its reference: the old value is released and a retained one put
        // in its place. This needs at least two arguments, and the second parameter must be inout
        // for the change to reach the caller.
        KvValueRelease(arguments[1]);
        arguments[1] = KvValueRetain(KvSTR("changed"));
        r_result = KvValueRetain(kKvNull);
        return true;
    case Probe::kFail:
        // Throws and returns the failure without setting r_result, so what the caller finds there
        // is up to the code that invoked the handler.
        return KvErrorThrowGeneric(KvSTR("handler failed"));
    case Probe::kReturnValue:
        // The probe merely borrows returnValue, while the caller releases its result, so an extra
        // reference is needed here.
        r_result = KvValueRetain(probe.returnValue);
        return true;
    }
    return false;
}

// Counts and frees nothing, because the probe belongs to the fixture and not to the handler.
void ProbeRelease(void *context) {
    ProbeOf(context).releases++;
}

bool ProbeDescribe(void *, KvStringRef &r_description) {
    return KvStringCopy(KvSTR("<probe handler>"), r_description);
}

// The first field is the number of context bytes to copy. The null last entry leaves out a
// description, which gives the generic text. Handlers keep the address of the table, so it must
// outlive them; both tables are therefore global.
const KvHandlerCallbacks kProbeCallbacks = {sizeof(Probe *), ProbeRelease, ProbeInvoke, nullptr};
const KvHandlerCallbacks kDescribedCallbacks = {sizeof(Probe *), ProbeRelease, ProbeInvoke, ProbeDescribe};

// The caller owns the returned type. Handing it to Make gives that reference away.
KvTypeInfoRef HandlerType(std::vector<KvHandlerTypeInfoParameter> parameters, KvTypeInfoRef returnType) {
    KvTypeInfoRef type = nullptr;
    EXPECT_TRUE(KvHandlerTypeInfoCreate(parameters.data(), static_cast<int32_t>(parameters.size()), returnType, type));
    return type;
}

std::vector<KvHandlerTypeInfoParameter> InParameters(KvTypeInfoRef type, size_t count) {
    return std::vector<KvHandlerTypeInfoParameter>(count, {type, kKvHandlerTypeInfoParameterModeIn});
}

// A handler value over a probe; released with the fixture.
class HandlerTest : public ::testing::Test {
protected:
    // Handlers are released here, while m_probe still exists, because their release callback
    // writes to it. A test that leaves an error pending fails, and the reset keeps that error from
    // reaching the next test.
    void TearDown() override {
        for (KvValueRef value : m_values)
            KvValueRelease(value);
        EXPECT_FALSE(KvErrorIsPending());
        KvErrorReset();
    }

    // Takes over the caller's reference to the type and keeps the handler in m_values, so a test
    // must not release the result. A test that still needs the type afterwards has to retain it
    // before the call.
    KvHandlerRef Make(KvTypeInfoRef type, const KvHandlerCallbacks *callbacks = &kProbeCallbacks) {
        Probe *pointer = &m_probe;
        KvHandlerRef handler = nullptr;
        // The address of a local variable is enough, since creation copies the pointer stored in
        // it and does not keep the address.
        EXPECT_TRUE(KvHandlerCreate(type, callbacks, &pointer, handler));
        KvValueRelease(type);
        m_values.push_back(handler);
        return handler;
    }

    // The cast is unchecked: Function must match the C signature that the handler's type
    // describes. The pointer belongs to the handler's closure, so it is used while the fixture
    // holds the handler.
    template <typename Function>
    Function FunctionOf(KvHandlerRef handler) {
        void *function = nullptr;
        EXPECT_TRUE(KvHandlerGetFunctionPtr(handler, function));
        return reinterpret_cast<Function>(function);
    }

    Probe m_probe;
    std::vector<KvValueRef> m_values;
};

TEST_F(HandlerTest, CreationCopiesTheContextAndKeepsTheTable) {
    KvTypeInfoRef type = HandlerType({}, kKvNullTypeInfo);
    // Make uses up one reference; the extra one keeps the type alive for the comparison below.
    KvHandlerRef handler = Make(static_cast<KvTypeInfoRef>(KvValueRetain(type)));
    Probe *expected = &m_probe;
    // Compares the stored bytes with the probe's address. Make's local pointer is gone by now, so
    // a handler that had kept its address would not pass reliably.
    EXPECT_EQ(0, memcmp(KvHandlerGetContext(handler), &expected, sizeof expected));
    EXPECT_EQ(&kProbeCallbacks, KvHandlerGetCallbacks(handler));
    EXPECT_EQ(type, KvValueGetTypeInfo(handler));
    KvValueRelease(type);
}

// Creates the handler without Make, because the test has to drop the last reference itself to see
// the callback run.
TEST_F(HandlerTest, DestroyingAHandlerRunsItsReleaseCallback) {
    Probe *pointer = &m_probe;
    KvTypeInfoRef type = HandlerType({}, kKvNullTypeInfo);
    KvHandlerRef handler = nullptr;
    ASSERT_TRUE(KvHandlerCreate(type, &kProbeCallbacks, &pointer, handler));
    KvValueRelease(type);
    void *function = nullptr;
    // Asking for the function pointer gives the handler a closure, so its destruction is covered
    // with a closure present.
    ASSERT_TRUE(KvHandlerGetFunctionPtr(handler, function));
    EXPECT_EQ(0, m_probe.releases);
    KvValueRelease(handler);
    EXPECT_EQ(1, m_probe.releases);
}

TEST_F(HandlerTest, HandlersAreEqualOnlyToThemselves) {
    KvTypeInfoRef type = HandlerType({}, kKvNullTypeInfo);
    KvHandlerRef first = Make(static_cast<KvTypeInfoRef>(KvValueRetain(type)));
    KvHandlerRef second = Make(type);
    // Both handlers share type, callbacks and probe and still differ. Equality is identity, and
    // the hash accordingly comes from the address.
    EXPECT_FALSE(KvValueIsEqualTo(first, second));
    EXPECT_TRUE(KvValueIsEqualTo(first, first));
    EXPECT_EQ(KvHashPointer(first), KvValueHash(first));
    KvValueRef copy = nullptr;
    ASSERT_TRUE(KvValueCopy(first, copy));
    // Copying gives back the same object with one more reference, which the release below
    // balances.
    EXPECT_EQ(first, copy);
    KvValueRelease(copy);
}

TEST_F(HandlerTest, DescriptionComesFromTheTableOrIsGeneric) {
    EXPECT_EQ("<handler>", Describe(Make(HandlerType({}, kKvNullTypeInfo))));
    EXPECT_EQ("<probe handler>", Describe(Make(HandlerType({}, kKvNullTypeInfo), &kDescribedCallbacks)));
}

TEST_F(HandlerTest, InvokeEntriesRunTheHandler) {
    KvHandlerRef handler = Make(HandlerType(InParameters(kKvNumberTypeInfo, 2), kKvNumberTypeInfo));
    // The invoke entries do not use up the arguments: the same two numbers serve both rounds and
    // are released once after the loop.
    KvValueRef arguments[] = {Number(2), Number(3)};
    for (auto invoke : {KvHandlerInvoke, KvHandlerExternalInvoke}) {
        KvValueRef result = nullptr;
        ASSERT_TRUE(invoke(handler, arguments, 2, result));
        EXPECT_EQ(5, KvNumberFetchAsReal(static_cast<KvNumberRef>(result)));
        KvValueRelease(result);
    }
    EXPECT_EQ(2, m_probe.invocations);
    for (KvValueRef argument : arguments)
        KvValueRelease(argument);
}

// The list holds its own references to its elements, so the two numbers are released here and the
// caller owns just the list.
KvProperListRef TwoNumbers() {
    KvValueRef values[] = {Number(1), Number(2)};
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListCreate(values, 2, list));
    for (KvValueRef value : values)
        KvValueRelease(value);
    return list;
}

TEST_F(HandlerTest, InvokingWithAListHandsBackTheUpdatedArguments) {
    m_probe.mode = Probe::kReplaceSecond;
    KvHandlerRef handler = Make(HandlerType({{kKvNumberTypeInfo, kKvHandlerTypeInfoParameterModeIn},
                                             {kKvAnyTypeInfo, kKvHandlerTypeInfoParameterModeInOut}},
                                            kKvNullTypeInfo));
    for (auto invoke : {KvHandlerTryToInvokeWithList, KvHandlerTryToExternalInvokeWithList}) {
        // A successful call replaces the list behind this variable with one holding the updated
        // arguments, so each round starts from a fresh list.
        KvProperListRef list = TwoNumbers();
        KvValueRef result = nullptr;
        // This entry reports failure by returning the error, so null means that the call
        // succeeded.
        EXPECT_EQ(nullptr, invoke(handler, list, result));
        ASSERT_EQ(2u, KvProperListGetLength(list));
        EXPECT_EQ(1, KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 0))));
        EXPECT_TRUE(KvValueIsEqualTo(KvSTR("changed"), KvProperListFetchElementAtIndex(list, 1)));
        EXPECT_EQ(kKvNull, result);
        KvValueRelease(result);
        KvValueRelease(list);
    }
}

TEST_F(HandlerTest, InvokingWithAListHandsOverTheErrorAndKeepsTheList) {
    m_probe.mode = Probe::kFail;
    KvHandlerRef handler = Make(HandlerType(InParameters(kKvNumberTypeInfo, 2), kKvNullTypeInfo));
    KvProperListRef list = TwoNumbers();
    // Remembered to show that a failed call leaves the very same list in place, not a rebuilt one.
    KvProperListRef original = list;
    // Starts as a real value so that the null found after the call proves the result was cleared
    // on failure.
    KvValueRef result = kKvTrue;
    KvErrorRef error = KvHandlerTryToInvokeWithList(handler, list, result);
    // The error is handed to the caller, who must release it, and no longer counts as pending.
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ("handler failed", KvStringGetCString(KvErrorGetMessage(error)));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(original, list);
    EXPECT_EQ(1, KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 0))));
    EXPECT_EQ(nullptr, result);
    KvValueRelease(error);
    KvValueRelease(list);
}

// --- call interfaces ---------------------------------------------------------

struct LayoutCase {
    const char *label;
    KvHandlerTypeInfoParameterMode mode;
    // The addresses of the type constants; the loop reads through them when it builds the handler
    // type.
    KvTypeInfoRef *parameter;
    KvTypeInfoRef *returnType;
    unsigned short parameterLayout;
    unsigned short returnLayout;
};

TEST_F(HandlerTest, CallInterfacesFollowTheSlotTypes) {
    // An in parameter of a foreign type travels by value and gets its own libffi type. Out and
    // inout parameters travel by address, so they are pointers even for a signed byte. Non-foreign
    // values are references and thus pointers too, and the null return type becomes void.
    const LayoutCase cases[] = {
        {"foreign in, nothing back", kKvHandlerTypeInfoParameterModeIn, &kKvDoubleTypeInfo, &kKvNullTypeInfo,
         FFI_TYPE_DOUBLE, FFI_TYPE_VOID},
        {"foreign out, foreign back", kKvHandlerTypeInfoParameterModeOut, &kKvDoubleTypeInfo, &kKvUInt32TypeInfo,
         FFI_TYPE_POINTER, FFI_TYPE_UINT32},
        {"foreign inout", kKvHandlerTypeInfoParameterModeInOut, &kKvSInt8TypeInfo, &kKvNullTypeInfo,
         FFI_TYPE_POINTER, FFI_TYPE_VOID},
        {"value in, value back", kKvHandlerTypeInfoParameterModeIn, &kKvStringTypeInfo, &kKvNumberTypeInfo,
         FFI_TYPE_POINTER, FFI_TYPE_POINTER},
    };
    for (const LayoutCase &row : cases) {
        SCOPED_TRACE(row.label);
        KvTypeInfoRef type = HandlerType({{*row.parameter, row.mode}}, *row.returnType);
        ffi_cif *cif = nullptr;
        ASSERT_TRUE(KvHandlerTypeInfoGetLayoutType(type, FFI_DEFAULT_ABI, cif));
        EXPECT_EQ(1u, cif->nargs);
        EXPECT_EQ(row.parameterLayout, cif->arg_types[0]->type);
        EXPECT_EQ(row.returnLayout, cif->rtype->type);
        ffi_cif *again = nullptr;
        ASSERT_TRUE(KvHandlerTypeInfoGetLayoutType(type, FFI_DEFAULT_ABI, again));
        // The second request returns the same call interface, so it is built once for a type and
        // then kept. The test does not free it.
        EXPECT_EQ(cif, again);
        KvValueRelease(type);
    }
}

TEST_F(HandlerTest, UnboundSlotTypesFailWithTheUnboundTypeError) {
    KvTypeInfoRef unbound = nullptr;
    ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME("test.handler.Unbound"), unbound));
    KvTypeInfoRef optional = nullptr;
    // Wrapping the unbound type in an optional shows that the lookup goes through the wrapper and
    // still names the inner type.
    ASSERT_TRUE(KvOptionalTypeInfoCreate(unbound, optional));
    KvTypeInfoRef returning = HandlerType({}, unbound);
    KvTypeInfoRef taking = HandlerType({{optional, kKvHandlerTypeInfoParameterModeIn}}, kKvNullTypeInfo);
    // One type has the unbound name as its return type and the other as a parameter, so both kinds
    // of slot are checked. CaughtMessage takes the error, which leaves the next round clean.
    for (KvTypeInfoRef type : {returning, taking}) {
        ffi_cif *cif = nullptr;
        EXPECT_FALSE(KvHandlerTypeInfoGetLayoutType(type, FFI_DEFAULT_ABI, cif));
        EXPECT_EQ("attempt to use unbound named type test.handler.Unbound", CaughtMessage());
        KvValueRelease(type);
    }
    KvValueRelease(optional);

    // A named handler type that is not bound yet.
    ffi_cif *cif = nullptr;
    EXPECT_FALSE(KvHandlerTypeInfoGetLayoutType(unbound, FFI_DEFAULT_ABI, cif));
    EXPECT_EQ("attempt to use unbound named type test.handler.Unbound", CaughtMessage());
    KvValueRelease(unbound);
}

// 9999 is not an ABI that libffi accepts, so preparing the interface fails. The second request on
// the same type succeeds, which shows that a failure is not remembered as the type's answer.
TEST_F(HandlerTest, ARefusedCallInterfaceIsTriedAgainLater) {
    KvTypeInfoRef type = HandlerType(InParameters(kKvSInt16TypeInfo, 3), kKvSInt64TypeInfo);
    ffi_cif *cif = nullptr;
    EXPECT_FALSE(KvHandlerTypeInfoGetLayoutType(type, 9999, cif));
    EXPECT_EQ("unexpected libffi failure", CaughtMessage());
    ASSERT_TRUE(KvHandlerTypeInfoGetLayoutType(type, FFI_DEFAULT_ABI, cif));
    EXPECT_EQ(3u, cif->nargs);
    KvValueRelease(type);
}

// --- closures ------------------------------------------------------------------

TEST_F(HandlerTest, AHandlerHasOneFunctionPointer) {
    KvHandlerRef handler = Make(HandlerType({}, kKvNullTypeInfo));
    void *first = nullptr;
    void *second = nullptr;
    ASSERT_TRUE(KvHandlerGetFunctionPtr(handler, first));
    // The invalid ABI number does no harm because the closure already exists: the first request
    // settles the function pointer, and later ones return it whatever ABI they name.
    ASSERT_TRUE(KvHandlerGetFunctionPtrWithAbi(handler, 12345, second));
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(first, second);
}

TEST_F(HandlerTest, NativeCodeCallsTheHandlerThroughItsFunctionPointer) {
    KvHandlerRef handler = Make(HandlerType(InParameters(kKvUInt32TypeInfo, 2), kKvUInt32TypeInfo));
    auto add = FunctionOf<uint32_t (*)(uint32_t, uint32_t)>(handler);
    EXPECT_EQ(42u, add(2, 40));
    // The operands and the sum lie above 2147483647, so treating them as signed 32-bit values on
    // the way in or out would give a different answer.
    EXPECT_EQ(4000000000u, add(3999999999u, 1));
    EXPECT_EQ(2, m_probe.invocations);
}

TEST_F(HandlerTest, ValuesTravelAsReferencesBothWays) {
    m_probe.mode = Probe::kReturnValue;
    m_probe.returnValue = KvSTR("answer");
    KvHandlerRef handler =
        Make(HandlerType({{kKvStringTypeInfo, kKvHandlerTypeInfoParameterModeIn}}, kKvStringTypeInfo));
    auto call = FunctionOf<KvValueRef (*)(KvValueRef)>(handler);
    KvValueRef result = call(KvSTR("question"));
    ASSERT_EQ(1u, m_probe.seen.size());
    // The handler receives the same string object that was passed, not a copy. Identity can be
    // tested because KvSTR gives one object for one text.
    EXPECT_EQ(KvSTR("question"), m_probe.seen[0]);
    EXPECT_EQ(KvSTR("answer"), result);
    // The native caller owns the returned reference and must release it.
    KvValueRelease(result);
}

TEST_F(HandlerTest, PointerArgumentsArriveAsForeignValuesOrNull) {
    KvHandlerRef handler =
        Make(HandlerType({{kKvPointerTypeInfo, kKvHandlerTypeInfoParameterModeIn}}, kKvNullTypeInfo));
    auto call = FunctionOf<void (*)(void *)>(handler);

    call(nullptr);
    ASSERT_EQ(1u, m_probe.seen.size());
    // A null pointer arrives as the null value and not as a foreign value with null inside, so a
    // handler has to expect both forms.
    EXPECT_EQ(kKvNull, m_probe.seen[0]);

    int target = 0;
    call(&target);
    // The count is still 1 after the second call, because the probe forgets the earlier arguments
    // first.
    ASSERT_EQ(1u, m_probe.seen.size());
    ASSERT_EQ(kKvValueTypeCodeForeignValue, KvValueGetTypeCode(m_probe.seen[0]));
    EXPECT_EQ(kKvPointerTypeInfo, KvValueGetTypeInfo(m_probe.seen[0]));
    void *held = nullptr;
    memcpy(&held, KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(m_probe.seen[0])), sizeof held);
    EXPECT_EQ(&target, held);
}

// Covers three results for a pointer return type: a foreign pointer is unwrapped, the null value
// becomes a null pointer, and a string is refused.
TEST_F(HandlerTest, PointerResultsComeFromPointerValuesOrNull) {
    m_probe.mode = Probe::kReturnValue;
    KvHandlerRef handler = Make(HandlerType({}, kKvPointerTypeInfo));
    auto call = FunctionOf<void *(*)()>(handler);

    int target = 0;
    void *contents = &target;
    KvForeignValueRef pointer = nullptr;
    ASSERT_TRUE(KvForeignValueCreate(kKvPointerTypeInfo, &contents, pointer));
    // The probe borrows this value, so the test keeps it alive until after the call and releases
    // it itself.
    m_probe.returnValue = pointer;
    EXPECT_EQ(&target, call());
    KvValueRelease(pointer);

    m_probe.returnValue = kKvNull;
    EXPECT_EQ(nullptr, call());
    EXPECT_FALSE(KvErrorIsPending());

    // A refused result also returns a null pointer, so native code can tell it from a true null
    // just by the pending error.
    m_probe.returnValue = KvSTR("not a pointer");
    EXPECT_EQ(nullptr, call());
    EXPECT_EQ("handler result cannot be passed to native code", CaughtMessage());
}

typedef uint32_t (*SeventeenArguments)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                       uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                       uint32_t, uint32_t, uint32_t);

// Creating the handler and its function pointer works with 17 parameters; the limit is applied
// when the closure is called. The call then returns 0 and the handler is not run.
TEST_F(HandlerTest, ClosuresRefuseMoreThanSixteenParameters) {
    KvHandlerRef handler = Make(HandlerType(InParameters(kKvUInt32TypeInfo, 17), kKvUInt32TypeInfo));
    auto call = FunctionOf<SeventeenArguments>(handler);
    EXPECT_EQ(0u, call(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17));
    EXPECT_EQ("closures only supported for handlers with at most 16 parameters", CaughtMessage());
    EXPECT_EQ(0, m_probe.invocations);
}

// Runs a handler's closure entry directly, so the whole return slot can be
// inspected: it starts filled with a pattern.
ffi_arg RunClosureEntry(KvHandlerRef handler, void **arguments) {
    void *function = nullptr;
    // Requested first so that handler->closure has been set up before it is read below.
    EXPECT_TRUE(KvHandlerGetFunctionPtr(handler, function));
    ffi_closure *closure = handler->closure;
    // The word gives the view that is compared, and the 16 bytes give the entry more room than the
    // results used here need.
    union {
        ffi_arg word;
        unsigned char bytes[16];
    } storage;
    memset(&storage, 0xAB, sizeof storage);
    // Calls the entry as libffi would: call interface, return slot, an array with the address of
    // each argument, and the closure's user data.
    closure->fun(closure->cif, &storage, arguments, closure->user_data);
    return storage.word;
}

struct FailureCase {
    const char *label;
    std::vector<KvHandlerTypeInfoParameter> parameters;
    KvTypeInfoRef returnType;
    Probe::Mode mode;
    // The number passed in as the argument. A summing probe returns it unchanged, so it also
    // chooses the result.
    double result;
    // An empty text makes the test look for "numeric overflow" inside the message instead of
    // comparing the whole of it.
    std::string message;
};

TEST_F(HandlerTest, FailedClosureCallsLeaveTheErrorAndAZeroedResult) {
    // In the second row 4294967296 is one more than the largest uint32_t, so the handler itself
    // succeeds and the conversion of its result fails. The last two rows fail in the handler, once
    // with a narrow return type and once with a reference.
    const std::vector<FailureCase> cases = {
        {"out parameter", {{kKvUInt32TypeInfo, kKvHandlerTypeInfoParameterModeOut}}, kKvUInt32TypeInfo,
         Probe::kSum, 0, "closures only support in arguments"},
        {"result outside the return type", InParameters(kKvDoubleTypeInfo, 1), kKvUInt32TypeInfo, Probe::kSum,
         4294967296.0, ""},
        {"handler fails", InParameters(kKvDoubleTypeInfo, 1), kKvSInt8TypeInfo, Probe::kFail, 0, "handler failed"},
        {"value result", InParameters(kKvDoubleTypeInfo, 1), kKvStringTypeInfo, Probe::kFail, 0, "handler failed"},
    };
    for (const FailureCase &row : cases) {
        SCOPED_TRACE(row.label);
        m_probe.mode = row.mode;
        KvHandlerRef handler = Make(HandlerType(row.parameters, row.returnType));
        double real = row.result;
        KvValueRef reference = nullptr;
        // The entry expects the address of each argument's storage. An in parameter points at the
        // double, and the out row, which is refused, points at an empty reference. Passing
        // &argument then forms a one-element array.
        void *argument = row.parameters[0].mode == kKvHandlerTypeInfoParameterModeIn ? static_cast<void *>(&real)
                                                                                      : &reference;
        // The slot started as a repeated 0xAB, so a zero word shows that the failure path cleared
        // all of it.
        EXPECT_EQ(0u, RunClosureEntry(handler, &argument));
        std::string message = CaughtMessage();
        if (row.message.empty())
            EXPECT_NE(std::string::npos, message.find("numeric overflow")) << message;
        else
            EXPECT_EQ(row.message, message);
    }
}

struct NarrowCase {
    KvTypeInfoRef *returnType;
    double result;
    // The full return word, not just the bytes of the narrow type.
    ffi_arg expected;
};

TEST_F(HandlerTest, NarrowIntegralResultsFillTheWholeReturnSlot) {
    // libffi wants integral results narrower than ffi_arg widened to the whole word. Signed types
    // extend the sign, so -1 sets all bits. Unsigned types fill with zeros, so 200 stays 200,
    // where extending its top bit would give a huge number.
    const NarrowCase cases[] = {
        {&kKvSInt8TypeInfo, -1, static_cast<ffi_arg>(static_cast<ffi_sarg>(-1))},
        {&kKvUInt8TypeInfo, 200, 200},
        {&kKvSInt16TypeInfo, -300, static_cast<ffi_arg>(static_cast<ffi_sarg>(-300))},
        {&kKvUInt16TypeInfo, 65535, 65535},
        {&kKvSInt32TypeInfo, -5, static_cast<ffi_arg>(static_cast<ffi_sarg>(-5))},
        {&kKvUInt32TypeInfo, 4000000000.0, 4000000000u},
    };
    for (const NarrowCase &row : cases) {
        SCOPED_TRACE(row.result);
        KvHandlerRef handler = Make(HandlerType(InParameters(kKvDoubleTypeInfo, 1), *row.returnType));
        // With one argument the sum is that argument, so the handler returns row.result, and the
        // check concerns the conversion into the return slot alone.
        double argument = row.result;
        void *arguments[] = {&argument};
        EXPECT_EQ(row.expected, RunClosureEntry(handler, arguments));
    }
}

} // namespace
