// The text forms of object names and ids, short to long.
#include "tests/support/script_object_support.h"

namespace {

class ObjectNamesTest : public ObjectModelTest {
protected:
    // The naming hook is installed after the base setup and removed before the base teardown, so
    // the global pointer never refers to it once the fixture is gone.
    void SetUp() override {
        ObjectModelTest::SetUp();
        g_stackNaming = &naming;
    }
    void TearDown() override {
        g_stackNaming = nullptr;
        ObjectModelTest::TearDown();
    }
    // A refused code gives a marker text, so that it can be told apart from a name that is
    // legitimately empty.
    static std::string Form(KvObject &object, uint32_t code) {
        KvAutoString text;
        if (!object.formatNameProperty(code, text.OutRef()))
            return "<refused>";
        return TextOf(text);
    }

    TestStackNaming naming;
};

TEST_F(ObjectNamesTest, FormsOfAButtonOnACard) {
    // Owners are declared before what they own, so they are destroyed after it. The dispatcher
    // sits above the stack but does not appear in any name: the chain of owners ends with the main
    // stack.
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject stack(kKvObjectTypeStack, "Main", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "Home", &stack);
    ScriptObject named(kKvObjectTypeButton, "OK", &card);
    ScriptObject unnamed(kKvObjectTypeButton, nullptr, &card);
    ScriptObject unnamedCard(kKvObjectTypeCard, nullptr, &stack);
    card.setId(1002);
    named.setId(1003);
    unnamed.setId(1004);
    // Both cards carry the id 1002. That does no harm here, because names are built from the
    // object and its owners without looking anything up by id.
    unnamedCard.setId(1002);

    // A long name uses the name at each level and falls back to the id where there is none, so an
    // unnamed button reads "button id 1004 of card "Home"". A long id uses ids for the button and
    // the card but still names the stack. The unknown code 999 is refused.
    const struct {
        KvObject *object;
        uint32_t code;
        const char *text;
    } cases[] = {
        {&named, kKvNameCodeName, "button \"OK\""},
        {&named, kKvNameCodeShortName, "OK"},
        {&named, kKvNameCodeAbbreviatedName, "button \"OK\""},
        {&named, kKvNameCodeId, "1003"},
        {&named, kKvNameCodeShortId, "1003"},
        {&named, kKvNameCodeAbbreviatedId, "button id 1003"},
        {&named, kKvNameCodeLongName, "button \"OK\" of card \"Home\" of stack \"Main\""},
        {&named, kKvNameCodeLongId, "button id 1003 of card id 1002 of stack \"Main\""},
        {&unnamed, kKvNameCodeName, "button id 1004"},
        {&unnamed, kKvNameCodeShortName, "button id 1004"},
        {&unnamed, kKvNameCodeLongName, "button id 1004 of card \"Home\" of stack \"Main\""},
        {&unnamedCard, kKvNameCodeShortName, "card id 1002"},
        {&unnamedCard, kKvNameCodeLongName, "card id 1002 of stack \"Main\""},
        {&stack, kKvNameCodeLongName, "stack \"Main\""},
        {&named, 999, "<refused>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Form(*c.object, c.code), c.text) << c.code;
}

TEST_F(ObjectNamesTest, StacksInFilesAreNamedByPathExceptInValues) {
    // With a path set, the long name gives the path in place of the stack's name. The form for use
    // in values keeps "Main".
    naming.filePath = "/tmp/stacks/main.kv";
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject stack(kKvObjectTypeStack, "Main", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "Home", &stack);
    ScriptObject button(kKvObjectTypeButton, nullptr, &card);
    button.setId(1003);
    EXPECT_EQ(Form(button, kKvNameCodeLongName),
              "button id 1003 of card \"Home\" of stack \"/tmp/stacks/main.kv\"");
    EXPECT_EQ(Form(button, kKvNameCodeLongNameInValue), "button id 1003 of card \"Home\" of stack \"Main\"");
}

TEST_F(ObjectNamesTest, BackgroundGroupsSubstacksAndTemplates) {
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject stack(kKvObjectTypeStack, "Main", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "C", &stack);
    ScriptObject background(kKvObjectTypeGroup, "BG", &stack);
    ScriptObject cardGroup(kKvObjectTypeGroup, "G", &card);
    ScriptObject substack(kKvObjectTypeStack, "Sub", &stack);
    ScriptObject nameless(kKvObjectTypeStack, nullptr, &dispatcher);
    ScriptObject templateButton(kKvObjectTypeButton);
    naming.substack = &substack;

    // The owner decides the word: a group owned by the stack is a "bkgnd", one owned by a card is
    // a "group".
    EXPECT_EQ(Form(background, kKvNameCodeLongName), "bkgnd \"BG\" of stack \"Main\"");
    EXPECT_EQ(Form(cardGroup, kKvNameCodeLongName), "group \"G\" of card \"C\" of stack \"Main\"");
    // A substack is named along with the stack that owns it, whereas a main stack ends the chain.
    EXPECT_EQ(Form(substack, kKvNameCodeLongName), "stack \"Sub\" of stack \"Main\"");
    // A stack without a name gives empty text for its long id, which is a success and not a
    // refusal.
    EXPECT_EQ(Form(nameless, kKvNameCodeLongId), "");
    // A button without an owner is a template, and both long forms give the same fixed text
    // instead of an id or a name.
    EXPECT_EQ(Form(templateButton, kKvNameCodeLongId), "the templateButton");
    EXPECT_EQ(Form(templateButton, kKvNameCodeLongName), "the templateButton");
}

TEST_F(ObjectNamesTest, CardAddressingPrefixesControls) {
    // The prefix depends on where the control lives: a field inside a group becomes "bkgnd field"
    // and a button directly on the card "card button". The group itself takes no prefix.
    naming.cardAddressing = true;
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject stack(kKvObjectTypeStack, "Main", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "C", &stack);
    ScriptObject group(kKvObjectTypeGroup, "G", &card);
    ScriptObject field(kKvObjectTypeField, "F", &group);
    ScriptObject button(kKvObjectTypeButton, "B", &card);
    EXPECT_EQ(Form(field, kKvNameCodeName), "bkgnd field \"F\"");
    EXPECT_EQ(Form(button, kKvNameCodeName), "card button \"B\"");
    EXPECT_EQ(Form(group, kKvNameCodeName), "group \"G\"");
}

} // namespace
