#include "engine/services/printing/null_printer.h"

#include <new>

#include "graphics/drawing/graphics_context.h"

namespace {

class NullPrintDevice : public KvPrintDevice {
public:
    const char *errorText() override { return ""; }
    KvPrintResult cancel() override { return kKvPrintResultCancelled; }
    KvPrintResult finishPage() override { return kKvPrintResultSuccess; }
    // Cards draw into a pixel nobody reads.
    KvPrintResult beginCard(const KvPrintRectangle &, const KvPrintRectangle &,
                            KvDrawingContext *&r_context) override {
        KvGraphicsContext *context = new (std::nothrow) KvGraphicsContext(1, 1, true);
        if (context == nullptr || !context->isValid()) {
            delete context;
            r_context = nullptr;
            return kKvPrintResultError;
        }
        r_context = context;
        return kKvPrintResultSuccess;
    }
    KvPrintResult endCard(KvDrawingContext *context) override {
        delete context;
        return kKvPrintResultSuccess;
    }
    KvPrintResult addAnchor(const char *, double, double) override { return kKvPrintResultSuccess; }
    KvPrintResult addLink(const char *, const KvPrintRectangle &, int32_t) override { return kKvPrintResultSuccess; }
    KvPrintResult addBookmark(const char *, double, double, int32_t, bool) override { return kKvPrintResultSuccess; }
};

} // namespace

bool KvNullPrinter::platformSelectPrinter(const char *name) {
    return name == nullptr || name[0] == '\0';
}

bool KvNullPrinter::platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) {
    r_bytes = nullptr;
    r_length = 0;
    return true;
}

KvPrintResult KvNullPrinter::platformBeginJob(KvStringRef, KvPrintDevice *&r_device) {
    r_device = new (std::nothrow) NullPrintDevice();
    return r_device != nullptr ? kKvPrintResultSuccess : kKvPrintResultError;
}

KvPrintResult KvNullPrinter::platformEndJob(KvPrintDevice *device) {
    delete device;
    return kKvPrintResultSuccess;
}
