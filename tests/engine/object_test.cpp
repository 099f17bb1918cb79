// The object base class: defaults, open and close, copies, deletion
// permission, visiting and the type words.
#include "tests/support/script_object_support.h"

namespace {

class ObjectTest : public ObjectModelTest {};

// Counts the closes the destructor performs.
class ClosingObject : public ScriptObject {
public:
    explicit ClosingObject(int &closes) : ScriptObject(kKvObjectTypeButton), m_closes(closes) {}
    // The loop has to run in this class: once a base destructor runs, virtual calls no longer
    // reach the close() below, and nothing would be counted.
    ~ClosingObject() override {
        while (getOpenCount() > 0)
            close();
    }
    uint32_t close() override {
        m_closes += 1;
        return KvObject::close();
    }

private:
    int &m_closes;
};

TEST_F(ObjectTest, FreshObjectHasTheDocumentedDefaults) {
    ScriptObject object(kKvObjectTypeButton);
    // The whole word is compared, 0x800 + 0x100 + 0x40 + 0x20, so an additional default flag fails
    // here too.
    EXPECT_EQ(object.getFlags(), 0x960u);
    EXPECT_TRUE(object.isVisible(false));
    EXPECT_TRUE(object.getFlag(kKvObjectFlagOpaque));
    EXPECT_TRUE(object.getFlag(kKvObjectFlagThreeD));
    EXPECT_TRUE(object.getFlag(kKvObjectFlagShowBorder));
    EXPECT_EQ(object.getBorderWidth(), 2);
    EXPECT_EQ(object.getShadowOffset(), 4);
    EXPECT_EQ(object.getInk(), 3);
    EXPECT_EQ(object.getOpacity(), 100);
    EXPECT_EQ(object.getId(), 0u);
    EXPECT_EQ(object.getOwner(), nullptr);
    EXPECT_TRUE(object.getHandle()->isValid());
}

// The first open of an object inside a stack gives it an id, 1001 here; the second open and the
// close leave that id alone. An id set beforehand, such as 7, is kept, and without a stack above
// it the object stays at 0. Closing at count zero returns 0 again instead of wrapping round.
TEST_F(ObjectTest, OpenCountsAndAssignsTheIdOnce) {
    ScriptObject stack(kKvObjectTypeStack, "S");
    ScriptObject button(kKvObjectTypeButton, "B", &stack);
    EXPECT_EQ(button.open(), 1u);
    EXPECT_EQ(button.getId(), 1001u);
    EXPECT_EQ(button.open(), 2u);
    EXPECT_EQ(button.close(), 1u);
    EXPECT_EQ(button.getOpenCount(), 1u);
    EXPECT_EQ(button.getId(), 1001u);

    ScriptObject numbered(kKvObjectTypeButton, "N", &stack);
    numbered.setId(7);
    numbered.open();
    EXPECT_EQ(numbered.getId(), 7u);
    ScriptObject unplaced(kKvObjectTypeButton);
    unplaced.open();
    EXPECT_EQ(unplaced.getId(), 0u);
    EXPECT_EQ(unplaced.close(), 0u);
    EXPECT_EQ(unplaced.close(), 0u);
}

TEST_F(ObjectTest, DestroyingAnOpenObjectClosesItFully) {
    int closes = 0;
    {
        // The inner scope ends before the check, so the destructor has already made its closes,
        // one for each open.
        ClosingObject object(closes);
        object.open();
        object.open();
        object.open();
    }
    EXPECT_EQ(closes, 3);
}

TEST_F(ObjectTest, CopyIsClosedUnselectedAndFallsBackToTheDefaultStack) {
    ScriptObject defaultStack(kKvObjectTypeStack, "Default");
    KvObjectHandleAssign(g_defaultStack, &defaultStack);
    // Allocated on the heap so that the owner can be deleted while the source object lives on.
    auto *card = new ScriptObject(kKvObjectTypeCard, "C");
    ScriptObject source(kKvObjectTypeButton, "B", card);
    source.open();
    source.select();
    ScriptObject liveCopy(source);
    EXPECT_EQ(liveCopy.getOwner(), card);
    delete card;

    // The source's owner is gone by now, so this copy gets g_defaultStack as its owner, whereas
    // liveCopy, made earlier, got the card.
    ScriptObject copy(source);
    EXPECT_EQ(copy.getOwner(), &defaultStack);
    EXPECT_FALSE(copy.getStateFlag(kKvObjectStateSelected));
    EXPECT_EQ(copy.getOpenCount(), 0u);
    EXPECT_EQ(copy.getId(), 0u);
    // The source was named "B"; hasName ignores case.
    EXPECT_TRUE(copy.hasName(KvAuto<KvNameRef>(TestName("b"))));
    EXPECT_NE(copy.getHandle(), source.getHandle());
}

TEST_F(ObjectTest, CanDeleteRefusesBusyAndOwnerlessObjects) {
    ScriptObject card(kKvObjectTypeCard, "Home");
    ScriptObject button(kKvObjectTypeButton, "OK", &card);
    EXPECT_TRUE(button.canDelete());

    button.addBusy(1);
    EXPECT_FALSE(button.canDelete());
    button.addBusy(-1);
    // Read before the orphan is tried, so the list holds just the busy button's refusal: code 347,
    // with the button's description at the end.
    EXPECT_EQ(executionErrors(), "347,0,0,button \"OK\" of the templateCard");

    ScriptObject orphan(kKvObjectTypeButton, "X");
    EXPECT_FALSE(orphan.canDelete());
}

TEST_F(ObjectTest, MinimumStackFileVersionIsTheHighestBelow) {
    ScriptObject stack(kKvObjectTypeStack, "S");
    ScriptObject card(kKvObjectTypeCard, "C", &stack);
    // The owner passed to the constructor sets only the upward link; the walk downwards follows
    // children, so the card is added by hand.
    stack.children.push_back(&card);
    EXPECT_EQ(stack.computeMinimumStackFileVersion(), 2400u);

    ScriptObject widget(kKvObjectTypeWidget, "W", &card);
    // The widget sits two levels below the stack, so 8000 can win over the earlier 2400 only if
    // the maximum is taken over the whole tree.
    widget.minimumVersion = 8000;
    card.children.push_back(&widget);
    EXPECT_EQ(stack.computeMinimumStackFileVersion(), 8000u);
}

TEST_F(ObjectTest, VisitOrderFollowsTheOptions) {
    struct Recorder : KvObjectVisitor {
        bool onObject(KvObject *object) override {
            order.push_back(TextOf(object->getName()));
            return true;
        }
        std::vector<std::string> order;
    };
    ScriptObject stack(kKvObjectTypeStack, "S");
    ScriptObject card(kKvObjectTypeCard, "C", &stack);
    stack.children.push_back(&card);

    Recorder parentsFirst;
    stack.visit(kKvVisitOptionRecurse, 0, &parentsFirst);
    EXPECT_EQ(parentsFirst.order, (std::vector<std::string>{"S", "C"}));
    Recorder childrenFirst;
    stack.visit(kKvVisitOptionRecurse | kKvVisitOptionChildrenFirst, 0, &childrenFirst);
    EXPECT_EQ(childrenFirst.order, (std::vector<std::string>{"C", "S"}));
    Recorder selfOnly;
    // Without the recurse option the card is not reached, though it is among the children.
    stack.visit(0, 0, &selfOnly);
    EXPECT_EQ(selfOnly.order, (std::vector<std::string>{"S"}));
}

// Codes without a word of their own, such as 45, 49 and 57, read as "control", the same as code 0.
TEST_F(ObjectTest, TypeWords) {
    const struct {
        uint32_t type;
        const char *word;
    } cases[] = {
        {0, "control"},      {41, "stack"},      {43, "audioclip"}, {44, "videoclip"}, {46, "card"},
        {48, "group"},       {50, "button"},     {52, "scrollbar"}, {53, "player"},    {54, "image"},
        {55, "graphic"},     {56, "EPS"},        {57, "control"},   {58, "colorPalette"}, {59, "widget"},
        {60, "field"},       {45, "control"},    {49, "control"},
    };
    for (const auto &c : cases) {
        ScriptObject object(c.type);
        EXPECT_STREQ(object.getTypeString(), c.word) << c.type;
    }
}

// The first argument holds the new bits, the second the mask of bits to touch: (0, visible) clears
// the flag. The result is true only if a bit really changed, so setting visible on a fresh,
// already visible object gives false.
TEST_F(ObjectTest, FlagChangesReportWhetherAnythingChanged) {
    ScriptObject object(kKvObjectTypeButton);
    EXPECT_FALSE(object.changeFlags(kKvObjectFlagVisible, kKvObjectFlagVisible));
    EXPECT_TRUE(object.changeFlags(0, kKvObjectFlagVisible));
    EXPECT_FALSE(object.isVisible(false));
    EXPECT_TRUE(object.changeState(kKvObjectStateSelected, kKvObjectStateSelected));
    EXPECT_TRUE(object.setExtendedFlags(kKvObjectExtraCantSelect, kKvObjectExtraCantSelect));
    EXPECT_FALSE(object.isSelectable(true));
}

// Passing true asks for the effective state, which takes in the owning group. Hiding the group
// leaves the button's own flag set, so the two forms of the call then disagree.
TEST_F(ObjectTest, EffectiveVisibilityNeedsVisibleGroups) {
    ScriptObject card(kKvObjectTypeCard);
    ScriptObject group(kKvObjectTypeGroup, "G", &card);
    ScriptObject button(kKvObjectTypeButton, "B", &group);
    EXPECT_TRUE(button.isVisible(true));
    group.changeFlags(0, kKvObjectFlagVisible);
    EXPECT_TRUE(button.isVisible(false));
    EXPECT_FALSE(button.isVisible(true));
}

} // namespace
