// One print job of halvex-mac's printer: the document and its pages in the
// print session, each card replayed into the page.
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_print_context.h"
#include "platform/macos/engine/mac_printer.h"

namespace {

// Runs one print job against a print session that has already begun its document. Pages open
// lazily: the first card, or a finished page without cards, begins one, and finishPage or finish
// ends it. A card is recorded into a fresh KvMacPrintContext in beginCard and drawn into the page
// in endCard, with the two rectangles kept in between, so cards must not overlap in time.
// m_session doubles as the job's state: once it is null the document has ended, and later calls do
// no printing.
class KvMacPrinterDevice : public KvPrintDevice {
public:
    explicit KvMacPrinterDevice(bool color) : m_color(color) {}
    ~KvMacPrinterDevice() override { forget(); }

    // Keeps the document's objects once it has begun.
    void adopt(PMPrintSession session, PMPrintSettings settings, PMPageFormat format) {
        // The device holds its own references, so the three objects stay alive until forget,
        // whatever the printer does with its own.
        PMRetain(session);
        PMRetain(settings);
        PMRetain(format);
        m_session = session;
        m_settings = settings;
        m_format = format;
    }
    KvPrintResult finish();

    const char *errorText() override { return m_error.empty() ? nullptr : m_error.c_str(); }
    KvPrintResult cancel() override;
    KvPrintResult finishPage() override;
    KvPrintResult beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                            KvDrawingContext *&r_context) override;
    KvPrintResult endCard(KvDrawingContext *context) override;
    // Anchors, links and bookmarks put nothing on paper; they answer success so that the job
    // carries on.
    KvPrintResult addAnchor(const char *, double, double) override { return kKvPrintResultSuccess; }
    KvPrintResult addLink(const char *, const KvPrintRectangle &, int32_t) override { return kKvPrintResultSuccess; }
    KvPrintResult addBookmark(const char *, double, double, int32_t, bool) override { return kKvPrintResultSuccess; }

private:
    // Ends the document at once on a failing step.
    KvPrintResult fail(OSStatus error, const char *text);
    void forget() {
        PMRelease(m_session);
        PMRelease(m_settings);
        PMRelease(m_format);
        m_session = nullptr;
        m_settings = nullptr;
        m_format = nullptr;
    }
    KvPrintResult openPage();

    PMPrintSession m_session = nullptr;
    PMPrintSettings m_settings = nullptr;
    PMPageFormat m_format = nullptr;
    std::string m_error;
    bool m_pageOpen = false;
    bool m_color;
    KvPrintRectangle m_source = {0, 0, 0, 0};
    KvPrintRectangle m_destination = {0, 0, 0, 0};
};

KvPrintResult KvMacPrinterDevice::fail(OSStatus error, const char *text) {
    if (m_session != nullptr) {
        // Any error, not only a cancel, abandons the document: a failed job
        // leaves the old file where it goes.
        PMSessionSetError(m_session, error);
        // The error must be set before the document ends, since ending it is what makes the
        // session act on the error. Dropping the objects afterwards turns the remaining calls of
        // the job into no-ops.
        PMSessionEndDocumentNoDialog(m_session);
        forget();
    }
    m_error = text;
    return error == kPMCancel ? kKvPrintResultCancelled : kKvPrintResultError;
}

KvPrintResult KvMacPrinterDevice::cancel() {
    if (m_session == nullptr)
        return kKvPrintResultSuccess;
    // A cancel takes the same route as a failure but leaves m_error alone, so it adds no error
    // text.
    PMSessionSetError(m_session, kPMCancel);
    PMSessionEndDocumentNoDialog(m_session);
    forget();
    return kKvPrintResultCancelled;
}

KvPrintResult KvMacPrinterDevice::openPage() {
    // Several cards can share a page: only the first call after a page end begins a new one.
    if (m_pageOpen)
        return kKvPrintResultSuccess;
    OSStatus status = PMSessionBeginPageNoDialog(m_session, m_format, nullptr);
    if (status != noErr)
        return fail(status, "unable to begin page");
    m_pageOpen = true;
    return kKvPrintResultSuccess;
}

KvPrintResult KvMacPrinterDevice::finishPage() {
    if (m_session == nullptr)
        return kKvPrintResultSuccess;
    // A page that got no card is begun here and ended at once, so it still comes out as a blank
    // sheet.
    KvPrintResult opened = openPage();
    if (opened != kKvPrintResultSuccess)
        return opened;
    m_pageOpen = false;
    OSStatus status = PMSessionEndPageNoDialog(m_session);
    return status != noErr ? fail(status, "unable to end page") : kKvPrintResultSuccess;
}

KvPrintResult KvMacPrinterDevice::beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                                            KvDrawingContext *&r_context) {
    r_context = nullptr;
    // After an early end the caller gets success with a null context, which endCard accepts.
    if (m_session == nullptr)
        return kKvPrintResultSuccess;
    KvPrintResult opened = openPage();
    if (opened != kKvPrintResultSuccess)
        return opened;
    // Rounds outwards so that partly covered units are kept: a source from 10.4 to 20.2 gives left
    // 10 and width 21 - 10 = 11.
    double left = std::floor(source.left), top = std::floor(source.top);
    KvRectangle bounds = {int16_t(left), int16_t(top), uint16_t(std::ceil(source.right) - left),
                          uint16_t(std::ceil(source.bottom) - top)};
    PMRect paper = {0, 0, 792, 612};
    PMGetAdjustedPaperRect(m_format, paper);
    auto *context = new (std::nothrow) KvMacPrintContext(bounds, int32_t(std::ceil(paper.bottom - paper.top)));
    if (context == nullptr)
        return fail(kPMGeneralError, "unable to begin page");
    // Kept for endCard, which is handed only the context.
    m_source = source;
    m_destination = destination;
    r_context = context;
    return kKvPrintResultSuccess;
}

KvPrintResult KvMacPrinterDevice::endCard(KvDrawingContext *drawing) {
    auto *context = static_cast<KvMacPrintContext *>(drawing);
    CGContextRef page = nullptr;
    // The page's context is asked for only now, when the recorded card is ready to be drawn.
    if (m_session != nullptr && context != nullptr && PMSessionGetCGGraphicsContext(m_session, page) == noErr) {
        context->setColor(m_color);
        PMRect paper = {0, 0, 792, 612};
        PMGetAdjustedPaperRect(m_format, paper);
        double paperHeight = std::ceil(paper.bottom - paper.top);
        const KvPrintRectangle &s = m_source, &d = m_destination;
        CGContextSaveGState(page);
        // Turns the page's bottom-up axis into a top-down one. With a paper height of 792, a
        // source top of 0, a destination top of 36 and a scale of 2, source y 10 becomes 56 from
        // the top, which is 736 in page coordinates.
        CGContextTranslateCTM(page, 0, paperHeight);
        CGContextScaleCTM(page, 1, -1);
        CGContextTranslateCTM(page, d.left, d.top);
        // An empty source would divide by zero, so it is drawn unscaled.
        if (s.right > s.left && s.bottom > s.top)
            CGContextScaleCTM(page, (d.right - d.left) / (s.right - s.left), (d.bottom - d.top) / (s.bottom - s.top));
        CGContextTranslateCTM(page, -s.left, -s.top);
        context->render(page);
        CGContextRestoreGState(page);
    }
    // The context belongs to endCard by now and is freed even when nothing was drawn.
    delete context;
    return kKvPrintResultSuccess;
}

KvPrintResult KvMacPrinterDevice::finish() {
    // A document that ended early has answered already.
    if (m_session == nullptr)
        return kKvPrintResultSuccess;
    // A page still open has to end before its document can.
    if (m_pageOpen) {
        m_pageOpen = false;
        OSStatus status = PMSessionEndPageNoDialog(m_session);
        if (status != noErr)
            return fail(status, "unable to end page");
    }
    OSStatus status = PMSessionEndDocumentNoDialog(m_session);
    // The status is already saved, so the objects can go before it is judged, on success and
    // failure alike.
    forget();
    if (status != noErr) {
        m_error = "unable to end document";
        return status == kPMCancel ? kKvPrintResultCancelled : kKvPrintResultError;
    }
    return kKvPrintResultSuccess;
}

} // namespace

KvPrintResult KvMacPrinter::platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) {
    r_device = nullptr;
    if (!isValid())
        return kKvPrintResultError;
    char *jobName = nullptr;
    std::string job;
    if (name != nullptr && KvStringConvertToUTF8String(name, jobName))
        job = jobName;
    // jobName is still null when there was no name or nothing was converted, and freeing null does
    // nothing.
    free(jobName);
    apply(true, job);
    // The engine takes a device only from a job that began.
    OSStatus status = PMSessionBeginCGDocumentNoDialog(session(), settings(), pageFormat());
    if (status != noErr)
        return status == kPMCancel ? kKvPrintResultCancelled : kKvPrintResultError;
    auto *device = new (std::nothrow) KvMacPrinterDevice(getJobColor());
    if (device == nullptr) {
        // The document has begun but no device will ever end it, so it is cancelled and ended
        // here.
        PMSessionSetError(session(), kPMCancel);
        PMSessionEndDocumentNoDialog(session());
        return kKvPrintResultError;
    }
    device->adopt(session(), settings(), pageFormat());
    r_device = device;
    return kKvPrintResultSuccess;
}

KvPrintResult KvMacPrinter::platformEndJob(KvPrintDevice *device) {
    auto *job = static_cast<KvMacPrinterDevice *>(device);
    // The result is taken before the device is deleted; a null device counts as a finished job.
    KvPrintResult result = job != nullptr ? job->finish() : kKvPrintResultSuccess;
    delete job;
    return result;
}
