// Stand-in print and page-layout panels over an NSPrintInfo stand-in that
// holds a print session, print settings and a page format. There is no
// user here: the responder a test installs answers a panel, acting as the
// user on the info's objects; without one a panel is cancelled at once.
// Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/macos/standin/panel_standin.h"
#include "platform/macos/standin/pm_standin.h"

class KvStandinPrintInfo {
public:
    // initWithDictionary: with an empty dictionary: default objects on the
    // system's current printer.
    KvStandinPrintInfo();
    ~KvStandinPrintInfo();
    KvStandinPrintInfo(const KvStandinPrintInfo &) = delete;
    KvStandinPrintInfo &operator=(const KvStandinPrintInfo &) = delete;

    // printerWithName: the named queue becomes the info session's printer
    // (no such queue leaves it as it is).
    void setPrinter(const std::string &name);
    // PMPrintSession, PMPrintSettings and PMPageFormat.
    PMPrintSession printSession() const { return m_session; }
    PMPrintSettings printSettings() const { return m_settings; }
    PMPageFormat pageFormat() const { return m_format; }
    // The info keeps no copies of its own to bring up to date.
    void updateFromPMPrintSettings() {}
    void updateFromPMPageFormat() {}

private:
    PMPrintSession m_session = nullptr;
    PMPrintSettings m_settings = nullptr;
    PMPageFormat m_format = nullptr;
};

enum class KvStandinPrintPanelKind { kPrintPanel, kPageLayout };

typedef std::function<KvStandinPanelAnswer(KvStandinPrintPanelKind kind, KvStandinPrintInfo *info,
                                           int32_t &r_code)>
    KvStandinPrintPanelResponder;
void KvStandinPrintPanelSetResponder(KvStandinPrintPanelResponder responder);

// runModalWithPrintInfo: the button code.
int32_t KvStandinPrintPanelRunModal(KvStandinPrintPanelKind kind, KvStandinPrintInfo *info);
// beginSheetWithPrintInfo:modalForWindow:... didEnd runs with the code, at
// once or when a test ends the window's sheet.
void KvStandinPrintPanelBeginSheet(KvStandinPrintPanelKind kind, KvStandinPrintInfo *info, uint32_t window,
                                   std::function<void(int32_t)> didEnd);
// False when the window has no print sheet running.
bool KvStandinPrintPanelEndSheet(uint32_t window, int32_t code);
