/*
 * Provides the "pdf" printer, which takes its page settings from the current printer and sends its
 * output through a library loaded at run time. The factory loads the library on demand, asks it
 * for a library printer and wraps that in a KvCustomPrinter, which then owns it. Each print job
 * gets its own device over that same library printer: platformBeginJob creates and starts it, and
 * platformEndJob finishes and deletes it.
 */
#include "engine/services/printing/custom_printer.h"

#include <cstring>
#include <new>

#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/services/printing/custom_printer_device.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// Loaded once it can be, and kept for the rest of the process.
struct PrinterLibrary {
    KvSLibraryRef library = nullptr;
    ZorPrinterCreateFunction create = nullptr;
    ~PrinterLibrary() {
        if (library != nullptr)
            KvLibraryUnload(library);
    }
};

PrinterLibrary s_printerLibrary;

ZorPrinterCreateFunction PrinterCreateEntry() {
    // A failed load leaves the library null, so the next call tries again. A library that loads
    // but lacks the entry point is kept, and create stays null without another lookup.
    if (s_printerLibrary.library == nullptr) {
        // The engine's folder, or where the library mapping sends it.
        KvAutoString path;
        if (!KvStringCreateWithCString("./zorpdfprinter", path.OutRef()))
            return nullptr;
        s_printerLibrary.library = KvLibraryLoad(path);
        if (s_printerLibrary.library != nullptr)
            s_printerLibrary.create = reinterpret_cast<ZorPrinterCreateFunction>(
                KvLibraryLookupSymbolWithCString(s_printerLibrary.library, "KvCustomPrinterCreate"));
    }
    return s_printerLibrary.create;
}

} // namespace

// The type name is retained, while the library printer is simply taken over. It must not be null,
// since the destructor calls through it unconditionally.
KvCustomPrinter::KvCustomPrinter(KvStringRef typeName, ZorPrinter *library)
    : m_typeName(static_cast<KvStringRef>(KvValueRetain(typeName))), m_library(library), m_options(nullptr) {}

KvCustomPrinter::~KvCustomPrinter() {
    m_library->operations->destroy(m_library);
    KvValueRelease(m_typeName);
    if (m_options != nullptr)
        KvValueRelease(m_options);
}

void KvCustomPrinter::setDeviceOptions(KvArrayRef options) {
    // The copy is made before the old options are released, so passing in the array already held
    // is fine. If copying fails, the printer ends up with no options.
    KvArrayRef copy = nullptr;
    if (options != nullptr && !KvArrayCopy(options, copy))
        copy = nullptr;
    if (m_options != nullptr)
        KvValueRelease(m_options);
    m_options = copy;
}

bool KvCustomPrinter::platformSelectPrinter(const char *name) {
    return KvStringIsEqualToCString(m_typeName, name, kKvCompareCaseless);
}

char *KvCustomPrinter::platformPrinterName() {
    char *name = nullptr;
    return KvStringConvertToUTF8String(m_typeName, name) ? name : nullptr;
}

bool KvCustomPrinter::platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) {
    // There is nothing to store, so saving succeeds with zero bytes, the only length
    // platformLoadSettings accepts.
    r_bytes = nullptr;
    r_length = 0;
    return true;
}

KvPrintResult KvCustomPrinter::platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) {
    auto *device = new (std::nothrow) KvCustomPrinterDevice(m_library);
    if (device == nullptr)
        return kKvPrintResultError;
    KvPrintResult result = device->start(name, m_options);
    // A device that did not start is deleted here and r_device is left untouched, so the caller
    // has nothing to end.
    if (result != kKvPrintResultSuccess) {
        delete device;
        return result;
    }
    r_device = device;
    return kKvPrintResultSuccess;
}

KvPrintResult KvCustomPrinter::platformEndJob(KvPrintDevice *device) {
    // The downcast holds because platformBeginJob hands out no other kind of device. The result is
    // read before the device is deleted.
    auto *custom = static_cast<KvCustomPrinterDevice *>(device);
    KvPrintResult result = custom->finish();
    delete custom;
    return result;
}

KvCustomPrinter *KvCustomPrinterCreateForType(KvStringRef type, KvStringRef location, KvArrayRef options) {
    if (!KvStringIsEqualToCString(type, "pdf", kKvCompareCaseless))
        return nullptr;
    ZorPrinterCreateFunction create = PrinterCreateEntry();
    ZorPrinter *library = create != nullptr ? create() : nullptr;
    if (library == nullptr)
        return nullptr;
    KvAutoString native;
    // Until the wrapper exists nothing else owns the library printer, so each early return from
    // here on must destroy it. Afterwards the wrapper's destructor does.
    if (location != nullptr && !KvSysResolvePath(location, native.OutRef())) {
        library->operations->destroy(library);
        return nullptr;
    }
    auto *printer = new (std::nothrow) KvCustomPrinter(type, library);
    if (printer == nullptr) {
        library->operations->destroy(library);
        return nullptr;
    }
    printer->initialize();
    printer->setPrinterName(type);
    printer->setDeviceOutput(kKvPrintOutputFile, location != nullptr ? native.Get() : nullptr);
    printer->setDeviceOptions(options);
    // Without a current printer, the values set up by initialize stay in force.
    if (g_printer != nullptr) {
        printer->setPageSize(g_printer->getPageWidth(), g_printer->getPageHeight());
        printer->setPageOrientation(g_printer->getPageOrientation());
        int32_t margins[4];
        g_printer->getPageMargins(margins);
        printer->setPageMargins(margins);
        printer->setPageScale(g_printer->getPageScale());
        printer->setLayoutShowBorders(g_printer->getLayoutShowBorders());
        printer->setLayoutSpacing(g_printer->getLayoutRowSpacing(), g_printer->getLayoutColumnSpacing());
        printer->setLayoutRowsFirst(g_printer->getLayoutRowsFirst());
        printer->setLayoutScale(g_printer->getLayoutScale());
    }
    // Set last, so that the rectangle is read after page size, orientation, margins and scale have
    // been copied.
    printer->setPageRectangle(printer->getPrintRectangle());
    return printer;
}
