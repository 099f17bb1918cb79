/*
 * Keeps a set of Core Printing objects (printer, paper, settings, page format and session) in step
 * with the engine's printer properties. reset builds a complete new set and swaps it in only when
 * every step worked; apply pushes the properties into the objects, and readBack pulls them out
 * again after a reset or an accepted panel. Both also work out the page rectangle and the device
 * features. Each member object holds a reference of its own, so borrowed ones are retained before
 * they are stored. Saving applies first and then flattens the objects to bytes; loading rebuilds
 * them through reset.
 */
#include "platform/macos/engine/mac_printer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "engine/services/printing/printer_settings_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/shared/print_sink.h"

namespace {

// The printers of one list, released together.
struct PrinterList {
    // Each entry carries a reference that the destructor gives up, so a printer kept longer than
    // the list must be retained, as reset does with its match.
    std::vector<PMPrinter> printers;
    ~PrinterList() {
        for (PMPrinter printer : printers)
            PMRelease(printer);
    }
};

// Indexes the table unchecked, so the caller must pass 0 to 3; apply tests the range first.
// Landscape is 2 here, and OrientationFromCore turns it back into 2.
PMOrientation OrientationToCore(int32_t orientation) {
    static const PMOrientation kOrientations[] = {kPMPortrait, kPMReversePortrait, kPMLandscape,
                                                  kPMReverseLandscape};
    return kOrientations[orientation];
}

int32_t OrientationFromCore(PMOrientation orientation) {
    switch (orientation) {
    case kPMLandscape:
        return 2;
    case kPMReversePortrait:
        return 1;
    case kPMReverseLandscape:
        return 3;
    default:
        return 0;
    }
}

// 1 is tumble, 2 is no tumble, and anything else turns duplex off. DuplexFromCore reverses this
// and reports any further mode as 1.
PMDuplexMode DuplexToCore(uint32_t duplex) {
    return duplex == 1 ? kPMDuplexTumble : duplex == 2 ? kPMDuplexNoTumble : kPMDuplexNone;
}

uint32_t DuplexFromCore(PMDuplexMode mode) {
    return mode == kPMDuplexNone ? 0 : mode == kPMDuplexNoTumble ? 2 : 1;
}

// Gives an empty string for a null name or a failed conversion, which reset takes as a request for
// the default printer.
std::string Utf8OfNative(const char *name) {
    std::string utf8;
    KvStringRef string = nullptr;
    char *bytes = nullptr;
    if (name != nullptr &&
        KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(name), uint32_t(std::strlen(name)),
                                      string) &&
        KvStringConvertToUTF8String(string, bytes))
        utf8 = bytes;
    free(bytes);
    if (string != nullptr)
        KvValueRelease(string);
    return utf8;
}

// The name in the native encoding (Mac OS Roman; "?" for what it lacks),
// freed with free.
char *NativeOfUtf8(const std::string &name) {
    KvStringRef string = nullptr;
    char *native = nullptr;
    if (KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(name.data()), uint32_t(name.size()),
                                kKvTextEncodingUTF8, false, string))
        KvStringConvertToCString(string, native);
    if (string != nullptr)
        KvValueRelease(string);
    return native;
}

} // namespace

KvMacPrinter::~KvMacPrinter() {
    releaseAll();
}

// Clears each member after releasing it, so it can run more than once, for instance from
// platformFinalize and then the destructor.
void KvMacPrinter::releaseAll() {
    free(m_cachedName);
    m_cachedName = nullptr;
    PMRelease(m_printer);
    PMRelease(m_settings);
    PMRelease(m_pageFormat);
    PMRelease(m_session);
    PMRelease(m_paper);
    m_printer = nullptr;
    m_settings = nullptr;
    m_pageFormat = nullptr;
    m_session = nullptr;
    m_paper = nullptr;
    m_valid = false;
}

void KvMacPrinter::platformInitialize() {
    releaseAll();
    reset(std::string(), nullptr, nullptr);
}

void KvMacPrinter::platformFinalize() {
    releaseAll();
}

// Takes ownership of settings and format at once, so the caller must not release them even when
// this returns false. A null one is created and filled with defaults; a given one is validated
// against the chosen printer.
bool KvMacPrinter::reset(const std::string &name, PMPrintSettings settings, PMPageFormat format) {
    // What this reset makes goes again when a step fails.
    struct Made {
        PMPrintSession session = nullptr;
        PMPrintSettings settings = nullptr;
        PMPageFormat format = nullptr;
        ~Made() {
            PMRelease(session);
            PMRelease(settings);
            PMRelease(format);
        }
    } made;
    made.settings = settings;
    made.format = format;
    PrinterList list;
    if (PMServerCreatePrinterList(kPMServerLocal, list.printers) != noErr)
        return false;
    PMPrinter match = nullptr;
    for (PMPrinter printer : list.printers) {
        // An empty name picks the default printer; otherwise the first printer with that name
        // wins, ignoring case.
        bool chosen = name.empty() ? PMPrinterIsDefault(printer)
                                   : strcasecmp(PMPrinterGetName(printer).c_str(), name.c_str()) == 0;
        if (chosen) {
            match = printer;
            break;
        }
    }
    bool newSettings = made.settings == nullptr, newFormat = made.format == nullptr;
    PMPaper paper = nullptr;
    // The chain stops at the first failure, and its order matters: the session gets its printer
    // before defaults or validation are asked of it, and the paper is read from the finished
    // format.
    if (PMCreateSession(made.session) != noErr || (newSettings && PMCreatePrintSettings(made.settings) != noErr) ||
        (newFormat && PMCreatePageFormat(made.format) != noErr) ||
        PMSessionSetCurrentPMPrinter(made.session, match) != noErr ||
        (newSettings ? PMSessionDefaultPrintSettings(made.session, made.settings)
                     : PMSessionValidatePrintSettings(made.session, made.settings, nullptr)) != noErr ||
        (newFormat ? PMSessionDefaultPageFormat(made.session, made.format)
                   : PMSessionValidatePageFormat(made.session, made.format, nullptr)) != noErr ||
        PMGetPageFormatPaper(made.format, paper) != noErr)
        return false;
    // The old objects go only now, so a failure above leaves the previous ones in place.
    releaseAll();
    // The paper comes from the format and the printer from the list, so each needs a reference of
    // its own before it is kept.
    PMRetain(paper);
    m_paper = paper;
    PMRetain(match);
    m_printer = match;
    m_session = made.session;
    m_settings = made.settings;
    m_pageFormat = made.format;
    // Nulling these completes the handover; otherwise the destructor of made would release objects
    // the members now hold.
    made.session = nullptr;
    made.settings = nullptr;
    made.format = nullptr;
    m_valid = true;
    readBack(false);
    return true;
}

bool KvMacPrinter::platformSelectPrinter(const char *name) {
    return reset(Utf8OfNative(name), nullptr, nullptr);
}

bool KvMacPrinter::platformLoadSettings(const uint8_t *data, uint32_t length) {
    // Empty data is not an error: it selects the default printer with default settings.
    if (length == 0)
        return reset(std::string(), nullptr, nullptr);
    std::string name;
    std::vector<uint8_t> settingsData, formatData;
    if (!KvPrinterSettingsDecodeMac(data, length, name, settingsData, formatData))
        return false;
    PMPrintSettings settings = nullptr;
    PMPageFormat format = nullptr;
    if (PMPrintSettingsCreateWithDataRepresentation(settingsData.data(), settingsData.size(), settings) != noErr)
        return false;
    if (PMPageFormatCreateWithDataRepresentation(formatData.data(), formatData.size(), format) != noErr) {
        PMRelease(settings);
        return false;
    }
    return reset(name, settings, format);
}

char *KvMacPrinter::platformPrinterName() {
    if (!m_valid)
        return nullptr;
    // The converted name is kept until readBack or releaseAll drops it; the caller gets a separate
    // copy to free.
    if (m_cachedName == nullptr)
        m_cachedName = NativeOfUtf8(m_printer != nullptr ? PMPrinterGetName(m_printer) : std::string());
    return m_cachedName != nullptr ? strdup(m_cachedName) : nullptr;
}

bool KvMacPrinter::platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) {
    r_bytes = nullptr;
    r_length = 0;
    // Applied first so that the saved bytes carry the current properties. An invalid printer, or
    // one whose objects cannot be flattened, still returns true, with null bytes and length 0.
    apply(false);
    if (!m_valid)
        return true;
    std::vector<uint8_t> settings, format;
    if (PMPrintSettingsCreateDataRepresentation(m_settings, settings, kPMDataFormatXMLDefault) != noErr ||
        PMPageFormatCreateDataRepresentation(m_pageFormat, format, kPMDataFormatXMLDefault) != noErr)
        return true;
    std::string name = m_printer != nullptr ? PMPrinterGetName(m_printer) : std::string();
    std::vector<uint8_t> nameBytes(name.begin(), name.end());
    // The name is stored with its terminating zero, so "Lab" takes four bytes.
    nameBytes.push_back(0);
    return KvPrinterSettingsEncode({{kKvPrinterSettingsName, nameBytes},
                                    {kKvPrinterSettingsMacSettings, settings},
                                    {kKvPrinterSettingsMacFormat, format}},
                                   r_bytes, r_length);
}

void KvMacPrinter::platformSync() {
    if (areSettingsChanged())
        apply(false);
    // Also covers an invalid printer, for which apply returns before it clears the flag.
    clearSettingsChanged();
}

// Changes the settings and format in place and keeps their pointers. Saving, syncing and opening a
// panel pass false for withDestination, which leaves the output target alone.
void KvMacPrinter::apply(bool withDestination, const std::string &jobName) {
    if (!m_valid)
        return;
    PMSetPageRange(m_settings, 1, kPMPrintAllPages);
    PMSetCollate(m_settings, getJobCollate());
    PMSetCopies(m_settings, getJobCopies(), false);
    PMSetDuplex(m_settings, DuplexToCore(getJobDuplex()));

    // The kept paper when it is the size asked for, else one of the
    // printer's, else a custom one.
    double width = 0, height = 0;
    PMPaper paper = nullptr;
    // Sizes are compared after rounding up, as readBack does when it stores them: a paper of
    // 595.28 by 841.89 matches a page size of 596 by 842.
    auto matches = [&](PMPaper candidate) {
        return PMPaperGetWidth(candidate, width) == noErr && PMPaperGetHeight(candidate, height) == noErr &&
               std::ceil(width) == getPageWidth() && std::ceil(height) == getPageHeight();
    };
    if (m_paper != nullptr && matches(m_paper)) {
        paper = m_paper;
        // Retained so that the single release after the copy fits all three ways of getting a
        // paper.
        PMRetain(paper);
    }
    const std::vector<PMPaper> *papers = nullptr;
    if (paper == nullptr && m_printer != nullptr && PMPrinterGetPaperList(m_printer, papers) == noErr)
        for (PMPaper candidate : *papers)
            if (matches(candidate)) {
                paper = candidate;
                PMRetain(paper);
                break;
            }
    if (paper == nullptr)
        PMPaperCreateCustom(m_printer, "Ombrelix", "Ombrelix Custom Paper", getPageWidth(), getPageHeight(),
                            {0, 0, 0, 0}, paper);
    // Copied into the kept format, which a waiting dialog may hold.
    PMPageFormat format = nullptr;
    if (paper != nullptr && PMCreatePageFormatWithPMPaper(format, paper) == noErr) {
        PMCopyPageFormat(format, m_pageFormat);
        PMRelease(format);
    }
    PMRelease(paper);

    // Set after the copy above, which overwrites the whole format, scale and orientation included.
    // A page scale of 0.5 becomes 50 percent.
    PMSetScale(m_pageFormat, getPageScale() * 100);
    int32_t orientation = getPageOrientation();
    if (orientation >= 0 && orientation <= 3)
        PMSetOrientation(m_pageFormat, OrientationToCore(orientation), false);

    // The system type leaves the destination as it stands. readBack sets that type for a panel
    // choice that is neither a printer nor a PDF file, so the choice survives here.
    if (withDestination && getDeviceOutputType() != kKvPrintOutputSystem) {
        int32_t kind = getDeviceOutputType();
        PMDestinationType type = kind == kKvPrintOutputPreview ? kPMDestinationPreview
                                 : kind == kKvPrintOutputFile  ? kPMDestinationFile
                                                               : kPMDestinationPrinter;
        const char *location = getDeviceOutputLocation();
        PMSessionSetDestination(m_session, m_settings, type, "application/pdf",
                                kind == kKvPrintOutputFile && location != nullptr ? location : "");
    }
    // The job name property wins; the argument serves only when that is null or empty.
    const char *baseName = getJobName();
    PMPrintSettingsSetJobName(m_settings, baseName != nullptr && baseName[0] != '\0' ? std::string(baseName)
                                                                                      : jobName);
    PMSessionValidatePrintSettings(m_session, m_settings, nullptr);
    PMSessionValidatePageFormat(m_session, m_pageFormat, nullptr);
    updateDeviceRectangleAndFeatures();
    clearSettingsChanged();
}

void KvMacPrinter::readBack(bool afterPrintPanel) {
    PMOrientation orientation = kPMPortrait;
    int32_t engineOrientation = PMGetOrientation(m_pageFormat, orientation) == noErr ? OrientationFromCore(orientation)
                                                                                    : 0;
    double scale = 100;
    if (PMGetScale(m_pageFormat, scale) != noErr)
        scale = 100;

    int32_t width = 612, height = 792;
    PMPaper paper = nullptr;
    PMRect rect;
    double paperWidth, paperHeight;
    if (PMGetPageFormatPaper(m_pageFormat, paper) == noErr && PMPaperGetWidth(paper, paperWidth) == noErr &&
        PMPaperGetHeight(paper, paperHeight) == noErr) {
        width = int32_t(std::ceil(paperWidth));
        height = int32_t(std::ceil(paperHeight));
        // The retain comes before the release because the format may return the very paper m_paper
        // already holds.
        PMRetain(paper);
        PMRelease(m_paper);
        m_paper = paper;
    } else if (PMGetUnadjustedPaperRect(m_pageFormat, rect) == noErr) {
        width = int32_t(std::ceil(rect.right - rect.left));
        height = int32_t(std::ceil(rect.bottom - rect.top));
    }

    uint32_t copies = 1;
    if (PMGetCopies(m_settings, copies) != noErr)
        copies = 1;
    bool collate = false;
    if (PMGetCollate(m_settings, collate) != noErr)
        collate = false;
    PMDuplexMode duplex = kPMDuplexNone;
    uint32_t engineDuplex = PMGetDuplex(m_settings, duplex) == noErr ? DuplexFromCore(duplex) : 0;
    uint32_t first = 1, last = 0;
    // A last page above 65535 is taken as no limit, and the job then gets no ranges. First page 2
    // and last page 5 give the single range 2 to 5.
    if (PMGetLastPage(m_settings, last) == noErr && last <= 65535) {
        if (PMGetFirstPage(m_settings, first) != noErr)
            first = 1;
        KvRange range = {int32_t(first), int32_t(last)};
        setJobRanges(1, &range);
    } else {
        setJobRanges(0, nullptr);
    }
    setPageSize(width, height);
    setPageOrientation(engineOrientation);
    setPageScale(scale / 100);
    setJobCopies(copies);
    setJobColor(true);
    setJobDuplex(engineDuplex);
    setJobCollate(collate);

    // Without the print panel the output properties stay untouched, so selecting a printer or
    // setting up a page does not change them.
    if (afterPrintPanel) {
        PMDestinationType type;
        std::string location, format;
        if (PMSessionGetDestinationType(m_session, m_settings, type) == noErr &&
            PMSessionCopyDestinationLocation(m_session, m_settings, location) == noErr &&
            PMSessionCopyDestinationFormat(m_session, m_settings, format) == noErr) {
            // A file counts as plain file output only when its format is PDF or not named; another
            // format falls to the system type below.
            if (type == kPMDestinationFile && (format.empty() || format == "application/pdf")) {
                KvStringRef path = nullptr;
                KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(location.data()), uint32_t(location.size()),
                                        kKvTextEncodingUTF8, false, path);
                setDeviceOutput(kKvPrintOutputFile, path != nullptr ? path : kKvEmptyString);
                if (path != nullptr)
                    KvValueRelease(path);
            } else {
                setDeviceOutput(type == kPMDestinationPrinter ? kKvPrintOutputDevice : kKvPrintOutputSystem, nullptr);
            }
        } else {
            setDeviceOutput(kKvPrintOutputDevice, nullptr);
        }
    }
    updateDeviceRectangleAndFeatures();
    // The panel may have switched printers, so the cached name is dropped and the printer is read
    // again from the session.
    free(m_cachedName);
    m_cachedName = nullptr;
    PMPrinter current = nullptr;
    if (PMSessionGetCurrentPrinter(m_session, current) != noErr)
        current = nullptr;
    PMRetain(current);
    PMRelease(m_printer);
    m_printer = current;
}

void KvMacPrinter::updateDeviceRectangleAndFeatures() {
    PMRect paper, page;
    if (m_pageFormat != nullptr && PMGetAdjustedPaperRect(m_pageFormat, paper) == noErr &&
        PMGetAdjustedPageRect(m_pageFormat, page) == noErr) {
        // Edges are measured from the paper's corner, whose coordinates can be negative: with the
        // paper's left at -18.5 and the page's at 0, x is 18. Left and top round down, right and
        // bottom up, so no part of the page area is cut off.
        double x = std::floor(page.left - paper.left), y = std::floor(page.top - paper.top);
        setPageRectangle({x, y, std::ceil(page.right - paper.left), std::ceil(page.bottom - paper.top)});
    }
    // The two low bits are set for every printer; colour adds 4 and duplex adds 8, so a printer
    // with both gets 15. Without a readable description the value stays 3.
    uint32_t features = 3;
    std::string ppd;
    if (m_printer != nullptr && PMPrinterCopyDescriptionURL(m_printer, kPMPPDDescriptionType, ppd) == noErr) {
        KvPrintSinkFeatures found;
        if (KvPrintSinkReadPpdFeatures(ppd, found))
            features |= (found.color ? 4u : 0u) | (found.duplex ? 8u : 0u);
        unlink(ppd.c_str());
    }
    setDeviceFeatures(features);
}

// Builds and validates the new session before touching the old one, so on failure the member
// session is still the previous one.
bool KvMacPrinter::replaceSession() {
    PMPrintSession session = nullptr;
    if (PMCreateSession(session) != noErr)
        return false;
    if (PMSessionSetCurrentPMPrinter(session, m_printer) != noErr ||
        PMSessionValidatePrintSettings(session, m_settings, nullptr) != noErr ||
        PMSessionValidatePageFormat(session, m_pageFormat, nullptr) != noErr) {
        PMRelease(session);
        return false;
    }
    // The destination lives in the settings, which both sessions share.
    PMRelease(m_session);
    m_session = session;
    return true;
}

KvPrintController *KvMacPrinterCreate(void) {
    return new (std::nothrow) KvMacPrinter();
}

bool KvMacPrinterListNames(KvStringRef &r_names) {
    std::vector<PMPrinter> printers;
    if (PMServerCreatePrinterList(kPMServerLocal, printers) != noErr)
        return false;
    std::string names;
    // Each printer is released as soon as its name is copied. The newline goes before every name
    // but the first, so the text does not end in one.
    for (PMPrinter printer : printers) {
        if (!names.empty())
            names += '\n';
        names += PMPrinterGetName(printer);
        PMRelease(printer);
    }
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(names.data()), uint32_t(names.size()),
                                   kKvTextEncodingUTF8, false, r_names);
}
