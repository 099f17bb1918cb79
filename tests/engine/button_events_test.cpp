// A button's clicks, tracking and keys as its card hands it the mouse and
// the keyboard: push buttons, check boxes by look, radio families, and the
// messages each sends.
#include <string>
#include <vector>

#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "tests/support/control_edit_support.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyReturn = 65293;

// Calls the button's event methods directly in place of a real mouse or keyboard, so each test
// must also keep the global button and modifier state in step with the events it sends. The
// messages land in TestLog, which goes on growing until a test clears it.
class ButtonEventsTest : public ControlEditFixture {
protected:
    // The control is added to the stack and then to the card, which becomes its owner. It is
    // opened last, once its rectangle and style are set.
    KvButton *button(const char *name, uint32_t style, const KvRectangle &rect) {
        KvButton *made = new KvButton();
        made->setNameFromCString(name);
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->applyRect(rect);
        made->setOwner(card);
        made->setStyle(style);
        made->open();
        return made;
    }
    // The press, moves with button 1 down, and the release at the last point.
    void click(KvButton *target, std::initializer_list<KvPoint> moves) {
        // The moves must find button 1 held down, and the release must find it up, so this global
        // changes before the event that goes with it.
        g_mouseButtons = 1;
        target->mouseDown(1);
        for (const KvPoint &point : moves)
            target->mouseMove(point.x, point.y);
        g_mouseButtons = 0;
        target->mouseUp(1, false);
    }
    // Only the click messages, not the moves.
    static Log Clicks() {
        Log out;
        for (const std::string &entry : TestLog())
            if (entry.find("mouseMove") == std::string::npos && entry.find("mouseEnter") == std::string::npos &&
                entry.find("mouseLeave") == std::string::npos)
                out.push_back(entry);
        return out;
    }
    void TearDown() override {
        // Tests change this global freely. Without the reset, a test that does not choose a look
        // would depend on the one that ran before it.
        g_lookAndFeel = kKvLookMotif;
        ControlEditFixture::TearDown();
    }
};

TEST_F(ButtonEventsTest, APushButtonHilitesWhileTheMouseIsInsideAndClicksAtTheRelease) {
    // The button covers x 10 to 90 and y 10 to 34, so (20, 20) is inside and (200, 200) outside.
    KvButton *push = button("P", kKvButtonStyleStandard, {10, 10, 80, 24});
    g_mouseButtons = 1;
    push->mouseDown(1);
    EXPECT_TRUE(push->isHilited());
    // Leaving with the button held takes the hilite away but does not end the press: coming back
    // restores it, and the release still counts as a click.
    push->mouseMove(200, 200);
    EXPECT_FALSE(push->isHilited());
    push->mouseMove(20, 20);
    EXPECT_TRUE(push->isHilited());
    g_mouseButtons = 0;
    push->mouseUp(1, false);
    EXPECT_FALSE(push->isHilited());
    EXPECT_TRUE(push->getStateFlag(kKvButtonStateVisited));
    EXPECT_EQ(Clicks(), (Log{"P mouseDown(1)", "P mouseUp(1)"}));

    // Clicks reads the whole log, so the messages of the first click have to go first.
    TestLog().clear();
    // A release outside sends mouseRelease in place of mouseUp, and the button ends up unhilited.
    click(push, {{200, 200}});
    EXPECT_FALSE(push->isHilited());
    EXPECT_EQ(Clicks(), (Log{"P mouseDown(1)", "P mouseRelease(1)"}));
}

TEST_F(ButtonEventsTest, CheckBoxesToggleAtTheReleaseInsideOrAtThePressUnderMotif) {
    // Windows 95 and Macintosh toggle only at a release inside, so dragging out leaves the box as
    // it was. Motif toggles at the press already, and the release must not toggle it back.
    struct Case {
        uint32_t look;
        std::vector<KvPoint> moves;
        bool atPress;
        bool atRelease;
    } cases[] = {
        {kKvLookWindows95, {{20, 20}}, false, true},
        {kKvLookWindows95, {{200, 200}}, false, false},
        {kKvLookMacintosh, {{20, 20}}, false, true},
        {kKvLookMotif, {{20, 20}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.look);
        g_lookAndFeel = c.look;
        // A new box for each case, so each starts out unhilited and the expected values do not
        // depend on the case before.
        KvButton *box = button("C", kKvButtonStyleCheckbox, {10, 10, 80, 24});
        g_mouseButtons = 1;
        box->mouseDown(1);
        EXPECT_EQ(box->isHilited(), c.atPress);
        for (const KvPoint &point : c.moves)
            box->mouseMove(point.x, point.y);
        g_mouseButtons = 0;
        box->mouseUp(1, false);
        EXPECT_EQ(box->isHilited(), c.atRelease);
        EXPECT_EQ(box->getHiliteForCard(0), c.atRelease);
    }
}

TEST_F(ButtonEventsTest, ARadioFamilyKeepsOneHilitedOnTheCard) {
    g_lookAndFeel = kKvLookWindows95;
    KvButton *a = button("A", kKvButtonStyleRadio, {10, 10, 80, 24});
    KvButton *b = button("B", kKvButtonStyleRadio, {10, 40, 80, 24});
    KvButton *other = button("O", kKvButtonStyleRadio, {10, 70, 80, 24});
    // A and B share family 2 and the third button is alone in family 3. All of them sit on the
    // same card, so only the family number keeps them apart.
    for (KvButton *one : {a, b})
        one->family = 2;
    other->family = 3;
    // Hilited in advance, so that a click in family 2 clearing the whole card would be noticed.
    other->setHiliteForCard(0, 1);
    click(a, {{20, 20}});
    EXPECT_TRUE(a->isHilited());
    // (20, 50) lies inside B, which covers y 40 to 64, and misses A, which ends at 34.
    click(b, {{20, 50}});
    EXPECT_TRUE(b->isHilited());
    EXPECT_FALSE(a->isHilited());
    EXPECT_TRUE(other->isHilited()) << "another family";
    // A hilited radio button stays hilited when clicked again.
    click(b, {{20, 50}});
    EXPECT_TRUE(b->isHilited());
}

TEST_F(ButtonEventsTest, SpaceAndReturnClickByTheRing) {
    g_lookAndFeel = kKvLookWindows95;
    // Space clicks without the ring, Return only with it. A modifier held down stops Space from
    // clicking, and an ordinary letter does nothing.
    struct Case {
        uint32_t key;
        uint16_t modifiers;
        bool ring;
        bool clicked;
    } cases[] = {
        {kKeySpace, 0, false, true}, {kKeyReturn, 0, false, false}, {kKeyReturn, 0, true, true},
        {kKeySpace, 0x4, false, false}, {'x', 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // A check box clicks without the push button's flash.
        KvButton *box = button("K", kKvButtonStyleCheckbox, {10, 10, 80, 24});
        // The first argument is the new value and the second the mask of bits to change, so
        // passing 0 clears the ring and leaves the other state alone.
        box->changeState(c.ring ? kKvButtonStateDefaultRing : 0u, kKvButtonStateDefaultRing);
        // The key handler gets the modifiers from this global, not as an argument, so it is set
        // just before the key and cleared right after.
        g_lastModifiers = c.modifiers;
        TestLog().clear();
        box->keyDown(nullptr, c.key);
        g_lastModifiers = 0;
        EXPECT_EQ(box->isHilited(), c.clicked);
        // Counting the entries, not just looking for one, also catches a key that clicks twice.
        Log clicks;
        for (const std::string &entry : TestLog())
            if (entry == "K mouseUp(1)")
                clicks.push_back(entry);
        EXPECT_EQ(clicks.size(), c.clicked ? 1u : 0u);
    }
}

TEST_F(ButtonEventsTest, TheSavedDefaultGivesUpItsRingWhileAnotherPushButtonHasTheFocus) {
    g_lookAndFeel = kKvLookWindows95;
    KvButton *ok = button("OK", kKvButtonStyleStandard, {10, 10, 80, 24});
    KvButton *other = button("Other", kKvButtonStyleStandard, {10, 40, 80, 24});
    // Clears the traversal flag so that OK cannot take the focus, which leaves Other as the button
    // that gets it.
    ok->changeFlags(0, kKvObjectFlagTraversalOn);
    card->setDefaultButton(ok);
    ok->setDefault(true);
    card->open();
    ok->changeFlags(kKvButtonFlagDefault, kKvButtonFlagDefault);
    card->setDefaultButton(ok);
    ok->setDefault(true);
    ASSERT_TRUE(card->takeFocusNext(true));
    EXPECT_TRUE(other->getStateFlag(kKvButtonStateFocused));
    // While Other has the focus it acts as the card's default, and OK must drop its ring so that
    // two buttons do not show one.
    EXPECT_EQ(card->getCurrentDefaultButton(), other);
    EXPECT_FALSE(ok->getStateFlag(kKvButtonStateDefaultRing));
    card->close();
}

TEST_F(ButtonEventsTest, ADisabledButtonIgnoresTheMouseUnderBrowse) {
    KvButton *push = button("D", kKvButtonStyleStandard, {10, 10, 80, 24});
    push->changeFlags(kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    TestLog().clear();
    EXPECT_FALSE(push->mouseMove(20, 20));
    // The full log is compared, not Clicks, because that would filter out the mouse move that must
    // not be sent.
    EXPECT_EQ(TestLog(), Log{});
}

TEST_F(ButtonEventsTest, FocusFollowsTheLook) {
    // Under Windows 95 a push button takes the focus in any case. Under Macintosh it refuses
    // unless it is set to arm by itself.
    struct Case {
        uint32_t look;
        bool autoArm;
        bool takes;
    } cases[] = {
        {kKvLookWindows95, false, true},
        {kKvLookMacintosh, false, false},
        {kKvLookMacintosh, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.look);
        g_lookAndFeel = c.look;
        KvButton *push = button("F", kKvButtonStyleStandard, {10, 10, 80, 24});
        push->changeFlags(c.autoArm ? kKvButtonFlagAutoArm : 0u, kKvButtonFlagAutoArm);
        EXPECT_EQ(push->takeFocusNext(), c.takes);
    }
    // The outset: 4 for the ring, 1 under Windows 95.
    KvButton *ring = button("R", kKvButtonStyleStandard, {10, 10, 80, 24});
    ring->setDefault(true);
    // The look is consulted at each call: the same button answers 1 and then 4 with nothing
    // changed but the global.
    g_lookAndFeel = kKvLookWindows95;
    EXPECT_EQ(ring->getTransientOutset(), 1u);
    g_lookAndFeel = kKvLookMacintosh;
    EXPECT_EQ(ring->getTransientOutset(), 4u);
}

} // namespace
