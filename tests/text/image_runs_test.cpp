// Runs whose image source names an image: the picture's metrics and width in
// the line, fitting it whole, the index at an x on it, drawing it on the
// baseline instead of the text; a source naming nothing stays text, and
// the image going away or changing reaches the field.
#include "tests/text/text_test_support.h"

#include <algorithm>

#include "engine/media/image.h"
#include "engine/drawing/graphics_context.h"
#include "tests/media/media_test_support.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;

// The helpers build on each other: makeImage puts a picture into the stack, withImage points the
// block of one character at it and lays the paragraph out, and imageRun finds that block again.
// Each test makes its image before it calls withImage, because the layout done there already
// measures the picture.
class ImageRunsTest : public TextFixture {
protected:
    // An image of the stack (on no card) filled with red.
    KvImage *makeImage(const char *name, uint16_t width, uint16_t height) {
        auto *image = new KvImage();
        image->setId(stack->newObjectId());
        image->setNameFromCString(name);
        stack->appendControl(image);
        give(image, width, height);
        return image;
    }
    // Serves a new image and one already shown whose picture is replaced. The rectangle gets the
    // size of the bitmap, so the control and its picture agree. The function returns void because
    // ASSERT_TRUE needs that; a failure leaves only this helper, with the rectangle not set.
    static void give(KvImage *image, uint16_t width, uint16_t height) {
        media_test::BitmapHolder bitmap{media_test::MakeBitmap(width, height, [](uint32_t, uint32_t) { return kRed; })};
        std::string png = media_test::Encode(bitmap.bitmap, kKvImageFormatPng);
        ASSERT_TRUE(image->setEncodedBytes(png.data(), uint32_t(png.size())));
        image->applyRect(KvRectangle{0, 0, width, height});
    }
    // The text with [start, start + 1) showing the source, shifted, laid
    // out; start is not 0.
    KvParagraph *withImage(const std::u16string &text, int32_t start, const std::string &source,
                           int16_t shift = 0) {
        KvParagraph *p = make(text);
        KvBlock *shown = p->getBlocks()->split(start);
        // The second split keeps the text after the character out of the image's block. For u"a X"
        // with start 2 the character is the last one, 2 + 1 is not below 3, and there is nothing
        // to split off.
        if (start + 1 < int32_t(text.size()))
            shown->split(start + 1);
        KvAutoString sourceText(TestString(source.c_str()));
        EXPECT_TRUE(shown->setImageSource(sourceText));
        // Source and shift are set before the layout, so the line is measured with both.
        shown->setTextShift(shift);
        p->layout(true, false);
        return p;
    }
    // The paragraph must have a block with an image source, since the loop has no other way to
    // end. A source that names nothing counts too, which lets the "missing" case ask that run for
    // its image.
    KvBlock *imageRun(KvParagraph *p) {
        KvBlock *block = p->getBlocks();
        while (!block->hasImageSource())
            block = block->next();
        return block;
    }
    std::string idOf(KvImage *image) { return std::to_string(image->getId()); }
};

TEST_P(ImageRunsTest, APictureSetsTheLinesMetricsAndWidth) {
    setLayoutWidth(2000);
    KvImage *image = makeImage("tall", 30, 40);
    struct Case {
        const char *what;
        std::string source;
        int16_t shift;
        bool shown;
    } cases[] = {
        {"by id", idOf(image), 0, true},
        {"by name", "tall", 0, true},
        {"shifted down", "tall", 5, true},
        {"a source naming nothing stays text", "missing", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KvParagraph *p = withImage(u"aXb", 1, c.source, c.shift);
        KvLine *line = p->getLines();
        EXPECT_EQ(imageRun(p)->getShownImage(), c.shown ? image : nullptr);
        if (c.shown) {
            // The shift moves the picture down, out of the ascent and into the descent. At shift 5
            // the 40 pixel picture asks for an ascent of 40 - 5 + 2 = 37 and a descent of 5; the
            // font's own measures still apply where they are larger.
            EXPECT_FLOAT_EQ(line->ascent, std::max(40.0f - float(c.shift) + 2, ascent()));
            EXPECT_FLOAT_EQ(line->descent, std::max(float(c.shift), descent()));
            EXPECT_FLOAT_EQ(line->leading, std::max(2.0f, leading()));
            EXPECT_FLOAT_EQ(line->width, M(u"a") + 30 + M(u"b"));
        } else {
            EXPECT_FLOAT_EQ(line->ascent, ascent());
            EXPECT_FLOAT_EQ(line->width, M(u"aXb"));
        }
    }
}

TEST_P(ImageRunsTest, APictureFitsWholeOrMovesToTheNextLine) {
    makeImage("wide", 30, 10);
    struct Case {
        const char *what;
        std::u16string text;
        int32_t start;
        float width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"it fits after the text", u"a X", 2, M(u"a ") + 31, {u"a X"}},
        {"it moves after the spaces", u"a X", 2, M(u"a ") + 20, {u"a ", u"X"}},
        {"wider than the line it stays whole", u"a X", 2, 10, {u"a ", u"X"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Layout widths are whole pixels. Rounding up keeps the 31 pixel case wide enough for the
        // 30 pixel picture, and adds less than one pixel to the 20 pixel case, which stays too
        // narrow.
        setLayoutWidth(int32_t(std::ceil(c.width)));
        // The picture stands for its character, so lines() shows it as X. In the last case it gets
        // a line of its own although 30 is wider than 10.
        EXPECT_EQ(lines(withImage(c.text, c.start, "wide")), c.lines);
    }
}

TEST_P(ImageRunsTest, TheIndexAtAnXOnAPictureIsItsNearerEdge) {
    setLayoutWidth(2000);
    makeImage("wide", 30, 10);
    KvLine *line = withImage(u"aXb", 1, "wide")->getLines();
    float left = M(u"a");
    // The picture spans left to left + 30 with its middle at left + 15, so 14 gives index 1 and 16
    // gives 2. With trailing set, 29 still gives 1, the character under x. 31 is already on the b.
    struct Case {
        float x;
        bool trailing;
        int32_t index;
    } cases[] = {
        {left + 5, false, 1},
        {left + 14, false, 1},
        {left + 16, false, 2},
        {left + 29, true, 1},
        {left + 31, false, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line->getIndexAtX(c.x, false, c.trailing), c.index) << c.x << " trailing " << c.trailing;
    EXPECT_FLOAT_EQ(line->getXOfIndex(2, false), left + 30);
}

TEST_P(ImageRunsTest, ThePictureIsDrawnOnTheBaselineInsteadOfTheText) {
    setLayoutWidth(300);
    makeImage("tall", 12, 20);
    KvParagraph *p = withImage(u"aXb", 1, "tall");
    KvGraphicsContext context(200, 60, true);
    // A white ground keeps the background from matching the red that the scan below looks for.
    context.setForeground(KvColor{0xFFFF, 0xFFFF, 0xFFFF});
    context.fillRect(KvRectangle{0, 0, 200, 60}, false);
    KvParagraphDrawInfo info;
    info.x = 10;
    info.y = 5;
    info.textWidth = field->getLayoutWidth();
    info.height = p->getHeight(0);
    info.textStyle = kKvTextStylePlain;
    p->draw(&context, info);
    const uint32_t *pixels = static_cast<const uint32_t *>(KvGContextGetPixelPointer(context.getGContext()));
    // The bounds start inside out, so the first red pixel sets all four. If nothing red is drawn,
    // the width comes out as -1 - 200 + 1 = -200 and the size checks fail.
    int32_t left = 200, right = -1, top = 60, bottom = -1;
    // Rows are read as exactly 200 pixels apart, the width of the context. The mask drops the top
    // byte, so only the colour is compared.
    for (int32_t y = 0; y < 60; y++)
        for (int32_t x = 0; x < 200; x++)
            if ((pixels[y * 200 + x] & 0xFFFFFF) == 0xFF0000) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // The line's top is at 5; the picture's ascent is its height and 2.
    int32_t baseline = int32_t(std::ceil(5 + p->getLines()->ascent - 1));
    EXPECT_EQ(right - left + 1, 12);
    EXPECT_EQ(bottom - top + 1, 20);
    EXPECT_EQ(left, 10 + int32_t(M(u"a")));
    // When the picture sets the ascent, that is 20 + 2 = 22 and the baseline is 5 + 22 - 1 = 26.
    // The 20 rows then fill 6 to 25, the last one just above the baseline.
    EXPECT_EQ(bottom, baseline - 1) << "it stands on the baseline";
}

TEST_P(ImageRunsTest, TheFieldHearsOfANewPictureAndOfTheImageGoingAway) {
    setLayoutWidth(2000);
    KvImage *image = makeImage("tall", 30, 40);
    // In the stack but named by no run, so that imageChanged has an image to turn down.
    KvImage *other = makeImage("other", 5, 5);
    KvParagraph *p = withImage(u"aXb", 1, "tall");
    EXPECT_FLOAT_EQ(p->getLines()->ascent, 42);
    EXPECT_TRUE(image->hasUsers()) << "the run made the field a user";
    EXPECT_FALSE(field->imageChanged(other, false)) << "the field shows no other image";

    // A new, taller picture: the run measures it at the next layout.
    give(image, 30, 60);
    EXPECT_TRUE(field->imageChanged(image, false));
    p->layout(true, false);
    EXPECT_FLOAT_EQ(p->getLines()->ascent, 62);

    // The image is deleted: the run shows its text again.
    image->removeReferences();
    // The run lets go of the image at once, while the text's width returns only with the next
    // layout. The block keeps its source, or imageRun could not find it here.
    EXPECT_EQ(imageRun(p)->getShownImage(), nullptr);
    EXPECT_FALSE(field->imageChanged(image, false));
    p->layout(true, false);
    EXPECT_FLOAT_EQ(p->getLines()->width, M(u"aXb"));
}

TEXT_SUITE(ImageRunsTest);

} // namespace
