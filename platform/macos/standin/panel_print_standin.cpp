/*
 * Bundles a print session, settings and page format into one info object and lets an installed
 * responder answer the panels run on it. A modal run turns the answer straight into a button code.
 * A sheet either ends inside the call that began it or has its callback parked under its window
 * number until that window's sheet is ended.
 */
#include "platform/macos/standin/panel_print_standin.h"

#include <map>
#include <vector>

namespace {

KvStandinPrintPanelResponder s_responder;

std::map<uint32_t, std::function<void(int32_t)>> &RunningSheets() {
    static std::map<uint32_t, std::function<void(int32_t)>> sheets;
    return sheets;
}

} // namespace

KvStandinPrintInfo::KvStandinPrintInfo() {
    PMCreateSession(m_session);
    PMCreatePrintSettings(m_settings);
    PMCreatePageFormat(m_format);
    if (m_session != nullptr && m_settings != nullptr && m_format != nullptr) {
        PMSessionDefaultPrintSettings(m_session, m_settings);
        PMSessionDefaultPageFormat(m_session, m_format);
    }
}

KvStandinPrintInfo::~KvStandinPrintInfo() {
    PMRelease(m_session);
    PMRelease(m_settings);
    PMRelease(m_format);
}

void KvStandinPrintInfo::setPrinter(const std::string &name) {
    std::vector<PMPrinter> printers;
    if (PMServerCreatePrinterList(kPMServerLocal, printers) != noErr)
        return;
    // There is no early exit on a match, because each printer in the list has to be released here.
    // If two had the same name, the later one would stay current.
    for (PMPrinter printer : printers) {
        if (PMPrinterGetName(printer) == name)
            PMSessionSetCurrentPMPrinter(m_session, printer);
        PMRelease(printer);
    }
}

void KvStandinPrintPanelSetResponder(KvStandinPrintPanelResponder responder) { s_responder = std::move(responder); }

int32_t KvStandinPrintPanelRunModal(KvStandinPrintPanelKind kind, KvStandinPrintInfo *info) {
    int32_t code = kKvStandinPanelCancelButton;
    // A modal panel cannot stay open after its run returns.
    if (s_responder && s_responder(kind, info, code) == KvStandinPanelAnswer::kLater)
        code = kKvStandinPanelCancelButton;
    return code;
}

void KvStandinPrintPanelBeginSheet(KvStandinPrintPanelKind kind, KvStandinPrintInfo *info, uint32_t window,
                                   std::function<void(int32_t)> didEnd) {
    int32_t code = kKvStandinPanelCancelButton;
    if (s_responder && s_responder(kind, info, code) == KvStandinPanelAnswer::kLater) {
        // The code the responder gave is dropped; the one passed to KvStandinPrintPanelEndSheet()
        // counts. A sheet already parked for this window is replaced and its callback never runs.
        RunningSheets()[window] = std::move(didEnd);
        return;
    }
    didEnd(code);
}

bool KvStandinPrintPanelEndSheet(uint32_t window, int32_t code) {
    auto sheet = RunningSheets().find(window);
    if (sheet == RunningSheets().end())
        return false;
    // Taken out and erased before it runs, so didEnd can begin a new sheet on the same window
    // without losing it to this erase.
    std::function<void(int32_t)> didEnd = std::move(sheet->second);
    RunningSheets().erase(sheet);
    didEnd(code);
    return true;
}
