/*
 * Plays the printing calls of macOS over cairo and the print sink, with reference-counted structs
 * as the objects. A caller makes a session, settings and a page format, begins a document, then
 * begins, draws and ends each page, and ends the document. Output streams into a temporary file,
 * which is delivered to a file, a printer's queue or the sink's folder only if the document ends
 * without an error. Settings and page formats can also be saved to and rebuilt from property
 * lists. A test can arm one named call to fail.
 */
#include "platform/macos/standin/pm_standin.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/macos/standin/pm_plist.h"
#include "platform/shared/print_sink.h"

const char *const kPMPPDDescriptionType = "PMPPDDescriptionType";

// Owns one reference to each of its papers and drops it with the printer. A paper that a page
// format has retained lives on after the printer.
struct KvPMPrinter {
    int references;
    std::string name;
    bool is_default;
    std::vector<PMPaper> papers;
};

// Width, height and margins are in points and stay as they were given; orientation and scale
// belong to the page format and are applied when a size is asked for.
struct KvPMPaper {
    int references;
    std::string id;
    std::string name;
    double width, height;
    PMPaperMargins margins;
};

// Holds values only, no other counted objects, so it can be assigned as a whole; code that does so
// has to put the reference count back. The first_page/last_page and range_first/range_last pairs
// are independent: setting one leaves the other alone.
struct KvPMPrintSettings {
    int references = 1;
    uint32_t copies = 1;
    bool collate = true;
    uint32_t first_page = 1;
    uint32_t last_page = kPMPrintAllPages;
    uint32_t range_first = 1;
    uint32_t range_last = kPMPrintAllPages;
    PMDuplexMode duplex = kPMDuplexNone;
    std::string job_name;
    PMDestinationType destination = kPMDestinationPrinter;
    std::string destination_format = "application/pdf";
    std::string destination_location;
};

// The paper is retained and may be null, as it is right after PMCreatePageFormat. The scale is a
// percentage, and the setter and the data reader keep it from 1 to 10000.
struct KvPMPageFormat {
    int references = 1;
    PMPaper paper = nullptr;
    PMOrientation orientation = kPMPortrait;
    double scale = 100;
};

// document, settings and format are set together when a document begins and cleared together when
// it ends. page is set only between the begin and the end of one page. The printer is retained,
// may be null and outlasts the single document.
struct KvPMPrintSession {
    int references = 1;
    PMPrinter printer = nullptr;
    OSStatus error = noErr;
    // The document being written, from its begin to its end.
    cairo_surface_t *document = nullptr;
    std::string document_path;
    PMPrintSettings settings = nullptr;
    PMPageFormat format = nullptr;
    CGContextRef page = nullptr;
};

namespace {

// One armed failure for the whole process; an empty name means none is armed.
std::string s_failingCall;
OSStatus s_failingCode = noErr;

// The armed failure, once, for the named call.
bool Fails(const char *function, OSStatus &r_code) {
    if (s_failingCall.empty() || s_failingCall != function)
        return false;
    s_failingCall.clear();
    r_code = s_failingCode;
    return true;
}

// Returns from the function it stands in, so that function has to return an OSStatus. It is placed
// first, ahead of the argument checks: an armed failure wins over a bad argument, and nothing has
// been changed or allocated by then.
#define PM_FAIL_POINT(name)                                                                                           \
    do {                                                                                                              \
        OSStatus failure;                                                                                             \
        if (Fails(name, failure))                                                                                     \
            return failure;                                                                                           \
    } while (0)

template <typename Object>
void Retain(Object *object) {
    if (object != nullptr)
        object->references++;
}

// True when the last reference is gone. Deleting is left to the PMRelease overloads, since
// printers, page formats and sessions have other objects to let go of first. Null gives false,
// which makes releasing null a no-op.
template <typename Object>
bool Unreference(Object *object) {
    return object != nullptr && --object->references == 0;
}

// The new paper starts with one reference, which belongs to whoever called.
PMPaper NewPaper(const std::string &id, const std::string &name, double width, double height,
                 const PMPaperMargins &margins) {
    return new KvPMPaper{1, id, name, width, height, margins};
}

// Sizes the sink's queues take and its PDF files are made on.
std::vector<PMPaper> StandardPapers() {
    // Letter has to stay first and the list non-empty, because PMSessionDefaultPageFormat takes
    // front() as the printer's default paper. Sizes are in points, 72 to the inch: 8.5 inches give
    // 612, and 210 mm / 25.4 * 72 gives 595.2756.
    return {NewPaper("na-letter", "US Letter", 612, 792, {0, 0, 0, 0}),
            NewPaper("iso-a4", "A4", 595.2756, 841.8898, {0, 0, 0, 0}),
            NewPaper("na-legal", "US Legal", 612, 1008, {0, 0, 0, 0})};
}

// Every printer gets paper objects of its own, so the letter papers of two printers share an id
// but not a pointer.
PMPrinter NewPrinter(const std::string &name, bool is_default) {
    return new KvPMPrinter{1, name, is_default, StandardPapers()};
}

// The paper at the format's orientation, in points at its scale.
void OrientedSize(PMPageFormat format, double &r_width, double &r_height) {
    // A smaller scale leaves more room to draw. At 50 percent the factor is 2 and a letter page
    // measures 1224 by 1584; at 200 percent it measures 306 by 396. Callers that need the size of
    // the sheet itself multiply by scale / 100 again.
    double factor = format->scale > 0 ? 100 / format->scale : 1;
    bool across = format->orientation == kPMLandscape || format->orientation == kPMReverseLandscape;
    // Without a paper the size is that of US Letter, so a format fresh from PMCreatePageFormat can
    // still be measured.
    double width = format->paper != nullptr ? format->paper->width : 612;
    double height = format->paper != nullptr ? format->paper->height : 792;
    r_width = (across ? height : width) * factor;
    r_height = (across ? width : height) * factor;
}

// Lets go of all that a document held, leaving the session able to begin another; printer and
// error stay. The page's context goes before the surface it draws on. Null members are fine, and
// each is set to null so that a second pass does nothing.
void EndDocumentObjects(PMPrintSession session) {
    if (session->page != nullptr)
        CGContextRelease(session->page);
    session->page = nullptr;
    if (session->document != nullptr)
        cairo_surface_destroy(session->document);
    session->document = nullptr;
    PMRelease(session->settings);
    PMRelease(session->format);
    session->settings = nullptr;
    session->format = nullptr;
}

// cairo's write callback, with the FILE as its closure. A short write puts the surface into an
// error status that lasts, which is how the end of the document learns that the file is
// incomplete.
cairo_status_t WriteToFile(void *closure, const unsigned char *data, unsigned int length) {
    return fwrite(data, 1, length, static_cast<FILE *>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                           : CAIRO_STATUS_WRITE_ERROR;
}

// The folder the document is written in before it moves: beside a file
// destination, in the sink's folder without a queue, else the temporary
// folder (the queue takes a copy).
bool DocumentFolder(PMPrintSession session, PMPrintSettings settings, std::string &r_folder) {
    if (settings->destination == kPMDestinationFile) {
        const std::string &target = settings->destination_location;
        size_t slash = target.rfind('/');
        // An empty path or one that ends in a slash names no file to write.
        if (target.empty() || slash == target.size() - 1)
            return false;
        // "out/a.pdf" gives "out", "/a.pdf" gives "/" and "a.pdf" gives ".". Working in the
        // target's own folder matters because rename in Deliver can't move a file between file
        // systems.
        r_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        return true;
    }
    // A printer destination with no printer set falls through to the sink's folder, as do the
    // remaining destination types. Deliver branches on the same conditions, so the two have to
    // change together.
    if (settings->destination == kPMDestinationPrinter && session->printer != nullptr) {
        const char *temporary = getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the file would be created in the root folder.
        r_folder = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
        return true;
    }
    return KvPrintSinkFileFolder(r_folder);
}

// Creates an empty file under a unique name and returns it open for writing. The caller closes it,
// and removes r_path if the file isn't delivered. On failure the result is null, r_path is
// untouched and no file is left behind.
FILE *CreateDocumentFile(const std::string &folder, std::string &r_path) {
    std::string pattern = folder + "/.halvex-print-XXXXXX";
    // mkstemp writes the name it picked over the X's, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return nullptr;
    // A new file gets what the umask leaves of 0666, as every save does.
    mode_t mask = umask(0);
    // The mask can be read only by setting a new one, so the old one goes straight back.
    umask(mask);
    // mkstemp makes the file readable by its owner alone. With a umask of 022 this widens it to
    // 0644.
    fchmod(fd, 0666 & ~mask);
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        // No FILE has taken over the descriptor, so it has to be closed by hand.
        close(fd);
        unlink(name.data());
        return nullptr;
    }
    r_path = name.data();
    return file;
}

// The finished file to where the settings send it.
OSStatus Deliver(PMPrintSession session, PMPrintSettings settings, const std::string &path) {
    // rename replaces an existing target in one step: whoever opens that path gets the old
    // document or the whole new one. If it fails, the temporary file is still there for the caller
    // to remove.
    if (settings->destination == kPMDestinationFile)
        return rename(path.c_str(), settings->destination_location.c_str()) == 0 ? noErr : kPMGeneralError;
    if (settings->destination == kPMDestinationPrinter && session->printer != nullptr) {
        std::string error;
        // Modes other than the two duplex ones become 0 in the job.
        uint32_t duplex = settings->duplex == kPMDuplexTumble ? 1 : settings->duplex == kPMDuplexNoTumble ? 2 : 0;
        KvPrintSinkJob job = {settings->job_name, settings->copies, settings->collate, duplex};
        bool sent = KvPrintSinkSubmitPdf(session->printer->name, path, job, error);
        // Removed whether the queue took the job or not, so this branch never leaves the temporary
        // file behind.
        unlink(path.c_str());
        return sent ? noErr : kPMGeneralError;
    }
    std::string placed;
    return KvPrintSinkDeliverFile(path, settings->job_name, placed) ? noErr : kPMGeneralError;
}

// The plain field accessors: a null object or a value the setter refuses is
// kPMInvalidParameter, as the real calls answer.
template <typename Object, typename Field>
OSStatus ReadField(const Object *object, Field Object::*field, Field &r_value) {
    if (object == nullptr)
        return kPMInvalidParameter;
    // r_value is written only on success, so a caller's default survives a null object.
    r_value = object->*field;
    return noErr;
}

// The caller works out valid before the null check in here runs, so that condition may look at the
// new value but must not reach through the object.
template <typename Object, typename Field>
OSStatus WriteField(Object *object, Field Object::*field, Field value, bool valid) {
    if (object == nullptr || !valid)
        return kPMInvalidParameter;
    object->*field = value;
    return noErr;
}

} // namespace

// --- references --------------------------------------------------------------

void PMRetain(PMPrinter object) { Retain(object); }
void PMRetain(PMPaper object) { Retain(object); }
void PMRetain(PMPrintSettings object) { Retain(object); }
void PMRetain(PMPageFormat object) { Retain(object); }
void PMRetain(PMPrintSession object) { Retain(object); }

void PMRelease(PMPrinter object) {
    if (!Unreference(object))
        return;
    for (PMPaper paper : object->papers)
        PMRelease(paper);
    delete object;
}

void PMRelease(PMPaper object) {
    if (Unreference(object))
        delete object;
}

void PMRelease(PMPrintSettings object) {
    if (Unreference(object))
        delete object;
}

void PMRelease(PMPageFormat object) {
    if (!Unreference(object))
        return;
    // Drops only the format's share of the paper; a printer or another format may still hold it. A
    // format without a paper passes null, which is ignored.
    PMRelease(object->paper);
    delete object;
}

void PMRelease(PMPrintSession object) {
    if (!Unreference(object))
        return;
    // Releasing a session in the middle of a document discards the document. The name is removed
    // while the file is still open, so whatever the surface writes as it closes goes to a file
    // nobody can find, and nothing is delivered.
    if (object->document != nullptr) {
        unlink(object->document_path.c_str());
        EndDocumentObjects(object);
    }
    PMRelease(object->printer);
    delete object;
}

// --- printers and papers -----------------------------------------------------

OSStatus PMServerCreatePrinterList(PMServer, std::vector<PMPrinter> &r_printers) {
    PM_FAIL_POINT("PMServerCreatePrinterList");
    // Old entries are cleared without being released; a caller that reuses the vector releases
    // them first.
    r_printers.clear();
    // Builds new printer objects on every call, each with one reference that passes to the caller.
    // Two calls give different pointers for the same queue, so printers are to be matched by name.
    for (const KvPrintSinkPrinter &printer : KvPrintSinkListPrinters())
        r_printers.push_back(NewPrinter(printer.name, printer.is_default));
    return noErr;
}

std::string PMPrinterGetName(PMPrinter printer) {
    return printer != nullptr ? printer->name : std::string();
}

bool PMPrinterIsDefault(PMPrinter printer) {
    return printer != nullptr && printer->is_default;
}

OSStatus PMPrinterCopyDescriptionURL(PMPrinter printer, const char *type, std::string &r_path) {
    PM_FAIL_POINT("PMPrinterCopyDescriptionURL");
    // Null is ruled out before the std::string is built, which can't be made from a null pointer.
    // The type is compared by its text, so the caller needn't pass the very same constant.
    if (printer == nullptr || type == nullptr || std::string(type) != kPMPPDDescriptionType)
        return kPMInvalidParameter;
    return KvPrintSinkFetchPpd(printer->name, r_path) ? noErr : kPMKeyNotFound;
}

OSStatus PMPrinterGetPaperList(PMPrinter printer, const std::vector<PMPaper> *&r_papers) {
    if (printer == nullptr)
        return kPMInvalidParameter;
    // Points into the printer itself. The list is valid while the printer lives, and its papers
    // aren't retained for the caller.
    r_papers = &printer->papers;
    return noErr;
}

OSStatus PMPaperCreateCustom(PMPrinter, const std::string &id, const std::string &name, double width, double height,
                             const PMPaperMargins &margins, PMPaper &r_paper) {
    PM_FAIL_POINT("PMPaperCreateCustom");
    // Written as !(width > 0) so that NaN, for which every comparison is false, is refused as
    // well. The upper limit is the same one the page format reader applies.
    if (!(width > 0) || !(height > 0) || width > 1e6 || height > 1e6)
        return kPMInvalidParameter;
    // The caller owns the one reference. The paper isn't added to the printer's list, and the
    // printer argument isn't looked at.
    r_paper = NewPaper(id, name, width, height, margins);
    return noErr;
}

OSStatus PMPaperGetWidth(PMPaper paper, double &r_width) {
    if (paper == nullptr)
        return kPMInvalidParameter;
    r_width = paper->width;
    return noErr;
}

OSStatus PMPaperGetHeight(PMPaper paper, double &r_height) {
    if (paper == nullptr)
        return kPMInvalidParameter;
    r_height = paper->height;
    return noErr;
}

OSStatus PMPaperGetID(PMPaper paper, std::string &r_id) {
    if (paper == nullptr)
        return kPMInvalidParameter;
    r_id = paper->id;
    return noErr;
}

OSStatus PMPaperGetName(PMPaper paper, std::string &r_name) {
    if (paper == nullptr)
        return kPMInvalidParameter;
    r_name = paper->name;
    return noErr;
}

// --- print settings ----------------------------------------------------------

OSStatus PMCreatePrintSettings(PMPrintSettings &r_settings) {
    PM_FAIL_POINT("PMCreatePrintSettings");
    // Starts from the defaults in the struct, with one reference for the caller to release.
    r_settings = new KvPMPrintSettings();
    return noErr;
}

OSStatus PMCopyPrintSettings(PMPrintSettings source, PMPrintSettings destination) {
    if (source == nullptr || destination == nullptr)
        return kPMInvalidParameter;
    // The assignment copies the source's count too. If the destination has 3 holders and the
    // source 1, keeping the copied 1 would delete the settings at the first release, under the
    // other two holders.
    int references = destination->references;
    *destination = *source;
    destination->references = references;
    return noErr;
}

// Both ends are checked and set together, so this pair stays in order; 5 to 5 is a range of one
// page.
OSStatus PMSetPageRange(PMPrintSettings settings, uint32_t first, uint32_t last) {
    if (settings == nullptr || first < 1 || last < first)
        return kPMInvalidParameter;
    settings->range_first = first;
    settings->range_last = last;
    return noErr;
}

// Looks at this one value and not at the last page, so the two can be set in either order. The
// trailing flag is ignored here, in PMSetLastPage and in PMSetCopies.
OSStatus PMSetFirstPage(PMPrintSettings settings, uint32_t first, bool) {
    return WriteField(settings, &KvPMPrintSettings::first_page, first, first >= 1);
}

OSStatus PMSetLastPage(PMPrintSettings settings, uint32_t last, bool) {
    return WriteField(settings, &KvPMPrintSettings::last_page, last, last >= 1);
}

OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t &r_first) {
    return ReadField(settings, &KvPMPrintSettings::first_page, r_first);
}

OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t &r_last) {
    return ReadField(settings, &KvPMPrintSettings::last_page, r_last);
}

OSStatus PMSetCollate(PMPrintSettings settings, bool collate) {
    return WriteField(settings, &KvPMPrintSettings::collate, collate, true);
}

OSStatus PMGetCollate(PMPrintSettings settings, bool &r_collate) {
    return ReadField(settings, &KvPMPrintSettings::collate, r_collate);
}

OSStatus PMSetCopies(PMPrintSettings settings, uint32_t copies, bool) {
    // Zero copies are refused rather than raised to 1.
    return WriteField(settings, &KvPMPrintSettings::copies, copies, copies >= 1);
}

OSStatus PMGetCopies(PMPrintSettings settings, uint32_t &r_copies) {
    return ReadField(settings, &KvPMPrintSettings::copies, r_copies);
}

OSStatus PMSetDuplex(PMPrintSettings settings, PMDuplexMode mode) {
    // Checks a span, so it counts on kPMDuplexNone and kPMDuplexTumble being the lowest and
    // highest modes.
    return WriteField(settings, &KvPMPrintSettings::duplex, mode, mode >= kPMDuplexNone && mode <= kPMDuplexTumble);
}

OSStatus PMGetDuplex(PMPrintSettings settings, PMDuplexMode &r_mode) {
    return ReadField(settings, &KvPMPrintSettings::duplex, r_mode);
}

OSStatus PMPrintSettingsSetJobName(PMPrintSettings settings, const std::string &name) {
    if (settings == nullptr)
        return kPMInvalidParameter;
    settings->job_name = name;
    return noErr;
}

OSStatus PMPrintSettingsGetJobName(PMPrintSettings settings, std::string &r_name) {
    if (settings == nullptr)
        return kPMInvalidParameter;
    r_name = settings->job_name;
    return noErr;
}

namespace {

// This and the two helpers after it fill one field and leave the others zero or empty; kind tells
// the writer which to use.
KvPMPlistValue Integer(int64_t value) {
    return {KvPMPlistValue::kInteger, value, 0, {}};
}
KvPMPlistValue Real(double value) {
    return {KvPMPlistValue::kReal, 0, value, {}};
}
KvPMPlistValue Text(const std::string &value) {
    return {KvPMPlistValue::kString, 0, 0, value};
}

// Compares in 64 bits before narrowing: 4294967296 is refused rather than cut down to 0, and -1
// isn't taken for 4294967295. r_value is written only on success.
bool GetCount(const KvPMPlist &plist, const char *key, uint32_t minimum, uint32_t maximum, uint32_t &r_value) {
    int64_t value;
    if (!KvPMPlistGetInteger(plist, key, value) || value < minimum || value > maximum)
        return false;
    r_value = uint32_t(value);
    return true;
}

} // namespace

OSStatus PMPrintSettingsCreateDataRepresentation(PMPrintSettings settings, std::vector<uint8_t> &r_data,
                                                 int32_t format) {
    PM_FAIL_POINT("PMPrintSettingsCreateDataRepresentation");
    if (settings == nullptr || format != kPMDataFormatXMLDefault)
        return kPMInvalidParameter;
    // The reader below requires every one of these keys, with the same kinds, so a key added,
    // dropped or renamed here has to change there as well. The reference count belongs to the
    // object and isn't stored.
    KvPMPlist plist = {
        {"copies", Integer(settings->copies)},
        {"collate", Integer(settings->collate)},
        {"firstPage", Integer(settings->first_page)},
        {"lastPage", Integer(settings->last_page)},
        {"rangeFirst", Integer(settings->range_first)},
        {"rangeLast", Integer(settings->range_last)},
        {"duplex", Integer(settings->duplex)},
        {"jobName", Text(settings->job_name)},
        {"destinationType", Integer(settings->destination)},
        {"destinationFormat", Text(settings->destination_format)},
        {"destinationLocation", Text(settings->destination_location)},
    };
    KvPMPlistWrite(plist, r_data);
    return noErr;
}

OSStatus PMPrintSettingsCreateWithDataRepresentation(const uint8_t *data, size_t length,
                                                     PMPrintSettings &r_settings) {
    KvPMPlist plist;
    KvPMPrintSettings read;
    // GetCount fills only a uint32_t, so these three pass through locals and are converted after
    // all checks have succeeded. Until then they may be uninitialized.
    uint32_t collate, duplex, destination;
    // One entry that is missing, of another kind or out of range refuses the data as a whole, and
    // r_settings isn't touched. Collate, for example, may be 0 or 1 but not 2.
    if (!KvPMPlistRead(data, length, plist) || !GetCount(plist, "copies", 1, 0xFFFFFFFFu, read.copies) ||
        !GetCount(plist, "collate", 0, 1, collate) ||
        !GetCount(plist, "firstPage", 1, 0xFFFFFFFFu, read.first_page) ||
        !GetCount(plist, "lastPage", 1, 0xFFFFFFFFu, read.last_page) ||
        !GetCount(plist, "rangeFirst", 1, 0xFFFFFFFFu, read.range_first) ||
        !GetCount(plist, "rangeLast", 1, 0xFFFFFFFFu, read.range_last) ||
        !GetCount(plist, "duplex", kPMDuplexNone, kPMDuplexTumble, duplex) ||
        !GetCount(plist, "destinationType", kPMDestinationPrinter, kPMDestinationPreview, destination) ||
        !KvPMPlistGetString(plist, "jobName", read.job_name) ||
        !KvPMPlistGetString(plist, "destinationFormat", read.destination_format) ||
        !KvPMPlistGetString(plist, "destinationLocation", read.destination_location))
        return kPMInvalidParameter;
    read.collate = collate != 0;
    read.duplex = duplex;
    read.destination = PMDestinationType(destination);
    // The copy also takes the count of 1 that read was initialized with, which becomes the
    // caller's reference.
    r_settings = new KvPMPrintSettings(read);
    return noErr;
}

// --- page formats ------------------------------------------------------------

OSStatus PMCreatePageFormat(PMPageFormat &r_format) {
    PM_FAIL_POINT("PMCreatePageFormat");
    // The format has no paper yet. The adjusted rectangles then assume letter size, while
    // PMGetPageFormatPaper and PMGetUnadjustedPaperRect refuse it.
    r_format = new KvPMPageFormat();
    return noErr;
}

OSStatus PMCreatePageFormatWithPMPaper(PMPageFormat &r_format, PMPaper paper) {
    PM_FAIL_POINT("PMCreatePageFormatWithPMPaper");
    if (paper == nullptr)
        return kPMInvalidParameter;
    r_format = new KvPMPageFormat();
    // The format shares the paper instead of copying it and takes a reference of its own; the
    // caller keeps, and still has to release, the one it had.
    PMRetain(paper);
    r_format->paper = paper;
    return noErr;
}

OSStatus PMCopyPageFormat(PMPageFormat source, PMPageFormat destination) {
    if (source == nullptr || destination == nullptr)
        return kPMInvalidParameter;
    // Retaining comes first for the case where source and destination are one format. Its paper
    // may have a single reference, and releasing that first would delete the paper about to be
    // assigned.
    PMRetain(source->paper);
    PMRelease(destination->paper);
    destination->paper = source->paper;
    destination->orientation = source->orientation;
    destination->scale = source->scale;
    return noErr;
}

OSStatus PMGetPageFormatPaper(PMPageFormat format, PMPaper &r_paper) {
    if (format == nullptr || format->paper == nullptr)
        return kPMInvalidParameter;
    // The paper is lent, not retained: it stays valid while the format holds it, and a caller that
    // wants it for longer calls PMRetain.
    r_paper = format->paper;
    return noErr;
}

OSStatus PMSetScale(PMPageFormat format, double percent) {
    // NaN fails both comparisons and is refused. The lower limit also keeps 100 / scale at 100 or
    // less.
    return WriteField(format, &KvPMPageFormat::scale, percent, percent >= 1 && percent <= 10000);
}

OSStatus PMGetScale(PMPageFormat format, double &r_percent) {
    return ReadField(format, &KvPMPageFormat::scale, r_percent);
}

OSStatus PMSetOrientation(PMPageFormat format, PMOrientation orientation, bool) {
    // Relies on portrait and reverse landscape being the ends of the span of orientations. The
    // stored paper isn't turned; the sides are swapped whenever a size is worked out.
    return WriteField(format, &KvPMPageFormat::orientation, orientation, orientation >= kPMPortrait && orientation <= kPMReverseLandscape);
}

OSStatus PMGetOrientation(PMPageFormat format, PMOrientation &r_orientation) {
    return ReadField(format, &KvPMPageFormat::orientation, r_orientation);
}

OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect &r_rect) {
    PM_FAIL_POINT("PMGetAdjustedPaperRect");
    if (format == nullptr)
        return kPMInvalidParameter;
    double width, height;
    OrientedSize(format, width, height);
    // The order is top, left, bottom, right, so height comes before width. A letter page in
    // landscape at 100 percent gives 0, 0, 612, 792.
    r_rect = {0, 0, height, width};
    return noErr;
}

OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect &r_rect) {
    PM_FAIL_POINT("PMGetAdjustedPageRect");
    if (format == nullptr)
        return kPMInvalidParameter;
    double width, height;
    OrientedSize(format, width, height);
    PMPaperMargins margins = format->paper != nullptr ? format->paper->margins : PMPaperMargins{0, 0, 0, 0};
    // OrientedSize has already applied the scale to width and height, so the margins need the same
    // factor. An upright letter page at 50 percent with margins of 18 gives 36, 36, 1548, 1188.
    double factor = format->scale > 0 ? 100 / format->scale : 1;
    r_rect = {margins.top * factor, margins.left * factor, height - margins.bottom * factor,
              width - margins.right * factor};
    return noErr;
}

OSStatus PMGetUnadjustedPaperRect(PMPageFormat format, PMRect &r_rect) {
    // A missing paper is an error here; there is no fallback to letter as in the adjusted
    // rectangles.
    if (format == nullptr || format->paper == nullptr)
        return kPMInvalidParameter;
    bool across = format->orientation == kPMLandscape || format->orientation == kPMReverseLandscape;
    // The scale plays no part: letter in landscape is 0, 0, 612, 792 at any percentage.
    r_rect = {0, 0, across ? format->paper->width : format->paper->height,
              across ? format->paper->height : format->paper->width};
    return noErr;
}

OSStatus PMPageFormatCreateDataRepresentation(PMPageFormat format, std::vector<uint8_t> &r_data, int32_t format_kind) {
    PM_FAIL_POINT("PMPageFormatCreateDataRepresentation");
    if (format == nullptr || format->paper == nullptr || format_kind != kPMDataFormatXMLDefault)
        return kPMInvalidParameter;
    const KvPMPaper &paper = *format->paper;
    // The paper is stored in full rather than by its id, so the format can be rebuilt without a
    // printer that knows it, custom papers included. The reader asks for every key listed here and
    // for the same kinds, so the two lists have to match.
    KvPMPlist plist = {
        {"paperID", Text(paper.id)},          {"paperName", Text(paper.name)},
        {"paperWidth", Real(paper.width)},    {"paperHeight", Real(paper.height)},
        {"marginTop", Real(paper.margins.top)}, {"marginLeft", Real(paper.margins.left)},
        {"marginBottom", Real(paper.margins.bottom)}, {"marginRight", Real(paper.margins.right)},
        {"orientation", Integer(format->orientation)}, {"scale", Real(format->scale)},
    };
    KvPMPlistWrite(plist, r_data);
    return noErr;
}

OSStatus PMPageFormatCreateWithDataRepresentation(const uint8_t *data, size_t length, PMPageFormat &r_format) {
    KvPMPlist plist;
    std::string id, name;
    double width, height, scale;
    PMPaperMargins margins;
    uint32_t orientation;
    // The locals above hold nothing usable until this whole chain has succeeded. The scale must be
    // stored as a real and the orientation as an integer, since the lookups don't convert.
    if (!KvPMPlistRead(data, length, plist) || !KvPMPlistGetString(plist, "paperID", id) ||
        !KvPMPlistGetString(plist, "paperName", name) || !KvPMPlistGetReal(plist, "paperWidth", width) ||
        !KvPMPlistGetReal(plist, "paperHeight", height) || !KvPMPlistGetReal(plist, "marginTop", margins.top) ||
        !KvPMPlistGetReal(plist, "marginLeft", margins.left) ||
        !KvPMPlistGetReal(plist, "marginBottom", margins.bottom) ||
        !KvPMPlistGetReal(plist, "marginRight", margins.right) || !KvPMPlistGetReal(plist, "scale", scale) ||
        !GetCount(plist, "orientation", kPMPortrait, kPMReverseLandscape, orientation))
        return kPMInvalidParameter;
    // What the file may not say: a page of no size, or margins that meet.
    if (!(width > 0 && width <= 1e6 && height > 0 && height <= 1e6 && scale >= 1 && scale <= 10000) ||
        !(margins.top >= 0 && margins.left >= 0 && margins.bottom >= 0 && margins.right >= 0) ||
        !(margins.left + margins.right < width && margins.top + margins.bottom < height))
        return kPMInvalidParameter;
    // Allocated only after every check, so a refusal has nothing to free and leaves r_format
    // alone.
    r_format = new KvPMPageFormat();
    // The paper's first reference passes straight to the format, which is why there is no
    // PMRetain. It is a separate object even if a printer has a paper of the same id.
    r_format->paper = NewPaper(id, name, width, height, margins);
    r_format->orientation = PMOrientation(orientation);
    r_format->scale = scale;
    return noErr;
}

// --- sessions ----------------------------------------------------------------

OSStatus PMCreateSession(PMPrintSession &r_session) {
    PM_FAIL_POINT("PMCreateSession");
    // Starts without a printer, a document or an error. Until a printer is set, a document for the
    // printer destination goes to the sink's folder.
    r_session = new KvPMPrintSession();
    return noErr;
}

OSStatus PMSessionSetCurrentPMPrinter(PMPrintSession session, PMPrinter printer) {
    PM_FAIL_POINT("PMSessionSetCurrentPMPrinter");
    if (session == nullptr)
        return kPMInvalidParameter;
    // None keeps the system's current printer, the sink's files.
    if (printer == nullptr)
        return noErr;
    // Retaining before releasing covers setting the same printer again: if the session held the
    // last reference, releasing first would delete it.
    PMRetain(printer);
    PMRelease(session->printer);
    session->printer = printer;
    return noErr;
}

OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter &r_printer) {
    // A null session gets kPMInvalidPrinter as well, not the kPMInvalidParameter of the other
    // calls.
    if (session == nullptr || session->printer == nullptr)
        return kPMInvalidPrinter;
    // Lent without a reference; valid while the session keeps this printer.
    r_printer = session->printer;
    return noErr;
}

OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings) {
    PM_FAIL_POINT("PMSessionDefaultPrintSettings");
    if (session == nullptr || settings == nullptr)
        return kPMInvalidParameter;
    // The fresh struct arrives with a count of 1, which would forget any other holders, so the old
    // count is put back.
    int references = settings->references;
    *settings = KvPMPrintSettings();
    settings->references = references;
    return noErr;
}

OSStatus PMSessionValidatePrintSettings(PMPrintSession session, PMPrintSettings settings, bool *r_changed) {
    PM_FAIL_POINT("PMSessionValidatePrintSettings");
    if (session == nullptr || settings == nullptr)
        return kPMInvalidParameter;
    bool changed = false;
    // The number of copies is the one setting this call corrects. Whether it did is reported
    // through r_changed, which may be null.
    if (settings->copies < 1) {
        settings->copies = 1;
        changed = true;
    }
    if (r_changed != nullptr)
        *r_changed = changed;
    return noErr;
}

OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format) {
    PM_FAIL_POINT("PMSessionDefaultPageFormat");
    if (session == nullptr || format == nullptr)
        return kPMInvalidParameter;
    // The two papers differ in ownership. The printer's first paper is shared and needs the retain
    // below, while the new one already carries the reference that the format takes over.
    PMPaper paper = session->printer != nullptr ? session->printer->papers.front()
                                                : NewPaper("na-letter", "US Letter", 612, 792, {0, 0, 0, 0});
    if (session->printer != nullptr)
        PMRetain(paper);
    // Comes after the new paper is secured, because the format may already be holding that same
    // paper.
    PMRelease(format->paper);
    format->paper = paper;
    format->orientation = kPMPortrait;
    format->scale = 100;
    return noErr;
}

OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, bool *r_changed) {
    PM_FAIL_POINT("PMSessionValidatePageFormat");
    if (session == nullptr || format == nullptr)
        return kPMInvalidParameter;
    bool changed = false;
    // A missing paper is all that needs correcting here. A format fresh from PMCreatePageFormat
    // gets letter and reports a change; validating it again reports none.
    if (format->paper == nullptr) {
        format->paper = NewPaper("na-letter", "US Letter", 612, 792, {0, 0, 0, 0});
        changed = true;
    }
    if (r_changed != nullptr)
        *r_changed = changed;
    return noErr;
}

OSStatus PMSessionSetDestination(PMPrintSession session, PMPrintSettings settings, PMDestinationType type,
                                 const std::string &format, const std::string &location) {
    PM_FAIL_POINT("PMSessionSetDestination");
    // The type is checked as a span from printer to preview, and a file destination has to name
    // its path. All checks come before the first assignment, so a refusal leaves the old
    // destination whole.
    if (session == nullptr || settings == nullptr || type < kPMDestinationPrinter || type > kPMDestinationPreview ||
        (type == kPMDestinationFile && location.empty()))
        return kPMInvalidParameter;
    settings->destination = type;
    // Stored without a check; a format other than PDF is refused later, when the document begins.
    settings->destination_format = format;
    // Other types clear the location, so a path from an earlier file destination doesn't linger.
    settings->destination_location = type == kPMDestinationFile ? location : std::string();
    return noErr;
}

OSStatus PMSessionGetDestinationType(PMPrintSession session, PMPrintSettings settings, PMDestinationType &r_type) {
    PM_FAIL_POINT("PMSessionGetDestinationType");
    if (session == nullptr || settings == nullptr)
        return kPMInvalidParameter;
    // The answer comes from the settings; the session is only required not to be null.
    r_type = settings->destination;
    return noErr;
}

OSStatus PMSessionCopyDestinationLocation(PMPrintSession session, PMPrintSettings settings, std::string &r_location) {
    if (session == nullptr || settings == nullptr)
        return kPMInvalidParameter;
    r_location = settings->destination_location;
    return noErr;
}

OSStatus PMSessionCopyDestinationFormat(PMPrintSession session, PMPrintSettings settings, std::string &r_format) {
    if (session == nullptr || settings == nullptr)
        return kPMInvalidParameter;
    r_format = settings->destination_format;
    return noErr;
}

OSStatus PMSessionBeginCGDocumentNoDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format) {
    PM_FAIL_POINT("PMSessionBeginCGDocumentNoDialog");
    // A session writes one document at a time, so a second begin before the end is refused and the
    // running document goes on.
    if (session == nullptr || settings == nullptr || format == nullptr || session->document != nullptr)
        return kPMInvalidParameter;
    // An empty format is taken as PDF, the one kind written here.
    if (settings->destination_format != "application/pdf" && !settings->destination_format.empty())
        return kPMInvalidFileType;
    std::string folder;
    if (!DocumentFolder(session, settings, folder))
        return kPMInvalidParameter;
    std::string path;
    FILE *file = CreateDocumentFile(folder, path);
    if (file == nullptr)
        return kPMGeneralError;
    double width, height;
    OrientedSize(format, width, height);
    // Cancels the scale that OrientedSize applied, so the PDF page has the size of the real sheet:
    // at 50 percent, 1224 * 0.5 is 612 again.
    double factor = format->scale / 100;
    cairo_surface_t *document = cairo_pdf_surface_create_for_stream(WriteToFile, file, width * factor, height * factor);
    // cairo reports failure through a surface in an error status, not through null. The file isn't
    // tied to the surface yet, so this path closes and removes it itself.
    if (cairo_surface_status(document) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(document);
        fclose(file);
        unlink(path.c_str());
        return kPMGeneralError;
    }
    // The stream closes once the surface is gone.
    static const cairo_user_data_key_t kFileKey = {};
    // cairo tells user data apart by the key's address, hence the static key. From here on
    // destroying the surface is what closes the file, and an fclose anywhere else would close it
    // twice.
    cairo_surface_set_user_data(document, &kFileKey, file, [](void *stream) { fclose(static_cast<FILE *>(stream)); });
    if (!settings->job_name.empty())
        cairo_pdf_surface_set_metadata(document, CAIRO_PDF_METADATA_TITLE, settings->job_name.c_str());
    cairo_pdf_surface_set_metadata(document, CAIRO_PDF_METADATA_CREATOR, "halvex-mac");
    // Nothing below can turn the call into a failure, so a begin that fails leaves the session as
    // it was.
    session->document = document;
    session->document_path = path;
    // An error left from an earlier document would make the end throw this one away.
    session->error = noErr;
    // The session's own references let the caller release both objects while the document is open.
    // They are shared, not copied: a job name changed before the end is the one delivered.
    PMRetain(settings);
    PMRetain(format);
    session->settings = settings;
    session->format = format;
    return noErr;
}

OSStatus PMSessionBeginPageNoDialog(PMPrintSession session, PMPageFormat format, const PMRect *) {
    PM_FAIL_POINT("PMSessionBeginPageNoDialog");
    if (session == nullptr || session->document == nullptr || session->page != nullptr)
        return kPMInvalidParameter;
    // A page may bring its own format. It is read only during this call, so it isn't retained.
    PMPageFormat page_format = format != nullptr ? format : session->format;
    double width, height;
    OrientedSize(page_format, width, height);
    double factor = page_format->scale / 100;
    // cairo takes a page's size only before anything is drawn on it, so this has to come ahead of
    // the context. Pages of one document may differ in size.
    cairo_pdf_surface_set_size(session->document, width * factor, height * factor);
    // Receives the height of the sheet in points and the scale as a factor, for example 792 and
    // 0.5 for upright letter at 50 percent.
    session->page = KvCGContextCreateForDocumentPage(session->document, height * factor, factor);
    return session->page != nullptr ? noErr : kPMGeneralError;
}

OSStatus PMSessionGetCGGraphicsContext(PMPrintSession session, CGContextRef &r_context) {
    PM_FAIL_POINT("PMSessionGetCGGraphicsContext");
    if (session == nullptr || session->page == nullptr)
        return kPMInvalidParameter;
    // The context belongs to the session and is released when the page ends, so callers mustn't
    // keep it beyond that.
    r_context = session->page;
    return noErr;
}

OSStatus PMSessionEndPageNoDialog(PMPrintSession session) {
    PM_FAIL_POINT("PMSessionEndPageNoDialog");
    if (session == nullptr || session->page == nullptr)
        return kPMInvalidParameter;
    // The context is let go before the page is emitted, and clearing the pointer is what allows
    // the next page to begin.
    CGContextRelease(session->page);
    session->page = nullptr;
    cairo_surface_show_page(session->document);
    // The surface keeps its first error, so a write that failed on an earlier page is reported
    // here too, and again at the end of the document.
    return cairo_surface_status(session->document) == CAIRO_STATUS_SUCCESS ? noErr : kPMGeneralError;
}

OSStatus PMSessionEndDocumentNoDialog(PMPrintSession session) {
    if (session == nullptr || session->document == nullptr)
        return kPMInvalidParameter;
    // A document whose end fails is gone all the same.
    OSStatus failure = noErr;
    // PM_FAIL_POINT won't do here: its early return would leave the document open. Recording the
    // failure as the session's error sends the file down the discard path below instead.
    if (Fails("PMSessionEndDocumentNoDialog", failure))
        session->error = failure;
    if (session->page != nullptr) {
        CGContextRelease(session->page);
        session->page = nullptr;
    }
    // Finishing writes the remainder of the PDF through WriteToFile, so the status means something
    // only afterwards, and it has to be read before the surface is destroyed.
    cairo_surface_finish(session->document);
    bool written = cairo_surface_status(session->document) == CAIRO_STATUS_SUCCESS;
    PMPrintSettings settings = session->settings;
    // EndDocumentObjects drops the session's reference, which may be the last one, and Deliver
    // still needs the settings.
    PMRetain(settings);
    std::string path = session->document_path;
    // Dropping the surface closes its file.
    EndDocumentObjects(session);
    OSStatus status = noErr;
    if (session->error != noErr || !written) {
        // A cancelled or failed document leaves whatever was there.
        unlink(path.c_str());
        // Cancelling through PMSessionSetError isn't a failure of this call: the file is removed
        // and the answer is noErr. A failed write gives kPMGeneralError.
        status = written ? noErr : kPMGeneralError;
    } else {
        // Has to wait until the file is closed, since stdio may hold the last bytes back until
        // then.
        status = Deliver(session, settings, path);
        // Needed for a rename that failed. The printer branch has removed the file already, and a
        // second unlink then just finds nothing.
        if (status != noErr)
            unlink(path.c_str());
    }
    PMRelease(settings);
    // An armed failure is what the caller sees, even though the clean-up went through.
    return failure != noErr ? failure : status;
}

OSStatus PMSessionSetError(PMPrintSession session, OSStatus error) {
    if (session == nullptr)
        return kPMInvalidParameter;
    // Stops nothing at once: pages can still be begun and ended, and the end of the document reads
    // the value. Setting noErr again before then lets the document be delivered.
    session->error = error;
    return noErr;
}

OSStatus PMSessionError(PMPrintSession session) {
    // The error stays after the document has ended, until the next begin or PMSessionSetError
    // replaces it.
    return session != nullptr ? session->error : kPMInvalidParameter;
}

// Replaces a failure armed earlier, and an empty name disarms. The failure waits until the named
// function reaches its failure point, so arming one that has none, such as PMSetCopies, affects no
// call and stays armed.
void KvStandinPMFailNextCall(const std::string &function, OSStatus code) {
    s_failingCall = function;
    s_failingCode = code;
}
