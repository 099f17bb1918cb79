// The insertion point as drawn: whole inside a run of one direction, split
// where the direction changes (the upper half at the primary place, the
// lower half at the other), and nothing left behind once it is removed.
#include <string>
#include <vector>

#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/open_field_fixture.h"
#include "tests/text/text_test_support.h"

namespace {

class FieldCaretTest : public OpenFieldFixture {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        field = placeField(new KvField(), {0, 0, 200, 40});
        field->changeFlags(kKvFieldFlagTraversalOn, kKvFieldFlagTraversalOn | kKvObjectFlagShowBorder);
        field->open();
    }
    // The pixels of the field drawn, one word a pixel.
    std::vector<uint32_t> draw() {
        KvGraphicsContext context(200, 40, true);
        field->draw(&context, KvRectangle{0, 0, 200, 40}, false, false);
        KvGContextRef g = context.getGContext();
        const uint32_t *pixels = static_cast<const uint32_t *>(KvGContextGetPixelPointer(g));
        return std::vector<uint32_t>(pixels, pixels + 200 * 40);
    }
    // The columns and rows where the drawing with the caret differs.
    void changed(const std::vector<uint32_t> &with, const std::vector<uint32_t> &without,
                 std::vector<std::pair<int, int>> &r_points) {
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 200; x++)
                if (with[size_t(y) * 200 + x] != without[size_t(y) * 200 + x])
                    r_points.push_back({x, y});
    }

    KvField *field = nullptr;
};

TEST_F(FieldCaretTest, TheCaretSplitsWhereTheDirectionChanges) {
    struct Case {
        const char *name;
        std::u16string text;
        int32_t at;
        bool split;
    } cases[] = {
        {"left to right", u"abc def", 3, false},
        {"into right to left", u"abc \u05d0\u05d1\u05d2", 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvAutoString text(U16(c.text));
        ASSERT_TRUE(field->setText(0, text, false));
        field->focusIn();
        field->selectRange(c.at, c.at, false, false);
        field->removeCursor();
        std::vector<uint32_t> without = draw();
        field->showCursor(false);
        std::vector<uint32_t> with = draw();
        std::vector<std::pair<int, int>> points;
        changed(with, without, points);
        ASSERT_FALSE(points.empty());
        int firstX = points.front().first, top = points.front().second;
        int lastX = points.back().first, bottom = points.back().second;
        if (!c.split) {
            EXPECT_EQ(firstX, lastX) << "one column";
        } else {
            EXPECT_NE(firstX, lastX) << "two columns";
            // Each half covers its own rows (they meet in the middle).
            for (const auto &[x, y] : points)
                EXPECT_TRUE(x == firstX ? y <= top + (bottom - top) * 2 / 3 : y >= top + (bottom - top) / 3)
                    << x << "," << y;
        }
        field->removeCursor();
        EXPECT_EQ(draw(), without) << "removed";
        field->focusOut();
    }
}

} // namespace
