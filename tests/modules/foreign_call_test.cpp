// Foreign handlers bound to the C functions of a fixture library (by its
// built path, or through a resolver) and called from module code: every
// scalar type in, out, inout and as result, value references, callbacks,
// variadic extras, the storage limits, and the per-module library cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_foreign_aggregate.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/module_definitions.h"
#include "tools/module/module_text.h"
#include "tests/support/module_test_support.h"

namespace {

// Each test assembles a module from text, links it, makes an instance and calls its exported
// handlers, which in turn call foreign handlers bound to C functions. Results come back as
// descriptions or error texts, and the tests compare those strings. ModuleText builds the module
// from the scalar table and a fixed body, the ForeignCalls fixture owns what is loaded, and
// ResolvedForeignCalls finds the library through a resolver instead of a path. The runtime must be
// started before the resolver is set and the resolver set before a handler is first bound. This
// array keeps the aggregate types alive between their getters and the end of a test.
KvTypeInfoRef s_aggregates[2] = {};

// Creates the type on the first request and hands out the same one afterwards. The reference stays
// the array's: getters return it without a retain, and TearDown releases it. The type is described
// by one letter c for each byte of its size.
KvTypeInfoRef Aggregate(int index, size_t size) {
    if (s_aggregates[index] == nullptr)
        KvAggregateTypeInfo(std::string(size, 'c').c_str(), s_aggregates[index]);
    return s_aggregates[index];
}

} // namespace

// Foreign type getters the test modules bind by name in this program.
extern "C" KV_EXPORT KvTypeInfoRef halvex_test_aggregate_4088(void) {
    // The largest size here that still works: of a 4,096 byte arena it leaves 8 bytes for the
    // call's result.
    return Aggregate(0, 4088);
}
extern "C" KV_EXPORT KvTypeInfoRef halvex_test_aggregate_4095(void) {
    // Seven bytes more than the other aggregate, which leaves too little of the arena for a
    // result.
    return Aggregate(1, 4095);
}

namespace {

// One row feeds the three fixture functions of its type. The in text goes to both fx_echo_* and
// fx_inout_*, and the other texts must be exactly what the test's Call returns.
struct Scalar {
    const char *name; // the fixture's suffix
    // The symbol the module's type t_<name> is bound to, so it must be the getter of the C type
    // the fixture's function takes.
    const char *getter;
    const char *in;    // an argument, as module text
    const char *echo;  // its description coming back
    const char *out;   // what fx_out_* writes
    const char *inout; // the argument after fx_inout_*
};

// Unsigned values lie beyond the signed range of their width, and 64-bit ones beyond 32 bits, so a
// wrong sign or width changes the text: 65000 read as a signed 16-bit number would be -536. The
// inout column is the argument plus one, or the opposite for cbool. Whole numbers outside the
// signed 32-bit range are described with six decimals, which is why 3000000000 comes back as
// 3000000000.000000 but -2000000000 stays plain.
const Scalar kScalars[] = {
    {"uint8", "KvForeignUInt8TypeInfo", "5", "5", "200", "6"},
    {"sint8", "KvForeignSInt8TypeInfo", "-5", "-5", "-100", "-4"},
    {"uint16", "KvForeignUInt16TypeInfo", "65000", "65000", "60000", "65001"},
    {"sint16", "KvForeignSInt16TypeInfo", "-300", "-300", "-30000", "-299"},
    {"uint32", "KvForeignUInt32TypeInfo", "3000000000", "3000000000.000000", "4000000000.000000",
     "3000000001.000000"},
    {"sint32", "KvForeignSInt32TypeInfo", "-7", "-7", "-2000000000", "-6"},
    {"uint64", "KvForeignUInt64TypeInfo", "8000000000", "8000000000.000000", "10000000000.000000",
     "8000000001.000000"},
    {"sint64", "KvForeignSInt64TypeInfo", "-8000000000", "-8000000000.000000", "-10000000000.000000",
     "-7999999999.000000"},
    {"float", "KvForeignFloatTypeInfo", "0.5", "0.500000", "0.250000", "1.500000"},
    {"double", "KvForeignDoubleTypeInfo", "0.1", "0.100000", "0.125000", "1.100000"},
    {"cbool", "KvForeignCBoolTypeInfo", "true", "true", "true", "false"},
    {"clong", "KvForeignCSLongTypeInfo", "-6000000000", "-6000000000.000000", "-5000000000.000000",
     "-5999999999.000000"},
};

void Substitute(std::string &x_text, const std::string &marker, const std::string &replacement) {
    // The search goes on after the inserted text, so a replacement that contained the marker would
    // not be expanded again.
    for (size_t at = x_text.find(marker); at != std::string::npos; at = x_text.find(marker, at + replacement.size()))
        x_text.replace(at, marker.size(), replacement);
}

// The library is put into the binding strings as it stands, so it may be a path or a name for the
// resolver. The text holds two modules, and t.c must stay the last because Load takes the last one
// read as the module under test.
std::string ModuleText(const std::string &library) {
    // With the library fixture this is c:fixture>, and a function name after it completes the
    // binding: c:fixture>fx_echo_uint8.
    std::string lib = "c:" + library + ">";
    std::string text = R"(
module __builtin__
  export type number is foreign "KvNumberTypeInfo"
  export type any is foreign "KvAnyTypeInfo"
  export type maybe is optional any
  export type undefined is foreign "KvNullTypeInfo"
end module
module t.c
  use __builtin__
  import type number from __builtin__
  import type any from __builtin__
  import type maybe from __builtin__
  import type undefined from __builtin__
  type cint is foreign "KvForeignSIntTypeInfo"
  type f32 is foreign "KvForeignFloatTypeInfo"
  type s8 is foreign "KvForeignSInt8TypeInfo"
  type cbool is foreign "KvForeignCBoolTypeInfo"
  type ptr is foreign "KvForeignPointerTypeInfo"
  type big is foreign "halvex_test_aggregate_4088"
  type huge is foreign "halvex_test_aggregate_4095"
  type absType is foreign handler (in x as cint) returns cint
)";
    // Each scalar gets a type, three foreign handlers and an exported wrapper for each of them.
    // The wrappers take and return any, so the conversion to and from the C type happens at the
    // foreign call itself.
    for (const Scalar &s : kScalars) {
        std::string n = s.name;
        text += "  type t_" + n + " is foreign \"" + s.getter + "\"\n";
        text += "  foreign handler echo_" + n + "(in x as t_" + n + ") returns t_" + n + " binds to \"" + lib +
                "fx_echo_" + n + "\"\n";
        text += "  foreign handler out_" + n + "(out x as t_" + n + ") returns undefined binds to \"" + lib +
                "fx_out_" + n + "\"\n";
        text += "  foreign handler inout_" + n + "(inout x as t_" + n + ") returns undefined binds to \"" + lib +
                "fx_inout_" + n + "\"\n";
        text += "  export handler callEcho_" + n + "(in x as any) returns any\n    Call echo_" + n +
                ", r1, x\n    Return r1\n  end handler\n";
        // The local is of the optional type maybe, which lets it be null until the foreign handler
        // has written to it.
        text += "  export handler callOut_" + n + "() returns any\n    local v as maybe\n    Call out_" + n +
                ", r1, v\n    Return v\n  end handler\n";
        // Returns x and not r1: the changed value comes back in the argument's own register.
        text += "  export handler callInout_" + n + "(in x as any) returns any\n    Call inout_" + n +
                ", r1, x\n    Return x\n  end handler\n";
    }
    // This part is a raw string, so the library is put in by markers that are replaced at the end.
    // memcpyShort, memcpyLong and absFn name no library. upperCase and echo_sint32 are bound to
    // the same function through differently spelled libraries, which the cache test relies on.
    text += R"(
  foreign handler isQuarter(in x as f32) returns cint binds to "@LIB@fx_is_quarter"
  foreign handler retained(in x as any) returns any binds to "@LIB@fx_retained"
  foreign handler outRetained(in x as any, out y as any) returns undefined binds to "@LIB@fx_out_retained"
  foreign handler leaveReference(out y as maybe) returns undefined binds to "@LIB@fx_leave_reference"
  foreign handler leaveSInt32(out y as cint) returns undefined binds to "@LIB@fx_leave_sint32"
  foreign handler nullPointer() returns ptr binds to "@LIB@fx_null_pointer"
  foreign handler somePointer() returns ptr binds to "@LIB@fx_some_pointer"
  foreign handler apply(in f as absType, in x as cint) returns cint binds to "@LIB@fx_apply"
  foreign handler absFn(in x as cint) returns cint binds to "c:abs"
  foreign handler sumDoubles(in count as cint, 3 rest as any) returns t_double binds to "@LIB@fx_sum_doubles"
  foreign handler sumInts(in count as cint, 3 rest as any) returns cint binds to "@LIB@fx_sum_ints"
  foreign handler extras(in n as cint, 3 rest as any) returns cint binds to "@LIB@fx_first_of_many"
  foreign handler bigFirst(in b as big) returns cbool binds to "@LIB@fx_big_first"
  foreign handler hugeFirst(in b as huge) returns cbool binds to "@LIB@fx_huge_first"
  foreign handler inoutReferences(inout v as any) returns cint binds to "@LIB@fx_inout_references"
  foreign handler inoutAndIn(inout v as any, in w as any) returns cint binds to "@LIB@fx_inout_and_in_references"
  foreign handler inoutRefuse(inout v as any) returns undefined binds to "@LIB@fx_inout_refuse"
  foreign handler memcpyShort(in x as ptr) returns ptr binds to "memcpy"
  foreign handler memcpyLong(in x as ptr) returns ptr binds to "c:memcpy"
  foreign handler upperCase(in x as cint) returns cint binds to "@UPPER@fx_echo_sint32"
  foreign handler otherLibrary() returns cint binds to "c:elsewhere>fx_first_of_many"
  export handler quarter(in x as any) returns any
    Call isQuarter, r1, x
    Return r1
  end handler
  export handler callRetained(in x as any) returns any
    Call retained, r1, x
    Return r1
  end handler
  export handler callOutRetained(in x as any) returns any
    local y as maybe
    Call outRetained, r2, x, y
    Return y
  end handler
  export handler untouched() returns any
    local y as maybe
    local z as maybe
    Call leaveReference, r2, y
    Call leaveSInt32, r2, z
    MakeList r3, y, z
    Return r3
  end handler
  export handler pointers() returns any
    local p as optional ptr
    local q as optional ptr
    Call nullPointer, p
    Call somePointer, q
    MakeList r2, p, q
    Return r2
  end handler
  export handler callback(in x as any) returns any
    LoadDefinition r1, absFn
    Call apply, r2, r1, x
    LoadConstant r3, null
    Call apply, r4, r3, x
    MakeList r5, r2, r4
    Return r5
  end handler
  export handler variadic() returns any
    local a as f32
    local b as f32
    local c as s8
    local d as s8
    LoadConstant a, 0.5
    LoadConstant b, 0.25
    LoadConstant c, -3
    LoadConstant d, 5
    LoadConstant r4, 2
    Call sumDoubles, r5, r4, a, b
    Call sumInts, r6, r4, c, d
    MakeList r7, r5, r6
    Return r7
  end handler
  export handler thirtyTwo() returns any
    LoadConstant r0, 1
    Call extras, r1, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0
    Return r1
  end handler
  export handler thirtyThree() returns any
    LoadConstant r0, 1
    Call extras, r1, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0, r0
    Return r1
  end handler
  export handler callBig(in x as any) returns any
    Call bigFirst, r1, x
    Return r1
  end handler
  export handler callHuge(in x as any) returns any
    Call hugeFirst, r1, x
    Return r1
  end handler
  export handler lent() returns any
    LoadConstant r4, 1
    MakeList r0, r4
    Call inoutReferences, r1, r0
    Call inoutAndIn, r2, r0, r0
    MakeList r3, r1, r2, r0
    Return r3
  end handler
  export handler refuse() returns any
    LoadConstant r4, 1
    MakeList r0, r4
    Call inoutRefuse, r1, r0
    Return r0
  end handler
  export handler memcpyValue() returns any
    LoadDefinition r0, memcpyShort
    Return r0
  end handler
end module
)";
    // Only the library is put in capitals; the function after the > keeps its letters, as symbol
    // names are case-sensitive.
    std::string upper = library;
    // toupper is defined only for EOF and values an unsigned char can hold, so a negative char
    // from a path must be converted first.
    for (char &c : upper)
        c = char(toupper(static_cast<unsigned char>(c)));
    Substitute(text, "@UPPER@", "c:" + upper + ">");
    Substitute(text, "@LIB@", lib);
    return text;
}

// Owns the module array and the instance for one test; m_module only points into the array and is
// not released by itself.
class ForeignCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptInitialize());
        Load(ModuleText(HALVEX_FOREIGN_CALL_LIBRARY));
    }
    // The order matters: the instance goes before the modules it was made from, and the list of
    // loaded modules is checked before the runtime stops. The aggregate types go last, when no
    // module uses them, and are cleared so that the next test makes its own.
    void TearDown() override {
        KvScriptReleaseInstance(m_instance);
        KvScriptReleaseModuleArray(m_modules, m_count);
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
        KvScriptSetLibraryResolver(nullptr);
        KvScriptFinalize();
        for (KvTypeInfoRef &type : s_aggregates) {
            KvValueRelease(type);
            type = nullptr;
        }
    }

    // Overwrites the members without releasing what they held, so a test that loads again must
    // release the earlier modules and instance first.
    void Load(const std::string &text) {
        ASSERT_TRUE(ReadModuleText(text, "case.hma", m_modules, m_count));
        // __builtin__ comes first in the array and t.c, which uses it, last.
        m_module = m_modules[m_count - 1];
        ASSERT_TRUE(KvScriptLinkModule(m_module)) << PendingErrorMessage();
        ASSERT_TRUE(KvScriptCreateInstanceOfModule(m_module, m_instance));
    }

    // Takes over one reference to each argument. A caller that wants to keep a value passes a
    // retained one and does not release it after the call.
    std::string Call(const char *name, std::vector<KvValueRef> arguments = {}) {
        return CallInstanceHandler(m_instance, name, std::move(arguments));
    }

    // The caller owns the result and either passes it to Call or releases it.
    KvValueRef Number(double value) {
        KvNumberRef number = nullptr;
        EXPECT_TRUE(KvNumberCreateWithReal(value, number));
        return number;
    }

    // The two words are handled first because std::stod throws on text that is not a number. They
    // are retained so that the caller owns a reference whichever way the value was made.
    KvValueRef Value(const char *text) {
        if (std::string(text) == "true")
            return KvValueRetain(kKvTrue);
        if (std::string(text) == "false")
            return KvValueRetain(kKvFalse);
        return Number(std::stod(text));
    }

    // Looks the name up in the module's definitions, ignoring case, and gives null when there is
    // none. The kind of the definition is not checked before the cast, so the name must be that of
    // a foreign handler; callers use the result without testing it.
    const KvScriptForeignHandlerDefinition *Foreign(const char *name) {
        const KvScriptModuleRecord &stored = m_module->stored;
        for (uint32_t i = 0; i < stored.definitionCount; ++i)
            if (KvNameIsEqualToCaseless(KvScriptDefinitionNameOf(stored, i), KvNAME(name)))
                return reinterpret_cast<const KvScriptForeignHandlerDefinition *>(stored.definitions[i]);
        return nullptr;
    }

    KvScriptModuleRef *m_modules = nullptr;
    uint32_t m_count = 0;
    KvScriptModuleRef m_module = nullptr;
    KvScriptInstanceRef m_instance = nullptr;
};

TEST_F(ForeignCalls, EveryScalarTypeTravelsInOutInOutAndAsResult) {
    for (const Scalar &s : kScalars) {
        SCOPED_TRACE(s.name);
        std::string n = s.name;
        // A new value is made for each call, since Call uses up its arguments. The joined name is
        // a temporary that lives until the whole statement ends, so its c_str stays valid during
        // the call.
        EXPECT_EQ(Call(("callEcho_" + n).c_str(), {Value(s.in)}), s.echo);
        EXPECT_EQ(Call(("callOut_" + n).c_str()), s.out);
        EXPECT_EQ(Call(("callInout_" + n).c_str(), {Value(s.in)}), s.inout);
    }
}

// A float passed as a double would not read as a quarter; the C long is
// eight bytes under halvex-mac's record (it carried -6e9 above).
TEST_F(ForeignCalls, Float32StaysThirtyTwoBitAndCLongFollowsThePlatform) {
    // 0.25 is exact in both float and double, so the answer depends on how the value is passed and
    // not on rounding.
    EXPECT_EQ(Call("quarter", {Number(0.25)}), "1");
    EXPECT_EQ(KvForeignTypeInfoGetDescriptor(KvForeignFloatTypeInfo())->size, 4u);
    EXPECT_EQ(KvForeignTypeInfoGetDescriptor(KvForeignCSLongTypeInfo())->size, 8u);
}

TEST_F(ForeignCalls, ValueReferencesGoInBorrowedAndComeOutRetained) {
    KvValueRef text = KvValueRetain(KvSTR("kept"));
    // Counted after the test's own retain. Both calls get one more reference each and use it up,
    // so a different count afterwards means that the foreign call leaked a reference or released
    // one too many.
    uint32_t before = KvValueGetRetainCount(text);
    EXPECT_EQ(Call("callRetained", {KvValueRetain(text)}), "\"kept\"");
    EXPECT_EQ(Call("callOutRetained", {KvValueRetain(text)}), "\"kept\"");
    EXPECT_EQ(KvValueGetRetainCount(text), before);
    KvValueRelease(text);
}

TEST_F(ForeignCalls, OutParametersLeftAloneAndUndefinedResultsAreNullOrInitialised) {
    // The two locals differ by the type of the parameter: a value reference nobody writes stays
    // null, while the C int's storage starts as zero and is read back as 0.
    EXPECT_EQ(Call("untouched"), "[<null>, 0]");
    std::string pointers = Call("pointers");
    // rfind with position 0 tests only the beginning of the string, as the address after 0x
    // differs from run to run.
    EXPECT_EQ(pointers.rfind("[<null>, <foreign pointer 0x", 0), 0u) << pointers;
}

// A bound C handler's value is its function; the null value a null pointer.
TEST_F(ForeignCalls, HandlerTypedParametersTakeTheFunctionPointer) {
    // The first element is abs(-9), called through the pointer; the second is the fixture's answer
    // to a null pointer.
    EXPECT_EQ(Call("callback", {Number(-9)}), "[9, -1]");
}

// Two Float32 extras in a row show each widened in storage of a double.
TEST_F(ForeignCalls, VariadicExtrasArrivePromoted) {
    // The count 2 goes first, then the extras: 0.5 + 0.25 arrive as doubles and -3 + 5 as ints,
    // although the module holds them as Float32 and SInt8.
    EXPECT_EQ(Call("variadic"), "[0.750000, 2]");
}

TEST_F(ForeignCalls, ArgumentEntriesAndTheArenaAreBounded) {
    // The count parameter is an argument entry too, so 32 entries are that one and 31 extras. One
    // more is refused with an error instead of being cut off.
    EXPECT_EQ(Call("thirtyTwo"), "1");
    EXPECT_EQ(Call("thirtyThree"), "error: out of memory");
    std::vector<KvValueRef> bytes(4095, nullptr);
    for (KvValueRef &byte : bytes)
        byte = Number(7);
    KvProperListRef big = nullptr, huge = nullptr;
    // Both lists are made from the same values; this one takes only the first 4,088 of the 4,095.
    ASSERT_TRUE(KvProperListCreate(bytes.data(), 4088, big));
    ASSERT_TRUE(KvProperListCreate(bytes.data(), 4095, huge));
    // Drops the references Number gave; the lists go on using the values, so they hold references
    // of their own. The lists themselves are handed over to Call and not released here.
    for (KvValueRef byte : bytes)
        KvValueRelease(byte);
    // 4,088 bytes leave a whole ffi_arg for the CBool result; 4,095 leave
    // one byte, which libffi would write past.
    EXPECT_EQ(Call("callBig", {big}), "true");
    EXPECT_EQ(Call("callHuge", {huge}), "error: out of memory");
}

// A value its register alone holds is lent to the native side (one
// reference); named by another argument too it is shared. It comes back
// after a failure too.
TEST_F(ForeignCalls, InOutValuesAreLentWhenTheirRegisterAloneNamesThem) {
    // The first number is the count seen when r0 alone holds the list, the second the count when
    // r0 is passed as both arguments. The last element is r0 after both calls, still the list [1].
    EXPECT_EQ(Call("lent"), "[1, 3, [1]]");
    // The failed call ends the handler, so its Return r0 is not reached and the error is what Call
    // describes.
    EXPECT_EQ(Call("refuse"), "error: refused");
}

TEST_F(ForeignCalls, BoundValuesRunInFramesOnly) {
    KvValueRef value = nullptr;
    // Turns the definition into a handler value, the same kind of value the module gets from
    // LoadDefinition.
    ASSERT_TRUE(KvScriptEvaluateHandlerOfInstance(m_instance, &Foreign("absFn")->header, value)) << PendingErrorMessage();
    ASSERT_EQ(KvValueGetTypeCode(value), kKvValueTypeCodeHandler);
    KvValueRef argument = Number(-3), result = nullptr;
    // Invoked from C++ there is no module frame, so the call must fail with an error, not run the
    // function. absFn does work as a callback in the test above.
    EXPECT_FALSE(KvHandlerInvoke(static_cast<KvHandlerRef>(value), &argument, 1, result));
    EXPECT_EQ(PendingErrorMessage(), "out-of-frame indirect foreign handler calls not yet supported");
    // Unlike Call, KvHandlerInvoke leaves the argument to its caller. There is no result to
    // release after a failure.
    KvValueRelease(argument);
    KvValueRelease(value);
}

TEST_F(ForeignCalls, NamesWithAndWithoutLanguageBindOneAddress) {
    bool bound = false;
    // Two answers are checked: the return value tells whether the attempt raised an error, and
    // bound whether the function was found. A function that is not found can give true with bound
    // false.
    ASSERT_TRUE(KvScriptTryToBindForeignHandler(m_instance, Foreign("memcpyShort"), bound) && bound) << PendingErrorMessage();
    ASSERT_TRUE(KvScriptTryToBindForeignHandler(m_instance, Foreign("memcpyLong"), bound) && bound) << PendingErrorMessage();
    EXPECT_EQ(KvScriptBoundStateOf(Foreign("memcpyShort"))->function,
              KvScriptBoundStateOf(Foreign("memcpyLong"))->function);
    // Without this, two handlers that both had no address would pass as equal.
    EXPECT_NE(KvScriptBoundStateOf(Foreign("memcpyShort"))->function, nullptr);
}

// The library loaded for the path is found again under the same name in
// other letters, without opening it (that path does not exist).
TEST_F(ForeignCalls, ALibraryIsLoadedOncePerModuleWhateverItsLetterCase) {
    bool bound = false;
    ASSERT_TRUE(KvScriptTryToBindForeignHandler(m_instance, Foreign("echo_sint32"), bound) && bound) << PendingErrorMessage();
    ASSERT_TRUE(KvScriptTryToBindForeignHandler(m_instance, Foreign("upperCase"), bound) && bound) << PendingErrorMessage();
    // The count is taken after both handlers are bound, so a second entry would mean that the name
    // in capitals was not matched with the library already held.
    EXPECT_EQ(KvArrayGetCount(m_module->libraries), 1u);
    EXPECT_EQ(KvScriptBoundStateOf(Foreign("upperCase"))->function,
              KvScriptBoundStateOf(Foreign("echo_sint32"))->function);
}

// What the resolver was asked, in order, and the module that asked last.
struct ResolverLog {
    std::vector<std::string> names;
    KvScriptModuleRef module = nullptr;
};
// The resolver is a plain function without a context argument, so it reaches the running test's
// log through this pointer. It must be set before anything is bound.
ResolverLog *s_log = nullptr;

bool FixtureResolver(KvScriptModuleRef module, KvStringRef name, KvSLibraryRef &r_library) {
    // Noted before the name is judged, so names that are turned down are in the log too.
    s_log->names.push_back(KvStringToStdUtf8(name));
    s_log->module = module;
    if (KvStringToStdUtf8(name) != "fixture")
        return false;
    return KvSLibraryCreateWithPath(KvSTR(HALVEX_FOREIGN_CALL_LIBRARY), r_library);
}

class ResolvedForeignCalls : public ForeignCalls {
protected:
    // Repeats the base's steps instead of calling it, because the resolver has to be set between
    // the start, which would clear it, and the load.
    void SetUp() override {
        s_log = &m_log;
        ASSERT_TRUE(KvScriptInitialize());
        KvScriptSetLibraryResolver(FixtureResolver);
        Load(ModuleText("fixture"));
    }
    void TearDown() override {
        // The base clears the resolver, so the log may be let go only after it has run.
        ForeignCalls::TearDown();
        s_log = nullptr;
    }
    ResolverLog m_log;
};

TEST_F(ResolvedForeignCalls, TheResolverIsAskedOncePerModuleAndName) {
    EXPECT_EQ(Call("callEcho_sint32", {Number(-2)}), "-2");
    EXPECT_EQ(Call("callOut_sint32"), "-2000000000");
    EXPECT_EQ(Call("callEcho_uint8", {Number(3)}), "3");
    // Three different handlers were called, but all name the same library, so the later two find
    // it in the module's cache.
    ASSERT_EQ(m_log.names, std::vector<std::string>{"fixture"});
    EXPECT_EQ(m_log.module, m_module);
}

TEST_F(ResolvedForeignCalls, ANameTheResolverDoesNotKnowIsNotLoaded) {
    // Binds the known library first, which puts fixture at the head of the log checked below.
    EXPECT_EQ(Call("callEcho_sint32", {Number(1)}), "1");
    // Starts as true so that the false expected below must have been written by the call.
    bool bound = true;
    ASSERT_TRUE(KvScriptTryToBindForeignHandler(m_instance, Foreign("otherLibrary"), bound));
    EXPECT_FALSE(bound);
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(m_log.names, (std::vector<std::string>{"fixture", "elsewhere"}));
}

// The runtime's start clears the resolver: the name opens as a path again.
TEST_F(ResolvedForeignCalls, StartingTheRuntimeClearsTheResolver) {
    KvScriptReleaseInstance(m_instance);
    // The members are cleared because TearDown releases them again; if a step before or in the
    // second Load fails, it must not meet the old pointers.
    m_instance = nullptr;
    KvScriptReleaseModuleArray(m_modules, m_count);
    m_modules = nullptr;
    m_count = 0;
    KvScriptFinalize();
    ASSERT_TRUE(KvScriptInitialize());
    Load(ModuleText("fixture"));
    // Load succeeded although the library cannot be opened: a foreign handler is bound when it is
    // first called, not when its module is linked.
    EXPECT_EQ(Call("callEcho_sint32", {Number(1)}), "error: unable to load foreign library");
    // Also shows that the first load, made while the resolver was set, asked it nothing, since no
    // handler was called then.
    EXPECT_TRUE(m_log.names.empty());
}

} // namespace
