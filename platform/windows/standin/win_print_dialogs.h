// The print and page-setup dialogs (PrintDlgExW, PageSetupDlgW). There is
// no user here: a test's responder plays the user on the dialog's own
// record (its flags, ranges, margins, and the DEVMODEW and DEVNAMES in its
// handles) and answers; without one the print dialog is cancelled (S_OK,
// PD_RESULT_CANCEL) and the page-setup dialog too (FALSE, extended error
// 0). CommDlgExtendedError is the common dialogs' (win_common_dialogs.h).
#pragma once

#include <functional>

#include "platform/windows/standin/win_ole.h"
#include "platform/windows/standin/win_user.h"

struct PRINTPAGERANGE {
    DWORD nFromPage;
    DWORD nToPage;
};
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};
struct PRINTDLGEXW {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC;
    DWORD Flags;
    DWORD Flags2;
    DWORD ExclusionFlags;
    DWORD nPageRanges;
    DWORD nMaxPageRanges;
    PRINTPAGERANGE *lpPageRanges;
    DWORD nMinPage;
    DWORD nMaxPage;
    DWORD nCopies;
    HINSTANCE hInstance;
    LPCWSTR lpPrintTemplateName;
    void *lpCallback;
    DWORD nPropertyPages;
    void **lphPropertyPages;
    DWORD nStartPage;
    DWORD dwResultAction;
};
static_assert(sizeof(PRINTDLGEXW) == 136, "the dialog's size");
struct PAGESETUPDLGW {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    DWORD Flags;
    POINT ptPaperSize;
    RECT rtMinMargin;
    RECT rtMargin;
    HINSTANCE hInstance;
    LPARAM lCustData;
    void *lpfnPageSetupHook;
    void *lpfnPagePaintHook;
    LPCWSTR lpPageSetupTemplateName;
    HGLOBAL hPageSetupTemplate;
};
static_assert(sizeof(PAGESETUPDLGW) == 128, "the dialog's size");

enum : DWORD {
    PD_SELECTION = 0x1,
    PD_PAGENUMS = 0x2,
    PD_USEDEVMODECOPIESANDCOLLATE = 0x40000,
    PD_CURRENTPAGE = 0x400000,
    START_PAGE_GENERAL = 0xFFFFFFFF,
    PD_RESULT_CANCEL = 0,
    PD_RESULT_PRINT = 1,
    PD_RESULT_APPLY = 2,
    PSD_MINMARGINS = 0x1,
    PSD_MARGINS = 0x2,
    PSD_INTHOUSANDTHSOFINCHES = 0x4,
};

// E_INVALIDARG for a record of another size.
HRESULT PrintDlgExW(PRINTDLGEXW *x_dialog);
BOOL PageSetupDlgW(PAGESETUPDLGW *x_dialog);

// --- for tests ---
struct KvStandinPrintDialogResponder {
    // The answer PrintDlgExW gives (S_OK unless the dialog fails).
    std::function<HRESULT(PRINTDLGEXW &dialog)> print;
    // TRUE for OK; on FALSE the extended error it sets.
    std::function<BOOL(PAGESETUPDLGW &dialog, DWORD &r_error)> pageSetup;
};
void KvStandinPrintDialogSetResponder(KvStandinPrintDialogResponder responder);
