// The common file dialog (the dialog objects on Windows 6.0 and later, the
// older calls before), the folder browser and the colour chooser. A
// cancelled or failed dialog gives no path.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/platform_dialogs.h"
#include "engine/core/screen.h"
#include "engine/core/system_interface.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_dialog_filters.h"
#include "platform/windows/engine/win_dialogs.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_common_dialogs.h"
#include "platform/windows/standin/win_locale.h"

namespace {

// Shows the system's file, folder and colour dialogs and turns their answers into engine strings
// and colours. The file entry points build a filter and option bits and meet in ShowFileDialog,
// which picks the dialog object or the older call by system version; both fill one FileChoice with
// engine paths. Folder choice goes through the same dialog object, or through the shell's browser
// on older systems. Paths cross between engine and native form by way of g_systemInterface,
// without which conversion fails. The entry points that show a dialog return true even after a
// cancel, so callers must look at the path or the chosen flag, and they finish with
// KvWinDialogEndMouse.
enum : uint32_t {
    kOptionMultiple = 2,
    kOptionTypes = 4,
    kOptionSave = 8,
    kOptionFolder = 16,
};

// Length in characters, closing NUL included, so a path of at most 259 characters fits.
constexpr size_t kPathBuffer = 260;
constexpr DWORD kMouseReleaseWait = 5000;

// The chooser is given this array itself, so custom colours edited in one dialog are there in the
// next. It has to hold at least kKvPlatformCustomColorCount entries, because the get and set
// functions index it up to that count.
COLORREF s_customColors[16] = {};
// Native path of the folder last taken in BrowseForFolder, used as the start when a script names
// none. The dialog-object route does not touch it.
std::u16string s_lastFolder;

// The size field must be filled before the call, or the call fails. A failed call counts as an
// older system and leads to the older dialogs.
bool NewDialogs() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwMajorVersion >= 6;
}

// Major times 100 plus minor, so 4.72 gives 472 and 5.0 gives 500. A failed query gives 0, which
// lies below the 500 that BrowseForFolder asks for.
uint32_t ShellVersion() {
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    return DllGetVersion(&info) == S_OK ? info.dwMajorVersion * 100 + info.dwMinorVersion : 0;
}

// The type is checked before the downcast, so a handle that leads to another kind of object gives
// null like one that leads to none.
KvStack *StackOf(const KvObjectHandle *handle) {
    KvObject *object = KvObjectHandleGet(handle);
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The default stack's window, else the top stack's.
HWND OwnerWindow() {
    // A stack without a window is passed over rather than ending the search. If neither stack has
    // one, the null result leaves the dialog without an owner.
    for (KvObjectHandle *handle : {g_defaultStack, g_topStack}) {
        KvStack *stack = StackOf(handle);
        if (stack != nullptr && stack->getWindow() != 0)
            return reinterpret_cast<HWND>(uintptr_t(stack->getWindow()));
    }
    return nullptr;
}

// A null string counts as success with empty text, so a missing prompt does not stop a dialog;
// only a failed conversion gives false.
bool Wide(KvStringRef text, std::u16string &r_wide) {
    r_wide.clear();
    return text == nullptr || KvWinWideOf(text, r_wide);
}

// Engine text becomes a string reference, is mapped to a native path and is widened again. The
// first step that fails ends the chain with false.
bool NativeOf(const std::u16string &engine, std::u16string &r_native) {
    KvAutoString path, native;
    return g_systemInterface != nullptr && KvWinStringOf(engine, path.OutRef()) &&
           g_systemInterface->pathToNative(path, native.OutRef()) && KvWinWideOf(native, r_native);
}

// The reverse of NativeOf; dialog results pass through here before a script sees them.
bool EngineOf(const std::u16string &native, std::u16string &r_engine) {
    KvAutoString path, engine;
    return g_systemInterface != nullptr && KvWinStringOf(native, path.OutRef()) &&
           g_systemInterface->pathFromNative(path, engine.OutRef()) && KvWinWideOf(engine, r_engine);
}

// What a file dialog gives: paths one a line and the chosen type number.
struct FileChoice {
    std::u16string paths;
    // Counts from 1, as the dialogs do: 1 is the first label and pattern pair of the filter.
    UINT typeIndex = 1;
};

// Runs open, save and folder choice through one dialog object. The flag shown carries success from
// step to step: once it is false the later steps are skipped, but the releases at the end still
// run. On false, r_choice may already hold some paths, so callers must not use it.
bool ShowDialogObject(const std::u16string &prompt, const std::u16string &filter, const KvWinDialogStart &start,
                      uint32_t options, FileChoice &r_choice) {
    bool save = (options & kOptionSave) != 0, folder = (options & kOptionFolder) != 0;
    IFileDialog *dialog = nullptr;
    if (CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                         save ? IID_IFileSaveDialog : IID_IFileOpenDialog,
                         reinterpret_cast<LPVOID *>(&dialog)) != S_OK)
        return false;
    // FOS_FORCEFILESYSTEM limits the choice to items with a file system path, which the
    // SIGDN_FILESYSPATH query below depends on. FOS_NOCHANGEDIR keeps the process's current
    // directory as it was.
    DWORD flags = FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    flags |= (options & kOptionMultiple) != 0 ? DWORD(FOS_ALLOWMULTISELECT) : 0u;
    flags |= save ? DWORD(FOS_OVERWRITEPROMPT) : 0u;
    flags |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
    bool shown = dialog->SetOptions(flags) == S_OK;
    std::u16string native;
    IShellItem *startFolder = nullptr;
    // A start folder that cannot be converted or does not exist is passed over, and the dialog
    // opens where the system chooses. The older dialog differs: there a failed conversion gives
    // up.
    if (shown && !start.folder.empty() && NativeOf(start.folder, native) &&
        SHCreateItemFromParsingName(reinterpret_cast<LPCWSTR>(native.c_str()), nullptr, IID_IShellItem,
                                    reinterpret_cast<LPVOID *>(&startFolder)) == S_OK) {
        dialog->SetFolder(startFolder);
        startFolder->Release();
    }
    if (shown && !start.fileName.empty())
        shown = dialog->SetFileName(reinterpret_cast<LPCWSTR>(start.fileName.c_str())) == S_OK;
    // The specs below hold pointers into these strings, so the vector must stay alive and
    // unchanged until SetFileTypes has run.
    std::vector<std::u16string> strings = KvWinFilterStrings(filter);
    if (shown && !strings.empty() && !folder) {
        std::vector<COMDLG_FILTERSPEC> specs;
        // Takes two strings at a time, label then pattern. With an odd count the last label gets
        // an empty pattern instead of a read past the end.
        for (size_t index = 0; index < strings.size(); index += 2)
            specs.push_back({reinterpret_cast<LPCWSTR>(strings[index].c_str()),
                             index + 1 < strings.size() ? reinterpret_cast<LPCWSTR>(strings[index + 1].c_str())
                                                        : u""});
        shown = dialog->SetFileTypes(UINT(specs.size()), specs.data()) == S_OK && dialog->SetFileTypeIndex(1) == S_OK;
    }
    shown = shown && dialog->SetTitle(reinterpret_cast<LPCWSTR>(prompt.c_str())) == S_OK &&
            dialog->Show(OwnerWindow()) == S_OK;
    std::vector<IShellItem *> items;
    // Save and folder dialogs are asked for a single result. Only the open dialog has GetResults,
    // and the cast below holds because a dialog that is not for saving was created as
    // IFileOpenDialog.
    if (shown && (save || folder)) {
        IShellItem *item = nullptr;
        shown = dialog->GetResult(&item) == S_OK;
        if (shown)
            items.push_back(item);
    } else if (shown) {
        IShellItemArray *results = nullptr;
        DWORD count = 0;
        shown = static_cast<IFileOpenDialog *>(dialog)->GetResults(&results) == S_OK &&
                results->GetCount(&count) == S_OK;
        for (DWORD index = 0; shown && index < count; index++) {
            IShellItem *item = nullptr;
            shown = results->GetItemAt(index, &item) == S_OK;
            if (shown)
                items.push_back(item);
        }
        if (results != nullptr)
            results->Release();
    }
    // Goes through all items even after a failure, because each one holds a reference that must be
    // released. The name comes from the COM allocator, hence CoTaskMemFree.
    for (IShellItem *item : items) {
        LPWSTR name = nullptr;
        std::u16string path;
        shown = shown && item->GetDisplayName(SIGDN_FILESYSPATH, &name) == S_OK && EngineOf(name, path);
        if (name != nullptr)
            CoTaskMemFree(name);
        // A newline goes before each path but the first, so two files give "C:/a.txt", newline,
        // "C:/b.txt" with none at the end.
        if (shown)
            r_choice.paths += (r_choice.paths.empty() ? u"" : u"\n") + path;
        item->Release();
    }
    if (shown && !folder)
        shown = dialog->GetFileTypeIndex(&r_choice.typeIndex) == S_OK;
    dialog->Release();
    return shown;
}

// The older dialog's hook keeps what the dialog shows when it is confirmed.
struct HookTexts {
    std::u16string spec, folder;
};
// Shared by the hook and ShowOlderFileDialog, as the hook is handed no context of its own. It is
// cleared before each dialog so that texts of an earlier one cannot be taken for an answer.
HookTexts s_hookTexts;

// Sends a message that fills a buffer with text and returns a length. Zero or a negative result
// means there is no text, and the buffer is then not read.
std::u16string DialogText(HWND dialog, UINT message) {
    std::vector<WCHAR> buffer(32768);
    LRESULT length = SendMessageW(dialog, message, WPARAM(buffer.size()), reinterpret_cast<LPARAM>(buffer.data()));
    return length > 0 ? std::u16string(buffer.data()) : std::u16string();
}

uintptr_t FileDialogHook(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_NOTIFY || lParam == 0)
        return 0;
    UINT code = reinterpret_cast<const OFNOTIFYW *>(lParam)->hdr.code;
    if (code == CDN_FILEOK || code == CDN_SELCHANGE) {
        s_hookTexts.spec = DialogText(dialog, CDM_GETSPEC);
        s_hookTexts.folder = DialogText(dialog, CDM_GETFOLDERPATH);
    }
    return 0;
}

// Expects engine form with forward slashes. "C:/a.txt" has its colon at index 1 and
// "//server/a.txt" starts with two slashes; "a.txt" is neither and still needs its folder.
bool IsFolderAnchored(const std::u16string &spec) {
    return (spec.size() > 1 && spec[1] == u':') || spec.rfind(u"//", 0) == 0;
}

// Gives the same result as ShowDialogObject by way of the older calls. Several files are read from
// the file buffer, a single one from the texts the hook kept.
bool ShowOlderFileDialog(const std::u16string &prompt, const std::u16string &filter, const KvWinDialogStart &start,
                         uint32_t options, FileChoice &r_choice) {
    bool save = (options & kOptionSave) != 0;
    std::vector<WCHAR> file(kPathBuffer, 0);
    std::u16string folder;
    if (!start.folder.empty() && !NativeOf(start.folder, folder))
        return false;
    // The buffer starts zeroed and a name of 260 characters or more is left out, so at least one
    // NUL always follows the copied name.
    if (save && start.fileName.size() < kPathBuffer)
        memcpy(file.data(), start.fileName.c_str(), start.fileName.size() * sizeof(WCHAR));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = OwnerWindow();
    dialog.lpstrFilter = filter.empty() ? nullptr : reinterpret_cast<LPCWSTR>(filter.c_str());
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : reinterpret_cast<LPCWSTR>(folder.c_str());
    dialog.lpstrTitle = reinterpret_cast<LPCWSTR>(prompt.c_str());
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                   OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
    dialog.Flags |= (options & kOptionMultiple) != 0 ? DWORD(OFN_ALLOWMULTISELECT) : 0u;
    dialog.Flags |= save ? DWORD(OFN_OVERWRITEPROMPT) : 0u;
    dialog.lpfnHook = FileDialogHook;
    s_hookTexts = HookTexts();
    bool chosen = false;
    // A second attempt is made only if the dialog refused the suggested file name; it then opens
    // with an empty name. A cancel or another error ends the loop at once.
    for (int attempt = 0; attempt < 2 && !chosen; attempt++) {
        chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
        DWORD error = chosen ? 0 : CommDlgExtendedError();
        // A path too long for the buffer still counts as chosen, since a single file is taken from
        // the hook's texts and not from the buffer.
        chosen = chosen || error == FNERR_BUFFERTOOSMALL;
        if (chosen || error != FNERR_INVALIDFILENAME)
            break;
        // Refilling to the same size keeps the vector's storage, so dialog.lpstrFile stays valid
        // for the second attempt.
        file.assign(kPathBuffer, 0);
    }
    if (!chosen)
        return false;
    r_choice.typeIndex = dialog.nFilterIndex;
    // Several files come in the buffer: the folder, then each name.
    std::u16string first(file.data());
    // With "C:\dir", NUL, "a.txt", NUL, "b.txt", NUL, NUL, first has 6 characters and index 7
    // holds the "a", so names follow. A single file comes as one full path with a NUL at that
    // place, and control falls through to the hook's texts.
    if ((dialog.Flags & OFN_ALLOWMULTISELECT) != 0 && file[first.size() + 1] != 0) {
        for (size_t at = first.size() + 1; at < file.size() && file[at] != 0;) {
            std::u16string name(file.data() + at), path;
            if (!EngineOf(first + u"\\" + name, path))
                return false;
            r_choice.paths += (r_choice.paths.empty() ? u"" : u"\n") + path;
            // Steps over the name and its NUL; an empty name marks the end of the list.
            at += name.size() + 1;
        }
        return true;
    }
    std::u16string spec, engineFolder;
    if (!EngineOf(s_hookTexts.spec, spec) || !EngineOf(s_hookTexts.folder, engineFolder))
        return false;
    // Joins "C:/docs" and "a.txt" to "C:/docs/a.txt", while "C:/" already ends in a slash and gets
    // no second one.
    if (!engineFolder.empty() && !IsFolderAnchored(spec))
        spec = engineFolder + (engineFolder.back() == u'/' ? u"" : u"/") + spec;
    r_choice.paths = spec;
    return true;
}

// Returns true whatever happens; a null r_path tells the caller that nothing was chosen. The type
// is reported only with kOptionTypes and only once the path has been converted.
bool ShowFileDialog(KvStringRef prompt, const std::u16string &filter, KvStringRef initial, uint32_t options,
                    KvStringRef &r_path, KvStringRef &r_type) {
    r_path = nullptr;
    r_type = nullptr;
    std::u16string title;
    KvWinDialogStart start;
    FileChoice choice;
    bool chosen = Wide(prompt, title) && KvWinDialogStartOf(initial, (options & kOptionSave) != 0, start) &&
                  (NewDialogs() ? ShowDialogObject(title, filter, start, options, choice)
                                : ShowOlderFileDialog(title, filter, start, options, choice));
    if (chosen && !choice.paths.empty() && KvWinStringOf(choice.paths, r_path) && (options & kOptionTypes) != 0) {
        std::vector<std::u16string> strings = KvWinFilterStrings(filter);
        // Labels sit at even places, so type 1 is string 0 and type 2 is string 2. For type 0 the
        // subtraction wraps round, which is why the next line tests the number as well as the
        // bound.
        size_t label = size_t(choice.typeIndex) * 2 - 2;
        if (choice.typeIndex >= 1 && label < strings.size())
            KvWinStringOf(strings[label], r_type);
    }
    // Runs after a cancel or failure too, because the click that closed the dialog may have left
    // messages in either case.
    KvWinDialogEndMouse();
    return true;
}

// A type that cannot be converted is dropped. The type number still finds the right label, as the
// filter shown and the filter searched are both built from the shortened list.
std::vector<std::u16string> TypeTexts(const KvStringRef *types, uint32_t count) {
    std::vector<std::u16string> texts;
    for (uint32_t index = 0; index < count; index++) {
        std::u16string text;
        if (Wide(types[index], text))
            texts.push_back(text);
    }
    return texts;
}

uint32_t OptionsOf(uint32_t flags) {
    return (flags & kKvPlatformDialogMultiple) != 0 ? uint32_t(kOptionMultiple) : 0u;
}

// On opening, the browser selects the start path; TRUE tells it that data is a string and not an
// item list.
int BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    if (message == BFFM_INITIALIZED && data != 0) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    } else if (message == BFFM_SELCHANGED) {
        char path[kPathBuffer];
        if (SHGetPathFromIDListA(reinterpret_cast<LPITEMIDLIST>(lParam), path))
            SendMessageW(dialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

bool BrowseForFolder(const std::u16string &prompt, KvStringRef initial, std::u16string &r_path) {
    std::u16string start;
    if (initial != nullptr && !KvStringIsEmpty(initial)) {
        // The browser selects a native path.
        KvAutoString native;
        if (g_systemInterface == nullptr || !g_systemInterface->pathToNative(initial, native.OutRef()) ||
            !KvWinWideOf(native, start))
            return false;
    } else {
        // Already native, as it was stored straight from the browser, so it needs no conversion.
        start = s_lastFolder;
    }
    BROWSEINFOW browse{};
    browse.hwndOwner = OwnerWindow();
    browse.lpszTitle = reinterpret_cast<LPCWSTR>(prompt.c_str());
    browse.ulFlags = BIF_RETURNONLYFSDIRS | (ShellVersion() >= 500 ? UINT(BIF_NEWDIALOGSTYLE) : 0u);
    if (!start.empty()) {
        browse.lpfn = BrowseCallback;
        // Points into start, which therefore has to outlive SHBrowseForFolderW.
        browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
    }
    LPITEMIDLIST list = SHBrowseForFolderW(&browse);
    WCHAR path[kPathBuffer];
    bool chosen = list != nullptr && SHGetPathFromIDListW(list, path);
    IMalloc *shellMalloc = nullptr;
    if (list != nullptr && SHGetMalloc(&shellMalloc) == S_OK)
        shellMalloc->Free(list);
    if (!chosen)
        return false;
    // Remembered in native form before the conversion, so the next browse starts here even if
    // EngineOf fails.
    s_lastFolder = path;
    return EngineOf(path, r_path);
}

} // namespace

void KvWinDialogEndMouse(void) {
    // GetAsyncKeyState reports physical buttons. With the buttons swapped, the click that closed
    // the dialog came from the right one.
    int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    MSG message;
    // The click that closed the dialog: its messages until the button is up,
    // within a bound.
    for (DWORD waited = 0; (GetAsyncKeyState(button) & 0x8000) != 0 && waited < kMouseReleaseWait; waited += 50) {
        while (PeekMessageW(&message, nullptr, WM_MOUSEMOVE, WM_MOUSEHWHEEL, PM_REMOVE))
            ;
        if ((GetAsyncKeyState(button) & 0x8000) != 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    while (PeekMessageW(&message, nullptr, WM_MOUSEMOVE, WM_MOUSEHWHEEL, PM_REMOVE))
        ;
    // The engine saw no key changes while the dialog had the keyboard, so its record of the
    // modifiers could be out of date.
    if (g_screen != nullptr)
        g_lastModifiers = g_screen->queryModifiers();
}

bool KvPlatformAnswerFile(KvStringRef, KvStringRef prompt, KvStringRef filter, KvStringRef initial, uint32_t flags,
                          KvStringRef &r_path, KvStringRef &r_type) {
    std::u16string text;
    // A filter that cannot be converted becomes an empty one, and the dialog opens without file
    // types instead of failing.
    return ShowFileDialog(prompt, Wide(filter, text) ? KvWinPlainFilter(text) : std::u16string(), initial,
                          OptionsOf(flags), r_path, r_type);
}

bool KvPlatformAskFile(KvStringRef, KvStringRef prompt, KvStringRef filter, KvStringRef initial, uint32_t flags,
                       KvStringRef &r_path, KvStringRef &r_type) {
    std::u16string text;
    return ShowFileDialog(prompt, Wide(filter, text) ? KvWinPlainFilter(text) : std::u16string(), initial,
                          OptionsOf(flags) | kOptionSave, r_path, r_type);
}

bool KvPlatformAnswerFileWithTypes(KvStringRef, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                                   KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    return ShowFileDialog(prompt, KvWinTypesFilter(TypeTexts(types, count)), initial,
                          OptionsOf(flags) | kOptionTypes, r_path, r_type);
}

bool KvPlatformAskFileWithTypes(KvStringRef, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                                KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    return ShowFileDialog(prompt, KvWinTypesFilter(TypeTexts(types, count)), initial,
                          OptionsOf(flags) | kOptionTypes | kOptionSave, r_path, r_type);
}

// Only the dialog object takes the flags; the older browser gets just the prompt and the start. As
// with files, the return value is true and a null r_path means that no folder was chosen.
bool KvPlatformAnswerFolder(KvStringRef, KvStringRef prompt, KvStringRef initial, uint32_t flags,
                            KvStringRef &r_path) {
    r_path = nullptr;
    std::u16string title, path;
    bool chosen = false;
    if (Wide(prompt, title)) {
        if (NewDialogs()) {
            KvWinDialogStart start;
            FileChoice choice;
            chosen = KvWinDialogStartOf(initial, false, start) &&
                     ShowDialogObject(title, std::u16string(), start, OptionsOf(flags) | kOptionFolder, choice);
            path = choice.paths;
        } else {
            chosen = BrowseForFolder(title, initial, path);
        }
    }
    if (chosen && !path.empty())
        KvWinStringOf(path, r_path);
    KvWinDialogEndMouse();
    return true;
}

bool KvPlatformChooseColor(KvStringRef, const KvColor &initial, bool, bool &r_chosen, KvColor &r_color) {
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = OwnerWindow();
    // The chooser wants 8 bits a channel with red lowest, so the high byte of each 16-bit channel
    // is kept: red 0xFFFF, green 0x8000, blue 0 become 0x000080FF.
    choose.rgbResult = COLORREF(initial.red >> 8) | COLORREF(initial.green >> 8) << 8 |
                       COLORREF(initial.blue >> 8) << 16;
    choose.lpCustColors = s_customColors;
    choose.Flags = CC_RGBINIT;
    r_chosen = ChooseColorW(&choose) != FALSE;
    if (!r_chosen)
        CommDlgExtendedError();
    // Copying the initial colour first gives a cancelled dialog a defined result and keeps the
    // fields of KvColor that the chooser does not set.
    r_color = initial;
    if (r_chosen) {
        // Multiplying by 257 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x80
        // becomes 0x8080; full intensity stays full.
        r_color.red = uint16_t((choose.rgbResult & 0xFF) * 257);
        r_color.green = uint16_t((choose.rgbResult >> 8 & 0xFF) * 257);
        r_color.blue = uint16_t((choose.rgbResult >> 16 & 0xFF) * 257);
    }
    KvWinDialogEndMouse();
    return true;
}

void KvPlatformGetCustomColors(KvColor *r_colors) {
    for (uint32_t index = 0; index < kKvPlatformCustomColorCount; index++) {
        COLORREF color = s_customColors[index];
        r_colors[index] = KvColor{};
        r_colors[index].red = uint16_t(color & 0xFF);
        r_colors[index].green = uint16_t(color >> 8 & 0xFF);
        r_colors[index].blue = uint16_t(color >> 16 & 0xFF);
    }
}

void KvPlatformSetCustomColors(const KvColor *colors) {
    for (uint32_t index = 0; index < kKvPlatformCustomColorCount; index++)
        s_customColors[index] = COLORREF(colors[index].red >> 8) | COLORREF(colors[index].green >> 8) << 8 |
                                COLORREF(colors[index].blue >> 8) << 16;
}
