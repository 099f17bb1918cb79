// Modal dialogs made from the program's dialog resources (DialogBoxParamW).
// There is no user here: a test's responder plays one on the dialog's own
// thread (reads its texts, fills its edits, presses a button); without one,
// or when the responder leaves the dialog open, Cancel is pressed. A dialog
// is a window of its own kind, private to the thread that shows it: its
// caption, user data and place go through the usual calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/windows/standin/win_user.h"

typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

enum : UINT {
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
};
enum : int { DWLP_USER = 16 };

inline LPCWSTR MAKEINTRESOURCEW(uintptr_t id) {
    return reinterpret_cast<LPCWSTR>(id);
}

// A dialog resource: its size and its controls (a static text, an edit,
// a hidden-character edit, a push button), with their first texts.
struct KvStandinDialogControl {
    int id;
    enum Kind { kStatic, kEdit, kPassword, kButton } kind;
    std::u16string text;
};
struct KvStandinDialogResource {
    int width = 0, height = 0;
    std::vector<KvStandinDialogControl> controls;
};
// The program's resource of that number.
void KvStandinDialogResourceAdd(uintptr_t id, const KvStandinDialogResource &resource);

// -1 when the resource is missing or the procedure is null; else the value
// the procedure gave EndDialog.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR resource, HWND parent, DLGPROC procedure, LPARAM parameter);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// Copies at most size - 1 units and a terminator; 0 for no such control.
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);

// The dialog's side of the calls of win_user_windows.cpp; false when the
// handle is no dialog's.
bool KvStandinDialogSetText(HWND dialog, LPCWSTR text);
bool KvStandinDialogGetRect(HWND dialog, RECT *r_rect);
bool KvStandinDialogMove(HWND dialog, int x, int y, int width, int height);
bool KvStandinDialogSetLong(HWND dialog, int index, intptr_t value, intptr_t &r_old);
bool KvStandinDialogGetLong(HWND dialog, int index, intptr_t &r_value);

// --- for tests ---
struct KvStandinDialogBoxView {
    HWND dialog;
    HWND parent;
    std::u16string caption;
    RECT rect;
    // Control id and text, in the resource's order.
    std::vector<std::pair<int, std::u16string>> texts;
    std::u16string text(int id) const;
};
// The responder reads the view and acts through the two calls below.
typedef std::function<void(const KvStandinDialogBoxView &view)> KvStandinDialogBoxResponder;
void KvStandinDialogBoxSetResponder(KvStandinDialogBoxResponder responder);
// Types into an edit of the open dialog.
void KvStandinDialogBoxType(HWND dialog, int id, const std::u16string &text);
// Presses a button (WM_COMMAND with its id).
void KvStandinDialogBoxPress(HWND dialog, int id);
