// Control layers: the effective layer mode a control gets from what it asks
// for, and the layer order of controls through groups.
#include <memory>

#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_colours.h"
#include "engine/text/field.h"
#include "tests/support/stack_test_support.h"

namespace {

// Gives each test a new stack with one card to place controls on. The stack is owned here, while
// card is only borrowed from it and is valid no longer than the stack.
class ControlLayersTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        stack.reset(makeStack("Layers"));
        card = static_cast<KvCard *>(stack->getCurrentCard());
    }
    void TearDown() override {
        // Releases the stack before the base class tears down. Left to the unique_ptr, it would be
        // destroyed with the fixture object, after TearDown has finished.
        stack.reset();
        StackFixture::TearDown();
    }
    // Gives the control an id from the stack and puts it either into a group or on the stack and
    // the card. It returns the pointer with its own type, so callers can go on using members of
    // the derived class.
    template <typename T> T *place(T *control, KvGroup *into = nullptr) {
        control->setId(stack->newObjectId());
        if (into != nullptr) {
            into->appendControl(control);
        } else {
            stack->appendControl(control);
            card->appendControl(control);
        }
        return control;
    }

    std::unique_ptr<KvStack> stack;
    KvCard *card = nullptr;
};

// A requested mode is only a wish. Scrolling is granted to a group without a border and otherwise
// becomes dynamic. Container is granted to a group that is neither opaque nor carries effects and
// otherwise becomes static. A static control with srcXor ink is raised to dynamic. Dynamic and
// scrolling layers count as sprites here; static and container ones do not.
TEST_F(ControlLayersTest, TheEffectiveModeFollowsWhatTheControlCanHave) {
    struct Case {
        const char *name;
        bool group;
        uint32_t requested;
        uint8_t ink;
        uint32_t flags;
        // Gives the control a background colour of its own. The opaque container row has one and
        // is reported opaque; the last row has the same but also shows its name, and that costs it
        // the opacity.
        bool ownBackground;
        bool effects;
        uint32_t mode;
        bool sprite;
        bool opaque;
    };
    const Case cases[] = {
        {"static, copy ink", false, kKvLayerModeStatic, 3, 0, false, false, kKvLayerModeStatic, false, false},
        {"static, blendSrcOver", false, kKvLayerModeStatic, 29, 0, false, false, kKvLayerModeStatic, false, false},
        {"static, srcXor", false, kKvLayerModeStatic, 6, 0, false, false, kKvLayerModeDynamic, true, false},
        {"dynamic", false, kKvLayerModeDynamic, 3, 0, false, false, kKvLayerModeDynamic, true, false},
        {"scrolling control", false, kKvLayerModeScrolling, 3, 0, false, false, kKvLayerModeDynamic, true, false},
        {"scrolling group", true, kKvLayerModeScrolling, 3, 0, false, false, kKvLayerModeScrolling, true, false},
        {"scrolling group with a border", true, kKvLayerModeScrolling, 3, kKvObjectFlagShowBorder, false, false,
         kKvLayerModeDynamic, true, false},
        {"container group", true, kKvLayerModeContainer, 3, 0, false, false, kKvLayerModeContainer, false, false},
        {"container control", false, kKvLayerModeContainer, 3, 0, false, false, kKvLayerModeStatic, false, false},
        {"opaque container group", true, kKvLayerModeContainer, 3, kKvObjectFlagOpaque, true, false,
         kKvLayerModeStatic, false, true},
        {"container group with effects", true, kKvLayerModeContainer, 3, 0, false, true, kKvLayerModeStatic, false,
         false},
        {"opaque group showing its name", true, kKvLayerModeStatic, 3, uint32_t(kKvObjectFlagOpaque) | kKvGroupFlagShowName,
         true, false, kKvLayerModeStatic, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two branches have unrelated pointer types, so both are cast to the common base for
        // the conditional to compile.
        KvControl *control = c.group ? static_cast<KvControl *>(place(NewGroup(false)))
                                     : static_cast<KvControl *>(place(new FillControl()));
        // Value and mask are the same, so this only sets the bits of the row and clears none.
        control->changeFlags(c.flags, c.flags);
        if (c.ownBackground)
            control->setColor(kKvColorSlotBackground, KvColor{65535, 0, 0}, nullptr);
        if (c.effects) {
            // The slot is a reference to the control's own pointer, so the assignment attaches the
            // effects to the control. An empty set, with no effect switched on, is already enough
            // to refuse the container mode.
            KvBitmapEffects *&effects = control->bitmapEffectsSlot();
            effects = new KvBitmapEffects{};
        }
        control->setInk(c.ink);
        control->setRequestedLayerMode(c.requested);
        // Marks the stored attributes as out of date, so the next steps start from a known dirty
        // state.
        control->layerAttributesChanged();
        // Without commit nothing is stored.
        EXPECT_EQ(control->computeLayerAttributes(false), c.mode);
        EXPECT_TRUE(control->layerAttributesDirty());
        // With commit the result is stored and the dirty mark goes away. The getters that follow
        // read what was stored, so they are right only after this call.
        EXPECT_EQ(control->computeLayerAttributes(true), c.mode);
        EXPECT_EQ(control->getEffectiveLayerMode(), c.mode);
        EXPECT_EQ(control->isSprite(), c.sprite);
        EXPECT_EQ(control->isLayerOpaque(), c.opaque);
        EXPECT_FALSE(control->layerAttributesDirty());
    }
}

// Only a field that fills its whole rectangle may be called opaque. A border, a shadow, a
// scrollbar, the focus border or a glow each take that away, one per row, and so does a missing
// opaque flag.
TEST_F(ControlLayersTest, AnOpaqueFieldIsOpaqueOnlyWithoutAdornments) {
    struct Case {
        const char *name;
        uint32_t flags;
        bool focusBorder;
        bool glow;
        bool opaque;
    };
    const uint32_t plain = kKvObjectFlagOpaque;
    const Case cases[] = {
        {"opaque, nothing shown", plain, false, false, true},
        {"not opaque", 0, false, false, false},
        {"with a border", plain | kKvObjectFlagShowBorder, false, false, false},
        {"with a shadow", plain | kKvObjectFlagShadow, false, false, false},
        {"with a horizontal scrollbar", plain | kKvFieldFlagHScrollbar, false, false, false},
        {"with a vertical scrollbar", plain | kKvFieldFlagVScrollbar, false, false, false},
        {"showing the focus border", plain, true, false, false},
        {"with an outer glow", plain, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvField *field = place(new KvField());
        // The mask names all five flags, so whichever a new field has by default are cleared
        // unless the row asks for them.
        field->changeFlags(c.flags, kKvObjectFlagOpaque | kKvObjectFlagShowBorder | kKvObjectFlagShadow |
                                        kKvFieldFlagHScrollbar | kKvFieldFlagVScrollbar);
        field->setShowFocusBorder(c.focusBorder);
        if (c.glow) {
            KvBitmapEffects *&effects = field->bitmapEffectsSlot();
            effects = new KvBitmapEffects{};
            // The effect has to be switched on by its bit; here the bit's position is the effect's
            // index.
            effects->mask = 1u << kKvBitmapEffectOuterGlow;
        }
        field->layerAttributesChanged();
        // The mode stays static in every row, so opacity is the only thing that differs.
        EXPECT_EQ(field->computeLayerAttributes(true), kKvLayerModeStatic);
        EXPECT_EQ(field->isLayerOpaque(), c.opaque);
    }
}

// From bottom to top the order is bottom, group, first, inner, deep, top: a group lies directly
// below its own first child. Going up from deep, the last child of inner, which is the last child
// of group, climbs two levels to reach top. Going down from top enters group and lands on its
// topmost descendant, deep.
TEST_F(ControlLayersTest, TheLayerOrderDescendsIntoGroupsAndClimbsOut) {
    FillControl *bottom = place(new FillControl());
    KvGroup *group = place(NewGroup(false));
    FillControl *first = place(new FillControl(), group);
    KvGroup *inner = place(NewGroup(false), group);
    FillControl *deep = place(new FillControl(), inner);
    FillControl *top = place(new FillControl());

    struct Case {
        const char *name;
        KvControl *control;
        KvControl *below;
        KvControl *above;
    };
    const Case cases[] = {
        {"bottom of the card", bottom, nullptr, group},
        {"a group with children", group, bottom, first},
        {"a group's first child", first, group, inner},
        {"the inner group", inner, first, deep},
        {"the last child of the last child", deep, inner, top},
        {"top of the card", top, deep, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->layerBelow(), c.below);
        EXPECT_EQ(c.control->layerAbove(), c.above);
    }
    EXPECT_EQ(group->topmostDescendant(), deep);
    // A control without children is its own topmost descendant.
    EXPECT_EQ(top->topmostDescendant(), top);

    // The last child of a group that is the card's last object has none above.
    card->removeControl(top, true);
    // Removed from both the card and the stack before the delete, so neither refers to freed
    // memory when the order is asked for again.
    stack->removeControl(top);
    delete top;
    EXPECT_EQ(deep->layerAbove(), nullptr);
    // Off a card there is no order.
    FillControl loose;
    // This control was never appended anywhere, and both directions give null.
    EXPECT_EQ(loose.layerBelow(), nullptr);
    EXPECT_EQ(loose.layerAbove(), nullptr);
}

} // namespace
