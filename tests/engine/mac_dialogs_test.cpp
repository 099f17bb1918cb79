// halvex-mac's file and colour dialogs over the stand-in panels: the type
// list, the file filter over a temporary folder, begin/poll/end of file and
// colour dialogs, the glue's wait, and the colour panel's buttons.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/platform_dialogs.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_string.h"
#include "platform/macos/engine/mac_file_dialogs.h"
#include "platform/macos/standin/panel_standin.h"
#include "platform/macos/standin/window_standin.h"
#include "tests/support/engine_system_support.h"

namespace {

std::string Text(KvStringRef string) {
    if (string == nullptr)
        return "<none>";
    char *bytes = nullptr;
    if (!KvStringConvertToUTF8String(string, bytes))
        return "<bad>";
    std::string text(bytes);
    KvMemoryDeallocate(bytes);
    return text;
}

// The caller owns the strings and must hand the vector to Release once the dialog call no longer
// needs them.
std::vector<KvStringRef> Strings(const std::vector<std::string> &texts) {
    std::vector<KvStringRef> strings;
    for (const std::string &text : texts)
        strings.push_back(MakeString(text.c_str()));
    return strings;
}

void Release(std::vector<KvStringRef> &strings) {
    for (KvStringRef string : strings)
        KvValueRelease(string);
    strings.clear();
}

// A display device whose wait is a test's turn to act as the user.
class UserScreen : public KvScreen {
public:
    // Runs inside each wait. A test that leaves a dialog open has to end it from here, or the
    // polling loop keeps seeing a running state.
    std::function<void()> onWait;
    uint32_t waits = 0;
    // The expected arguments pin how a dialog waits: up to 10 seconds at a time, dispatching, and
    // woken by any event. The count lets tests tell a dialog that waited from one that was already
    // over.
    bool wait(double duration, bool dispatching, bool anyEvent) override {
        waits++;
        EXPECT_EQ(duration, 10.0);
        EXPECT_TRUE(dispatching);
        EXPECT_TRUE(anyEvent);
        if (onWait)
            onWait();
        return false;
    }
};

class MacDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mac_dialogs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The names cover the filter's distinctions: a matching extension, the same in capitals,
        // another extension and none. The directories below add a plain folder and two packages.
        for (const char *name : {"a.txt", "B.TXT", "c.doc", "plain"})
            std::ofstream(folder + "/" + name) << "x";
        for (const char *name : {"sub", "Tool.app", "Kit.bundle"})
            mkdir((folder + "/" + name).c_str(), 0700);
        saved = g_screen;
        g_screen = &screen;
        savedVersion = g_osVersionCode;
    }
    void TearDown() override {
        // Responders capture locals of the test body by reference. Those are gone by now, so the
        // responders must be removed before another test opens a panel.
        KvStandinPanelSetResponder(nullptr);
        KvStandinColorPanelSetResponder(nullptr);
        KvStandinClearHfsCodes();
        g_screen = saved;
        g_osVersionCode = savedVersion;
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    std::string folder;
    UserScreen screen;
    KvScreen *saved = nullptr;
    uint32_t savedVersion = 0;
};

TEST_F(MacDialogsTest, TypeEntriesBecomeFiltersAndLabelledOnesPopUpItems) {
    com_tessmark_ombrelix_KvFileDialogAccessoryView view(nullptr);
    // An entry is label|extensions|types, with commas inside the lists. A missing or empty
    // extension list becomes "*", as in "Empty|" and "Typed||", unless types are named: "Only
    // types||PICT" keeps its empty extension. A third part that is present but empty yields one
    // empty type, while a two-part entry has no types at all.
    view.setTypes({"Text|txt,text|TEXT", "All files", "|doc", "Empty|", "Typed||", "Only types||PICT",
                   "a|b|c|d", "Blank|,|"});
    struct Expected {
        const char *label;
        std::vector<std::string> extensions, types;
    };
    const Expected expected[] = {
        {"Text", {"txt", "text"}, {"TEXT"}},
        {"All files", {"*"}, {"*"}},
        {"", {"doc"}, {}},
        {"Empty", {"*"}, {}},
        {"Typed", {"*"}, {""}},
        {"Only types", {""}, {"PICT"}},
        {"Blank", {"", ""}, {""}},
    };
    const KvFileFilter *filter = view.filters();
    // Walks the linked filters in step with the table. The null check after the loop catches a
    // surplus filter, which the loop itself would not notice.
    for (const Expected &e : expected) {
        ASSERT_NE(filter, nullptr) << e.label;
        EXPECT_EQ(filter->label, e.label);
        EXPECT_EQ(filter->extensions, e.extensions) << e.label;
        EXPECT_EQ(filter->types, e.types) << e.label;
        filter = filter->next;
    }
    EXPECT_EQ(filter, nullptr) << "an entry of four parts is left out";
    // Seven filters but six titles: the entry "|doc" has no label, so it filters without getting a
    // menu item.
    EXPECT_EQ(view.options()->itemTitles(),
              (std::vector<std::string>{"Text", "All files", "Empty", "Typed", "Only types", "Blank"}));
    EXPECT_EQ(view.currentType(), "Text");
    EXPECT_EQ(view.label()->stringValue(), "Format:");
    EXPECT_FALSE(view.label()->editable);
    EXPECT_FALSE(view.options()->autoenablesItems);
}

TEST_F(MacDialogsTest, TheFilterShowsWhatTheCurrentEntryNames) {
    KvStandinSetHfsCodes(folder + "/plain", 0x54455854, 0x74747874); // TEXT, ttxt
    struct Case {
        std::vector<std::string> types;
        const char *name;
        bool shown;
    };
    // Extension matching ignores case, so "txt" shows B.TXT. "plain" has no extension and can
    // match only through its type or creator code, which is why "Text|txt|" hides it. A file that
    // does not exist is hidden even when its extension fits, and an empty list shows everything.
    const Case cases[] = {
        {{"Text|txt,text|TEXT"}, "a.txt", true},
        {{"Text|txt,text|TEXT"}, "B.TXT", true},
        {{"Text|txt,text|TEXT"}, "c.doc", false},
        {{"Text|txt,text|TEXT"}, "plain", true},       // its HFS type
        {{"Text|txt,text|ttxt"}, "plain", true},       // its creator
        {{"Text|txt|"}, "plain", false},
        {{"Text|txt,text|TEXT"}, "sub", true},         // folders that are not packages
        {{"Text|txt,text|TEXT"}, "Tool.app", false},   // a package is not browsed into
        {{"Apps|app"}, "Tool.app", true},
        {{"Bundles||????"}, "Kit.bundle", true},       // bundles have no signature here
        {{"Text|txt,text|TEXT"}, "missing.txt", false}, // no attributes
        {{"All files"}, "c.doc", true},
        {{"Any|*|"}, "c.doc", true},
        {{"Doc|doc"}, "c.doc", true},
        {{}, "c.doc", true},
    };
    for (const Case &c : cases) {
        com_tessmark_ombrelix_KvFileDialogAccessoryView view(nullptr);
        // Nothing is selected after this, so the first entry of the list is the one that filters.
        view.setTypes(c.types);
        EXPECT_EQ(view.shouldShowFilename(nullptr, folder + "/" + c.name), c.shown)
            << (c.types.empty() ? std::string("no list") : c.types[0]) << " " << c.name;
    }
}

TEST_F(MacDialogsTest, TheChosenItemSelectsTheFilterItNames) {
    KvStandinSavePanel *panel = KvStandinOpenPanel::openPanel();
    // The list sits one level down inside a box, so the view has to search the panel's nested
    // subviews by class name to find what it should reload.
    KvStandinNamedView *list = new KvStandinNamedView({0, 0, 10, 10}, "FI_TListView");
    KvStandinView *box = new KvStandinView({0, 0, 20, 20});
    box->addSubview(list);
    panel->contentView()->addSubview(box);
    {
        com_tessmark_ombrelix_KvFileDialogAccessoryView view(panel);
        // The unlabelled entry has no item: "Text" is item 1 but filter 2.
        view.setTypes({"All|*", "|raw", "Text|txt", "Doc|doc"});
        view.options()->selectItemAtIndex(1);
        EXPECT_EQ(view.currentType(), "Text");
        EXPECT_TRUE(view.shouldShowFilename(panel, folder + "/a.txt"));
        EXPECT_FALSE(view.shouldShowFilename(panel, folder + "/c.doc"));
        // Item 2 is "Doc", the fourth entry, so the filter must be looked up by label and not by
        // index.
        view.options()->selectItemAtIndex(2);
        EXPECT_EQ(view.currentType(), "Doc");
        EXPECT_TRUE(view.shouldShowFilename(panel, folder + "/c.doc"));
        // One reload for each of the two selections; without it the panel would go on showing
        // files chosen by the previous filter.
        EXPECT_EQ(list->reloadCount(), 2u);
    }
    // The inner block has ended the view's life by now, so the view never holds a deleted panel.
    delete panel;
}

TEST_F(MacDialogsTest, BeginSetsUpThePanelByKindPathAndVersion) {
    struct Case {
        uint32_t kind;
        std::string initial;
        std::vector<std::string> types;
        std::string title;
        uint32_t version;
        // Where the prompt goes depends on version and title. With no title, 0x0A0A00 shows "Pick"
        // as the panel's title and 0x0A0B00 shows it as the message. A title of its own, "T",
        // takes the title's place and moves the prompt to the message even on 0x0A0A00.
        std::string directory, file, panelTitle, message;
        // A single type entry needs only the delegate, as there is nothing to choose between. Two
        // entries add the accessory view with its pop-up, and the folder dialog ignores types
        // altogether.
        bool accessory, delegate;
    };
    const std::string sub = folder + "/sub";
    // An initial path that is an existing folder becomes the directory. Otherwise it is split at
    // its last part: sub/new.txt gives sub and new.txt. Only the save panel keeps the file part,
    // and a bare name.txt leaves the directory empty.
    const Case cases[] = {
        {kKvFileDialogOpen, sub, {}, "", 0x0A0A00, sub, "", "Pick", "", false, false},
        {kKvFileDialogOpen, sub + "/a.txt", {}, "", 0x0A0B00, sub, "", "", "Pick", false, false},
        {kKvFileDialogOpen, "", {"Text|txt"}, "T", 0x0A0A00, "", "", "T", "Pick", false, true},
        {kKvFileDialogOpenMultiple, "", {"Text|txt", "All"}, "", 0x0A0A00, "", "", "Pick", "", true, true},
        {kKvFileDialogSave, sub + "/new.txt", {}, "", 0x0A0B00, sub, "new.txt", "Pick", "", false, false},
        {kKvFileDialogSave, "name.txt", {}, "", 0x0A0A00, "", "name.txt", "Pick", "", false, false},
        {kKvFileDialogSave, sub, {}, "", 0x0A0A00, sub, "", "Pick", "", false, false},
        {kKvFileDialogFolder, sub + "/x", {"Text|txt", "All"}, "", 0x0A0B00, sub, "", "", "Pick", false, false},
    };
    for (const Case &c : cases) {
        g_osVersionCode = c.version;
        KvStandinSavePanel *seen = nullptr;
        std::string directory, file;
        // This runs during the begin call. Directory and file are copied out here because the
        // panel is no longer current once the end call has collected the result.
        KvStandinPanelSetResponder([&](KvStandinSavePanel *panel, int32_t &r_code) {
            seen = panel;
            directory = panel->directory();
            file = panel->file();
            EXPECT_EQ(panel->title(), c.panelTitle) << c.initial;
            EXPECT_EQ(panel->message(), c.message) << c.initial;
            EXPECT_EQ(panel->accessoryView() != nullptr, c.accessory) << c.initial;
            EXPECT_EQ(panel->delegate() != nullptr, c.delegate) << c.initial;
            EXPECT_EQ(panel->isOpenPanel(), c.kind != kKvFileDialogSave);
            if (c.kind == kKvFileDialogFolder) {
                // The cast holds because folder dialogs are open panels too, switched from
                // choosing files to choosing directories.
                auto *open = static_cast<KvStandinOpenPanel *>(panel);
                EXPECT_EQ(panel->prompt(), "Choose");
                EXPECT_FALSE(open->canChooseFiles);
                EXPECT_TRUE(open->canChooseDirectories);
                EXPECT_TRUE(panel->canCreateDirectories);
            } else if (panel->isOpenPanel()) {
                auto *open = static_cast<KvStandinOpenPanel *>(panel);
                EXPECT_TRUE(open->canChooseFiles);
                EXPECT_EQ(open->allowsMultipleSelection, c.kind == kKvFileDialogOpenMultiple);
            } else {
                EXPECT_TRUE(panel->canCreateDirectories);
            }
            r_code = kKvStandinPanelCancelButton;
            return KvStandinPanelAnswer::kNow;
        });
        std::vector<KvStringRef> types = Strings(c.types);
        // An empty initial path is passed as a null string, so these rows test the absence of a
        // path and not an empty one.
        KvAutoString title(MakeString(c.title.c_str())), prompt(MakeString("Pick")),
            initial(c.initial.empty() ? nullptr : MakeString(c.initial.c_str()));
        KvPlatformBeginFileDialog(c.kind, 0, title, prompt, initial, types.data(), uint32_t(types.size()));
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(directory, c.directory) << c.initial;
        EXPECT_EQ(file, c.file) << c.initial;
        KvAutoString result, type;
        // Folder dialogs are collected by their own end function, which has no type to report.
        int32_t state = c.kind == kKvFileDialogFolder ? KvPlatformEndFolderDialog(result.OutRef())
                                                      : KvPlatformEndFileDialog(false, result.OutRef(), type.OutRef());
        EXPECT_EQ(state, kKvDialogStateCancelled);
        EXPECT_EQ(result.Get(), nullptr);
        EXPECT_EQ(KvPlatformGetFileDialogPanel(), nullptr);
        Release(types);
    }
}

TEST_F(MacDialogsTest, SheetsEndThroughTheirCallbackAndThePollAnswersOnce) {
    KvStandinSavePanel *sheet = nullptr;
    KvStandinPanelSetResponder([&](KvStandinSavePanel *panel, int32_t &) {
        sheet = panel;
        // Answering later leaves the sheet up after the begin call returns, so the first poll
        // below finds it running.
        return KvStandinPanelAnswer::kLater;
    });
    std::vector<KvStringRef> types = Strings({"Text|txt", "Doc|doc"});
    KvAutoString prompt(MakeString("Open"));
    KvPlatformBeginFileDialog(kKvFileDialogOpenMultiple, 7, nullptr, prompt, nullptr, types.data(), 2);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheetWindow(), 7u);
    KvAutoString result, type;
    // A poll that finds the dialog running must leave the panel in place, since the same panel is
    // polled again later.
    EXPECT_EQ(KvPlatformEndFileDialog(true, result.OutRef(), type.OutRef()), kKvDialogStateRunning);
    EXPECT_EQ(KvPlatformGetFileDialogPanel(), sheet);
    sheet->setChosen({"/x/one", "/x/two"});
    // The cast relies on the pop-up being the accessory view's second subview. The accessory
    // exists at all because two type entries were given.
    static_cast<KvStandinPopUpButton *>(sheet->accessoryView()->subviews()[1])->selectItemAtIndex(1);
    sheet->endSheet(kKvStandinPanelOKButton);
    // The confirming poll joins the chosen paths with newlines, reports the selected item's label
    // as the type, and clears the current panel, so the outcome can be collected only once.
    EXPECT_EQ(KvPlatformEndFileDialog(true, result.OutRef(), type.OutRef()), kKvDialogStateConfirmed);
    EXPECT_EQ(Text(result), "/x/one\n/x/two");
    EXPECT_EQ(Text(type), "Doc");
    EXPECT_EQ(KvPlatformGetFileDialogPanel(), nullptr);
    Release(types);
}

// The glue: answers through the responder, a sheet that ends during the
// glue's wait, and an immediate cancel without anyone to ask.
TEST_F(MacDialogsTest, TheGlueWaitsUntilThePanelHasAnOutcome) {
    struct Case {
        const char *what;
        bool responder;
        int32_t code;
        std::vector<std::string> chosen;
        uint32_t flags;
        bool typed;
        const char *path, *type;
    };
    const Case cases[] = {
        {"no user", false, 0, {}, 0, false, "<none>", "<none>"},
        {"one file", true, kKvStandinPanelOKButton, {"/x/a"}, 0, false, "/x/a", "<none>"},
        {"cancelled", true, kKvStandinPanelCancelButton, {"/x/a"}, 0, false, "<none>", "<none>"},
        {"several", true, kKvStandinPanelOKButton, {"/x/a", "/x/b"}, kKvPlatformDialogMultiple, false, "/x/a\n/x/b",
         "<none>"},
        {"typed", true, kKvStandinPanelOKButton, {"/x/a"}, 0, true, "/x/a", "Text"},
    };
    for (const Case &c : cases) {
        if (c.responder)
            KvStandinPanelSetResponder([&](KvStandinSavePanel *panel, int32_t &r_code) {
                panel->setChosen(c.chosen);
                r_code = c.code;
                return KvStandinPanelAnswer::kNow;
            });
        else
            KvStandinPanelSetResponder(nullptr);
        KvAutoString path, type, prompt(MakeString("p")), filter(MakeString(""));
        std::vector<KvStringRef> types = Strings({"Text|txt"});
        bool shown = c.typed ? KvPlatformAnswerFileWithTypes(kKvEmptyString, prompt, types.data(), 1, nullptr,
                                                             c.flags, path.OutRef(), type.OutRef())
                             : KvPlatformAnswerFile(kKvEmptyString, prompt, filter, nullptr, c.flags, path.OutRef(),
                                                    type.OutRef());
        // True means that the dialog was shown, not that a file was chosen: the cancelled and "no
        // user" rows expect it too.
        EXPECT_TRUE(shown) << c.what;
        EXPECT_EQ(Text(path), c.path) << c.what;
        EXPECT_EQ(Text(type), c.type) << c.what;
        Release(types);
    }
    EXPECT_EQ(screen.waits, 0u) << "modal panels end before the poll";

    // A sheet (on the records' level: the glue has no stack window here)
    // that the user ends while the glue's wait runs.
    KvStandinSavePanel *sheet = nullptr;
    KvStandinPanelSetResponder([&](KvStandinSavePanel *panel, int32_t &) {
        sheet = panel;
        return KvStandinPanelAnswer::kLater;
    });
    // The responder has set the sheet during the begin call, before any wait can run, so the
    // pointer is valid here.
    screen.onWait = [&]() {
        sheet->setChosen({"/x/saved"});
        sheet->endSheet(kKvStandinPanelOKButton);
    };
    KvAutoString prompt(MakeString("Save"));
    KvPlatformBeginFileDialog(kKvFileDialogSave, 3, nullptr, prompt, nullptr, nullptr, 0);
    KvAutoString path, type;
    // The first poll reports running, the wait ends the sheet through the hook, and the second
    // poll confirms. That makes exactly one wait.
    while (KvPlatformEndFileDialog(false, path.OutRef(), type.OutRef()) == kKvDialogStateRunning)
        screen.wait(10.0, true, true);
    EXPECT_EQ(Text(path), "/x/saved");
    EXPECT_EQ(screen.waits, 1u);
}

TEST_F(MacDialogsTest, ALegacyTypeListBecomesOneEntryOfFileTypes) {
    struct Case {
        const char *filter;
        bool delegate;
        std::vector<std::string> types;
    };
    // The string is cut into codes of four characters and an incomplete tail is dropped, so
    // "TEXTPI" leaves just TEXT. "TXT" holds no whole code, so no filter and no delegate are set
    // up.
    const Case cases[] = {
        {"TEXTPICT", true, {"TEXT", "PICT"}},
        {"TEXTPI", true, {"TEXT"}},
        {"TXT", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        bool delegate = false;
        std::vector<std::string> types;
        KvStandinPanelSetResponder([&](KvStandinSavePanel *panel, int32_t &) {
            // The panel's delegate is the accessory view even when no accessory is shown. The
            // types are copied while the panel is up, for comparison after the call.
            auto *view = static_cast<com_tessmark_ombrelix_KvFileDialogAccessoryView *>(panel->delegate());
            delegate = view != nullptr;
            if (view != nullptr && view->filters() != nullptr) {
                types = view->filters()->types;
                EXPECT_EQ(view->filters()->label, "");
                // Types given: the empty extension stays.
                EXPECT_EQ(view->filters()->extensions, std::vector<std::string>{""});
            }
            EXPECT_EQ(panel->accessoryView(), nullptr);
            return KvStandinPanelAnswer::kNow;
        });
        KvAutoString path, type, filter(MakeString(c.filter)), prompt(MakeString("p"));
        EXPECT_TRUE(KvPlatformAskFile(kKvEmptyString, prompt, filter, nullptr, 0, path.OutRef(), type.OutRef()));
        EXPECT_EQ(delegate, c.delegate) << c.filter;
        EXPECT_EQ(types, c.types) << c.filter;
    }
}

TEST_F(MacDialogsTest, TheColourPanelsButtonsFollowItsWidth) {
    struct Case {
        double width, buttonWidth;
    };
    // The two buttons share the width left by margins of 9 and a gap of 5, held between 78 and
    // 200. At 300 that is (300 - 9 - 9 - 5) / 2 = 138.5; at 100 the 38.5 is raised to 78, and at
    // 1000 the 488.5 is cut to 200.
    const Case cases[] = {{100, 78}, {300, 138.5}, {1000, 200}};
    KvStandinColorPanel *panel = KvStandinColorPanel::sharedColorPanel();
    KvStandinView *picker = panel->contentView();
    {
        com_tessmark_ombrelix_KvColorPanelDelegate delegate(panel, picker);
        panel->setDelegate(&delegate);
        EXPECT_EQ(panel->defaultButton, delegate.okButton());
        EXPECT_EQ(delegate.okButton()->title(), "OK");
        EXPECT_EQ(delegate.cancelButton()->title(), "Cancel");
        EXPECT_EQ(delegate.okButton()->bezelStyle, 1);
        for (const Case &c : cases) {
            // Resizing the content is what makes the delegate lay out its views again.
            panel->setContentSize(c.width, 300);
            KvStandinRect cancel = delegate.cancelButton()->frame(), ok = delegate.okButton()->frame();
            EXPECT_EQ(cancel.width, c.buttonWidth) << c.width;
            EXPECT_EQ(cancel.x, 9);
            EXPECT_EQ(cancel.y, 7);
            EXPECT_EQ(ok.x, 9 + c.buttonWidth + 5) << c.width;
            EXPECT_EQ(cancel.height, 28);
            EXPECT_EQ(delegate.okButton()->buttonType, 0);
            KvStandinRect area = delegate.pickerView()->frame();
            // The picker starts above the button row, at 7 + 28 = 35, and takes the rest of the
            // height: 300 - 35 = 265.
            EXPECT_EQ(area.y, 35);
            EXPECT_EQ(area.width, c.width);
            EXPECT_EQ(area.height, 265);
        }
        // The colour panel is shared and outlives this delegate, so closing has to restore the
        // picker and drop the delegate pointer before the block ends.
        delegate.closePanel();
    }
    EXPECT_EQ(panel->contentView(), picker) << "the picker goes back";
    EXPECT_EQ(panel->delegate(), nullptr);
}

TEST_F(MacDialogsTest, TheColourDialogAnswersByButtonKeyAndClose) {
    struct Case {
        const char *what;
        std::function<void(KvStandinColorPanel *)> user;
        int32_t state;
        KvColor color;
    };
    // Components scale to 65535 and are truncated: 0.5 gives 32767.5 and so 32767, and 0.25 gives
    // 16383. The rows with {1, 2, 3} expect the caller's colour back, because cancelling must not
    // write to it.
    const Case cases[] = {
        {"OK", [](KvStandinColorPanel *panel) { panel->setColor(1.0, 0.5, 0.0); panel->defaultButton->performClick(); },
         kKvDialogStateConfirmed, {65535, 32767, 0}},
        {"Return", [](KvStandinColorPanel *panel) { panel->setGrayColor(0.25); panel->keyDown(kKvStandinKeyCodeReturn); },
         kKvDialogStateConfirmed, {16383, 16383, 16383}},
        {"Escape", [](KvStandinColorPanel *panel) { panel->keyDown(kKvStandinKeyCodeEscape); },
         kKvDialogStateCancelled, {1, 2, 3}},
        {"no user", nullptr, kKvDialogStateCancelled, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        KvStandinColorPanelSetResponder(c.user);
        KvPlatformBeginColorDialog({0x1000, 0x2000, 0x3000});
        KvStandinColorPanel *panel = KvStandinColorPanel::sharedColorPanel();
        EXPECT_EQ(panel->pickerMask(), 0xFFFFu);
        EXPECT_EQ(panel->styleMask & kKvStandinWindowClosable, 0u) << c.what;
        // The panel stays in front even when the user has already answered during the begin call;
        // the end call is what takes it down.
        EXPECT_EQ(KvStandinGetFrontPanel(), panel);
        KvColor color{1, 2, 3};
        EXPECT_EQ(KvPlatformEndColorDialog(color), c.state) << c.what;
        EXPECT_EQ(color.red, c.color.red) << c.what;
        EXPECT_EQ(color.green, c.color.green) << c.what;
        EXPECT_EQ(color.blue, c.color.blue) << c.what;
        EXPECT_EQ(KvStandinGetFrontPanel(), nullptr);
        EXPECT_FALSE(KvPlatformColorDialogIsOpen());
        EXPECT_FALSE(panel->isVisible());
    }
}

TEST_F(MacDialogsTest, AColourDialogInsideAnotherIsRefused) {
    // The user leaves the panel up; during the glue's wait a handler asks for
    // a second colour dialog, then the user picks a colour.
    KvStandinColorPanelSetResponder([](KvStandinColorPanel *) {});
    // Starts out true so that the false expected below can only come from the refused call.
    bool innerShown = true;
    screen.onWait = [&]() {
        bool chosen = true;
        KvColor inner{};
        // Refusal must return false, report nothing chosen and leave the shared panel to the outer
        // dialog, which the click below then confirms.
        innerShown = KvPlatformChooseColor(kKvEmptyString, {0, 0, 0}, false, chosen, inner);
        EXPECT_FALSE(chosen);
        KvStandinColorPanel *panel = KvStandinColorPanel::sharedColorPanel();
        panel->setColor(0, 0, 1.0);
        panel->defaultButton->performClick();
    };
    bool chosen = false;
    KvColor color{};
    EXPECT_TRUE(KvPlatformChooseColor(kKvEmptyString, {0, 0, 0}, false, chosen, color));
    EXPECT_FALSE(innerShown);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(color.blue, 65535);
    EXPECT_EQ(screen.waits, 1u);
    EXPECT_FALSE(KvPlatformColorDialogIsOpen());
}

TEST_F(MacDialogsTest, CustomColoursKeepTheHighByte) {
    KvColor colors[kKvPlatformCustomColorCount] = {};
    // Each component returns as its upper byte, not widened again: 0x80FF reads back as 128,
    // 0x0100 as 1 and 0x00FF as 0.
    colors[0] = {0xFFFF, 0x80FF, 0x0100};
    colors[15] = {0x00FF, 0, 0x1234};
    KvPlatformSetCustomColors(colors);
    KvColor read[kKvPlatformCustomColorCount];
    KvPlatformGetCustomColors(read);
    EXPECT_EQ(read[0].red, 255);
    EXPECT_EQ(read[0].green, 128);
    EXPECT_EQ(read[0].blue, 1);
    EXPECT_EQ(read[15].red, 0);
    EXPECT_EQ(read[15].blue, 0x12);
    EXPECT_EQ(read[7].red, 0);
    // The custom colours are kept outside the fixture, so they are set back to black for whatever
    // runs next.
    KvColor black[kKvPlatformCustomColorCount] = {};
    KvPlatformSetCustomColors(black);
}

} // namespace

namespace {

TEST_F(MacDialogsTest, StackWindowsTakeNoKeyStatusWhileTheColourPanelIsUp) {
    uint32_t window = KvStandinWindowCreate({0, 0, 20, 20});
    ASSERT_NE(window, 0u);
    bool keyDuringDialog = true;
    KvStandinColorPanelSetResponder([&](KvStandinColorPanel *panel) {
        // The request is made while the dialog is up and must have no effect. The same call after
        // the dialog succeeds, which shows that the window can take key status and that the block
        // is lifted.
        KvStandinWindowMakeKey(window);
        keyDuringDialog = KvStandinWindowGetKey() == window;
        panel->keyDown(kKvStandinKeyCodeEscape);
    });
    bool chosen = true;
    KvColor color{};
    EXPECT_TRUE(KvPlatformChooseColor(kKvEmptyString, {0, 0, 0}, false, chosen, color));
    EXPECT_FALSE(chosen);
    EXPECT_FALSE(keyDuringDialog);
    KvStandinWindowMakeKey(window);
    EXPECT_EQ(KvStandinWindowGetKey(), window);
    KvStandinWindowDestroy(window);
}

} // namespace
