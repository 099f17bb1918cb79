// The print and page-layout panels of halvex-mac's printer: each shown for
// the printer's current objects, as a sheet on a stack window or modal,
// waited for while the engine keeps running, and what the user chose copied
// back into the printer.
#include <cstdint>

#include "engine/core/screen.h"
#include "platform/macos/engine/mac_printer.h"
#include "platform/macos/standin/panel_print_standin.h"

namespace {

// Internal states only; runDialog turns them into its own results: 0 for accepted, 1 for cancelled
// and 2 when no panel could be started.
enum : int32_t {
    kDialogRunning = 0,
    kDialogAccepted = 2,
    kDialogCancelled = 3,
};

// One request; the newest is on top. It holds the printer's objects, which
// an inner dialog may replace.
struct PendingDialog {
    PendingDialog *next;
    int32_t status;
    // Set only for a request that opened a sheet. It stays 0 for a modal or refused one, so
    // neither blocks a later sheet.
    uint32_t window;
    // Owned by the request and deleted by PollDialog. The three objects after it are references
    // retained by StartPanel and released by PollDialog.
    KvStandinPrintInfo *info;
    PMPrintSession session;
    PMPrintSettings settings;
    PMPageFormat format;
};

PendingDialog *s_dialogs = nullptr;

// Reads all three parts before setting them, so a failed read leaves the target's destination as
// it was.
bool CopyDestination(PMPrintSession from, PMPrintSettings fromSettings, PMPrintSession to, PMPrintSettings toSettings) {
    PMDestinationType type;
    std::string location, format;
    return PMSessionGetDestinationType(from, fromSettings, type) == noErr &&
           PMSessionCopyDestinationLocation(from, fromSettings, location) == noErr &&
           PMSessionCopyDestinationFormat(from, fromSettings, format) == noErr &&
           PMSessionSetDestination(to, toSettings, type, format, location) == noErr;
}

// Gives the panel copies of the settings and format, so a cancelled panel leaves the printer's own
// objects unchanged.
void StartPanel(KvStandinPrintPanelKind kind, uint32_t window, PMPrintSession session, PMPrintSettings settings,
                PMPageFormat format) {
    auto *info = new KvStandinPrintInfo();
    PMPrinter printer = nullptr;
    if (PMSessionGetCurrentPrinter(session, printer) == noErr)
        info->setPrinter(PMPrinterGetName(printer));
    PMCopyPrintSettings(settings, info->printSettings());
    PMCopyPageFormat(format, info->pageFormat());
    info->updateFromPMPrintSettings();
    info->updateFromPMPageFormat();
    PMRetain(session);
    PMRetain(settings);
    PMRetain(format);
    auto *record = new PendingDialog{s_dialogs, kDialogRunning, 0, info, session, settings, format};
    s_dialogs = record;
    if (window != 0) {
        // A refused request stays on the stack, already cancelled, for the next PollDialog to pop
        // and free.
        for (PendingDialog *other = record->next; other != nullptr; other = other->next)
            if (other->window == window) {
                // One sheet a window.
                record->status = kDialogCancelled;
                return;
            }
        record->window = window;
        // The callback writes through the record, which must therefore outlive the sheet;
        // PollDialog frees it only once the status has left kDialogRunning.
        KvStandinPrintPanelBeginSheet(kind, info, window, [record](int32_t code) {
            record->status = code == kKvStandinPanelOKButton ? kDialogAccepted : kDialogCancelled;
        });
    } else {
        // A modal panel has its answer before this returns, so the first poll in runDialog already
        // ends the wait.
        record->status = KvStandinPrintPanelRunModal(kind, info) == kKvStandinPanelOKButton ? kDialogAccepted
                                                                                           : kDialogCancelled;
    }
}

// Looks at the newest request only. While runDialog waits, the engine may start another dialog,
// whose loop runs deeper in the call stack and so pops its own request before the outer loop polls
// again.
int32_t PollDialog() {
    PendingDialog *record = s_dialogs;
    if (record == nullptr)
        return kDialogCancelled;
    if (record->status == kDialogRunning)
        return kDialogRunning;
    s_dialogs = record->next;
    KvStandinPrintInfo *info = record->info;
    if (record->status == kDialogAccepted) {
        PMCopyPrintSettings(info->printSettings(), record->settings);
        PMCopyPageFormat(info->pageFormat(), record->format);
        CopyDestination(info->printSession(), info->printSettings(), record->session, record->settings);
        PMPrinter chosen = nullptr;
        if (PMSessionGetCurrentPrinter(info->printSession(), chosen) == noErr)
            PMSessionSetCurrentPMPrinter(record->session, chosen);
    }
    int32_t status = record->status;
    PMRelease(record->session);
    PMRelease(record->settings);
    PMRelease(record->format);
    delete info;
    delete record;
    return status;
}

} // namespace

int32_t KvMacPrinter::runDialog(bool pageLayout, bool windowModal, uintptr_t owner) {
    if (!isValid())
        return 2;
    // The properties go into the settings and format first, because replaceSession validates those
    // objects and StartPanel copies them.
    apply(false);
    if (!replaceSession())
        return 2;
    // Zero means no sheet, so a window-modal request without an owner runs modal as well.
    uint32_t window = windowModal ? uint32_t(owner) : 0;
    StartPanel(pageLayout ? KvStandinPrintPanelKind::kPageLayout : KvStandinPrintPanelKind::kPrintPanel, window,
               session(), settings(), pageFormat());
    int32_t status;
    while ((status = PollDialog()) == kDialogRunning)
        if (g_screen != nullptr)
            g_screen->wait(10, true, true);
    if (window != 0 && g_screen != nullptr)
        g_screen->updateMenuBar(true);
    if (status != kDialogAccepted)
        return 1;
    readBack(!pageLayout);
    return 0;
}

int32_t KvMacPrinter::platformPrinterDialog(bool windowModal, uintptr_t owner) {
    return runDialog(false, windowModal, owner);
}

int32_t KvMacPrinter::platformPageSetupDialog(bool windowModal, uintptr_t owner) {
    return runDialog(true, windowModal, owner);
}
