// The vector drawing renderer over the programs the fixture generator
// writes (tests/fixtures/make_vector_drawings.py): each case's status, its
// pixels (probes, or the same picture as another case, or nothing), and
// the context's state as it was before, whatever the program did.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_drawing_render.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/vector_drawing_builder.h"

namespace {

// One manifest line. The checks stay a flat word list, in which a keyword is followed by its own
// arguments, and EveryGeneratedCase interprets them.
struct DrawingCase {
    std::string name;
    uint32_t status = 0;
    KvGRectangle source{}, destination{};
    bool caller_paint = false;
    std::vector<std::string> checks;
};

// Splits each line on white space, so neither names nor check words can hold spaces. A manifest
// that cannot be opened yields an empty list, not an error; the size assertion in
// EveryGeneratedCase is what notices.
std::vector<DrawingCase> ReadManifest() {
    std::ifstream in(std::string(HALVEX_TEST_VECTOR_DRAWINGS) + "/manifest.txt");
    std::vector<DrawingCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        DrawingCase c;
        int paint = 0;
        // The order here is the line's format. Once one extraction fails the later ones do
        // nothing, so a short line leaves its remaining numbers at zero.
        fields >> c.name >> c.status >> c.source.x >> c.source.y >> c.source.width >> c.source.height >>
            c.destination.x >> c.destination.y >> c.destination.width >> c.destination.height >> paint;
        c.caller_paint = paint != 0;
        std::string word;
        while (fields >> word)
            c.checks.push_back(word);
        cases.push_back(c);
    }
    return cases;
}

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty vector.
std::vector<uint8_t> ReadBytes(const std::string &name) {
    std::ifstream in(std::string(HALVEX_TEST_VECTOR_DRAWINGS) + "/" + name + ".oxd", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The library is started once for the suite, while the context is replaced for every render and
// the last one is released in TearDown.
class DrawingRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void TearDown() override { KvGContextRelease(context); }

    // A fresh 40 x 40 context with a green fill and a 4-wide green stroke
    // that the program must leave as they are.
    void NewContext() {
        KvGContextRelease(context);
        // Cleared before creating, so that if creation fails TearDown does not release the old
        // context a second time.
        context = nullptr;
        ASSERT_TRUE(KvGContextCreate(40, 40, true, &context));
        KvGContextSetFillRGBAColor(context, 0, 1, 0, 1);
        KvGContextSetStrokeRGBAColor(context, 0, 1, 0, 1);
        KvGContextSetStrokeWidth(context, 4);
    }
    // EveryGeneratedCase keeps a grid while later renders replace the context, so the result must
    // not depend on the context's own memory.
    PixelGrid Grid() const {
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context)), 40, 40,
                                  KvGContextGetRowBytes(context), false);
    }
    // Starts from a new context each time, so the pixels and state left behind come from this one
    // program. The context stays in place for Grid and ExpectStateAsBefore to inspect.
    uint32_t Render(const DrawingCase &c) {
        NewContext();
        std::vector<uint8_t> bytes = ReadBytes(c.name);
        // Stays null unless the case asks for a caller's paint, and null is then what the renderer
        // receives.
        KvGPaintRef blue = nullptr;
        if (c.caller_paint) {
            EXPECT_TRUE(KvGPaintCreateWithRGBAColor(0, 0, 1, 1, &blue));
        }
        uint32_t status = KvGDrawingRenderWithStatus(context, bytes.data(), uint32_t(bytes.size()), c.source,
                                                     c.destination, blue);
        KvGPaintRelease(blue);
        return status;
    }
    // The state the program found: valid, untransformed, no path left, the
    // green fill and 4-wide stroke.
    void ExpectStateAsBefore(const std::string &name) {
        // The checks below draw over the whole context, so a caller that needs the program's
        // pixels must take its Grid first.
        EXPECT_TRUE(KvGContextIsValid(context)) << name;
        KvGAffineTransform t = KvGContextGetDeviceTransform(context);
        EXPECT_TRUE(t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0) << name;
        // Beginning a path while one is left invalidates the context.
        KvGContextBeginPath(context);
        EXPECT_TRUE(KvGContextIsValid(context)) << name << " left a path";
        // Drops the path begun above, so the rectangles below do not start with one already open.
        KvGContextDiscardPath(context);
        // Copied over whatever the program drew, then a stroke cleared out
        // of it and stroked again.
        KvGContextSetBlendMode(context, 1);
        KvGContextAddRectangle(context, {0, 0, 40, 40});
        KvGContextFill(context);
        // Opaque green, with alpha in the top byte.
        EXPECT_EQ(Grid().at(20, 20), 0xFF00FF00u) << name << " changed the fill";
        KvGContextSetBlendMode(context, kKvGBlendModeClear);
        KvGContextAddRectangle(context, {10, 10, 20, 20});
        KvGContextStroke(context);
        PixelGrid grid = Grid();
        // The left edge of the rectangle is at x = 10, so a 4-wide stroke covers 8 to 12: pixels 8
        // and 11 are cleared, while 7 and 12 keep the green. A wider or narrower stroke changes
        // one of these pairs.
        for (uint32_t x : {7u, 8u, 11u, 12u})
            EXPECT_EQ(grid.at(x, 20), x == 7 || x == 12 ? 0xFF00FF00u : 0u) << name << " changed the stroke width";
        // Clearing shows the stroke's width but not its colour, so the same outline is stroked
        // again in normal blending and must bring green back at pixel 8.
        KvGContextSetBlendMode(context, kKvGBlendModeSourceOver);
        KvGContextAddRectangle(context, {10, 10, 20, 20});
        KvGContextStroke(context);
        EXPECT_EQ(Grid().at(8, 20), 0xFF00FF00u) << name << " changed the stroke";
    }

    KvGContextRef context = nullptr;
};

TEST_F(DrawingRenderTest, EveryGeneratedCase) {
    std::vector<DrawingCase> cases = ReadManifest();
    ASSERT_GT(cases.size(), 60u) << "the generator's manifest is missing";
    // Indexed up front so that a "same" check can name a case placed anywhere in the manifest.
    std::map<std::string, DrawingCase> by_name;
    for (const DrawingCase &c : cases)
        by_name[c.name] = c;
    for (const DrawingCase &c : cases) {
        EXPECT_EQ(Render(c), c.status) << c.name;
        // Taken before the checks, since a "same" check renders over the context.
        PixelGrid grid = Grid();
        if (PixelTestWantsPictures())
            PixelGridWritePNG(PixelGridEnlarged(grid, 6), PixelTestPNGPath(c.name));
        // The index is moved inside the loop as well: "probe" consumes three further words and
        // "same" one, which leaves the increment to land on the next keyword.
        for (size_t i = 0; i < c.checks.size(); i++) {
            const std::string &check = c.checks[i];
            if (check == "blank") {
                EXPECT_TRUE(PixelGridsMatch(c.name, grid, PixelGrid(40, 40, false)));
            } else if (check == "probe") {
                // The arguments are x, y and the expected pixel in hexadecimal.
                uint32_t x = std::stoul(c.checks[i + 1]), y = std::stoul(c.checks[i + 2]);
                uint32_t expected = uint32_t(std::stoul(c.checks[i + 3], nullptr, 16));
                i += 3;
                uint32_t actual = grid.at(x, y);
                int largest = 0;
                // Compares the four bytes separately and keeps the largest difference. An actual
                // 0xFF00FA00 against 0xFF00FF00 differs by 5 and passes; 0xFF00F800 differs by 7
                // and fails.
                for (int shift = 0; shift < 32; shift += 8)
                    largest = std::max(largest, std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)));
                EXPECT_LE(largest, 6) << c.name << " at " << x << "," << y << ": " << std::hex << actual;
            } else if (check == "same") {
                // A name that is not in the manifest makes at() throw.
                const DrawingCase &other = by_name.at(c.checks[++i]);
                Render(other);
                EXPECT_TRUE(PixelGridsMatch(c.name + " as " + other.name, grid, Grid()));
                // The other case replaced the context, so this one is rendered again; otherwise
                // the state check after the loop would inspect the wrong program's context.
                Render(c);
            }
        }
        ExpectStateAsBefore(c.name);
    }
}

TEST_F(DrawingRenderTest, ContainersOfEveryLengthUpToAWholeOneFailWithoutReadingPast) {
    VectorDrawingBuilder drawing;
    drawing.solid(2, 1, 0, 0).rect(0, 0, 10, 10).op({0});
    std::vector<uint8_t> whole = drawing.bytes();
    // Stops one byte short of the whole drawing, so each length tried is a truncated container,
    // beginning with an empty one.
    for (size_t length = 0; length < whole.size(); length++) {
        NewContext();
        // A separate copy of just this length, so a read past the end leaves the vector's contents
        // instead of finding the rest of the drawing there.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        EXPECT_EQ(KvGDrawingRenderWithStatus(context, cut.data(), uint32_t(cut.size()), {0, 0, 10, 10},
                                             {0, 0, 40, 40}, nullptr),
                  kKvGDrawingStatusBadContainer)
            << length;
        ExpectStateAsBefore("cut at " + std::to_string(length));
    }
    NewContext();
    // A null pointer with a zero size must give the same status as a truncated container.
    EXPECT_EQ(KvGDrawingRenderWithStatus(context, nullptr, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, nullptr),
              kKvGDrawingStatusBadContainer);
}

} // namespace
