/*
 * Runs a modal dialog as a plain record instead of a window. DialogBoxParamW copies a registered
 * resource into the record, sends WM_INITDIALOG, hands the responder a snapshot and finally
 * returns the result EndDialog stored. The other calls find the record by its handle and read or
 * change it. All of them share one state behind one mutex, which is released before the procedure
 * or the responder runs, since both call back into functions that lock it.
 */
#include "platform/windows/standin/win_dialog_boxes.h"

#include <map>
#include <mutex>

#include "platform/windows/standin/win_gdi.h"

namespace {

// One open dialog, alive from its insertion in DialogBoxParamW until that same call erases it;
// ending it only sets a flag.
struct Dialog {
    HWND parent = nullptr;
    DLGPROC procedure = nullptr;
    std::u16string caption;
    RECT rect = {};
    intptr_t user = 0;
    // Filled once from the resource and never resized, so pointers to its strings hold while the
    // record lives.
    std::vector<std::pair<int, std::u16string>> texts;
    bool ended = false;
    INT_PTR result = 0;
};

// The lock guards every other field. Since next only grows, the handle of a closed dialog finds
// nothing instead of a newer dialog.
struct DialogState {
    std::mutex lock;
    std::map<uintptr_t, KvStandinDialogResource> resources;
    std::map<HWND, Dialog> dialogs;
    uintptr_t next = 1;
    KvStandinDialogBoxResponder responder;
};

// Allocated once and never freed, so calls made during static destruction still find it.
DialogState &State() {
    static DialogState *state = new DialogState();
    return *state;
}

// Dialog handles lie in a range no window handle uses.
constexpr uintptr_t kDialogBase = uintptr_t(0x7D000000);

// The caller must hold the lock, and may use the pointer only while holding it.
Dialog *Find(HWND dialog) {
    auto found = State().dialogs.find(dialog);
    return found != State().dialogs.end() ? &found->second : nullptr;
}

// With duplicate ids the first control wins.
std::u16string *TextOf(Dialog &dialog, int id) {
    for (auto &entry : dialog.texts)
        if (entry.first == id)
            return &entry.second;
    return nullptr;
}

} // namespace

// Searches the snapshot, so text typed after it was taken doesn't show; an unknown id reads as
// empty.
std::u16string KvStandinDialogBoxView::text(int id) const {
    for (auto &entry : texts)
        if (entry.first == id)
            return entry.second;
    return std::u16string();
}

// Replaces an earlier resource of the same id; dialogs already open keep the texts they copied.
void KvStandinDialogResourceAdd(uintptr_t id, const KvStandinDialogResource &resource) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().resources[id] = resource;
}

void KvStandinDialogBoxSetResponder(KvStandinDialogBoxResponder responder) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().responder = std::move(responder);
}

INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR resource, HWND parent, DLGPROC procedure, LPARAM parameter) {
    HWND handle;
    KvStandinDialogBoxResponder responder;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        // The resource pointer is a number from MAKEINTRESOURCEW, used as a key and never
        // dereferenced.
        auto found = State().resources.find(reinterpret_cast<uintptr_t>(resource));
        if (found == State().resources.end() || procedure == nullptr)
            return -1;
        Dialog dialog;
        dialog.parent = parent;
        dialog.procedure = procedure;
        dialog.rect = RECT{0, 0, found->second.width, found->second.height};
        for (const KvStandinDialogControl &control : found->second.controls)
            dialog.texts.emplace_back(control.id, control.text);
        // The first dialog gets 0x7D000001.
        handle = reinterpret_cast<HWND>(kDialogBase + State().next++);
        State().dialogs[handle] = dialog;
        // Copied so that it can run unlocked, even if another responder is set meanwhile.
        responder = State().responder;
    }
    procedure(handle, WM_INITDIALOG, 0, parameter);
    KvStandinDialogBoxView view;
    {
        // Taken after WM_INITDIALOG so that the view holds the caption and texts the procedure
        // set. Find can't fail here, as only this call erases the record.
        std::lock_guard<std::mutex> guard(State().lock);
        Dialog &dialog = *Find(handle);
        view = {handle, parent, dialog.caption, dialog.rect, dialog.texts};
    }
    if (responder)
        responder(view);
    // Read in a scope of its own because KvStandinDialogBoxPress takes the same non-recursive
    // mutex.
    bool ended;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        ended = Find(handle)->ended;
    }
    if (!ended)
        KvStandinDialogBoxPress(handle, IDCANCEL);
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *dialog = Find(handle);
    // A procedure that never ends its dialog is ended as cancelled.
    INT_PTR result = dialog->ended ? dialog->result : INT_PTR(IDCANCEL);
    State().dialogs.erase(handle);
    return result;
}

// Does nothing for an unknown or already ended dialog, so a late press can't reach the procedure.
void KvStandinDialogBoxPress(HWND dialog, int id) {
    DLGPROC procedure;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        Dialog *found = Find(dialog);
        if (found == nullptr || found->ended)
            return;
        procedure = found->procedure;
    }
    procedure(dialog, WM_COMMAND, WPARAM(id), 0);
}

// An id without a control is ignored, and the text stops at its first null unit.
void KvStandinDialogBoxType(HWND dialog, int id, const std::u16string &text) {
    SetDlgItemTextW(dialog, id, reinterpret_cast<LPCWSTR>(text.c_str()));
}

// The record stays until DialogBoxParamW collects the result, so a second call before then
// overwrites the first value.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    if (found == nullptr)
        return FALSE;
    found->ended = true;
    found->result = result;
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    std::u16string *slot = found != nullptr ? TextOf(*found, id) : nullptr;
    if (slot == nullptr)
        return FALSE;
    *slot = text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(text)) : std::u16string();
    return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    std::u16string *slot = found != nullptr ? TextOf(*found, id) : nullptr;
    if (slot == nullptr || buffer == nullptr || size <= 0)
        return 0;
    // With a size of 4, "hello" is cut to "hel" plus the terminator and 3 is returned.
    size_t count = std::min(slot->size(), size_t(size - 1));
    auto *out = reinterpret_cast<char16_t *>(buffer);
    slot->copy(out, count);
    out[count] = 0;
    return UINT(count);
}

bool KvStandinDialogSetText(HWND dialog, LPCWSTR text) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    if (found == nullptr)
        return false;
    found->caption = text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(text)) : std::u16string();
    return true;
}

bool KvStandinDialogGetRect(HWND dialog, RECT *r_rect) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    if (found == nullptr || r_rect == nullptr)
        return false;
    *r_rect = found->rect;
    return true;
}

bool KvStandinDialogMove(HWND dialog, int x, int y, int width, int height) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    if (found == nullptr)
        return false;
    // RECT holds edges, not a size: x 10 and width 200 give a right edge of 210.
    found->rect = RECT{x, y, x + width, y + height};
    return true;
}

bool KvStandinDialogSetLong(HWND dialog, int index, intptr_t value, intptr_t &r_old) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    // Only the DWLP_USER slot exists, so another index also gives false and leaves r_old
    // untouched.
    if (found == nullptr || index != DWLP_USER)
        return false;
    r_old = found->user;
    found->user = value;
    return true;
}

bool KvStandinDialogGetLong(HWND dialog, int index, intptr_t &r_value) {
    std::lock_guard<std::mutex> guard(State().lock);
    Dialog *found = Find(dialog);
    if (found == nullptr || index != DWLP_USER)
        return false;
    r_value = found->user;
    return true;
}
