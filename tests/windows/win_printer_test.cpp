// halvex-win's printer over the spooler stand-in with no print server
// (CUPS_SERVER names a socket that is not there): the one printer "PDF",
// papers to and from the DEVMODEW, printer-settings data, the print and
// page-setup dialogs answered by responders, a job to a file, text drawn
// as text, curved and dashed shapes drawn as vectors inside their clips,
// and a path mark printed through a band rather than lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_result.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_name.h"
#include "engine/services/printing/printer_settings_data.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/engine_path.h"
#include "platform/windows/engine/win_print_context.h"
#include "platform/windows/engine/win_printer.h"
#include "platform/windows/standin/win_modules.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_print_dialogs.h"
#include "tests/support/stack_test_support.h"
#include "tests/support/system_test_support.h"

namespace {

std::string Result() {
    KvValueRef value = KvEngineResultGet();
    return value == nullptr ? "" : KvStringGetCString(static_cast<KvStringRef>(value));
}

// Gives back what the command wrote to its standard output. The exit status is not looked at, and
// a pipe that cannot be opened gives an empty string.
std::string RunCommand(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[512];
    size_t read = 0;
    // Bytes as they come: a picture holds NULs.
    while (pipe != nullptr && (read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    if (pipe != nullptr)
        pclose(pipe);
    return output;
}

// "pages WxH" of a PDF, "" for none.
std::string PdfPages(const std::string &path) {
    std::string info = RunCommand("pdfinfo '" + path + "' 2>/dev/null");
    size_t pages = info.find("Pages:"), size = info.find("Page size:");
    if (pages == std::string::npos || size == std::string::npos)
        return "";
    // Takes the text from the first character after the label's padding to the end of the line.
    // The second argument is the label's length: 10 for "Page size:" and 6 for "Pages:".
    auto value = [&](size_t at, size_t label) {
        size_t start = info.find_first_not_of(' ', at + label);
        return info.substr(start, info.find('\n', start) - start);
    };
    std::string dimensions = value(size, 10);
    // Cutting at " pts" also drops a paper name after it: one page of "612 x 792 pts (letter)"
    // gives "1 612 x 792".
    return value(pages, 6) + " " + dimensions.substr(0, dimensions.find(" pts"));
}

// The colour of a point of the first page at 72 dpi, "r g b".
std::string PdfPixel(const std::string &path, int x, int y) {
    // At 72 dpi a pixel is a point, so x and y are page coordinates counted from the top left
    // corner.
    std::string ppm = RunCommand("pdftoppm -r 72 -f 1 -l 1 -x " + std::to_string(x) + " -y " + std::to_string(y) +
                          " -W 1 -H 1 '" + path + "' 2>/dev/null");
    // The picture is a single pixel, so its three colour bytes are the last three of the output
    // and the header need not be parsed.
    if (ppm.size() < 3)
        return "no page";
    // The cast to uint8_t keeps channels above 127 from turning negative where char is signed.
    auto channel = [&](size_t k) { return std::to_string(uint8_t(ppm[ppm.size() - 3 + k])); };
    return channel(0) + " " + channel(1) + " " + channel(2);
}

// Within 2 of each channel: bands are resampled to the page.
bool Near(const std::string &pixel, int red, int green, int blue) {
    // All three numbers must be read, so "no page" is near no colour.
    int r = -1, g = -1, b = -1;
    return sscanf(pixel.c_str(), "%d %d %d", &r, &g, &b) == 3 && std::abs(r - red) <= 2 && std::abs(g - green) <= 2 &&
           std::abs(b - blue) <= 2;
}

// Gives the tests a way to call the two platform dialogs directly. They answer 0 when the dialog
// is accepted and 1 when no responder is set; page setup answers 2 when the dialog reports an
// error.
class TestPrinter : public KvWinPrinter {
public:
    int32_t printDialog() { return platformPrinterDialog(false, 0); }
    int32_t pageSetup() { return platformPageSetupDialog(false, 0); }
};

class WinPrinterTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        char pattern[] = "/tmp/win_printer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        prints = folder + "/prints";
        mkdir(prints.c_str(), 0700);
        // The socket's path lies in the new folder and nothing creates it, so no print server
        // answers, even on a machine that runs one.
        setenv("CUPS_SERVER", (folder + "/no-server.sock").c_str(), 1);
        setenv("HALVEX_PRINT_FOLDER", prints.c_str(), 1);
        setenv("HALVEX_WIN_REGISTRY", (folder + "/registry").c_str(), 1);
        // Comes after the variables are set, so that the printer starts with this test's folder,
        // registry and missing server.
        printer.initialize();
        KvEngineResultClear();
        stack.reset(makeStack("Cards"));
        stack->getCards()->setSize(200, 100);
    }
    void TearDown() override {
        // The responder is not tied to the printer object, so it is taken away here lest it answer
        // a dialog in a later test.
        KvStandinPrintDialogSetResponder({});
        printer.resetJob();
        printer.finalize();
        stack.reset();
        KvEngineResultClear();
        unsetenv("HALVEX_PRINT_FOLDER");
        unsetenv("CUPS_SERVER");
        unsetenv("HALVEX_WIN_REGISTRY");
        ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
        StackFixture::TearDown();
    }
    // Runs a job from opening to closing and returns the result it left, which is empty on
    // success. Without the clearing, an earlier error could pass for this job's.
    std::string printOneCard() {
        KvEngineResultClear();
        printer.openJob();
        printer.printCard(stack->getCards(), nullptr);
        printer.closeJob();
        return Result();
    }
    // The bytes are copied out before the data is released, because the vector must outlive it.
    std::vector<uint8_t> settings() {
        KvDataRef data = nullptr;
        EXPECT_TRUE(printer.getPrinterSettings(data));
        std::vector<uint8_t> bytes(KvDataGetBytePtr(data), KvDataGetBytePtr(data) + KvDataGetLength(data));
        KvValueRelease(data);
        return bytes;
    }
    // Clears the result just before the call, so that what Result() gives afterwards comes from
    // these settings.
    void setSettings(const std::vector<uint8_t> &bytes) {
        KvDataRef data = nullptr;
        ASSERT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data));
        KvEngineResultClear();
        printer.setPrinterSettings(data);
        KvValueRelease(data);
    }
    // Encodes the entries afresh, so that header, total size and checksum fit whatever mode is
    // passed in. A bad mode is then refused for its own sake and not for a broken wrapping.
    std::vector<uint8_t> settingsWithDevMode(std::vector<uint8_t> devmode) {
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        std::vector<KvPrinterSettingsEntry> entries = {{kKvPrinterSettingsName, {'P', 'D', 'F'}},
                                                       {kKvPrinterSettingsDevMode, std::move(devmode)}};
        EXPECT_TRUE(KvPrinterSettingsEncode(entries, bytes, length));
        std::vector<uint8_t> encoded(bytes, bytes + length);
        // The encoder allocates the buffer and leaves it to the caller to free.
        KvMemoryDeallocate(bytes);
        return encoded;
    }

    std::string folder, prints;
    TestPrinter printer;
    std::unique_ptr<KvStack> stack;
};

TEST_F(WinPrinterTest, WithoutAServerThePrinterIsTheDefaultPdfPrinter) {
    KvStringRef name = nullptr;
    ASSERT_TRUE(printer.getPrinterName(name));
    EXPECT_STREQ(KvStringGetCString(name), "PDF");
    KvValueRelease(name);
    KvStringRef names = nullptr;
    ASSERT_TRUE(KvWinPrinterListNames(names));
    EXPECT_STREQ(KvStringGetCString(names), "PDF");
    KvValueRelease(names);
    // Collate, copies and colour; no duplex.
    EXPECT_EQ(printer.getDeviceFeatures(), 7u);
    // Points, 72 to the inch: 612 by 792 is 8.5 by 11 inches.
    KvPrintRectangle rect = printer.getPageRectangle();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 612);
    EXPECT_EQ(rect.bottom, 792);
    // The spooler's query by number: the size first, then the name.
    auto query = reinterpret_cast<BOOL (*)(LPWSTR, DWORD *)>(
        GetProcAddress(LoadLibraryA("winspool.drv"), reinterpret_cast<LPCSTR>(203)));
    ASSERT_NE(query, nullptr);
    // The query is made twice: with no buffer it fails but reports the room needed, then it fills
    // a buffer of that size. The size is in characters, 4 for "PDF" and its NUL.
    DWORD size = 0;
    EXPECT_FALSE(query(nullptr, &size));
    EXPECT_EQ(size, 4u);
    WCHAR buffer[4];
    EXPECT_TRUE(query(buffer, &size));
    EXPECT_EQ(std::u16string(buffer), u"PDF");
    // A printer that is not there is refused and the old one stays.
    KvStringRef other = MakeString("Nowhere");
    printer.setPrinterName(other);
    KvValueRelease(other);
    EXPECT_EQ(Result(), "unknown printer");
    EXPECT_EQ(printer.name(), "PDF");
}

TEST_F(WinPrinterTest, PaperSizesBecomeDriverPapersOrCustomSizes) {
    struct Case {
        int32_t width, height;
        short paper, tenthsWidth, tenthsLength;
    } cases[] = {
        {612, 792, DMPAPER_LETTER, 0, 0},
        {595, 842, DMPAPER_A4, 0, 0},
        {500, 300, 0, 1764, 1058},
    };
    // A size that matches a known paper is given by its number, with both lengths left at 0. Any
    // other goes in tenths of a millimetre: 500 points are 500 * 254 / 72 = 1763.9, so 1764, and
    // 300 points are 1058.3, so 1058.
    for (const Case &c : cases) {
        printer.setPageSize(c.width, c.height);
        printer.sync();
        const DEVMODEW *mode = printer.devmode();
        EXPECT_EQ(mode->dmPaperSize, c.paper) << c.width;
        EXPECT_EQ(mode->dmPaperWidth, c.tenthsWidth) << c.width;
        EXPECT_EQ(mode->dmPaperLength, c.tenthsLength) << c.width;
        // The size in points stays as it was set, with no rounding from the trip through tenths of
        // a millimetre.
        EXPECT_EQ(printer.getPageWidth(), c.width);
        EXPECT_EQ(printer.getPageHeight(), c.height);
    }
}

TEST_F(WinPrinterTest, SettingsDataKeepsTheDevModeAndRefusesDamage) {
    printer.setJobCopies(3);
    std::vector<uint8_t> saved = settings();
    // Another count goes in between, so the 3 read afterwards must come from the saved data.
    printer.setJobCopies(5);
    setSettings(saved);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(printer.getJobCopies(), 3u);

    // A DEVMODEW naming A4 gives its size in points.
    std::string name;
    std::vector<uint8_t> devmode;
    ASSERT_TRUE(KvPrinterSettingsDecodeWindows(saved.data(), uint32_t(saved.size()), name, devmode));
    auto &mode = *reinterpret_cast<DEVMODEW *>(devmode.data());
    mode.dmPaperSize = DMPAPER_A4;
    // dmFields tells which members of a DEVMODEW hold a value, so the paper number needs its bit
    // beside it.
    mode.dmFields |= DM_PAPERSIZE;
    setSettings(settingsWithDevMode(devmode));
    // A4 is 210 by 297 mm, which is 595.3 by 841.9 points, rounded to 595 and 842.
    EXPECT_EQ(printer.getPageWidth(), 595);
    EXPECT_EQ(printer.getPageHeight(), 842);

    std::vector<std::vector<uint8_t>> damaged(4, saved);
    damaged[0][0] = 'X';             // the header
    damaged[1][5] ^= 1;              // the total size
    damaged[2][damaged[2].size() - 1] ^= 0x5A; // the checksum
    // One byte less than the mode had, inside an encoding that is otherwise whole, so the mode's
    // length is all there is to refuse.
    std::vector<uint8_t> shortMode(devmode.begin(), devmode.end() - 1);
    damaged[3] = settingsWithDevMode(shortMode);
    for (size_t k = 0; k < damaged.size(); k++) {
        // The saved data holds 3 copies, so a 7 that survives shows that refused settings changed
        // nothing, not even in part.
        printer.setJobCopies(7);
        setSettings(damaged[k]);
        EXPECT_EQ(Result(), "unknown printer") << k;
        EXPECT_EQ(printer.getJobCopies(), 7u) << k;
    }
}

TEST_F(WinPrinterTest, PrintDialogChoosingAFileAndRanges) {
    KvStandinPrintDialogResponder responder;
    responder.print = [](PRINTDLGEXW &dialog) {
        EXPECT_EQ(dialog.Flags & PD_USEDEVMODECOPIESANDCOLLATE, DWORD(PD_USEDEVMODECOPIESANDCOLLATE));
        EXPECT_EQ(dialog.nMaxPageRanges, 64u);
        // The user picks "Print to file" and pages 2 to 3 (and an empty range).
        auto *names = static_cast<WCHAR *>(GlobalLock(dialog.hDevNames));
        DEVNAMES offsets;
        std::memcpy(&offsets, names, sizeof offsets);
        EXPECT_EQ(std::u16string(names + offsets.wDeviceOffset), u"PDF");
        EXPECT_EQ(std::u16string(names + offsets.wOutputOffset), u"");
        // Moves the output name to the string that follows "PDF" and its NUL, 4 characters on. The
        // printer must read that as output to a file, with no location given.
        offsets.wOutputOffset = WORD(offsets.wDeviceOffset + 4);
        std::memcpy(names, &offsets, sizeof offsets);
        GlobalUnlock(dialog.hDevNames);
        dialog.Flags |= PD_PAGENUMS;
        dialog.lpPageRanges[0] = {2, 3};
        // This range runs backwards and is to be dropped, so of the two ranges the job keeps the
        // first alone.
        dialog.lpPageRanges[1] = {5, 4};
        dialog.nPageRanges = 2;
        dialog.dwResultAction = PD_RESULT_PRINT;
        return S_OK;
    };
    KvStandinPrintDialogSetResponder(responder);
    EXPECT_EQ(printer.printDialog(), 0);
    EXPECT_EQ(printer.getDeviceOutputType(), kKvPrintOutputFile);
    EXPECT_EQ(printer.getDeviceOutputLocation(), nullptr);
    ASSERT_EQ(printer.getJobRangeCount(), 1);
    EXPECT_EQ(printer.getJobRanges()[0].from, 2);
    EXPECT_EQ(printer.getJobRanges()[0].to, 3);

    KvStandinPrintDialogSetResponder({});
    EXPECT_EQ(printer.printDialog(), 1);
}

TEST_F(WinPrinterTest, PageSetupDialogGivesPaperAndMarginsInPoints) {
    KvStandinPrintDialogResponder responder;
    responder.pageSetup = [](PAGESETUPDLGW &dialog, DWORD &) {
        // The dialog works in thousandths of an inch: 612 / 72 * 1000 = 8500. The margins go the
        // other way, so 1000 becomes 72 points and 500 becomes 36.
        EXPECT_EQ(dialog.ptPaperSize.x, 8500); // 612 points
        dialog.rtMargin = {1000, 500, 1000, 500};
        return TRUE;
    };
    KvStandinPrintDialogSetResponder(responder);
    EXPECT_EQ(printer.pageSetup(), 0);
    int32_t margins[4];
    printer.getPageMargins(margins);
    EXPECT_EQ(margins[0], 72);
    EXPECT_EQ(margins[1], 36);
    // FALSE alone does not tell a failure from a dialog that was closed; the error code does, and
    // it makes the answer 2 instead of 1.
    responder.pageSetup = [](PAGESETUPDLGW &, DWORD &r_error) {
        r_error = 0xFFFF; // CDERR_DIALOGFAILURE
        return FALSE;
    };
    KvStandinPrintDialogSetResponder(responder);
    EXPECT_EQ(printer.pageSetup(), 2);
    KvStandinPrintDialogSetResponder({});
    EXPECT_EQ(printer.pageSetup(), 1);
}

TEST_F(WinPrinterTest, JobsGoToTheOutputFileOrTheFileFolder) {
    std::string target = folder + "/card.pdf";
    // The engine is given a path with a drive letter, while the file appears under the host's path
    // without it.
    KvStringRef location = MakeString(("C:" + target).c_str());
    printer.setDeviceOutput(kKvPrintOutputFile, location);
    KvValueRelease(location);
    EXPECT_EQ(printOneCard(), "");
    // One band on the page: one page.
    EXPECT_EQ(PdfPages(target), "1 612 x 792");
    // With the device as output no path is given: the file goes to the print folder and takes its
    // name from the job.
    printer.setDeviceOutput(kKvPrintOutputDevice, nullptr);
    KvStringRef job = MakeString("Report");
    printer.setJobName(job);
    KvValueRelease(job);
    EXPECT_EQ(printOneCard(), "");
    EXPECT_EQ(PdfPages(prints + "/Report.pdf"), "1 612 x 792");
}

TEST_F(WinPrinterTest, ACancelledJobLeavesTheOldFileAsItWas) {
    std::string target = folder + "/kept.pdf";
    // The target exists before the job, so a job that wrote straight into it would have destroyed
    // the old text by the time it is cancelled.
    FILE *old = fopen(target.c_str(), "w");
    ASSERT_NE(old, nullptr);
    fputs("old", old);
    fclose(old);
    KvStringRef location = MakeString(("C:" + target).c_str());
    printer.setDeviceOutput(kKvPrintOutputFile, location);
    KvValueRelease(location);
    KvEngineResultClear();
    printer.openJob();
    printer.printCard(stack->getCards(), nullptr);
    // The cancel comes after a card has been printed, so there is output to throw away. closeJob()
    // still follows, as it does for a job that succeeds.
    printer.cancelJob();
    printer.closeJob();
    EXPECT_EQ(Result(), "Cancel");
    EXPECT_EQ(RunCommand("cat '" + target + "'"), "old");
    // Nothing is left beside it.
    EXPECT_EQ(RunCommand("ls -A '" + folder + "'"), "kept.pdf\nprints\n");
}

// A page of the PDF printer's DC, one point a logical unit as the
// printer's own mapping has it, to replay a context into.
class WinPrintContextTest : public WinPrinterTest {
protected:
    // Opens the document and its first page in the order GDI asks for and leaves dc ready for
    // render(). A test must call end() before it reads the target, because the document is
    // finished by EndDoc. The alignment is set to the baseline, so the y of a text is where its
    // letters stand.
    void begin(const std::string &name) {
        target = folder + "/" + name;
        dc = printer.getDC(true);
        ASSERT_NE(dc, nullptr);
        output = KvStandinWideFromUtf8(target);
        DOCINFOW info = {sizeof(DOCINFOW), u"context", output.c_str(), nullptr, 0};
        ASSERT_GT(StartDocW(dc, &info), 0);
        ASSERT_GT(StartPage(dc), 0);
        SetTextAlign(dc, TA_BASELINE);
    }
    void end() {
        EXPECT_GT(EndPage(dc), 0);
        EXPECT_GT(EndDoc(dc), 0);
    }
    std::string target;
    std::u16string output;
    HDC dc = nullptr;
};

TEST_F(WinPrintContextTest, TextMarksAreDrawnAsText) {
    begin("text.pdf");
    KvWinPrintContext context({0, 0, 300, 100});
    KvFont *font = nullptr;
    ASSERT_TRUE(KvFontCreate(KvNAME("Arial"), 0, 14, font));
    KvStringRef text = MakeString("Printed as text");
    context.setForeground({0, 0, 65535});
    context.drawText(10, 40, text, font, false, 0, 0);
    KvValueRelease(text);
    // Drawing on the context just records marks in a list. The page gets them at render(), so a
    // mark can be examined before that.
    KvMark *mark = context.getRootGroup()->first;
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(context.deviceCanDraw(mark));
    context.render(dc);
    end();
    // Released after render(), since the recorded text mark is drawn with this font.
    KvFontRelease(font);
    // pdftotext finds characters and not pictures of them, so this text proves that the mark was
    // not turned into an image. The form feed at the end closes the page.
    EXPECT_EQ(RunCommand("pdftotext '" + target + "' - 2>/dev/null"), "Printed as text\n\n\f");
    EXPECT_NE(RunCommand("pdffonts '" + target + "' 2>/dev/null").find("LiberationSans"), std::string::npos);
}

TEST_F(WinPrinterTest, ThePrinterTakesOnlyWholeJpegHeaders) {
    HDC dc = printer.getDC(false);
    ASSERT_NE(dc, nullptr);
    // QUERYESCSUPPORT takes the number of another escape as its input and answers whether the
    // printer has it.
    DWORD asked = CHECKJPEGFORMAT;
    EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<const char *>(&asked), 0, nullptr), 1);
    asked = 4120;
    EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<const char *>(&asked), 0, nullptr), 0);
    // SOI, an APP0 segment, then a baseline frame of 20 x 10.
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00,
                                       0x0B, 0x08, 0x00, 0x0A, 0x00, 0x14, 0x01, 0x01, 0x11, 0x00};
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        DWORD answer;
    } cases[] = {
        {"a frame header", jpeg, 1},
        {"cut inside the frame", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 14), 0},
        {"a segment past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0x00}, 0},
        {"no start of image", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}, 0},
        {"a zero width", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x01}, 0},
    };
    for (const Case &c : cases) {
        // Starts as neither 0 nor 1, so an answer that was not written would show. The return
        // value says that the question was taken, also for bad data; the verdict on the data is in
        // the answer.
        DWORD answer = 7;
        EXPECT_EQ(ExtEscape(dc, CHECKJPEGFORMAT, int(c.bytes.size()), reinterpret_cast<const char *>(c.bytes.data()),
                            sizeof answer, reinterpret_cast<char *>(&answer)),
                  1)
            << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

TEST_F(WinPrintContextTest, PlainShapesAreDrawnAsVectors) {
    begin("shapes.pdf");
    KvWinPrintContext context({0, 0, 200, 100});
    context.setForeground({65535, 0, 0});
    context.fillRect({10, 10, 40, 30}, false);
    context.setLineAttributes(4, kKvLineStyleSolid, kKvCapStyleButt, 1);
    context.setForeground({0, 0, 65535});
    context.drawLine(60, 20, 150, 20);
    // The list keeps the order of drawing: the rectangle first, the line as its next.
    KvMark *rectangle = context.getRootGroup()->first;
    ASSERT_EQ(rectangle->kind, kKvMarkRectangle);
    EXPECT_TRUE(context.deviceCanDraw(rectangle));
    EXPECT_TRUE(context.deviceCanDraw(rectangle->next));
    context.render(dc);
    end();
    // The rectangle covers 10 to 50 across and 10 to 40 down, and the line, 4 wide, runs along y
    // 20. The points lie well inside these shapes, and the third is off both, so softened edges do
    // not matter.
    EXPECT_TRUE(Near(PdfPixel(target, 30, 25), 255, 0, 0)) << PdfPixel(target, 30, 25);
    EXPECT_TRUE(Near(PdfPixel(target, 100, 20), 0, 0, 255)) << PdfPixel(target, 100, 20);
    EXPECT_TRUE(Near(PdfPixel(target, 100, 30), 255, 255, 255)) << PdfPixel(target, 100, 30);
    // No picture on the page: both are vectors.
    EXPECT_EQ(RunCommand("pdfimages -list '" + target + "' 2>/dev/null | tail -n +3"), "");
}

TEST_F(WinPrintContextTest, CurvedAndDashedShapesAreDrawnAsVectorsInsideTheirClips) {
    begin("curves.pdf");
    KvWinPrintContext context({0, 0, 300, 100});
    // Channels have 16 bits here: 40960 shows up as 160 in the 8-bit pixel that is read back.
    context.setForeground({0, 40960, 0});
    context.fillRoundRect({10, 10, 60, 40}, 30, false);
    // A quarter from twelve o'clock to nine.
    context.setForeground({65535, 40960, 0});
    // The circle's centre is 110,40. The quarter from 90 to 180 degrees is the upper left one, so
    // 100,30 is filled while 130,30, across the vertical, stays white.
    context.fillArc({80, 10, 60, 60}, 90, 90, false);
    context.setLineAttributes(3, kKvLineStyleSolid, kKvCapStyleButt, 1);
    context.setForeground({65535, 0, 0});
    // The centre is 180,40 and the radius 30. Halfway along the quarter the rim is 21.2 to the
    // right and above, near 201,19; the opposite rim near 160,60 must stay empty.
    context.drawArc({150, 10, 60, 60}, 0, 90, false);
    // An oval cut at its middle by the clip.
    context.save();
    // The clip ends at x 250 and the oval would reach 280, so 240,40 is blue and 260,40 is white.
    // save() and restore() keep the clip to this one shape, as the line below needs the full
    // width.
    context.clipToRect({220, 10, 30, 60});
    context.setForeground({0, 0, 65535});
    context.fillArc({220, 10, 60, 60}, 0, 360, false);
    context.restore();
    // Ten on and ten off from x 10: the dash covers 10 to 20 and the gap 20 to 30, which the
    // points at 15 and 25 check.
    const uint8_t dashes[] = {10, 10};
    context.setDashes(0, dashes, 2);
    context.setLineAttributes(4, kKvLineStyleDashed, kKvCapStyleButt, 1);
    context.setForeground({0, 0, 0});
    context.drawLine(10, 90, 290, 90);
    int marks = 0;
    for (KvMark *mark = context.getRootGroup()->first; mark != nullptr; mark = mark->next, marks++)
        EXPECT_TRUE(context.deviceCanDraw(mark)) << "mark " << marks;
    // One mark for each of the five shapes: saving, clipping and restoring add none to this list.
    EXPECT_EQ(marks, 5);
    context.render(dc);
    end();
    struct Probe {
        int x, y, red, green, blue;
    } probes[] = {
        {40, 25, 0, 160, 0},      {11, 11, 255, 255, 255},  // inside, and a corner left out
        {100, 30, 255, 160, 0},   {130, 30, 255, 255, 255}, // the quarter, and the next one
        {201, 19, 255, 0, 0},     {160, 60, 255, 255, 255}, // the arc's rim, and no other
        {240, 40, 0, 0, 255},     {260, 40, 255, 255, 255}, // the oval up to its clip
        {15, 90, 0, 0, 0},        {25, 90, 255, 255, 255},  // a dash, and a gap
    };
    for (const Probe &probe : probes)
        EXPECT_TRUE(Near(PdfPixel(target, probe.x, probe.y), probe.red, probe.green, probe.blue))
            << probe.x << "," << probe.y << ": " << PdfPixel(target, probe.x, probe.y);
    EXPECT_EQ(RunCommand("pdfimages -list '" + target + "' 2>/dev/null | tail -n +3"), "");
}

TEST_F(WinPrintContextTest, WhatAPenCannotTakeGoesToABand) {
    // Nothing is rendered here and no page is opened: the test records four marks and asks
    // deviceCanDraw about each in the order of drawing.
    KvWinPrintContext context({0, 0, 100, 100});
    // Seventeen lengths are more than a user style holds.
    const uint8_t dashes[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    context.setDashes(0, dashes, 17);
    context.setLineAttributes(2, kKvLineStyleDashed, kKvCapStyleButt, 1);
    context.drawArc({10, 10, 50, 50}, 0, 90, false);
    // Sixteen are not; a list of zeros is a solid pen.
    context.setDashes(0, dashes, 16);
    context.drawRoundRect({10, 10, 50, 50}, 8, false);
    const uint8_t zeros[2] = {0, 0};
    context.setDashes(0, zeros, 2);
    context.drawLine(0, 0, 50, 50);
    context.setDashes(0, nullptr, 0);
    // The dashes are emptied and the line is solid again, so the bit added to the cap style is the
    // one thing left that can cause a refusal.
    context.setLineAttributes(2, kKvLineStyleSolid, kKvCapStyleButt | 0x04, 1);
    context.drawLine(0, 0, 50, 50);
    KvMark *mark = context.getRootGroup()->first;
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(context.deviceCanDraw(mark));
    EXPECT_TRUE(context.deviceCanDraw(mark->next));
    EXPECT_TRUE(context.deviceCanDraw(mark->next->next));
    // Arrows.
    EXPECT_FALSE(context.deviceCanDraw(mark->next->next->next));
}

TEST_F(WinPrintContextTest, PathMarksArePrintedThroughABand) {
    begin("path.pdf");
    KvWinPrintContext context({0, 0, 100, 100});
    context.setForeground({65535, 0, 0});
    KvPoint triangle[] = {{10, 10}, {90, 10}, {50, 90}};
    KvPath *path = KvPathCreatePolygon(triangle, 3, false);
    context.fillPath(path, true);
    path->release();
    KvMark *mark = context.getRootGroup()->first;
    ASSERT_EQ(mark->kind, kKvMarkPath);
    // A false answer sends the mark through a band; it must still appear on the page, which the
    // pixels below check.
    EXPECT_FALSE(context.deviceCanDraw(mark));
    context.render(dc);
    end();
    // At y 30 the triangle reaches from x 20 to x 80, so 50,30 is well inside it, while 5,95 is
    // below its tip at y 90.
    EXPECT_TRUE(Near(PdfPixel(target, 50, 30), 255, 0, 0)) << PdfPixel(target, 50, 30);
    EXPECT_TRUE(Near(PdfPixel(target, 5, 95), 255, 255, 255)) << PdfPixel(target, 5, 95);
}

} // namespace
