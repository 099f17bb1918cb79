// Object chunks resolved against a stack: cards and controls by ordinal,
// number, id and name, me, the target, the owner, a variable holding a
// chunk's text, counting objects, and the errors when nothing is found.
#include "engine/script/core/object_resolution.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/object_text.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/exec/stack_data.h"
#include "tests/support/script_object_support.h"

namespace {

// The kind of a control is what getType answers, so one template instantiated per type constant
// gives buttons and scrollbars that differ in nothing else.
template <uint32_t kType>
class PlainControl : public KvControl {
public:
    uint32_t getType() override { return kType; }
};
using PlainButton = PlainControl<kKvObjectTypeButton>;
using PlainScrollbar = PlainControl<kKvObjectTypeScrollbar>;

std::string NameOf(KvObject *object) {
    if (object == nullptr)
        return "<none>";
    return object->getName() == nullptr ? std::string() : TextOf(KvNameGetString(object->getName()));
}

// The error text is cut at its first comma, which leaves the code of the first entry. Without a
// comma, find returns npos and the whole text comes back; if the text can't be copied, the result
// is empty.
std::string FirstErrorCode() {
    KvAutoString text;
    if (!g_executionErrors->copyText(text.OutRef()))
        return "";
    std::string all = TextOf(text);
    return all.substr(0, all.find(','));
}

// A stack "Main" with the cards one, two (current) and three; card two
// shows the buttons OK, Cancel and the scrollbar Bar.
class ObjectResolutionTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        stack = new KvStack();
        stack->setNameFromCString("Main");
        for (const char *name : {"one", "two", "three"}) {
            // Card "one" is the card the new stack hands out itself; "two" and "three" are created
            // here.
            KvCard *card = name == std::string("one") ? stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard)
                                                      : new KvCard();
            card->setNameFromCString(name);
            // The stack's own card already heads its card list. Giving it a new id and appending
            // it again would put it in the list twice, so the other two alone go through this
            // branch.
            if (card != stack->getCards()) {
                card->setId(stack->newObjectId());
                stack->appendCard(card);
            }
            cards.push_back(card);
        }
        // With the middle card current, "this card", "card 1", "next card" and "last card" can't
        // all be satisfied by a lookup that merely returns the first or last card.
        stack->setCurrentCard(cards[1]);
        AddControl(new PlainButton(), "OK");
        AddControl(new PlainButton(), "Cancel");
        AddControl(new PlainScrollbar(), "Bar");
        // Chunks that name no stack are looked up in the default stack; with the handle cleared,
        // "card 1" ends in error 91.
        KvObjectHandleAssign(g_defaultStack, stack);
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Both handles may refer to the stack or one of its controls, so they are cleared while
        // those objects still exist. The base class is torn down last, mirroring SetUp.
        KvObjectHandleClear(g_messageTarget);
        KvObjectHandleClear(g_defaultStack);
        KvScriptVariablesFinalize();
        delete stack;
        ObjectModelTest::TearDown();
    }

    // A control is entered in the stack as well as on card two, after its id has been drawn from
    // the same stack. The calls in SetUp fix the indexes the tests rely on: controls[0] is OK,
    // controls[1] Cancel, controls[2] Bar.
    void AddControl(KvControl *control, const char *name) {
        control->setNameFromCString(name);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        cards[1]->appendControl(control);
        controls.push_back(control);
    }

    // The caller owns the returned chunk and must delete it. scriptObject goes to the lexer and is
    // what "me" later refers to. A failed parse is reported by EXPECT, because ASSERT can't be
    // used in a function that returns a value, so the chunk is returned even then.
    KvChunk *Parse(const std::string &text, KvObject *scriptObject = nullptr) {
        g_parseErrors->clear();
        KvAutoString source(TestString(text.c_str()));
        KvScriptLexer lexer(scriptObject, nullptr, source);
        KvChunk *chunk = new KvChunk(false);
        EXPECT_EQ(chunk->parse(lexer), 1u) << text;
        return chunk;
    }

    // The name of the object the chunk names, or "error N".
    std::string Resolve(const std::string &text, KvObject *scriptObject = nullptr, uint32_t *r_partId = nullptr) {
        // One test resolves many chunks through the same context. Without resetting the error list
        // and the status, the code of an earlier failure would still be first in the list and be
        // reported for a later chunk.
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        KvChunk *chunk = Parse(text, scriptObject);
        KvObject *object = nullptr;
        uint32_t partId = 0;
        std::string result;
        if (chunk->getObject(context, object, partId))
            result = NameOf(object);
        else
            result = "error " + FirstErrorCode();
        // The part is handed out on failure too, and then holds whatever getObject left there,
        // starting from 0. A caller's initial value is therefore always overwritten.
        if (r_partId != nullptr)
            *r_partId = partId;
        delete chunk;
        return result;
    }

    // Allocated in SetUp and deleted in TearDown. The two vectors below are plain pointers for the
    // tests to index, and TearDown deletes nothing through them.
    KvStack *stack = nullptr;
    std::vector<KvCard *> cards;
    std::vector<KvControl *> controls;
    KvExecutionContext context{};
};

// Numbers count within the kind asked for: Bar is control 3 but scrollbar 1, and "button 3" fails
// with 89 although the card holds three controls. Names match without regard to case, so "THREE"
// finds three. A missing card gives 88, a missing stack 91, and a chunk that goes on into text,
// such as "char 2 of button 1", gives 90.
TEST_F(ObjectResolutionTest, CardsAndControlsByOrdinalNumberIdAndName) {
    // Ids are handed out by the stack at run time, so the chunks that use them are put together as
    // text here.
    std::string cancelId = std::to_string(controls[1]->getId());
    std::string threeId = std::to_string(cards[2]->getId());
    const struct {
        std::string chunk;
        const char *expected;
    } cases[] = {
        {"this card", "two"},
        {"card 1", "one"},
        {"last card", "three"},
        {"next card", "three"},
        {"card \"THREE\"", "three"},
        {"card id " + threeId, "three"},
        {"card 7", "error 88"},
        {"button 1", "OK"},
        {"second button", "Cancel"},
        {"last button", "Cancel"},
        {"button \"cancel\"", "Cancel"},
        {"button id " + cancelId, "Cancel"},
        {"control 3", "Bar"},
        {"scrollbar 1", "Bar"},
        {"button 3", "error 89"},
        {"button 1 of card 1", "error 89"},
        {"button 2 of card \"two\" of stack \"Main\"", "Cancel"},
        {"stack \"Main\"", "Main"},
        {"this stack", "Main"},
        {"stack \"Elsewhere\"", "error 91"},
        {"char 2 of button 1", "error 90"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(Resolve(entry.chunk), entry.expected) << entry.chunk;
}

// The part id that comes back with a control is the id of the card it was reached through, here
// card two.
TEST_F(ObjectResolutionTest, ControlsAreAddressedThroughTheirCard) {
    uint32_t partId = 0;
    EXPECT_EQ(Resolve("button 1 of card 2", nullptr, &partId), "OK");
    EXPECT_EQ(partId, cards[1]->getId());

    KvObjectHandleAssign(g_messageTarget, controls[0]);
    // The target's part is left at 0, and the lookup still has to answer with the id of the card
    // the control is on.
    g_messageTargetPart = 0;
    EXPECT_EQ(Resolve("the target", nullptr, &partId), "OK");
    EXPECT_EQ(partId, cards[1]->getId());
}

// "me" is the script object given to the lexer, so it works for a control without naming any card.
// A main stack has no owner, which gives error 92 and not an empty name.
TEST_F(ObjectResolutionTest, MeAndTheOwner) {
    EXPECT_EQ(Resolve("me", controls[1]), "Cancel");
    EXPECT_EQ(Resolve("this me", controls[2]), "Bar");
    EXPECT_EQ(Resolve("the owner of card 1"), "Main");
    EXPECT_EQ(Resolve("the owner of this stack"), "error 92");
}

TEST_F(ObjectResolutionTest, NoDefaultStackIsAnError) {
    KvObjectHandleClear(g_defaultStack);
    EXPECT_EQ(Resolve("card 1"), "error 91");
}

// The variable's text is itself parsed as a chunk when the reference is resolved. For "word 2 of
// button "Cancel"" the object found is the button, and the word part is carried over to the chunk
// that named the variable.
TEST_F(ObjectResolutionTest, AVariableHoldingAChunkNamesItsObject) {
    KvAutoString name(TestString("tRef"));
    KvAutoName key;
    ASSERT_TRUE(KvNameCreate(name, key.OutRef()));
    KvScriptVariable *variable = KvScriptVariableFindOrCreateGlobal(key);
    KvAutoString text(TestString("word 2 of button \"Cancel\""));
    ASSERT_TRUE(variable->setValue(text));

    KvChunk *chunk = Parse("tRef");
    KvChunkObject found{nullptr, 0};
    context.status = kKvEngineStatusNormal;
    ASSERT_TRUE(chunk->resolveObjectCore(context, found, true));
    EXPECT_EQ(found.object, controls[1]);
    // The parsed text was just "tRef", so a non-null words can come from nowhere but the
    // variable's value.
    EXPECT_TRUE(chunk->textUnitsTaken);
    EXPECT_NE(chunk->words, nullptr);
    delete chunk;

    // A value that is no chunk leaves nothing to resolve and gives error 69. A fresh chunk is
    // parsed for it, since the first one had already taken over the words.
    KvAutoString nothing(TestString("nothing here"));
    ASSERT_TRUE(variable->setValue(nothing));
    chunk = Parse("tRef");
    g_executionErrors->clear();
    EXPECT_FALSE(chunk->resolveObjectCore(context, found, true));
    EXPECT_EQ(FirstErrorCode(), "69");
    delete chunk;
}

TEST_F(ObjectResolutionTest, CountsObjectsOfAContainer) {
    const struct {
        const char *chunk;
        int32_t term;
        uint32_t count;
    } cases[] = {
        {"this card", kKvChunkButton, 2},
        {"this card", kKvChunkControl, 3},
        {"card 1", kKvChunkButton, 0},
        {"this stack", kKvChunkCard, 3},
    };
    for (const auto &entry : cases) {
        KvChunk *chunk = Parse(entry.chunk);
        // Starting from 99 shows that a count of 0, as for the buttons of card one, is really
        // written by countElements.
        uint32_t count = 99;
        context.status = kKvEngineStatusNormal;
        EXPECT_TRUE(chunk->countElements(context, entry.term, 0, count)) << entry.chunk;
        EXPECT_EQ(count, entry.count) << entry.chunk;
        delete chunk;
    }
}

// The chunk is built by hand because Parse passes false to the constructor and this case needs
// true. A scrollbar has no text to put into, so set fails with 97.
TEST_F(ObjectResolutionTest, ObjectsWithoutTextRefuseAPut) {
    KvChunk *chunk = new KvChunk(true);
    KvAutoString source(TestString("scrollbar 1"));
    KvScriptLexer lexer(nullptr, nullptr, source);
    ASSERT_EQ(chunk->parse(lexer), 1u);
    g_executionErrors->clear();
    context.status = kKvEngineStatusNormal;
    KvAutoString value(TestString("x"));
    EXPECT_FALSE(chunk->set(context, kKvChunkPutInto, value));
    EXPECT_EQ(FirstErrorCode(), "97");
    delete chunk;
}

// Each reference reads an engine global, and an unset one gives error 92. The selection is empty
// at first, so "the selectedObject" fails until Cancel is added and then also reports card two as
// its part.
TEST_F(ObjectResolutionTest, SpecialReferencesNameTheEnginesObjects) {
    KvSelectionList selection;
    g_selectionList = &selection;
    KvCard templateCard;
    templateCard.setNameFromCString("template");
    g_templates.card = &templateCard;

    EXPECT_EQ(Resolve("the selectedObject"), "error 92");
    selection.add(controls[1], false);
    uint32_t partId = 0;
    EXPECT_EQ(Resolve("the selectedObject", nullptr, &partId), "Cancel");
    EXPECT_EQ(partId, cards[1]->getId());
    EXPECT_EQ(Resolve("the templateCard"), "template");
    EXPECT_EQ(Resolve("the templateButton"), "error 92");
    EXPECT_EQ(Resolve("the topStack"), "error 92");
    KvObjectHandleAssign(g_topStack, stack);
    EXPECT_EQ(Resolve("the topStack"), "Main");
    EXPECT_EQ(Resolve("the clickStack"), "error 92");
    EXPECT_EQ(Resolve("the menuObject"), "error 92");
    // No control has the focus: the card answers.
    EXPECT_EQ(Resolve("the focusedObject"), "two");

    // The selection list and the template card are locals of this test, so the globals pointing at
    // them must be reset before it returns. The top stack handle is dropped before TearDown
    // deletes the stack.
    KvObjectHandleClear(g_topStack);
    g_templates.card = nullptr;
    g_selectionList = nullptr;
}

// Card three really bears the name, yet the current card two is the answer: the word "window"
// takes precedence over the lookup by name.
TEST_F(ObjectResolutionTest, ACardNamedWindowIsTheCurrentCard) {
    cards[2]->setNameFromCString("window");
    EXPECT_EQ(Resolve("card \"window\""), "two");
}

TEST_F(ObjectResolutionTest, AControlByIdWithoutACardIsFoundOffTheCurrentCard) {
    KvControl *elsewhere = new PlainButton();
    elsewhere->setNameFromCString("Away");
    elsewhere->setId(stack->newObjectId());
    stack->appendControl(elsewhere);
    // Card one is not the current card, so a search of the current card alone would miss this
    // button. Found through the stack, it comes back with part 0; naming card two confines the
    // search to that card and gives 89.
    cards[0]->appendControl(elsewhere);
    uint32_t partId = 99;
    std::string id = std::to_string(elsewhere->getId());
    EXPECT_EQ(Resolve("button id " + id, nullptr, &partId), "Away");
    EXPECT_EQ(partId, 0u);
    EXPECT_EQ(Resolve("button id " + id + " of card 2"), "error 89");
}

TEST_F(ObjectResolutionTest, TheOwnerOfASubstackIsItsMainStack) {
    KvStack *sub = new KvStack();
    sub->setNameFromCString("Sub");
    stack->appendSubstack(sub);
    EXPECT_EQ(Resolve("the owner of stack \"Sub\""), "Main");
    EXPECT_EQ(Resolve("the owner of stack \"Main\""), "error 92");
}

TEST_F(ObjectResolutionTest, ReferenceTextResolvesWithoutTouchingTheErrorLists) {
    struct Case {
        const char *text;
        const char *object;
    } cases[] = {
        {"button \"Cancel\"", "Cancel"},
        {"card 3", "three"},
        {"this stack", "Main"},
        {"button \"Missing\"", nullptr},
        {"card 9", nullptr},
        {"put 1 into x", nullptr},
        {"button (", nullptr},
        {"button 1 and more", nullptr},
        {"", nullptr},
    };
    g_parseErrors->clear();
    g_executionErrors->clear();
    // One entry is planted in each list, so that clearing a list would show up just as adding to
    // it would.
    g_parseErrors->add(1, 1, 1);
    g_executionErrors->add(2, 2, 2);
    std::string parseBefore = parseErrors(), executionBefore = executionErrors();
    for (const Case &c : cases) {
        KvAutoString text(TestString(c.text));
        context.status = kKvEngineStatusNormal;
        // The part starts at 77 so that a failed lookup can be seen to leave it untouched. The
        // whole text has to be a reference: "button 1 and more" is refused although it begins with
        // a valid one.
        KvChunkObject found{nullptr, 77};
        bool resolved = KvResolveChunkFromString(context, text, found);
        EXPECT_EQ(resolved, c.object != nullptr) << c.text;
        EXPECT_EQ(NameOf(found.object), c.object != nullptr ? c.object : "<none>") << c.text;
        if (!resolved) {
            EXPECT_EQ(found.partId, 77u) << c.text;
        }
        EXPECT_EQ(context.status, uint32_t(kKvEngineStatusNormal)) << c.text;
        EXPECT_EQ(parseErrors(), parseBefore) << c.text;
        EXPECT_EQ(executionErrors(), executionBefore) << c.text;
    }
}

// The binary header needs more than eight characters, so "ZORA1234" fails and "ZORA12345" passes,
// and its case counts. The script form needs a quoted name followed by the end of the text or of
// the line; leading blanks are allowed, other words after the name are not.
TEST(StackData, RecognisesStackFilesAndScriptOnlyStacks) {
    const struct {
        const char *text;
        bool isStack;
    } cases[] = {
        {"ZORA1234", false},
        {"ZORA12345", true},
        {"zora12345", false},
        {"script \"Main\"", true},
        {"script \"Main\"\non openStack\nend openStack", true},
        {"script \"Main\" extra", false},
        {"script Main", false},
        {"  script \"x\"", true},
        {"put 1", false},
        {"#!/bin/sh\n# Talvorin 8.1\n", true},
        {"", false},
    };
    for (const auto &entry : cases) {
        KvAutoString text(TestString(entry.text));
        EXPECT_EQ(KvInterfaceStringIsStackData(text), entry.isStack) << entry.text;
    }
    // A byte-order mark read as native characters before the header.
    KvNativeChar bom[] = {KvNativeChar(0xEF), KvNativeChar(0xBB), KvNativeChar(0xBF), 's', 'c', 'r', 'i', 'p', 't', ' ', '"', 'M', '"'};
    KvAutoString marked;
    // The array has no terminating zero, so its length is passed. sizeof counts bytes, which
    // equals the number of characters only while KvNativeChar is one byte wide.
    ASSERT_TRUE(KvStringCreateWithNativeChars(bom, sizeof bom, marked.OutRef()));
    EXPECT_TRUE(KvInterfaceStringIsStackData(marked));
}

} // namespace
