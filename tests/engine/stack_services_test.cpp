// The stack class behind the core's interfaces: script-only stacks loaded
// through the stack-file frame, saved and read back; the hidden script
// stack; stack naming and behaviour resolution across stacks.
#include "engine/objects/stacks/stack_services.h"

#include <string>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/object_pickle.h"
#include "engine/core/object_services.h"
#include "engine/core/script_only_stack.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/message_path_scripts.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_data.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/script_object_support.h"

namespace {

// The least a control needs to take part in these tests: it reports the button type and sends a
// visitor to its button case. The tests use it as something that can have a behaviour or be one.
class PlainButton : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
};

class StackServicesTest : public ObjectModelTest {
protected:
    void SetUp() override {
        // Globals are reset before the services are installed, because a reset afterwards could
        // wipe what the installation set up. The dispatcher comes last, and TearDown goes the
        // other way.
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        KvStackServicesInstall();
        g_dispatcher = new KvDispatcher();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/halvex-stacks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // Stacks go while the dispatcher and the services still exist, since destroying one goes
        // through them. The loop takes the head of the list each time and ends only because
        // destroyStack removes that stack from the list.
        while (KvObject *stack = g_dispatcher->getStacks())
            g_dispatcher->destroyStack(stack);
        delete g_dispatcher;
        g_dispatcher = nullptr;
        KvObjectHandleClear(g_lastTopLevelStack);
        KvStackServicesRemove();
        std::string command = "rm -rf '" + m_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        ObjectModelTest::TearDown();
    }

    std::string Path(const char *name) const { return m_folder + "/" + name; }

    // Loads the bytes as the dispatcher loads a file of that path.
    KvIoStatus Load(const std::string &bytes, const std::string &path, KvObject *&r_stack) {
        KvIoHandle *handle = KvIoHandleCreateForReading(bytes.data(), bytes.size());
        KvAutoString filePath(MakeString(path));
        // The bytes come from the handle, so no file has to exist under the path; it supplies the
        // file name that the stack reports afterwards. The handle remains the caller's to close.
        KvIoStatus status = g_dispatcher->loadStack(kKvEmptyString, filePath, handle, r_stack);
        KvIoHandleClose(handle);
        return status;
    }

    std::string LongName(KvObject *object) {
        KvAutoString text;
        if (!object->formatNameProperty(kKvNameCodeLongName, text.OutRef()))
            return "<failed>";
        return Utf8(text);
    }

private:
    std::string m_folder;
};

TEST_F(StackServicesTest, ScriptOnlyTextBecomesAStackWithItsCardAndScript) {
    KvObject *object = nullptr;
    ASSERT_EQ(Load("script \"Demo\" with behavior \"Base\"\r\non openCard\r\nend openCard\r\n", Path("demo.kvs"),
                   object),
              kKvIoStatusNormal);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getType(), kKvObjectTypeStack);
    auto *stack = static_cast<KvStack *>(object);
    EXPECT_EQ(g_dispatcher->getStacks(), stack);
    EXPECT_EQ(TextOf(KvNameGetString(stack->getName())), "Demo");
    // The header line gives the name and the behaviour and is not part of the script. Line ends
    // become "\n" in memory, while the CRLF of the source is remembered as the stack's line ending
    // so that a save can write it again.
    EXPECT_EQ(Utf8(stack->getScript()), "on openCard\nend openCard\n");
    EXPECT_TRUE(stack->isScriptOnly());
    EXPECT_FALSE(stack->getFlag(kKvObjectFlagVisible));
    EXPECT_EQ(stack->getLineEnding(), kKvLineEndingCRLF);
    EXPECT_EQ(Utf8(stack->getFileName()), Path("demo.kvs"));
    // No stack called Base is open in this test: the behaviour is kept by name and can be resolved
    // later.
    EXPECT_EQ(TextOf(KvNameGetString(g_stackFileStacks->getBehaviourStackName(stack))), "Base");

    KvCard *card = stack->getCards();
    ASSERT_NE(card, nullptr);
    // A lone card is its own neighbour, the one-card form of the ring.
    EXPECT_EQ(card->Next(), card);
    EXPECT_EQ(stack->getCurrentCard(), card);
    EXPECT_EQ(card->getOwner(), stack);
    EXPECT_EQ(card->getId(), 1002u);

    // A main stack with a file is named by its file.
    EXPECT_EQ(LongName(stack), "stack \"" + Path("demo.kvs") + "\"");
    EXPECT_TRUE(stack->hasHandler(KvNAME("openCard")));
}

TEST_F(StackServicesTest, ScriptOnlyStackSavedReadsBackTheSame) {
    KvObject *stack = nullptr;
    ASSERT_EQ(Load("script \"Round\" with behavior \"Base\"\ron x\r  get 1\rend x\r", Path("in.kvs"), stack),
              kKvIoStatusNormal);
    KvAutoString target(MakeString(Path("out.kvs")));
    ASSERT_EQ(KvScriptOnlyStackSave(stack, target), kKvIoStatusNormal) << ResultText();
    // The saved file starts with the three bytes of the UTF-8 byte order mark, which the input did
    // not have, and uses CR again although the script in memory has "\n". Reading it back below
    // must drop the mark, or the header would not be recognised.
    EXPECT_EQ(ReadFile(Path("out.kvs")), "\xEF\xBB\xBFscript \"Round\" with behavior \"Base\"\ron x\r  get 1\rend x\r");

    // The first stack is destroyed before the file is read, so whatever is checked below can come
    // only from the file.
    g_dispatcher->destroyStack(stack);
    KvObject *again = nullptr;
    ASSERT_EQ(g_dispatcher->loadStackFile(target, again), kKvIoStatusNormal) << ResultText();
    ASSERT_NE(again, nullptr);
    auto *reread = static_cast<KvStack *>(again);
    EXPECT_EQ(TextOf(KvNameGetString(reread->getName())), "Round");
    EXPECT_EQ(Utf8(reread->getScript()), "on x\n  get 1\nend x\n");
    EXPECT_EQ(reread->getLineEnding(), kKvLineEndingCR);
    EXPECT_NE(reread->getCurrentCard(), nullptr);
}

// A stack record cut off after its first bytes fails cleanly, leaving no
// partial stack behind.
TEST_F(StackServicesTest, TruncatedBinaryStackFileFailsAsDamaged) {
    // The length 13 is needed because the literal contains zero bytes: without it the string would
    // end after ten characters. "Demo" is added separately because D and e are hex digits and
    // would otherwise be read as part of the \x03 escape.
    std::string bytes = std::string("ZORA8100\x01\x02\x00\x00\x03", 13) + "Demo";
    KvObject *stack = nullptr;
    EXPECT_EQ(Load(bytes, Path("binary.kv"), stack), kKvIoStatusError);
    EXPECT_EQ(stack, nullptr);
    // The failed load must leave nothing in the dispatcher's list either, not just a null result.
    EXPECT_EQ(g_dispatcher->getStacks(), nullptr);
    EXPECT_EQ(ResultText(), kKvStackErrorCorrupted);
}

TEST_F(StackServicesTest, HiddenScriptStackCompilesItsScriptAndSaysWhyNot) {
    KvAutoString enginePath(MakeString("/opt/halvex"));
    KvStringRef savedEnginePath = g_enginePath;
    // The engine path is the prefix of each message printed on failure. A fixed value makes the
    // expected text independent of where the test runs, and the old value goes back before the
    // local string is released.
    g_enginePath = enginePath;
    struct Case {
        const char *script;
        bool compiled;
        const char *diagnostic;
    } cases[] = {
        {"on startUp\nend startUp\n", true, ""},
        {"-- only a comment\n", false, "/opt/halvex: Script has no handlers\n"},
        {"on x\n  get (\nend x\n", false, "/opt/halvex: Script parsing error at line 2, column 7\n"},
    };
    for (const Case &c : cases) {
        KvObject *stack = nullptr;
        ASSERT_TRUE(g_objectServices->createStack(stack));
        stack->setOwner(g_dispatcher);
        KvAutoString text(MakeString(c.script));
        testing::internal::CaptureStderr();
        EXPECT_EQ(g_stackFileStacks->compileScript(stack, text), c.compiled) << c.script;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic) << c.script;
        // The script text stays on the stack even when it does not compile. The parse errors, by
        // contrast, must be empty again, or one script's errors would be mixed with those of the
        // next.
        EXPECT_EQ(Utf8(stack->getScript()), c.script);
        EXPECT_TRUE(g_parseErrors->isEmpty()) << c.script;
        // These stacks were given the dispatcher as owner but never added to its list, so TearDown
        // would not find them and each has to be destroyed here.
        g_stackFileStacks->destroyStack(stack);
    }
    g_enginePath = savedEnginePath;
}

TEST_F(StackServicesTest, PlainFileRunsAsTheHiddenScriptStack) {
    KvObject *none = nullptr;
    ASSERT_EQ(Load("on startUp\nend startUp", Path("run"), none), kKvIoStatusNormal);
    // The text has no "script" header line, so it is loaded as the hidden script stack. The test
    // looks for it in the dispatcher's list and does not rely on the object passed to Load.
    KvObject *hidden = g_dispatcher->getStacks();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->getType(), kKvObjectTypeStack);
    EXPECT_EQ(TextOf(KvNameGetString(hidden->getName())), "zorScript");
    EXPECT_TRUE(hidden->hasHandler(KvNAME("startUp")));
    EXPECT_EQ(g_objectServices->getMainStack(), hidden);
}

TEST_F(StackServicesTest, NewStacksAndCopies) {
    KvObject *made = nullptr;
    ASSERT_TRUE(g_objectServices->createStack(made));
    EXPECT_EQ(made->getType(), kKvObjectTypeStack);
    EXPECT_EQ(made->getId(), kKvStackFirstId);
    KvObject *copy = nullptr;
    ASSERT_TRUE(g_objectServices->createStackCopy(made, copy));
    // A prefix test again: the copy has a name of its own that begins with "Stack ", and the part
    // after it is left unchecked.
    EXPECT_EQ(TextOf(KvNameGetString(copy->getName())).rfind("Stack ", 0), 0u);
    g_stackFileStacks->destroyStack(copy);
    g_stackFileStacks->destroyStack(made);

    // Pickles make stacks for their tag and nothing they cannot read.
    KvObject *picked = g_objectPickleObjects->createForTag(kKvObjectTagStack);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->getType(), kKvObjectTypeStack);
    g_objectPickleObjects->destroy(picked);
    EXPECT_EQ(g_objectPickleObjects->createForTag(kKvObjectTagCard), nullptr);
}

TEST_F(StackServicesTest, PickledStackReadsBackWithItsNameIdAndScript) {
    KvObject *made = nullptr;
    ASSERT_TRUE(g_objectServices->createStack(made));
    auto *stack = static_cast<KvStack *>(made);
    stack->setNameFromCString("Picked");
    KvAutoString script(MakeString("on startUp\nend startUp\n"));
    stack->setScriptText(script);
    KvDataRef pickle = nullptr;
    // The encoded data belongs to the caller, which is why it is released at the end, after the
    // shortened read has used its bytes.
    ASSERT_TRUE(KvObjectPickleEncode(stack, 0, pickle));

    KvObject *read = nullptr;
    ASSERT_TRUE(KvObjectPickleRead(pickle, nullptr, read));
    ASSERT_NE(read, nullptr);
    auto *copy = static_cast<KvStack *>(read);
    EXPECT_EQ(TextOf(KvNameGetString(copy->getName())), "Picked");
    EXPECT_EQ(TextOf(copy->getScript()), "on startUp\nend startUp\n");
    EXPECT_EQ(copy->getId(), stack->getId());

    // A pickle cut short reads nothing.
    KvObject *none = nullptr;
    // Half the length is certain to cut the data short. The call has to report failure and also
    // leave the output null, so that no partial stack is left for a caller to destroy.
    EXPECT_FALSE(KvObjectPickleReadBytes(KvDataGetBytePtr(pickle), KvDataGetLength(pickle) / 2, nullptr, none));
    EXPECT_EQ(none, nullptr);
    KvValueRelease(pickle);
    g_stackFileStacks->destroyStack(read);
    g_stackFileStacks->destroyStack(made);
}

TEST_F(StackServicesTest, BehavioursResolveAcrossOpenStacks) {
    auto *main = new KvStack();
    main->setNameFromCString("Main");
    main->setOwner(g_dispatcher);
    g_dispatcher->appendStack(main);
    auto *library = new KvStack();
    library->setNameFromCString("Lib");
    // The library becomes a substack and is not added to the dispatcher's list; lookups reach it
    // through its main stack.
    main->appendSubstack(library);
    auto *other = new KvStack();
    other->setNameFromCString("Other");
    other->setOwner(g_dispatcher);
    g_dispatcher->appendStack(other);

    auto *button = new PlainButton();
    // The id is given before the button is attached, and comes from the stack that will hold it,
    // so that it is unique there. Behaviour links refer to controls by this number.
    button->setId(main->newObjectId());
    main->appendControl(button);
    // The control is added to the stack and then to the card as well. The stack is new and has no
    // card yet, so this getCard call makes the first one.
    main->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard)->appendControl(button);
    // Id 0 stands for the named stack itself, so the button's behaviour becomes Other. A real id
    // picks a control inside the named stack, as the library's link to its own button does a few
    // lines below.
    ASSERT_TRUE(button->setParentScriptByName(0, KvNAME("Other")));
    auto *libraryButton = new PlainButton();
    libraryButton->setId(library->newObjectId());
    library->appendControl(libraryButton);
    ASSERT_TRUE(library->setParentScriptByName(libraryButton->getId(), KvNAME("Lib")));

    // Only the main stack is asked, yet the library's link is checked too: resolving has to go
    // down into substacks.
    EXPECT_TRUE(g_stackFileStacks->resolveParentScripts(main));
    EXPECT_EQ(button->getParentScript(), other);
    EXPECT_EQ(library->getParentScript(), libraryButton);
    // The behaviour's stack holds behaviours, and so does its main stack.
    EXPECT_TRUE((library->getState2() & kKvStackState2HasBehaviours) != 0);
    EXPECT_TRUE((main->getState2() & kKvStackState2HasBehaviours) != 0);
    EXPECT_TRUE((other->getState2() & kKvStackState2HasBehaviours) != 0);

    // The name is given in lower case and still finds Other, so matching ignores case. The next
    // line passes no starting stack at all, which the lookup has to accept.
    EXPECT_EQ(g_behaviourLookup->findStackByName(library, KvNAME("other")), other);
    EXPECT_EQ(g_behaviourLookup->findStackByName(nullptr, KvNAME("Main")), main);
    EXPECT_EQ(g_behaviourLookup->findStackByName(main, KvNAME("Missing")), nullptr);
    EXPECT_EQ(g_stackFileStacks->findRelatedStackByName(library, KvNAME("Main")), main);
}

// Main holds the substack Sub, whose card shows the button Go; Lib and
// Front are stacks of their own, and Main's button Base is a behaviour.
TEST_F(StackServicesTest, MessagePathScriptsKeepThePathOrderAndListEachObjectOnce) {
    auto place = [](KvStack *stack) {
        stack->setOwner(g_dispatcher);
        g_dispatcher->appendStack(stack);
    };
    auto *main = new KvStack();
    main->setNameFromCString("Main");
    place(main);
    auto *sub = new KvStack();
    sub->setNameFromCString("Sub");
    main->appendSubstack(sub);
    auto *lib = new KvStack();
    lib->setNameFromCString("Lib");
    place(lib);
    auto *front = new KvStack();
    front->setNameFromCString("Front");
    place(front);
    auto *back = new KvStack();
    back->setNameFromCString("Back");
    place(back);
    auto addButton = [](KvStack *stack, const char *name) {
        auto *button = new PlainButton();
        button->setNameFromCString(name);
        button->setId(stack->newObjectId());
        stack->appendControl(button);
        stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard)->appendControl(button);
        return button;
    };
    PlainButton *go = addButton(sub, "Go");
    PlainButton *base = addButton(main, "Base");
    // The card exists by now because addButton asked for it; taken before that call, this could be
    // null.
    KvObject *card = sub->getCurrentCard();
    card->setNameFromCString("Card");
    // Go behaves as Base, which behaves as Lib, which behaves as Base again.
    ASSERT_TRUE(go->setParentScriptByName(base->getId(), KvNAME("Main")));
    ASSERT_TRUE(base->setParentScriptByName(0, KvNAME("Lib")));
    ASSERT_TRUE(lib->setParentScriptByName(base->getId(), KvNAME("Main")));
    // The loop makes resolving give up at its depth limit, links made.
    main->resolveParentScripts();
    lib->resolveParentScripts();
    ASSERT_EQ(lib->getParentScript(), base);

    KvScriptListEntry *frontScripts = nullptr, *backScripts = nullptr;
    KvScriptListEntry *removed = new KvScriptListEntry(front);
    // A removed entry for Front comes before a live one. It must be skipped without marking Front
    // as already listed, or Front would vanish from the path altogether.
    removed->m_removed = true;
    KvDLListAppend(removed, frontScripts);
    KvDLListAppend(new KvScriptListEntry(front), frontScripts);
    KvDLListAppend(new KvScriptListEntry(back), backScripts);
    // Sub is on the path already as the owner of the card, so this entry must not add it a second
    // time. The same holds for Lib and Go in the in-use array below.
    KvDLListAppend(new KvScriptListEntry(sub), backScripts);
    KvObject *inUse[] = {lib, go, back};
    // The globals are pointed at local lists and a local array, so the old values are saved here
    // and must be back before the function returns and the array is gone.
    KvScriptListEntry *savedFront = g_frontScripts, *savedBack = g_backScripts;
    KvObject **savedInUse = g_stacksInUse;
    uint16_t savedInUseCount = g_stacksInUseCount;
    g_frontScripts = frontScripts;
    g_backScripts = backScripts;
    g_stacksInUse = inUse;
    g_stacksInUseCount = 3;

    KvStackMessagePathScripts path;
    ASSERT_TRUE(KvCollectMessagePathScripts(go, path));
    std::string names;
    KvDLListEach(path.getHead(), [&](KvMessagePathScript *entry) {
        names += Utf8(KvNameGetString(entry->getObject()->getName())) + " ";
        return true;
    });
    // Front scripts come first, then Go with its behaviours Base and Lib, where the chain stops
    // because Base is listed already. Card, Sub and Main follow by ownership, and Back ends the
    // list. That is eight names for more than eight mentions.
    EXPECT_EQ(names, "Front Go Base Lib Card Sub Main Back ");
    EXPECT_EQ(path.getCount(), 8u);
    // Collecting again starts from an empty list.
    ASSERT_TRUE(KvCollectMessagePathScripts(card, path));
    EXPECT_EQ(path.getHead()->getObject(), front);
    // Go is no longer the starting object, but it is in the in-use array and so still belongs to
    // the list. The count is eight again, where a list that was not emptied first would have kept
    // the old order with Go ahead of Card.
    EXPECT_TRUE(path.contains(go));
    EXPECT_EQ(path.getCount(), 8u);

    g_frontScripts = savedFront;
    g_backScripts = savedBack;
    g_stacksInUse = savedInUse;
    g_stacksInUseCount = savedInUseCount;
    while (frontScripts != nullptr)
        delete KvDLListRemove(frontScripts, frontScripts);
    while (backScripts != nullptr)
        delete KvDLListRemove(backScripts, backScripts);
}

TEST_F(StackServicesTest, SubstacksAreNamedThroughTheirMainStack) {
    auto *main = new KvStack();
    main->setNameFromCString("Main");
    main->setOwner(g_dispatcher);
    g_dispatcher->appendStack(main);
    KvAutoString path(MakeString("/stacks/main.kv"));
    main->setFileName(path);
    auto *sub = new KvStack();
    sub->setNameFromCString("Sub");
    main->appendSubstack(sub);

    EXPECT_EQ(LongName(main), "stack \"/stacks/main.kv\"");
    // A substack shares its main stack's file, so the path alone could not tell the two apart: its
    // own name comes first and the main stack's long name follows.
    EXPECT_EQ(LongName(sub), "stack \"Sub\" of stack \"/stacks/main.kv\"");
    KvAutoString empty(MakeString(""));
    // With the file name cleared, the main stack's long name falls back to the stack name, "Main".
    main->setFileName(empty);
    EXPECT_EQ(LongName(main), "stack \"Main\"");
}

} // namespace
