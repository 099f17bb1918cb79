// The printer of "open printing to <type>": print settings as any printer's,
// pages written by the printer library (PDF) instead of a platform.
#pragma once

#include "engine/services/printing/print_controller.h"
#include "engine/services/zorpdfprinter/zorpdfprinter.h"

class KvCustomPrinter : public KvPrintController {
public:
    // Takes the library printer over.
    KvCustomPrinter(KvStringRef typeName, ZorPrinter *library);
    ~KvCustomPrinter() override;

    // An immutable copy; null clears them.
    void setDeviceOptions(KvArrayRef options);

protected:
    void platformInitialize() override {}
    void platformFinalize() override {}
    bool platformSelectPrinter(const char *name) override;
    bool platformLoadSettings(const uint8_t *, uint32_t length) override { return length == 0; }
    char *platformPrinterName() override;
    bool platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) override;
    void platformSync() override { clearSettingsChanged(); }
    int32_t platformPrinterDialog(bool, uintptr_t) override { return 2; }
    int32_t platformPageSetupDialog(bool, uintptr_t) override { return 2; }
    KvPrintResult platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) override;
    KvPrintResult platformEndJob(KvPrintDevice *device) override;

private:
    KvStringRef m_typeName;
    ZorPrinter *m_library;
    KvArrayRef m_options;
};

// A printer of the type (only "pdf", caselessly) writing to the location,
// with the current printer's page settings; null when the type is unknown or
// the library cannot be had.
KvCustomPrinter *KvCustomPrinterCreateForType(KvStringRef type, KvStringRef location, KvArrayRef options);
