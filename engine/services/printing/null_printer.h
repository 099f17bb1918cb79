// The printer of the display device that has no platform printer (the
// headless device): only the default printer exists, no settings are
// stored, both dialogs answer "not opened", and a job's device accepts every
// page, card and link and draws nothing.
#pragma once

#include "engine/services/printing/print_controller.h"

class KvNullPrinter : public KvPrintController {
protected:
    void platformInitialize() override {}
    void platformFinalize() override {}
    bool platformSelectPrinter(const char *name) override;
    bool platformLoadSettings(const uint8_t *, uint32_t) override { return false; }
    char *platformPrinterName() override { return nullptr; }
    bool platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) override;
    void platformSync() override { clearSettingsChanged(); }
    int32_t platformPrinterDialog(bool, uintptr_t) override { return 2; }
    int32_t platformPageSetupDialog(bool, uintptr_t) override { return 2; }
    KvPrintResult platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) override;
    KvPrintResult platformEndJob(KvPrintDevice *device) override;
};
