// The Core Printing calls halvex-mac's printer makes, as those calls are
// expected to behave, over the shared print sink: printers are the queues of
// the CUPS server the sink asks; without one the session prints to the
// sink's PDF files. Documents are cairo PDF surfaces written beside their
// target and moved into place when the document ends.
//
// Objects are reference counted: the Create calls give one reference;
// Get calls lend theirs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/macos/standin/cg_standin.h"

typedef int32_t OSStatus;
enum : OSStatus {
    noErr = 0,
    kPMCancel = 128,
    kPMGeneralError = -30870,
    kPMInvalidParameter = -50,
    kPMInvalidPrinter = -30882,
    kPMKeyNotFound = -30895,
    kPMInvalidFileType = -30897,
};

typedef struct KvPMPrinter *PMPrinter;
typedef struct KvPMPaper *PMPaper;
typedef struct KvPMPrintSettings *PMPrintSettings;
typedef struct KvPMPageFormat *PMPageFormat;
typedef struct KvPMPrintSession *PMPrintSession;
typedef struct KvPMServer *PMServer;
#define kPMServerLocal (static_cast<PMServer>(nullptr))

typedef uint16_t PMOrientation;
enum : PMOrientation { kPMPortrait = 1, kPMLandscape = 2, kPMReversePortrait = 3, kPMReverseLandscape = 4 };
typedef uint32_t PMDuplexMode;
enum : PMDuplexMode { kPMDuplexNone = 1, kPMDuplexNoTumble = 2, kPMDuplexTumble = 3 };
typedef uint16_t PMDestinationType;
enum : PMDestinationType {
    kPMDestinationInvalid = 0,
    kPMDestinationPrinter = 1,
    kPMDestinationFile = 2,
    kPMDestinationFax = 3,
    kPMDestinationPreview = 4,
};
enum : uint32_t { kPMPrintAllPages = 0xFFFFFFFFu };
enum : int32_t { kPMDataFormatXMLDefault = 0 };

struct PMRect {
    double top, left, bottom, right;
};
struct PMPaperMargins {
    double top, left, bottom, right;
};

extern const char *const kPMPPDDescriptionType;

void PMRetain(PMPrinter object);
void PMRetain(PMPaper object);
void PMRetain(PMPrintSettings object);
void PMRetain(PMPageFormat object);
void PMRetain(PMPrintSession object);
void PMRelease(PMPrinter object);
void PMRelease(PMPaper object);
void PMRelease(PMPrintSettings object);
void PMRelease(PMPageFormat object);
void PMRelease(PMPrintSession object);

// --- printers and papers ---------------------------------------------------

// Each printer in the list comes with a reference for the caller.
OSStatus PMServerCreatePrinterList(PMServer server, std::vector<PMPrinter> &r_printers);
std::string PMPrinterGetName(PMPrinter printer);
bool PMPrinterIsDefault(PMPrinter printer);
// The description file of the type as a local path (a fresh copy the
// caller removes).
OSStatus PMPrinterCopyDescriptionURL(PMPrinter printer, const char *type, std::string &r_path);
// Lent, valid while the printer lives.
OSStatus PMPrinterGetPaperList(PMPrinter printer, const std::vector<PMPaper> *&r_papers);
OSStatus PMPaperCreateCustom(PMPrinter printer, const std::string &id, const std::string &name, double width,
                             double height, const PMPaperMargins &margins, PMPaper &r_paper);
OSStatus PMPaperGetWidth(PMPaper paper, double &r_width);
OSStatus PMPaperGetHeight(PMPaper paper, double &r_height);
OSStatus PMPaperGetID(PMPaper paper, std::string &r_id);
OSStatus PMPaperGetName(PMPaper paper, std::string &r_name);

// --- print settings --------------------------------------------------------

OSStatus PMCreatePrintSettings(PMPrintSettings &r_settings);
OSStatus PMCopyPrintSettings(PMPrintSettings source, PMPrintSettings destination);
OSStatus PMSetPageRange(PMPrintSettings settings, uint32_t first, uint32_t last);
OSStatus PMSetFirstPage(PMPrintSettings settings, uint32_t first, bool lock);
OSStatus PMSetLastPage(PMPrintSettings settings, uint32_t last, bool lock);
OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t &r_first);
OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t &r_last);
OSStatus PMSetCollate(PMPrintSettings settings, bool collate);
OSStatus PMGetCollate(PMPrintSettings settings, bool &r_collate);
OSStatus PMSetCopies(PMPrintSettings settings, uint32_t copies, bool lock);
OSStatus PMGetCopies(PMPrintSettings settings, uint32_t &r_copies);
OSStatus PMSetDuplex(PMPrintSettings settings, PMDuplexMode mode);
OSStatus PMGetDuplex(PMPrintSettings settings, PMDuplexMode &r_mode);
OSStatus PMPrintSettingsSetJobName(PMPrintSettings settings, const std::string &name);
OSStatus PMPrintSettingsGetJobName(PMPrintSettings settings, std::string &r_name);
OSStatus PMPrintSettingsCreateDataRepresentation(PMPrintSettings settings, std::vector<uint8_t> &r_data,
                                                 int32_t format);
// kPMInvalidParameter for data that is not a print-settings representation.
OSStatus PMPrintSettingsCreateWithDataRepresentation(const uint8_t *data, size_t length,
                                                     PMPrintSettings &r_settings);

// --- page formats ----------------------------------------------------------

OSStatus PMCreatePageFormat(PMPageFormat &r_format);
OSStatus PMCreatePageFormatWithPMPaper(PMPageFormat &r_format, PMPaper paper);
OSStatus PMCopyPageFormat(PMPageFormat source, PMPageFormat destination);
// Lent.
OSStatus PMGetPageFormatPaper(PMPageFormat format, PMPaper &r_paper);
OSStatus PMSetScale(PMPageFormat format, double percent);
OSStatus PMGetScale(PMPageFormat format, double &r_percent);
OSStatus PMSetOrientation(PMPageFormat format, PMOrientation orientation, bool lock);
OSStatus PMGetOrientation(PMPageFormat format, PMOrientation &r_orientation);
// In points at the format's scale and orientation, relative to the page's
// top-left corner.
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect &r_rect);
OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect &r_rect);
OSStatus PMGetUnadjustedPaperRect(PMPageFormat format, PMRect &r_rect);
OSStatus PMPageFormatCreateDataRepresentation(PMPageFormat format, std::vector<uint8_t> &r_data, int32_t format_kind);
OSStatus PMPageFormatCreateWithDataRepresentation(const uint8_t *data, size_t length, PMPageFormat &r_format);

// --- sessions --------------------------------------------------------------

OSStatus PMCreateSession(PMPrintSession &r_session);
OSStatus PMSessionSetCurrentPMPrinter(PMPrintSession session, PMPrinter printer);
// Lent; kPMInvalidPrinter while the session prints to the sink's files.
OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter &r_printer);
OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings);
OSStatus PMSessionValidatePrintSettings(PMPrintSession session, PMPrintSettings settings, bool *r_changed);
OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format);
OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, bool *r_changed);
// The location is a file's POSIX path; empty for none.
OSStatus PMSessionSetDestination(PMPrintSession session, PMPrintSettings settings, PMDestinationType type,
                                 const std::string &format, const std::string &location);
OSStatus PMSessionGetDestinationType(PMPrintSession session, PMPrintSettings settings, PMDestinationType &r_type);
// kPMKeyNotFound when the destination has no location.
OSStatus PMSessionCopyDestinationLocation(PMPrintSession session, PMPrintSettings settings, std::string &r_location);
OSStatus PMSessionCopyDestinationFormat(PMPrintSession session, PMPrintSettings settings, std::string &r_format);
OSStatus PMSessionBeginCGDocumentNoDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format);
OSStatus PMSessionBeginPageNoDialog(PMPrintSession session, PMPageFormat format, const PMRect *rect);
// Lent while the page is open: y up from the paper's bottom-left corner.
OSStatus PMSessionGetCGGraphicsContext(PMPrintSession session, CGContextRef &r_context);
OSStatus PMSessionEndPageNoDialog(PMPrintSession session);
OSStatus PMSessionEndDocumentNoDialog(PMPrintSession session);
OSStatus PMSessionSetError(PMPrintSession session, OSStatus error);
OSStatus PMSessionError(PMPrintSession session);

// --- for tests -------------------------------------------------------------

// The next call of the named function answers the code (without doing its
// work); an empty name clears it.
void KvStandinPMFailNextCall(const std::string &function, OSStatus code);
