// Custom property sets of objects: the list operations the property
// accessors use, and the sets in stack files (the modern form keeping the
// current set, the legacy form with nested arrays in the extension block).
#include "engine/objects/model/custom_property_sets.h"

#include <string>

#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/core/engine_globals.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_array.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"
#include "tests/support/system_test_support.h"

namespace {

// Fixture around a single list head. The list functions take m_list by reference and may put
// another set first, so a test must read m_list again after each call instead of keeping an old
// head.
class CustomPropertiesTest : public ObjectModelTest {
protected:
    void TearDown() override {
        // The sets are freed while the base fixture is still set up; a list left null by a test
        // takes the same path.
        KvCustomPropertiesFree(m_list);
        ObjectModelTest::TearDown();
    }

    // Follows the next links from the head and puts each name in brackets, so order is part of
    // what gets compared. The default set has the empty name and shows as "[]", while an empty
    // list gives "".
    std::string Names(KvCustomPropertySet *list) {
        std::string names;
        for (KvCustomPropertySet *set = list; set != nullptr; set = set->next)
            names += "[" + TextOf(KvNameGetString(set->name)) + "]";
        return names;
    }

    // Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, and
    // the calling test goes on.
    static void Store(KvCustomPropertySet *set, const char *key, KvValueRef value) {
        // A set can exist without an array until its first value arrives, so the array is made on
        // demand.
        if (set->array == nullptr) {
            ASSERT_TRUE(KvArrayCreateMutable(set->array));
        }
        ASSERT_TRUE(KvArrayStoreValue(set->array, false, KvNAME(key), value));
    }
    static std::string Fetch(KvCustomPropertySet *set, const char *key) {
        KvValueRef value = nullptr;
        if (set == nullptr || set->array == nullptr || !KvArrayFetchValue(set->array, false, KvNAME(key), value))
            return "<none>";
        return TextOf(value);
    }

    KvCustomPropertySet *m_list = nullptr;
};

TEST_F(CustomPropertiesTest, MakingASetCurrentTwiceKeepsOneSetFirst) {
    // Starting from an empty list, this makes two sets: "Tools" at the head, because the head is
    // the current set, and the default set behind it.
    ASSERT_TRUE(KvCustomPropertiesMakeCurrent(m_list, KvNAME("Tools")));
    // Set names match without regard to case, so this finds the existing set. No third set
    // appears, and the first spelling, "Tools", stays.
    ASSERT_TRUE(KvCustomPropertiesMakeCurrent(m_list, KvNAME("tools")));
    EXPECT_EQ(Names(m_list), "[Tools][]");
    EXPECT_EQ(TextOf(KvNameGetString(KvCustomPropertiesGetCurrentName(m_list))), "Tools");
}

TEST_F(CustomPropertiesTest, ReplacingTheNamesKeepsTheDefaultAndReusedSets) {
    KvCustomPropertySet *defaultSet = KvCustomPropertiesFindOrCreate(m_list, kKvEmptyName, false);
    Store(defaultSet, "d", kKvTrue);
    Store(KvCustomPropertiesFindOrCreate(m_list, KvNAME("b"), false), "kept", kKvTrue);
    // The insertion point is right behind the head: adding "b" gives [][b], and adding "c" then
    // gives [][c][b].
    KvCustomPropertiesFindOrCreate(m_list, KvNAME("c"), false);
    EXPECT_EQ(Names(m_list), "[][c][b]") << "new sets go after the first";

    KvNameRef names[] = {KvNAME("a"), KvNAME("b")};
    // The new list follows the order of the given names. "a" is made, "b" is reused with its
    // contents, "c" is dropped, and the default set stays first although it was not named.
    ASSERT_TRUE(KvCustomPropertiesSetNames(m_list, names, 2));
    EXPECT_EQ(Names(m_list), "[][a][b]");
    EXPECT_EQ(Fetch(m_list, "d"), "true");
    EXPECT_EQ(Fetch(KvCustomPropertiesFind(m_list, KvNAME("B"), false), "kept"), "true");
    KvAutoString listed;
    // The copied text has one name per line and leaves out the default set, whose name is empty.
    ASSERT_TRUE(KvCustomPropertiesCopyNames(m_list, listed.OutRef()));
    EXPECT_EQ(TextOf(listed), "a\nb");

    // A null pointer is accepted with a count of zero, and only the default set survives.
    ASSERT_TRUE(KvCustomPropertiesSetNames(m_list, nullptr, 0));
    EXPECT_EQ(Names(m_list), "[]");
}

TEST_F(CustomPropertiesTest, KeysReplaceTheArrayKeepingOldValues) {
    KvCustomPropertySet *set = KvCustomPropertiesFindOrCreate(m_list, kKvEmptyName, true);
    Store(set, "x", kKvTrue);
    Store(set, "y", kKvFalse);
    KvAutoString keys(MakeString("x\nz"));
    // Takes one key per line: "x" keeps its old value, "y" is not listed and goes away, and "z" is
    // new and starts out empty.
    ASSERT_TRUE(set->setKeys(keys));
    EXPECT_EQ(Fetch(set, "x"), "true");
    EXPECT_EQ(Fetch(set, "y"), "<none>");
    EXPECT_EQ(Fetch(set, "z"), "");
}

// Sets through a card's record, saved and read back in a format.
class CustomPropertiesRecordTest : public CustomPropertiesTest {
protected:
    void SetUp() override {
        CustomPropertiesTest::SetUp();
        m_stack = new KvStack();
    }
    // The cards refer to the stack as their owner, so they are deleted before it. Deleting a null
    // pointer does nothing, which lets a test make just one card, or none.
    void TearDown() override {
        delete m_card;
        delete m_copy;
        delete m_stack;
        CustomPropertiesTest::TearDown();
    }
    // The original and the copy get the same owner and id, so neither can cause a difference when
    // their saved bytes are compared. The card belongs to the fixture's pointers, which delete it.
    KvCard *NewCard() {
        KvCard *card = new KvCard();
        card->setOwner(m_stack);
        card->setId(1002);
        return card;
    }
    // Each save starts with a fresh context, so nothing carries over from an earlier save or load.
    Bytes Save(KvObject *card, uint32_t version) {
        KvStackFileContext context;
        return WrittenBytes([&](KvIoHandle *handle) { return card->save(handle, 0, false, version, context); });
    }
    // The record read into a new card and saved again unchanged.
    void RoundTrip(uint32_t version) {
        Bytes bytes = Save(m_card, version);
        m_copy = NewCard();
        // One zero byte is added, so the stream does not end exactly where the record does.
        ReadHandle handle(Concat({bytes, Bytes{0}}));
        uint8_t tag;
        KvStackFileContext context;
        // save writes a tag byte ahead of the record, but load expects it to be consumed already.
        // Without this read, load would start one byte too early.
        ASSERT_EQ(KvIoReadUInt8(tag, handle), kKvIoStatusNormal);
        ASSERT_EQ(m_copy->load(handle, version, context), kKvIoStatusNormal);
        EXPECT_EQ(Save(m_copy, version), bytes);
    }

    KvStack *m_stack = nullptr;
    KvCard *m_card = nullptr;
    // Set by RoundTrip or directly by a test, and deleted in TearDown.
    KvCard *m_copy = nullptr;
};

TEST_F(CustomPropertiesRecordTest, ModernFormKeepsTheCurrentSetAndNames) {
    m_card = NewCard();
    // The value and the set name hold UTF-8 letters outside ASCII, so the round trip also covers
    // text encoding.
    KvAutoString value(MakeString("gr\xC3\xBCn"));
    KvAutoString setText(MakeString("Farben \xC3\xA4"));
    KvAutoName setName;
    ASSERT_TRUE(KvNameCreate(setText, setName.OutRef()));
    Store(m_card->findOrCreateCustomPropertySet(setName, false), "k", value);
    // With the empty name, true asks for the current set and false for the default set. No named
    // set is current yet, so this value lands in the default set.
    Store(m_card->findOrCreateCustomPropertySet(kKvEmptyName, true), "plain", kKvTrue);
    ASSERT_TRUE(KvCustomPropertiesMakeCurrent(m_card->customPropertySets(), setName));
    RoundTrip(7000);
    EXPECT_EQ(TextOf(KvNameGetString(m_copy->getCustomPropertySetName())), "Farben \xC3\xA4");
    // The named set was current when saved, so the empty name with true must now reach "k" there,
    // while false still reaches "plain" in the default set.
    EXPECT_EQ(Fetch(m_copy->findCustomPropertySet(kKvEmptyName, true), "k"), "gr\xC3\xBCn");
    EXPECT_EQ(Fetch(m_copy->findCustomPropertySet(kKvEmptyName, false), "plain"), "true");
}

TEST_F(CustomPropertiesRecordTest, LegacyFormCarriesNestedArraysInTheExtensionBlock) {
    for (uint32_t version : {2400u, 5500u}) {
        SCOPED_TRACE(version);
        // Each pass drops the previous pair of cards. m_copy is cleared because an assertion could
        // end the test before RoundTrip assigns it again, and TearDown would then delete it twice.
        delete m_card;
        delete m_copy;
        m_copy = nullptr;
        m_card = NewCard();
        KvCustomPropertySet *defaultSet = m_card->findOrCreateCustomPropertySet(kKvEmptyName, true);
        KvAutoString flat(MakeString("1"));
        Store(defaultSet, "flat", flat);
        KvAutoArray inner;
        ASSERT_TRUE(KvArrayCreateMutable(inner.OutRef()));
        KvAutoString deep(MakeString("b"));
        ASSERT_TRUE(KvArrayStoreValue(inner, false, KvNAME("a"), deep));
        // The default set now holds a plain string beside an array, deep[a] = "b", so both kinds
        // of value go through the same record.
        Store(defaultSet, "deep", inner);
        Store(m_card->findOrCreateCustomPropertySet(KvNAME("named"), false), "n", flat);
        RoundTrip(version);
        KvCustomPropertySet *read = m_copy->findCustomPropertySet(kKvEmptyName, false);
        EXPECT_EQ(Fetch(read, "flat"), "1");
        KvValueRef nested = nullptr;
        ASSERT_TRUE(read != nullptr && KvArrayFetchValue(read->array, false, KvNAME("deep"), nested));
        // The type code is checked before the cast below, since static_cast itself does not test
        // what the value really is.
        ASSERT_EQ(KvValueGetTypeCode(nested), kKvValueTypeCodeArray);
        KvValueRef leaf = nullptr;
        ASSERT_TRUE(KvArrayFetchValue(static_cast<KvArrayRef>(nested), false, KvNAME("a"), leaf));
        EXPECT_EQ(TextOf(leaf), "b");
        EXPECT_EQ(Fetch(m_copy->findCustomPropertySet(KvNAME("named"), false), "n"), "1");
    }
}

TEST_F(CustomPropertiesRecordTest, CopiesOwnTheirSets) {
    m_card = NewCard();
    Store(m_card->findOrCreateCustomPropertySet(KvNAME("s"), false), "k", kKvTrue);
    m_copy = new KvCard(*m_card);
    KvCustomPropertySet *original = m_card->findCustomPropertySet(KvNAME("s"), false);
    KvCustomPropertySet *copied = m_copy->findCustomPropertySet(KvNAME("s"), false);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, original);
    // The change comes after the copy was made. Different set pointers alone would not show that
    // the arrays are separate; the copy still answering "true" does.
    Store(original, "k", kKvFalse);
    EXPECT_EQ(Fetch(copied, "k"), "true");
}

// A damaged nested index must not make sets up to it.
TEST_F(CustomPropertiesTest, NestedIndexBeyondAnyListFails) {
    Bytes bytes = {0x00, 0x01, 0x11, 0x70, 0, 0, 0, 0};
    ReadHandle handle(bytes);
    KvObjectInputStream stream(handle, uint32_t(bytes.size()), false, KvStackFileReadState{});
    EXPECT_EQ(KvCustomPropertiesLoadNested(m_list, stream), kKvIoStatusError);
    // A failed load may leave one set in the list, and TearDown frees it.
    EXPECT_LE(KvCustomPropertiesCount(m_list), 1u);
}

} // namespace

// --- custom properties through getProp and setProp --------------------------------

class CustomPropertyAccessTest : public CustomPropertiesTest {
protected:
    void SetUp() override {
        CustomPropertiesTest::SetUp();
        stack = new KvStack();
        // The card comes from the stack and is deleted with it, so TearDown deletes only the
        // stack.
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        // The setProp handler takes uX without passing it on, so the value never reaches the set.
        // The getProp handler answers with fixed text whatever is stored.
        KvAutoString script(TestString("setProp uX pValue\nend uX\ngetProp uX\nreturn \"answered\"\nend uX\n"));
        card->setScriptText(script);
        KvExecutionContextInit(context, card, nullptr, nullptr);
    }
    void TearDown() override {
        delete stack;
        CustomPropertiesTest::TearDown();
    }
    // A null set name stands for the default set. The result is what setCustomProperty reports,
    // which is also true when a handler took the value.
    bool store(const char *set, const char *key, const char *text) {
        KvAutoString string(TestString(text));
        KvTaggedValue value = KvTaggedValueNone();
        // The tagged value holds its own retained reference, dropped by KvTaggedValueRelease
        // below; the auto string releases the other one.
        KvTaggedValueSetFromValueRef(value, KvValueRetain(string));
        bool stored = card->setCustomProperty(context, set != nullptr ? KvNAME(set) : kKvEmptyName, KvNAME(key), 0, value);
        KvTaggedValueRelease(value);
        return stored;
    }
    // Gives "<failed>" when the accessor returns false, which differs from "", the answer for a
    // property that is not there.
    std::string read(const char *set, const char *key, uint32_t pathLength = 0) {
        KvTaggedValue value = KvTaggedValueNone();
        if (!card->getCustomProperty(context, set != nullptr ? KvNAME(set) : kKvEmptyName, KvNAME(key), pathLength,
                                     value))
            return "<failed>";
        KvAutoValue made;
        EXPECT_TRUE(context.makeValueFromTaggedValue(value.kind, value.slot, made.OutRef()));
        return TextOf(made);
    }

    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    KvExecutionContext context{};
};

TEST_F(CustomPropertyAccessTest, HandlersAnswerAndVetoUnlessMessagesAreLocked) {
    EXPECT_TRUE(store(nullptr, "uX", "stored"));
    EXPECT_EQ(Fetch(card->findCustomPropertySet(kKvEmptyName, false), "uX"), "<none>");
    EXPECT_EQ(read(nullptr, "uX"), "answered");
    // With messages locked, both accessors go straight to the set. The flag is global, so it is
    // cleared again below, and the handler then answers once more although a value is now stored.
    g_lockMessages = true;
    EXPECT_TRUE(store(nullptr, "uX", "stored"));
    EXPECT_EQ(read(nullptr, "uX"), "stored");
    g_lockMessages = false;
    EXPECT_EQ(read(nullptr, "uX"), "answered");
}

TEST_F(CustomPropertyAccessTest, NestedPathsAndMissingSetsAreNotErrors) {
    EXPECT_EQ(read("uNoSet", "k"), "");
    // Reading must not create the set it looked for.
    EXPECT_EQ(card->findCustomPropertySet(KvNAME("uNoSet"), false), nullptr);
    // With a path length above zero, the getter here and the setter below return false, and the
    // caller has to deal with the nested path itself.
    EXPECT_EQ(read("uNoSet", "k", 1), "<failed>");
    KvTaggedValue value = KvTaggedValueNone();
    EXPECT_FALSE(card->setCustomProperty(context, kKvEmptyName, KvNAME("k"), 2, value));
    // A named set the object lacks is made after the current one.
    EXPECT_TRUE(store("uLook", "size", "12"));
    EXPECT_EQ(Names(card->customPropertySets()), "[][uLook]");
    EXPECT_EQ(read("ULOOK", "size"), "12");
}

TEST_F(CustomPropertyAccessTest, KeysDifferByCaseOnlyUnderCaseSensitive) {
    // Clearing this bit makes "uKey" and "UKEY" two separate keys. The context belongs to the
    // fixture, so the change ends with the test.
    context.stringOptions &= ~kKvStringOptionCaseless;
    EXPECT_TRUE(store(nullptr, "uKey", "lower"));
    EXPECT_TRUE(store(nullptr, "UKEY", "upper"));
    EXPECT_EQ(read(nullptr, "uKey") + "|" + read(nullptr, "UKEY"), "lower|upper");
    EXPECT_EQ(KvArrayGetCount(card->findCustomPropertySet(kKvEmptyName, false)->array), 2u);
    context.stringOptions |= kKvStringOptionCaseless;
    EXPECT_TRUE(store(nullptr, "uOther", "one"));
    EXPECT_TRUE(store(nullptr, "UOTHER", "two"));
    EXPECT_EQ(read(nullptr, "uother"), "two");
    // The two keys from before plus one: "UOTHER" replaced the value of "uOther" instead of adding
    // a fourth key.
    EXPECT_EQ(KvArrayGetCount(card->findCustomPropertySet(kKvEmptyName, false)->array), 3u);
}
