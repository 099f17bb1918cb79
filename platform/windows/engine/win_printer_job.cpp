// One print job of halvex-win's printer: the document and its pages in the
// printer DC, each card replayed into it by its print context.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_printer.h"
#include "platform/windows/engine/win_print_context.h"

namespace {

// The device borrows its DC and never deletes it. m_dc doubles as the job's state: it becomes null
// once the document is finished, cancelled or failed, and from then on page and card calls do
// nothing and report success. A failure after that point shows only through m_error, which
// finish() turns into the job's result.
class KvWinPrinterDevice : public KvPrintDevice {
public:
    explicit KvWinPrinterDevice(HDC dc) : m_dc(dc) {}

    bool start(const std::u16string &title, const std::u16string &output) {
        DOCINFOW info = {sizeof(DOCINFOW), title.c_str(), output.c_str(), nullptr, 0};
        if (StartDocW(m_dc, &info) <= 0) {
            m_error = "unable to start document";
            // No document was opened, so clearing the DC keeps a later cancel or finish from
            // aborting or ending one.
            m_dc = nullptr;
            return false;
        }
        return true;
    }
    KvPrintResult finish();

    const char *errorText() override { return m_error.empty() ? nullptr : m_error.c_str(); }
    KvPrintResult cancel() override {
        if (m_dc != nullptr)
            AbortDoc(m_dc);
        m_dc = nullptr;
        return kKvPrintResultCancelled;
    }
    KvPrintResult finishPage() override;
    KvPrintResult beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                            KvDrawingContext *&r_context) override;
    KvPrintResult endCard(KvDrawingContext *context) override;
    KvPrintResult addAnchor(const char *, double, double) override { return kKvPrintResultSuccess; }
    KvPrintResult addLink(const char *, const KvPrintRectangle &, int32_t) override { return kKvPrintResultSuccess; }
    KvPrintResult addBookmark(const char *, double, double, int32_t, bool) override { return kKvPrintResultSuccess; }

private:
    // Aborts the document and keeps the text for errorText(); because cancel() clears m_dc, later
    // calls leave the DC alone.
    KvPrintResult fail(const char *text) {
        cancel();
        m_error = text;
        return kKvPrintResultError;
    }
    // Pages are started on demand, by the first card or by finishPage(), and further cards on the
    // same page find it already open.
    KvPrintResult openPage() {
        if (m_pageOpen)
            return kKvPrintResultSuccess;
        if (StartPage(m_dc) <= 0)
            return fail("unable to begin page");
        m_pageOpen = true;
        return kKvPrintResultSuccess;
    }
    void setUpReplay();

    HDC m_dc;
    std::string m_error;
    bool m_pageOpen = false;
    KvPrintRectangle m_source = {0, 0, 0, 0};
    KvPrintRectangle m_destination = {0, 0, 0, 0};
};

KvPrintResult KvWinPrinterDevice::finishPage() {
    if (m_dc == nullptr)
        return kKvPrintResultSuccess;
    // A page that received no cards is opened here just to be ended, so it still comes out as a
    // blank sheet.
    KvPrintResult opened = openPage();
    if (opened != kKvPrintResultSuccess)
        return opened;
    if (EndPage(m_dc) <= 0)
        return fail("Unable to end page");
    m_pageOpen = false;
    return kKvPrintResultSuccess;
}

// Hands out a context that records the card's drawing; nothing reaches the printer until endCard()
// replays it. The context must come back through endCard(), which deletes it.
KvPrintResult KvWinPrinterDevice::beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                                            KvDrawingContext *&r_context) {
    r_context = nullptr;
    if (m_dc == nullptr)
        return kKvPrintResultSuccess;
    KvPrintResult opened = openPage();
    if (opened != kKvPrintResultSuccess)
        return opened;
    // The bounds are rounded outwards so that partly covered units are included: a source from
    // 10.5 to 20.2 starts at 10 and is ceil(20.2) - 10 = 11 wide.
    double left = std::floor(source.left), top = std::floor(source.top);
    KvRectangle bounds = {int16_t(left), int16_t(top), uint16_t(std::ceil(source.right) - left),
                          uint16_t(std::ceil(source.bottom) - top)};
    auto *context = new (std::nothrow) KvWinPrintContext(bounds);
    if (context == nullptr)
        return fail("unable to begin page");
    // Kept for setUpReplay(), which runs only when the card ends.
    m_source = source;
    m_destination = destination;
    r_context = context;
    return kKvPrintResultSuccess;
}

// Maps the card's source rectangle onto its destination on paper, so that the recorded drawing can
// be replayed in its own coordinates. It is set up again for each card, since each has its own
// rectangles.
void KvWinPrinterDevice::setUpReplay() {
    double dpiX = GetDeviceCaps(m_dc, LOGPIXELSX), dpiY = GetDeviceCaps(m_dc, LOGPIXELSY);
    // Destinations are in points: at 600 dpi, 36 points are 600 * 36 / 72 = 300 device pixels.
    // Each edge is rounded by itself, so cards that share an edge meet on the same pixel.
    int left = int(std::floor(dpiX * m_destination.left / 72)), top = int(std::floor(dpiY * m_destination.top / 72));
    int right = int(std::floor(dpiX * m_destination.right / 72));
    int bottom = int(std::floor(dpiY * m_destination.bottom / 72));
    int sourceLeft = int(std::floor(m_source.left)), sourceTop = int(std::floor(m_source.top));
    int sourceWidth = int(std::floor(m_source.right)) - sourceLeft;
    int sourceHeight = int(std::floor(m_source.bottom)) - sourceTop;
    // The mode has to be set first, because the window and viewport extents are ignored in the
    // fixed mapping modes.
    SetMapMode(m_dc, MM_ANISOTROPIC);
    SetTextAlign(m_dc, TA_BASELINE);
    SetWindowOrgEx(m_dc, sourceLeft, sourceTop, nullptr);
    SetWindowExtEx(m_dc, sourceWidth > 0 ? sourceWidth : 1, sourceHeight > 0 ? sourceHeight : 1, nullptr);
    // A printer DC has its origin at the corner of the printable area, while destinations count
    // from the corner of the paper. With a physical offset of 100, pixel 300 on the paper is 200
    // in the DC.
    SetViewportOrgEx(m_dc, left - GetDeviceCaps(m_dc, PHYSICALOFFSETX), top - GetDeviceCaps(m_dc, PHYSICALOFFSETY),
                     nullptr);
    // An extent of 0 cannot be mapped, so an empty or inverted rectangle falls back to 1, here and
    // for the window above.
    SetViewportExtEx(m_dc, right - left > 0 ? right - left : 1, bottom - top > 0 ? bottom - top : 1, nullptr);
}

KvPrintResult KvWinPrinterDevice::endCard(KvDrawingContext *drawing) {
    auto *context = static_cast<KvWinPrintContext *>(drawing);
    if (m_dc != nullptr && context != nullptr) {
        setUpReplay();
        context->render(m_dc);
    }
    // The context is deleted even when the job was cancelled in the middle of the card and nothing
    // is replayed.
    delete context;
    return kKvPrintResultSuccess;
}

// Ends an open page and then the document. A cancelled job has no error text and counts as success
// here; a failed one reports its error again.
KvPrintResult KvWinPrinterDevice::finish() {
    if (m_dc == nullptr)
        return m_error.empty() ? kKvPrintResultSuccess : kKvPrintResultError;
    if (m_pageOpen) {
        m_pageOpen = false;
        if (EndPage(m_dc) <= 0)
            return fail("unable to end page");
    }
    HDC dc = m_dc;
    // Cleared before EndDoc, so that the device is done with the DC whether or not the call
    // succeeds.
    m_dc = nullptr;
    if (EndDoc(dc) <= 0) {
        m_error = "unable to finish document";
        return kKvPrintResultError;
    }
    return kKvPrintResultSuccess;
}

// A null string gives an empty text.
std::u16string Utf16Of(KvStringRef string) {
    std::u16string text;
    uint32_t length = string != nullptr ? KvStringGetLength(string) : 0;
    text.resize(length);
    if (length > 0)
        KvStringGetChars(string, {0, length}, reinterpret_cast<KvUnichar *>(text.data()));
    return text;
}

} // namespace

KvPrintResult KvWinPrinter::platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) {
    r_device = nullptr;
    if (!isValid())
        return kKvPrintResultError;
    // From here on every failure has to go through jobEnded(), or the printer would stay marked as
    // busy with a job.
    m_jobInProgress = true;
    HDC dc = getDC(true);
    if (dc == nullptr) {
        jobEnded();
        return kKvPrintResultError;
    }
    std::u16string output;
    if (const char *location = getDeviceOutputLocation()) {
        KvStringRef path = nullptr;
        if (KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(location), uint32_t(strlen(location)),
                                    kKvTextEncodingUTF8, false, path))
            output = Utf16Of(path);
        KvValueRelease(path);
    }
    auto *device = new (std::nothrow) KvWinPrinterDevice(dc);
    // The engine takes a device only from a job that began.
    if (device == nullptr || !device->start(Utf16Of(name), output)) {
        delete device;
        jobEnded();
        return kKvPrintResultError;
    }
    r_device = device;
    return kKvPrintResultSuccess;
}

// The device must be one that platformBeginJob() made. The document is finished while the job
// still counts as in progress, because finish() works on the job's DC; a null device only ends the
// job.
KvPrintResult KvWinPrinter::platformEndJob(KvPrintDevice *device) {
    auto *job = static_cast<KvWinPrinterDevice *>(device);
    KvPrintResult result = job != nullptr ? job->finish() : kKvPrintResultSuccess;
    jobEnded();
    delete job;
    return result;
}
