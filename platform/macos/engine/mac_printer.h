// halvex-mac's printer over Core Printing: the printer, paper, print
// settings, page format and session kept in step with the printer
// properties, stored as printer-settings data, the print and page-setup
// panels, and print jobs whose cards are replayed into the page's
// CoreGraphics context.
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/printing/print_controller.h"
#include "platform/macos/standin/pm_standin.h"

class KvMacPrinter : public KvPrintController {
public:
    ~KvMacPrinter() override;

    // The Core Printing objects, for the dialogs.
    PMPrintSession session() const { return m_session; }
    PMPrintSettings settings() const { return m_settings; }
    PMPageFormat pageFormat() const { return m_pageFormat; }
    PMPrinter printer() const { return m_printer; }
    bool isValid() const { return m_valid; }
    // Properties to Core Printing; with the destination too when asked.
    void apply(bool withDestination, const std::string &jobName = std::string());
    // Core Printing to the properties; the destination too after the print
    // panel.
    void readBack(bool afterPrintPanel);
    // A fresh session on the printer, keeping the old one's destination.
    bool replaceSession();

protected:
    void platformInitialize() override;
    void platformFinalize() override;
    bool platformSelectPrinter(const char *name) override;
    bool platformLoadSettings(const uint8_t *data, uint32_t length) override;
    char *platformPrinterName() override;
    bool platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) override;
    void platformSync() override;
    int32_t platformPrinterDialog(bool windowModal, uintptr_t owner) override;
    int32_t platformPageSetupDialog(bool windowModal, uintptr_t owner) override;
    KvPrintResult platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) override;
    KvPrintResult platformEndJob(KvPrintDevice *device) override;

private:
    // Settings and format are taken over when given.
    bool reset(const std::string &name, PMPrintSettings settings, PMPageFormat format);
    void releaseAll();
    void updateDeviceRectangleAndFeatures();
    int32_t runDialog(bool pageLayout, bool windowModal, uintptr_t owner);

    bool m_valid = false;
    char *m_cachedName = nullptr;
    PMPrinter m_printer = nullptr;
    PMPaper m_paper = nullptr;
    PMPrintSettings m_settings = nullptr;
    PMPageFormat m_pageFormat = nullptr;
    PMPrintSession m_session = nullptr;
};

// A new printer; the engine initialises it.
KvPrintController *KvMacPrinterCreate(void);
// The queues' names, one a line, in the server's order.
bool KvMacPrinterListNames(KvStringRef &r_names);
