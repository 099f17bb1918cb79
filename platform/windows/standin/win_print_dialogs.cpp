/*
 * Answers both dialogs through one shared responder, which stays in place until the next one
 * replaces it. Each call checks the record's size before the responder sees it.
 */
#include "platform/windows/standin/win_print_dialogs.h"

#include "platform/windows/standin/win_common_dialogs.h"

namespace {

KvStandinPrintDialogResponder s_responder;

} // namespace

void KvStandinPrintDialogSetResponder(KvStandinPrintDialogResponder responder) {
    s_responder = std::move(responder);
}

HRESULT PrintDlgExW(PRINTDLGEXW *x_dialog) {
    if (x_dialog == nullptr || x_dialog->lStructSize != sizeof(PRINTDLGEXW))
        return E_INVALIDARG;
    // Set before the responder runs, so one that leaves the field alone has cancelled.
    x_dialog->dwResultAction = PD_RESULT_CANCEL;
    return s_responder.print ? s_responder.print(*x_dialog) : S_OK;
}

BOOL PageSetupDlgW(PAGESETUPDLGW *x_dialog) {
    // Clears what an earlier dialog left, so a plain cancel reads as error 0.
    KvStandinCommDlgSetError(0);
    if (x_dialog == nullptr || x_dialog->lStructSize != sizeof(PAGESETUPDLGW)) {
        KvStandinCommDlgSetError(1); // CDERR_STRUCTSIZE
        return FALSE;
    }
    if (!s_responder.pageSetup)
        return FALSE;
    DWORD error = 0;
    BOOL accepted = s_responder.pageSetup(*x_dialog, error);
    if (!accepted)
        KvStandinCommDlgSetError(error);
    return accepted;
}
