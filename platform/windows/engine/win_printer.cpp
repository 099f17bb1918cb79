/*
 * Keeps a Windows printer's name, DEVMODE and device context in step with the print controller's
 * portable settings. Selecting a printer or loading settings gets a DEVMODE from the driver, and
 * apply copies it into the portable settings; sync carries changes the other way and lets the
 * driver merge them. getDC creates the context on demand and discards one that no longer matches.
 * A change of printer during a job is held back until jobEnded, so that the context in use
 * survives. Free functions answer which printer is the default and which are installed.
 */
#include "platform/windows/engine/win_printer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/objects/stacks/stack_list.h"
#include "engine/services/printing/printer_settings_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/windows/standin/win_code_pages.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_modules.h"

namespace {

constexpr UINT kNativeCodePage = 1252;

// One UTF-16 unit a byte is room enough, because the code page is a single-byte one. A failed
// conversion gives an empty string.
std::u16string Wide(const std::string &native) {
    std::u16string wide(native.size(), u'\0');
    int length = native.empty() ? 0
                                : MultiByteToWideChar(kNativeCodePage, 0, native.data(), int(native.size()),
                                                      wide.data(), int(wide.size()));
    wide.resize(size_t(length > 0 ? length : 0));
    return wide;
}

std::string Native(const std::u16string &wide) {
    std::string native(wide.size() * 2, '\0');
    int length = wide.empty() ? 0
                              : WideCharToMultiByte(kNativeCodePage, 0, wide.data(), int(wide.size()), native.data(),
                                                    int(native.size()), nullptr, nullptr);
    native.resize(size_t(length > 0 ? length : 0));
    return native;
}

// The bytes must hold at least a whole DEVMODEW. The reference dies when the vector is reallocated
// or replaced.
DEVMODEW &ModeOf(std::vector<uint8_t> &bytes) {
    return *reinterpret_cast<DEVMODEW *>(bytes.data());
}

// Adding half the divisor rounds to the nearest point: 2100 tenths give 151327 / 254 = 595. This
// holds for sizes that aren't negative.
int32_t PointsOfTenths(int32_t tenths) {
    return (tenths * 72 + 127) / 254;
}

// Not an exact inverse: 595 points give 2099 tenths, not 2100. Papers are therefore compared in
// points.
int32_t TenthsOfPoints(int32_t points) {
    return (points * 254 + 36) / 72;
}

// The driver's papers as (number, width, length) in tenths of millimetres.
struct DriverPaper {
    WORD number;
    POINT size;
};
std::vector<DriverPaper> PapersOf(const std::u16string &printer) {
    std::vector<DriverPaper> papers;
    int count = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
    // Numbers and sizes are parallel arrays, so they can be paired just when both counts agree. A
    // driver that reports none, or fails with a negative count, gives an empty list.
    if (count <= 0 || DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERSIZE, nullptr, nullptr) != count)
        return papers;
    std::vector<WORD> numbers(static_cast<size_t>(count));
    std::vector<POINT> sizes(static_cast<size_t>(count));
    DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(numbers.data()), nullptr);
    DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes.data()), nullptr);
    for (int k = 0; k < count; k++)
        papers.push_back({numbers[size_t(k)], sizes[size_t(k)]});
    return papers;
}

void RecomputeStackFonts(void) {
    if (g_stackList != nullptr)
        g_stackList->recomputeFonts();
}

} // namespace

// Gives false when there is no default printer. Windows 5 and later, or a system whose version
// can't be read, is asked through the spooler library; older ones keep the name in the profile.
bool KvWinGetDefaultPrinterName(std::string &r_name) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwMajorVersion >= 5) {
        typedef BOOL (*DefaultPrinterQuery)(LPWSTR buffer, DWORD *size);
        HINSTANCE spooler = LoadLibraryA("winspool.drv");
        auto query = spooler != nullptr
                         ? reinterpret_cast<DefaultPrinterQuery>(GetProcAddress(spooler, reinterpret_cast<LPCSTR>(203)))
                         : nullptr;
        DWORD size = 0;
        // With no buffer the query is expected to fail and report the length it needs; success or
        // a zero length leaves no name to fetch.
        if (query == nullptr || query(nullptr, &size) || size == 0)
            return false;
        std::u16string name(size, u'\0');
        if (!query(name.data(), &size))
            return false;
        name.resize(std::char_traits<char16_t>::length(name.c_str()));
        r_name = Native(name);
        return !r_name.empty();
    }
    char device[256] = {};
    GetProfileStringA("windows", "device", ",,,", device, sizeof device);
    // The entry reads name, driver, port: "Laser,winspool,LPT1:" gives "Laser". The default of
    // bare commas gives an empty name and so false.
    r_name = std::string(device).substr(0, std::string(device).find(','));
    return !r_name.empty();
}

// Fetches the driver's DEVMODE, with the input merged in when there is one. On false r_devmode may
// already be overwritten, so callers pass a local vector and adopt it on success.
bool KvWinDevModeForPrinter(const std::string &name, const std::vector<uint8_t> *input,
                            std::vector<uint8_t> &r_devmode) {
    std::u16string wide = Wide(name);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(wide.c_str(), &printer, &defaults))
        return false;
    // Mode 0 asks for the size, which can exceed DEVMODEW because drivers append private data.
    // That is why a DEVMODE is kept as bytes.
    LONG size = DocumentPropertiesW(nullptr, printer, wide.data(), nullptr, nullptr, 0);
    bool ok = size >= LONG(sizeof(DEVMODEW));
    if (ok) {
        r_devmode.assign(size_t(size), 0);
        std::vector<uint8_t> in;
        if (input != nullptr)
            in = *input;
        DWORD mode = DM_OUT_BUFFER | (input != nullptr ? DWORD(DM_IN_BUFFER) : 0);
        ok = DocumentPropertiesW(nullptr, printer, wide.data(), reinterpret_cast<DEVMODEW *>(r_devmode.data()),
                                 input != nullptr ? reinterpret_cast<DEVMODEW *>(in.data()) : nullptr, mode) == IDOK;
    }
    ClosePrinter(printer);
    // Gives dmPaperSize a defined value when the driver left it out: 0 stands for no listed paper,
    // and apply then goes by width and length.
    if (ok && (ModeOf(r_devmode).dmFields & DM_PAPERSIZE) == 0) {
        ModeOf(r_devmode).dmPaperSize = 0;
        ModeOf(r_devmode).dmFields |= DM_PAPERSIZE;
    }
    return ok;
}

bool KvWinPrinterListNames(KvStringRef &r_names) {
    DWORD needed = 0, returned = 0;
    std::string lines;
    // The first call is meant to fail and report the bytes needed. If it succeeds there is nothing
    // to list, and the result is an empty string.
    if (!EnumPrintersW(PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &returned) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        std::vector<BYTE> buffer(needed);
        if (EnumPrintersW(PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed,
                          &returned)) {
            const auto *records = reinterpret_cast<const PRINTER_INFO_4W *>(buffer.data());
            for (DWORD k = 0; k < returned; k++) {
                // Newlines separate the names, with none after the last.
                if (k > 0)
                    lines += '\n';
                lines += Native(records[k].pPrinterName);
            }
        }
    }
    return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(lines.data()), uint32_t(lines.size()),
                                         r_names);
}

KvPrintController *KvWinPrinterCreate(void) {
    return new (std::nothrow) KvWinPrinter();
}

KvWinPrinter::~KvWinPrinter() {
    dropDC();
}

void KvWinPrinter::dropDC() {
    if (m_dc != nullptr)
        DeleteDC(m_dc);
    m_dc = nullptr;
}

void KvWinPrinter::platformInitialize() {
    m_valid = false;
    m_name.clear();
    m_devmode.clear();
    m_dc = nullptr;
    // The result may be ignored: with no usable default printer m_valid stays false and sync does
    // nothing.
    platformSelectPrinter("");
}

void KvWinPrinter::platformFinalize() {
    dropDC();
    m_name.clear();
    m_devmode.clear();
    m_valid = false;
}

// A null or empty name means the default printer. Nothing is changed until the driver has
// answered, so a failure keeps the former printer.
bool KvWinPrinter::platformSelectPrinter(const char *name) {
    std::string chosen = name != nullptr ? name : "";
    if (chosen.empty() && !KvWinGetDefaultPrinterName(chosen))
        return false;
    std::vector<uint8_t> devmode;
    if (!KvWinDevModeForPrinter(chosen, nullptr, devmode))
        return false;
    apply(chosen, std::move(devmode));
    return true;
}

bool KvWinPrinter::platformLoadSettings(const uint8_t *data, uint32_t length) {
    if (data == nullptr || length == 0)
        return platformSelectPrinter("");
    std::string name;
    std::vector<uint8_t> stored, merged;
    // Stored settings pass through the driver, which merges them with its own present defaults,
    // before apply sees them.
    if (!KvPrinterSettingsDecodeWindows(data, length, name, stored) || !KvWinDevModeForPrinter(name, &stored, merged))
        return false;
    apply(name, std::move(merged));
    return true;
}

// Returns a copy with its terminator, which the caller owns, or null when memory runs out.
char *KvWinPrinter::platformPrinterName() {
    void *name = nullptr;
    return KvMemoryAllocateCopy(m_name.c_str(), m_name.size() + 1, &name) ? static_cast<char *>(name) : nullptr;
}

bool KvWinPrinter::platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) {
    // Brings the portable settings into m_devmode first, or the saved bytes would lack the latest
    // changes.
    sync();
    std::vector<KvPrinterSettingsEntry> entries = {
        {kKvPrinterSettingsName, std::vector<uint8_t>(m_name.begin(), m_name.end())},
        {kKvPrinterSettingsDevMode, m_devmode},
    };
    return KvPrinterSettingsEncode(entries, r_bytes, r_length);
}

void KvWinPrinter::platformSync() {
    sync();
    // Needed as well as the one in sync, which returns early when no printer is valid.
    clearSettingsChanged();
}

// Copies the driver's settings into the portable ones and adopts the DEVMODE. A field counts just
// when its dmFields bit is set; otherwise a default is used, such as one copy or a scale of 1.0.
void KvWinPrinter::apply(const std::string &name, std::vector<uint8_t> devmode) {
    const DEVMODEW &mode = ModeOf(devmode);
    setDeviceOutput(kKvPrintOutputDevice, nullptr);
    int32_t width = PointsOfTenths(mode.dmPaperWidth), height = PointsOfTenths(mode.dmPaperLength);
    // A listed paper's size, as reported by the driver, overrides the width and length in the
    // DEVMODE.
    if ((mode.dmFields & DM_PAPERSIZE) != 0 && mode.dmPaperSize != 0)
        for (const DriverPaper &paper : PapersOf(Wide(name)))
            if (paper.number == WORD(mode.dmPaperSize)) {
                width = PointsOfTenths(paper.size.x);
                height = PointsOfTenths(paper.size.y);
            }
    // With no size from either source, falls back to 8.5 by 11 inches at 72 points an inch.
    if (width == 0 && height == 0) {
        width = 612;
        height = 792;
    }
    setPageSize(width, height);
    setPageOrientation((mode.dmFields & DM_ORIENTATION) != 0 && mode.dmOrientation != DMORIENT_PORTRAIT ? 2 : 0);
    setPageScale((mode.dmFields & DM_SCALE) != 0 ? mode.dmScale / 100.0 : 1.0);
    setJobCopies((mode.dmFields & DM_COPIES) != 0 ? uint32_t(std::max<short>(mode.dmCopies, 1)) : 1);
    setJobColor((mode.dmFields & DM_COLOR) == 0 || mode.dmColor == DMCOLOR_COLOR);
    setJobDuplex((mode.dmFields & DM_DUPLEX) == 0  ? 0
                 : mode.dmDuplex == DMDUP_SIMPLEX   ? 0
                 : mode.dmDuplex == DMDUP_HORIZONTAL ? 1
                                                     : 2);
    setJobCollate((mode.dmFields & DM_COLLATE) == 0 || mode.dmCollate == DMCOLLATE_TRUE);
    m_name = name;
    m_devmode = std::move(devmode);
    m_valid = true;
    // Has to come after m_name and m_devmode are set, since it queries the driver with both.
    updateFeaturesAndRectangle();
    if (m_dc != nullptr) {
        // The running job still prints through the old context, so the change is noted and
        // jobEnded carries it out.
        if (m_jobInProgress) {
            m_changedDuringJob = true;
        } else {
            dropDC();
            RecomputeStackFonts();
        }
    }
}

// Sets feature bits 1 for collating, 2 for copies, 4 for colour and 8 for duplex. Failed queries
// return a negative number and count as absent.
void KvWinPrinter::updateFeaturesAndRectangle() {
    std::u16string wide = Wide(m_name);
    uint32_t features = 0;
    if (DeviceCapabilitiesW(wide.c_str(), nullptr, DC_COPIES, nullptr, devmode()) > 1)
        features |= 2;
    if (DeviceCapabilitiesW(wide.c_str(), nullptr, DC_COLLATE, nullptr, devmode()) > 0)
        features |= 1;
    if (DeviceCapabilitiesW(wide.c_str(), nullptr, DC_DUPLEX, nullptr, devmode()) > 0)
        features |= 8;
    if (DeviceCapabilitiesW(wide.c_str(), nullptr, DC_COLORDEVICE, nullptr, devmode()) > 0)
        features |= 4;
    setDeviceFeatures(features);
    KvPrintRectangle rectangle = {0, 0, 0, 0};
    HDC information = CreateICW(devmode()->dmDeviceName, wide.c_str(), nullptr, devmode());
    if (information != nullptr) {
        // The scale stays a percentage, hence 7200 and not 72 below. At 600 dots an inch and 100
        // percent, 4800 dots give 4800 * 7200 / 60000 = 576 points; at 50 percent the page holds
        // 1152.
        double scale = devmode()->dmScale != 0 ? devmode()->dmScale : 100;
        double x = GetDeviceCaps(information, LOGPIXELSX) * scale, y = GetDeviceCaps(information, LOGPIXELSY) * scale;
        if (x > 0 && y > 0)
            rectangle = {GetDeviceCaps(information, PHYSICALOFFSETX) * 7200 / x,
                         GetDeviceCaps(information, PHYSICALOFFSETY) * 7200 / y,
                         GetDeviceCaps(information, HORZRES) * 7200 / x, GetDeviceCaps(information, VERTRES) * 7200 / y};
        DeleteDC(information);
    }
    setPageRectangle(rectangle);
}

// Writes the portable settings into the DEVMODE, then has the driver merge them. The features and
// rectangle are read again because paper, orientation or scale may have changed them.
void KvWinPrinter::sync() {
    if (!m_valid)
        return;
    DEVMODEW &mode = ModeOf(m_devmode);
    int32_t width = getPageWidth(), height = getPageHeight();
    bool listed = false;
    for (const DriverPaper &paper : PapersOf(Wide(m_name)))
        if (PointsOfTenths(paper.size.x) == width && PointsOfTenths(paper.size.y) == height) {
            mode.dmPaperSize = short(paper.number);
            // Width and length are switched off so that they can't compete with the listed paper
            // number.
            mode.dmFields = (mode.dmFields | DM_PAPERSIZE) & ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
            listed = true;
            break;
        }
    if (!listed) {
        mode.dmPaperSize = 0;
        mode.dmPaperWidth = short(TenthsOfPoints(width));
        mode.dmPaperLength = short(TenthsOfPoints(height));
        mode.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    }
    mode.dmOrientation = getPageOrientation() >= 2 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    mode.dmScale = short(std::floor(getPageScale() * 100));
    // Capped at 32767, as a larger count would turn negative in a short.
    mode.dmCopies = short(std::min<uint32_t>(getJobCopies(), 0x7FFF));
    mode.dmCollate = getJobCollate() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    static const short kDuplex[] = {DMDUP_SIMPLEX, DMDUP_HORIZONTAL, DMDUP_VERTICAL};
    // Indexed by the same 0, 1, 2 that apply sets; anything larger counts as 2.
    mode.dmDuplex = kDuplex[std::min<uint32_t>(getJobDuplex(), 2)];
    mode.dmFields |= DM_ORIENTATION | DM_SCALE | DM_COPIES | DM_COLLATE | DM_DUPLEX;
    std::vector<uint8_t> merged;
    // If the driver refuses, the edited DEVMODE stays in use. After the move, mode refers to freed
    // memory and must not be used.
    if (KvWinDevModeForPrinter(m_name, &m_devmode, merged))
        m_devmode = std::move(merged);
    updateFeaturesAndRectangle();
    clearSettingsChanged();
}

// The context belongs to this object, so callers must not delete it, and a later call may replace
// it. A job gets a fresh one. Null means the driver could not create it.
HDC KvWinPrinter::getDC(bool forJob) {
    if (forJob || areSettingsChanged())
        dropDC();
    if (m_dc == nullptr) {
        // The change flag is still set here, as dropDC leaves it alone; sync clears it, so the
        // next call can reuse the context.
        if (forJob || areSettingsChanged())
            sync();
        std::u16string wide = Wide(m_name);
        m_dc = CreateDCW(nullptr, wide.c_str(), nullptr, devmode());
        if (m_dc == nullptr)
            return nullptr;
        // Maps 72 logical units to an inch of device dots, so callers draw in points: at 600 dots
        // an inch, 36 units cover 300. The mode is set first because the extents have no effect in
        // fixed modes.
        SetMapMode(m_dc, MM_ANISOTROPIC);
        SetWindowExtEx(m_dc, 72, 72, nullptr);
        SetViewportExtEx(m_dc, GetDeviceCaps(m_dc, LOGPIXELSX), GetDeviceCaps(m_dc, LOGPIXELSY), nullptr);
    }
    return m_dc;
}

void KvWinPrinter::jobEnded() {
    m_jobInProgress = false;
    // Carries out the change that apply put off. The old context goes before the fonts are
    // recomputed, so a getDC call from there would not be given it.
    if (m_changedDuringJob) {
        m_changedDuringJob = false;
        dropDC();
        RecomputeStackFonts();
    }
}
