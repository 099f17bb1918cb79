// halvex-win's printer over GDI and the spooler: the chosen printer's name
// and DEVMODEW kept in step with the printer properties, stored as
// printer-settings data ('NMEA', 'W32A'), the print and page-setup dialogs,
// and print jobs whose cards go to a printer DC band by band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/printing/print_controller.h"
#include "platform/windows/standin/win_gdi_printer.h"
#include "platform/windows/standin/win_ole.h"

class KvWinPrinter : public KvPrintController {
public:
    ~KvWinPrinter() override;

    // The printer DC (cached; a new one for a job or after a change); null
    // when it cannot be made.
    HDC getDC(bool forJob);
    bool isValid() const { return m_valid; }
    const std::string &name() const { return m_name; }
    const DEVMODEW *devmode() const {
        return m_devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(m_devmode.data());
    }
    // The dialogs' handles of the current settings (after a sync): a copy
    // of the DEVMODEW and a DEVNAMES; taken back, they become current.
    bool makeDialogHandles(HGLOBAL &r_devmode, HGLOBAL &r_devnames);
    void takeDialogHandles(HGLOBAL devmode, HGLOBAL devnames);
    void sync();
    // Called by the device at the end of a job.
    void jobEnded();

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
    // The name and DEVMODEW become current.
    void apply(const std::string &name, std::vector<uint8_t> devmode);
    void updateFeaturesAndRectangle();
    void dropDC();

    bool m_valid = false;
    std::string m_name; // native characters
    std::vector<uint8_t> m_devmode;
    HDC m_dc = nullptr;
    bool m_jobInProgress = false;
    bool m_changedDuringJob = false;
};

KvPrintController *KvWinPrinterCreate(void);
// The spooler's printers, one a line, in its order.
bool KvWinPrinterListNames(KvStringRef &r_names);
// The default printer's name (native characters); false for none.
bool KvWinGetDefaultPrinterName(std::string &r_name);
// The printer's DEVMODEW, merged with the input when there is one.
bool KvWinDevModeForPrinter(const std::string &name, const std::vector<uint8_t> *input, std::vector<uint8_t> &r_devmode);
