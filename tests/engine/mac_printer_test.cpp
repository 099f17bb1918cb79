// halvex-mac's printer over the Core Printing stand-in, with no print
// server (CUPS_SERVER names a socket that is not there): the properties
// reaching Core Printing, papers, the printer-settings data, the print and
// page-layout panels answered by responders, jobs to a file destination
// and to the PDF file sink, chosen Core Printing calls failing, and the
// page drawing of the print context.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/services/printing/printer_settings_data.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/engine_path.h"
#include "platform/macos/engine/mac_print_context.h"
#include "platform/macos/engine/mac_printer.h"
#include "platform/macos/standin/panel_print_standin.h"
#include "platform/shared/print_sink.h"
#include "tests/support/stack_test_support.h"
#include "tests/support/system_test_support.h"

namespace {

// A file that cannot be opened reads as empty text, so the comparison with the old contents fails
// for a lost file too.
std::string ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// True for a folder as well as for a file, since only the success of stat counts.
bool Exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// What poppler reads of a PDF: "pages WxH" or "" when it is no PDF.
std::string PdfPages(const std::string &path) {
    // The single quotes keep names with spaces whole, such as "report 2.pdf"; a path must not hold
    // a single quote itself. Complaints about a missing or broken file are dropped.
    std::string command = "pdfinfo '" + path + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string pages, size;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // The search for the value starts after the six characters of "Pages:" and skips the
        // padding, so a line with one page leaves "1" and its line feed.
        if (text.rfind("Pages:", 0) == 0)
            pages = text.substr(text.find_first_not_of(' ', 6));
        else if (text.rfind("Page size:", 0) == 0)
            size = text.substr(text.find_first_not_of(' ', 10));
    }
    pclose(pipe);
    // Without a page count the file was missing or could not be read as a PDF.
    if (pages.empty())
        return "";
    // Removes the line feed fgets kept after the count. The size is cut before " pts", so "612 x
    // 792 pts (letter)" ends up as "612 x 792" after the count.
    pages.pop_back();
    return pages + " " + size.substr(0, size.find(" pts"));
}

// The engine's result is shared by the whole process and is read here as a string without a check
// of its type. No result reads as empty text, which the tests take for success.
std::string Result() {
    KvValueRef value = KvEngineResultGet();
    return value == nullptr ? "" : KvStringGetCString(static_cast<KvStringRef>(value));
}

// The printer with its dialogs reachable as a sheet on a window.
class TestPrinter : public KvMacPrinter {
public:
    // Both wrappers hand back the platform's own code, which the tests expect to be 0 for an
    // accepted panel and 1 for a cancelled one.
    int32_t printPanel(bool sheet, uintptr_t window) { return platformPrinterDialog(sheet, window); }
    int32_t pageLayout(bool sheet, uintptr_t window) { return platformPageSetupDialog(sheet, window); }
};

// A display device whose wait is a test's turn to act as the user.
class UserScreen : public KvScreen {
public:
    // Runs inside wait, so while a dialog call of the printer is still on the stack; it may open
    // or end further panels from there.
    std::function<void()> onWait;
    bool hasFeature(uint32_t feature) override { return feature == 3; }
    // Returns at once without sleeping, so a dialog waiting for its sheet goes round its loop
    // until onWait ends that sheet.
    bool wait(double, bool, bool) override {
        if (onWait)
            onWait();
        return false;
    }
};

// Each test gets a fresh printer, folder and one-card stack. The screen, the print selector, the
// engine result and the environment belong to the process, so SetUp replaces them and TearDown has
// to put back or clear each one.
class MacPrinterTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        // mkdtemp writes the real name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/mac_printer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        prints = folder + "/prints";
        mkdir(prints.c_str(), 0700);
        // Both variables are set before the printer is initialized, so that it finds neither the
        // machine's print queues nor the user's own folder.
        setenv("CUPS_SERVER", (folder + "/no-server.sock").c_str(), 1);
        setenv("HALVEX_PRINT_FOLDER", prints.c_str(), 1);
        savedScreen = g_screen;
        g_screen = &screen;
        savedSelector = g_systemPrintSelector;
        g_systemPrintSelector = true;
        printer.initialize();
        KvEngineResultClear();
        stack.reset(makeStack("Cards"));
        // The card is 200 by 100, unlike any paper used here, so a page that took the card's size
        // would be noticed.
        stack->getCards()->setSize(200, 100);
    }
    void TearDown() override {
        // A responder may capture locals of the test that has just ended, so it goes before
        // anything else can open a panel.
        KvStandinPrintPanelSetResponder(nullptr);
        // Replaces a failure that was armed but never met, which would otherwise hit the cleanup
        // below or the next test.
        KvStandinPMFailNextCall("", noErr);
        printer.resetJob();
        printer.finalize();
        // The stack is destroyed while the test's screen is still in place and before the base
        // fixture is taken down.
        stack.reset();
        g_screen = savedScreen;
        g_systemPrintSelector = savedSelector;
        KvEngineResultClear();
        unsetenv("HALVEX_PRINT_FOLDER");
        unsetenv("CUPS_SERVER");
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        StackFixture::TearDown();
    }

    // One card printed as one job; the job's result text.
    std::string printOneCard() {
        // An earlier job's text would otherwise be taken for this one's.
        KvEngineResultClear();
        printer.openJob();
        // The card is printed and the job closed even when opening failed, so the failing cases
        // also show that the later calls leave the first failure's text in place. The result is
        // read after closeJob because ending the document can fail too.
        printer.printCard(stack->getCards(), nullptr);
        printer.closeJob();
        return Result();
    }

    // Asks Core Printing's page format rather than the printer's own size, so it shows the paper
    // as of the last sync.
    std::string paperName() {
        PMPaper paper = nullptr;
        std::string name;
        if (PMGetPageFormatPaper(printer.pageFormat(), paper) != noErr || PMPaperGetName(paper, name) != noErr)
            return "<none>";
        return name;
    }

    std::string folder, prints;
    TestPrinter printer;
    // Stands in g_screen for the length of a test, which is how the printer's waits reach onWait.
    UserScreen screen;
    KvScreen *savedScreen = nullptr;
    bool savedSelector = false;
    std::unique_ptr<KvStack> stack;
};

TEST_F(MacPrinterTest, WithoutAPrinterTheSessionPrintsToFilesAndTheNameIsEmpty) {
    KvStringRef name = nullptr;
    ASSERT_TRUE(printer.getPrinterName(name));
    EXPECT_STREQ(KvStringGetCString(name), "");
    KvValueRelease(name);
    EXPECT_EQ(printer.getDeviceFeatures(), 3u);
    KvStringRef names = nullptr;
    ASSERT_TRUE(KvMacPrinterListNames(names));
    EXPECT_EQ(KvStringGetLength(names), 0u);
    KvValueRelease(names);
    // 612 by 792 points is US Letter upright, the paper used when nothing has been chosen.
    KvPrintRectangle rect = printer.getPageRectangle();
    EXPECT_EQ(rect.right, 612);
    EXPECT_EQ(rect.bottom, 792);
    // A name no queue has is no error here.
    KvStringRef other = MakeString("Nowhere");
    printer.setPrinterName(other);
    KvValueRelease(other);
    EXPECT_EQ(Result(), "");
}

TEST_F(MacPrinterTest, SettingsReachCorePrintingOnlyAtTheNextSync) {
    printer.setJobCopies(3);
    printer.setPageOrientation(2);
    printer.setJobDuplex(1);
    printer.setPageScale(0.5);
    // The setters only record their values and mark them as changed, so Core Printing still has
    // its single copy below.
    EXPECT_TRUE(printer.areSettingsChanged());
    uint32_t copies = 0;
    PMGetCopies(printer.settings(), copies);
    EXPECT_EQ(copies, 1u);

    // Asking for the page rectangle is what brings the recorded settings over to Core Printing, so
    // the checks after it must stay after it.
    KvPrintRectangle rect = printer.getPageRectangle();
    EXPECT_FALSE(printer.areSettingsChanged());
    PMGetCopies(printer.settings(), copies);
    EXPECT_EQ(copies, 3u);
    PMOrientation orientation = 0;
    PMGetOrientation(printer.pageFormat(), orientation);
    // The printer's orientation 2 arrives as landscape, and its duplex 1 arrives as tumble.
    EXPECT_EQ(orientation, kPMLandscape);
    PMDuplexMode duplex = 0;
    PMGetDuplex(printer.settings(), duplex);
    EXPECT_EQ(duplex, kPMDuplexTumble);
    // Landscape at half scale: twice the points across and down.
    EXPECT_EQ(rect.right, 1584);
    // The scale divides the turned paper: 792 / 0.5 = 1584 across and 612 / 0.5 = 1224 down.
    EXPECT_EQ(rect.bottom, 1224);
}

TEST_F(MacPrinterTest, APaperSizeNoPaperHasPrintsOnACustomPaper) {
    struct Case {
        int32_t width, height;
        const char *paper;
    } cases[] = {
        {612, 792, "US Letter"},
        // Without a printer there is no paper list to find A4 in.
        {596, 842, "Ombrelix Custom Paper"},
        {400, 300, "Ombrelix Custom Paper"},
        // A custom paper is kept while the size stays.
        {400, 300, "Ombrelix Custom Paper"},
    };
    // The rows share one printer and their order matters: the last one repeats the size before it
    // to meet the custom paper already in use.
    for (const Case &c : cases) {
        printer.setPageSize(c.width, c.height);
        // Called only for its sync; without it the page format would still hold the previous row's
        // paper.
        printer.getPageRectangle();
        EXPECT_EQ(paperName(), c.paper) << c.width << "x" << c.height;
    }
}

TEST_F(MacPrinterTest, SettingsDataRestoresTheSettingsAndPageFormat) {
    printer.setJobCopies(2);
    printer.setJobDuplex(2);
    printer.setJobCollate(true);
    printer.setPageOrientation(3);
    printer.setPageScale(0.75);
    // Every value set here differs from what a new printer starts with, so a setting that was not
    // restored cannot pass by chance.
    printer.setPageSize(612, 1008);
    KvDataRef data = nullptr;
    ASSERT_TRUE(printer.getPrinterSettings(data));
    ASSERT_GT(KvDataGetLength(data), 12u);
    // 'NMEA' comes first, right after the dictionary's header.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(data)) + 12, 4), "NMEA");

    // A second printer takes the data, since the fixture's already holds these values.
    TestPrinter restored;
    restored.initialize();
    restored.setPrinterSettings(data);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(restored.getJobCopies(), 2u);
    EXPECT_EQ(restored.getJobDuplex(), 2u);
    EXPECT_TRUE(restored.getJobCollate());
    EXPECT_EQ(restored.getPageOrientation(), 3);
    // 0.75 has an exact binary form, so the scale can be compared without a tolerance.
    EXPECT_EQ(restored.getPageScale(), 0.75);
    EXPECT_EQ(restored.getPageWidth(), 612);
    EXPECT_EQ(restored.getPageHeight(), 1008);
    // TearDown finalizes only the fixture's printer, so this one is finalized by hand.
    restored.finalize();
    KvValueRelease(data);
}

TEST_F(MacPrinterTest, SettingsDataThatIsDamagedOrIncompleteIsRefused) {
    KvDataRef good = nullptr;
    ASSERT_TRUE(printer.getPrinterSettings(good));
    // The bytes are copied out before the data is released, and the damaged versions are made from
    // the copy.
    std::vector<uint8_t> bytes(KvDataGetBytePtr(good), KvDataGetBytePtr(good) + KvDataGetLength(good));
    KvValueRelease(good);
    std::vector<uint8_t> flipped = bytes;
    // One bit of the last byte changes while the length and the header stay right, so the refusal
    // has to come from checking the contents.
    flipped.back() ^= 1;
    uint8_t *partial = nullptr;
    uint32_t partialLength = 0;
    // Encoded properly but holding only a name and empty settings, so this one is refused for what
    // it lacks, not for damage.
    ASSERT_TRUE(KvPrinterSettingsEncode({{kKvPrinterSettingsName, {'x', 0}}, {kKvPrinterSettingsMacSettings, {}}},
                                        partial, partialLength));
    std::vector<uint8_t> missing(partial, partial + partialLength);
    // The encoder's buffer is the caller's to free, once its bytes are in the vector.
    KvMemoryDeallocate(partial);
    std::vector<uint8_t> notOurs(bytes);
    notOurs[0] = 'X';
    for (const std::vector<uint8_t> *data : {&flipped, &missing, &notOurs}) {
        // Each row has to set the text anew; left in place, the first refusal would satisfy the
        // other two.
        KvEngineResultClear();
        KvDataRef value = nullptr;
        ASSERT_TRUE(KvDataCreateWithBytes(data->data(), uint32_t(data->size()), value));
        printer.setPrinterSettings(value);
        KvValueRelease(value);
        EXPECT_EQ(Result(), "unknown printer");
    }
}

TEST_F(MacPrinterTest, PanelsAnsweredByTheResponder) {
    std::string target = folder + "/chosen.pdf";
    struct Case {
        const char *name;
        bool pageLayout;
        int32_t code;
        PMDestinationType destination;
        int32_t answer;
        int32_t outputKind;
        uint32_t copies;
    } cases[] = {
        {"cancelled print panel", false, kKvStandinPanelCancelButton, kPMDestinationFile, 1, kKvPrintOutputDevice, 1},
        {"print panel saving a PDF", false, kKvStandinPanelOKButton, kPMDestinationFile, 0, kKvPrintOutputFile, 4},
        {"print panel to preview", false, kKvStandinPanelOKButton, kPMDestinationPreview, 0, kKvPrintOutputSystem, 4},
        // The page layout never changes where the output goes.
        {"page layout", true, kKvStandinPanelOKButton, kPMDestinationFile, 0, kKvPrintOutputDevice, 4},
    };
    for (const Case &c : cases) {
        // The rows share one printer, so the output and the copies go back to the same start
        // before each panel.
        printer.setDeviceOutput(kKvPrintOutputDevice, nullptr);
        printer.setJobCopies(1);
        KvStandinPrintPanelKind seen = KvStandinPrintPanelKind::kPrintPanel;
        KvStandinPrintPanelSetResponder(
            [&](KvStandinPrintPanelKind kind, KvStandinPrintInfo *info, int32_t &r_code) {
                seen = kind;
                // The responder changes the copies and the destination even in the cancelled row.
                // There the printer must still report one copy and the device, so changes made in
                // a cancelled panel are dropped.
                PMSetCopies(info->printSettings(), 4, false);
                PMSessionSetDestination(info->printSession(), info->printSettings(), c.destination,
                                        "application/pdf", target);
                r_code = c.code;
                // Answering now ends the panel within the call, so no wait is needed.
                return KvStandinPanelAnswer::kNow;
            });
        int32_t answer = c.pageLayout ? printer.pageLayout(false, 0) : printer.printPanel(false, 0);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(seen, c.pageLayout ? KvStandinPrintPanelKind::kPageLayout : KvStandinPrintPanelKind::kPrintPanel);
        // The page layout row chooses a file like the others, yet the output stays with the
        // device, although its four copies are taken over.
        EXPECT_EQ(printer.getDeviceOutputType(), c.outputKind) << c.name;
        EXPECT_EQ(printer.getJobCopies(), c.copies) << c.name;
        // The location may be null when the output is no file, so it is turned into empty text
        // before the comparison.
        const char *location = printer.getDeviceOutputLocation();
        EXPECT_EQ(location != nullptr ? location : "", c.outputKind == kKvPrintOutputFile ? target : "") << c.name;
    }
    const char *result = nullptr;
    // With no responder to answer, the setup dialog still succeeds as a call and reports the
    // cancel in its result.
    KvStandinPrintPanelSetResponder(nullptr);
    ASSERT_TRUE(printer.printerSetupDialog(false, result));
    EXPECT_STREQ(result, "cancel");
}

TEST_F(MacPrinterTest, ASecondSheetOnTheSameWindowIsCancelledAndTheFirstEndsLater) {
    // -1 means the second sheet has not been tried yet. It keeps a later wait from trying again.
    int32_t inner = -1;
    screen.onWait = [&] {
        if (inner == -1) {
            // Asked while the print panel's sheet is still up on window 7, so it comes back as
            // cancelled at once. Only then is the first sheet ended; the other way round, this one
            // would find the window free.
            inner = printer.pageLayout(true, 7);
            KvStandinPrintPanelEndSheet(7, kKvStandinPanelOKButton);
        }
    };
    // Answering later leaves the sheet open and sends printPanel into its wait, where onWait takes
    // over.
    KvStandinPrintPanelSetResponder([](KvStandinPrintPanelKind, KvStandinPrintInfo *, int32_t &) {
        return KvStandinPanelAnswer::kLater;
    });
    // The first panel gets the OK given to its sheet, untouched by the cancelled second one.
    EXPECT_EQ(printer.printPanel(true, 7), 0);
    EXPECT_EQ(inner, 1);
}

TEST_F(MacPrinterTest, AJobToAFileDestinationWritesThePdfThere) {
    std::string target = folder + "/card.pdf";
    KvStringRef location = MakeString(target);
    printer.setDeviceOutput(kKvPrintOutputFile, location);
    KvValueRelease(location);
    EXPECT_EQ(printOneCard(), "");
    // One page of the paper's size, not of the card's 200 by 100.
    EXPECT_EQ(PdfPages(target), "1 612 x 792");
    // Nothing went to the file sink.
    EXPECT_FALSE(Exists(prints + "/Cards.pdf"));
}

TEST_F(MacPrinterTest, WithoutAPrinterJobsBecomeSafelyNamedFilesThatNeverReplaceOthers) {
    // The slashes become underscores, giving ".._.secret_report", and then the leading dots go,
    // leaving "_.secret_report". The name can so neither climb out of the folder nor make a hidden
    // file.
    KvStringRef name = MakeString("../.secret/report");
    printer.setJobName(name);
    KvValueRelease(name);
    EXPECT_EQ(printOneCard(), "");
    // The same name a second time gets " 2" before the extension, and the first file stays.
    EXPECT_EQ(printOneCard(), "");
    EXPECT_EQ(PdfPages(prints + "/.._.secret_report.pdf"), "");
    EXPECT_EQ(PdfPages(prints + "/_.secret_report.pdf"), "1 612 x 792");
    EXPECT_EQ(PdfPages(prints + "/_.secret_report 2.pdf"), "1 612 x 792");
}

TEST_F(MacPrinterTest, SafeFileNames) {
    struct Case {
        const char *title, *name;
    } cases[] = {
        {"Report", "Report"}, {"a/b", "a_b"}, {".hidden", "hidden"}, {"...", "Untitled"}, {"", "Untitled"},
        {"tab\there", "tab_here"}, {"../up", "_up"},
    };
    // A title of dots alone has nothing left once the leading dots are gone, so it becomes
    // "Untitled" like an empty one.
    for (const Case &c : cases)
        EXPECT_EQ(KvPrintSinkSafeFileName(c.title), c.name) << c.title;
}

TEST_F(MacPrinterTest, AFailingCorePrintingCallEndsTheJobAndKeepsTheOldFile) {
    std::string target = folder + "/kept.pdf";
    // Each row fails one Core Printing call at a different stage of the job. kPMCancel must read
    // as "Cancel" and a general error as "printing failed", whichever stage it comes from.
    struct Case {
        const char *call;
        OSStatus code;
        const char *result;
    } cases[] = {
        {"PMSessionBeginCGDocumentNoDialog", kPMCancel, "Cancel"},
        {"PMSessionBeginCGDocumentNoDialog", kPMGeneralError, "printing failed"},
        {"PMSessionBeginPageNoDialog", kPMCancel, "Cancel"},
        {"PMSessionBeginPageNoDialog", kPMGeneralError, "printing failed"},
        {"PMSessionEndPageNoDialog", kPMGeneralError, "printing failed"},
        {"PMSessionEndDocumentNoDialog", kPMCancel, "Cancel"},
        {"PMSessionEndDocumentNoDialog", kPMGeneralError, "printing failed"},
    };
    KvStringRef location = MakeString(target);
    printer.setDeviceOutput(kKvPrintOutputFile, location);
    KvValueRelease(location);
    for (const Case &c : cases) {
        // The temporary stream closes at the end of the statement, so "old" is on disk before the
        // job starts.
        std::ofstream(target) << "old";
        KvStandinPMFailNextCall(c.call, c.code);
        EXPECT_EQ(printOneCard(), c.result) << c.call;
        // The target keeps its contents even when only the last step fails, after the page was
        // drawn, so a job may not write to the target before its document has ended well.
        EXPECT_EQ(ReadFile(target), "old") << c.call;
    }
    // No document file is left behind in the folder.
    std::string command = "ls -A '" + folder + "' | grep -c halvex-print";
    // grep -c exits with an error when it counts no lines, so a nonzero status means that nothing
    // was left. ls -A lists dot files too.
    EXPECT_NE(system(command.c_str()), 0);
}

// --- the page drawing ------------------------------------------------------

class MacPrintContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        // Little-endian words with alpha first let each pixel be read as 0xAARRGGBB, whatever the
        // byte order in memory. A row length of 0 leaves the choice to Core Graphics.
        page = CGBitmapContextCreate(nullptr, 100, 100, 8, 0, space,
                                     kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
        CGColorSpaceRelease(space);
        ASSERT_NE(page, nullptr);
        // As the device sets a page up: y down from the top.
        CGContextTranslateCTM(page, 0, 100);
        // Together with the shift this maps y to 100 - y. The bitmap's first row is its top, so
        // pixel(x, y) takes the same coordinates as the drawing calls.
        CGContextScaleCTM(page, 1, -1);
    }
    void TearDown() override { CGContextRelease(page); }

    uint32_t pixel(int x, int y) {
        auto *pixels = static_cast<const uint32_t *>(CGBitmapContextGetData(page));
        // The row length is asked for because rows may be padded beyond their 100 pixels.
        return pixels[y * (CGBitmapContextGetBytesPerRow(page) / 4) + x];
    }
    // Colour parts have 16 bits, so 65535 becomes FF in the page's 8-bit pixels.
    void setRed(KvDrawingContext &context) { context.setForeground({65535, 0, 0}); }

    CGContextRef page = nullptr;
};

TEST_F(MacPrintContextTest, PathMarksAreBandedRatherThanLost) {
    KvMacPrintContext context({0, 0, 100, 100}, 100);
    setRed(context);
    KvPoint triangle[] = {{10, 10}, {90, 10}, {50, 90}};
    KvPath *path = KvPathCreatePolygon(triangle, 3, false);
    context.fillPath(path, true);
    // Released before the rendering, so the recorded mark has to keep its own hold on the path.
    path->release();
    KvMark *mark = context.getRootGroup()->first;
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->kind, kKvMarkPath);
    // The device refuses path marks, which sends render down the banded way instead of drawing
    // them as vectors.
    EXPECT_FALSE(context.deviceCanDraw(mark));
    context.render(page);
    // At y 30 the triangle reaches from x 20 to x 80, so 50 is well inside.
    EXPECT_EQ(pixel(50, 30), 0xFFFF0000u);
    // Zero includes the alpha: outside the path a band leaves the page untouched rather than
    // white.
    EXPECT_EQ(pixel(5, 95), 0u);
}

TEST_F(MacPrintContextTest, ABandClipsOnlyItselfNotTheMarksAfterIt) {
    KvMacPrintContext context({0, 0, 100, 100}, 100);
    setRed(context);
    // The path lies within the top-left 20 by 20 and the rectangle far outside it, so a clip left
    // over from the band would swallow the rectangle.
    KvPoint corner[] = {{0, 0}, {20, 0}, {0, 20}};
    KvPath *path = KvPathCreatePolygon(corner, 3, false);
    context.fillPath(path, false);
    path->release();
    // Must come after the path, since only marks drawn later could suffer from its clip.
    context.fillRect({60, 60, 30, 30}, false);
    context.render(page);
    EXPECT_EQ(pixel(3, 3), 0xFFFF0000u);
    EXPECT_EQ(pixel(75, 75), 0xFFFF0000u);
}

TEST_F(MacPrintContextTest, ShapesDrawnAsVectors) {
    struct Case {
        const char *name;
        std::function<void(KvDrawingContext &)> draw;
        int x, y;
        // The arc's circle is centred on 50,50 with radius 40, and 0 to 90 degrees is its upper
        // right quarter: 65,35 is inside and 35,65 lies in the quarter opposite.
        uint32_t expected;
    } cases[] = {
        // Narrower than its radius: the corners meet in the middle.
        {"narrow round rectangle", [](KvDrawingContext &c) { c.fillRoundRect({10, 10, 20, 80}, 60, false); }, 20,
         50, 0xFFFF0000u},
        {"narrow round rectangle's corner", [](KvDrawingContext &c) { c.fillRoundRect({10, 10, 20, 80}, 60, false); },
         11, 11, 0u},
        {"arc of no degrees", [](KvDrawingContext &c) { c.fillArc({10, 10, 80, 80}, 0, 0, false); }, 50, 50, 0u},
        {"quarter arc", [](KvDrawingContext &c) { c.fillArc({10, 10, 80, 80}, 0, 90, false); }, 65, 35, 0xFFFF0000u},
        {"quarter arc elsewhere", [](KvDrawingContext &c) { c.fillArc({10, 10, 80, 80}, 0, 90, false); }, 35, 65, 0u},
    };
    for (const Case &c : cases) {
        // The page is shared by the rows, and red left by one row would break a later one that
        // expects an empty pixel.
        CGContextClearRect(page, CGRectMake(0, 0, 100, 100));
        KvMacPrintContext context({0, 0, 100, 100}, 100);
        setRed(context);
        c.draw(context);
        // These shapes must be accepted by the device itself, even the arc of no degrees;
        // otherwise the right pixels could come from a band.
        EXPECT_TRUE(context.deviceCanDraw(context.getRootGroup()->first)) << c.name;
        context.render(page);
        EXPECT_EQ(pixel(c.x, c.y), c.expected) << c.name;
    }
}

} // namespace
