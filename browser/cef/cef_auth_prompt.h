// The credentials prompt: a modal dialog over the browser's parent window
// naming the host and port that asked, the realm and whether the password
// travels securely, collecting a user name and a password. It runs on the
// CEF thread that asks, which it blocks until the dialog closes.
#pragma once

#include <string>

#include "browser/cef/cef_wrapper.h"
#include "platform/windows/standin/win_user.h"

struct KvCefAuthPrompt {
    HWND parent = nullptr;
    std::string title, message, realm, securityNote, userNameLabel, passwordLabel, okLabel, cancelLabel;
    CefString userName, password;
    bool accepted = false;
};

// The texts for the host and port that asked; the note says "securely" for
// digest, NTLM and negotiate, and for a page URL of https on that host and
// port (443 when it names none). False when the texts cannot be made.
bool KvCefAuthPromptBuild(const CefString &host, int port, const CefString &page_url, const CefString &realm,
                          int scheme, KvCefAuthPrompt &r_prompt);
// Shows the dialog; true with both values when the user logged in.
bool KvCefAuthPromptRun(KvCefAuthPrompt &x_prompt, CefString &r_user, CefString &r_password);

// The dialog's resource number and its controls.
enum : int {
    kKvCefAuthDialogResource = 101,
    kKvCefAuthMessage = 1000,
    kKvCefAuthRealm = 1001,
    kKvCefAuthSecurity = 1002,
    kKvCefAuthUserName = 1003,
    kKvCefAuthPassword = 1004,
    kKvCefAuthUserNameLabel = 1005,
    kKvCefAuthPasswordLabel = 1006,
};
