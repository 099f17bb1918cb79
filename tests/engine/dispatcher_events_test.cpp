// The dispatcher's event entry points driven through the stand-in's window
// events, over script-only stacks whose handlers log what they get: mouse
// and keys, window requests, the active popup, mnemonics, drag and drop and
// paste. Stacks deleted by their own handlers must leave nothing dangling.
#include "tests/support/window_event_support.h"

#include "engine/core/clipboard.h"
#include "engine/core/object_pickle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "platform/macos/engine/mac_window_events.h"
#include "foundation/kv_auto.h"

namespace {

// The first line gives the main stack its name, which the paste test relies on when it looks for
// "Copy of events".
const char kHeader[] = "script \"events\"\n";

// Builds the main stack's script: the header, a logging handler for each listed message, then
// whatever handlers the test writes out itself.
std::string Script(std::initializer_list<const char *> logged, const std::string &more = "") {
    return kHeader + LoggingHandlers(logged) + more;
}

// A second stack made by the start-up handler, with the script the
// expression gives; SecondStack opens it in a window of its own.
std::string WithSecondStack(const std::string &name, const std::string &script) {
    // The script argument is pasted in as an expression for the interpreter to evaluate, not as
    // the script's text. Callers must therefore supply the quotes and build line breaks with "&
    // return &".
    return "on startUp\n  create stack \"" + name + "\"\n  set the script of stack \"" + name + "\" to " + script +
           "\nend startUp\n";
}

// Searches the dispatcher's main stacks by name, ignoring case. Gives null when the list is empty,
// when no name matches or when the name cannot be made, so tests also use it to check that a stack
// is gone.
KvStack *StackNamed(const char *name) {
    KvAuto<KvNameRef> wanted;
    KvAutoString text;
    if (!KvStringCreateWithCString(name, text.OutRef()) || !KvNameCreate(text, wanted.OutRef()))
        return nullptr;
    KvObject *first = g_dispatcher->getStacks();
    KvObject *stack = first;
    if (stack == nullptr)
        return nullptr;
    // The stacks form a ring, so there is no null at the end: the walk stops on coming back to the
    // first. The test stands at the bottom of the loop because at the top it would end before
    // looking at anything.
    do {
        if (KvNameIsEqualToCaseless(stack->getName(), wanted))
            return static_cast<KvStack *>(stack);
        stack = static_cast<KvObject *>(stack->Next());
    } while (stack != first);
    return nullptr;
}

// Opens the stack only if it has no window yet, so calling it for an open stack is harmless. Null
// means there is no such stack or its window could not be made; callers can rely on a window
// otherwise.
KvStack *SecondStack(const char *name) {
    KvStack *stack = StackNamed(name);
    if (stack != nullptr && stack->getWindow() == 0)
        stack->openInMode(stack->getStoredRect(), kKvStackModeModeless, nullptr, 0, 0);
    return stack != nullptr && stack->getWindow() != 0 ? stack : nullptr;
}

TEST_F(EngineWindowTest, AClickAtAPointReachesTheCardAsMouseDownAndMouseUp) {
    ASSERT_TRUE(start(Script({"mouseEnter", "mouseDown", "mouseDoubleDown"},
                             "on mouseUp b\n  global gLog\n  put \"mouseUp\" && b && the clickLoc & return after gLog\n"
                             "end mouseUp\n")));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    postClick(window, 30, 40);
    pump();
    // The two styles of line tell the handlers apart: the generated ones quote their parameter,
    // while the mouseUp written out above logs it bare and adds the clickLoc.
    EXPECT_EQ(log(), "mouseEnter \nmouseDown \"1\"\nmouseUp 1 30,40\n");
    // The second press of a double click, with the right button.
    postButton(kKvStandinWindowMousePress, window, 2, 5000);
    // Window events count buttons from 0 and scripts count them from 1, so button 2 is logged as
    // 3. The presses at 5000 and 5100 are close enough in time for the second to arrive as
    // mouseDoubleDown.
    postButton(kKvStandinWindowMouseRelease, window, 2, 5010);
    postButton(kKvStandinWindowMousePress, window, 2, 5100);
    pump();
    // Reading the log also empties it, so only the messages since the last check appear here.
    EXPECT_EQ(log(), "mouseDown \"3\"\nmouseUp 3 30,40\nmouseDoubleDown \"3\"\n");
}

TEST_F(EngineWindowTest, AKeyPressReachesTheCardAsKeyDownAndKeyUp) {
    ASSERT_TRUE(start(Script({"keyDown", "keyUp"})));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    // The window gets the focus before the key, so that the key press has a focused window to
    // arrive in.
    post(event(kKvStandinWindowFocusIn, window));
    postKeyPress(window, "a", kMacKeyA);
    pump();
    EXPECT_EQ(log(), "keyDown \"a\"\nkeyUp \"a\"\n");
}

TEST_F(EngineWindowTest, ACloseRequestClosesTheStackUnlessTheCardTakesIt) {
    struct Case {
        const char *handler;
        bool staysOpen;
    };
    // With no handler the stack closes. A handler that does not pass the message has taken it, and
    // the stack stays open. One that passes it lets the close go ahead.
    const Case cases[] = {
        {"", false},
        {"on closeStackRequest\nend closeStackRequest\n", true},
        {"on closeStackRequest\n  pass closeStackRequest\nend closeStackRequest\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handler);
        // Every case needs an engine of its own, so the one from the case before is ended here. In
        // the first round this runs before any start, which the fixture's TearDown has to put up
        // with.
        TearDown();
        ASSERT_TRUE(start(std::string(kHeader) + c.handler));
        KvStack *stack = mainStack();
        uint32_t window = windowOf(stack);
        ASSERT_NE(window, 0u);
        post(event(kKvStandinWindowCloseRequest, window));
        pump();
        // A closed main stack may be gone altogether, so the pointer is fetched again after
        // pumping and tested before its open count is read.
        EXPECT_EQ(mainStack() != nullptr && mainStack()->getOpenCount() > 0, c.staysOpen);
    }
}

// A stack cannot delete itself while its own handler runs, so a front
// script takes the request and deletes the stack it is for.
TEST_F(EngineWindowTest, AStackDeletedWhileItsCloseRequestIsHandledLeavesNothingDangling) {
    // The main stack's script goes into the front, so its closeStackRequest handler sees the
    // request meant for Victim. It deletes Victim and then passes the message, so the engine
    // carries on with a request whose stack no longer exists.
    ASSERT_TRUE(start(std::string(kHeader) + "on startUp\n  create stack \"Victim\"\n"
                                             "  insert the script of this stack into front\nend startUp\n"
                                             "on closeStackRequest\n  delete stack \"Victim\"\n"
                                             "  pass closeStackRequest\nend closeStackRequest\n"));
    KvStack *victim = SecondStack("Victim");
    ASSERT_NE(victim, nullptr);
    // The id is kept in a local because the victim pointer is dead after the pump, while the later
    // events still need the window's number.
    uint32_t window = windowOf(victim);
    post(event(kKvStandinWindowCloseRequest, window));
    pump();
    EXPECT_EQ(StackNamed("Victim"), nullptr);
    // Its window went with it: later events for it find no stack.
    EXPECT_FALSE(KvStandinWindowExists(window));
    // A click and a second close request for the vanished window must both be ignored; the main
    // stack has to outlive them.
    postClick(window, 1, 1);
    post(event(kKvStandinWindowCloseRequest, window));
    pump();
    EXPECT_NE(mainStack(), nullptr);
}

TEST_F(EngineWindowTest, AStackDeletedByTheDropOnItLeavesNothingDangling) {
    // The dragMove handler sets an action so that the drop is accepted. Without dragDrop being
    // sent, Victim would never be deleted and the test would show nothing.
    ASSERT_TRUE(start(std::string(kHeader) + "on startUp\n  create stack \"Victim\"\n"
                                             "  insert the script of this stack into front\nend startUp\n"
                                             "on dragMove\n  set the dragAction to \"copy\"\nend dragMove\n"
                                             "on dragDrop\n  delete stack \"Victim\"\nend dragDrop\n"));
    KvStack *victim = SecondStack("Victim");
    ASSERT_NE(victim, nullptr);
    uint32_t window = windowOf(victim);
    // The drop goes to the object in this handle, so it is pointed at Victim's card by hand.
    // Deleting the stack then destroys the drag target in the middle of its own message.
    KvObjectHandleAssign(g_dragTarget, victim->getCurrentCard());
    KvStandinWindowEvent enter = event(kKvStandinWindowDragEnter, window);
    KvStandinPasteboardItem item;
    // This is the plain text "hi", carried in by the enter event as a drag from another program
    // would bring it.
    item.types.push_back({"public.utf8-plain-text", {'h', 'i'}});
    enter.items.push_back(item);
    post(enter);
    postAt(kKvStandinWindowDragMove, window, 3, 4);
    post(event(kKvStandinWindowDragDrop, window));
    pump();
    EXPECT_EQ(StackNamed("Victim"), nullptr);
    // The drag has to be over for the dispatcher as well, and the mouse handle must not go on
    // naming the deleted stack.
    EXPECT_FALSE(g_dispatcher->isDragTarget());
    EXPECT_EQ(KvObjectHandleGet(g_mouseStack), nullptr);
}

TEST_F(EngineWindowTest, TheActivePopupTakesTheMouseAndTheKeys) {
    // The main stack and the popup both handle mouseDown and keyDown but log different texts, so
    // the log shows which of them got each event. The popup's script is one long expression
    // because it is set from inside the start-up handler.
    ASSERT_TRUE(start(Script({"mouseDown", "keyDown"}) +
                      WithSecondStack("Popup", "\"on mouseDown b\" & return & \"global gLog\" & return & "
                                               "\"put \" & quote & \"popup down \" & quote & \" & b & return "
                                               "after gLog\" & return & \"end mouseDown\" & return & \"on keyDown "
                                               "k\" & return & \"global gLog\" & return & \"put \" & quote & "
                                               "\"popup key \" & quote & \" & k & return after gLog\" & return & "
                                               "\"end keyDown\"")));
    KvStack *main = mainStack();
    KvStack *popup = SecondStack("Popup");
    ASSERT_NE(popup, nullptr);
    uint32_t window = windowOf(main);
    g_dispatcher->setActivePopup(popup);
    // The click and the key are posted to the main stack's window, not the popup's. It is the
    // dispatcher that redirects them.
    postClick(window, 5, 5);
    postKeyPress(window, "x", kMacKeyX);
    pump();
    EXPECT_EQ(log(), "popup down 1\npopup key x\n");
    g_dispatcher->clearActivePopup();
    // The same click in the same window goes to the main stack again once no popup is active.
    postClick(window, 5, 5);
    pump();
    EXPECT_EQ(log(), "mouseDown \"1\"\n");
}

// A stack shown as the card's popup menu takes the pointer: the release of
// the opening click keeps it open, a click on an item picks it and closes
// the menu, a press outside it closes it, and Escape does too.
const char kMenuStackScript[] =
    "on startUp\n"
    "  create stack \"Menu\"\n"
    "  set the rect of stack \"Menu\" to 0,0,120,60\n"
    "  create button \"Choice\" in card 1 of stack \"Menu\"\n"
    "  set the rect of button \"Choice\" of stack \"Menu\" to 0,0,120,60\n"
    "  set the script of button \"Choice\" of stack \"Menu\" to \"on mouseUp\" & return & \"global gLog\" & "
    "return & \"put \" & quote & \"picked\" & quote & \" & return after gLog\" & return & \"end mouseUp\"\n"
    "  close stack \"Menu\"\n"
    "end startUp\n"
    "on mouseDown\n"
    "  global gLog\n"
    "  popup stack \"Menu\"\n"
    "  put \"open\" && the mode of stack \"Menu\" & return after gLog\n"
    "end mouseDown\n";

TEST_F(EngineWindowTest, AStackShownAsAPopupMenuTakesThePointerUntilItCloses) {
    ASSERT_TRUE(start(std::string(kHeader) + kMenuStackScript));
    KvStack *main = mainStack();
    KvStack *menu = StackNamed("Menu");
    ASSERT_NE(menu, nullptr);
    uint32_t window = windowOf(main);
    // One click is a press and a release. The press runs the mouseDown handler, which opens the
    // menu and logs its mode; the release that follows must not count as a choice.
    postClick(window, 20, 20);
    pump();
    EXPECT_EQ(log(), "open 8\n");
    KvObject *card = main->getCurrentCard();
    // The active popup is the card that showed the menu, not the menu stack itself.
    EXPECT_EQ(g_dispatcher->getActivePopup(), card);
    EXPECT_EQ(menu->getWindowMode(), uint32_t(kKvStackModePopup));
    // A press and release on the item, away from where the menu opened.
    KvRectangle onScreen = menu->getStoredRect();
    KvRectangle frame = main->getStoredRect();
    // Events carry coordinates of the main window, while both rectangles are on screen, so the
    // difference of their origins converts one to the other. With the frame at 100,100 and the
    // menu at 120,120, x and y become 20 + 30 = 50. The button fills the 120 by 60 menu, so 30,30
    // from its corner lies on the item.
    int16_t x = int16_t(onScreen.x - frame.x + 30), y = int16_t(onScreen.y - frame.y + 30);
    postAt(kKvStandinWindowMouseMove, window, x, y);
    postButton(kKvStandinWindowMousePress, window, 0);
    postButton(kKvStandinWindowMouseRelease, window, 0);
    pump();
    EXPECT_EQ(log(), "picked\n");
    EXPECT_EQ(g_dispatcher->getActivePopup(), nullptr);
    EXPECT_EQ(menu->getOpenCount(), 0u);
    // Closing the menu must also clear the card's mark that it is showing one, or the card would
    // still count as busy with a menu.
    EXPECT_FALSE(card->getStateFlag(kKvObjectStateMenuShowing));

    // A press outside the menu closes it without a pick.
    postClick(window, 20, 20);
    pump();
    EXPECT_EQ(log(), "open 8\n");
    // The menu is 120 by 60 and opens by the click at 20,20, so it does not reach as far as
    // 200,200.
    postAt(kKvStandinWindowMouseMove, window, 200, 200);
    postButton(kKvStandinWindowMousePress, window, 0);
    pump();
    // The menu is checked before the release is posted: the press alone closes it.
    EXPECT_EQ(menu->getOpenCount(), 0u);
    EXPECT_EQ(g_dispatcher->getActivePopup(), nullptr);
    // The button is let go so that the next click starts with no button held down.
    postButton(kKvStandinWindowMouseRelease, window, 0);
    pump();

    // Escape closes it too.
    postClick(window, 20, 20);
    pump();
    EXPECT_EQ(log(), "open 8\n");
    postKeyPress(window, "", kMacKeyEscape);
    pump();
    EXPECT_EQ(menu->getOpenCount(), 0u);
    EXPECT_EQ(g_dispatcher->getActivePopup(), nullptr);
    // Nothing was logged, so Escape closed the menu without picking the item.
    EXPECT_EQ(log(), "");
}

// The window server's event times reach the engine: the release of the
// click that opened an option menu keeps it open, and a click on an item a
// second later chooses it.
TEST_F(EngineWindowTest, AnOptionMenuOpenedByAClickIsChosenFromByTheNextClick) {
    // The button's menuPick handler logs the chosen item, so the log stays empty until a choice is
    // really made.
    ASSERT_TRUE(start(std::string(kHeader) +
                      "on startUp\n"
                      "  set the lookAndFeel to \"Motif\"\n"
                      "  create button \"Opt\"\n"
                      "  set the rect of button \"Opt\" to 20,20,160,44\n"
                      "  set the style of button \"Opt\" to \"menu\"\n"
                      "  set the menuMode of button \"Opt\" to \"option\"\n"
                      "  set the text of button \"Opt\" to \"Red\" & return & \"Green\" & return & \"Blue\"\n"
                      "  set the script of button \"Opt\" to \"on menuPick p\" & return & \"global gLog\" & return & "
                      "\"put p & return after gLog\" & return & \"end menuPick\"\n"
                      "end startUp\n"));
    KvStack *main = mainStack();
    uint32_t window = windowOf(main);
    postAt(kKvStandinWindowMouseEnter, window, 90, 32);
    postAt(kKvStandinWindowMouseMove, window, 90, 32);
    postButton(kKvStandinWindowMousePress, window, 0, 20000);
    // The release comes 80 after the press, which makes it part of the opening click. The second
    // press at 21000 is far enough away to be a click of its own.
    postButton(kKvStandinWindowMouseRelease, window, 0, 20080);
    pump();
    KvButton *button = KvButtonCast(static_cast<KvCard *>(main->getCurrentCard())->getNthChild(1, kKvObjectTypeButton, 0));
    ASSERT_NE(button, nullptr);
    KvStack *menu = button->getMenuStack();
    ASSERT_NE(menu, nullptr);
    // The menu is still open after the release, which is the first half of what this test is
    // about.
    EXPECT_GT(menu->getOpenCount(), 0u);
    // The second item: a row of 22 below a border of 2.
    KvRectangle panel = menu->getStoredRect(), frame = main->getStoredRect();
    // The first row spans 2 to 24 below the panel's top and the second 24 to 46, so 2 + 22 + 11 =
    // 35 is the middle of "Green". As in the popup test, the screen origins are subtracted to get
    // window coordinates.
    int16_t x = int16_t(panel.x - frame.x + 20), y = int16_t(panel.y - frame.y + 2 + 22 + 11);
    // Both moves stay in the second row, at 30 and then at 35, so the pointer is seen moving over
    // the item before the press.
    postAt(kKvStandinWindowMouseMove, window, x, int16_t(y - 5));
    postAt(kKvStandinWindowMouseMove, window, x, y);
    postButton(kKvStandinWindowMousePress, window, 0, 21000);
    postButton(kKvStandinWindowMouseRelease, window, 0, 21080);
    pump();
    EXPECT_EQ(log(), "Green\n");
    EXPECT_EQ(menu->getOpenCount(), 0u);
}

TEST_F(EngineWindowTest, AltShowsMnemonicsOnceAndActivatesTheButtonOfTheKey) {
    ASSERT_TRUE(start(Script({"mouseUp"}, "on startUp\n  create button \"b\"\nend startUp\n")));
    KvStack *stack = mainStack();
    uint32_t window = windowOf(stack);
    KvObject *button = static_cast<KvCard *>(stack->getCurrentCard())->getNthChild(1, kKvObjectTypeButton, 0);
    ASSERT_NE(button, nullptr);
    // The mnemonic is registered directly, so the test does not depend on how a button's label
    // would yield one.
    g_stackList->addMnemonic(button, 'k');
    postKey(kKvStandinWindowKeyDown, window, "k", kMacKeyK, kStandinOption);
    pump();
    EXPECT_TRUE(g_dispatcher->areMnemonicsShown());
    // The button's release passes to the card, which logs it.
    EXPECT_EQ(log(), "mouseUp \"1\"\n");
    // A key without a mnemonic is not taken; the flag stays set while Alt is down.
    EXPECT_FALSE(g_dispatcher->keyDown(KvWindowId(window), kKvEmptyString, 'q'));
    EXPECT_TRUE(g_dispatcher->areMnemonicsShown());
    // This release carries no option modifier, which tells the dispatcher that Alt is up and makes
    // it hide the mnemonics.
    postKey(kKvStandinWindowKeyUp, window, "k", kMacKeyK);
    pump();
    EXPECT_FALSE(g_dispatcher->areMnemonicsShown());
    // The entry refers to the button, so it is taken out while the button still exists.
    g_stackList->deleteMnemonic(button);
}

// Every drag handler logs its name, so the log gives the order of the messages. dragStart puts
// text on the drag board, which gives the drag something to carry, and dragMove sets an action so
// that a drop can be accepted.
const char kDragScript[] = "on dragStart\n  global gLog\n  put \"dragStart\" & return after gLog\n"
                           "  set the dragData[\"text\"] to \"hello\"\nend dragStart\n"
                           "on dragMove x, y\n  global gLog\n  put \"dragMove\" && x,y & return after gLog\n"
                           "  set the dragAction to \"copy\"\nend dragMove\n"
                           "on dragDrop\n  global gLog\n  put \"dragDrop\" && the dragData[\"text\"] & return "
                           "after gLog\nend dragDrop\n"
                           "on dragEnd\n  global gLog\n  put \"dragEnd\" & return after gLog\nend dragEnd\n"
                           "on dragLeave\n  global gLog\n  put \"dragLeave\" & return after gLog\nend dragLeave\n";

TEST_F(EngineWindowTest, AnEngineDragEndingOffTheEngineSendsOnlyDragEnd) {
    ASSERT_TRUE(start(std::string(kHeader) + kDragScript));
    uint32_t window = windowOf(mainStack());
    post(event(kKvStandinWindowMouseEnter, window));
    postAt(kKvStandinWindowMouseMove, window, 10, 10);
    postButton(kKvStandinWindowMousePress, window, 0);
    pump();
    // The whole drag runs inside this call and is over when it returns, so the log can be read
    // without another pump. No drag events are waiting for the window, so there is no dragMove and
    // no dragDrop.
    KvEngineOnMouseDrag(KvWindowId(window));
    EXPECT_EQ(log(), "dragStart\ndragEnd\n");
    EXPECT_FALSE(g_dispatcher->isDragSource());
    // The source is forgotten with the end of the drag, so a later drag cannot inherit it.
    EXPECT_EQ(KvObjectHandleGet(g_dragSource), nullptr);
}

TEST_F(EngineWindowTest, ADropOnTheDestinationSendsDragDropThenDragEnd) {
    ASSERT_TRUE(start(std::string(kHeader) + kDragScript));
    KvStack *stack = mainStack();
    uint32_t window = windowOf(stack);
    post(event(kKvStandinWindowMouseEnter, window));
    postAt(kKvStandinWindowMouseMove, window, 10, 10);
    postButton(kKvStandinWindowMousePress, window, 0);
    pump();
    // The platform drag: over the window, twice at one point, then a drop.
    post(event(kKvStandinWindowDragEnter, window));
    postAt(kKvStandinWindowDragMove, window, 20, 25);
    postAt(kKvStandinWindowDragMove, window, 20, 25);
    post(event(kKvStandinWindowDragDrop, window));
    // The destination card is set by hand before the drag runs, since the drop is sent to the
    // object in this handle.
    KvObjectHandleAssign(g_dragTarget, stack->getCurrentCard());
    KvEngineOnMouseDrag(KvWindowId(window));
    // Two moves at 20,25 give one dragMove, because a move to the same point is not sent again.
    EXPECT_EQ(log(), "dragStart\ndragMove 20,25\ndragDrop hello\ndragEnd\n");
    // The action chosen in dragMove is still readable after the drag, while the target is cleared.
    EXPECT_EQ(g_dragAction, 2u);
    EXPECT_FALSE(g_dispatcher->isDragTarget());
    EXPECT_EQ(KvObjectHandleGet(g_dragTarget), nullptr);
}

TEST_F(EngineWindowTest, TheDragFunctionsNameSourceAndDestinationWhileTheDropIsHandled) {
    // Only the first three words are logged, "card id" and the number, which leaves out the rest
    // of the long id and keeps the expected text short.
    const char script[] = "on dragStart\n  set the dragData[\"text\"] to \"x\"\nend dragStart\n"
                          "on dragMove\n  set the dragAction to \"copy\"\nend dragMove\n"
                          "on dragDrop\n  global gLog\n  put word 1 to 3 of the dragSource & \"|\" & "
                          "word 1 to 3 of the dragDestination & \"|\" & the dropChunk & return after gLog\n"
                          "end dragDrop\n"
                          "on dragEnd\n  global gLog\n  put \"end|\" & word 1 to 3 of the dragSource & return after gLog\n"
                          "end dragEnd\n";
    ASSERT_TRUE(start(std::string(kHeader) + script));
    KvStack *stack = mainStack();
    uint32_t window = windowOf(stack);
    post(event(kKvStandinWindowMouseEnter, window));
    postAt(kKvStandinWindowMouseMove, window, 10, 10);
    postButton(kKvStandinWindowMousePress, window, 0);
    pump();
    post(event(kKvStandinWindowDragEnter, window));
    postAt(kKvStandinWindowDragMove, window, 20, 25);
    post(event(kKvStandinWindowDragDrop, window));
    KvObjectHandleAssign(g_dragTarget, stack->getCurrentCard());
    KvEngineOnMouseDrag(KvWindowId(window));
    // The card is no field: no drop chunk; the source is still known at
    // the drag's end and gone afterwards.
    std::string cardId = "card id " + std::to_string(stack->getCurrentCard()->getId());
    // The empty part after the second bar is the dropChunk. The second line comes from dragEnd,
    // where the source can still be read.
    EXPECT_EQ(log(), cardId + "|" + cardId + "|\nend|" + cardId + "\n");
    EXPECT_EQ(KvObjectHandleGet(g_dragSource), nullptr);
}

TEST_F(EngineWindowTest, APressWhileTheEngineDragRunsKeepsTheDragState) {
    // The card's dragMove lets the next window event in: a press of
    // another button (the first is still down).
    std::string script = kDragScript;
    const std::string setAction = "  set the dragAction to \"copy\"\n";
    // The wait goes into dragMove right after the action is set. The search text must match
    // kDragScript exactly: if it were not found, replace would throw.
    script.replace(script.find(setAction), setAction.size(), setAction + "  wait 0 with messages\n");
    ASSERT_TRUE(start(std::string(kHeader) + script +
                      "on mouseDown\n  global gLog\n  put \"mouseDown\" & return after gLog\nend mouseDown\n"));
    KvStack *stack = mainStack();
    uint32_t window = windowOf(stack);
    post(event(kKvStandinWindowMouseEnter, window));
    postAt(kKvStandinWindowMouseMove, window, 10, 10);
    postButton(kKvStandinWindowMousePress, window, 0);
    pump();
    // The first press has already logged a mouseDown; reading the log throws it away so that the
    // check below sees only the drag.
    log();
    post(event(kKvStandinWindowDragEnter, window));
    postAt(kKvStandinWindowDragMove, window, 20, 25);
    // Queued between the move and the drop, this press is what the wait in dragMove lets in, so it
    // is handled while the drag is under way.
    postButton(kKvStandinWindowMousePress, window, 2);
    post(event(kKvStandinWindowDragDrop, window));
    KvObjectHandleAssign(g_dragTarget, stack->getCurrentCard());
    KvEngineOnMouseDrag(KvWindowId(window));
    // The drag board and the action survive the press.
    EXPECT_EQ(log(), "dragStart\ndragMove 20,25\nmouseDown\ndragDrop hello\ndragEnd\n");
    EXPECT_EQ(g_dragAction, 2u);
}

TEST_F(EngineWindowTest, AForeignDragBringsItsItemsAndLeavingDropsThem) {
    ASSERT_TRUE(start(std::string(kHeader) + kDragScript));
    uint32_t window = windowOf(mainStack());
    KvStandinWindowEvent enter = event(kKvStandinWindowDragEnter, window);
    KvStandinPasteboardItem item;
    item.types.push_back({"public.utf8-plain-text", {'h', 'i'}});
    // The items travel with the enter event, since no dragStart handler has filled the drag board
    // for a drag from outside.
    enter.items.push_back(item);
    post(enter);
    postAt(kKvStandinWindowDragMove, window, 3, 4);
    pump();
    EXPECT_TRUE(g_dispatcher->isDragTarget());
    KvAutoString text;
    ASSERT_TRUE(g_dragboard->fetchText(text.OutRef()));
    EXPECT_EQ(KvStringGetLength(text), 2u);
    post(event(kKvStandinWindowDragLeave, window));
    pump();
    EXPECT_FALSE(g_dispatcher->isDragTarget());
    // Leaving empties the drag board, so the foreign text cannot be read once the drag has gone.
    EXPECT_FALSE(g_dragboard->containsText());
    // There is neither dragStart nor dragEnd, as those go to the source and the source is not in
    // this engine.
    EXPECT_EQ(log(), "dragMove 3,4\ndragLeave\n");
}

TEST_F(EngineWindowTest, PasteOfPickledObjectsHandsBackTheLastPlaced) {
    ASSERT_TRUE(start(std::string(kHeader)));
    KvStack *stack = mainStack();
    KvAutoData pickle;
    // The main stack itself is pickled, so pasting makes a second stack from it and the two can be
    // compared.
    ASSERT_TRUE(KvObjectPickleEncode(stack, 0, pickle.OutRef()));
    ASSERT_TRUE(g_clipboard->putObjects(pickle));
    // The paste is given a default stack to work with before it is called.
    KvObjectHandleAssign(g_defaultStack, stack);
    KvObject *last = nullptr;
    // The browse tool pastes only when asked to.
    EXPECT_FALSE(g_dispatcher->paste(last, false));
    EXPECT_EQ(last, nullptr);
    ASSERT_TRUE(g_dispatcher->paste(last, true));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getType(), uint32_t(kKvObjectTypeStack));
    // The object handed back is the new copy, not the stack that was pickled.
    EXPECT_NE(last, stack);
    EXPECT_NE(StackNamed("Copy of events"), nullptr);
}

} // namespace
