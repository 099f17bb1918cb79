// halvex-win's answer and ask dialogs over the stand-in's common dialogs,
// answered by a responder as a user would: the filters, where a dialog
// starts, what comes back, cancels, the older dialogs' hook and folder
// browser, colours, and the mouse messages a dialog leaves behind. Each
// dialog case runs on both version paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/platform_dialogs.h"
#include "engine/core/system_interface.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_dialog_filters.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_common_dialogs.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_user.h"

namespace {

// Shows each zero as a bar, so a filter's embedded terminators can be compared as plain text. The
// cast keeps only the low byte, which is enough for the ASCII used here.
std::string Narrow(const std::u16string &text) {
    std::string narrow;
    for (char16_t unit : text)
        narrow.push_back(unit == 0 ? '|' : char(unit));
    return narrow;
}

// Turns each byte into one UTF-16 unit, which is right for ASCII only.
std::u16string Widen(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// The string returned belongs to the caller; the tests put each one into a KvAutoString, which
// releases it.
KvStringRef Text(const std::string &text) {
    KvStringRef string = nullptr;
    KvStringCreateWithCString(text.c_str(), string);
    return string;
}

// Null gets a visible text, so a missing result fails the comparison instead of being read
// through.
std::string Utf8(KvStringRef string) {
    return string != nullptr ? KvStringGetCString(string) : "<none>";
}

TEST(WinDialogFilters, PlainFiltersAreLabelAndPatternPairs) {
    // A comma and a line break both part label from pattern, and a filter without either serves as
    // its own label. Each text ends in a zero and the list in one more, hence the double bar at
    // the end.
    struct Case {
        const char *filter;
        const char *built;
    } cases[] = {
        {"", "All Files (*.*)|*.*||"},
        {"*.txt", "*.txt|*.txt||"},
        {"Text,*.txt", "Text|*.txt||"},
        {"Text\n*.txt", "Text|*.txt||"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(Narrow(KvWinPlainFilter(Widen(c.filter))), c.built);
    }
}

TEST(WinDialogFilters, TypesGiveOnePatternListEach) {
    struct Case {
        // A type is a label, then its extensions, then a field that does not reach the filter.
        // "Text|txt,text" gives "*.txt;*.text", while a type with no extensions gives "*.*". Empty
        // types are skipped, and if none remain a single "All Files" entry stands in.
        std::vector<std::u16string> types;
        const char *built;
    } cases[] = {
        {{u"Text|txt,text", u"All|"}, "Text|*.txt;*.text|All|*.*||"},
        {{u"Docs"}, "Docs|*.*||"},
        {{u"", u"Pictures|png|PNGf"}, "Pictures|*.png||"},
        {{u"", u""}, "All Files|*.*||"},
        {{}, "All Files|*.*||"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.built);
        EXPECT_EQ(Narrow(KvWinTypesFilter(c.types)), c.built);
    }
}

// The folder of the process, in Windows and engine forms.
struct Scratch {
    std::string posix;
    std::u16string windows;
    // The engine's form has the drive in front and forward slashes, as in C:/tmp/..., and is what
    // the dialogs are expected to return.
    std::string engine;
};

// The parameter picks the version path: true for the dialog objects, false for the older calls
// that version 5.1 leads to.
class WinDialogsTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        KvStandinDialogsReset();
        // Points at the fixture's own member, so TearDown has to clear it before the fixture is
        // destroyed.
        g_systemInterface = &system;
        // A writable array, because mkdtemp writes the name it chose over the X's.
        char folder[] = "/tmp/win-dialogs-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        scratch.posix = folder;
        ASSERT_EQ(mkdir((scratch.posix + "/data").c_str(), 0700), 0);
        scratch.windows = KvStandinWindowsPath(scratch.posix);
        scratch.engine = "C:" + scratch.posix;
        // Only the older path changes the version. The other relies on the 10.0 that TearDown
        // restores after each test.
        if (!GetParam())
            KvStandinSetVersion(5, 1);
    }
    void TearDown() override {
        KvStandinSetVersion(10, 0);
        KvStandinDialogsReset();
        g_systemInterface = nullptr;
        std::string command = "rm -rf '" + scratch.posix + "'";
        EXPECT_EQ(system_(command), 0);
    }
    // Inside the fixture the name "system" means the member below, so the C function needs this
    // qualified wrapper.
    static int system_(const std::string &command) { return ::system(command.c_str()); }

    // Answers every dialog as given.
    void answerWith(KvStandinDialogAnswer answer) {
        KvStandinDialogSetResponder(
            [answer](const KvStandinDialogRequest &, KvStandinDialogAnswer &r_answer) { r_answer = answer; });
    }
    std::u16string windowsPath(const std::string &leaf) { return scratch.windows + u"\\" + Widen(leaf); }
    // At least one dialog must have been shown. The reference is to the request that was last at
    // that moment, so tests ask again after showing another.
    const KvStandinDialogRequest &lastShown() { return KvStandinDialogsShown().back(); }

    KvWinSystem system;
    Scratch scratch;
};

TEST_P(WinDialogsTest, TwoFilesChosenInAnOpenDialogAreTwoLines) {
    KvStandinDialogAnswer answer;
    answer.ok = true;
    answer.paths = {windowsPath("a.txt"), windowsPath("b.txt")};
    answerWith(answer);
    KvAutoString prompt(Text("Open")), filter(Text("*.txt")), path, type;
    ASSERT_TRUE(KvPlatformAnswerFile(kKvEmptyString, prompt, filter, nullptr, kKvPlatformDialogMultiple,
                                     path.OutRef(), type.OutRef()));
    // The paths are joined by a line break, with none after the last, and come back in the
    // engine's form.
    EXPECT_EQ(Utf8(path), scratch.engine + "/a.txt\n" + scratch.engine + "/b.txt");
    EXPECT_EQ(type.Get(), nullptr);
    const KvStandinDialogRequest &shown = lastShown();
    // Confirms that the version set in SetUp really led to the path this parameter stands for.
    EXPECT_EQ(shown.objects, GetParam());
    EXPECT_EQ(shown.kind, KvStandinDialogRequest::kOpen);
    EXPECT_EQ(shown.title, u"Open");
    ASSERT_EQ(shown.fileTypes.size(), 1u);
    EXPECT_EQ(shown.fileTypes[0], std::make_pair(std::u16string(u"*.txt"), std::u16string(u"*.txt")));
    // The two interfaces have their own flag values for the same choice, so the expected bit
    // depends on the path.
    DWORD multiple = GetParam() ? DWORD(FOS_ALLOWMULTISELECT) : DWORD(OFN_ALLOWMULTISELECT);
    EXPECT_EQ(shown.options & multiple, multiple);
}

TEST_P(WinDialogsTest, ASaveDialogStartsInTheFolderOfItsInitialPathWithItsName) {
    KvStandinDialogAnswer answer;
    answer.ok = true;
    answer.paths = {windowsPath("data\\report.txt")};
    answerWith(answer);
    // The initial path mixes the engine's drive form with backslashes. Only the folder exists;
    // report.txt does not, so the path is split into the folder to start in and the name to offer.
    KvAutoString prompt(Text("Save as")), initial(Text(scratch.engine + "\\data\\report.txt")), path, type;
    ASSERT_TRUE(KvPlatformAskFile(kKvEmptyString, prompt, kKvEmptyString, initial, 0, path.OutRef(), type.OutRef()));
    EXPECT_EQ(Utf8(path), scratch.engine + "/data/report.txt");
    const KvStandinDialogRequest &shown = lastShown();
    EXPECT_EQ(shown.kind, KvStandinDialogRequest::kSave);
    EXPECT_EQ(shown.folder, windowsPath("data"));
    EXPECT_EQ(shown.fileName, u"report.txt");
    DWORD overwrite = GetParam() ? DWORD(FOS_OVERWRITEPROMPT) : DWORD(OFN_OVERWRITEPROMPT);
    EXPECT_EQ(shown.options & overwrite, overwrite);
    // A folder that is there is where it starts, with no name.
    KvAutoString folder(Text(scratch.engine + "/data")), again, againType;
    ASSERT_TRUE(KvPlatformAskFile(kKvEmptyString, prompt, kKvEmptyString, folder, 0, again.OutRef(),
                                  againType.OutRef()));
    EXPECT_EQ(lastShown().folder, windowsPath("data"));
    EXPECT_EQ(lastShown().fileName, u"");
}

TEST_P(WinDialogsTest, TheChosenTypesLabelComesBack) {
    KvStandinDialogAnswer answer;
    answer.ok = true;
    answer.paths = {windowsPath("x.any")};
    // Counted from one, as the dialogs do, so 2 is the second type, "All".
    answer.typeIndex = 2;
    answerWith(answer);
    KvAutoString prompt(Text("Open")), text(Text("Text|txt,text")), all(Text("All|")), path, type;
    KvStringRef types[] = {text, all};
    ASSERT_TRUE(KvPlatformAnswerFileWithTypes(kKvEmptyString, prompt, types, 2, nullptr, 0, path.OutRef(),
                                              type.OutRef()));
    EXPECT_EQ(Utf8(path), scratch.engine + "/x.any");
    EXPECT_EQ(Utf8(type), "All");
    const KvStandinDialogRequest &shown = lastShown();
    ASSERT_EQ(shown.fileTypes.size(), 2u);
    EXPECT_EQ(shown.fileTypes[0].second, u"*.txt;*.text");
    EXPECT_EQ(shown.fileTypes[1].second, u"*.*");
}

TEST_P(WinDialogsTest, CancellingOrNobodyToAskGivesNoPath) {
    for (bool responder : {true, false}) {
        SCOPED_TRACE(responder);
        // An empty answer is a user who cancels, and no responder is nobody there to answer. Both
        // must look the same to the caller: the calls succeed and the results stay null.
        if (responder)
            answerWith(KvStandinDialogAnswer());
        else
            KvStandinDialogSetResponder(nullptr);
        KvAutoString prompt(Text("Open")), path, type, folder;
        ASSERT_TRUE(KvPlatformAnswerFile(kKvEmptyString, prompt, kKvEmptyString, nullptr, 0, path.OutRef(),
                                         type.OutRef()));
        EXPECT_EQ(path.Get(), nullptr);
        EXPECT_EQ(type.Get(), nullptr);
        ASSERT_TRUE(KvPlatformAnswerFolder(kKvEmptyString, prompt, nullptr, 0, folder.OutRef()));
        EXPECT_EQ(folder.Get(), nullptr);
        // Starts as true, so that false afterwards shows the call wrote it.
        bool chosen = true;
        KvColor color{};
        ASSERT_TRUE(KvPlatformChooseColor(kKvEmptyString, KvColor{}, false, chosen, color));
        EXPECT_FALSE(chosen);
    }
}

TEST_P(WinDialogsTest, AFolderIsChosenFromWhereItStarts) {
    KvStandinDialogAnswer answer;
    answer.ok = true;
    answer.paths = {windowsPath("data")};
    answerWith(answer);
    KvAutoString prompt(Text("Where?")), initial(Text(scratch.engine)), path;
    ASSERT_TRUE(KvPlatformAnswerFolder(kKvEmptyString, prompt, initial, 0, path.OutRef()));
    EXPECT_EQ(Utf8(path), scratch.engine + "/data");
    const KvStandinDialogRequest &shown = lastShown();
    EXPECT_EQ(shown.kind, KvStandinDialogRequest::kFolder);
    EXPECT_EQ(shown.folder, scratch.windows);
    // Dialog objects are done here; what follows concerns the older folder browser alone.
    if (GetParam()) {
        EXPECT_EQ(shown.options & FOS_PICKFOLDERS, DWORD(FOS_PICKFOLDERS));
        return;
    }
    // The older browser shows the selection as its status, and starts in
    // the last folder chosen when given none.
    EXPECT_EQ(shown.statusText, KvStandinUtf8FromWide(windowsPath("data")));
    EXPECT_EQ(shown.options, DWORD(BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE));
    // Shell 4.71 is too old for the new dialog style, so the second call must leave out
    // BIF_NEWDIALOGSTYLE. Its initial folder is null, so it starts in "data", chosen just before.
    KvStandinSetShellVersion(4, 71);
    KvAutoString again;
    ASSERT_TRUE(KvPlatformAnswerFolder(kKvEmptyString, prompt, nullptr, 0, again.OutRef()));
    EXPECT_EQ(lastShown().folder, windowsPath("data"));
    EXPECT_EQ(lastShown().options, DWORD(BIF_RETURNONLYFSDIRS));
}

TEST_P(WinDialogsTest, ColoursGoOutAsEightBitsAndComeBackAsSixteen) {
    KvStandinDialogAnswer answer;
    answer.ok = true;
    // A COLORREF keeps red in the low byte. Going back to 16 bits, 255 becomes 255 * 257 = 65535.
    answer.color = 0x0000FF; // red 255
    answerWith(answer);
    bool chosen = false;
    KvColor initial{};
    initial.red = 0x1234;
    initial.green = 0x5678;
    initial.blue = 0x9ABC;
    KvColor color{};
    ASSERT_TRUE(KvPlatformChooseColor(kKvEmptyString, initial, false, chosen, color));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(color.red, 65535);
    EXPECT_EQ(color.green, 0);
    EXPECT_EQ(color.blue, 0);
    // Each component goes out as its high byte: 0x1234, 0x5678 and 0x9ABC become 0x12, 0x56 and
    // 0x9A, with blue on top.
    EXPECT_EQ(lastShown().color, COLORREF(0x9A5612));
    EXPECT_EQ(lastShown().options, DWORD(CC_RGBINIT));
    KvColor custom[kKvPlatformCustomColorCount] = {};
    custom[0].red = 0xFF00;
    custom[2].blue = 0x8000;
    KvPlatformSetCustomColors(custom);
    KvColor back[kKvPlatformCustomColorCount];
    KvPlatformGetCustomColors(back);
    // The custom colours are kept as eight bits and read back in that range: 0xFF00 comes back as
    // 255 and 0x8000 as 128, without the widening a chosen colour gets.
    EXPECT_EQ(back[0].red, 255);
    EXPECT_EQ(back[2].blue, 128);
    EXPECT_EQ(back[1].red, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, WinDialogsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two runs after their path, so a failure shows which one
                             // it was.
                             return info.param ? "DialogObjects" : "OlderCalls";
                         });

using WinOlderDialogsTest = WinDialogsTest;

// The alias gives this test a suite name of its own, so it can be instantiated for the older calls
// alone while sharing the fixture.
TEST_P(WinOlderDialogsTest, TheHookTextsMakeThePathAndARefusedNameIsAskedAgain) {
    int asked = 0;
    std::u16string chosen = windowsPath("data\\kept.txt");
    // Captures by reference, which holds because every dialog here is shown before this function
    // returns.
    KvStandinDialogSetResponder([&](const KvStandinDialogRequest &request, KvStandinDialogAnswer &r_answer) {
        asked++;
        r_answer.ok = true;
        r_answer.paths = {chosen};
        // Refuses only a dialog that starts with a name. The first request carries "bad:name" and
        // is refused; the second comes with an empty name and goes through, so exactly two dialogs
        // are shown.
        r_answer.refuseInitialName = !request.fileName.empty();
    });
    KvAutoString prompt(Text("Save")), initial(Text("bad:name")), path, type;
    ASSERT_TRUE(KvPlatformAskFile(kKvEmptyString, prompt, kKvEmptyString, initial, 0, path.OutRef(), type.OutRef()));
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(KvStandinDialogsShown().size(), 2u);
    EXPECT_EQ(KvStandinDialogsShown()[0].fileName, u"bad:name");
    EXPECT_EQ(KvStandinDialogsShown()[1].fileName, u"");
    EXPECT_EQ(Utf8(path), scratch.engine + "/data/kept.txt");
    // The older dialog must be asked for with its hook enabled and in the Explorer style, also on
    // the second attempt.
    DWORD hooked = OFN_ENABLEHOOK | OFN_EXPLORER;
    EXPECT_EQ(lastShown().options & hooked, hooked);
}

INSTANTIATE_TEST_SUITE_P(Older, WinOlderDialogsTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool> &) { return "OlderCalls"; });

// Leaves every message to the default handling; the window exists only to have messages posted to
// it.
LRESULT IgnoreMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_P(WinDialogsTest, TheMouseMessagesADialogLeavesAreDropped) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = IgnoreMessages;
    windowClass.lpszClassName = u"KvDialogTestWindow";
    // The result is not asserted: the test runs once for each path and does not unregister the
    // class, so the second run may find the name taken. The window made from it is what has to
    // exist.
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"KvDialogTestWindow", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    // The user clicks OK: the click's messages arrive behind the dialog.
    KvStandinDialogSetResponder([window](const KvStandinDialogRequest &, KvStandinDialogAnswer &r_answer) {
        r_answer.ok = true;
        r_answer.color = 1;
        PostMessageW(window, WM_LBUTTONDOWN, 1, 0);
        PostMessageW(window, WM_MOUSEMOVE, 1, 0);
        // A message that is not the mouse's, placed between those that are. It must survive, which
        // shows that the queue is filtered and not simply emptied.
        PostMessageW(window, WM_USER, 7, 0);
        PostMessageW(window, WM_LBUTTONUP, 0, 0);
    });
    bool chosen = false;
    KvColor color{};
    ASSERT_TRUE(KvPlatformChooseColor(kKvEmptyString, KvColor{}, false, chosen, color));
    EXPECT_TRUE(chosen);
    MSG message;
    std::vector<UINT> left;
    // Takes out whatever is left without dispatching it, until the queue is empty.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        left.push_back(message.message);
    EXPECT_EQ(left, std::vector<UINT>{WM_USER});
    DestroyWindow(window);
}

} // namespace
