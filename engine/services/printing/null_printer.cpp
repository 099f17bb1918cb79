/*
 * Lets a print job run its full course without output. A job gets its own device, whose operations
 * mostly just report success; each card is recorded into a fresh context, replayed into empty
 * drawing methods and deleted.
 */
#include "engine/services/printing/null_printer.h"

#include <new>

#include "engine/services/printing/recording_context.h"

namespace {

// Records a card and draws none of its marks.
class NullRecordingContext : public KvRecordingContext {
public:
    explicit NullRecordingContext(const KvRectangle &area) : KvRecordingContext(area) {}
    // Each mark is claimed as drawable and then dropped by deviceDraw, so there is nothing to
    // render in bands.
    bool deviceCanDraw(KvMark *) override { return true; }
    void deviceDraw(KvMark *) override {}
    bool deviceBeginBand(const KvRectangle &, KvGContextRef &) override { return false; }
    void deviceEndBand(const KvRectangle &, KvGImageRef) override {}
};

// Fractions are cut off, so left 10.6 and right 20.2 give x 10 and width 9. A reversed rectangle
// gets size 0, because converting a double of -1 or less to an unsigned type is undefined.
KvRectangle CardArea(const KvPrintRectangle &rect) {
    double width = rect.right - rect.left;
    double height = rect.bottom - rect.top;
    return {int16_t(rect.left), int16_t(rect.top), uint16_t(width > 0 ? width : 0), uint16_t(height > 0 ? height : 0)};
}

class NullPrintDevice : public KvPrintDevice {
public:
    const char *errorText() override { return ""; }
    KvPrintResult cancel() override { return kKvPrintResultCancelled; }
    KvPrintResult finishPage() override { return kKvPrintResultSuccess; }
    KvPrintResult beginCard(const KvPrintRectangle &source, const KvPrintRectangle &,
                            KvDrawingContext *&r_context) override {
        r_context = new (std::nothrow) NullRecordingContext(CardArea(source));
        return r_context != nullptr ? kKvPrintResultSuccess : kKvPrintResultError;
    }
    KvPrintResult endCard(KvDrawingContext *context) override {
        // The cast relies on beginCard creating no other type of context.
        static_cast<NullRecordingContext *>(context)->replayToDevice();
        delete context;
        return kKvPrintResultSuccess;
    }
    KvPrintResult addAnchor(const char *, double, double) override { return kKvPrintResultSuccess; }
    KvPrintResult addLink(const char *, const KvPrintRectangle &, int32_t) override { return kKvPrintResultSuccess; }
    KvPrintResult addBookmark(const char *, double, double, int32_t, bool) override { return kKvPrintResultSuccess; }
};

} // namespace

// Null and empty both name the default printer. Any other name is refused, which setPrinterName
// reports as "unknown printer".
bool KvNullPrinter::platformSelectPrinter(const char *name) {
    return name == nullptr || name[0] == '\0';
}

// Success with null bytes makes getPrinterSettings return empty data.
bool KvNullPrinter::platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) {
    r_bytes = nullptr;
    r_length = 0;
    return true;
}

// The device belongs to the job until platformEndJob deletes it.
KvPrintResult KvNullPrinter::platformBeginJob(KvStringRef, KvPrintDevice *&r_device) {
    r_device = new (std::nothrow) NullPrintDevice();
    return r_device != nullptr ? kKvPrintResultSuccess : kKvPrintResultError;
}

KvPrintResult KvNullPrinter::platformEndJob(KvPrintDevice *device) {
    delete device;
    return kKvPrintResultSuccess;
}
