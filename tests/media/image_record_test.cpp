// The image's stack-file record in every version, through the generator's
// images_*.kvb, and records built here for what the generator does not
// write (an unknown compression).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/stack_file_primitives.h"
#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "tests/support/generated_stack_files.h"

namespace {

class ImageRecordTest : public GeneratedStackFilesTest {
protected:
    static std::vector<KvImage *> Images(KvStack *stack) {
        std::vector<KvImage *> out;
        KvDLListEach(stack->getControls(), [&](KvControl *control) {
            if (KvImage *image = KvImageCast(control))
                out.push_back(image);
            return true;
        });
        return out;
    }
};

TEST_F(ImageRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        std::string bytes = ReadFile(Path("images_" + std::to_string(version) + ".kvb"));
        KvStack *stack = LoadBytes(bytes);
        ASSERT_NE(stack, nullptr) << ResultText();
        std::vector<KvImage *> images = Images(stack);
        ASSERT_EQ(images.size(), 10u);
        bool extended = version >= 2700;
        struct Case {
            uint32_t kind; // of the representation; 0 for none
            uint32_t compression;
            int16_t repeat;
        } cases[] = {
            {0, 0, 0},
            {kKvImageRepKindData, kKvImageCompressionPng, 0},
            {kKvImageRepKindData, kKvImageCompressionGif, 2},
            {kKvImageRepKindData, kKvImageCompressionJpeg, -1},
            {kKvImageRepKindCompressed, 0, -1},
            {kKvImageRepKindCompressed, 0, -1},
            {kKvImageRepKindCompressed, 0, 0},
            {kKvImageRepKindDrawing, kKvImageCompressionDrawing, -1},
        };
        for (size_t i = 0; i < 8; i++) {
            SCOPED_TRACE(i);
            KvImage *image = images[i];
            KvCachedImageRep *rep = image->getRep();
            EXPECT_EQ(rep != nullptr ? rep->getKind() : 0u, cases[i].kind);
            if (rep != nullptr) {
                EXPECT_EQ(rep->getCompression(), cases[i].compression);
            }
            EXPECT_EQ(image->getRepeatCount(), cases[i].repeat);
            EXPECT_EQ(image->getHotX(), 3);
            EXPECT_EQ(image->getHotY(), 4);
        }
        EXPECT_EQ(TextOf(images[0]->getFileName()), "pictures/logo@2x.png");
        EXPECT_EQ(images[0]->getAngle(), 30);
        EXPECT_EQ(images[7]->getAngle(), 270);
        uint32_t w = 0, h = 0;
        // The run-length picture keeps its stored size apart from the rectangle.
        ASSERT_TRUE(images[4]->getPictureGeometry(w, h));
        EXPECT_EQ(w, 4u);
        EXPECT_EQ(h, 3u);
        EXPECT_EQ(images[4]->getRect().width, 8);
        ASSERT_TRUE(images[7]->getPictureGeometry(w, h));
        EXPECT_EQ(w, 31u);
        EXPECT_EQ(h, 20u);
        // The palette stays with the picture: the object keeps its own colours only.
        const KvImageCompressed *palette = KvImageRepGetCompressed(images[5]->getRep());
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->colour_count, 12u);
        EXPECT_EQ(palette->mask_size, 4u);
        const KvImageCompressed *planes = KvImageRepGetCompressed(images[6]->getRep());
        ASSERT_NE(planes, nullptr);
        EXPECT_EQ(planes->data_size, 0u);
        EXPECT_EQ(planes->colour_count, 3u);
        EXPECT_EQ(images[6]->getStoredSize(), 6u);
        KvColor colour{};
        KvStringRef name = nullptr;
        EXPECT_EQ(images[2]->getColor(0, colour, name), extended);
        if (extended) {
            EXPECT_EQ(colour.red, 65535);
            EXPECT_EQ(TextOf(name), "red");
            EXPECT_EQ(images[1]->getResizeQuality(), 2);
            KvRectangle centre{};
            EXPECT_TRUE(images[0]->getCenterRect(centre));
            EXPECT_EQ(centre.width, 10);
        }
        EXPECT_FALSE(images[5]->getColor(1, colour, name)) << "no palette colour becomes the object's";
        // Blends: the legacy ink 18 stays 18; 0x80 + 30 is ink blend at 30.
        EXPECT_EQ(images[8]->getInk(), extended ? 29 : 18);
        EXPECT_EQ(images[9]->getInk(), 29);
        EXPECT_EQ(images[9]->getOpacity(), 70);
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("images_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(ImageRecordTest, CutRecordsFailAsCorrupted) {
    ExpectCutRecordsFail("images_", 4, "images_7000.kvb", std::string("\x0e\x00\x00\x04\x56", 5));
}

// The PNG image's flags with the drawing bit added: 0x460000 is no
// compression the engine knows, and the load fails. (Below 2700 no check
// byte guards the flags.)
TEST_F(ImageRecordTest, UnknownCompressionFailsTheLoad) {
    std::string whole = ReadFile(Path("images_2400.kvb"));
    ASSERT_NE(LoadBytes(whole), nullptr);
    std::string head("\x0e\x00\x00\x04\x57", 5);
    size_t at = whole.find(head);
    ASSERT_NE(at, std::string::npos);
    // The id, then the name "png" as a native string (length 4 with its NUL), then the flags.
    size_t flags = at + 5 + 2 + 4;
    ASSERT_EQ(uint8_t(whole[flags + 1]), 0x16); // PNG with a repeat count
    std::string bad = whole;
    bad[flags + 1] = char(0x56);
    std::string error;
    EXPECT_EQ(LoadBytes(bad, &error), nullptr);
}

} // namespace
