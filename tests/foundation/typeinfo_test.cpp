// Typeinfos: creation and interning, the variadic rule, named bindings,
// descriptions, resolution, conformance and default values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::CaughtMessage;
using kv_test::Describe;
using kv_test::Text;

// The message of the pending error, which is taken.
const char *const kVariadicMessage = "Variadic parameter cannot be first, and must be last";

constexpr KvHandlerTypeInfoParameterMode kIn = kKvHandlerTypeInfoParameterModeIn;
constexpr KvHandlerTypeInfoParameterMode kOut = kKvHandlerTypeInfoParameterModeOut;
constexpr KvHandlerTypeInfoParameterMode kVariadic = kKvHandlerTypeInfoParameterModeVariadic;

// Builds a signature whose parameters are all numbers, differing only in mode. At most eight modes
// fit into the array. A refused signature gives null and leaves the error pending for the test to
// take, whereas the helpers below record a failure through EXPECT.
KvTypeInfoRef Handler(std::initializer_list<KvHandlerTypeInfoParameterMode> modes, KvTypeInfoRef returnType,
                      bool foreign = false) {
    KvHandlerTypeInfoParameter parameters[8];
    int32_t count = 0;
    for (KvHandlerTypeInfoParameterMode mode : modes)
        parameters[count++] = {kKvNumberTypeInfo, mode};
    KvTypeInfoRef typeinfo = nullptr;
    bool made = foreign ? KvForeignHandlerTypeInfoCreate(parameters, count, returnType, typeinfo)
                        : KvHandlerTypeInfoCreate(parameters, count, returnType, typeinfo);
    return made ? typeinfo : nullptr;
}

// The same nonempty name leads to the same typeinfo, so a test that binds one of these must use a
// name of its own or unbind it at the end.
KvTypeInfoRef Named(const char *name) {
    KvTypeInfoRef typeinfo = nullptr;
    EXPECT_TRUE(KvNamedTypeInfoCreate(KvNAME(name), typeinfo));
    return typeinfo;
}

// The base may itself be optional, in which case the result is that same typeinfo.
KvTypeInfoRef Optional(KvTypeInfoRef base) {
    KvTypeInfoRef typeinfo = nullptr;
    EXPECT_TRUE(KvOptionalTypeInfoCreate(base, typeinfo));
    return typeinfo;
}

// Each call makes a new typeinfo, even for the same two names. The first field is a number and the
// second a string.
KvTypeInfoRef Record(const char *first, const char *second) {
    KvRecordTypeInfoField fields[] = {{KvNAME(first), kKvNumberTypeInfo}, {KvNAME(second), kKvStringTypeInfo}};
    KvTypeInfoRef typeinfo = nullptr;
    EXPECT_TRUE(KvRecordTypeInfoCreate(fields, 2, typeinfo));
    return typeinfo;
}

} // namespace

// The table pairs a variadic mark in each position with the expected verdict. A lone mark is
// refused although it is last, because it is also first.
TEST(TypeInfoHandler, VariadicIsAcceptedOnlyLastAndNotFirst) {
    struct Case {
        std::initializer_list<KvHandlerTypeInfoParameterMode> modes;
        bool accepted;
        // The variadic mark isn't counted as a parameter: one in parameter followed by the mark
        // gives 1.
        uint32_t count;
    };
    const Case cases[] = {
        {{kIn, kVariadic}, true, 1},
        {{kIn, kIn, kVariadic}, true, 2},
        {{kVariadic}, false, 0},
        {{kVariadic, kIn}, false, 0},
        {{kIn, kVariadic, kIn}, false, 0},
    };
    for (const Case &c : cases) {
        KvAutoTypeInfo typeinfo(Handler(c.modes, kKvNullTypeInfo));
        if (!c.accepted) {
            EXPECT_EQ(typeinfo.Get(), nullptr);
            // Reading the message also takes the pending error, so the next row starts with none.
            EXPECT_EQ(CaughtMessage(), kVariadicMessage);
            continue;
        }
        ASSERT_NE(typeinfo.Get(), nullptr);
        EXPECT_TRUE(KvHandlerTypeInfoIsVariadic(typeinfo));
        EXPECT_EQ(KvHandlerTypeInfoGetParameterCount(typeinfo), c.count);
        EXPECT_EQ(KvHandlerTypeInfoGetParameterMode(typeinfo, 0), kIn);
    }
}

// Since equal signatures share one typeinfo, comparing pointers is enough to compare them. The
// variadic mark, the foreign flag, the return type and the parameter mode each make a different
// signature; a change that left one of them out of the lookup would merge types that differ.
TEST(TypeInfoHandler, SignaturesAreInternedByShapeAndFlags) {
    KvAutoTypeInfo plain(Handler({kIn}, kKvNullTypeInfo));
    KvAutoTypeInfo again(Handler({kIn}, kKvNullTypeInfo));
    KvAutoTypeInfo variadic(Handler({kIn, kVariadic}, kKvNullTypeInfo));
    KvAutoTypeInfo foreign(Handler({kIn}, kKvNullTypeInfo, true));
    KvAutoTypeInfo returning(Handler({kIn}, kKvNumberTypeInfo));
    KvAutoTypeInfo out(Handler({kOut}, kKvNullTypeInfo));
    EXPECT_EQ(plain.Get(), again.Get());
    EXPECT_NE(plain.Get(), variadic.Get());
    EXPECT_NE(plain.Get(), foreign.Get());
    EXPECT_NE(plain.Get(), returning.Get());
    EXPECT_NE(plain.Get(), out.Get());
    EXPECT_TRUE(KvHandlerTypeInfoIsForeign(foreign));
    EXPECT_FALSE(KvHandlerTypeInfoIsForeign(plain));
    EXPECT_EQ(KvHandlerTypeInfoGetReturnType(returning), kKvNumberTypeInfo);
}

TEST(TypeInfoHandler, NegativeCountEndsAtNullType) {
    // With a count of -1 the list is read up to the entry whose type is null. That entry isn't
    // counted, so two parameters remain.
    KvHandlerTypeInfoParameter parameters[] = {{kKvNumberTypeInfo, kIn}, {kKvStringTypeInfo, kOut}, {nullptr, kIn}};
    KvAutoTypeInfo typeinfo;
    ASSERT_TRUE(KvHandlerTypeInfoCreate(parameters, -1, kKvNullTypeInfo, typeinfo.OutRef()));
    EXPECT_EQ(KvHandlerTypeInfoGetParameterCount(typeinfo), 2u);
    EXPECT_EQ(KvHandlerTypeInfoGetParameterType(typeinfo, 1), kKvStringTypeInfo);
    EXPECT_EQ(KvHandlerTypeInfoGetParameterMode(typeinfo, 1), kOut);
}

TEST(TypeInfoRecord, EachCreationIsDistinctAndCountsUpToTerminator) {
    // Unlike handler signatures, records aren't interned: equal field names and types still give
    // two types, and value equality keeps them apart too.
    KvAutoTypeInfo first(Record("x", "y"));
    KvAutoTypeInfo second(Record("x", "y"));
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_FALSE(KvValueIsEqualTo(first, second));

    KvRecordTypeInfoField fields[] = {{KvNAME("a"), kKvNumberTypeInfo},
                                      {KvNAME("b"), kKvBooleanTypeInfo},
                                      {KvNAME("c"), kKvDataTypeInfo},
                                      {nullptr, nullptr}};
    KvAutoTypeInfo terminated;
    // The count of -1 stops at the entry whose name and type are null, leaving "a", "b" and "c".
    ASSERT_TRUE(KvRecordTypeInfoCreate(fields, -1, terminated.OutRef()));
    EXPECT_EQ(KvRecordTypeInfoGetFieldCount(terminated), 3u);
    EXPECT_EQ(KvRecordTypeInfoGetFieldName(terminated, 2), KvNAME("c"));
    EXPECT_EQ(KvRecordTypeInfoGetFieldType(terminated, 1), kKvBooleanTypeInfo);
}

TEST(TypeInfoOptional, OptionalOfOptionalIsItself) {
    KvAutoTypeInfo optional(Optional(kKvNumberTypeInfo));
    // Wrapping an optional again adds no level, so code that reads the base type needs to unwrap
    // only once.
    KvAutoTypeInfo twice(Optional(optional));
    KvAutoTypeInfo again(Optional(kKvNumberTypeInfo));
    EXPECT_EQ(optional.Get(), twice.Get());
    EXPECT_EQ(optional.Get(), again.Get());
    EXPECT_EQ(KvOptionalTypeInfoGetBaseTypeInfo(optional), kKvNumberTypeInfo);
}

TEST(TypeInfoNamed, SameNameGivesSameTypeInfoWithoutRegardToCase) {
    KvAutoTypeInfo lower(Named("test.named.Shape"));
    KvAutoTypeInfo again(Named("test.named.Shape"));
    // The name differs only in case, and names compare without regard to it.
    KvAutoTypeInfo upper(Named("TEST.NAMED.SHAPE"));
    EXPECT_EQ(lower.Get(), again.Get());
    EXPECT_EQ(lower.Get(), upper.Get());
    // Making the typeinfo for a name doesn't bind it; that takes a separate call.
    EXPECT_FALSE(KvNamedTypeInfoIsBound(lower));
}

// The empty name is the exception to sharing. If it were shared, binding one such typeinfo would
// bind each of the others as well.
TEST(TypeInfoNamed, EmptyNamesAreNeverShared) {
    KvAutoTypeInfo first(Named(""));
    KvAutoTypeInfo second(Named(""));
    EXPECT_NE(first.Get(), second.Get());
}

TEST(TypeInfoNamed, BindUnbindAndResolve) {
    KvAutoTypeInfo named(Named("test.named.Binding"));
    KvTypeInfoRef bound = nullptr;
    // Resolving and unbinding both need a binding and fail with an error of their own without one.
    // Each message is taken before the next call, so one error can't be mistaken for the other.
    EXPECT_FALSE(KvNamedTypeInfoResolve(named, bound));
    EXPECT_EQ(CaughtMessage(), "Can't resolve typeinfo: not bound");
    EXPECT_FALSE(KvNamedTypeInfoUnbind(named));
    EXPECT_EQ(CaughtMessage(), "Can't unbind typeinfo: not bound");

    ASSERT_TRUE(KvNamedTypeInfoBind(named, kKvNumberTypeInfo));
    // A name holds one binding at a time. The refused second bind leaves the first in place, as
    // the resolve below still gives the number type.
    EXPECT_FALSE(KvNamedTypeInfoBind(named, kKvStringTypeInfo));
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text. What follows it is left open.
    EXPECT_EQ(CaughtMessage().rfind("Can't bind typeinfo test.named.Binding: already bound to ", 0), 0u);
    ASSERT_TRUE(KvNamedTypeInfoResolve(named, bound));
    EXPECT_EQ(bound, kKvNumberTypeInfo);

    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
    // Here a missing binding is answered with null, where resolving the same typeinfo fails with
    // an error.
    EXPECT_EQ(KvNamedTypeInfoGetBoundTypeInfo(named), nullptr);
    // Once unbound, the name may be bound to a different type, so a binding isn't final.
    ASSERT_TRUE(KvNamedTypeInfoBind(named, kKvStringTypeInfo));
    EXPECT_EQ(KvNamedTypeInfoGetBoundTypeInfo(named), kKvStringTypeInfo);
    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
}

TEST(TypeInfoNamed, KindTestsDoNotFollowButAccessorsDo) {
    KvAutoTypeInfo record(Record("x", "y"));
    KvAutoTypeInfo named(Named("test.named.Point"));
    ASSERT_TRUE(KvNamedTypeInfoBind(named, record));
    // The kind test looks at the typeinfo itself and sees a named one, while the field count below
    // is read from the record behind it. Code that branches on kind therefore has to resolve
    // first, or it will take a named record for something else.
    EXPECT_FALSE(KvTypeInfoIsRecord(named));
    EXPECT_TRUE(KvTypeInfoIsNamed(named));
    EXPECT_TRUE(KvTypeInfoIsRecord(record));
    EXPECT_EQ(KvRecordTypeInfoGetFieldCount(named), 2u);
    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
}

// The creators that take a name make the type and bind it in one step. A second call with the same
// name therefore fails in the binding, whatever the other arguments are.
TEST(TypeInfoNamed, NamedCreatorsFailOnABoundName) {
    KvAutoTypeInfo first;
    ASSERT_TRUE(KvNamedErrorTypeInfoCreate(KvNAME("test.named.SomeError"), KvNAME("runtime"), KvSTR("bad %{x}"),
                                           first.OutRef()));
    EXPECT_TRUE(KvTypeInfoIsNamed(first));
    // Domain and message are read through the name, so no resolve is needed first.
    EXPECT_EQ(KvErrorTypeInfoGetDomain(first), KvNAME("runtime"));
    // The message is kept as a template, with its placeholder not filled in.
    EXPECT_EQ(Text(KvErrorTypeInfoGetMessage(first)), "bad %{x}");

    KvAutoTypeInfo second;
    EXPECT_FALSE(KvNamedErrorTypeInfoCreate(KvNAME("test.named.SomeError"), KvNAME("runtime"), KvSTR("other"),
                                            second.OutRef()));
    EXPECT_EQ(CaughtMessage().rfind("Can't bind typeinfo test.named.SomeError: already bound to ", 0), 0u);
}

TEST(TypeInfoBuiltin, ConstantsAreNamedAndBoundToTheirKinds) {
    // Each row ties together four views of a type: the constant, the function that returns it, its
    // name and its kind.
    struct Case {
        KvTypeInfoRef typeinfo;
        KvTypeInfoRef accessor;
        const char *name;
        KvTypeInfoKind kind;
    };
    const Case cases[] = {
        {kKvNullTypeInfo, KvNullTypeInfo(), "ombrelix.lang.undefined", kKvTypeInfoKindNull},
        {kKvBooleanTypeInfo, KvBooleanTypeInfo(), "ombrelix.lang.boolean", kKvTypeInfoKindBoolean},
        {kKvNumberTypeInfo, KvNumberTypeInfo(), "ombrelix.lang.number", kKvTypeInfoKindNumber},
        {kKvStringTypeInfo, KvStringTypeInfo(), "ombrelix.lang.string", kKvTypeInfoKindString},
        {kKvNameTypeInfo, KvNameTypeInfo(), "ombrelix.lang.name", kKvTypeInfoKindName},
        {kKvDataTypeInfo, KvDataTypeInfo(), "ombrelix.lang.data", kKvTypeInfoKindData},
        {kKvArrayTypeInfo, KvArrayTypeInfo(), "ombrelix.lang.array", kKvTypeInfoKindArray},
        {kKvListTypeInfo, KvListTypeInfo(), "ombrelix.lang.stringlist", kKvTypeInfoKindList},
        {kKvSetTypeInfo, KvSetTypeInfo(), "ombrelix.lang.set", kKvTypeInfoKindSet},
        {kKvProperListTypeInfo, KvProperListTypeInfo(), "ombrelix.lang.list", kKvTypeInfoKindProperList},
        {kKvAnyTypeInfo, KvAnyTypeInfo(), "ombrelix.lang.any", kKvTypeInfoKindAny},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.typeinfo, c.accessor);
        ASSERT_TRUE(KvTypeInfoIsNamed(c.typeinfo));
        EXPECT_EQ(Text(KvNameGetString(KvNamedTypeInfoGetName(c.typeinfo))), c.name);
        KvAutoTypeInfo builtin;
        // Creating the builtin for a kind again has to give the very typeinfo the constant is
        // bound to, so builtins are shared per kind.
        ASSERT_TRUE(KvBuiltinTypeInfoCreate(c.kind, builtin.OutRef()));
        EXPECT_EQ(KvNamedTypeInfoGetBoundTypeInfo(c.typeinfo), builtin.Get());
    }
    EXPECT_EQ(KvValueGetTypeInfo(kKvTrue), kKvBooleanTypeInfo);
    // A typeinfo is a value too, and asking for its own type gives the null typeinfo.
    EXPECT_EQ(KvValueGetTypeInfo(kKvNumberTypeInfo), kKvNullTypeInfo);
}

TEST(TypeInfoDescription, NamedShowsTheNameOthersTheirAddress) {
    EXPECT_EQ(Describe(kKvStringTypeInfo), "<type: ombrelix.lang.string>");
    KvAutoTypeInfo optional(Optional(kKvStringTypeInfo));
    KvAutoString expected;
    // The address differs from run to run, so the expected text is formatted here. An argument for
    // %p must be a void pointer, hence the cast.
    ASSERT_TRUE(KvStringFormat(expected.OutRef(), "<type: optional unnamed[%p]>", static_cast<void *>(optional)));
    EXPECT_EQ(Describe(optional), Text(expected));
}

TEST(TypeInfoAlias, AliasesAreInternedByNameAndTarget) {
    KvAutoTypeInfo alias;
    KvAutoTypeInfo same;
    KvAutoTypeInfo other;
    // Two aliases are one typeinfo when both name and target agree, with case ignored in the name.
    // The third differs in its target alone and stays separate.
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("Count"), kKvNumberTypeInfo, alias.OutRef()));
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("count"), kKvNumberTypeInfo, same.OutRef()));
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("Count"), kKvStringTypeInfo, other.OutRef()));
    EXPECT_EQ(alias.Get(), same.Get());
    EXPECT_NE(alias.Get(), other.Get());
    EXPECT_EQ(KvAliasTypeInfoGetTarget(alias), kKvNumberTypeInfo);
    EXPECT_EQ(KvAliasTypeInfoGetName(alias), KvNAME("Count"));
}

// --- Resolution, conformance and defaults -----------------------------------

TEST(TypeInfoResolve, AliasesNamedAndOptionals) {
    KvAutoTypeInfo named(Named("test.resolve.Target"));
    ASSERT_TRUE(KvNamedTypeInfoBind(named, kKvNumberTypeInfo));
    KvAutoTypeInfo inner, outer;
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("inner"), named, inner.OutRef()));
    // The chain runs from outer through inner to the named typeinfo and on to the number type.
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("outer"), inner, outer.OutRef()));
    KvResolvedTypeInfo resolved = {};
    ASSERT_TRUE(KvTypeInfoResolve(outer, resolved));
    EXPECT_FALSE(resolved.optional);
    EXPECT_EQ(resolved.named, named.Get());
    // Only one binding is followed: the number constant is itself a named typeinfo, yet it comes
    // back as the type, and the named field keeps the test's own name.
    EXPECT_EQ(resolved.type, kKvNumberTypeInfo);

    KvAutoTypeInfo optional(Optional(outer));
    ASSERT_TRUE(KvTypeInfoResolve(optional, resolved));
    // The optional layer is removed but remembered in the flag, so the rest of the result is what
    // outer alone gives.
    EXPECT_TRUE(resolved.optional);
    EXPECT_EQ(resolved.named, named.Get());

    KvAutoTypeInfo record(Record("x", "y"));
    // The same struct is filled again. With no named typeinfo on the way, the named field has to
    // be reset to null rather than keep the earlier name.
    ASSERT_TRUE(KvTypeInfoResolve(record, resolved));
    EXPECT_EQ(resolved.named, nullptr);
    EXPECT_EQ(resolved.type, record.Get());

    KvAutoTypeInfo unbound(Named("test.resolve.Unbound"));
    KvAutoTypeInfo optionalUnbound(Optional(unbound));
    // The failure comes from below the optional: the layer is taken off first, and then the name
    // behind it proves to be unbound.
    EXPECT_FALSE(KvTypeInfoResolve(optionalUnbound, resolved));
    EXPECT_EQ(CaughtMessage(), "Can't resolve typeinfo: not bound");
    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
}

TEST(TypeInfoConforms, BuiltinOptionalAnyAndForeignRules) {
    KvAutoTypeInfo optionalNumber(Optional(kKvNumberTypeInfo));
    KvAutoTypeInfo optionalAny(Optional(kKvAnyTypeInfo));
    // Each row asks whether a value of the source type may go where the target type is expected,
    // so the pairs aren't symmetric.
    struct Case {
        const char *what;
        KvTypeInfoRef source;
        KvTypeInfoRef target;
        bool conforms;
    };
    // Null goes only to an optional target in these rows, not even to plain any. An optional
    // source is judged by its base, so optional number fits number. The foreign integers convert
    // to and from number and so fit each other, but the foreign bool goes with boolean and fits
    // neither number nor uint8. The pointer type has no such counterpart: it fits any, but not
    // number or null.
    const Case cases[] = {
        {"null to optional number", kKvNullTypeInfo, optionalNumber, true},
        {"null to number", kKvNullTypeInfo, kKvNumberTypeInfo, false},
        {"null to any", kKvNullTypeInfo, kKvAnyTypeInfo, false},
        {"null to optional any", kKvNullTypeInfo, optionalAny, true},
        {"number to any", kKvNumberTypeInfo, kKvAnyTypeInfo, true},
        {"array to any", kKvArrayTypeInfo, kKvAnyTypeInfo, true},
        {"any to any", kKvAnyTypeInfo, kKvAnyTypeInfo, true},
        {"any to number", kKvAnyTypeInfo, kKvNumberTypeInfo, false},
        {"optional number to number", optionalNumber, kKvNumberTypeInfo, true},
        {"number to string", kKvNumberTypeInfo, kKvStringTypeInfo, false},
        {"foreign uint32 to number", kKvUInt32TypeInfo, kKvNumberTypeInfo, true},
        {"number to foreign uint32", kKvNumberTypeInfo, kKvUInt32TypeInfo, true},
        {"foreign uint32 to foreign sint32", kKvUInt32TypeInfo, kKvSInt32TypeInfo, true},
        {"foreign bool to boolean", kKvBoolTypeInfo, kKvBooleanTypeInfo, true},
        {"foreign bool to number", kKvBoolTypeInfo, kKvNumberTypeInfo, false},
        {"foreign bool to foreign uint8", kKvBoolTypeInfo, kKvUInt8TypeInfo, false},
        {"pointer to number", kKvPointerTypeInfo, kKvNumberTypeInfo, false},
        {"pointer to null", kKvPointerTypeInfo, kKvNullTypeInfo, false},
        {"pointer to any", kKvPointerTypeInfo, kKvAnyTypeInfo, true},
        {"number to pointer", kKvNumberTypeInfo, kKvPointerTypeInfo, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvTypeInfoConforms(c.source, c.target), c.conforms) << c.what;
}

namespace {

// Serves as both move and copy. The size comes from the descriptor, so one function fits any type
// whose values are plain bytes.
bool CopyBytes(const KvForeignTypeDescriptor *descriptor, void *source, void *target) {
    memcpy(target, source, descriptor->size);
    return true;
}
// Success and the verdict are separate: the return value says that the comparison ran, and r_equal
// holds its result.
bool EqualBytes(const KvForeignTypeDescriptor *descriptor, void *left, void *right, bool &r_equal) {
    r_equal = memcmp(left, right, descriptor->size) == 0;
    return true;
}
// A constant is a valid hash, because equal values still have equal hashes; it would only make
// lookups slow.
bool HashNothing(const KvForeignTypeDescriptor *, void *, uint32_t &r_hash) {
    r_hash = 0;
    return true;
}
// The values are bare pointers that own nothing, so there is nothing to release.
void FinalizeNothing(void *) {}

// A named foreign type of pointer layout deriving from base.
KvTypeInfoRef DerivedForeignType(const char *name, KvTypeInfoRef base) {
    // Static, so that the address stored in the descriptor stays valid after this function
    // returns.
    static const KvForeignLayoutCode layout = kKvForeignLayoutCodePointer;
    KvForeignTypeDescriptor descriptor = {};
    // Size and layout have to agree: one pointer element, and the size of one pointer.
    descriptor.size = sizeof(void *);
    descriptor.baseType = base;
    descriptor.bridgeType = kKvNullTypeInfo;
    descriptor.layout = &layout;
    descriptor.layoutCount = 1;
    descriptor.finalize = FinalizeNothing;
    descriptor.move = CopyBytes;
    descriptor.copy = CopyBytes;
    descriptor.equal = EqualBytes;
    descriptor.hash = HashNothing;
    descriptor.promotedType = kKvNullTypeInfo;
    KvTypeInfoRef typeinfo = nullptr;
    // This makes the foreign type and binds it to the name, and the result is the named typeinfo.
    // The type itself is reached through the binding.
    EXPECT_TRUE(KvNamedForeignTypeInfoCreate(KvNAME(name), &descriptor, typeinfo));
    return typeinfo;
}

} // namespace

TEST(TypeInfoConforms, ForeignBaseChainsConformUpwardOnly) {
    KvAutoTypeInfo grand(DerivedForeignType("test.conform.Grand", kKvNullTypeInfo));
    KvAutoTypeInfo parent(DerivedForeignType("test.conform.Parent", grand));
    // The three types have the same size, layout and callbacks and differ only in their bases, so
    // the results below depend on the chain alone.
    KvAutoTypeInfo child(DerivedForeignType("test.conform.Child", parent));
    EXPECT_TRUE(KvTypeInfoConforms(child, parent));
    // The walk goes on past the direct base, from child through parent to grand.
    EXPECT_TRUE(KvTypeInfoConforms(child, grand));
    EXPECT_TRUE(KvTypeInfoConforms(parent, grand));
    EXPECT_FALSE(KvTypeInfoConforms(parent, child));
    EXPECT_FALSE(KvTypeInfoConforms(grand, child));
    // Sharing the layout of a pointer isn't enough; the pointer type would have to be among the
    // bases.
    EXPECT_FALSE(KvTypeInfoConforms(child, kKvPointerTypeInfo));
}

TEST(TypeInfoConforms, CustomBaseChains) {
    // The callbacks stay zeroed, which is enough here because the test makes types but no values
    // of them. The flags read back at the end come from this struct.
    KvCustomTypeInfoCallbacks callbacks = {};
    KvAutoTypeInfo base, derived;
    ASSERT_TRUE(KvNamedCustomTypeInfoCreate(KvNAME("test.conform.CustomBase"), kKvNullTypeInfo, &callbacks,
                                            base.OutRef()));
    ASSERT_TRUE(KvNamedCustomTypeInfoCreate(KvNAME("test.conform.CustomDerived"), base, &callbacks,
                                            derived.OutRef()));
    // Custom types follow the same rule as foreign ones: a derived type fits its base and not the
    // other way round.
    EXPECT_TRUE(KvTypeInfoConforms(derived, base));
    EXPECT_FALSE(KvTypeInfoConforms(base, derived));
    EXPECT_EQ(KvCustomTypeInfoGetCallbacks(derived)->flags, 0u);
}

TEST(TypeInfoConforms, RecordsOnlyThroughTheSameNamedTypeInfo) {
    KvAutoTypeInfo first(Record("x", "y"));
    KvAutoTypeInfo second(Record("x", "y"));
    EXPECT_FALSE(KvTypeInfoConforms(first, second));
    // A record fits itself by identity; the same fields in a second record don't count.
    EXPECT_TRUE(KvTypeInfoConforms(first, first));
    KvAutoTypeInfo named(Named("test.conform.Point"));
    ASSERT_TRUE(KvNamedTypeInfoBind(named, first));
    KvAutoTypeInfo optionalNamed(Optional(named));
    // The optional layer of the source is dropped, and both sides then arrive at the same name.
    EXPECT_TRUE(KvTypeInfoConforms(optionalNamed, named));
    // The name leads to the first record, and the second is a separate type in spite of its
    // matching fields.
    EXPECT_FALSE(KvTypeInfoConforms(named, second));
    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
}

TEST(TypeInfoConforms, HandlersByReturnAndParameterModes) {
    KvAutoTypeInfo inNumber(Handler({kIn}, kKvNullTypeInfo));
    KvAutoTypeInfo outNumber(Handler({kOut}, kKvNullTypeInfo));
    KvAutoTypeInfo twoIn(Handler({kIn, kIn}, kKvNullTypeInfo));
    KvAutoTypeInfo returnsNumber(Handler({kIn}, kKvNumberTypeInfo));

    // The Handler helper makes number parameters only, so the signature that takes any is built by
    // hand.
    KvHandlerTypeInfoParameter anyParameter[] = {{kKvAnyTypeInfo, kIn}};
    KvAutoTypeInfo inAny;
    ASSERT_TRUE(KvHandlerTypeInfoCreate(anyParameter, 1, kKvNullTypeInfo, inAny.OutRef()));

    EXPECT_TRUE(KvTypeInfoConforms(inNumber, inNumber));
    // The same parameter type in another mode is a mismatch, as is another number of parameters or
    // another return type.
    EXPECT_FALSE(KvTypeInfoConforms(inNumber, outNumber));
    EXPECT_FALSE(KvTypeInfoConforms(inNumber, twoIn));
    EXPECT_FALSE(KvTypeInfoConforms(inNumber, returnsNumber));
    // Parameters are compared in the same direction as the handlers: number fits any, so a handler
    // taking number fits one taking any, and the reverse fails. A change that swapped the two
    // sides here would turn both results around.
    EXPECT_TRUE(KvTypeInfoConforms(inNumber, inAny));
    EXPECT_FALSE(KvTypeInfoConforms(inAny, inNumber));
    EXPECT_FALSE(KvTypeInfoConforms(inNumber, kKvNumberTypeInfo));
}

TEST(TypeInfoConforms, UnresolvableTypesFailWithTheErrorPending) {
    KvAutoTypeInfo unbound(Named("test.conform.Unbound"));
    // False can mean two things, a plain mismatch or a type that couldn't be resolved. Only the
    // pending error tells them apart, so a caller has to look for it after a false result.
    EXPECT_FALSE(KvTypeInfoConforms(unbound, kKvAnyTypeInfo));
    EXPECT_EQ(CaughtMessage(), "Can't resolve typeinfo: not bound");
    // Identical typeinfos are accepted even when unbound, so this check has to come before any
    // attempt to resolve.
    EXPECT_TRUE(KvTypeInfoConforms(unbound, unbound));
}

TEST(TypeInfoDefault, ByKind) {
    KvAutoTypeInfo optional(Optional(kKvStringTypeInfo));
    KvAutoTypeInfo alias;
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("flag"), kKvBooleanTypeInfo, alias.OutRef()));
    KvAutoTypeInfo unbound(Named("test.default.Unbound"));
    KvAutoTypeInfo record(Record("x", "y"));
    struct Case {
        const char *what;
        KvTypeInfoRef typeinfo;
        // A null pointer here means that the type has no default, which isn't the same as kKvNull,
        // the default of null and of optionals.
        KvValueRef expected;
    };
    // An optional of string defaults to null and not to the empty string, and an alias takes the
    // default of its target. Any has none, in keeping with the rule above that null doesn't fit
    // it. A name without a binding, a record and the foreign uint32 have none either.
    const Case cases[] = {
        {"null", kKvNullTypeInfo, kKvNull},
        {"boolean", kKvBooleanTypeInfo, kKvFalse},
        {"number", kKvNumberTypeInfo, kKvZero},
        {"name", kKvNameTypeInfo, kKvEmptyName},
        {"string", kKvStringTypeInfo, kKvEmptyString},
        {"array", kKvArrayTypeInfo, kKvEmptyArray},
        {"list builder", kKvListTypeInfo, kKvEmptyList},
        {"proper list", kKvProperListTypeInfo, kKvEmptyProperList},
        {"optional", optional, kKvNull},
        {"alias of boolean", alias, kKvFalse},
        {"any", kKvAnyTypeInfo, nullptr},
        {"unbound named", unbound, nullptr},
        {"record", record, nullptr},
        {"foreign", kKvUInt32TypeInfo, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvTypeInfoGetDefault(c.typeinfo), c.expected) << c.what;
    // The set is judged by its type code, where the rows above compare with a known constant.
    KvValueRef set = KvTypeInfoGetDefault(kKvSetTypeInfo);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(KvValueGetTypeCode(set), kKvValueTypeCodeSet);
}

TEST(TypeInfoCycles, BindingsThatLeadBackEndTheWalks) {
    // A foreign type whose base is a named typeinfo bound back to it.
    KvAutoTypeInfo loopName(Named("test.cycle.Loop"));
    KvAutoTypeInfo looped(DerivedForeignType("test.cycle.Looped", loopName));
    // The name is bound to the foreign type behind looped, whose base is that same name. Following
    // the bases would go round for ever without a check for places already visited.
    ASSERT_TRUE(KvNamedTypeInfoBind(loopName, KvNamedTypeInfoGetBoundTypeInfo(looped)));
    KvAutoTypeInfo other(DerivedForeignType("test.cycle.Other", kKvNullTypeInfo));
    // The other type isn't on the loop, so the walk has to notice the repeat and answer false. The
    // next check succeeds because its target is the first base met.
    EXPECT_FALSE(KvTypeInfoConforms(looped, other));
    EXPECT_TRUE(KvTypeInfoConforms(looped, loopName));

    // An alias of a named typeinfo bound to that alias has no default.
    KvAutoTypeInfo selfName(Named("test.cycle.Self"));
    KvAutoTypeInfo alias;
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("self"), selfName, alias.OutRef()));
    // The alias leads to the name and the name back to the alias, so no type with a default is
    // ever reached. The lookup has to end with null.
    ASSERT_TRUE(KvNamedTypeInfoBind(selfName, alias));
    EXPECT_EQ(KvTypeInfoGetDefault(alias), nullptr);

    // Handler signatures that take each other as parameters.
    KvAutoTypeInfo firstName(Named("test.cycle.FirstHandler"));
    KvAutoTypeInfo secondName(Named("test.cycle.SecondHandler"));
    // Named typeinfos make the mutual reference possible: each handler can mention the other by
    // name before either exists, and the names are bound afterwards.
    KvHandlerTypeInfoParameter takesSecond[] = {{secondName, kIn}};
    KvHandlerTypeInfoParameter takesFirst[] = {{firstName, kIn}};
    KvAutoTypeInfo first, second;
    ASSERT_TRUE(KvHandlerTypeInfoCreate(takesSecond, 1, kKvNullTypeInfo, first.OutRef()));
    ASSERT_TRUE(KvHandlerTypeInfoCreate(takesFirst, 1, kKvNullTypeInfo, second.OutRef()));
    ASSERT_TRUE(KvNamedTypeInfoBind(firstName, first));
    ASSERT_TRUE(KvNamedTypeInfoBind(secondName, second));
    // Comparing first with second compares their parameters, which are the names of second and
    // first. That in turn compares first with second again, so the question comes back to itself.
    // It has to end, and the answer is false.
    EXPECT_FALSE(KvTypeInfoConforms(first, second));

    // Unbinding breaks the reference cycles so the typeinfos can go.
    ASSERT_TRUE(KvNamedTypeInfoUnbind(loopName));
    ASSERT_TRUE(KvNamedTypeInfoUnbind(selfName));
    ASSERT_TRUE(KvNamedTypeInfoUnbind(firstName));
    ASSERT_TRUE(KvNamedTypeInfoUnbind(secondName));
}
