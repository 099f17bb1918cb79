// A three-D field with a border of 2 under a theme: the theme draws its
// frame (the list frame for a list field when it has one), with the field's
// state; other borders and themes without the frame are the engine's.
#include <set>
#include <string>

#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/drawing_theme.h"
#include "tests/support/open_field_fixture.h"
#include "tests/support/system_test_support.h"

namespace {

// Draws one field per case under a test theme and looks at what the theme was asked to draw.
// DrawingThemeScope is told which widgets the theme has, the fixture builds and opens a field with
// the case's border and flags, and the requests are then read from g_drawnWidgets. An empty record
// means the theme drew no frame.
constexpr uint32_t kFieldFrame = 17;
constexpr uint32_t kListFrame = 40;

class FieldThemeTest : public OpenFieldFixture {
protected:
    // The theme is removed before the base fixture takes down its own objects.
    void TearDown() override {
        KvThemeUninstall();
        OpenFieldFixture::TearDown();
    }
    // The mask also names the list and lock flags, so a case that does not pass them has them
    // cleared. Border and flags are set before the field opens.
    KvField *field(uint32_t borderWidth, uint32_t flags) {
        KvField *made = placeField(new KvField(), {10, 10, 100, 40});
        made->changeFlags(kKvObjectFlagShowBorder | kKvObjectFlagThreeD | flags,
                          kKvObjectFlagShowBorder | kKvObjectFlagThreeD | kKvFieldFlagListBehavior |
                              kKvFieldFlagLockText);
        made->setBorderWidth(borderWidth);
        made->open();
        KvAutoString text(TestString("text"));
        EXPECT_TRUE(made->setText(0, text, false));
        return made;
    }
    // The context is 120 by 60, enough to hold the field, which ends at 110 and 50.
    void draw(KvField *target) {
        KvGraphicsContext context(120, 60, true);
        target->draw(&context, KvRectangle{0, 0, 120, 60}, false, false);
    }
};

TEST_F(FieldThemeTest, TheThemeDrawsTheFrameOfABorderOfTwo) {
    struct Case {
        const char *name;
        std::set<uint32_t> widgets;
        uint32_t borderWidth, flags;
        // A value of -1 means that no widget may be drawn.
        int expectedType;
        // The theme's state bits are numbered apart from the control's: a hilited control has 0x40
        // set and is drawn with 0x4, while 0x40 here is what a locked field gives.
        uint32_t expectedState;
        // The control's own state bits: 0x40 hilited.
        uint32_t controlState = 0;
    } cases[] = {
        {"field", {kFieldFrame}, 2, 0, int(kFieldFrame), 0},
        {"locked", {kFieldFrame}, 2, kKvFieldFlagLockText, int(kFieldFrame), 0x40},
        {"hilited", {kFieldFrame}, 2, 0, int(kFieldFrame), 0x4, 0x40},
        {"list", {kFieldFrame, kListFrame}, 2, kKvFieldFlagListBehavior, int(kListFrame), 0},
        {"list without its frame", {kFieldFrame}, 2, kKvFieldFlagListBehavior, int(kFieldFrame), 0},
        {"border of 1", {kFieldFrame}, 1, 0, -1, 0},
        {"no frame", {kListFrame}, 2, 0, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawingThemeScope scope(false, c.widgets);
        KvField *made = field(c.borderWidth, c.flags);
        // With 0x40 as the mask, a controlState of 0 clears the hilite bit.
        made->changeState(c.controlState, 0x40);
        draw(made);
        if (c.expectedType < 0) {
            EXPECT_TRUE(g_drawnWidgets.empty());
            continue;
        }
        // Stops the test if nothing was recorded, before element 0 is read.
        ASSERT_EQ(g_drawnWidgets.size(), 1u);
        EXPECT_EQ(g_drawnWidgets[0].type, uint32_t(c.expectedType));
        EXPECT_EQ(g_drawnWidgets[0].state, c.expectedState);
        // The frame covers the field's rectangle.
        EXPECT_EQ(g_drawnWidgets[0].rect.x, 10);
        EXPECT_EQ(g_drawnWidgets[0].rect.width, 100);
    }
}

} // namespace
