/*
 * Shows the shared print sink's queues as Windows printers that all have one common driver. Each
 * lookup by name builds the printer list anew; OpenPrinterW then keeps the entry it found under a
 * numeric handle, which DocumentPropertiesW needs to fill a DEVMODEW and ClosePrinter drops.
 * Colour and duplex come from FeaturesOf for both the settings and the capability answers, so the
 * two agree. The handle table, the handle counter and the feature cache are process-wide and have
 * no lock. GetProfileStringA stands apart: it reads the registry.
 */
#include "platform/windows/standin/win_spooler.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/shared/print_sink.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_registry.h"

namespace {

const char kFilePrinter[] = "PDF";

struct Paper {
    short number;
    LONG width, length; // tenths of a millimetre
};
const Paper kPapers[] = {
    {DMPAPER_LETTER, 2159, 2794}, {DMPAPER_LEGAL, 2159, 3556}, {DMPAPER_A3, 2970, 4200},
    {DMPAPER_A4, 2100, 2970},     {DMPAPER_A5, 1480, 2100},
};

constexpr WORD kDriverExtra = 8;
constexpr short kMaxCopies = 999;

// The driver's own bytes after the public part.
struct DriverData {
    char signature[4];
    DWORD version;
};
// DocumentPropertiesW reports kDriverExtra as the extra size but copies sizeof(DriverData), so the
// two must stay equal: 4 + 4 = 8.
static_assert(sizeof(DriverData) == kDriverExtra, "the driver data");

struct Features {
    bool color;
    bool duplex;
};

// Features of a queue, asked once per printer name.
Features FeaturesOf(const KvStandinPrinter &printer) {
    // Entries last as long as the process, including the "neither" stored for a queue whose PPD
    // could not be fetched or read.
    static std::map<std::string, Features> known;
    // Answered without touching the cache, so a real queue that is also named "PDF" cannot share
    // its entry.
    if (printer.file_sink)
        return {true, false};
    auto found = known.find(printer.name);
    if (found != known.end())
        return found->second;
    Features features = {false, false};
    std::string ppd;
    KvPrintSinkFeatures read = {};
    if (KvPrintSinkFetchPpd(printer.name, ppd)) {
        if (KvPrintSinkReadPpdFeatures(ppd, read))
            features = {read.color, read.duplex};
        // Runs whether or not the PPD could be read, so no fetched file stays behind.
        unlink(ppd.c_str());
    }
    known[printer.name] = features;
    return features;
}

// Printer handles are their own numbers, as font handles are.
constexpr uintptr_t kFirstPrinterHandle = 0x50000000;
// Only counts up, so a closed handle's number is not given to a later printer: the first is
// 0x50000000, the next 0x50000001.
uintptr_t s_nextPrinterHandle = kFirstPrinterHandle;
std::map<uintptr_t, KvStandinPrinter> &OpenPrinters(void) {
    // Never destroyed, so a printer closed during process exit still finds the table.
    static auto *printers = new std::map<uintptr_t, KvStandinPrinter>();
    return *printers;
}

void SetName(WCHAR (&field)[32], const std::string &name) {
    std::u16string wide = KvStandinWideFromUtf8(name);
    std::memset(field, 0, sizeof field);
    // Copies at most 31 units; the zero fill before it supplies the terminator. A name of 40 units
    // keeps its first 31.
    std::memcpy(field, wide.data(), std::min<size_t>(wide.size(), 31) * sizeof(WCHAR));
}

// The printer's own settings: Letter, portrait, one copy, collated.
void DefaultDevMode(const KvStandinPrinter &printer, DEVMODEW &r_mode) {
    Features features = FeaturesOf(printer);
    r_mode = DEVMODEW{};
    SetName(r_mode.dmDeviceName, printer.name);
    r_mode.dmSpecVersion = 0x401;
    r_mode.dmDriverVersion = 1;
    r_mode.dmSize = sizeof(DEVMODEW);
    r_mode.dmDriverExtra = kDriverExtra;
    // Tells the caller which members count. Duplex is listed only where the printer has it, though
    // dmDuplex is set to one-sided either way.
    r_mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_COLOR | DM_COLLATE |
                      (features.duplex ? DWORD(DM_DUPLEX) : 0);
    r_mode.dmOrientation = DMORIENT_PORTRAIT;
    r_mode.dmPaperSize = DMPAPER_LETTER;
    r_mode.dmScale = 100;
    r_mode.dmCopies = 1;
    r_mode.dmColor = features.color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    r_mode.dmDuplex = DMDUP_SIMPLEX;
    r_mode.dmCollate = DMCOLLATE_TRUE;
    SetName(r_mode.dmFormName, "Letter");
}

const Paper *PaperNumbered(short number) {
    for (const Paper &paper : kPapers)
        if (paper.number == number)
            return &paper;
    // Null also for 0, the number Merge stores for a custom size.
    return nullptr;
}

// The fields of the input the driver takes: what it can do, in range.
void Merge(const KvStandinPrinter &printer, const DEVMODEW &input, DEVMODEW &x_mode) {
    Features features = FeaturesOf(printer);
    // Each setting is judged alone: one that is unmarked or out of range leaves the value already
    // in x_mode, and the rest are still taken.
    DWORD fields = input.dmFields;
    if ((fields & DM_ORIENTATION) != 0 &&
        (input.dmOrientation == DMORIENT_PORTRAIT || input.dmOrientation == DMORIENT_LANDSCAPE))
        x_mode.dmOrientation = input.dmOrientation;
    // A known paper number wins over a custom size. With number 9 (A4), length 3000 and width 2000
    // all marked, A4 is taken and both dimensions are cleared along with their bits.
    if ((fields & DM_PAPERSIZE) != 0 && PaperNumbered(input.dmPaperSize) != nullptr) {
        x_mode.dmPaperSize = input.dmPaperSize;
        x_mode.dmFields = (x_mode.dmFields | DM_PAPERSIZE) & ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
        x_mode.dmPaperLength = x_mode.dmPaperWidth = 0;
    } else if ((fields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH) &&
               input.dmPaperLength > 0 && input.dmPaperWidth > 0) {
        // Reached when no known paper number is given. Both dimensions must be marked and
        // positive; a length alone changes nothing.
        x_mode.dmPaperSize = 0;
        x_mode.dmPaperLength = input.dmPaperLength;
        x_mode.dmPaperWidth = input.dmPaperWidth;
        x_mode.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    if ((fields & DM_SCALE) != 0 && input.dmScale > 0)
        x_mode.dmScale = input.dmScale;
    // Too many copies are cut rather than refused: 1500 becomes 999, while 0 or less leaves the
    // count as it was.
    if ((fields & DM_COPIES) != 0 && input.dmCopies > 0)
        x_mode.dmCopies = std::min(input.dmCopies, kMaxCopies);
    // Monochrome is accepted by every printer. On a colour printer, a value other than
    // DMCOLOR_COLOR counts as monochrome.
    if ((fields & DM_COLOR) != 0 && (input.dmColor == DMCOLOR_MONOCHROME || features.color))
        x_mode.dmColor = input.dmColor == DMCOLOR_COLOR ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    if ((fields & DM_DUPLEX) != 0 && features.duplex && input.dmDuplex >= DMDUP_SIMPLEX &&
        input.dmDuplex <= DMDUP_HORIZONTAL)
        x_mode.dmDuplex = input.dmDuplex;
    if ((fields & DM_COLLATE) != 0)
        x_mode.dmCollate = input.dmCollate == DMCOLLATE_TRUE ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
}

bool PrinterOfDevice(LPCWSTR device, KvStandinPrinter &r_printer) {
    return device != nullptr && KvStandinFindPrinter(KvStandinUtf8FromWide(device), r_printer);
}

} // namespace

std::vector<KvStandinPrinter> KvStandinListPrinters(void) {
    std::vector<KvStandinPrinter> printers;
    for (const KvPrintSinkPrinter &queue : KvPrintSinkListPrinters())
        printers.push_back({queue.name, queue.is_default, false});
    // Keeps the list from being empty and gives it a default, so the default-printer query has an
    // answer without any queue.
    if (printers.empty())
        printers.push_back({kFilePrinter, true, true});
    return printers;
}

bool KvStandinFindPrinter(const std::string &name, KvStandinPrinter &r_printer) {
    // Printer names are caseless, as Windows has them.
    for (const KvStandinPrinter &printer : KvStandinListPrinters())
        if (strcasecmp(printer.name.c_str(), name.c_str()) == 0) {
            // The first match wins and brings the queue's own spelling, which is the spelling
            // FeaturesOf uses as its key.
            r_printer = printer;
            return true;
        }
    return false;
}

BOOL KvStandinGetDefaultPrinter(LPWSTR r_buffer, DWORD *x_size) {
    if (x_size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const KvStandinPrinter &printer : KvStandinListPrinters()) {
        if (!printer.is_default)
            continue;
        std::u16string wide = KvStandinWideFromUtf8(printer.name);
        // Sizes are in characters with the terminator: "PDF" needs 4, so a size of 3 fails and
        // comes back as 4.
        if (r_buffer == nullptr || *x_size <= wide.size()) {
            *x_size = DWORD(wide.size() + 1);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(r_buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
        *x_size = DWORD(wide.size() + 1);
        return TRUE;
    }
    // Reached when there are queues but none is marked as the default.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

BOOL EnumPrintersW(DWORD flags, LPWSTR, DWORD level, BYTE *r_buffer, DWORD size, DWORD *r_needed,
                   DWORD *r_returned) {
    if (level != 4 || r_needed == nullptr || r_returned == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<KvStandinPrinter> printers;
    if ((flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS)) != 0)
        printers = KvStandinListPrinters();
    std::vector<std::u16string> names;
    // Counts the records first, then each name with its terminator. For the "PDF" printer alone
    // that is 24 + 8 = 32 bytes in a 64-bit build.
    size_t needed = printers.size() * sizeof(PRINTER_INFO_4W);
    for (const KvStandinPrinter &printer : printers) {
        names.push_back(KvStandinWideFromUtf8(printer.name));
        needed += (names.back().size() + 1) * sizeof(WCHAR);
    }
    *r_needed = DWORD(needed);
    *r_returned = 0;
    if (r_buffer == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto *records = reinterpret_cast<PRINTER_INFO_4W *>(r_buffer);
    // The names start right behind the last record. The records point into this same buffer, so
    // they hold only while the caller keeps it in place.
    auto *strings = reinterpret_cast<WCHAR *>(r_buffer + printers.size() * sizeof(PRINTER_INFO_4W));
    for (size_t k = 0; k < printers.size(); k++) {
        std::memcpy(strings, names[k].c_str(), (names[k].size() + 1) * sizeof(WCHAR));
        records[k] = {strings, nullptr,
                      DWORD(printers[k].file_sink ? PRINTER_ATTRIBUTE_LOCAL : PRINTER_ATTRIBUTE_NETWORK) |
                          (printers[k].is_default ? DWORD(PRINTER_ATTRIBUTE_DEFAULT) : 0)};
        strings += names[k].size() + 1;
    }
    *r_returned = DWORD(printers.size());
    return TRUE;
}

BOOL OpenPrinterW(LPCWSTR name, HANDLE *r_printer, PRINTER_DEFAULTSW *) {
    KvStandinPrinter printer;
    if (r_printer == nullptr || !PrinterOfDevice(name, printer)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    uintptr_t handle = s_nextPrinterHandle++;
    // Stores a copy, so the handle keeps working from this entry even if the queue list changes
    // later.
    OpenPrinters()[handle] = printer;
    *r_printer = reinterpret_cast<HANDLE>(handle);
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    return OpenPrinters().erase(reinterpret_cast<uintptr_t>(printer)) != 0 ? TRUE : FALSE;
}

LONG DocumentPropertiesW(HWND, HANDLE handle, LPWSTR, DEVMODEW *r_output, DEVMODEW *input, DWORD mode) {
    auto found = OpenPrinters().find(reinterpret_cast<uintptr_t>(handle));
    if (found == OpenPrinters().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // Gives 220 + 8 = 228 bytes. The handle is checked before this, so even the size query needs
    // an open printer.
    if (mode == 0)
        return LONG(sizeof(DEVMODEW) + kDriverExtra);
    if ((mode & DM_OUT_BUFFER) == 0 || r_output == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    DEVMODEW mode_ = {};
    DefaultDevMode(found->second, mode_);
    // A structure that declares itself shorter than DEVMODEW is ignored, as Merge would read past
    // its end; the caller then gets the plain defaults.
    if ((mode & DM_IN_BUFFER) != 0 && input != nullptr && input->dmSize >= sizeof(DEVMODEW))
        Merge(found->second, *input, mode_);
    // The caller's buffer holds the size mode 0 gave.
    DriverData driver = {{'H', 'L', 'V', 'X'}, 1};
    // Written only after the merge, so input and output may be the same buffer. The public part
    // fills bytes 0 to 219, the driver data 220 to 227.
    std::memcpy(r_output, &mode_, sizeof mode_);
    std::memcpy(reinterpret_cast<BYTE *>(r_output) + sizeof mode_, &driver, sizeof driver);
    return IDOK;
}

int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, LPWSTR r_output, const DEVMODEW *) {
    KvStandinPrinter printer;
    if (!PrinterOfDevice(device, printer)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    Features features = FeaturesOf(printer);
    // No buffer size is passed in, so callers ask with a null output for the count and then
    // provide room for that many entries. Both paper lists follow the order of kPapers, so entry 3
    // is A4 in each: number 9 and 2100 by 2970.
    const int papers = int(sizeof kPapers / sizeof kPapers[0]);
    switch (capability) {
    case DC_PAPERS:
        for (int k = 0; r_output != nullptr && k < papers; k++)
            reinterpret_cast<WORD *>(r_output)[k] = WORD(kPapers[k].number);
        return papers;
    case DC_PAPERSIZE:
        for (int k = 0; r_output != nullptr && k < papers; k++)
            reinterpret_cast<POINT *>(r_output)[k] = {kPapers[k].width, kPapers[k].length};
        return papers;
    case DC_COPIES:
        // The same limit Merge cuts to.
        return kMaxCopies;
    case DC_COLLATE:
        return 1;
    case DC_DUPLEX:
        return features.duplex ? 1 : 0;
    case DC_COLORDEVICE:
        return features.color ? 1 : 0;
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR r_buffer, DWORD size) {
    // A std::string cannot be built from null, so a null fallback becomes an empty one. The value
    // changes only if the whole registry lookup succeeds.
    std::string value = fallback != nullptr ? fallback : "";
    HKEY mapped = nullptr;
    if (section != nullptr && key != nullptr && strcasecmp(section, "windows") == 0 &&
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0,
                      KEY_QUERY_VALUE, &mapped) == ERROR_SUCCESS) {
        std::u16string name = KvStandinWideFromUtf8(key);
        DWORD type = 0, bytes = 0;
        if (RegQueryValueExW(mapped, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
            type == REG_SZ) {
            // One unit more than the data, left zero, ends the text even when the stored value has
            // no terminator: 6 bytes give 4 units.
            std::u16string text(bytes / 2 + 1, u'\0');
            if (RegQueryValueExW(mapped, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &bytes) ==
                ERROR_SUCCESS)
                value = KvStandinUtf8FromWide(text.c_str());
        }
        RegCloseKey(mapped);
    }
    if (r_buffer == nullptr || size == 0)
        return 0;
    // Leaves room for the terminator, which the result does not count: "Letter" with a size of 4
    // gives "Let" and returns 3.
    size_t copied = std::min<size_t>(value.size(), size - 1);
    std::memcpy(r_buffer, value.data(), copied);
    r_buffer[copied] = 0;
    return DWORD(copied);
}
