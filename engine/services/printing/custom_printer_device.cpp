/*
 * Drives one print job through the library's table of operations: start begins the document, pages
 * are begun on demand, and finish ends whatever is still open. Page operations first pass through
 * ready, which turns away a cancelled or failed job and begins a page when none is open. Between
 * beginCard and endCard a card is only recorded; the rectangles for its replay wait in the device,
 * so one card has to be ended before the next begins. Errors are not stored here but asked of the
 * library each time, while cancellation is a flag of the device.
 */
#include "engine/services/printing/custom_printer_device.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/services/printing/custom_printer_context.h"
#include "engine/services/printing/print_text_layout.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_array.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// Native C strings of the document record, freed with it.
struct NativeStrings {
    std::vector<char *> strings;
    ~NativeStrings() {
        for (char *string : strings)
            KvMemoryDeallocate(string);
    }
    // The result stays valid while more strings are added, because a growing vector moves only its
    // pointers and not the characters they point to. A failed conversion gives null and stores
    // nothing.
    const char *add(KvStringRef string) {
        KvNativeChar *chars = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToNative(string, chars, count))
            return nullptr;
        strings.push_back(reinterpret_cast<char *>(chars));
        return strings.back();
    }
};

} // namespace

// The caches go with the device and not in finish, so jobs that were cancelled or failed release
// them too. The library object is not deleted here.
KvCustomPrinterDevice::~KvCustomPrinterDevice() {
    KvTextLayoutReleaseCaches();
}

// Turns the options into two parallel arrays of C strings and begins the document with them. The
// strings belong to the local record, so every return, early or not, frees them.
KvPrintResult KvCustomPrinterDevice::start(KvStringRef title, KvArrayRef options) {
    KvTextLayoutPrepare();
    NativeStrings strings;
    std::vector<const char *> names, values;
    uintptr_t cursor = 0;
    KvNameRef key = nullptr;
    KvValueRef value = nullptr;
    // A null options array skips the loop, and the document gets an option count of zero.
    while (options != nullptr && KvArrayIterate(options, cursor, key, value)) {
        uint32_t type = KvValueGetTypeCode(value);
        // Only strings and names have a text. A value of another type, such as a number, leaves
        // this null and makes start fail before the document is begun.
        KvStringRef text = type == kKvValueTypeCodeString ? static_cast<KvStringRef>(value)
                           : type == kKvValueTypeCodeName  ? KvNameGetString(static_cast<KvNameRef>(value))
                                                           : nullptr;
        const char *name = strings.add(KvNameGetString(key));
        const char *converted = text != nullptr ? strings.add(text) : nullptr;
        if (name == nullptr || converted == nullptr)
            return kKvPrintResultError;
        names.push_back(name);
        values.push_back(converted);
    }
    const char *nativeTitle = strings.add(title);
    // A title that cannot be converted becomes an empty one, whereas an option that cannot be
    // converted fails the job. Both vectors have the same length here, since names and values are
    // added in pairs.
    ZorDocument document = {nativeTitle != nullptr ? nativeTitle : "", g_printer->getDeviceOutputLocation(),
                            uint32_t(names.size()), names.data(), values.data()};
    m_pageOpen = false;
    return m_library->operations->begin_document(m_library, &document) ? kKvPrintResultSuccess : kKvPrintResultError;
}

// Cancellation is tested before the library's error, so a cancelled job reports cancelled even
// when the library also holds an error.
KvPrintResult KvCustomPrinterDevice::finish() {
    if (m_cancelled)
        return kKvPrintResultCancelled;
    if (failed())
        return kKvPrintResultError;
    // A page is still open when something was put on it and finishPage did not follow. It has to
    // be ended before the document. If no operation ever asked for a page, none is begun here.
    if (m_pageOpen) {
        if (!m_library->operations->end_page(m_library))
            return kKvPrintResultError;
        m_pageOpen = false;
    }
    return m_library->operations->end_document(m_library) ? kKvPrintResultSuccess : kKvPrintResultError;
}

const char *KvCustomPrinterDevice::errorText() {
    return m_library->operations->error(m_library);
}

KvPrintResult KvCustomPrinterDevice::ready() {
    if (m_cancelled)
        return kKvPrintResultCancelled;
    if (failed())
        return kKvPrintResultError;
    if (!m_pageOpen) {
        // Orientations 2 and 3 swap the sides: paper 612 wide and 792 high gives a page 792 wide
        // and 612 high. The scale is handed over separately and not applied to the size.
        int32_t orientation = g_printer->getPageOrientation();
        bool landscape = orientation == 2 || orientation == 3;
        double width = g_printer->getPageWidth(), height = g_printer->getPageHeight();
        ZorPage page = {landscape ? height : width, landscape ? width : height, g_printer->getPageScale()};
        if (!m_library->operations->begin_page(m_library, &page))
            return kKvPrintResultError;
        // Set only after the library accepted the page, so finish never tries to end one that
        // failed to begin.
        m_pageOpen = true;
    }
    return kKvPrintResultSuccess;
}

// Here kKvPrintResultCancelled is the answer of a cancel that worked. The flag then makes ready
// and finish refuse further work, and a second call does not reach the library again.
KvPrintResult KvCustomPrinterDevice::cancel() {
    if (m_cancelled)
        return kKvPrintResultCancelled;
    if (failed())
        return kKvPrintResultError;
    m_library->operations->cancel_document(m_library);
    m_cancelled = true;
    return kKvPrintResultCancelled;
}

KvPrintResult KvCustomPrinterDevice::finishPage() {
    // With no page open this begins one, which is then ended at once, so two calls in a row
    // produce an empty page.
    KvPrintResult result = ready();
    if (result != kKvPrintResultSuccess)
        return result;
    if (!m_library->operations->end_page(m_library))
        return kKvPrintResultError;
    m_pageOpen = false;
    return kKvPrintResultSuccess;
}

KvPrintResult KvCustomPrinterDevice::beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                                               KvDrawingContext *&r_context) {
    KvPrintResult result = ready();
    if (result != kKvPrintResultSuccess)
        return result;
    // The area grows outward to whole units so that no edge of the card is cut: a source from 10.4
    // to 20.2 gives x 10 and width 21 - 10 = 11. The results must fit the 16-bit fields.
    double x = floor(source.left), y = floor(source.top);
    KvRectangle area = {int16_t(x), int16_t(y), uint16_t(ceil(source.right) - x), uint16_t(ceil(source.bottom) - y)};
    auto *context = new (std::nothrow) KvCustomPrinterContext(area, m_library);
    if (context == nullptr)
        return kKvPrintResultError;
    // Kept for endCard, which gets only the context and needs these to map the card onto the page.
    m_source = source;
    m_destination = destination;
    KvPrintRectangle print = g_printer->getPrintRectangle();
    m_pageClip = {0, 0, print.right - print.left, print.bottom - print.top};
    r_context = context;
    return kKvPrintResultSuccess;
}

// Takes ownership of the context and deletes it whatever the result, so the caller must not use it
// afterwards. The context must come from beginCard, as the cast is unchecked. Replay runs only if
// the job is neither cancelled nor failed.
KvPrintResult KvCustomPrinterDevice::endCard(KvDrawingContext *context) {
    auto *custom = static_cast<KvCustomPrinterContext *>(context);
    KvPrintResult result = m_cancelled ? kKvPrintResultCancelled
                           : failed()  ? kKvPrintResultError
                           : custom->replay(m_source, m_destination, m_pageClip) ? kKvPrintResultSuccess
                                                                                 : kKvPrintResultError;
    delete custom;
    return result;
}

KvPrintResult KvCustomPrinterDevice::addAnchor(const char *name, double x, double y) {
    // As ready may begin the page, an anchor, link or bookmark can come before the first card of a
    // page.
    KvPrintResult result = ready();
    if (result != kKvPrintResultSuccess)
        return result;
    ZorPosition position = {x, y};
    return m_library->operations->make_anchor(m_library, &position, name) ? kKvPrintResultSuccess
                                                                          : kKvPrintResultError;
}

KvPrintResult KvCustomPrinterDevice::addLink(const char *target, const KvPrintRectangle &area, int32_t type) {
    KvPrintResult result = ready();
    if (result != kKvPrintResultSuccess)
        return result;
    ZorArea record = {area.left, area.top, area.right, area.bottom};
    return m_library->operations->make_link(m_library, &record, target, type) ? kKvPrintResultSuccess
                                                                              : kKvPrintResultError;
}

KvPrintResult KvCustomPrinterDevice::addBookmark(const char *title, double x, double y, int32_t depth, bool closed) {
    KvPrintResult result = ready();
    if (result != kKvPrintResultSuccess)
        return result;
    ZorPosition position = {x, y};
    return m_library->operations->make_bookmark(m_library, &position, title, depth, closed) ? kKvPrintResultSuccess
                                                                                            : kKvPrintResultError;
}
