// File, folder and colour panels: begin, poll, end; the type list and the
// file filter; the colour panel's OK and Cancel buttons.
#include "platform/macos/engine/mac_file_dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// 10.11.0: open panels show the prompt as their message from then on.
constexpr uint32_t kOsVersionMessagePrompt = 0x0A0B00;
// The level of pop-up menus, above stack windows.
constexpr int32_t kPopUpMenuWindowLevel = 101;
// Looked up by class name in the panel's view tree; when no view answers to it, typeChanged simply
// has no list to reload.
const char kFileListClassName[] = "FI_TListView";

// Null input and a failed conversion both become an empty string, so callers test only for
// emptiness. The converted bytes are copied before they are freed.
std::string Utf8(KvStringRef string) {
    char *bytes = nullptr;
    if (string == nullptr || !KvStringConvertToUTF8String(string, bytes))
        return std::string();
    std::string text(bytes);
    KvMemoryDeallocate(bytes);
    return text;
}

KvStringRef MakeString(const std::string &text) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                 kKvTextEncodingUTF8, false, string))
        return nullptr;
    return string;
}

// The sizes must be compared first, because this form of std::equal reads as many characters from
// b as a has. The casts keep bytes above 127 from reaching tolower as negative values.
bool EqualCaseless(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Empty parts are kept: "a||b" gives "a", "" and "b". Empty text gives one empty part, so the
// result has at least one element and parts[0] is valid for callers.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The size test keeps the start of substr from wrapping below zero when the text is shorter than
// the suffix.
bool EndsWith(const std::string &text, const char *suffix) {
    size_t length = strlen(suffix);
    return text.size() >= length && EqualCaseless(text.substr(text.size() - length), suffix);
}

// The stand-in has no aliases: a path is its own target.
std::string ResolveAlias(const std::string &path) { return path; }

// Folders named like applications and bundles are packages.
bool IsPackage(const std::string &path) {
    // Trailing slashes are dropped so that "/x/Foo.app/" still ends in ".app"; a lone "/" is left
    // as it is.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return EndsWith(name, ".app") || EndsWith(name, ".bundle");
}

// The highest byte comes first: 0x54455854 gives "TEXT".
std::string FourChars(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; i++)
        text[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

// One begun file dialog. The accessory is declared after the panel it points to, so it is
// destroyed first; state leaves running once, when the panel reports its code.
struct FileDialogRecord {
    FileDialogRecord *next;
    int32_t state;
    std::unique_ptr<KvStandinSavePanel> panel;
    std::unique_ptr<com_tessmark_ombrelix_KvFileDialogAccessoryView> accessory;
};

// Head of a stack linked through next. The end calls look only at the head, so nested dialogs end
// newest first.
FileDialogRecord *s_fileDialogs;

// The outcome is kept outside the delegate, so it can still be returned after the delegate is
// deleted.
int32_t s_colorState = kKvDialogStateRunning;
KvColor s_colorPicked;
com_tessmark_ombrelix_KvColorPanelDelegate *s_colorDelegate;

// Needs a non-empty stack. The panel is detached from the accessory first, since deleting the
// record destroys the accessory while the panel still exists.
void PopFileDialog(void) {
    FileDialogRecord *record = s_fileDialogs;
    s_fileDialogs = record->next;
    record->panel->setDelegate(nullptr);
    record->panel->setAccessoryView(nullptr);
    delete record;
}

// Depth first, and the starting view itself can match. The view must not be null.
KvStandinView *FindView(KvStandinView *view, const char *className) {
    if (strcmp(view->className(), className) == 0)
        return view;
    for (KvStandinView *child : view->subviews())
        if (KvStandinView *found = FindView(child, className))
            return found;
    return nullptr;
}

} // namespace

// --- the accessory view and the filter ------------------------------------

com_tessmark_ombrelix_KvFileDialogAccessoryView::com_tessmark_ombrelix_KvFileDialogAccessoryView(
    KvStandinSavePanel *panel)
    : KvStandinView({0, 0, 313, 30}), m_label(new KvStandinTextField({0, 9, 61, 17})),
      m_options(new KvStandinPopUpButton({63, 2, 250, 26})), m_panel(panel) {
    m_label->editable = false;
    m_label->selectable = false;
    m_label->bordered = false;
    m_label->alignment = 1;
    m_label->drawsBackground = false;
    m_label->setStringValue("Format:");
    m_options->setAction([this]() { typeChanged(); });
    m_options->autoenablesItems = false;
    addSubview(m_label);
    addSubview(m_options);
}

// Frees the filter list, reading each next link before its node goes. m_filter points into this
// list and owns nothing.
com_tessmark_ombrelix_KvFileDialogAccessoryView::~com_tessmark_ombrelix_KvFileDialogAccessoryView() {
    while (m_filters != nullptr) {
        KvFileFilter *next = m_filters->next;
        delete m_filters;
        m_filters = next;
    }
}

// Turns each entry into a filter: "Text|txt,md|TEXT" gives the label "Text", the extensions txt
// and md, and the type TEXT. An empty list leaves no filter, and then each file is shown.
void com_tessmark_ombrelix_KvFileDialogAccessoryView::setTypes(const std::vector<std::string> &types) {
    // Points at the link to fill next, so the entries keep their order and the first needs no
    // special case.
    KvFileFilter **tail = &m_filters;
    for (const std::string &entry : types) {
        std::vector<std::string> parts = Split(entry, '|');
        // More than label, extensions and types does not split.
        if (parts.size() > 3)
            continue;
        KvFileFilter *filter = new KvFileFilter{nullptr, parts[0], {}, {}};
        // A bare label has nothing to filter by, so it accepts everything.
        if (parts.size() == 1) {
            filter->extensions.push_back("*");
            filter->types.push_back("*");
        } else {
            filter->extensions = Split(parts[1], ',');
            if (parts.size() == 3)
                filter->types = Split(parts[2], ',');
            // Splitting an empty field yields one empty string, not an empty list. Hence "Any|"
            // and "Any||" both become "*", while "Any||TEXT" keeps its empty extension and goes on
            // filtering by type.
            bool emptyExtension = filter->extensions.size() == 1 && filter->extensions[0].empty();
            bool emptyTypes = filter->types.size() == 1 && filter->types[0].empty();
            if (emptyExtension && (parts.size() == 2 || emptyTypes))
                filter->extensions[0].assign(1, '*');
        }
        *tail = filter;
        tail = &filter->next;
        if (!filter->label.empty())
            m_options->addItemWithTitle(filter->label);
    }
    // The first entry applies until the user picks another, whether or not it has a label.
    m_filter = m_filters;
    m_filter_index = 0;
}

std::string com_tessmark_ombrelix_KvFileDialogAccessoryView::currentType() const {
    return m_filter != nullptr ? m_filter->label : std::string();
}

// Runs as the pop-up's action: it finds the filter for the chosen item, then reloads the file list
// so its rows can be tested against the new filter.
void com_tessmark_ombrelix_KvFileDialogAccessoryView::typeChanged() {
    // Only labelled entries are items: the chosen item names the n-th
    // labelled filter, not the n-th filter.
    int32_t selected = m_options->indexOfSelectedItem();
    // Counts labelled filters from 0. With the labels "A", "" and "C", item 1 skips the empty one
    // and selects "C". If nothing matches, the earlier filter stays.
    int32_t index = -1;
    for (KvFileFilter *filter = m_filters; filter != nullptr; filter = filter->next) {
        if (filter->label.empty())
            continue;
        if (++index == selected) {
            m_filter = filter;
            m_filter_index = uint32_t(selected);
            break;
        }
    }
    // Searched for on the first change and then reused; a failed search is repeated on the next
    // change.
    if (m_panel_view_hack == nullptr && m_panel != nullptr)
        m_panel_view_hack = FindView(m_panel->contentView(), kFileListClassName);
    if (m_panel_view_hack != nullptr)
        m_panel_view_hack->reloadData();
}

bool com_tessmark_ombrelix_KvFileDialogAccessoryView::shouldShowFilename(KvStandinSavePanel *,
                                                                         const std::string &path) {
    // The tests run from cheapest to dearest: wildcards, then the file's kind, its extension and
    // last its type codes. The first match shows the file.
    if (m_filters == nullptr || m_filter == nullptr)
        return true;
    const KvFileFilter &filter = *m_filter;
    auto isStar = [](const std::string &text) { return text == "*"; };
    // A star in either list accepts everything, and this is settled before the file is looked at,
    // so even a path that cannot be examined is shown.
    if (std::any_of(filter.extensions.begin(), filter.extensions.end(), isStar) ||
        std::any_of(filter.types.begin(), filter.types.end(), isStar) ||
        (filter.extensions.empty() && filter.types.empty()))
        return true;
    std::string resolved = ResolveAlias(path);
    struct stat attributes;
    // stat follows symbolic links, so a link to a folder counts as a folder and a broken link is
    // hidden.
    if (stat(resolved.c_str(), &attributes) != 0)
        return false;
    // Plain folders stay visible so the user can walk through them. Packages go on to be filtered
    // like files: "Foo.app" passes by extension only if "app" is listed.
    if (S_ISDIR(attributes.st_mode) && !IsPackage(resolved))
        return true;
    // The dot must come after the last slash. In "/a.b/readme" the dot is at 2 and the slash at 4,
    // so there is no extension; "x.tar.gz" has "gz".
    size_t dot = resolved.rfind('.');
    size_t slash = resolved.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = resolved.substr(dot + 1);
        for (const std::string &wanted : filter.extensions)
            if (EqualCaseless(extension, wanted))
                return true;
    }
    if (filter.types.empty())
        return false;
    uint32_t type = 0, creator = 0;
    bool coded = KvStandinGetHfsCodes(resolved, type, creator);
    // Bundles of the stand-in carry no signature or package type.
    const std::string bundleCode = "????";
    for (const std::string &wanted : filter.types) {
        // A list such as "TEXT,,PDF " yields an empty part, which must not count as a type.
        if (wanted.empty())
            continue;
        if ((coded && (EqualCaseless(wanted, FourChars(type)) || EqualCaseless(wanted, FourChars(creator)))) ||
            EqualCaseless(wanted, bundleCode))
            return true;
    }
    return false;
}

// --- file dialogs ---------------------------------------------------------

void KvPlatformBeginFileDialog(uint32_t kind, uint32_t owner, KvStringRef title, KvStringRef prompt,
                               KvStringRef initial, const KvStringRef *types, uint32_t count) {
    // Splits the initial path into a start folder and a proposed name. For a save, "/a/b/c.txt"
    // gives "/a/b" and "c.txt", unless the path is itself a folder, which is then used whole. Text
    // without a slash is only a name, and is used only when saving.
    std::string folder, file;
    std::string path = Utf8(initial);
    if (path.find('/') != std::string::npos) {
        // A relative path is resolved first; if that fails, it is split as given.
        if (path[0] != '/') {
            KvAutoString resolved;
            if (KvSysResolvePathFully(initial, resolved.OutRef()))
                path = Utf8(resolved);
        }
        KvAutoString pathString(MakeString(path));
        bool isFolder = pathString != nullptr && KvSysFileOrFolderExists(pathString, false);
        size_t slash = path.rfind('/');
        folder = isFolder ? path : path.substr(0, slash);
        if (kind == kKvFileDialogSave && !isFolder)
            file = path.substr(slash + 1);
    } else if (kind == kKvFileDialogSave) {
        file = path;
    }

    // The record already links to the current head, but becomes the head only once its panel is
    // set up.
    FileDialogRecord *record = new FileDialogRecord{s_fileDialogs, kKvDialogStateRunning, nullptr, nullptr};
    if (kind == kKvFileDialogSave)
        record->panel.reset(KvStandinSavePanel::savePanel());
    else
        record->panel.reset(KvStandinOpenPanel::openPanel());
    KvStandinSavePanel *panel = record->panel.get();

    std::string titleText = Utf8(title), promptText = Utf8(prompt);
    // A given title leaves the message free for the prompt. Without one, the prompt takes the
    // place where this panel and system version will show it.
    if (!titleText.empty()) {
        panel->setTitle(titleText);
        panel->setMessage(promptText);
    } else if (panel->isOpenPanel() && g_osVersionCode >= kOsVersionMessagePrompt) {
        panel->setMessage(promptText);
    } else {
        panel->setTitle(promptText);
    }

    // Null for a save panel. The folder branch uses it unchecked, because that kind was given an
    // open panel above.
    KvStandinOpenPanel *open = panel->isOpenPanel() ? static_cast<KvStandinOpenPanel *>(panel) : nullptr;
    if (kind == kKvFileDialogFolder) {
        panel->setPrompt("Choose");
        open->canChooseFiles = false;
        open->canChooseDirectories = true;
        open->allowsMultipleSelection = false;
        panel->canCreateDirectories = true;
        file.clear();
    } else {
        // Without types there is no accessory, hence no filter, and the end call returns no type.
        if (count != 0) {
            record->accessory.reset(new com_tessmark_ombrelix_KvFileDialogAccessoryView(panel));
            std::vector<std::string> entries;
            for (uint32_t i = 0; i < count; i++)
                entries.push_back(Utf8(types[i]));
            record->accessory->setTypes(entries);
            record->accessory->setLabel("Format:");
            // A single entry leaves nothing to choose, so the pop-up is not shown; the accessory
            // still filters as the delegate and still reports the entry's label.
            if (count > 1)
                panel->setAccessoryView(record->accessory.get());
            panel->setDelegate(record->accessory.get());
        }
        if (open == nullptr) {
            panel->canCreateDirectories = true;
        } else {
            open->canChooseFiles = true;
            open->canChooseDirectories = false;
            open->allowsMultipleSelection = kind == kKvFileDialogOpenMultiple;
        }
    }

    // Pushed before the panel is shown, so that the end calls and the panel getter find it while
    // the panel is up.
    s_fileDialogs = record;
    if (owner != 0) {
        // The captured record stays valid until this runs, because the end calls pop a record only
        // after its state has left running.
        panel->beginSheetForDirectory(folder, file, owner, [record](int32_t code) {
            record->state = code == kKvStandinPanelOKButton ? kKvDialogStateConfirmed : kKvDialogStateCancelled;
        });
    } else {
        // A modal run settles the state before this function returns, so the next end call already
        // finishes the dialog.
        int32_t code = panel->runModalForDirectory(folder, file);
        record->state = code == kKvStandinPanelOKButton ? kKvDialogStateConfirmed : kKvDialogStateCancelled;
    }
}

int32_t KvPlatformEndFileDialog(bool multiple, KvStringRef &r_result, KvStringRef &r_type) {
    // With no dialog on the stack the answer is cancelled and the outputs are left untouched.
    FileDialogRecord *record = s_fileDialogs;
    if (record == nullptr)
        return kKvDialogStateCancelled;
    int32_t state = record->state;
    if (state == kKvDialogStateRunning)
        return state;
    r_result = nullptr;
    r_type = nullptr;
    if (state == kKvDialogStateConfirmed) {
        std::string result;
        // Several paths are joined by newlines, with none at the end: "/a" and "/b" give "/a\n/b".
        if (multiple) {
            for (const std::string &path : record->panel->filenames()) {
                if (!result.empty())
                    result += '\n';
                result += ResolveAlias(path);
            }
        } else {
            result = record->panel->filename();
        }
        r_result = MakeString(result);
        if (record->accessory != nullptr)
            r_type = MakeString(record->accessory->currentType());
    }
    // Must come after the results are read, since it destroys the panel; state was copied for the
    // same reason.
    PopFileDialog();
    return state;
}

int32_t KvPlatformEndFolderDialog(KvStringRef &r_result) {
    FileDialogRecord *record = s_fileDialogs;
    if (record == nullptr)
        return kKvDialogStateCancelled;
    int32_t state = record->state;
    if (state == kKvDialogStateRunning)
        return state;
    // A cancelled dialog yields null. The path is read before the pop destroys the panel.
    r_result = state == kKvDialogStateConfirmed ? MakeString(ResolveAlias(record->panel->filename())) : nullptr;
    PopFileDialog();
    return state;
}

// The pointer is borrowed and is valid only until the dialog's record is popped.
KvStandinSavePanel *KvPlatformGetFileDialogPanel(void) {
    return s_fileDialogs != nullptr ? s_fileDialogs->panel.get() : nullptr;
}

// --- the colour panel -----------------------------------------------------

com_tessmark_ombrelix_KvColorPanelDelegate::com_tessmark_ombrelix_KvColorPanelDelegate(KvStandinColorPanel *panel,
                                                                                       KvStandinView *contentView)
    : mCancelButton(new KvStandinButton({0, 0, 78, 28})), mOkButton(new KvStandinButton({0, 0, 78, 28})),
      mColorPickerView(contentView), mUpdatedView(nullptr), mColorPanel(panel) {
    // Wraps the panel's own content view in a new view of the same frame, with the two buttons
    // below it. The view is detached from the panel before it joins the wrapper.
    KvStandinRect frame = contentView != nullptr ? contentView->frame() : KvStandinRect{0, 0, 220, 300};
    mColorPanel->setContentView(nullptr);
    for (KvStandinButton *button : {mOkButton, mCancelButton}) {
        button->bezelStyle = 1;
        button->hasImage = false;
    }
    mOkButton->setTitle("OK");
    mOkButton->setAction([this]() { pickerOkClicked(); });
    mCancelButton->setTitle("Cancel");
    mCancelButton->setAction([this]() { pickerCancelClicked(); });
    mUpdatedView = new KvStandinView(frame);
    if (mColorPickerView != nullptr)
        mUpdatedView->addSubview(mColorPickerView);
    mUpdatedView->addSubview(mCancelButton);
    mUpdatedView->addSubview(mOkButton);
    mColorPanel->setContentView(mUpdatedView);
    mColorPanel->defaultButton = mOkButton;
    relayout();
}

com_tessmark_ombrelix_KvColorPanelDelegate::~com_tessmark_ombrelix_KvColorPanelDelegate() {
    // The monitor's callback captures this object, so it must not outlive it. The content view
    // test then tells whether the wrapper is still in place and has to be undone.
    if (eventMonitor != 0)
        mColorPanel->removeMonitor(eventMonitor);
    if (mColorPanel->contentView() == mUpdatedView)
        closePanel();
}

// Shares the width between two buttons, with margins of 9 and a gap of 5, each kept between 78 and
// 200. A width of 220 gives 98.5 each, with Cancel at 9 and OK at 112.5. The picker takes what
// lies above the lowest 35 units.
void com_tessmark_ombrelix_KvColorPanelDelegate::relayout() {
    KvStandinRect area = mUpdatedView->frame();
    double width = std::min(200.0, std::max(78.0, (area.width - 18 - 5) / 2));
    mCancelButton->setFrame({9, 7, width, 28});
    mOkButton->setFrame({9 + width + 5, 7, width, 28});
    mCancelButton->buttonType = 0;
    mOkButton->buttonType = 0;
    if (mColorPickerView != nullptr)
        mColorPickerView->setFrame({0, 35, area.width, area.height - 35});
}

// The result is set first because getColor publishes it. The panel stays up until
// KvPlatformEndColorDialog takes it down.
void com_tessmark_ombrelix_KvColorPanelDelegate::pickerOkClicked() {
    mResult = kKvDialogStateConfirmed;
    getColor();
}

void com_tessmark_ombrelix_KvColorPanelDelegate::pickerCancelClicked() {
    mResult = kKvDialogStateCancelled;
    getColor();
}

// Copies the result to the shared state that polling reads. On cancel it stops there, leaving the
// last picked colour as it was.
void com_tessmark_ombrelix_KvColorPanelDelegate::getColor() {
    s_colorState = mResult;
    if (mResult != kKvDialogStateConfirmed)
        return;
    // The channels are read as red, green and blue, so a colour from another model is converted
    // first.
    if (!mColorPanel->colorIsRGB())
        mColorPanel->convertColorToRGB();
    double red, green, blue;
    mColorPanel->color(red, green, blue);
    // Clamping keeps the product within 16 bits, as a converted colour may fall outside 0 to 1.
    // The fraction is cut off: 0.5 gives 32767 and 1.2 gives 65535.
    auto channel = [](double value) { return uint16_t(std::min(1.0, std::max(0.0, value)) * 65535); };
    s_colorPicked = {channel(red), channel(green), channel(blue)};
}

// The panel can become key many times, but one key monitor is enough. Escape acts as Cancel; other
// keys are passed over with true.
void com_tessmark_ombrelix_KvColorPanelDelegate::windowDidBecomeKey() {
    if (eventMonitor != 0)
        return;
    eventMonitor = mColorPanel->addLocalKeyMonitor([this](uint32_t keyCode) {
        if (keyCode != kKvStandinKeyCodeEscape)
            return true;
        processEscKeyDown();
        return false;
    });
}

// Closing without OK counts as cancelled, while a confirmed result is kept. Zeroing the monitor
// stops a second removal and lets a later windowDidBecomeKey install a new one.
void com_tessmark_ombrelix_KvColorPanelDelegate::windowWillClose() {
    if (mResult != kKvDialogStateConfirmed)
        mResult = kKvDialogStateCancelled;
    if (eventMonitor != 0)
        mColorPanel->removeMonitor(eventMonitor);
    eventMonitor = 0;
}

// Closes while the delegate is still set, so windowWillClose can reach it. The test below ends the
// call early when the wrapper is no longer the panel's content.
void com_tessmark_ombrelix_KvColorPanelDelegate::closePanel() {
    mColorPanel->close();
    mColorPanel->setDelegate(nullptr);
    if (mColorPanel->contentView() != mUpdatedView)
        return;
    // The picker must leave the wrapper before the wrapper is deleted. It goes back to the panel,
    // which is shared, so the next dialog finds its content view as this one did.
    if (mColorPickerView != nullptr)
        mColorPickerView->removeFromSuperview();
    mColorPanel->setContentView(mColorPickerView);
    if (mColorPanel->defaultButton == mOkButton)
        mColorPanel->defaultButton = nullptr;
    delete mUpdatedView;
    mUpdatedView = nullptr;
}

// Scales the 16-bit channels to 0 to 1 and resets the state before the panel is shown, so an
// earlier dialog's outcome is not polled again.
void KvPlatformBeginColorDialog(const KvColor &initial) {
    KvStandinColorPanel *panel = KvStandinColorPanel::sharedColorPanel();
    panel->setPickerMask(0xFFFF);
    panel->setColor(initial.red / 65535.0, initial.green / 65535.0, initial.blue / 65535.0);
    s_colorState = kKvDialogStateRunning;
    s_colorDelegate = new com_tessmark_ombrelix_KvColorPanelDelegate(panel, panel->contentView());
    panel->styleMask &= ~uint32_t(kKvStandinWindowClosable);
    // Set before the panel is made key, so that windowDidBecomeKey reaches the delegate and
    // installs the Escape monitor.
    panel->setDelegate(s_colorDelegate);
    panel->level = kPopUpMenuWindowLevel;
    KvStandinSetFrontPanel(panel);
    panel->makeKeyAndOrderFront();
}

// r_color is written only on confirmation. The state is not reset here, so polling again before
// the next begin repeats the same outcome.
int32_t KvPlatformEndColorDialog(KvColor &r_color) {
    if (s_colorState == kKvDialogStateRunning)
        return kKvDialogStateRunning;
    if (s_colorState == kKvDialogStateConfirmed)
        r_color = s_colorPicked;
    KvStandinSetFrontPanel(nullptr);
    if (s_colorDelegate != nullptr) {
        // Closing may change the delegate's own result, but not s_colorState, so the outcome
        // already recorded is the one returned.
        s_colorDelegate->closePanel();
        delete s_colorDelegate;
        s_colorDelegate = nullptr;
    }
    return s_colorState;
}

// Only records the cancellation; the next KvPlatformEndColorDialog removes the panel. Does nothing
// when no colour dialog is open.
void KvPlatformCancelColorDialog(void) {
    if (s_colorDelegate != nullptr)
        s_colorDelegate->pickerCancelClicked();
}

bool KvPlatformColorDialogIsOpen(void) { return s_colorDelegate != nullptr; }
