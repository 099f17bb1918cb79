// Linking, validation, instances and queries, over modules assembled from
// text; the module record shows what linking made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "modules/kv_script.h"
#include "modules/runtime/instruction_decoding.h"
#include "modules/runtime/module_instance.h"
#include "modules/runtime/module_record.h"
#include "tools/module/module_text.h"

// Foreign type constructors the runtime finds by name in this program.
KV_API bool HalvexTestOptionalOf(KvStringRef argument, KvTypeInfoRef *r_typeinfo) {
    // The argument is the text after the colon in a binding such as "HalvexTestOptionalOf:number".
    // Letter case is ignored, and other text throws an error, so a link that passed the wrong part
    // of the binding would fail visibly.
    if (!KvStringIsEqualToCString(argument, "number", kKvCompareCaseless))
        return KvErrorThrowGeneric(KvSTR("constructor given another argument"));
    return KvOptionalTypeInfoCreate(KvNumberTypeInfo(), *r_typeinfo);
}
// A getter that can be found by name but gives null, so a test can tell a missing typeinfo from a
// missing symbol. Linking has to report both as an unresolved foreign type.
KV_API KvTypeInfoRef HalvexTestNoTypeInfo(void) {
    return nullptr;
}
// Throws its own error, which lets a test check that the constructor's message reaches the caller
// of the link unchanged.
KV_API bool HalvexTestRefusingConstructor(KvStringRef, KvTypeInfoRef *) {
    return KvErrorThrowGeneric(KvSTR("refused"));
}

namespace {

// Modules that import number from __builtin__ need this one loaded before they are linked, since a
// dependency is looked up by name at link time. Tests that need it read it first.
const char *const kBuiltin = R"(
module __builtin__
  export type number is foreign "KvNumberTypeInfo"
  export type undefined is foreign "KvNullTypeInfo"
  export type string is foreign "KvStringTypeInfo"
end module
)";

// The conversion allocates the buffer, so it is freed here once copied. The copy goes by the
// returned count and does not look for a terminator.
std::string Utf8(KvStringRef string) {
    char *utf8 = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvStringConvertToUTF8(string, utf8, count));
    std::string text(utf8, count);
    KvMemoryDeallocate(utf8);
    return text;
}

// Catching takes the pending error away, so a second call gives "(none)" unless something has
// thrown in between. Tests use that both to read a reason and to show that a failure was silent.
// Streamed after an assertion, the call runs only if the assertion fails.
std::string Reason() {
    KvAutoError error;
    if (!KvErrorCatch(error.OutRef()))
        return "(none)";
    return Utf8(KvErrorGetMessage(error));
}

std::string NameText(KvNameRef name) {
    return Utf8(KvNameGetString(name));
}

class ModuleLinking : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvScriptInitialize()); }
    // Releases in the reverse order of reading, so a module read after its dependency goes before
    // it. The loaded list must then be empty: a reference leaked by a test, through an instance
    // for example, would keep its module listed and fail here. The check has to come before the
    // runtime is finalized.
    void TearDown() override {
        for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
            KvScriptReleaseModule(*it);
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
        KvScriptFinalize();
    }

    // Reads every module of the text; the fixture releases them.
    KvScriptModuleRef Read(const std::string &text) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(KvModuleAssemble(text, "case.hma", bytes, error)) << error;
        KvAutoData data;
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        KvScriptModuleRef *modules = nullptr;
        uint32_t count = 0;
        EXPECT_TRUE(KvScriptCreateModulesFromData(data, modules, count)) << Reason();
        m_modules.insert(m_modules.end(), modules, modules + count);
        // Taken before the array is freed. With several modules in the text the last one is
        // returned, and with none the result is null.
        KvScriptModuleRef last = count > 0 ? modules[count - 1] : nullptr;
        // Frees only the array. The references to the modules themselves now belong to m_modules.
        KvMemoryDeallocate(modules);
        return last;
    }

    // Releases a module early (its entry is dropped from the fixture's).
    void Release(KvScriptModuleRef module) {
        // Dropped from the list first, or TearDown would release the same reference a second time.
        std::erase(m_modules, module);
        KvScriptReleaseModule(module);
    }

    // Holds one reference for each entry, in the order of reading.
    std::vector<KvScriptModuleRef> m_modules;
};

// Reads the typeinfo that linking stored in the type record, so call it only after a successful
// link. The index is not checked against the table.
KvTypeInfoRef TypeInfo(KvScriptModuleRef module, uint32_t index) {
    return module->stored.types[index]->typeinfo;
}

TEST_F(ModuleLinking, TypeInfosFollowTheTypeRecords) {
    Read(kBuiltin);
    KvScriptModuleRef module = Read(R"(
module m
  use __builtin__
  import type number from __builtin__
  type 0 = defined 0
  type 1 = record (x 0)
  type 2 = optional 0
  type 3 = handler (out 0, inout 0, in 0, 9 0, 3 0) returns 0
  type 4 = foreign_handler (in 0) returns 0
  type 5 = defined 1
  type 6 = defined 2
  type 7 = defined 3
  type 8 = defined 4
  definition 1 = type 1
  definition 2 = type 0
  definition 3 = type 1
  definition 4 = type 2
  export Pair = 1
  export Number = 2
  export Maybe = 4
end module
)");
    ASSERT_TRUE(KvScriptLinkModule(module)) << Reason();
    // An external is the dependency's typeinfo itself.
    EXPECT_EQ(TypeInfo(module, 0), KvNumberTypeInfo());
    EXPECT_TRUE(KvTypeInfoIsRecord(TypeInfo(module, 1)));
    EXPECT_TRUE(KvTypeInfoIsOptional(TypeInfo(module, 2)));
    KvTypeInfoRef signature = TypeInfo(module, 3);
    ASSERT_TRUE(KvTypeInfoIsHandler(signature));
    EXPECT_FALSE(KvHandlerTypeInfoIsForeign(signature));
    // Five parameters are written but four are expected. Out, inout and in keep their modes, the
    // one written with mode 9 has to come out as in, and the fifth, with mode 3, only makes the
    // signature variadic.
    const KvHandlerTypeInfoParameterMode modes[] = {kKvHandlerTypeInfoParameterModeOut,
                                                    kKvHandlerTypeInfoParameterModeInOut,
                                                    kKvHandlerTypeInfoParameterModeIn, kKvHandlerTypeInfoParameterModeIn};
    // Mode 3 is passed on, and the foundation reads it as the variadic end.
    ASSERT_EQ(KvHandlerTypeInfoGetParameterCount(signature), 4u);
    EXPECT_TRUE(KvHandlerTypeInfoIsVariadic(signature));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(KvHandlerTypeInfoGetParameterMode(signature, i), modes[i]) << i;
    EXPECT_TRUE(KvHandlerTypeInfoIsForeign(TypeInfo(module, 4)));
    // Exported over a record: a named typeinfo bound to it.
    KvTypeInfoRef pair = TypeInfo(module, 5);
    ASSERT_TRUE(KvTypeInfoIsNamed(pair));
    EXPECT_EQ(NameText(KvNamedTypeInfoGetName(pair)), "m.Pair");
    EXPECT_EQ(KvNamedTypeInfoGetBoundTypeInfo(pair), TypeInfo(module, 1));
    // Exported over a named or optional typeinfo: an alias of the full name.
    for (uint32_t index : {6u, 8u}) {
        KvTypeInfoRef alias = TypeInfo(module, index);
        ASSERT_TRUE(KvTypeInfoIsAlias(alias)) << index;
        EXPECT_EQ(NameText(KvAliasTypeInfoGetName(alias)), index == 6 ? "m.Number" : "m.Maybe");
        EXPECT_EQ(KvAliasTypeInfoGetTarget(alias), index == 6 ? KvNumberTypeInfo() : TypeInfo(module, 2));
    }
    // Not exported: an alias with the empty name.
    KvTypeInfoRef hidden = TypeInfo(module, 7);
    ASSERT_TRUE(KvTypeInfoIsAlias(hidden));
    EXPECT_TRUE(KvNameIsEmpty(KvAliasTypeInfoGetName(hidden)));
}

TEST_F(ModuleLinking, RegistersAndSlots) {
    Read(kBuiltin);
    KvScriptModuleRef module = Read(R"(
module m
  use __builtin__
  import type number from __builtin__
  variable a as number
  handler two(in x as number, in y as number) returns number
    local t as number
    Return x
  end handler
  variable b as optional number
  handler wide(in x as number) returns number
    CopyRegister r7, x
    Return r7
  end handler
  variable c as record (x as number)
end module
)");
    ASSERT_TRUE(KvScriptLinkModule(module)) << Reason();
    const KvScriptModuleRecord &stored = module->stored;
    // The cast does not check the kind of the definition, so the index must be that of a handler.
    // The import takes definition 0 and the rest follow in text order: a is 1, two is 2, b is 3,
    // wide is 4 and c is 5.
    auto handler = [&](uint32_t index) {
        return reinterpret_cast<const KvScriptHandlerDefinition *>(stored.definitions[index]);
    };
    auto variable = [&](uint32_t index) {
        return reinterpret_cast<const KvScriptVariableDefinition *>(stored.definitions[index]);
    };
    // Two parameters and one local make 3 registers. The handler wide has a single parameter, but
    // its code names r7, so the count must reach 7 + 1 = 8.
    EXPECT_EQ(handler(2)->registerCount, 3u);
    EXPECT_EQ(handler(4)->registerCount, 8u);
    // Slots are numbered over the variables alone, in definition order: definitions 1, 3 and 5 get
    // slots 0, 1 and 2, and the handlers between them take none.
    EXPECT_EQ(variable(1)->slotIndex, 0u);
    EXPECT_EQ(variable(3)->slotIndex, 1u);
    EXPECT_EQ(variable(5)->slotIndex, 2u);
    EXPECT_EQ(module->slotCount, 3u);

    // Slots start at the type's default, or empty without one.
    KvScriptInstanceRef instance = nullptr;
    ASSERT_TRUE(KvScriptCreateInstanceOfModule(module, instance));
    ASSERT_EQ(instance->slotCount, 3u);
    EXPECT_EQ(instance->slots[0], KvTypeInfoGetDefault(KvNumberTypeInfo()));
    KvValueRef optionalDefault = KvTypeInfoGetDefault(TypeInfo(module, variable(3)->type));
    // Without this check a missing default would make both sides of the next comparison null, and
    // an empty slot would pass as a filled one.
    ASSERT_NE(optionalDefault, nullptr);
    EXPECT_EQ(instance->slots[1], optionalDefault);
    // The record type has no default to start from, so its slot stays null.
    EXPECT_EQ(instance->slots[2], nullptr);
    // An instance holds a reference to its module, so one left unreleased would keep the module on
    // the loaded list and fail TearDown.
    KvScriptReleaseInstance(instance);
}

TEST_F(ModuleLinking, ModuleWithoutHandlersOrTypesValidates) {
    KvScriptModuleRef module = Read("module m\n  constant a is 1\n  constant b is 2\nend module\n");
    EXPECT_TRUE(KvScriptLinkModule(module)) << Reason();
    // Constants take no slots; only variables do, as the second module shows with two variables of
    // one type and a count of 2.
    EXPECT_EQ(module->slotCount, 0u);
    KvScriptModuleRef variables = Read(R"(
module v
  type 0 = foreign "KvNumberTypeInfo"
  definition 0 = variable 0
  definition 1 = variable 0
end module
)");
    EXPECT_TRUE(KvScriptLinkModule(variables)) << Reason();
    EXPECT_EQ(variables->slotCount, 2u);
}

TEST_F(ModuleLinking, SharedAndWidgetInstances) {
    KvScriptModuleRef library = Read("module lib kind library\nend module\n");
    KvScriptModuleRef widget = Read("module wid kind widget\nend module\n");
    KvScriptInstanceRef instance = nullptr;
    // A module that is not linked yet gives no instance, and the refusal is silent: the false
    // answer comes without a pending error.
    EXPECT_FALSE(KvScriptCreateInstanceOfModule(library, instance));
    EXPECT_EQ(Reason(), "(none)");
    ASSERT_TRUE(KvScriptLinkModule(library));
    ASSERT_TRUE(KvScriptLinkModule(widget));

    KvScriptInstanceRef first = nullptr, second = nullptr;
    ASSERT_TRUE(KvScriptCreateInstanceOfModule(library, first));
    ASSERT_TRUE(KvScriptCreateInstanceOfModule(library, second));
    EXPECT_EQ(first, second);
    // Both calls gave the same instance, so it carries two references.
    EXPECT_EQ(first->header.references, 2u);
    EXPECT_EQ(KvScriptGetModuleOfInstance(first), library);
    // One reference is the fixture's and one belongs to the shared instance. The module is
    // retained once per instance, not once per reference to that instance, so the count is 2 and
    // not 3.
    EXPECT_EQ(KvScriptGetRetainCountOfModule(library), 2u);
    KvScriptReleaseInstance(second);
    KvScriptReleaseInstance(first);
    // Destroying the shared instance clears the module's pointer.
    EXPECT_EQ(library->sharedInstance, nullptr);
    EXPECT_EQ(KvScriptGetRetainCountOfModule(library), 1u);

    ASSERT_TRUE(KvScriptCreateInstanceOfModule(widget, first));
    ASSERT_TRUE(KvScriptCreateInstanceOfModule(widget, second));
    // A widget gets a new instance from each call, and none of them is recorded as shared in the
    // module.
    EXPECT_NE(first, second);
    EXPECT_EQ(widget->sharedInstance, nullptr);
    KvScriptReleaseInstance(first);
    KvScriptReleaseInstance(second);
    KvScriptReleaseInstance(nullptr);
}

// A dependency's shared instance is kept by the dependent module.
TEST_F(ModuleLinking, DependencyInstanceIsKept) {
    KvScriptModuleRef dependency = Read("module dep kind library\nend module\n");
    // The name is written in capitals while the module is called dep, so this link also shows that
    // dependencies are matched without regard to case.
    KvScriptModuleRef module = Read("module m\n  use DEP\nend module\n");
    ASSERT_TRUE(KvScriptLinkModule(module)) << Reason();
    // The dependency was never linked or instantiated by the test itself; linking the dependent
    // module did both.
    ASSERT_NE(dependency->sharedInstance, nullptr);
    EXPECT_EQ(module->stored.dependencies[0].instance, dependency->sharedInstance);
    // The fixture holds one reference and the shared instance the other.
    EXPECT_EQ(KvScriptGetRetainCountOfModule(dependency), 2u);
}

// These counters outlive a single run of the test, so the test that reads them sets them to zero
// first.
int s_initialized = 0;
int s_finalized = 0;
// What TestInitializer answers; false makes the link fail without an error being thrown.
bool s_initializerAnswer = true;

bool TestInitializer() {
    ++s_initialized;
    return s_initializerAnswer;
}
void TestFinalizer() {
    ++s_finalized;
}
// A shim hands back its result through the first pointer; the arguments are not used.
void StringTypeShim(void *result, void **) {
    *static_cast<KvTypeInfoRef *>(result) = KvStringTypeInfo();
}
// Leaves the result untouched, which linking has to take as no typeinfo.
void NoTypeShim(void *, void **) {}
// The null entry ends the table, so only the bindings "0" and "1" select a shim, and "2" already
// lies past the end.
const KvScriptShim kShims[] = {StringTypeShim, NoTypeShim, nullptr};

// Fills in the module record directly, so it has to run after reading and before linking.
KvScriptModuleRef WithNative(KvScriptModuleRef module) {
    module->initializer = TestInitializer;
    module->finalizer = TestFinalizer;
    module->shimTable = kShims;
    return module;
}

TEST_F(ModuleLinking, NativeInitialiserFinaliserAndShimTable) {
    s_initialized = s_finalized = 0;
    s_initializerAnswer = false;
    KvScriptModuleRef module = WithNative(Read("module n\n  type t is foreign \"0\"\nend module\n"));
    EXPECT_FALSE(KvScriptLinkModule(module));
    EXPECT_EQ(Reason(), "(none)");
    s_initializerAnswer = true;
    ASSERT_TRUE(KvScriptLinkModule(module)) << Reason();
    // The failed attempt does not count as done, so the second link runs the initialiser again.
    EXPECT_EQ(s_initialized, 2);
    EXPECT_EQ(TypeInfo(module, 0), KvStringTypeInfo());
    Release(module);
    // One finaliser call in total, although the initialiser ran twice: the attempt that failed
    // adds none.
    EXPECT_EQ(s_finalized, 1);

    // A shim giving no typeinfo, an index past the table (a symbol name), a
    // getter giving none, and a getter that is a symbol: only the last
    // resolves.
    const struct {
        const char *binding;
        const char *reason;
    } cases[] = {
        {"1", "n not usable - unable to resolve foreign type '1'"},
        {"2", "n not usable - unable to resolve foreign type '2'"},
        {"HalvexTestNoTypeInfo", "n not usable - unable to resolve foreign type 'HalvexTestNoTypeInfo'"},
        {"KvNumberTypeInfo", "(none)"},
    };
    for (const auto &c : cases) {
        KvScriptModuleRef again =
            WithNative(Read(std::string("module n\n  type t is foreign \"") + c.binding + "\"\nend module\n"));
        // The expected answer follows from the expected reason: the link must succeed just where
        // that is "(none)".
        EXPECT_EQ(KvScriptLinkModule(again), std::string(c.reason) == "(none)") << c.binding;
        EXPECT_EQ(Reason(), c.reason);
        // The cases share the module name n, and a name that is still loaded would be refused as a
        // duplicate, so each module goes before the next is read.
        Release(again);
    }
}

TEST_F(ModuleLinking, ForeignTypeConstructors) {
    // The part before the colon names the constructor and the part after it is passed as the
    // argument.
    KvScriptModuleRef made = Read("module c1\n  type t is foreign \"HalvexTestOptionalOf:number\"\nend module\n");
    ASSERT_TRUE(KvScriptLinkModule(made)) << Reason();
    ASSERT_TRUE(KvTypeInfoIsOptional(TypeInfo(made, 0)));
    EXPECT_EQ(KvOptionalTypeInfoGetBaseTypeInfo(TypeInfo(made, 0)), KvNumberTypeInfo());
    KvScriptModuleRef refused = Read("module c2\n  type t is foreign \"HalvexTestRefusingConstructor:x\"\nend module\n");
    EXPECT_FALSE(KvScriptLinkModule(refused));
    // The constructor's error arrives as thrown, without the "not usable" wording that a getter
    // giving null leads to.
    EXPECT_EQ(Reason(), "refused");
}

TEST_F(ModuleLinking, CyclicModulesStayUnusable) {
    KvScriptModuleRef a = Read("module a\n  use b\nend module\n");
    KvScriptModuleRef b = Read("module b\n  use a\nend module\n");
    // Reading both modules works because dependencies are resolved only at link time; the cycle is
    // found here.
    EXPECT_FALSE(KvScriptLinkModule(a));
    EXPECT_EQ(Reason(), "cyclic module dependency");
    KvScriptInstanceRef instance = nullptr;
    EXPECT_FALSE(KvScriptCreateInstanceOfModule(a, instance));
    EXPECT_FALSE(KvScriptCreateInstanceOfModule(b, instance));
    // Flags back at 0 on both sides mean that the broken-off link left no mark on either module.
    EXPECT_EQ(a->flags, 0);
    EXPECT_EQ(b->flags, 0);
}

TEST_F(ModuleLinking, RetryingAFailedLink) {
    KvScriptModuleRef module = Read("module m\n  use later\nend module\n");
    EXPECT_FALSE(KvScriptLinkModule(module));
    EXPECT_EQ(Reason(), "m not usable - dependent module not found later");
    Read("module later\nend module\n");
    // The first failure is not remembered: once the dependency is loaded, the same module links.
    // Linking it again afterwards succeeds as well.
    EXPECT_TRUE(KvScriptLinkModule(module)) << Reason();
    EXPECT_TRUE(KvScriptLinkModule(module));

    // The second attempt redoes the named typeinfo the first one bound.
    const std::string malformed = R"(
module bad
  type 0 = foreign "KvNumberTypeInfo"
  type 1 = record (x 0)
  type 2 = defined 0
  definition 0 = type 1
  export Pair = 0
  type 3 = handler () returns 0
  definition 1 = handler 3 locals () names () code 0 1
  bytecode
    Goto 0
  end bytecode
end module
)";
    KvScriptModuleRef bad = Read(malformed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(KvScriptLinkModule(bad));
        // Getting the same reason twice shows that the second attempt came as far as the bytecode
        // again, past the exported record in type 2.
        EXPECT_EQ(Reason(), "bad is not valid - malformed bytecode") << attempt;
    }
    Release(bad);

    // Released after linking, then read and linked again.
    const std::string good = R"(
module good
  export type Pair is record (x as foreign "KvNumberTypeInfo")
end module
)";
    for (int round = 0; round < 2; ++round) {
        KvScriptModuleRef linked = Read(good);
        ASSERT_TRUE(KvScriptLinkModule(linked)) << Reason() << round;
        // Drops the last reference, so that the next round can read a module of the same name.
        Release(linked);
    }
}

TEST_F(ModuleLinking, QueriesAnswerFalseWithoutAnError) {
    Read(kBuiltin);
    KvScriptModuleRef module = Read(R"(
module q
  use __builtin__
  import type number from __builtin__
  export constant k is 5
  export handler h(in x as number) returns number
    Return x
  end handler
end module
)");
    KvValueRef value = nullptr;
    KvTypeInfoRef type = nullptr, setter = nullptr;
    KvProperListRef names = nullptr;
    // Typed lookups need a usable module.
    EXPECT_FALSE(KvScriptLookupConstantValueInModule(module, KvNAME("k"), value));
    EXPECT_FALSE(KvScriptLookupHandlerInModule(module, KvNAME("h"), type));
    ASSERT_TRUE(KvScriptLinkModule(module)) << Reason();
    // Names are matched without regard to case: the constant is defined as k and the handler as h.
    EXPECT_TRUE(KvScriptLookupConstantValueInModule(module, KvNAME("K"), value));
    EXPECT_TRUE(KvScriptLookupHandlerInModule(module, KvNAME("H"), type));
    // Type 0 is the imported number and type 1 the signature of h, so the lookup has to return the
    // linked typeinfo itself.
    EXPECT_EQ(type, TypeInfo(module, 1));
    // The name exists here but belongs to the other kind of definition, which counts as not found.
    // The lookups after these two use names the module does not define.
    EXPECT_FALSE(KvScriptLookupConstantValueInModule(module, KvNAME("h"), value));
    EXPECT_FALSE(KvScriptLookupHandlerInModule(module, KvNAME("k"), type));
    EXPECT_FALSE(KvScriptLookupPropertyInModule(module, KvNAME("p"), type, setter));
    EXPECT_FALSE(KvScriptLookupEventInModule(module, KvNAME("e"), type));
    EXPECT_FALSE(KvScriptListHandlerParameterNamesOfModule(module, KvNAME("nothing"), names));
    // The Reason() in the link assertion runs only if linking fails, so it has cleared nothing,
    // and this one check serves for the refused lookups above.
    EXPECT_EQ(Reason(), "(none)");
    KvScriptModuleRef found = nullptr;
    EXPECT_TRUE(KvScriptLookupModule(KvNAME("Q"), found));
    EXPECT_EQ(found, module);
    EXPECT_FALSE(KvScriptLookupModule(KvNAME("r"), found));
    EXPECT_FALSE(KvScriptIsModuleALibrary(module));
    EXPECT_FALSE(KvScriptIsModuleAWidget(module));
}

TEST(InstructionDecoding, OperandsAndCounts) {
    uint32_t operands[kKvScriptMaxOperands];
    uint32_t count = 0;
    KvScriptOpcode opcode = 0;
    // The low four bits of the first byte are the opcode and the high four the operand count, so
    // 0x13 is opcode 3 with one operand. Operands come in groups of seven bits, lowest first, with
    // the top bit set while more follow: four bytes 0xFF give 28 bits and 0x0F the last four,
    // hence 0xFFFFFFFF. In 0x10 the set bit would be the 33rd. For a refused case the fields after
    // decodes are not looked at.
    const struct {
        std::vector<uint8_t> bytes;
        bool decodes;
        uint32_t opcode, count, last, end;
    } cases[] = {
        {{0x05}, true, 5, 0, 0, 1},
        {{0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 3, 1, 0xFFFFFFFF, 6},
        {{0x13, 0x80, 0x80, 0x80, 0x80, 0x10}, false, 0, 0, 0, 0},       // past 32 bits
        {{0x13, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false, 0, 0, 0, 0}, // six bytes
        {{0x23, 0x01}, false, 0, 0, 0, 0},                              // an operand missing
        {{0xFC, 0x00}, false, 0, 0, 0, 0},                              // fifteen operands missing
        {{0xFC}, false, 0, 0, 0, 0},                                    // the count byte missing
    };
    for (const auto &c : cases) {
        // The address goes in as the offset to decode at and comes back as the offset just past
        // the instruction.
        uint32_t address = 0;
        bool decoded = KvScriptDecodeInstruction(c.bytes.data(), uint32_t(c.bytes.size()), address, opcode, operands, count);
        ASSERT_EQ(decoded, c.decodes) << int(c.bytes[0]) << " " << c.bytes.size();
        if (!decoded)
            continue;
        EXPECT_EQ(opcode, c.opcode);
        EXPECT_EQ(count, c.count);
        // With no operands, count - 1 would wrap round and index far outside the array.
        if (count > 0) {
            EXPECT_EQ(operands[count - 1], c.last);
        }
        EXPECT_EQ(address, c.end);
    }
    // A count of 15 in the high bits means that a further byte is added to it: 15 + 241 = 256
    // operands, here of one byte each after the two leading bytes.
    std::vector<uint8_t> longest = {0xFC, 241};
    longest.resize(2 + 256, 0x01);
    uint32_t address = 0;
    ASSERT_TRUE(KvScriptDecodeInstruction(longest.data(), uint32_t(longest.size()), address, opcode, operands, count));
    EXPECT_EQ(count, 256u);
    // Now 15 + 242 = 257 operands, one too many. The byte for the extra operand is there too, so
    // the refusal comes from the limit and not from data running out.
    longest[1] = 242;
    longest.push_back(0x01);
    address = 0;
    EXPECT_FALSE(KvScriptDecodeInstruction(longest.data(), uint32_t(longest.size()), address, opcode, operands, count));
    // The lowest bit is the sign and the rest the size: 6 is 110 in binary, so +3, and 7 is 111,
    // so -3. Both 0 and 1 therefore mean a distance of zero.
    EXPECT_EQ(KvScriptJumpDistance(0), 0);
    EXPECT_EQ(KvScriptJumpDistance(1), 0);
    EXPECT_EQ(KvScriptJumpDistance(6), 3);
    EXPECT_EQ(KvScriptJumpDistance(7), -3);
}

} // namespace
