// The foreign module's string buffer types, driven through their
// descriptors as the foreign-call layer drives them.
#include <cstdlib>
#include <cstring>

#include "foundation/kv_foreign.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_compare.h"
#include "modules/library/foreign_string_types.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

// Checks three nul-terminated string buffer types by calling the function pointers in their
// descriptors. A slot is a void pointer holding a buffer's address, and the descriptor functions
// take the address of that slot. The usual path is to initialize a slot, export a string into it,
// import, compare or copy it, and finalize it. The table of types lets one loop run the same
// checks on each, with unit giving the bytes per code unit. The module is started once for the
// suite, so a test that stops it must start it again.
struct BufferType {
    const char *name;
    KvTypeInfoRef (*typeinfo)();
    size_t unit;
};

// Tests index this table by position and keep parallel arrays in the same order, so reordering it
// means changing them too. It stores accessor functions and not their results, because the types
// exist only while the module is started.
const BufferType kTypes[] = {
    {"com.ombrelix.foreign.NativeCString", KvNativeCStringTypeInfo, 1},
    {"com.ombrelix.foreign.WString", KvWStringTypeInfo, 2},
    {"com.ombrelix.foreign.UTF8String", KvUTF8StringTypeInfo, 1},
};

class ForeignStringTypes : public HandlerTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvForeignBuiltinModuleStart()); }
    static void TearDownTestSuite() { KvForeignBuiltinModuleStop(); }

    // Looks the descriptor up on each call, so it stays right after a restart. The module must be
    // started, since the result is dereferenced.
    static const KvForeignTypeDescriptor &Descriptor(const BufferType &type) {
        return *KvForeignTypeInfoGetDescriptor(type.typeinfo());
    }

    // Exports the string into a fresh slot; null when the export failed.
    static void *Exported(const BufferType &type, KvStringRef string) {
        const KvForeignTypeDescriptor &descriptor = Descriptor(type);
        void *slot = nullptr;
        EXPECT_TRUE(descriptor.initialize(&slot));
        // Passing false leaves the caller's reference to the string alone, so temporaries can be
        // passed in.
        if (!descriptor.exportValue(&descriptor, string, false, &slot))
            return nullptr;
        return slot;
    }

    // The slot is taken by reference because an import with release set to true consumes the
    // buffer and nulls the slot. With false the buffer stays, and the caller still has to pass it
    // to Free.
    static KvAutoString Imported(const BufferType &type, void *&slot, bool release) {
        const KvForeignTypeDescriptor &descriptor = Descriptor(type);
        KvAutoValue value;
        EXPECT_TRUE(descriptor.importValue(&descriptor, &slot, release, value.OutRef()));
        return KvAutoString(static_cast<KvStringRef>(value.Take()));
    }

    static void Free(const BufferType &type, void *&slot) { Descriptor(type).finalize(&slot); }
};

TEST_F(ForeignStringTypes, EachTypeIsAPointerBridgedToStrings) {
    for (const BufferType &type : kTypes) {
        SCOPED_TRACE(type.name);
        ASSERT_NE(nullptr, type.typeinfo());
        EXPECT_EQ(type.name, TypeName(type.typeinfo()));
        const KvForeignTypeDescriptor &descriptor = Descriptor(type);
        // Eight bytes is the size of a pointer on a 64-bit platform, which this expectation
        // assumes.
        EXPECT_EQ(8u, descriptor.size);
        EXPECT_EQ(kKvStringTypeInfo, descriptor.bridgeType);
        ASSERT_EQ(1u, descriptor.layoutCount);
        EXPECT_EQ(kKvForeignLayoutCodePointer, descriptor.layout[0]);
        // Starts from a value that is not null, so the null seen afterwards must have been written
        // by initialize.
        void *slot = reinterpret_cast<void *>(1);
        EXPECT_TRUE(descriptor.initialize(&slot));
        EXPECT_EQ(nullptr, slot);
        EXPECT_FALSE(descriptor.isDefined(&slot));
    }
}

TEST_F(ForeignStringTypes, ANulCharacterCannotBeExported) {
    // The length is passed explicitly, which makes the zero an ordinary second character of a
    // three-character string.
    const KvUnichar units[] = {u'a', 0, u'b'};
    KvAutoString withNul;
    ASSERT_TRUE(KvStringCreateWithChars(units, 3, withNul.OutRef()));
    for (const BufferType &type : kTypes) {
        SCOPED_TRACE(type.name);
        const KvForeignTypeDescriptor &descriptor = Descriptor(type);
        void *slot = nullptr;
        EXPECT_FALSE(descriptor.exportValue(&descriptor, withNul, false, &slot));
        EXPECT_EQ(nullptr, slot);
        // Taking the error inside the loop makes each type raise its own.
        CaughtError caught = Caught();
        EXPECT_EQ("com.ombrelix.foreign.NullInZStringError", caught.type);
        EXPECT_EQ("foreign", caught.domain);
        EXPECT_EQ("cannot export char U+0000 in nul-terminated string buffer", caught.message);
    }
}

TEST_F(ForeignStringTypes, AsciiGoesToUtf8AsItsBytesAndATerminator) {
    void *slot = Exported(kTypes[2], Text("abc"));
    ASSERT_NE(nullptr, slot);
    // Compares four bytes: the three letters and the terminating zero of the literal.
    EXPECT_EQ(0, memcmp("abc", slot, 4));
    Free(kTypes[2], slot);
}

TEST_F(ForeignStringTypes, TextRoundTripsThroughEachBuffer) {
    KvAutoString accented = UnicodeText(u"caf\u00e9");
    KvAutoString wide = UnicodeText(u"h\u00e9llo \u4e16\U0001F600");
    // The wide text is left out for the native type, whose single-byte encoding has no U+4E16 or
    // U+1F600. The latter also needs a surrogate pair in UTF-16 and four bytes in UTF-8. Rows
    // borrow their strings, which the two holders above keep alive.
    struct {
        const BufferType &type;
        KvStringRef text;
    } cases[] = {
        {kTypes[0], accented}, {kTypes[1], accented}, {kTypes[2], accented}, {kTypes[1], wide}, {kTypes[2], wide},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.type.name);
        void *slot = Exported(row.type, row.text);
        ASSERT_NE(nullptr, slot);
        KvAutoString back = Imported(row.type, slot, false);
        EXPECT_TRUE(KvStringIsEqualTo(row.text, back, kKvCompareExact)) << AsciiOf(back);
        EXPECT_NE(nullptr, slot);
        Free(row.type, slot);
    }
    KvAutoString exported = Text("handed");
    // The extra reference is for the export to consume: the count goes from 1 to 2 here and is
    // back at 1 after the export with release set to true. The test must not release it as well.
    KvStringRef handed = static_cast<KvStringRef>(KvValueRetain(exported));
    const KvForeignTypeDescriptor &descriptor = Descriptor(kTypes[1]);
    void *slot = nullptr;
    ASSERT_TRUE(descriptor.exportValue(&descriptor, handed, true, &slot));
    EXPECT_EQ(1u, KvValueGetRetainCount(exported));
    Free(kTypes[1], slot);
}

TEST_F(ForeignStringTypes, BuffersMadeByCCodeCanBeHandedOver) {
    // "hé" in each buffer's own encoding (Mac OS Roman for native).
    const char native[] = "h\x8e";
    const char16_t utf16[] = u"h\u00e9";
    const char utf8[] = "h\xc3\xa9";
    const void *sources[] = {native, utf16, utf8};
    // sizeof counts the terminator, giving 3, 6 and 4 bytes, so the copies below are complete
    // nul-terminated buffers.
    const size_t sizes[] = {sizeof native, sizeof utf16, sizeof utf8};
    KvAutoString expected = UnicodeText(u"h\u00e9");
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(kTypes[i].name);
        // The import takes ownership of the buffer, so it has to be a heap block and not one of
        // the local arrays. No Free follows, because the import has already released it and nulled
        // the slot.
        void *slot = malloc(sizes[i]);
        memcpy(slot, sources[i], sizes[i]);
        KvAutoString string = Imported(kTypes[i], slot, true);
        EXPECT_TRUE(KvStringIsEqualTo(expected, string, kKvCompareExact));
        EXPECT_EQ(nullptr, slot);
    }
}

TEST_F(ForeignStringTypes, BuffersCompareHashAndCopyByTheirCharacters) {
    for (const BufferType &type : kTypes) {
        SCOPED_TRACE(type.name);
        const KvForeignTypeDescriptor &descriptor = Descriptor(type);
        void *left = Exported(type, Text("ab"));
        void *right = Exported(type, Text("ab"));
        void *other = Exported(type, Text("abc"));
        // Two separate null slots compare unequal, while a null slot compared with itself is
        // equal, so the same slot address is enough for equality but two nulls are not. The return
        // value only says that the comparison ran; the answer is in the last argument.
        void *none = nullptr;
        void *alsoNone = nullptr;
        bool equal = false;
        EXPECT_TRUE(descriptor.equal(&descriptor, &left, &right, equal));
        EXPECT_TRUE(equal);
        EXPECT_TRUE(descriptor.equal(&descriptor, &left, &other, equal));
        EXPECT_FALSE(equal);
        EXPECT_TRUE(descriptor.equal(&descriptor, &none, &alsoNone, equal));
        EXPECT_FALSE(equal);
        EXPECT_TRUE(descriptor.equal(&descriptor, &none, &none, equal));
        EXPECT_TRUE(equal);
        EXPECT_TRUE(descriptor.equal(&descriptor, &none, &left, equal));
        EXPECT_FALSE(equal);

        // Starts at 1 so that the zero hash of a null slot has to be written.
        uint32_t hash = 1;
        EXPECT_TRUE(descriptor.hash(&descriptor, &none, hash));
        EXPECT_EQ(0u, hash);
        EXPECT_TRUE(descriptor.hash(&descriptor, &left, hash));
        // The hash covers the characters without the terminator: for "ab" that is 2 bytes, or 4
        // with two-byte units.
        EXPECT_EQ(KvHashBytes(left, 2 * type.unit), hash);

        void *copy = nullptr;
        EXPECT_TRUE(descriptor.copy(&descriptor, &left, &copy));
        EXPECT_NE(left, copy);
        // Three units take in the terminator as well, 3 or 6 bytes, so the copy must be terminated
        // too.
        EXPECT_EQ(0, memcmp(left, copy, 3 * type.unit));
        // Preset to a live address, so copying a null slot must overwrite it with null.
        void *copyOfNone = left;
        EXPECT_TRUE(descriptor.copy(&descriptor, &none, &copyOfNone));
        EXPECT_EQ(nullptr, copyOfNone);
        void *moved = nullptr;
        EXPECT_TRUE(descriptor.move(&descriptor, &copy, &moved));
        // Moving passes on the same buffer without duplicating it, and copy still holds the
        // address. Only moved is freed below; freeing both would release one buffer twice.
        EXPECT_EQ(copy, moved);

        for (void **slot : {&left, &right, &other, &moved})
            Free(type, *slot);
    }
}

TEST_F(ForeignStringTypes, AFailedStartReleasesWhatItMade) {
    // Undoes the suite's start so that each attempt below begins with no types made.
    KvForeignBuiltinModuleStop();
    const char *steps[] = {"com.ombrelix.foreign.WString", "com.ombrelix.foreign.UTF8String",
                           "com.ombrelix.foreign.NullInZStringError"};
    for (const char *taken : steps) {
        SCOPED_TRACE(taken);
        KvAutoTypeInfo blocker;
        ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(taken), blocker.OutRef()));
        // Binding the name to another type first makes the start fail when it reaches that name.
        ASSERT_TRUE(KvNamedTypeInfoBind(blocker, kKvStringTypeInfo));
        EXPECT_FALSE(KvForeignBuiltinModuleStart());
        EXPECT_NE("<nothing pending>", Caught().type);
        for (KvTypeInfoRef (*typeinfo)() : {KvNativeCStringTypeInfo, KvWStringTypeInfo, KvUTF8StringTypeInfo})
            EXPECT_EQ(nullptr, typeinfo());
        KvAutoTypeInfo first;
        // This name is never the blocked one, so finding it unbound shows that the failed start
        // did not leave it behind.
        ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME("com.ombrelix.foreign.NativeCString"), first.OutRef()));
        EXPECT_FALSE(KvNamedTypeInfoIsBound(first));
        // Frees the name for the next round and for the final start, which the suite's teardown
        // and other tests rely on.
        ASSERT_TRUE(KvNamedTypeInfoUnbind(blocker));
    }
    EXPECT_TRUE(KvForeignBuiltinModuleStart());
}

} // namespace
