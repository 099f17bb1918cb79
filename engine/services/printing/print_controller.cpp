/*
 * Keeps the print settings and the state of a job, and leaves the rest to the platform methods of
 * a subclass. Paper and job setters note whether a value really changed, and getters of what the
 * platform derives from them synchronize first while a change is pending. Texts and page ranges
 * are heap copies owned by the controller, replaced only once the new copy exists. A job's outcome
 * enters through setStatus, which also ends the device, and updateResult passes it on to the
 * script as the engine's result.
 */
#include "engine/services/printing/print_controller.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_result.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/kv_string_encoding.h"

namespace {

const char kPrintingFailed[] = "printing failed";

// Clearing the pointer through the reference lets finalize and then the destructor run over the
// same fields without freeing twice.
void FreeText(char *&x_text) {
    free(x_text);
    x_text = nullptr;
}

// The string's native text, or null for an empty string.
bool ReplaceNative(char *&x_text, KvStringRef string, bool emptyIsNone) {
    // Conversion comes before the free, so a failure keeps the old text. A null string removes the
    // text; an empty one does so only with emptyIsNone.
    char *copy = nullptr;
    if (string != nullptr && !(emptyIsNone && KvStringGetLength(string) == 0) &&
        !KvStringConvertToCString(string, copy))
        return false;
    free(x_text);
    x_text = copy;
    return true;
}

} // namespace

KvPrintController::KvPrintController()
    : m_outputLocation(nullptr), m_printCommand(nullptr), m_fontTable(nullptr), m_jobName(nullptr),
      m_ranges(nullptr), m_errorText(nullptr), m_device(nullptr) {
    // Fields hold their defaults before initialize runs too.
    setDefaults();
}

// Leaves the owned pointers alone, which is why the constructor nulls them itself. With the range
// count at 0, a range list still held is ignored until setJobRanges replaces it.
void KvPrintController::setDefaults() {
    // Starting as changed makes the first query of the features or the page rectangle synchronize
    // with the platform.
    m_settingsChanged = true;
    m_outputType = kKvPrintOutputDevice;
    m_pageRectangle = {0, 0, 612, 792};
    m_deviceFeatures = 0;
    m_paperWidth = 612;
    m_paperHeight = 792;
    m_orientation = 0;
    m_margins[0] = m_margins[1] = m_margins[2] = m_margins[3] = 72;
    m_paperScale = 1.0;
    m_copies = 1;
    m_collate = false;
    m_duplex = 0;
    m_color = true;
    m_rangeCount = 0;
    m_showCardBorders = false;
    m_rowSpacing = m_columnSpacing = 36;
    m_layoutScale = 1.0;
    m_rowsFirst = true;
    m_jobDepth = 0;
    m_layoutX = m_layoutY = m_layoutExtent = 0;
    m_jobStatus = kKvPrintJobRunning;
    m_pageNumber = 0;
}

KvPrintController::~KvPrintController() {
    FreeText(m_outputLocation);
    FreeText(m_printCommand);
    FreeText(m_fontTable);
    FreeText(m_jobName);
    FreeText(m_errorText);
    free(m_ranges);
}

void KvPrintController::initialize() {
    setDefaults();
    m_device = nullptr;
    // Runs after the defaults, so that values the platform sets are not overwritten by them.
    platformInitialize();
}

void KvPrintController::finalize() {
    // The platform goes first, while the texts and ranges still exist.
    platformFinalize();
    FreeText(m_outputLocation);
    FreeText(m_printCommand);
    FreeText(m_fontTable);
    FreeText(m_jobName);
    FreeText(m_errorText);
    free(m_ranges);
    // Pointer and count are reset together, so isPageSelected does not look into a freed list.
    m_ranges = nullptr;
    m_rangeCount = 0;
}

// --- settings ----------------------------------------------------------------

bool KvPrintController::setDeviceOutput(int32_t type, KvStringRef location) {
    // Type and location change together or not at all: a failed conversion returns before either
    // is touched. A null location clears the stored one.
    char *utf8 = nullptr;
    if (location != nullptr && !KvStringConvertToUTF8String(location, utf8))
        return false;
    free(m_outputLocation);
    m_outputLocation = utf8;
    m_outputType = type;
    return true;
}

void KvPrintController::setPrinterName(KvStringRef name) {
    const char *text = KvStringGetCString(name);
    if (!platformSelectPrinter(text != nullptr ? text : ""))
        KvEngineResultSetCString("unknown printer");
}

bool KvPrintController::getPrinterName(KvStringRef &r_name) {
    char *name = platformPrinterName();
    if (name == nullptr)
        return KvStringCreateWithCString("", r_name);
    // On success the new string takes over the buffer. On failure it is still ours, so the comma
    // expression frees it and yields false.
    return KvStringCreateWithCStringAndRelease(name, r_name) || (free(name), false);
}

void KvPrintController::setPrinterSettings(KvDataRef data) {
    // Null or empty data selects the default printer. That matches getPrinterSettings, which
    // returns empty data when the platform has nothing to save.
    uint32_t length = data != nullptr ? KvDataGetLength(data) : 0;
    if (length == 0) {
        platformSelectPrinter("");
        return;
    }
    if (!platformLoadSettings(KvDataGetBytePtr(data), length))
        KvEngineResultSetCString("unknown printer");
}

bool KvPrintController::getPrinterSettings(KvDataRef &r_data) {
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (!platformSaveSettings(bytes, length) || bytes == nullptr)
        return KvDataCreateWithBytes(nullptr, 0, r_data);
    if (KvDataCreateWithBytesAndRelease(bytes, length, r_data))
        return true;
    free(bytes);
    return false;
}

bool KvPrintController::setDeviceCommand(KvStringRef command) {
    // An empty command counts as none and is stored as null, whereas an empty font table or job
    // name is kept as an empty string.
    return ReplaceNative(m_printCommand, command, true);
}

bool KvPrintController::setDeviceFontTable(KvStringRef table) {
    return ReplaceNative(m_fontTable, table, false);
}

uint32_t KvPrintController::getDeviceFeatures() {
    // platformSync is expected to clear the mark, as the null printer's does; otherwise every
    // query would synchronize again.
    if (m_settingsChanged)
        platformSync();
    return m_deviceFeatures;
}

KvPrintRectangle KvPrintController::getPageRectangle() {
    if (m_settingsChanged)
        platformSync();
    return m_pageRectangle;
}

void KvPrintController::setPageSize(int32_t width, int32_t height) {
    // The comparison must precede the assignments, or no change would be seen. The setters below
    // keep the same order.
    markChanged(width != m_paperWidth || height != m_paperHeight);
    m_paperWidth = width;
    m_paperHeight = height;
}

void KvPrintController::setPageOrientation(int32_t orientation) {
    markChanged(orientation != m_orientation);
    m_orientation = orientation;
}

void KvPrintController::getPageMargins(int32_t (&r_margins)[4]) const {
    memcpy(r_margins, m_margins, sizeof m_margins);
}

void KvPrintController::setPageMargins(const int32_t (&margins)[4]) {
    memcpy(m_margins, margins, sizeof m_margins);
}

// Returns the previous scale, so a caller can put it back later.
double KvPrintController::setPageScale(double scale) {
    double old = m_paperScale;
    markChanged(scale != m_paperScale);
    m_paperScale = scale;
    return old;
}

// Swaps the sides for orientations 2 and 3, then divides by the scale and rounds up: 612 by 792 in
// orientation 2 at scale 0.5 gives 1584 by 1224, and at scale 0.7 a side of 612 becomes 875.
KvPrintRectangle KvPrintController::getPrintRectangle() const {
    bool landscape = m_orientation == 2 || m_orientation == 3;
    double width = landscape ? m_paperHeight : m_paperWidth;
    double height = landscape ? m_paperWidth : m_paperHeight;
    return {0, 0, ceil(width / m_paperScale), ceil(height / m_paperScale)};
}

void KvPrintController::setJobCopies(uint32_t copies) {
    markChanged(copies != m_copies);
    m_copies = copies;
}

void KvPrintController::setJobCollate(bool collate) {
    markChanged(collate != m_collate);
    m_collate = collate;
}

void KvPrintController::setJobDuplex(uint32_t duplex) {
    markChanged(duplex != m_duplex);
    m_duplex = duplex;
}

bool KvPrintController::setJobName(KvStringRef name) {
    return ReplaceNative(m_jobName, name, false);
}

// The caller keeps its own array. A count of zero or less drops the list, and a failed allocation
// leaves the old one in force.
bool KvPrintController::setJobRanges(int32_t count, const KvRange *ranges) {
    KvRange *copy = nullptr;
    if (count > 0) {
        copy = static_cast<KvRange *>(malloc(sizeof(KvRange) * size_t(count)));
        if (copy == nullptr)
            return false;
        memcpy(copy, ranges, sizeof(KvRange) * size_t(count));
    }
    free(m_ranges);
    m_ranges = copy;
    m_rangeCount = count;
    return true;
}

void KvPrintController::setLayoutSpacing(int32_t rowSpacing, int32_t columnSpacing) {
    m_rowSpacing = rowSpacing;
    m_columnSpacing = columnSpacing;
}

void KvPrintController::setLayoutScale(double scale) {
    // A negative scale is ignored and the old one stays; zero is accepted.
    if (scale >= 0)
        m_layoutScale = scale;
}

// --- status and result -------------------------------------------------------

void KvPrintController::setJobStatus(int32_t status, const char *errorText) {
    // The text is copied, so the caller's need not outlive the call. Should the copy fail,
    // updateResult falls back to the general message.
    m_jobStatus = status;
    FreeText(m_errorText);
    if (errorText != nullptr)
        m_errorText = strdup(errorText);
}

void KvPrintController::setStatus(KvPrintResult result) {
    // Success leaves the status as it is, so it cannot hide an earlier failure or cancellation.
    if (result == kKvPrintResultSuccess)
        return;
    if (result == kKvPrintResultCancelled)
        setJobStatus(kKvPrintJobCancelled, nullptr);
    else
        setJobStatus(kKvPrintJobFailed, kPrintingFailed);
    if (m_device != nullptr) {
        KvPrintDevice *device = m_device;
        // Cleared before the platform call, so that the job cannot be ended twice through this
        // pointer.
        m_device = nullptr;
        platformEndJob(device);
    }
}

void KvPrintController::updateResult() {
    switch (m_jobStatus) {
    case kKvPrintJobRunning:
        KvEngineResultClear();
        return;
    case kKvPrintJobCancelled:
        KvEngineResultSetCString("Cancel");
        return;
    // Any status other than running or cancelled counts as a failure.
    default: {
        KvStringRef text = nullptr;
        if (KvStringCreateWithCString(m_errorText != nullptr ? m_errorText : kPrintingFailed, text)) {
            KvEngineResultSet(text);
            KvValueRelease(text);
        }
        return;
    }
    }
}

bool KvPrintController::isPageSelected() const {
    // Without ranges every page is selected. The count is tested first because the list may then
    // be null.
    return m_rangeCount < 1 || KvRangeListContains(m_ranges, uint32_t(m_rangeCount), int32_t(m_pageNumber));
}
