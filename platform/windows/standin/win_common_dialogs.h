// The common dialogs: the file dialog objects (IFileOpenDialog and
// IFileSaveDialog) and the older calls (GetOpenFileNameW, GetSaveFileNameW,
// SHBrowseForFolderW), the colour chooser and shell32's version. There is
// no user here: the responder a test installs answers each dialog, and
// without one every dialog is cancelled at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/windows/standin/win_com.h"
#include "platform/windows/standin/win_shell.h"
#include "platform/windows/standin/win_user.h"

typedef DWORD COLORREF;

// --- what a test sees and answers ---------------------------------------
struct KvStandinDialogRequest {
    enum Kind { kOpen, kSave, kFolder, kColor } kind = kOpen;
    // The file dialog objects, else the older calls.
    bool objects = false;
    std::u16string title, folder, fileName;
    // Label and pattern pairs.
    std::vector<std::pair<std::u16string, std::u16string>> fileTypes;
    UINT typeIndex = 0;
    DWORD options = 0;
    HWND owner = nullptr;
    COLORREF color = 0;
    // The older folder browser: the status text its callback showed.
    std::string statusText;
};
struct KvStandinDialogAnswer {
    bool ok = false;
    // Windows paths of the files or folder chosen.
    std::vector<std::u16string> paths;
    UINT typeIndex = 1;
    COLORREF color = 0;
    // The older file dialogs first refuse the initial file name.
    bool refuseInitialName = false;
};
typedef std::function<void(const KvStandinDialogRequest &request, KvStandinDialogAnswer &r_answer)>
    KvStandinDialogResponder;
void KvStandinDialogSetResponder(KvStandinDialogResponder responder);
// Every dialog shown since the last reset, in order.
const std::vector<KvStandinDialogRequest> &KvStandinDialogsShown(void);
void KvStandinDialogsReset(void);
// shell32's version (6.0 unless a test lowers it).
void KvStandinSetShellVersion(DWORD major, DWORD minor);

// --- shell32 --------------------------------------------------------------
struct DLLVERSIONINFO {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};
HRESULT DllGetVersion(DLLVERSIONINFO *x_info);

struct IMalloc : IUnknown {
    virtual void Free(LPVOID memory) = 0;

  protected:
    ~IMalloc() = default;
};
HRESULT SHGetMalloc(IMalloc **r_malloc);
BOOL SHGetPathFromIDListA(LPITEMIDLIST list, LPSTR path);

// --- the file dialog objects ----------------------------------------------
inline constexpr GUID CLSID_FileOpenDialog = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
inline constexpr GUID CLSID_FileSaveDialog = {0xC0B4E2F3, 0xBA21, 0x4773, {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};
inline constexpr GUID IID_IFileOpenDialog = {0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
inline constexpr GUID IID_IFileSaveDialog = {0x84BCCD23, 0x5FDE, 0x4CDB, {0xAE, 0xA4, 0xAF, 0x64, 0xB8, 0x3D, 0x78, 0xAB}};
inline constexpr GUID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

enum : DWORD {
    FOS_OVERWRITEPROMPT = 0x2,
    FOS_NOCHANGEDIR = 0x8,
    FOS_PICKFOLDERS = 0x20,
    FOS_FORCEFILESYSTEM = 0x40,
    FOS_ALLOWMULTISELECT = 0x200,
    FOS_PATHMUSTEXIST = 0x800,
    FOS_FILEMUSTEXIST = 0x1000,
};
enum : DWORD { SIGDN_FILESYSPATH = 0x80058000u };
enum : DWORD { ERROR_CANCELLED = 1223 };

struct COMDLG_FILTERSPEC {
    LPCWSTR pszName;
    LPCWSTR pszSpec;
};

struct IShellItem : IUnknown {
    // The path in memory the caller frees with CoTaskMemFree.
    virtual HRESULT GetDisplayName(DWORD form, LPWSTR *r_name) = 0;

  protected:
    ~IShellItem() = default;
};

struct IShellItemArray : IUnknown {
    virtual HRESULT GetCount(DWORD *r_count) = 0;
    virtual HRESULT GetItemAt(DWORD index, IShellItem **r_item) = 0;

  protected:
    ~IShellItemArray() = default;
};

struct IFileDialog : IUnknown {
    virtual HRESULT Show(HWND owner) = 0;
    virtual HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC *types) = 0;
    virtual HRESULT SetFileTypeIndex(UINT index) = 0;
    virtual HRESULT GetFileTypeIndex(UINT *r_index) = 0;
    virtual HRESULT SetOptions(DWORD options) = 0;
    virtual HRESULT SetFolder(IShellItem *folder) = 0;
    virtual HRESULT SetFileName(LPCWSTR name) = 0;
    virtual HRESULT SetTitle(LPCWSTR title) = 0;
    // The item chosen; fails before a dialog was confirmed.
    virtual HRESULT GetResult(IShellItem **r_item) = 0;

  protected:
    ~IFileDialog() = default;
};

struct IFileOpenDialog : IFileDialog {
    virtual HRESULT GetResults(IShellItemArray **r_items) = 0;

  protected:
    ~IFileOpenDialog() = default;
};

struct IFileSaveDialog : IFileDialog {
  protected:
    ~IFileSaveDialog() = default;
};

// Fails for a path that does not exist.
HRESULT SHCreateItemFromParsingName(LPCWSTR path, LPVOID bindContext, const GUID &interfaceId, LPVOID *r_item);
// CoCreateInstance's maker for the two dialog classes.
HRESULT KvStandinCreateFileDialog(const GUID &classId, const GUID &interfaceId, LPVOID *r_object);

// --- the older file dialogs -------------------------------------------------
enum : DWORD {
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_NOCHANGEDIR = 0x8,
    OFN_ENABLEHOOK = 0x20,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
    OFN_EXPLORER = 0x80000,
    OFN_LONGNAMES = 0x200000,
    OFN_ENABLESIZING = 0x800000,
};
enum : DWORD { FNERR_BUFFERTOOSMALL = 0x3003, FNERR_INVALIDFILENAME = 0x3002 };
enum : UINT {
    WM_NOTIFY = 0x4E,
    CDN_SELCHANGE = UINT(-602),
    CDN_FILEOK = UINT(-606),
    CDM_GETSPEC = 0x464,
    CDM_GETFOLDERPATH = 0x466,
};

typedef uintptr_t (*LPOFNHOOKPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    LPVOID pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};
struct OFNOTIFYW {
    NMHDR hdr;
    OPENFILENAMEW *lpOFN;
    LPWSTR pszFile;
};

// The hook gets the dialog itself (there are no child dialogs here), which
// answers CDM_GETSPEC and CDM_GETFOLDERPATH (wParam the buffer's size in
// characters, lParam the buffer) with the length including the NUL.
BOOL GetOpenFileNameW(OPENFILENAMEW *x_dialog);
BOOL GetSaveFileNameW(OPENFILENAMEW *x_dialog);
// The last file, colour or print dialog's failure; 0 after a cancel.
DWORD CommDlgExtendedError(void);
// What the next CommDlgExtendedError answers (the print dialogs' files).
void KvStandinCommDlgSetError(DWORD error);

// --- the older folder browser ---------------------------------------------
enum : UINT {
    BIF_RETURNONLYFSDIRS = 0x1,
    BIF_NEWDIALOGSTYLE = 0x40,
    BFFM_INITIALIZED = 1,
    BFFM_SELCHANGED = 2,
    BFFM_SETSTATUSTEXTA = 0x464,
    BFFM_SETSELECTIONW = 0x467,
};
typedef int (*BFFCALLBACK)(HWND dialog, UINT message, LPARAM lParam, LPARAM data);
struct BROWSEINFOW {
    HWND hwndOwner;
    LPITEMIDLIST pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
// The callback gets the dialog, which takes BFFM_SETSELECTIONW (lParam the
// path) and BFFM_SETSTATUSTEXTA (lParam the text).
LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW *x_browse);

// --- the colour chooser -----------------------------------------------------
enum : DWORD { CC_RGBINIT = 0x1 };
struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF *lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPVOID lpfnHook;
    LPCWSTR lpTemplateName;
};
BOOL ChooseColorW(CHOOSECOLORW *x_choose);
