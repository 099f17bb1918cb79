// The common dialogs, answered by the test's responder.
#include "platform/windows/standin/win_common_dialogs.h"

#include <cstring>
#include <new>

#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_posix.h"

namespace {

KvStandinDialogResponder s_responder;
std::vector<KvStandinDialogRequest> s_shown;
// What CommDlgExtendedError returns. The older file dialogs and the colour chooser clear it on
// entry, so a plain cancel leaves 0; the dialog objects and the folder browser do not touch it.
DWORD s_lastError = 0;
DWORD s_shellMajor = 6, s_shellMinor = 0;

// What the dialog window answers while it is up.
struct OpenDialog {
    // The quoted or plain file names for CDM_GETSPEC, and the folder for CDM_GETFOLDERPATH.
    std::u16string spec, folder;
    KvStandinDialogRequest *request = nullptr;
};
// The window procedure is a plain function, so it finds its dialog here. Set only while a
// DialogWindow lives, and there is room for one at a time; while it is null the dialog messages
// fall through to DefWindowProcW.
OpenDialog *s_open = nullptr;

// Copies a text with its NUL; the length with the NUL, or 0 when it does
// not fit.
LRESULT GiveText(const std::u16string &text, WPARAM size, LPARAM buffer) {
    // The size counts characters with the NUL, so "a.txt" needs 6. A text that does not fit is not
    // cut: nothing is written.
    if (buffer == 0 || text.size() + 1 > size_t(size))
        return 0;
    memcpy(reinterpret_cast<WCHAR *>(buffer), text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return LRESULT(text.size() + 1);
}

// The folder browser's messages share numbers with the file dialog's.
LRESULT DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CDM_GETSPEC and BFFM_SETSTATUSTEXTA are both 0x464, so only the kind of the open request
    // tells whether lParam is a buffer to fill or a text to read.
    bool folder = s_open != nullptr && s_open->request->kind == KvStandinDialogRequest::kFolder;
    if (s_open != nullptr && !folder && message == CDM_GETSPEC)
        return GiveText(s_open->spec, wParam, lParam);
    if (s_open != nullptr && !folder && message == CDM_GETFOLDERPATH)
        return GiveText(s_open->folder, wParam, lParam);
    if (folder && message == BFFM_SETSELECTIONW && lParam != 0) {
        // Goes straight into the caller's request, so what the callback sets while
        // BFFM_INITIALIZED is handled is there when the responder is asked.
        s_open->request->folder = reinterpret_cast<LPCWSTR>(lParam);
        return 0;
    }
    if (folder && message == BFFM_SETSTATUSTEXTA && lParam != 0) {
        s_open->request->statusText = reinterpret_cast<const char *>(lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window for the duration of a dialog, answering the dialog messages.
class DialogWindow {
  public:
    // The state is kept by pointer, so it must outlive this object: callers declare it first. The
    // class is registered once, and a failed registration is tried again with the next dialog.
    DialogWindow(OpenDialog &state) {
        static bool s_registered = false;
        if (!s_registered) {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = DialogProcedure;
            windowClass.lpszClassName = u"KvStandinCommonDialog";
            s_registered = RegisterClassW(&windowClass) != 0;
        }
        // Set before the window is created, so that messages sent during creation already find the
        // state.
        s_open = &state;
        m_window = CreateWindowExW(0, u"KvStandinCommonDialog", u"", 0, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                   nullptr);
    }
    // The window goes first, so messages sent while it is destroyed still find the state.
    ~DialogWindow() {
        if (m_window != nullptr)
            DestroyWindow(m_window);
        s_open = nullptr;
    }
    HWND window() const { return m_window; }

  private:
    HWND m_window;
};

// Without a responder the answer keeps its default, ok = false, which callers take as a cancel.
// The request is copied into the record only after the responder returns, so a responder that
// looks at the shown dialogs does not find its own, and later changes to the caller's request do
// not reach the record.
KvStandinDialogAnswer Ask(KvStandinDialogRequest &request) {
    KvStandinDialogAnswer answer;
    if (s_responder)
        s_responder(request, answer);
    s_shown.push_back(request);
    return answer;
}

std::u16string Text(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The label and pattern pairs of a filter of NUL-ended strings.
std::vector<std::pair<std::u16string, std::u16string>> FilterPairs(LPCWSTR filter) {
    // Each pass reads two strings, and an empty label ends the list: "Text", "*.txt", "" gives the
    // one pair Text and *.txt.
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    while (filter != nullptr && filter[0] != 0) {
        std::u16string label(filter);
        filter += label.size() + 1;
        std::u16string pattern(filter);
        // An empty pattern means the list ended after a label. The pointer stays on that NUL,
        // since stepping over it could leave the filter; the label is still kept, with an empty
        // pattern.
        filter += pattern.size() + (pattern.empty() ? 0 : 1);
        pairs.emplace_back(label, pattern);
        if (pattern.empty())
            break;
    }
    return pairs;
}

bool Exists(const std::u16string &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Either slash separates. C:\a\b.txt gives C:\a, and C:\b.txt gives C: without its slash; a bare
// name gives an empty folder.
std::u16string FolderOf(const std::u16string &path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string LeafOf(const std::u16string &path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A path as a counted object. The destructor is private, so it has to be made with new and ended
// by Release.
class ShellItem final : public KvComObject<IShellItem, IID_IShellItem> {
  public:
    explicit ShellItem(std::u16string path) : m_path(std::move(path)) {}
    HRESULT GetDisplayName(DWORD form, LPWSTR *r_name) override {
        if (r_name == nullptr)
            return E_POINTER;
        *r_name = nullptr;
        if (form != SIGDN_FILESYSPATH)
            return E_INVALIDARG;
        LPWSTR name = static_cast<LPWSTR>(CoTaskMemAlloc((m_path.size() + 1) * sizeof(WCHAR)));
        if (name == nullptr)
            return E_OUTOFMEMORY;
        memcpy(name, m_path.c_str(), (m_path.size() + 1) * sizeof(WCHAR));
        *r_name = name;
        return S_OK;
    }
    const std::u16string &path() const { return m_path; }

  private:
    ~ShellItem() = default;
    std::u16string m_path;
};

// A copy of the chosen paths that makes items on demand. It does its own counting, starting at 1,
// and its QueryInterface refuses every id, IUnknown's included.
class ShellItems final : public IShellItemArray {
  public:
    explicit ShellItems(std::vector<std::u16string> paths) : m_paths(std::move(paths)) {}
    HRESULT QueryInterface(const GUID &, LPVOID *r_object) override {
        if (r_object != nullptr)
            *r_object = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override {
        DWORD left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetCount(DWORD *r_count) override {
        if (r_count == nullptr)
            return E_POINTER;
        *r_count = DWORD(m_paths.size());
        return S_OK;
    }
    // Each call makes a new item with a count of 1 that the caller releases, so asking twice for
    // one index gives two objects. An index past the end gives null and E_INVALIDARG.
    HRESULT GetItemAt(DWORD index, IShellItem **r_item) override {
        if (r_item == nullptr)
            return E_POINTER;
        *r_item = index < m_paths.size() ? new (std::nothrow) ShellItem(m_paths[index]) : nullptr;
        return *r_item != nullptr ? S_OK : E_INVALIDARG;
    }

  private:
    ~ShellItems() = default;
    DWORD m_references = 1;
    std::vector<std::u16string> m_paths;
};

// The setters fill m_request, Show hands it to the responder and keeps the reply in m_answer, and
// the result getters read that reply. Settings therefore have to be made before Show.
// IFileSaveDialog adds no methods to IFileDialog, which lets an object built on IFileOpenDialog
// play the save dialog too.
class FileDialog final : public KvComObject<IFileOpenDialog> {
  public:
    explicit FileDialog(bool save) { m_request.kind = save ? KvStandinDialogRequest::kSave : KvStandinDialogRequest::kOpen; }
    // One object plays both dialogs; it answers the id of the kind it is.
    bool answers(const GUID &interfaceId) const override {
        return interfaceId == (m_request.kind == KvStandinDialogRequest::kSave ? IID_IFileSaveDialog : IID_IFileOpenDialog);
    }
    HRESULT Show(HWND owner) override {
        m_request.objects = true;
        m_request.owner = owner;
        // Picking a folder is an option here, not a class of its own; the kind changes before the
        // responder is asked, so that it sees a folder request.
        if ((m_request.options & FOS_PICKFOLDERS) != 0)
            m_request.kind = KvStandinDialogRequest::kFolder;
        m_answer = Ask(m_request);
        // A confirmed answer without paths counts as a cancel too. ERROR_CANCELLED is 1223, or
        // 0x4C7, so the caller gets 0x800704C7.
        if (!m_answer.ok || m_answer.paths.empty())
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        // From here GetFileTypeIndex returns the type picked in the dialog; the recorded request
        // keeps the one the caller had set.
        m_request.typeIndex = m_answer.typeIndex;
        return S_OK;
    }
    HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC *types) override {
        if (types == nullptr && count != 0)
            return E_INVALIDARG;
        // Types are added to those of earlier calls, not put in their place.
        for (UINT index = 0; index < count; index++)
            m_request.fileTypes.emplace_back(Text(types[index].pszName), Text(types[index].pszSpec));
        return S_OK;
    }
    HRESULT SetFileTypeIndex(UINT index) override {
        m_request.typeIndex = index;
        return S_OK;
    }
    HRESULT GetFileTypeIndex(UINT *r_index) override {
        if (r_index == nullptr)
            return E_POINTER;
        *r_index = m_request.typeIndex;
        return S_OK;
    }
    HRESULT SetOptions(DWORD options) override {
        // Replaces the whole set, so a caller must pass all the flags it wants in one call.
        m_request.options = options;
        return S_OK;
    }
    HRESULT SetFolder(IShellItem *folder) override {
        if (folder == nullptr)
            return E_INVALIDARG;
        // The cast is unchecked: the folder must be a ShellItem, as SHCreateItemFromParsingName
        // and the result getters make.
        m_request.folder = static_cast<ShellItem *>(folder)->path();
        return S_OK;
    }
    HRESULT SetFileName(LPCWSTR name) override {
        m_request.fileName = Text(name);
        return S_OK;
    }
    HRESULT SetTitle(LPCWSTR title) override {
        m_request.title = Text(title);
        return S_OK;
    }
    // Gives the first path as a new item for the caller to release. Before Show, and after a
    // cancel, there is none and the call fails with E_FAIL.
    HRESULT GetResult(IShellItem **r_item) override {
        if (r_item == nullptr)
            return E_POINTER;
        *r_item = m_answer.ok && !m_answer.paths.empty() ? new (std::nothrow) ShellItem(m_answer.paths[0]) : nullptr;
        return *r_item != nullptr ? S_OK : E_FAIL;
    }
    HRESULT GetResults(IShellItemArray **r_items) override {
        if (r_items == nullptr)
            return E_POINTER;
        *r_items = m_answer.ok ? new (std::nothrow) ShellItems(m_answer.paths) : nullptr;
        return *r_items != nullptr ? S_OK : E_FAIL;
    }

  private:
    ~FileDialog() = default;
    KvStandinDialogRequest m_request;
    KvStandinDialogAnswer m_answer;
};

// Has a single static instance that is never deleted, so the count is a constant 1 and an extra
// Release does no harm.
class ShellMalloc final : public IMalloc {
  public:
    HRESULT QueryInterface(const GUID &, LPVOID *r_object) override {
        if (r_object != nullptr)
            *r_object = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return 1; }
    DWORD Release() override { return 1; }
    void Free(LPVOID memory) override { CoTaskMemFree(memory); }
};

// The older file dialogs: the request from the structure, the chosen file
// written back into its buffer (several as folder, NUL, names).
BOOL RunFileDialog(OPENFILENAMEW *x_dialog, bool save) {
    s_lastError = 0;
    if (x_dialog == nullptr || x_dialog->lStructSize != sizeof(OPENFILENAMEW)) {
        s_lastError = 1; // CDERR_STRUCTSIZE
        return FALSE;
    }
    KvStandinDialogRequest request;
    request.kind = save ? KvStandinDialogRequest::kSave : KvStandinDialogRequest::kOpen;
    request.title = Text(x_dialog->lpstrTitle);
    request.folder = Text(x_dialog->lpstrInitialDir);
    request.fileName = x_dialog->lpstrFile != nullptr ? Text(x_dialog->lpstrFile) : std::u16string();
    request.fileTypes = FilterPairs(x_dialog->lpstrFilter);
    request.typeIndex = x_dialog->nFilterIndex;
    request.options = x_dialog->Flags;
    request.owner = x_dialog->hwndOwner;
    KvStandinDialogAnswer answer = Ask(request);
    if (!answer.ok || answer.paths.empty())
        return FALSE;
    // Happens only when the caller proposed a name, so a retry with an empty lpstrFile gets past
    // it. The buffer is left as it was.
    if (answer.refuseInitialName && !request.fileName.empty()) {
        s_lastError = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    // The first path decides the folder; of the others only the names are returned, so the
    // answer's paths should share one folder.
    std::u16string folder = FolderOf(answer.paths[0]);
    std::u16string buffer;
    OpenDialog state;
    state.folder = folder;
    state.request = &s_shown.back();
    if (answer.paths.size() == 1) {
        buffer = answer.paths[0];
        state.spec = LeafOf(answer.paths[0]);
    } else {
        // For C:\a\x.txt and C:\a\y.txt the buffer becomes C:\a, NUL, x.txt, NUL, y.txt, and the
        // spec becomes "x.txt" "y.txt". The spec is what a hook can read while the dialog is up.
        buffer = folder;
        for (const std::u16string &path : answer.paths) {
            buffer += u'\0';
            buffer += LeafOf(path);
            state.spec += (state.spec.empty() ? u"\"" : u" \"") + LeafOf(path) + u"\"";
        }
    }
    // With the one written after the copy this makes two NULs, the end mark of a list of names; a
    // single path gets both as well.
    buffer += u'\0';
    x_dialog->nFilterIndex = answer.typeIndex;
    // The hook runs before the buffer is measured, so it can ask for the spec and folder and put a
    // larger lpstrFile and nMaxFile in place in time for the check that follows.
    if ((x_dialog->Flags & OFN_ENABLEHOOK) != 0 && x_dialog->lpfnHook != nullptr) {
        DialogWindow window(state);
        OFNOTIFYW notify{{window.window(), 0, CDN_SELCHANGE}, x_dialog, nullptr};
        x_dialog->lpfnHook(window.window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
        notify.hdr.code = CDN_FILEOK;
        x_dialog->lpfnHook(window.window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    // For C:\a.txt, 8 characters, the two NULs make nMaxFile 10 the least that works. The filter
    // index has been written back even when this fails.
    if (x_dialog->lpstrFile == nullptr || buffer.size() + 1 > x_dialog->nMaxFile) {
        s_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    memcpy(x_dialog->lpstrFile, buffer.data(), buffer.size() * sizeof(WCHAR));
    x_dialog->lpstrFile[buffer.size()] = 0;
    return TRUE;
}

} // namespace

void KvStandinDialogSetResponder(KvStandinDialogResponder responder) {
    s_responder = std::move(responder);
}

// The live record, not a copy: later dialogs and a reset change what the reference shows.
const std::vector<KvStandinDialogRequest> &KvStandinDialogsShown(void) {
    return s_shown;
}

void KvStandinDialogsReset(void) {
    s_shown.clear();
    s_responder = nullptr;
    s_shellMajor = 6;
    s_shellMinor = 0;
}

void KvStandinSetShellVersion(DWORD major, DWORD minor) {
    s_shellMajor = major;
    s_shellMinor = minor;
}

HRESULT DllGetVersion(DLLVERSIONINFO *x_info) {
    // A larger structure is accepted, and only the fields known here are written.
    if (x_info == nullptr || x_info->cbSize < sizeof(DLLVERSIONINFO))
        return E_INVALIDARG;
    x_info->dwMajorVersion = s_shellMajor;
    x_info->dwMinorVersion = s_shellMinor;
    x_info->dwBuildNumber = 0;
    x_info->dwPlatformID = 2;
    return S_OK;
}

HRESULT SHGetMalloc(IMalloc **r_malloc) {
    static ShellMalloc s_malloc;
    if (r_malloc == nullptr)
        return E_INVALIDARG;
    *r_malloc = &s_malloc;
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPITEMIDLIST list, LPSTR path) {
    WCHAR wide[260];
    if (path == nullptr || !SHGetPathFromIDListW(list, wide))
        return FALSE;
    std::string text = KvStandinUtf8FromWide(wide);
    // The caller's buffer must hold 260 bytes. UTF-8 can be longer than the wide text: 100
    // characters of three bytes each fit the wide buffer but need 301 bytes here, so the call
    // fails rather than cut the path.
    if (text.size() >= 260)
        return FALSE;
    memcpy(path, text.c_str(), text.size() + 1);
    return TRUE;
}

HRESULT SHCreateItemFromParsingName(LPCWSTR path, LPVOID, const GUID &interfaceId, LPVOID *r_item) {
    if (r_item == nullptr)
        return E_POINTER;
    *r_item = nullptr;
    if (!(interfaceId == IID_IShellItem))
        return E_NOINTERFACE;
    if (path == nullptr || !Exists(path))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *r_item = new (std::nothrow) ShellItem(path);
    return *r_item != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT KvStandinCreateFileDialog(const GUID &classId, const GUID &interfaceId, LPVOID *r_object) {
    // Any class id other than the save dialog's gives an open dialog.
    bool save = classId == CLSID_FileSaveDialog;
    FileDialog *dialog = new (std::nothrow) FileDialog(save);
    if (dialog == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = dialog->QueryInterface(interfaceId, r_object);
    // The new object starts with a count of 1 and a successful query makes it 2, so this leaves
    // the caller's reference alone. After a failed query it deletes the object.
    dialog->Release();
    return result;
}

BOOL GetOpenFileNameW(OPENFILENAMEW *x_dialog) {
    return RunFileDialog(x_dialog, false);
}

BOOL GetSaveFileNameW(OPENFILENAMEW *x_dialog) {
    return RunFileDialog(x_dialog, true);
}

DWORD CommDlgExtendedError(void) {
    return s_lastError;
}

void KvStandinCommDlgSetError(DWORD error) {
    s_lastError = error;
}

LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW *x_browse) {
    if (x_browse == nullptr)
        return nullptr;
    KvStandinDialogRequest request;
    request.kind = KvStandinDialogRequest::kFolder;
    request.title = Text(x_browse->lpszTitle);
    request.options = x_browse->ulFlags;
    request.owner = x_browse->hwndOwner;
    OpenDialog state;
    state.request = &request;
    // The callback needs the window before and after the answer, so this does not go through Ask:
    // the callback first sets the folder and status text, then the responder sees them.
    DialogWindow window(state);
    if (x_browse->lpfn != nullptr)
        x_browse->lpfn(window.window(), BFFM_INITIALIZED, 0, x_browse->lParam);
    KvStandinDialogAnswer answer;
    if (s_responder)
        s_responder(request, answer);
    std::string posix;
    // A path with no POSIX form ends like a cancel, with a null list.
    bool chosen = answer.ok && !answer.paths.empty() && KvStandinPosixPath(answer.paths[0].c_str(), posix);
    LPITEMIDLIST list = chosen ? new (std::nothrow) KvStandinItemList{posix} : nullptr;
    if (list != nullptr && x_browse->lpfn != nullptr)
        x_browse->lpfn(window.window(), BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list), x_browse->lParam);
    // Recorded last, so that a status text the callback sets on BFFM_SELCHANGED is included.
    s_shown.push_back(request);
    return list;
}

BOOL ChooseColorW(CHOOSECOLORW *x_choose) {
    s_lastError = 0;
    if (x_choose == nullptr || x_choose->lStructSize != sizeof(CHOOSECOLORW)) {
        s_lastError = 1;
        return FALSE;
    }
    KvStandinDialogRequest request;
    request.kind = KvStandinDialogRequest::kColor;
    request.color = x_choose->rgbResult;
    request.options = x_choose->Flags;
    request.owner = x_choose->hwndOwner;
    KvStandinDialogAnswer answer = Ask(request);
    // Only ok matters here, as a colour has no paths. After a cancel rgbResult keeps the caller's
    // colour.
    if (!answer.ok)
        return FALSE;
    x_choose->rgbResult = answer.color;
    return TRUE;
}
