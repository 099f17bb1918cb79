// The EPS control: its records in every stack-file version and damaged
// ones, reading documents (binary header, preview, box, pages; the files of
// tests/fixtures/make_eps_files.py), its size by the display device and
// after resizes, its clicks and its frame's pixels.
// Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/eps.h"
#include "engine/objects/model/object_colours.h"
#include "foundation/kv_auto.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

class EpsRecordTest : public GeneratedStackFilesTest {
protected:
    // Lists the documents in the order of the stack's controls, leaving out controls of other
    // kinds. The tests pick them by index, so they depend on the order in the file.
    static std::vector<KvEPS *> Documents(KvStack *stack) {
        std::vector<KvEPS *> out;
        KvDLListEach(stack->getControls(), [&](KvControl *control) {
            if (KvEPS *eps = dynamic_cast<KvEPS *>(control))
                out.push_back(eps);
            // Tells the walk to go on to the next control.
            return true;
        });
        return out;
    }
    // Copies the offsets out so they can be compared as a whole. With no pages the range is empty.
    static std::vector<uint32_t> Pages(KvEPS *eps) {
        return std::vector<uint32_t>(eps->getPageOffsets(), eps->getPageOffsets() + eps->pageCount);
    }
};

TEST_F(EpsRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("eps_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvEPS *> all = Documents(stack);
        // An ASSERT, because the next line indexes all three.
        ASSERT_EQ(all.size(), 3u);
        KvEPS *first = all[0], *second = all[1], *empty = all[2];
        EXPECT_EQ(std::string(first->getPostScript()).substr(0, 4), "%!PS");
        // The size counts the characters of the text without its closing zero.
        EXPECT_EQ(first->getSize(), std::string(first->getPostScript()).size());
        // The file's 32767 for a half.
        EXPECT_DOUBLE_EQ(first->xScale, 32767.0 / 65535.0);
        EXPECT_EQ(first->yScale, first->xScale);
        EXPECT_EQ((std::vector<int32_t>{first->boxX, first->boxY, first->boxWidth, first->boxHeight}),
                  (std::vector<int32_t>{0, 0, 100, 50}));
        EXPECT_EQ(first->currentPage, 2);
        std::string text = first->getPostScript();
        // A page is recorded as the byte offset of the first percent sign of its comment, counted
        // from the start of the text.
        EXPECT_EQ(Pages(first), (std::vector<uint32_t>{uint32_t(text.find("%%Page: 1")),
                                                       uint32_t(text.find("%%Page: 2"))}));
        // With this flag the two scales are independent: here the width is at full size and the
        // height at about a quarter. The document before it has equal scales.
        EXPECT_TRUE(second->getFlag(kKvEpsFlagSeparateScales));
        EXPECT_DOUBLE_EQ(second->xScale, 1.0);
        EXPECT_DOUBLE_EQ(second->yScale, 16383.0 / 65535.0);
        EXPECT_EQ(std::string(second->getProlog()), "/a {b} def");
        EXPECT_EQ(second->angle, 90);
        EXPECT_EQ(second->boxX, -10);
        EXPECT_EQ(empty->getSize(), 0u);
        EXPECT_EQ(empty->pageCount, 0);
        // A stack loaded from the 8100 file is saved as 7000 and compared with the 7000 file, so
        // those two files must describe the same stack. The other versions have to give back their
        // own bytes.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("eps_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(EpsRecordTest, Version1300KeepsNoPages) {
    KvStack *stack = Load("eps_1300.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvEPS *> all = Documents(stack);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->pageCount, 0);
    // The current page is 1 even though no pages are recorded.
    EXPECT_EQ(all[0]->currentPage, 1);
    // The second document reads correctly only if the first record was read exactly to its end.
    EXPECT_EQ(all[1]->boxWidth, 300);
}

TEST_F(EpsRecordTest, APreviewImageLoadsAndSavesBackInEveryVersion) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("eps_preview_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvEPS *> all = Documents(stack);
        ASSERT_EQ(all.size(), 1u);
        KvImage *preview = all[0]->getPreview();
        ASSERT_NE(preview, nullptr);
        // The preview is an object of its own whose owner is the document.
        EXPECT_EQ(preview->getOwner(), all[0]);
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(preview->getPictureGeometry(w, h));
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(all[0]->boxWidth, 100) << "the fields after the preview follow it";
        // Cloning must give the copy a preview of its own, owned by the copy. A shared one would
        // have two documents holding the same image.
        KvEPS *copy = static_cast<KvEPS *>(all[0]->clone(false, 0, false));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->getPreview(), nullptr);
        EXPECT_NE(copy->getPreview(), preview);
        EXPECT_EQ(copy->getPreview()->getOwner(), copy);
        // Deleted before the save below, which still needs the original's preview and so shows
        // that it does not depend on the copy's.
        delete copy;
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("eps_preview_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(EpsRecordTest, AMissingPreviewOrACutRecordFailsAsCorrupted) {
    std::string error;
    EXPECT_EQ(Load("eps_preview_missing_7000.kvb", &error), nullptr);
    EXPECT_EQ(error, kKvStackErrorCorrupted);
    // The length is given because the bytes include zeros, at which a string made from the bare
    // literal would end.
    ExpectCutRecordsFail("eps_", 5, "eps_7000.kvb", std::string("\x13\x00\x00\x03\xf2", 5));
}

TEST_F(EpsRecordTest, ScalesAndPagesAreHeldToTheirFields) {
    KvStack *stack = Load("eps_7000.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvEPS *> all = Documents(stack);
    // The file holds a scale as a signed 32-bit count of 65535ths. 1e12 is far beyond that, so it
    // is held to the largest count, about 32768.5, and the negative one to the smallest.
    // Not-a-number has no nearest count and becomes 0.
    all[0]->xScale = 1e12;
    all[1]->xScale = -1e12;
    all[1]->yScale = std::nan("");
    KvStack *again = LoadBytes(Save(stack, 7000));
    ASSERT_NE(again, nullptr);
    std::vector<KvEPS *> reloaded = Documents(again);
    EXPECT_DOUBLE_EQ(reloaded[0]->xScale, 2147483647.0 / 65535.0);
    EXPECT_DOUBLE_EQ(reloaded[1]->xScale, -2147483648.0 / 65535.0);
    EXPECT_EQ(reloaded[1]->yScale, 0.0);
}

// --- reading documents --------------------------------------------------------------

struct Read {
    // What the import answered. The other fields are filled in either way, so they can be read
    // after a refusal too.
    bool ok;
    std::string text;
    // In the order x, y, width, height, and not as the two corners that the document's comment
    // gives.
    std::vector<int32_t> box;
    std::vector<uint32_t> pages;
};

// Reads the bytes as if they were a file with the given path. Without a document of the caller's
// it uses a temporary one, so everything the tests compare is copied into the answer before that
// one goes away.
Read Import(const std::string &bytes, const char *path = "doc.eps", KvEPS *eps = nullptr) {
    KvEPS own;
    KvEPS *into = eps != nullptr ? eps : &own;
    KvIoHandle *handle = KvIoHandleCreateForReading(bytes.data(), bytes.size());
    KvAutoString name(MakeString(path));
    Read read;
    read.ok = into->importFromStream(name, handle);
    handle->close();
    // Built with the size, so zero bytes inside the text are kept and compared.
    read.text = std::string(into->getPostScript(), into->getSize());
    read.box = {into->boxX, into->boxY, into->boxWidth, into->boxHeight};
    read.pages.assign(into->getPageOffsets(), into->getPageOffsets() + into->pageCount);
    return read;
}

// US Letter in points: 8.5 by 11 inches at 72 to the inch. A document keeps this box when its own
// is missing or is refused.
const std::vector<int32_t> kDefaultBox = {0, 0, 612, 792};

// The documents tests/fixtures/make_eps_files.py writes, once per suite.
class EpsDocumentFilesTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this has to be an array that can be
        // changed and not a pointer to a literal.
        char pattern[] = "/tmp/halvex-eps-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        // The quotes keep paths with spaces in one piece. The -S option starts Python without its
        // site packages, so the script can use just the standard library.
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' -S '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_eps_files.py' '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // Opened as binary so that line ends and control bytes arrive unchanged. A file that is
    // missing fails the test and reads as empty.
    static std::string Bytes(const std::string &name) {
        std::ifstream in(s_folder + "/" + name, std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Static because the suite's set-up, which runs once before its tests, has no test object to
    // store it in.
    static std::string s_folder;
};

std::string EpsDocumentFilesTest::s_folder;

TEST_F(EpsDocumentFilesTest, HeaderPreviewBoxAndPages) {
    // What must be left of dos_header.eps once its binary header is gone. The box comment gives
    // the corners 1,2 and 101,52, which become the origin 1,2 with a width of 100 and a height of
    // 50.
    const std::string body = "%!PS-Adobe-3.0\n%%BoundingBox: 1 2 101 52\nshowpage\n";
    struct Case {
        const char *file;
        bool ok;
        std::string text;  // "" when not checked
        // Compared just for documents that are accepted. A whole preview is cut out of the text,
        // while one without an end stays in. An unusable box, such as a reversed, zero-wide or too
        // wide one, does not refuse the document; it leaves the default box.
        std::vector<int32_t> box;
        std::vector<uint32_t> pages;
    } cases[] = {
        {"dos_header.eps", true, body, {1, 2, 100, 50}, {}},
        {"dos_short_header.eps", false, "", kDefaultBox, {}},
        {"dos_section_past_end.eps", false, "", kDefaultBox, {}},
        {"dos_offset_past_end.eps", false, "", kDefaultBox, {}},
        {"preview.eps", true, "%!\n%%BoundingBox: 0 0 10 10\n", {0, 0, 10, 10}, {}},
        {"preview_unended.eps", true, "%!\n%%BeginPreview: 1\n%FF\n", kDefaultBox, {}},
        {"atend.eps", true, "", {-5, -6, 20, 30}, {}},
        {"atend_no_trailer.eps", true, "", kDefaultBox, {}},
        {"caseless.eps", true, "", {0, 0, 20, 30}, {32}},
        {"reversed_box.eps", true, "", kDefaultBox, {}},
        {"zero_wide_box.eps", true, "", kDefaultBox, {}},
        {"box_too_wide.eps", true, "", kDefaultBox, {}},
        {"origin_too_far.eps", true, "", kDefaultBox, {}},
        {"three_numbers.eps", true, "", kDefaultBox, {}},
        {"not_numbers.eps", true, "", kDefaultBox, {}},
        {"comment_at_end.eps", true, "", kDefaultBox, {}},
        {"pages.eps", true, "", kDefaultBox, {3, 15, 25}},
        {"empty.eps", true, "", kDefaultBox, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Read read = Import(Bytes(c.file));
        EXPECT_EQ(read.ok, c.ok);
        // For a refused document the answer is all that is checked.
        if (!c.ok)
            continue;
        if (!c.text.empty()) {
            EXPECT_EQ(read.text, c.text);
        }
        EXPECT_EQ(read.box, c.box);
        EXPECT_EQ(read.pages, c.pages);
    }
}

TEST(EpsDocuments, TheNameIsThePathsLastPartAndPagesStopAt65535) {
    // The same document is read twice, so the second check also shows that a new import replaces
    // the name. A path without a slash is the name as a whole.
    KvEPS eps;
    Import("%!\n", "/tmp/some/figure.eps", &eps);
    EXPECT_EQ(TextOf(KvNameGetString(eps.getName())), "figure.eps");
    Import("%!\n", "plain", &eps);
    EXPECT_EQ(TextOf(KvNameGetString(eps.getName())), "plain");
    // Each repeat is 8 bytes, a line break and then the comment, so page i begins at 8 * i + 1.
    // The last one kept, index 65534, is at 524273. The count stops at the largest unsigned 16-bit
    // number, but the offsets go well past it.
    std::string many;
    for (int i = 0; i < 70000; i++)
        many += "\n%%Page:";
    Read read = Import(many);
    ASSERT_EQ(read.pages.size(), 65535u);
    EXPECT_EQ(read.pages[65534], 65534u * 8 + 1);
}

// --- size by the display device, resizes, clicks and pixels -----------------------

// A display of a given size in pixels and millimetres.
class SizedScreen : public KvScreen {
public:
    // The four numbers are fixed for the screen's life, so a test changes the display by putting
    // another screen in its place.
    SizedScreen(uint16_t w, uint16_t h, uint16_t wmm, uint16_t hmm)
        : KvScreen(TestClock), m_w(w), m_h(h), m_wmm(wmm), m_hmm(hmm) {}
    uint16_t getWidth() override { return m_w; }
    uint16_t getHeight() override { return m_h; }
    uint16_t getWidthMM() override { return m_wmm; }
    uint16_t getHeightMM() override { return m_hmm; }

private:
    uint16_t m_w, m_h, m_wmm, m_hmm;
};

class EpsObjectTest : public ControlEditFixture {
protected:
    // The graphics library is started once for the suite, since the last test draws real pixels.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    // Takes over the screen it is given and deletes the one before it. Call it before making a
    // document, because a new document works out its size from g_screen in its constructor.
    void useScreen(KvScreen *screen) {
        delete g_screen;
        g_screen = screen;
    }
    // Puts a named document on both the stack and the card, with the card as its owner, and opens
    // it, so that it is ready to be clicked and drawn. The name E is what the mouse entries in the
    // log begin with.
    KvEPS *placed(const KvRectangle &rect) {
        KvEPS *eps = new KvEPS();
        eps->setNameFromCString("E");
        eps->setId(stack->newObjectId());
        stack->appendControl(eps);
        card->appendControl(eps);
        eps->applyRect(rect);
        eps->setOwner(card);
        eps->open();
        return eps;
    }
};

TEST_F(EpsObjectTest, ANewDocumentTakesItsSizeFromTheDisplay) {
    // A new document shows its 612 by 792 box at a half, which is 306 by 396 points. At 96 dots to
    // the inch that is 408 by 528 pixels; at one pixel to the millimetre it is 107.95 by 139.7,
    // cut down to 107 and 139. The 4 added is a border of 2 pixels on each side.
    struct Case {
        const char *name;
        uint16_t w, h, wmm, hmm;
        uint32_t width, height;
    } cases[] = {
        // The base device: 1 mm over 1 pixel.
        {"base device", 1, 1, 1, 1, 107 + 4, 139 + 4},
        {"96 dpi", 1920, 1440, 508, 381, 408 + 4, 528 + 4},
        // 0 mm reads as 1: thousands of pixels, held to the rectangle's range.
        {"no millimetres", 1920, 1440, 0, 0, 65535, 65535},
        // 0 pixels reads as 1: a fraction of a pixel, plus the border.
        {"no pixels", 0, 0, 508, 381, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useScreen(new SizedScreen(c.w, c.h, c.wmm, c.hmm));
        KvEPS eps;
        EXPECT_EQ(eps.getRect().width, c.width);
        EXPECT_EQ(eps.getRect().height, c.height);
        // The first argument is the new value and the second the bits to change, so this turns the
        // border off. The copy must still take over the rectangle as it stands and not work it out
        // again without the border.
        eps.changeFlags(0, kKvObjectFlagShowBorder);
        KvEPS plain(eps);
        EXPECT_EQ(plain.getRect().width, c.width) << "a copy keeps the size";
    }
}

TEST_F(EpsObjectTest, ResizingSetsTheScales) {
    useScreen(new SizedScreen(1920, 1440, 508, 381));
    // After the border's 4 is taken off, each side is divided by the size of the box at full
    // scale, 816 by 1056 pixels. In the first row that gives 1.0 and 0.5. When the aspect is kept
    // the smaller one is used for both, so the whole box fits; with separate scales each keeps its
    // own.
    struct Case {
        const char *name;
        bool separate;
        KvRectangle rect;
        double x, y;
    } cases[] = {
        // 408 x 528 shows the box at a half; doubling the width keeps the height's ratio.
        {"kept aspect", false, {0, 0, 816 + 4, 528 + 4}, 0.5, 0.5},
        {"kept aspect, taller", false, {0, 0, 408 + 4, 1056 + 4}, 0.5, 0.5},
        {"separate", true, {0, 0, 816 + 4, 528 + 4}, 1.0, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvEPS eps;
        eps.changeFlags(c.separate ? kKvEpsFlagSeparateScales : 0u, kKvEpsFlagSeparateScales);
        eps.setRect(c.rect);
        EXPECT_DOUBLE_EQ(eps.xScale, c.x);
        EXPECT_DOUBLE_EQ(eps.yScale, c.y);
    }
    // A box of no width keeps its scales.
    KvEPS zero;
    // There is no width to divide by, so the resize leaves the starting scale of a half.
    zero.boxWidth = 0;
    zero.setRect(KvRectangle{0, 0, 300, 300});
    EXPECT_EQ(zero.xScale, 0.5);
}

TEST_F(EpsObjectTest, ClicksSendUpOrReleaseByWhereTheMouseIs) {
    KvEPS *eps = placed({10, 10, 50, 50});
    // The rectangle runs from 10 to 60 both ways. Letting go at 20,20 is inside and sends mouseUp;
    // letting go at 200,20 is outside and sends mouseRelease.
    eps->mouseDown(1);
    eps->setLastMouse(20, 20);
    eps->mouseUp(1, false);
    eps->mouseDown(1);
    eps->setLastMouse(200, 20);
    eps->mouseUp(1, false);
    eps->mouseDown(3);
    eps->setLastMouse(20, 20);
    // The mouse is inside, but the second argument is true, which makes this a mouseRelease all
    // the same.
    eps->mouseUp(3, true);
    // With no press before it the call answers false and sends nothing, so the log below has no
    // entry for it.
    EXPECT_FALSE(eps->mouseUp(1, false)) << "not pressed";
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"E mouseDown(1)", "E mouseUp(1)", "E mouseDown(1)",
                                                   "E mouseRelease(1)", "E mouseDown(3)", "E mouseRelease(3)"}));
}

TEST_F(EpsObjectTest, AnOpaqueDocumentDrawsItsBackgroundBorderAndTheResizeCross) {
    // Covers columns 2 to 37 and rows 2 to 27 of a picture of 40 by 30, which leaves a margin
    // where nothing may be drawn.
    KvEPS *eps = placed({2, 2, 36, 26});
    eps->setColor(kKvColorSlotBackground, KvColor{0, 0xFFFF, 0}, nullptr);
    // Turns the three-dimensional look off, so that the border is one flat colour and can be
    // checked by a single pixel.
    eps->changeFlags(0, kKvObjectFlagThreeD);
    // Draws into a new context each time, so nothing from the first picture can show through in
    // the second. The rows are read as four bytes to a pixel with no padding.
    auto drawn = [&](const std::string &name) {
        KvGraphicsContext context(40, 30, true);
        eps->draw(&context, KvRectangle{0, 0, 40, 30}, false, false);
        KvGContextRef g = context.getGContext();
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)),
                                            KvGContextGetWidth(g), KvGContextGetHeight(g), KvGContextGetWidth(g) * 4,
                                            false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(name));
        return grid;
    };
    PixelGrid plain = drawn("eps_plain");
    EXPECT_EQ(plain.at(1, 1), 0x00000000u) << "outside";
    EXPECT_EQ(plain.at(2, 2), 0xFF000000u) << "the flat border";
    EXPECT_EQ(plain.at(20, 15), 0xFF00FF00u) << "the background";
    // The same pixel is looked at again while resizing. Being plain background here shows that the
    // later change comes from the cross.
    EXPECT_EQ(plain.at(5, 5), 0xFF00FF00u);
    // Value first and then the mask, as with the flags: of the resizing bits, just the right edge
    // is set.
    eps->changeState(kKvControlStateResizeRight, kKvControlStateResizing);
    PixelGrid resizing = drawn("eps_resizing");
    // The first dash of the diagonal from the inner corner.
    EXPECT_NE(resizing.at(5, 5), 0xFF00FF00u);
    // The diagonals meet near 20,15, so a point ten rows above that is on neither line and must
    // still be background. The cross is drawn as lines and does not fill the document.
    EXPECT_EQ(resizing.at(20, 5), 0xFF00FF00u);
}

} // namespace
