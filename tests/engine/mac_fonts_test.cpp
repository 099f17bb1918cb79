// halvex-mac's fonts over the stand-in: which face a name opens, metrics as
// the files give them, the platform font list's nodes, the font names and
// styles, and font files loaded for the process and globally.
#include "platform/macos/engine/mac_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/text/platform_font_list.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/macos/engine/mac_font_files.h"
#include "platform/macos/engine/mac_special_folders.h"
#include "platform/macos/engine/mac_text.h"
#include "tests/support/mac_font_test_support.h"

namespace {

// Copies the text out; the caller keeps its reference and still has to release it.
std::string Text(KvStringRef string) {
    std::string text;
    KvMacStringToUtf8(string, text);
    return text;
}

// Returns a reference that the caller must release, as the load helpers below do.
KvStringRef String(const std::string &text) {
    KvStringRef string = nullptr;
    KvMacStringFromUtf8(text, string);
    return string;
}

// Opens a font by name and reports which face it got. The font is released here, so callers deal
// with plain text.
std::string DisplayName(const std::string &name, double size = 12) {
    CTFontRef font = KvMacFontCreateWithName(name, size);
    std::string display = CTFontCopyDisplayName(font);
    CTFontRelease(font);
    return display;
}

// An unknown name still yields a font, Liberation Sans, so a wrong match shows up as another face:
// with nearest matching, "DejaVu" could give DejaVu Sans and "Liberation Sans Bol" the bold face.
TEST(MacFontNamesTest, NamesOpenTheirFacesAndNeverANearestMatch) {
    struct Case {
        const char *name;
        const char *face;
    };
    const Case cases[] = {
        // The face's own names, caselessly; a family gives its regular face.
        {"DejaVu Sans", "DejaVu Sans"},
        {"liberation serif", "Liberation Serif"},
        {"LiberationSans-Bold", "Liberation Sans Bold"},
        {"DejaVu Sans Mono Bold", "DejaVu Sans Mono Bold"},
        {"Liberation Mono", "Liberation Mono"},
        // The substitutes.
        {"Helvetica", "Liberation Sans"},
        {"arial", "Liberation Sans"},
        {"Helvetica Neue", "Liberation Sans"},
        {"(Default)", "Liberation Sans"},
        {"Times", "Liberation Serif"},
        {"Times New Roman", "Liberation Serif"},
        {"New Century Schoolbook", "Liberation Serif"},
        {"Courier", "Liberation Mono"},
        {"Courier New", "Liberation Mono"},
        {"Charter", "Liberation Mono"},
        {"Clean", "Liberation Mono"},
        {"TERMINAL", "Liberation Mono"},
        {"Lucida", "DejaVu Sans Mono"},
        {"LucidaBright", "DejaVu Sans Mono"},
        {"LucidaTypewriter", "DejaVu Sans Mono"},
        {"Lucida Console", "DejaVu Sans Mono"},
        {"fixed", "DejaVu Sans"},
        {"System", "DejaVu Sans"},
        {"MS Sans Serif", "DejaVu Sans"},
        {"Geneva", "DejaVu Sans"},
        {"Chicago", "DejaVu Sans"},
        {"Charcoal", "DejaVu Sans"},
        {"Lucida Grande", "DejaVu Sans"},
        {"San Francisco", "DejaVu Sans"},
        // The user-interface fonts.
        {"(System)", "DejaVu Sans"},
        {"(styled text)", "DejaVu Sans"},
        {"(Text)", "DejaVu Sans"},
        {"(Menu)", "DejaVu Sans"},
        {"(Message)", "DejaVu Sans"},
        {"(Tooltip)", "DejaVu Sans"},
        // Anything else, even a near miss.
        {"DejaVu", "Liberation Sans"},
        {"Liberation Sans Bol", "Liberation Sans"},
        {"", "Liberation Sans"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayName(c.name), c.face) << c.name;
}

TEST(MacFontNamesTest, SizesOfZeroTakeTheDefaults) {
    struct Case {
        const char *name;
        double size;
    };
    // The default depends on the name: 11 for the tooltip font, 12 for Helvetica and styled text,
    // 13 for the others. "(Styled Text)" is spelled with capitals here and without them above, so
    // these names match caselessly too.
    const Case cases[] = {{"Helvetica", 12}, {"(System)", 13}, {"(Styled Text)", 12}, {"(Text)", 13},
                          {"(Menu)", 13},    {"(Message)", 13}, {"(Tooltip)", 11}};
    for (const Case &c : cases) {
        CTFontRef font = KvMacFontCreateWithName(c.name, 0);
        EXPECT_EQ(CTFontGetSize(font), c.size) << c.name;
        CTFontRelease(font);
    }
    // A size that is given wins over the default, so the tooltip font opens at 20 and not at 11.
    CTFontRef font = KvMacFontCreateWithName("(Tooltip)", 20);
    EXPECT_EQ(CTFontGetSize(font), 20);
    CTFontRelease(font);
}

// The expected values are read from the font file through FreeType, apart from the code under
// test, at two sizes so that a fixed scale could not pass.
TEST(MacFontMetricsTest, MetricsAreTheFilesReadingsScaled) {
    for (const char *name : {"Liberation Sans", "Liberation Serif Bold", "DejaVu Sans", "DejaVu Sans Mono"}) {
        for (double size : {12.0, 17.0}) {
            CTFontRef font = KvMacFontCreateWithName(name, size);
            FreeTypeFile file(font);
            ASSERT_NE(file.face(), nullptr) << name;
            // Turns font units into points: with 2048 units per em, a reading of 1024 at size 12
            // becomes 6.
            double scale = size / file.unitsPerEm();
            float ascent, descent, leading, x_height;
            ASSERT_TRUE(KvMacFontGetMetrics(font, ascent, descent, leading, x_height));
            // These comparisons are exact. The product is taken in double and narrowed to float
            // once; rounding the scale first could change the last bit.
            EXPECT_EQ(ascent, float(file.hhea().Ascender * scale)) << name;
            // The file gives the descender as a negative number below the baseline, while the
            // metric is a positive distance.
            EXPECT_EQ(descent, float(-file.hhea().Descender * scale)) << name;
            EXPECT_EQ(leading, float(file.hhea().Line_Gap * scale)) << name;
            // The OS/2 table has an x-height field only from version 2 on, and it may be 0; in
            // either case the top of the outline of "x" stands in.
            double x = file.os2().version >= 2 && file.os2().sxHeight != 0 ? file.os2().sxHeight
                                                                           : file.outlineBox('x').yMax;
            EXPECT_EQ(x_height, float(x * scale)) << name;
            CTFontRelease(font);
        }
    }
}

TEST(MacFontMetricsTest, OnlyMonoFamiliesAreFixedWidth) {
    const char *faces[] = {"Liberation Sans", "Liberation Serif", "Liberation Mono", "Liberation Mono Bold",
                           "DejaVu Sans",     "DejaVu Serif",     "DejaVu Sans Mono", "DejaVu Sans Mono Bold"};
    for (const char *name : faces) {
        CTFontRef font = KvMacFontCreateWithName(name, 12);
        // The families here with "Mono" in their names are the fixed-width ones, so the name
        // itself supplies the expected answer.
        bool mono = std::string(name).find("Mono") != std::string::npos;
        EXPECT_EQ((CTFontGetSymbolicTraits(font) & kCTFontMonoSpaceTrait) != 0, mono) << name;
        CTFontRelease(font);
    }
}

TEST(MacFontMetricsTest, StyledFontsDropWhatTheFamilyLacks) {
    struct Case {
        const char *name;
        bool bold, italic;
        const char *face;
    };
    // A false flag does not take a style away: Liberation Sans Bold asked for italic alone stays
    // bold and becomes Bold Italic.
    const Case cases[] = {
        {"Helvetica", false, false, "Liberation Sans"},
        {"Helvetica", true, false, "Liberation Sans Bold"},
        {"Helvetica", false, true, "Liberation Sans Italic"},
        {"Helvetica", true, true, "Liberation Sans Bold Italic"},
        // The DejaVu set here has no italics: bold italic keeps the bold.
        {"DejaVu Sans", true, true, "DejaVu Sans Bold"},
        {"DejaVu Sans", false, true, "DejaVu Sans"},
        // A copy keeps the family.
        {"Liberation Sans Bold", false, true, "Liberation Sans Bold Italic"},
    };
    for (const Case &c : cases) {
        CTFontRef font = KvMacFontCreate(c.name, 14, c.bold, c.italic);
        EXPECT_EQ(CTFontCopyDisplayName(font), c.face) << c.name << c.bold << c.italic;
        // Changing to a styled face must carry the requested size over.
        EXPECT_EQ(CTFontGetSize(font), 14);
        CTFontRelease(font);
    }
}

// Each test gets its own list. TearDown deletes the nodes even when an ASSERT leaves the test
// early.
class MacFontListTest : public ::testing::Test {
protected:
    void TearDown() override { KvFontListDeleteAll(list); }
    // A missing record reads as "(none)", so a failed request shows as a wrong name and not as a
    // crash.
    std::string FaceOf(const KvPlatformFont *font) {
        return font != nullptr ? CTFontCopyDisplayName(static_cast<CTFontRef>(font->typeface)) : "(none)";
    }
    KvFontList list;
};

TEST_F(MacFontListTest, RequestsMakeNodesThatMatchByNameSizeAndStyle) {
    KvNameRef helvetica_bold = KvNAME("Helvetica,bold");
    // The style argument decides the weight, not the word after the comma: 0x55 opens the regular
    // face although the name says bold.
    KvPlatformFont *first = list.getFont(helvetica_bold, 12, 0x55, false);
    ASSERT_NE(first, nullptr);
    // The face before the comma; the record holds size and metrics.
    EXPECT_EQ(FaceOf(first), "Liberation Sans");
    EXPECT_EQ(first->size, 12);
    EXPECT_GT(first->ascent, 0);
    // The average character width in the record is really the font's x-height.
    EXPECT_EQ(first->average_char_width, float(CTFontGetXHeight(static_cast<CTFontRef>(first->typeface))));
    // Comparing pointers shows that the existing node came back: names match caselessly, and the
    // part after the comma belongs to the name.
    EXPECT_EQ(list.getFont(KvNAME("HELVETICA,BOLD"), 12, 0x55, false), first);
    // Size 0 takes the first node of the name, whatever its size and style.
    EXPECT_EQ(list.getFont(KvNAME("helvetica,bold"), 0, 0x57, false), first);

    struct Case {
        int32_t style;
        const char *face;
    };
    // In these cases a last digit of 5 gives the regular weight and 6, 7 or 9 the bold one; a
    // leading 1 slants the face and a leading 2 leaves it upright. So 0x157 is both bold and
    // italic.
    const Case cases[] = {
        {0x55, "Liberation Sans"},        {0x56, "Liberation Sans Bold"},   {0x57, "Liberation Sans Bold"},
        {0x59, "Liberation Sans Bold"},   {0x155, "Liberation Sans Italic"}, {0x255, "Liberation Sans"},
        {0x157, "Liberation Sans Bold Italic"},
    };
    for (const Case &c : cases) {
        KvPlatformFont *font = list.getFont(KvNAME("Helvetica"), 13, c.style, false);
        EXPECT_EQ(FaceOf(font), c.face) << std::hex << c.style;
        // The last argument does not separate nodes: a request with true finds the one made with
        // false.
        EXPECT_EQ(list.getFont(KvNAME("Helvetica"), 13, c.style, true), font);
        KvNameRef name;
        uint16_t size, style;
        bool printer;
        ASSERT_TRUE(list.lookupFontAttributes(font, name, size, style, printer));
        EXPECT_TRUE(KvNameIsEqualToCaseless(name, KvNAME("Helvetica")));
        EXPECT_EQ(size, 13);
        // The style comes back as it was requested, not as the face that was opened: 0x56 and 0x57
        // share a bold face but stay distinct.
        EXPECT_EQ(style, uint16_t(c.style));
    }
    // Size is part of the match, so 13 and 14 have separate nodes for the same name and style.
    EXPECT_NE(list.getFont(KvNAME("Helvetica"), 14, 0x55, false), list.getFont(KvNAME("Helvetica"), 13, 0x55, false));
    KvPlatformFont other = {};
    KvNameRef name;
    uint16_t size, style;
    bool printer;
    // A record that is not in the list is reported as unknown, and a null name makes no node.
    EXPECT_FALSE(list.lookupFontAttributes(&other, name, size, style, printer));
    EXPECT_EQ(list.getFont(nullptr, 12, 0x55, false), nullptr);
}

TEST_F(MacFontListTest, HandleNodesAreFoundByHandleOnly) {
    // The fractional size matters below: the record holds whole sizes, and 15.7 is cut to 15, not
    // rounded to 16.
    CTFontRef font = KvMacFontCreateWithName("DejaVu Serif", 15.7);
    KvPlatformFont *record = list.getFontByHandle(font, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->typeface, font);
    EXPECT_EQ(record->size, 15);
    // The handle alone decides, so another name neither makes a second node nor renames the first.
    EXPECT_EQ(list.getFontByHandle(font, KvNAME("Other")), record);
    KvNameRef name;
    uint16_t size, style;
    bool printer;
    ASSERT_TRUE(list.lookupFontAttributes(record, name, size, style, printer));
    // No name was passed when the node was made, so it took the face's display name, and "Other"
    // did not replace it.
    EXPECT_EQ(Text(KvNameGetString(name)), "DejaVu Serif");
    EXPECT_EQ(style, 0x55);
    // A request by that name makes a node of its own.
    KvPlatformFont *requested = list.getFont(KvNAME("DejaVu Serif"), 0, 0x55, false);
    // Size 0 takes any node of the name among requested fonts, as shown above, yet it passes over
    // this one because it was made from a handle.
    EXPECT_NE(requested, record);
    EXPECT_NE(requested->typeface, font);
    // Deleted early, while the test still holds the font, to see what happens to it; TearDown then
    // runs on an empty list.
    KvFontListDeleteAll(list);
    EXPECT_EQ(list.m_first, nullptr);
    // The borrowed font was not released with its node.
    EXPECT_EQ(CTFontCopyDisplayName(font), "DejaVu Serif");
    // The test created the font, so releasing it falls to the test and not to the list.
    CTFontRelease(font);
}

TEST_F(MacFontListTest, NamesSizesAndStyles) {
    KvStringRef names;
    ASSERT_TRUE(list.getFontNames(names));
    // One face to a line in alphabetical order, with no newline after the last. These are the 18
    // installed faces that the font file tests count on.
    EXPECT_EQ(Text(names), "DejaVu Sans\nDejaVu Sans Bold\nDejaVu Sans Mono\nDejaVu Sans Mono Bold\n"
                           "DejaVu Serif\nDejaVu Serif Bold\n"
                           "Liberation Mono\nLiberation Mono Bold\nLiberation Mono Bold Italic\nLiberation Mono Italic\n"
                           "Liberation Sans\nLiberation Sans Bold\nLiberation Sans Bold Italic\nLiberation Sans Italic\n"
                           "Liberation Serif\nLiberation Serif Bold\nLiberation Serif Bold Italic\n"
                           "Liberation Serif Italic");
    // The list hands over a reference, which the caller releases; sizes and styles below follow
    // the same rule.
    KvValueRelease(names);

    for (const char *name : {"Helvetica", "Nothing Like It", "(System)"}) {
        KvStringRef sizes;
        ASSERT_TRUE(list.getFontSizes(KvNAME(name), sizes));
        // The request succeeds with an empty text, even for a name that matches no font.
        EXPECT_EQ(Text(sizes), "") << name;
        KvValueRelease(sizes);
    }
    struct Case {
        const char *name;
        const char *styles;
    };
    // The styles follow from the face that the name opens, not from what its family holds: DejaVu
    // Sans reports plain alone although a bold face is installed. A bold italic face reports all
    // four.
    const Case cases[] = {
        {"DejaVu Sans", "plain"},
        {"Liberation Sans Bold", "plain\nbold"},
        {"Liberation Serif Italic", "plain\nitalic"},
        {"Liberation Mono Bold Italic", "plain\nbold\nitalic\nbold-italic"},
        {"(Menu)", "plain"},
    };
    for (const Case &c : cases) {
        KvStringRef styles;
        ASSERT_TRUE(list.getFontStyles(KvNAME(c.name), 12, styles));
        EXPECT_EQ(Text(styles), c.styles) << c.name;
        KvValueRelease(styles);
    }
}

// A face no installed set holds: DejaVu Serif renamed.
class MacFontFileTest : public ::testing::Test {
protected:
    static std::string FontPath() { return HALVEX_TEST_RENAMED_FONT; }
    // Asks the platform's list and does not open the name, because opening an unknown name
    // succeeds with the default face.
    static bool Listed() {
        std::vector<std::string> names = CTFontCollectionCopyAvailableDisplayNames();
        return std::find(names.begin(), names.end(), "Vellum Serif") != names.end();
    }
    // Where a global load leaves its link: in the user's fonts folder, under the font file's name.
    static std::string LinkPath() {
        std::string folder;
        EXPECT_TRUE(KvMacFindSpecialFolder("fonts", folder));
        return folder + "/VellumSerif.ttf";
    }
    static bool Load(const std::string &path, bool globally) {
        KvStringRef string = String(path);
        // Starts as a non-null value, so finding null after a successful load proves that the call
        // set it.
        void *handle = reinterpret_cast<void *>(1);
        bool loaded = KvMacFontLoadFile(string, globally, handle);
        // The handle is checked on success only; the tests do not fix what a refused load leaves
        // in it.
        if (loaded) {
            EXPECT_EQ(handle, nullptr);
        }
        KvValueRelease(string);
        return loaded;
    }
    // A load gives back a null handle, so the path and the flag are what identify the file here.
    static bool Unload(const std::string &path, bool globally) {
        KvStringRef string = String(path);
        bool unloaded = KvMacFontUnloadFile(string, globally, nullptr);
        KvValueRelease(string);
        return unloaded;
    }
};

TEST_F(MacFontFileTest, AFileLoadsListsOpensAndUnloads) {
    // The second pass starts with the same checks as the first, so a process load must be fully
    // undone before the global one begins.
    for (bool globally : {false, true}) {
        SCOPED_TRACE(globally ? "globally" : "for the process");
        EXPECT_FALSE(Listed());
        EXPECT_EQ(DisplayName("Vellum Serif"), "Liberation Sans");
        ASSERT_TRUE(Load(FontPath(), globally));
        EXPECT_TRUE(Listed());
        CTFontRef font = KvMacFontCreateWithName("vellum serif", 12);
        EXPECT_EQ(CTFontCopyDisplayName(font), "Vellum Serif");
        // The font reports the path it was loaded from, even when a global load has placed a link
        // in the fonts folder.
        EXPECT_EQ(CTFontCopyFilePath(font), FontPath());
        CTFontRelease(font);
        // The same file once only.
        EXPECT_FALSE(Load(FontPath(), globally));
        struct stat status;
        // lstat looks at the link itself, where stat would follow it to the font. The link must
        // exist for a global load and be absent for a process one.
        EXPECT_EQ(lstat(LinkPath().c_str(), &status) == 0, globally);
        // Unloading asks for the way it was loaded.
        EXPECT_FALSE(Unload(FontPath(), !globally));
        // Succeeds only because the refused attempt with the opposite flag left the file loaded.
        ASSERT_TRUE(Unload(FontPath(), globally));
        EXPECT_FALSE(Listed());
        EXPECT_EQ(DisplayName("Vellum Serif"), "Liberation Sans");
        EXPECT_NE(lstat(LinkPath().c_str(), &status), 0);
        EXPECT_FALSE(Unload(FontPath(), globally));
        // The installed faces are all still there.
        EXPECT_EQ(CTFontCollectionCopyAvailableDisplayNames().size(), 18u);
    }
}

// Both files hold a face of the same name, so the name must go on opening after the first is
// unloaded, now from the second.
TEST_F(MacFontFileTest, UnloadingOneFileKeepsTheOthers) {
    std::string copy = std::string(getenv("HOME")) + "/second-vellum.ttf";
    {
        // The inner scope closes both streams, so the whole copy is on disk before it is loaded.
        std::ifstream in(FontPath(), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_TRUE(Load(FontPath(), false));
    ASSERT_TRUE(Load(copy, false));
    ASSERT_TRUE(Unload(FontPath(), false));
    CTFontRef font = KvMacFontCreateWithName("Vellum Serif", 12);
    // The face name is the same in both files; the path tells which one is in use.
    EXPECT_EQ(CTFontCopyFilePath(font), copy);
    CTFontRelease(font);
    ASSERT_TRUE(Unload(copy, false));
    EXPECT_FALSE(Listed());
    unlink(copy.c_str());
}

TEST_F(MacFontFileTest, GlobalLoadsNeverReplaceAFileInTheFontsFolder) {
    std::string folder = LinkPath().substr(0, LinkPath().rfind('/'));
    // The folder may not exist yet. If it does, mkdir fails without harm and its result is
    // ignored.
    mkdir(folder.c_str(), 0755);
    { std::ofstream(LinkPath()) << "someone else's"; }
    // The refusal has to be complete: the face is not registered either, although the font file
    // itself is good.
    EXPECT_FALSE(Load(FontPath(), true));
    EXPECT_FALSE(Listed());
    // Reading the text back shows that the file was not overwritten or swapped for a link.
    std::ifstream kept(LinkPath());
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone else's");
    // Removed because the load test above expects nothing at this path after its unload.
    unlink(LinkPath().c_str());
}

TEST_F(MacFontFileTest, FilesWithoutFacesAreRefused) {
    std::string junk = std::string(getenv("HOME")) + "/not-a-font.ttf";
    { std::ofstream(junk) << "plain text, no tables"; }
    struct stat status;
    // Three refusals in both modes: a file that is no font, a path with no file, and an empty
    // path.
    for (bool globally : {false, true}) {
        EXPECT_FALSE(Load(junk, globally));
        EXPECT_FALSE(Load(junk + ".missing", globally));
        EXPECT_FALSE(Load("", globally));
    }
    // A refused global load leaves no link behind.
    EXPECT_NE(lstat((LinkPath().substr(0, LinkPath().rfind('/')) + "/not-a-font.ttf").c_str(), &status), 0);
    // The refused loads neither added a face nor dropped one of the 18 installed.
    EXPECT_EQ(CTFontCollectionCopyAvailableDisplayNames().size(), 18u);
    unlink(junk.c_str());
}

} // namespace
