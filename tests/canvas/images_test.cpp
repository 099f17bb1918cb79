// Image values: pixels in each format and read back, sizes from lists,
// encoded bytes (the fixture generator's PNG and BMP), files by path
// against the default stack and the current folder, density pairs, and the
// errors of each.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "graphics/kv_g_png.h"
#include "modules/canvas/kv_canvas_image.h"
#include "tests/canvas/canvas_test_support.h"
#include "tests/support/engine_system_support.h"

using namespace canvas_test;
using value_test::Bytes;
using value_test::BytesOf;
using value_test::Text;

namespace {

class CanvasImagesTest : public CanvasTest {
protected:
    // Runs once for all tests of the class: it makes a private folder and lets the fixture
    // generator fill its corpus part. The tests add their own files beside that.
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/halvex-canvas-images-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_image_files.py' --corpus '" + s_folder + "/corpus'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { ASSERT_EQ(system(("rm -rf '" + s_folder + "'").c_str()), 0); }

    // Reads in binary so that no byte is altered. A file that cannot be opened gives an empty
    // string, which the caller has to check for.
    static std::string Read(const std::string &path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    static KvAutoData DataOf(const std::string &bytes) {
        return Bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // A square of one opaque colour written as a PNG file.
    static void WriteSquare(const std::string &path, uint32_t side, uint32_t colour) {
        std::vector<uint32_t> words(side * side, colour);
        // The stride counts bytes, so a square of side 3 has rows of 12. The raster points into
        // the vector, which has to stay alive until the file is written. For opaque colours,
        // premultiplied and plain values are the same.
        KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, side, side, side * 4, words.data()};
        ASSERT_TRUE(KvGRasterWritePNG(raster, path.c_str()));
    }
    // Both sides start at 0, so an image that cannot be measured shows up as 0 by 0.
    static std::pair<uint32_t, uint32_t> SizeOf(KvCanvasImageRef image) {
        uint32_t width = 0, height = 0;
        KvCanvasImageGetWidth(image, width);
        KvCanvasImageGetHeight(image, height);
        return {width, height};
    }
    static std::vector<uint8_t> PixelsOf(KvCanvasImageRef image) {
        KvAutoData pixels;
        KvCanvasImageGetPixels(image, pixels.OutRef());
        // A null result is recorded and an empty vector returned, so the caller's comparison fails
        // without null data being read.
        EXPECT_NE(pixels.Get(), nullptr);
        return pixels ? BytesOf(pixels) : std::vector<uint8_t>{};
    }

    static inline std::string s_folder;
};

TEST_F(CanvasImagesTest, PixelsInEachFormatReadBackAsAlphaRedGreenBlue) {
    // One opaque pixel and one half-transparent one, as each format lays
    // them out; read back as A R G B.
    const std::vector<uint8_t> argb = {0xFF, 0x11, 0x22, 0x33, 0x80, 0x40, 0x20, 0x10};
    struct Row {
        uint32_t format;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    };
    // In row 0 the first pixel is stored as 33 22 11 FF and must read back as FF 11 22 33. The
    // second has alpha 80 and must give 40 20 10 again, not the halved values that premultiplying
    // would leave.
    const Row rows[] = {
        {0, {0x33, 0x22, 0x11, 0xFF, 0x10, 0x20, 0x40, 0x80}, argb},
        {1, {0x11, 0x22, 0x33, 0xFF, 0x40, 0x20, 0x10, 0x80}, argb},
        {2, {0xFF, 0x33, 0x22, 0x11, 0x80, 0x10, 0x20, 0x40}, argb},
        {3, argb, argb},
        // An unknown format gives transparent black.
        {9, argb, std::vector<uint8_t>(8, 0)},
    };
    for (const Row &row : rows) {
        Value image;
        KvCanvasImageMakeWithPixelsInFormat(2, 1, Bytes(row.bytes), row.format, image.OutRef());
        ASSERT_NE(image.Get(), nullptr) << row.format;
        EXPECT_EQ(PixelsOf(image), row.expected) << row.format;
    }
    // The default format is 3, so pixels read back make the same picture.
    Value image, again;
    KvCanvasImageMakeWithPixels(2, 1, Bytes(argb), image.OutRef());
    KvAutoData read;
    KvCanvasImageGetPixels(image, read.OutRef());
    KvCanvasImageMakeWithPixels(2, 1, read, again.OutRef());
    EXPECT_EQ(PixelsOf(again), argb);
}

TEST_F(CanvasImagesTest, MissingPixelsAreBlackWithAnAlphaOfOne) {
    Value image;
    // Two pixels need eight bytes and four are given. The first pixel is kept, and the second
    // reads back as 01 00 00 00.
    KvCanvasImageMakeWithPixels(2, 1, Bytes({0xFF, 1, 2, 3}), image.OutRef());
    ASSERT_NE(image.Get(), nullptr);
    EXPECT_EQ(PixelsOf(image), (std::vector<uint8_t>{0xFF, 1, 2, 3, 0x01, 0, 0, 0}));
    double density = 0;
    KvCanvasImageGetDensity(image, density);
    EXPECT_EQ(density, 72.0);
    // An image without metadata gives an empty array, not null, so callers can count it directly.
    KvAutoArray metadata;
    KvCanvasImageGetMetadata(image, metadata.OutRef());
    ASSERT_NE(metadata.Get(), nullptr);
    EXPECT_EQ(KvArrayGetCount(metadata), 0u);
    EXPECT_EQ(value_test::Describe(image), "<image 2x1>");
}

TEST_F(CanvasImagesTest, NegativeSidesAreRefused) {
    struct Row {
        int32_t width, height;
    };
    // The last row has two negative sides whose product is positive, so a check of the product
    // alone would let it through; each side has to be checked.
    for (const Row &row : {Row{-1, 1}, Row{1, -1}, Row{INT32_MIN, INT32_MIN}}) {
        Value image;
        KvCanvasImageMakeWithPixels(row.width, row.height, Bytes({0, 0, 0, 0}), image.OutRef());
        EXPECT_EQ(image.Get(), nullptr) << row.width << "x" << row.height;
        EXPECT_EQ(CaughtErrorType(), Short("ImageRepPixelsError")) << row.width << "x" << row.height;
        // The form with an explicit format must refuse the same sides. The holder is still empty
        // from the first refusal, so it can be used again.
        KvCanvasImageMakeWithPixelsInFormat(row.width, row.height, Bytes({0, 0, 0, 0}), 1, image.OutRef());
        EXPECT_EQ(image.Get(), nullptr);
        EXPECT_EQ(CaughtErrorType(), Short("ImageRepPixelsError"));
    }
}

TEST_F(CanvasImagesTest, SizeListsHoldTwoRoundedSidesOfAtLeastOne) {
    struct Row {
        std::vector<double> size;
        uint32_t width, height; // 0: ImageSizeListFormatError
    };
    // Sides are rounded before they are checked: 0.5 becomes 1 and passes, while 0.4 becomes 0 and
    // fails. 3e12 is beyond 4294967295, the largest 32-bit side. Lists of one, three or no numbers
    // fail by their count.
    const Row rows[] = {
        {{2.6, 1}, 3, 1}, {{1.5, 0.5}, 2, 1}, {{4, 2}, 4, 2},  {{2, 2, 2}, 0, 0}, {{2}, 0, 0},
        {{}, 0, 0},       {{0.4, 3}, 0, 0},   {{3, 0}, 0, 0}, {{-2, 3}, 0, 0},  {{3e12, 1}, 0, 0},
    };
    for (const Row &row : rows) {
        std::string what = ::testing::PrintToString(row.size);
        Value image;
        KvCanvasImageMakeWithPixelsWithSizeAsList(Numbers(row.size), Bytes({}), image.OutRef());
        if (row.width == 0) {
            EXPECT_EQ(image.Get(), nullptr) << what;
            EXPECT_EQ(CaughtErrorType(), Short("ImageSizeListFormatError")) << what;
            continue;
        }
        ASSERT_NE(image.Get(), nullptr) << what;
        EXPECT_EQ(SizeOf(image), std::make_pair(row.width, row.height)) << what;
    }
    Value image;
    // The text "2" looks like a number but is not converted, so the list is refused.
    KvCanvasImageMakeWithPixelsWithSizeAsList(ListOf({value_test::Integer(2), Text("2")}), Bytes({}),
                                              image.OutRef());
    EXPECT_EQ(CaughtErrorType(), Short("ImageSizeListFormatError"));
}

TEST_F(CanvasImagesTest, EncodedBytesAreDecodedWhenMeasured) {
    struct Row {
        const char *file;
        uint32_t width, height;
    };
    for (const Row &row : {Row{"image_png_fuzz/rgb.png", 2, 2}, Row{"image_bmp_fuzz/bmp_24bit.bmp", 4, 2}}) {
        std::string bytes = Read(s_folder + "/corpus/" + row.file);
        // Stops on a missing or empty fixture file, which would otherwise look like a decoding
        // fault.
        ASSERT_FALSE(bytes.empty()) << row.file;
        Value image;
        KvCanvasImageMakeWithData(DataOf(bytes), image.OutRef());
        ASSERT_NE(image.Get(), nullptr) << row.file;
        // Making the image takes the bytes as they are; asking for its size is what needs them
        // decoded.
        EXPECT_EQ(SizeOf(image), std::make_pair(row.width, row.height)) << row.file;
    }

    // Bytes no reader takes still make an image; asking it fails.
    Value image;
    KvCanvasImageMakeWithData(DataOf("certainly not a picture"), image.OutRef());
    ASSERT_NE(image.Get(), nullptr);
    // Marker values: a failing getter must leave its output alone, so both must still be 77
    // afterwards.
    uint32_t width = 77, height = 77;
    KvCanvasImageGetWidth(image, width);
    EXPECT_EQ(CaughtErrorType(), Short("ImageRepGetGeometryError"));
    KvCanvasImageGetHeight(image, height);
    EXPECT_EQ(CaughtErrorType(), Short("ImageRepGetGeometryError"));
    EXPECT_EQ(width, 77u);
    EXPECT_EQ(height, 77u);
    KvAutoData pixels;
    // Asking for pixels fails with an error of its own, different from the one for the width and
    // height.
    KvCanvasImageGetPixels(image, pixels.OutRef());
    EXPECT_EQ(pixels.Get(), nullptr);
    EXPECT_EQ(CaughtErrorType(), Short("ImageRepLockError"));
    // Without a known size the description leaves it out, where a readable image gives "<image
    // 2x1>".
    EXPECT_EQ(value_test::Describe(image), "<image>");
}

// A stack with one card, standing as the default stack while it lives.
class DefaultStack {
public:
    explicit DefaultStack(const std::string &file) {
        if (!file.empty())
            stack.setFileName(Text(file.c_str()));
        card = new KvCard();
        stack.appendCard(card);
        stack.storeCurrentCard(card);
        // Published last, when the stack already has its card and its current card, so code that
        // follows the handle finds it complete.
        KvObjectHandleAssign(g_defaultStack, &stack);
    }
    // The body of a destructor runs before the members are destroyed, so the handle is cleared
    // while the stack still exists.
    ~DefaultStack() { KvObjectHandleClear(g_defaultStack); }
    KvStack stack;
    KvCard *card;
};

TEST_F(CanvasImagesTest, PathsResolveAgainstTheDefaultStackThenTheCurrentFolder) {
    const std::string beside = s_folder + "/beside", elsewhere = s_folder + "/elsewhere";
    ASSERT_EQ(mkdir(beside.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    WriteSquare(beside + "/near.png", 3, 0xFFFF0000);
    WriteSquare(elsewhere + "/far.png", 5, 0xFF0000FF);
    // The density pair: its name gives the 1x size.
    WriteSquare(beside + "/tile.png", 4, 0xFFFF0000);
    // Twice the side and another colour. The test expects 4 for tile.png, so the size must come
    // from the 1x file and not from the 8 pixel one.
    WriteSquare(beside + "/tile@2x.png", 8, 0xFF0000FF);
    // The current folder belongs to the whole process, so it is saved here and restored at the end
    // for the tests that follow.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);

    struct Row {
        const char *path;
        uint32_t side; // 0: ImageRepReferencedError
    };
    // The table keeps a pointer into this string, so it has to live as long as the rows.
    const std::string absolute = elsewhere + "/far.png";
    // near.png exists only beside the stack and far.png only in the current folder, so the two
    // show the first place searched and the fallback. An empty path and "." name no file and fail
    // like a missing one.
    const Row rows[] = {
        {"near.png", 3}, {"./near.png", 3}, {"tile.png", 4},
        {"far.png", 5},  {absolute.c_str(), 5}, {"none.png", 0}, {"", 0}, {".", 0},
    };
    {
        // The block ends the default stack's life before the current folder is restored.
        DefaultStack stack(beside + "/main.kv");
        for (const Row &row : rows) {
            Value image;
            KvCanvasImageMakeWithPath(Text(row.path), image.OutRef());
            if (row.side == 0) {
                EXPECT_EQ(image.Get(), nullptr) << row.path;
                EXPECT_EQ(CaughtErrorType(), Short("ImageRepReferencedError")) << row.path;
                continue;
            }
            ASSERT_NE(image.Get(), nullptr) << row.path;
            EXPECT_EQ(SizeOf(image), std::make_pair(row.side, row.side)) << row.path;
        }
    }
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(CanvasImagesTest, WithoutADefaultStackThereIsNoTarget) {
    Value image;
    // A relative path needs a default stack to start from. Without one the call stops with a
    // general error, not with the ImageRepReferencedError given for a file that is not found.
    KvCanvasImageMakeWithPath(Text("near.png"), image.OutRef());
    EXPECT_EQ(image.Get(), nullptr);
    canvas_test::CaughtError error = canvas_test::CatchError();
    EXPECT_EQ(error.type, "ombrelix.lang.GenericError");
    EXPECT_EQ(error.message, "no default stack");
}

TEST_F(CanvasImagesTest, ResourceFilesNeedARunningModule) {
    Value image;
    // With no module running there is nothing to resolve a resource name against, and the error is
    // the same as for a missing file.
    KvCanvasImageMakeWithResourceFile(Text("icon.png"), image.OutRef());
    EXPECT_EQ(image.Get(), nullptr);
    EXPECT_EQ(CaughtErrorType(), Short("ImageRepReferencedError"));
}

} // namespace
