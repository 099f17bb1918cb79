// Binding strings read into their fields, or the exact error a malformed
// one raises.
#include <gtest/gtest.h>

#include <string>

#include "modules/runtime/foreign_binding.h"
#include "tests/support/foundation_test_support.h"

namespace {

using L = KvScriptForeignLanguage;
using A = KvScriptThreadAffinity;

// Each table row is parsed by KvScriptParseForeignBinding into a fresh KvScriptForeignBinding, and
// the fields it fills are compared with the rest of the row. The C, Objective-C and Java forms
// have a table each, with the columns their syntax yields; two more tables hold strings that must
// be refused and strings of which only the language is told. A refused parse returns false and
// leaves its message for kv_test::CaughtMessage. The trace in each loop names the binding, so a
// failed expectation points at its row.
struct CCase {
    const char *binding;
    const char *library;
    const char *function;
    A affinity;
};

// The form is language:library>function!convention?affinity, with all but the function optional.
// No language means C, and no > means an empty library. For example c:lib>fn!FASTCALL gives
// library lib, function fn and affinity None, while lib>fn?ui gives affinity UI.
TEST(ForeignBinding, CBindingsSplitIntoLibraryFunctionAndAffinity) {
    const CCase cases[] = {
        {"memcpy", "", "memcpy", A::None},
        {"c:memcpy", "", "memcpy", A::None},
        {"c:libm.so>cos", "libm.so", "cos", A::None},
        {"libm.so>cos", "libm.so", "cos", A::None},
        {"fn!cdecl?ui", "", "fn", A::UI},
        {"c:lib>fn!FASTCALL", "lib", "fn", A::None},
        {"fn?UI", "", "fn", A::UI},
        {"fn!default", "", "fn", A::None},
        {"lib>fn?ui", "lib", "fn", A::UI},
        {"42", "", "42", A::None},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.binding);
        KvScriptForeignBinding binding;
        // An assertion, not an expectation: after a refused parse the fields below would say
        // nothing about the row.
        ASSERT_TRUE(KvScriptParseForeignBinding(c.binding, binding)) << kv_test::CaughtMessage();
        EXPECT_EQ(binding.language, L::C);
        EXPECT_EQ(binding.library, c.library);
        EXPECT_EQ(binding.function, c.function);
        // One value serves all rows because cdecl, FASTCALL and default are each accepted and each
        // end as the default convention. Letter case does not matter, but the name must be known:
        // fn!bogus is refused in the next table.
        EXPECT_EQ(binding.convention, kKvScriptDefaultCallingConvention);
        EXPECT_EQ(binding.affinity, c.affinity);
    }
}

// The part that is wrong decides the message, and what is well formed around it does not hide it:
// lib>?ui has a library and an affinity, yet is refused for its empty function. Names after ! and
// ? must match whole, so uix is not taken as ui. Java has call kinds of its own in the place of
// the convention, and virtual is not one of them.
TEST(ForeignBinding, MalformedBindingsNameTheirFault) {
    const struct {
        const char *binding;
        const char *reason;
    } cases[] = {
        {"", "no function specified in binding string"},
        {"c:", "no function specified in binding string"},
        {"c:lib>", "no function specified in binding string"},
        {"lib>?ui", "no function specified in binding string"},
        {"fn!bogus", "unknown calling convention"},
        {"fn!bogus?ui", "unknown calling convention"},
        {"fn?main", "unknown thread affinity specified in binding string"},
        {"fn!cdecl?uix", "unknown thread affinity specified in binding string"},
        {"objc:", "no function specified in binding string"},
        {"objc:Cls.", "no function specified in binding string"},
        {"objc:Cls.sel?other", "unknown thread affinity specified in binding string"},
        {"java:Cls>m()V!virtual", "unknown calling convention"},
        {"java:Cls>m()V?bg", "unknown thread affinity specified in binding string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.binding);
        KvScriptForeignBinding binding;
        EXPECT_FALSE(KvScriptParseForeignBinding(c.binding, binding));
        // The whole message is compared, so a change to its wording must be made in this table
        // too.
        EXPECT_EQ(kv_test::CaughtMessage(), c.reason);
    }
}

// Languages are compared exactly; any other parses and fails only when
// bound.
TEST(ForeignBinding, OtherLanguagesAndTheBuiltinMarkerParse) {
    // A capital is enough to make a language unknown: c:memcpy is C, but C:fn is not.
    const struct {
        const char *binding;
        L language;
    } cases[] = {
        {"C:fn", L::Unknown},
        {"python:fn", L::Unknown},
        {"Java:x>y", L::Unknown},
        {"<builtin>", L::Builtin},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.binding);
        KvScriptForeignBinding binding;
        ASSERT_TRUE(KvScriptParseForeignBinding(c.binding, binding)) << kv_test::CaughtMessage();
        EXPECT_EQ(binding.language, c.language);
        // The rest of an unknown language's string is not split into a function: C:fn leaves it
        // empty instead of giving fn.
        EXPECT_EQ(binding.function, "");
    }
}

// The form is library>class.selector, with a sign before the selector that tells the kind of
// method and is not kept. The colons inside a selector belong to it: objc:lib>Cls.+make:with:?UI
// gives library lib, class Cls, selector make:with: and affinity UI. The class may be empty, as in
// .-count, but an empty selector is an error.
TEST(ForeignBinding, ObjcBindingsReadClassSelectorAndMethodKind) {
    const struct {
        const char *binding;
        const char *library, *className, *selector;
        bool classMethod;
        A affinity;
    } cases[] = {
        {"objc:NSString.+stringWithUTF8String:", "", "NSString", "stringWithUTF8String:", true, A::None},
        {"objc:Foundation>NSString.-length?ui", "Foundation", "NSString", "length", false, A::UI},
        {"objc:NSObject.description", "", "NSObject", "description", false, A::None},
        {"objc:.-count", "", "", "count", false, A::None},
        {"objc:lib>Cls.+make:with:?UI", "lib", "Cls", "make:with:", true, A::UI},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.binding);
        KvScriptForeignBinding binding;
        ASSERT_TRUE(KvScriptParseForeignBinding(c.binding, binding)) << kv_test::CaughtMessage();
        EXPECT_EQ(binding.language, L::Objc);
        EXPECT_EQ(binding.library, c.library);
        EXPECT_EQ(binding.className, c.className);
        EXPECT_EQ(binding.selector, c.selector);
        // Only + makes a class method; - and no sign at all both give an instance method.
        EXPECT_EQ(binding.classMethod, c.classMethod);
        EXPECT_EQ(binding.affinity, c.affinity);
    }
}

TEST(ForeignBinding, JavaBindingsReadMemberSignaturesAndCallKind) {
    const struct {
        const char *binding;
        const char *className, *member, *arguments, *returnType;
        KvJavaCallKind kind;
        A affinity;
    } cases[] = {
        {"java:java.lang.Math>abs(I)I!static", "java.lang.Math", "abs", "(I)", "I", kKvJavaCallStaticMethod,
         A::None},
        {"java:java.lang.String>length()I", "java.lang.String", "length", "()", "I", kKvJavaCallInstanceMethod,
         A::None},
        {"java:Cls>m(Ljava/lang/String;)V!INSTANCE?ui", "Cls", "m", "(Ljava/lang/String;)", "V",
         kKvJavaCallInstanceMethod, A::UI},
        {"java:Cls>m()V!nonvirtual", "Cls", "m", "()", "V", kKvJavaCallNonVirtualMethod, A::None},
        {"java:Cls>new(I)V!static", "Cls", "new", "(I)", "V", kKvJavaCallConstructor, A::None},
        {"java:Cls>new(I)V!whatever", "Cls", "new", "(I)", "V", kKvJavaCallConstructor, A::None},
        {"java:Cls>interface()V", "Cls", "interface", "()", "V", kKvJavaCallInterfaceProxy, A::None},
        {"java:Cls>get.count()I", "Cls", "count", "()", "I", kKvJavaCallGetField, A::None},
        {"java:Cls>get.count()I!static", "Cls", "count", "()", "I", kKvJavaCallGetStaticField, A::None},
        {"java:Cls>set.count(I)V", "Cls", "count", "(I)", "V", kKvJavaCallSetField, A::None},
        {"java:Cls>set.count(I)V!Static?ui", "Cls", "count", "(I)", "V", kKvJavaCallSetStaticField, A::UI},
        {"java:Cls>m(a)b)c", "Cls", "m", "(a)", "b)c", kKvJavaCallInstanceMethod, A::None},
        {"java:Cls>plain", "Cls", "plain", "", "", kKvJavaCallInstanceMethod, A::None},
        {"java:Cls>half(I", "Cls", "half(I", "", "", kKvJavaCallInstanceMethod, A::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.binding);
        KvScriptForeignBinding binding;
        ASSERT_TRUE(KvScriptParseForeignBinding(c.binding, binding)) << kv_test::CaughtMessage();
        EXPECT_EQ(binding.language, L::Java);
        EXPECT_EQ(binding.className, c.className);
        // The get. and set. prefixes choose a field access and are dropped from the member:
        // set.count(I)V!Static?ui names count and becomes a static field's setter.
        EXPECT_EQ(binding.member, c.member);
        EXPECT_EQ(binding.arguments, c.arguments);
        EXPECT_EQ(binding.returnType, c.returnType);
        // The names new and interface decide the kind by themselves. A constructor stays one
        // whatever follows the !, even a word that would be refused after an ordinary method; for
        // methods and fields that word chooses between static and the other kinds.
        EXPECT_EQ(binding.callKind, c.kind);
        EXPECT_EQ(binding.affinity, c.affinity);
    }
}

} // namespace
