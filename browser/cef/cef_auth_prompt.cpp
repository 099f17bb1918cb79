/*
 * Asks the user for a name and a password in a modal dialog when a host wants a login.
 * KvCefAuthPromptBuild works out the texts and puts them in a KvCefAuthPrompt; the parent window
 * is left for the caller to set. KvCefAuthPromptRun passes that struct to the dialog procedure,
 * which copies the texts into the controls and writes the typed values and the accepted flag back.
 * Run looks at the struct again once the dialog has closed and hands the values out only if they
 * were accepted.
 */
#include "browser/cef/cef_auth_prompt.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/windows/standin/win_dialog_boxes.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

std::u16string Wide(const std::string &utf8) {
    CefString text;
    text.FromUTF8(utf8.c_str());
    return text.ToUTF16();
}

// The program's own dialog resource.
void AddResource() {
    // The first prompt adds the resource and later ones, on whichever thread, find it there. The
    // controls start without text because the procedure fills them for each prompt.
    static std::once_flag s_added;
    std::call_once(s_added, [] {
        KvStandinDialogResource resource;
        resource.width = 320;
        resource.height = 180;
        resource.controls = {
            {kKvCefAuthMessage, KvStandinDialogControl::kStatic, u""},
            {kKvCefAuthRealm, KvStandinDialogControl::kStatic, u""},
            {kKvCefAuthSecurity, KvStandinDialogControl::kStatic, u""},
            {kKvCefAuthUserNameLabel, KvStandinDialogControl::kStatic, u""},
            {kKvCefAuthUserName, KvStandinDialogControl::kEdit, u""},
            {kKvCefAuthPasswordLabel, KvStandinDialogControl::kStatic, u""},
            {kKvCefAuthPassword, KvStandinDialogControl::kPassword, u""},
            {IDOK, KvStandinDialogControl::kButton, u""},
            {IDCANCEL, KvStandinDialogControl::kButton, u""},
        };
        KvStandinDialogResourceAdd(kKvCefAuthDialogResource, resource);
    });
}

void SetText(HWND dialog, int id, const std::string &utf8) {
    std::u16string text = Wide(utf8);
    SetDlgItemTextW(dialog, id, text.c_str());
}

// The buffer takes 255 UTF-16 units and the terminator. The count leaves the terminator out, and
// an empty field, with count 0, is a valid answer.
bool ReadField(HWND dialog, int id, CefString &r_text) {
    char16_t buffer[256] = {};
    UINT count = GetDlgItemTextW(dialog, id, buffer, 256);
    r_text = CefString(buffer, count);
    return true;
}

INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto *prompt = reinterpret_cast<KvCefAuthPrompt *>(lParam);
        // Only this message carries the prompt in lParam, so the pointer is kept with the window
        // for the commands that come later.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        std::u16string title = Wide(prompt->title);
        SetWindowTextW(dialog, title.c_str());
        SetText(dialog, kKvCefAuthMessage, prompt->message);
        SetText(dialog, kKvCefAuthRealm, prompt->realm);
        SetText(dialog, kKvCefAuthSecurity, prompt->securityNote);
        SetText(dialog, kKvCefAuthUserNameLabel, prompt->userNameLabel);
        SetText(dialog, kKvCefAuthPasswordLabel, prompt->passwordLabel);
        SetText(dialog, IDOK, prompt->okLabel);
        SetText(dialog, IDCANCEL, prompt->cancelLabel);
        // Centres the dialog over the parent: with a parent from 100 to 900 the middle is 500, and
        // a dialog 320 wide gets its left edge at 340. If either rectangle cannot be had, the
        // dialog stays where it was created.
        RECT parent, own;
        if (GetWindowRect(prompt->parent, &parent) && GetWindowRect(dialog, &own)) {
            int width = own.right - own.left, height = own.bottom - own.top;
            int left = (parent.left + parent.right) / 2 - width / 2;
            int top = (parent.top + parent.bottom) / 2 - height / 2;
            MoveWindow(dialog, left, top, width, height, FALSE);
        }
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    auto *prompt = reinterpret_cast<KvCefAuthPrompt *>(GetWindowLongPtrA(dialog, DWLP_USER));
    // Null until WM_INITDIALOG has stored the pointer; a command that comes before that is
    // ignored.
    if (prompt == nullptr)
        return FALSE;
    // Compares the notification code in the high word along with the control id. A click has code
    // 0, so it equals the bare id.
    if (int(wParam) == IDOK) {
        bool read = ReadField(dialog, kKvCefAuthUserName, prompt->userName) &&
                    ReadField(dialog, kKvCefAuthPassword, prompt->password);
        prompt->accepted = read;
        EndDialog(dialog, read ? 1 : 0);
        return TRUE;
    }
    // Cancelling also ends the dialog with 1, so the dialog's result does not tell it from a
    // login; accepted does.
    if (int(wParam) == IDCANCEL) {
        prompt->userName.clear();
        prompt->password.clear();
        prompt->accepted = false;
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

// The page URL's port as a number: its own, or the scheme's.
bool PortOf(const CefURLParts &parts, unsigned &r_port) {
    std::string text = parts.port.ToUTF8();
    if (text.empty()) {
        r_port = parts.scheme.ToUTF8() == "https" ? 443 : 80;
        return true;
    }
    char *end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // The whole text must be a number: "8443" passes, while "8443x" stops at the x and fails.
    if (end == text.c_str() || *end != '\0' || value > 0xFFFFFFFFul)
        return false;
    r_port = unsigned(value);
    return true;
}

} // namespace

bool KvCefAuthPromptBuild(const CefString &host, int port, const CefString &page_url, const CefString &realm,
                          int scheme, KvCefAuthPrompt &r_prompt) {
    std::string host_text = host.ToUTF8();
    // The failing returns come before the first write to r_prompt, so a false result leaves it as
    // it was. Refusing a negative port also makes the unsigned conversions below exact.
    if (host_text.empty() || port < 0)
        return false;
    CefURLParts page;
    unsigned page_port = 0;
    bool same_https_site = CefParseURL(page_url, page) && page.scheme.ToUTF8() == "https" &&
                           page.host.ToUTF8() == host_text && PortOf(page, page_port) && page_port == unsigned(port);
    bool secure = same_https_site || scheme == 1 || scheme == 2 || scheme == 3;
    char message[1024];
    // Port 0 stands for no port to show, so the message names the host alone.
    int written = port == 0 ? std::snprintf(message, sizeof message,
                                            "To view this page, you must log into this area on %s", host_text.c_str())
                            : std::snprintf(message, sizeof message,
                                            "To view this page, you must log into this area on %s:%u",
                                            host_text.c_str(), unsigned(port));
    // snprintf returns the length the full text needs. A host name too long for the buffer fails
    // here, so the user is not shown a shortened one.
    if (written < 0 || size_t(written) >= sizeof message)
        return false;
    std::string realm_text = realm.ToUTF8();
    r_prompt.title = "Authentication Required";
    r_prompt.message = message;
    r_prompt.realm = realm_text.empty() ? "(unknown)" : realm_text;
    r_prompt.securityNote = secure ? "Your password will be sent securely." : "Your password will be sent unencrypted.";
    r_prompt.userNameLabel = "Username:";
    r_prompt.passwordLabel = "Password:";
    r_prompt.okLabel = "Log In";
    r_prompt.cancelLabel = "Cancel";
    return true;
}

bool KvCefAuthPromptRun(KvCefAuthPrompt &x_prompt, CefString &r_user, CefString &r_password) {
    AddResource();
    // Returns only after the dialog has closed, so the pointer to x_prompt stays valid for as long
    // as the procedure uses it.
    INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kKvCefAuthDialogResource), x_prompt.parent, Procedure,
                                     reinterpret_cast<LPARAM>(&x_prompt));
    // A result of -1 means that the dialog could not be shown. Then, as after a cancel, the struct
    // keeps no credentials and the caller's strings are not touched.
    if (result == -1 || !x_prompt.accepted) {
        x_prompt.userName.clear();
        x_prompt.password.clear();
        return false;
    }
    r_user = x_prompt.userName;
    r_password = x_prompt.password;
    return true;
}
