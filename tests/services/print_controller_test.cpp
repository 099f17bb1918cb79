// The print controller over a printer double whose device logs each call:
// card layout, page ranges, the circular card order, the current card
// while printing, the job name, failures, page furniture, which settings
// mark the platform's settings stale, and the native dialogs' answers.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/services/printing/print_controller.h"
#include "foundation/kv_string.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/stack_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Writes the four edges, not a position and a size, so a 400 x 300 card at 72,72 reads
// "72,72,472,372". %g drops trailing zeros, which keeps whole coordinates free of decimals in the
// expected logs.
std::string Text(const KvPrintRectangle &r) {
    char text[96];
    snprintf(text, sizeof text, "%g,%g,%g,%g", r.left, r.top, r.right, r.bottom);
    return text;
}

// Logs every device call with the stack's current card (by position)
// and whether messages were locked; chosen operations answer chosen results.
class LoggingDevice : public KvPrintDevice {
public:
    // The log is held by reference because it has to outlive the device, which platformEndJob
    // deletes. The stack may be null, and beginCard then leaves the current card out of its entry.
    LoggingDevice(Log &log, KvStack *stack) : m_log(log), m_stack(stack) {}
    const char *errorText() override { return ""; }
    KvPrintResult cancel() override { return note("cancel", kKvPrintResultCancelled); }
    KvPrintResult finishPage() override { return note("finishPage", finishPageResult); }
    KvPrintResult beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                            KvDrawingContext *&r_context) override {
        // One pixel is enough, since nothing looks at what is drawn. The context goes out through
        // r_context and comes back to endCard, which deletes it, so each successful beginCard
        // needs its endCard.
        r_context = new KvGraphicsContext(1, 1, true);
        std::string entry = "card " + Text(source) + " -> " + Text(destination);
        // The current card and the message lock are sampled during the call. A look at them after
        // printing would not do, because the controller has put both back by then.
        if (m_stack != nullptr)
            entry += " current " + std::to_string(position()) + (g_lockMessages ? " locked" : "");
        return note(entry, kKvPrintResultSuccess);
    }
    KvPrintResult endCard(KvDrawingContext *context) override {
        delete context;
        return note("endCard", kKvPrintResultSuccess);
    }
    KvPrintResult addAnchor(const char *name, double x, double y) override {
        return note("anchor " + std::string(name) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)),
                    kKvPrintResultSuccess);
    }
    KvPrintResult addLink(const char *target, const KvPrintRectangle &area, int32_t type) override {
        return note("link " + std::string(target) + " " + Text(area) + " " + std::to_string(type),
                    kKvPrintResultSuccess);
    }
    KvPrintResult addBookmark(const char *title, double, double, int32_t depth, bool closed) override {
        return note("bookmark " + std::string(title) + " " + std::to_string(depth) + (closed ? " closed" : " open"),
                    kKvPrintResultSuccess);
    }
    // The one answer a test can choose. The printer double sets it when the job begins.
    KvPrintResult finishPageResult = kKvPrintResultSuccess;

private:
    KvPrintResult note(const std::string &entry, KvPrintResult result) {
        m_log.push_back(entry);
        return result;
    }
    // Counts from 1, so the first card is "current 1". The walk stops only at the current card,
    // which therefore has to be in this stack's list.
    int position() {
        int index = 1;
        KvCard *first = m_stack->getCards();
        for (KvCard *card = first; card != m_stack->getCurrentCard(); card = static_cast<KvCard *>(card->Next()))
            index += 1;
        return index;
    }
    Log &m_log;
    KvStack *m_stack;
};

// Stands in for the platform half of the controller. The log and the job name live here rather
// than in the device, because a device lasts for one job only. Successive jobs append to the same
// log, so a test comparing a second job clears it first.
class LoggingPrinter : public KvPrintController {
public:
    Log log;
    KvStack *stack = nullptr;
    int32_t dialogAnswer = 0;
    KvPrintResult finishPageResult = kKvPrintResultSuccess;
    std::string jobName;

protected:
    void platformInitialize() override {}
    void platformFinalize() override {}
    bool platformSelectPrinter(const char *) override { return true; }
    bool platformLoadSettings(const uint8_t *, uint32_t) override { return true; }
    char *platformPrinterName() override { return nullptr; }
    bool platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) override {
        r_bytes = nullptr;
        r_length = 0;
        return true;
    }
    // Clearing the flag is what makes a sync visible: without it areSettingsChanged would stay
    // true after getDeviceFeatures, and the settings test could not tell which setter raised it.
    void platformSync() override { clearSettingsChanged(); }
    int32_t platformPrinterDialog(bool, uintptr_t) override { return dialogAnswer; }
    int32_t platformPageSetupDialog(bool, uintptr_t) override { return dialogAnswer; }
    KvPrintResult platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) override {
        jobName = KvStringGetCString(name);
        LoggingDevice *device = new LoggingDevice(log, stack);
        // The answer is copied at the start of the job, so a test has to set the printer's
        // finishPageResult before the job opens; a later change would not reach this device.
        device->finishPageResult = finishPageResult;
        r_device = device;
        log.push_back("begin");
        return kKvPrintResultSuccess;
    }
    KvPrintResult platformEndJob(KvPrintDevice *device) override {
        delete device;
        log.push_back("end");
        return kKvPrintResultSuccess;
    }
};

// Reports feature 3 and no other. The dialog test installs it as g_screen for as long as it runs.
class FeatureScreen : public KvScreen {
public:
    bool hasFeature(uint32_t feature) override { return feature == 3; }
};

// Reads the engine's result as text, with no result counting as "". The cast is unconditional, so
// it fits only where the result is a string or nothing.
std::string Result() {
    KvValueRef value = KvEngineResultGet();
    return value == nullptr ? "" : KvStringGetCString(static_cast<KvStringRef>(value));
}

class PrintControllerTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        printer.initialize();
        KvEngineResultClear();
    }
    // The printer is finished while the stack it points to still exists, and g_defaultStack is
    // cleared before the stack it may refer to is destroyed. The base fixture goes last because
    // the stack was made on top of it.
    void TearDown() override {
        printer.resetJob();
        printer.finalize();
        KvEngineResultClear();
        KvObjectHandleClear(g_defaultStack);
        stack.reset();
        StackFixture::TearDown();
    }
    // Three cards of 400 x 300, the first current.
    void makeCards(uint32_t count = 3) {
        stack.reset(makeStack("Cards", count));
        KvCard *card = stack->getCards();
        for (uint32_t i = 0; i < count; i++, card = static_cast<KvCard *>(card->Next()))
            card->setSize(400, 300);
        // A borrowed pointer; the fixture's unique_ptr owns the stack. A test that never calls
        // makeCards leaves it null.
        printer.stack = stack.get();
    }
    // Indexes count from 0 while the log's positions count from 1, so card(2) is the one logged as
    // "current 3".
    KvCard *card(uint32_t index) { return cardAt(stack.get(), index); }

    LoggingPrinter printer;
    std::unique_ptr<KvStack> stack;
};

TEST_F(PrintControllerTest, ThreeCardsAreLaidOutByRowsOrColumnsAtEachScale) {
    struct Case {
        const char *name;
        bool rowsFirst;
        double scale;
        int32_t rowSpacing, columnSpacing;
        Log expected;
    };
    // At full size two cards side by side need 400 + 36 + 400 = 836, more than the 612 wide page,
    // so both orders stack them: the second starts at 72 + 300 + 36 = 408 and the third needs a
    // new page. At half size a card is 200 x 150 and two fit across, so the orders differ: the
    // second goes to x 72 + 200 + 36 = 308 or to y 72 + 150 + 36 = 258. The last page has no
    // finishPage of its own; the end of the job follows directly.
    const Case cases[] = {
        {"rows first", true, 1, 36, 36,
         {"begin", "card 0,0,400,300 -> 72,72,472,372 current 1 locked", "endCard",
          "card 0,0,400,300 -> 72,408,472,708 current 2 locked", "endCard", "finishPage",
          "card 0,0,400,300 -> 72,72,472,372 current 3 locked", "endCard", "end"}},
        {"columns first", false, 1, 36, 36,
         {"begin", "card 0,0,400,300 -> 72,72,472,372 current 1 locked", "endCard",
          "card 0,0,400,300 -> 72,408,472,708 current 2 locked", "endCard", "finishPage",
          "card 0,0,400,300 -> 72,72,472,372 current 3 locked", "endCard", "end"}},
        {"rows first at half size", true, 0.5, 36, 36,
         {"begin", "card 0,0,400,300 -> 72,72,272,222 current 1 locked", "endCard",
          "card 0,0,400,300 -> 308,72,508,222 current 2 locked", "endCard",
          "card 0,0,400,300 -> 72,258,272,408 current 3 locked", "endCard", "end"}},
        {"columns first at half size", false, 0.5, 36, 36,
         {"begin", "card 0,0,400,300 -> 72,72,272,222 current 1 locked", "endCard",
          "card 0,0,400,300 -> 72,258,272,408 current 2 locked", "endCard",
          "card 0,0,400,300 -> 72,444,272,594 current 3 locked", "endCard", "end"}},
        // Rows 10 apart, columns 50 apart.
        {"gutters 10,50 rows first", true, 0.5, 10, 50,
         {"begin", "card 0,0,400,300 -> 72,72,272,222 current 1 locked", "endCard",
          "card 0,0,400,300 -> 322,72,522,222 current 2 locked", "endCard",
          "card 0,0,400,300 -> 72,232,272,382 current 3 locked", "endCard", "end"}},
        {"gutters 10,50 columns first", false, 0.5, 10, 50,
         {"begin", "card 0,0,400,300 -> 72,72,272,222 current 1 locked", "endCard",
          "card 0,0,400,300 -> 72,232,272,382 current 2 locked", "endCard",
          "card 0,0,400,300 -> 72,392,272,542 current 3 locked", "endCard", "end"}},
    };
    makeCards();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The printer keeps its log and its layout from one case to the next, so each case clears
        // the first and sets all three parts of the second.
        printer.log.clear();
        printer.setLayoutRowsFirst(c.rowsFirst);
        printer.setLayoutScale(c.scale);
        printer.setLayoutSpacing(c.rowSpacing, c.columnSpacing);
        // No job is open here, so printAllCards opens and closes one itself, which is where
        // "begin" and "end" in each expected log come from.
        printer.printAllCards(stack.get(), false, nullptr);
        EXPECT_EQ(printer.log, c.expected);
        EXPECT_EQ(stack->getCurrentCard(), card(0));
        EXPECT_FALSE(g_lockMessages);
    }
}

TEST_F(PrintControllerTest, PagesOutsideTheRangesAreNeitherDrawnNorEndedButStillCounted) {
    makeCards();
    KvRange range = {2, 3};
    // The range takes in pages 2 and 3. Two full-size cards fit on a page, so cards 1 and 2 fall
    // on page 1 and leave no trace, and card 3 is the first one drawn.
    printer.setJobRanges(1, &range);
    // The explicit job encloses the one printAllCards would open, so the page stays open after the
    // cards and the anchor lands on the same page 2.
    printer.openJob();
    printer.printAllCards(stack.get(), false, nullptr);
    EXPECT_EQ(printer.getPageNumber(), 2u);
    printer.makeAnchor(KvSTR("here"), {5, 6});
    printer.ejectPage();
    // This is page 3. The rectangle is given as position and size, so {1, 2, 3, 4} is logged with
    // the edges 1,2,4,6. The 2 after it in the log is the link type.
    printer.makeLink(KvSTR("there"), {1, 2, 3, 4}, kKvPrintLinkUrl);
    printer.makeBookmark(KvSTR("mark"), {0, 0}, 1, true);
    printer.ejectPage();
    // The second eject moved on to page 4, past the range, so this anchor must not appear in the
    // log.
    printer.makeAnchor(KvSTR("gone"), {5, 6});
    printer.closeJob();
    EXPECT_EQ(printer.log, (Log{"begin", "card 0,0,400,300 -> 72,72,472,372 current 3 locked", "endCard",
                                "anchor here 5,6", "finishPage", "link there 1,2,4,6 2", "bookmark mark 1 closed",
                                "finishPage", "end"}));
}

TEST_F(PrintControllerTest, AllCardsStartAtTheCurrentOneAndWrapAroundMarkedOnlyToo) {
    makeCards(4);
    stack->setCurrentCard(card(2));
    printer.setLayoutScale(0.25);
    printer.printAllCards(stack.get(), false, nullptr);
    Log order;
    // Keeps just the order of the cards: rfind at position 0 tests whether the entry starts with
    // "card", and the substring drops the geometry, so the check does not depend on where the
    // quarter-size cards land.
    for (const std::string &entry : printer.log)
        if (entry.rfind("card", 0) == 0)
            order.push_back(entry.substr(entry.find("current")));
    EXPECT_EQ(order, (Log{"current 3 locked", "current 4 locked", "current 1 locked", "current 2 locked"}));

    // The current card, the third, stays unmarked. The walk still starts from it, finds nothing to
    // print in cards 3 and 4, and wraps round to 1 and 2.
    card(0)->setMarked(true);
    card(1)->setMarked(true);
    printer.log.clear();
    order.clear();
    printer.printAllCards(stack.get(), true, nullptr);
    for (const std::string &entry : printer.log)
        if (entry.rfind("card", 0) == 0)
            order.push_back(entry.substr(entry.find("current")));
    EXPECT_EQ(order, (Log{"current 1 locked", "current 2 locked"}));
    EXPECT_EQ(stack->getCurrentCard(), card(2));
}

TEST_F(PrintControllerTest, ANonCurrentCardPrintsAsCurrentWithMessagesLockedAndTheCurrentCardReturns) {
    makeCards();
    // Both rectangles are position and size: the source {10, 20, 100, 50} ends at 110,70 and the
    // destination {72, 72, 200, 100} at 272,172. Card 3 is current only for the drawing, and card
    // 1 is current again afterwards.
    printer.printCardRegion(card(2), {10, 20, 100, 50}, {72, 72, 200, 100});
    EXPECT_EQ(printer.log, (Log{"begin", "card 10,20,110,70 -> 72,72,272,172 current 3", "endCard", "end"}));
    EXPECT_EQ(stack->getCurrentCard(), card(0));
    EXPECT_FALSE(g_lockMessages);
}

TEST_F(PrintControllerTest, TheJobIsNamedByTheTitleElseTheDefaultStacksTitleOrName) {
    // The name is settled when a job begins, so each check needs its own open and close. Each step
    // adds a stronger source and leaves the weaker ones in place: nothing, the stack's name, its
    // title, then the name set for the job.
    printer.openJob();
    printer.closeJob();
    EXPECT_EQ(printer.jobName, "") << "no default stack";
    makeCards(1);
    KvObjectHandleAssign(g_defaultStack, stack.get());
    printer.openJob();
    printer.closeJob();
    EXPECT_EQ(printer.jobName, "Cards");
    stack->setTitle(KvSTR("Card Deck"));
    printer.openJob();
    printer.closeJob();
    EXPECT_EQ(printer.jobName, "Card Deck");
    printer.setJobName(KvSTR("Report"));
    printer.openJob();
    printer.closeJob();
    EXPECT_EQ(printer.jobName, "Report");
}

TEST_F(PrintControllerTest, AFailedPageEndsTheDeviceAtOnceAndLaterOutputIsIgnored) {
    makeCards();
    // Has to come before openJob, since the device receives its answer when it is created.
    printer.finishPageResult = kKvPrintResultError;
    printer.openJob();
    printer.ejectPage();
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(printer.getJobStatus(), kKvPrintJobFailed);
    // The job is still open by count but has failed, so neither the cards nor the anchor reach the
    // log, and closeJob adds no second "end". The close resets the status but keeps the result
    // text for the script.
    printer.printAllCards(stack.get(), false, nullptr);
    printer.makeAnchor(KvSTR("a"), {1, 1});
    printer.closeJob();
    EXPECT_EQ(printer.log, (Log{"begin", "finishPage", "end"}));
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(printer.getJobStatus(), kKvPrintJobRunning) << "the next job starts clean";
}

TEST_F(PrintControllerTest, ACancelledJobStaysOpenIgnoringOutputUntilItsLastClose) {
    makeCards();
    // The second open only raises the depth: the log shows a single "begin". Cancelling leaves the
    // depth at 2, so both closes are still needed, and the card printed between them is dropped.
    printer.openJob();
    printer.openJob();
    printer.cancelJob();
    EXPECT_EQ(Result(), "Cancel");
    EXPECT_EQ(printer.getJobDepth(), 2u);
    printer.printCard(card(0), nullptr);
    printer.closeJob();
    printer.closeJob();
    EXPECT_EQ(printer.log, (Log{"begin", "cancel", "end"}));
    EXPECT_EQ(Result(), "Cancel");
}

TEST_F(PrintControllerTest, OnlyTheSettingsThePlatformUsesMarkThemChanged) {
    struct Case {
        const char *name;
        void (*change)(KvPrintController &);
        bool marks;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of the struct.
    // 612 x 792 is the size a reset printer already has, so setting it again changes nothing and
    // must not raise the flag.
    const Case cases[] = {
        {"paper size", [](KvPrintController &p) { p.setPageSize(595, 842); }, true},
        {"the same paper size", [](KvPrintController &p) { p.setPageSize(612, 792); }, false},
        {"orientation", [](KvPrintController &p) { p.setPageOrientation(2); }, true},
        {"paper scale", [](KvPrintController &p) { p.setPageScale(2); }, true},
        {"copies", [](KvPrintController &p) { p.setJobCopies(2); }, true},
        {"collate", [](KvPrintController &p) { p.setJobCollate(true); }, true},
        {"duplex", [](KvPrintController &p) { p.setJobDuplex(1); }, true},
        {"margins", [](KvPrintController &p) { p.setPageMargins({1, 2, 3, 4}); }, false},
        {"colour", [](KvPrintController &p) { p.setJobColor(false); }, false},
        {"layout scale", [](KvPrintController &p) { p.setLayoutScale(2); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the defaults back, so that a size or scale left by the row before cannot turn a
        // change into none.
        printer.resetJob();
        EXPECT_TRUE(printer.areSettingsChanged()) << "a fresh printer must sync";
        // Called for its side effect: it syncs the settings, which clears the flag. Without this
        // step the flag would still be up from the reset, and the rows expecting true would prove
        // nothing.
        printer.getDeviceFeatures();
        EXPECT_FALSE(printer.areSettingsChanged());
        c.change(printer);
        EXPECT_EQ(printer.areSettingsChanged(), c.marks);
    }
}

TEST_F(PrintControllerTest, NativeDialogAnswersBecomeResultTexts) {
    FeatureScreen screen;
    KvScreen *old = g_screen;
    // The global points at a local object from here on, so it has to be put back before the test
    // returns. The checks below are EXPECTs, which do not leave early and skip that.
    g_screen = &screen;
    bool oldSelector = g_systemPrintSelector;
    g_systemPrintSelector = true;
    struct Case {
        int32_t answer;
        bool succeeds;
        const char *text;
    };
    // A cancelled dialog, or one that cannot be opened, still counts as a successful call and is
    // told apart by its text. Only the unknown answer 5 makes the call fail, and its text is not
    // looked at.
    const Case cases[] = {
        {0, true, ""}, {1, true, "cancel"}, {2, true, "unable to open dialog"}, {5, false, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        printer.dialogAnswer = c.answer;
        for (bool pageSetup : {false, true}) {
            const char *text = nullptr;
            bool ok = pageSetup ? printer.pageSetupDialog(false, text) : printer.printerSetupDialog(false, text);
            EXPECT_EQ(ok, c.succeeds);
            if (c.succeeds)
                EXPECT_STREQ(text, c.text);
        }
    }
    // dialogAnswer is still 5 from the last case, which would make the call fail. The true result
    // below shows that with the selector off the native dialog is not asked.
    g_systemPrintSelector = false;
    const char *text = nullptr;
    EXPECT_TRUE(printer.printerSetupDialog(false, text));
    EXPECT_STREQ(text, "non-system page setup dialogs not supported");
    g_systemPrintSelector = oldSelector;
    g_screen = old;
}

} // namespace
