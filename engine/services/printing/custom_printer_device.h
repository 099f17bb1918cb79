// One job of the custom printer: the library's document, its pages, and a
// recording context per card replayed into the library.
#pragma once

#include "engine/services/printing/print_controller.h"
#include "engine/services/zorpdfprinter/zorpdfprinter.h"

class KvCustomPrinterDevice : public KvPrintDevice {
public:
    explicit KvCustomPrinterDevice(ZorPrinter *library) : m_library(library) {}
    ~KvCustomPrinterDevice() override;

    // Begins the document.
    KvPrintResult start(KvStringRef title, KvArrayRef options);
    // Ends the document (and an open page).
    KvPrintResult finish();

    const char *errorText() override;
    KvPrintResult cancel() override;
    KvPrintResult finishPage() override;
    KvPrintResult beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                            KvDrawingContext *&r_context) override;
    KvPrintResult endCard(KvDrawingContext *context) override;
    KvPrintResult addAnchor(const char *name, double x, double y) override;
    KvPrintResult addLink(const char *target, const KvPrintRectangle &area, int32_t type) override;
    KvPrintResult addBookmark(const char *title, double x, double y, int32_t depth, bool closed) override;

private:
    // Cancelled, an error, or a page that cannot be begun stop an operation.
    KvPrintResult ready();
    bool failed() { return m_library->operations->error(m_library) != nullptr; }

    bool m_cancelled = false;
    ZorPrinter *m_library;
    bool m_pageOpen = false;
    KvPrintRectangle m_pageClip = {};
    KvPrintRectangle m_source = {};
    KvPrintRectangle m_destination = {};
};
