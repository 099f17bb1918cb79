// halvex-win's print and page-setup dialogs: the printer's DEVMODEW and
// name handed to the dialog in its handles and taken back as chosen.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/windows/engine/win_printer.h"
#include "platform/windows/standin/win_code_pages.h"
#include "platform/windows/standin/win_common_dialogs.h"
#include "platform/windows/standin/win_print_dialogs.h"

namespace {

// Bounds the page-range array in both directions: it sizes the buffer handed to the print dialog
// and limits the loops that fill it and read it back.
constexpr DWORD kMaxRanges = 64;
const char16_t kFilePort[] = u"FILE:";

// Converts points (72 to the inch) to thousandths of an inch; adding 36, half the divisor, rounds
// to nearest for positive values. 612 points give 612036 / 72 = 8500.
int32_t ThousandthsOfPoints(int32_t points) {
    return (points * 1000 + 36) / 72;
}

// The inverse, rounded by adding half of 1000. The error from the first conversion is well under
// half a point, so unchanged sizes survive the round trip: 595 points become 8264 thousandths, and
// 595508 / 1000 is 595 again.
int32_t PointsOfThousandths(int32_t thousandths) {
    return (thousandths * 72 + 500) / 1000;
}

} // namespace

// Builds both handles or neither: on false both results are null and the caller has nothing to
// free. On true the caller owns them and must either free them or pass them to takeDialogHandles,
// which does so.
bool KvWinPrinter::makeDialogHandles(HGLOBAL &r_devmode, HGLOBAL &r_devnames) {
    sync();
    r_devmode = r_devnames = nullptr;
    if (m_devmode.empty())
        return false;
    r_devmode = GlobalAlloc(GMEM_MOVEABLE, m_devmode.size());
    // The code page has one byte per character, so the name never needs more characters than it
    // has bytes. The extra zeroed element keeps it terminated, even when the name is empty.
    std::vector<WCHAR> name(m_name.size() + 1, 0);
    if (!m_name.empty())
        MultiByteToWideChar(1252, 0, m_name.data(), int(m_name.size()), name.data(), int(name.size()));
    size_t nameLength = std::char_traits<char16_t>::length(name.data());
    // After the four offsets: the name, NUL, "FILE:", NUL; offsets count
    // characters.
    size_t characters = 4 + nameLength + 1 + 5 + 1;
    r_devnames = GlobalAlloc(GMEM_MOVEABLE, characters * sizeof(WCHAR));
    if (r_devmode == nullptr || r_devnames == nullptr) {
        GlobalFree(r_devmode);
        GlobalFree(r_devnames);
        r_devmode = r_devnames = nullptr;
        return false;
    }
    // The blocks are movable, so each has to be locked for an address and unlocked again before a
    // dialog gets the handle.
    std::memcpy(GlobalLock(r_devmode), m_devmode.data(), m_devmode.size());
    GlobalUnlock(r_devmode);
    auto *names = static_cast<WCHAR *>(GlobalLock(r_devnames));
    std::memcpy(names + 4, name.data(), (nameLength + 1) * sizeof(WCHAR));
    std::memcpy(names + 4 + nameLength + 1, kFilePort, sizeof kFilePort);
    // For a five-character name there are 16 characters: the name starts at 4, "FILE:" at 4 + 5 +
    // 1 = 10, and the last NUL is at 15. An offset to that last NUL reads as an empty string.
    WORD lastNul = WORD(characters - 1), file = WORD(4 + nameLength + 1);
    // The driver name is left empty this way, and so is the output port unless the job goes to a
    // file.
    DEVNAMES offsets = {lastNul, 4, getDeviceOutputType() == kKvPrintOutputFile ? file : lastNul, 0};
    std::memcpy(names, &offsets, sizeof offsets);
    GlobalUnlock(r_devnames);
    return true;
}

// Takes ownership of both handles and frees them whatever happens. The printer name comes from the
// DEVNAMES, or is the default printer's when that block is missing or too small. The DEVMODEW
// falls back in the same way to the one the printer itself supplies.
void KvWinPrinter::takeDialogHandles(HGLOBAL devmode, HGLOBAL devnames) {
    std::string name;
    bool toFile = false;
    if (devnames != nullptr && GlobalSize(devnames) >= sizeof(DEVNAMES)) {
        const auto *names = static_cast<const WCHAR *>(GlobalLock(devnames));
        size_t characters = GlobalSize(devnames) / sizeof(WCHAR);
        DEVNAMES offsets;
        std::memcpy(&offsets, names, sizeof offsets);
        // Reads a string at a character offset, stopping at its NUL or at the end of the block, so
        // a bad offset or an unterminated string cannot run past the memory.
        auto text = [&](WORD offset) {
            std::u16string value;
            for (size_t k = offset; k < characters && names[k] != 0; k++)
                value += names[k];
            return value;
        };
        std::u16string device = text(offsets.wDeviceOffset);
        toFile = text(offsets.wOutputOffset) == kFilePort;
        // Two bytes are reserved for each UTF-16 unit; the string is then cut to the length really
        // written, or to nothing if the conversion fails.
        std::string native(device.size() * 2, '\0');
        int length = device.empty() ? 0
                                    : WideCharToMultiByte(1252, 0, device.data(), int(device.size()), native.data(),
                                                          int(native.size()), nullptr, nullptr);
        native.resize(size_t(length > 0 ? length : 0));
        name = native;
        GlobalUnlock(devnames);
    } else {
        KvWinGetDefaultPrinterName(name);
    }
    std::vector<uint8_t> mode;
    if (devmode != nullptr && GlobalSize(devmode) >= sizeof(DEVMODEW)) {
        const auto *bytes = static_cast<const uint8_t *>(GlobalLock(devmode));
        // The whole block is copied, not just sizeof(DEVMODEW), because drivers keep private data
        // after the public structure.
        mode.assign(bytes, bytes + GlobalSize(devmode));
        GlobalUnlock(devmode);
    } else if (!KvWinDevModeForPrinter(name, nullptr, mode)) {
        mode.clear();
    }
    // Without a DEVMODEW from either source nothing is applied, and the current printer and
    // settings stay as they were.
    if (!mode.empty()) {
        auto &fields = *reinterpret_cast<DEVMODEW *>(mode.data());
        // A DEVMODEW that doesn't state a scale gets the current page scale as a whole percentage,
        // so 0.5 becomes 50.
        if ((fields.dmFields & DM_SCALE) == 0) {
            fields.dmScale = short(std::floor(getPageScale() * 100));
            fields.dmFields |= DM_SCALE;
        }
        apply(name, std::move(mode));
        if (toFile)
            setDeviceOutput(kKvPrintOutputFile, nullptr);
    }
    GlobalFree(devmode);
    GlobalFree(devnames);
}

// Returns 0 when the user chose to print, 1 when the dialog was closed without printing, and 2
// when it could not be shown.
int32_t KvWinPrinter::platformPrinterDialog(bool, uintptr_t owner) {
    PRINTDLGEXW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = reinterpret_cast<HWND>(owner);
    if (!makeDialogHandles(dialog.hDevMode, dialog.hDevNames))
        return 2;
    std::vector<PRINTPAGERANGE> ranges(kMaxRanges);
    dialog.Flags = PD_USEDEVMODECOPIESANDCOLLATE;
    int32_t count = getJobRangeCount();
    if (count == kKvPrintRangesSelection)
        dialog.Flags |= PD_SELECTION;
    else if (count == kKvPrintRangesCurrent)
        dialog.Flags |= PD_CURRENTPAGE;
    else if (count > 0) {
        dialog.Flags |= PD_PAGENUMS;
        // Ranges beyond the 64th are not shown in the dialog; nPageRanges ends up as the number
        // copied.
        for (int32_t k = 0; k < count && DWORD(k) < kMaxRanges; k++) {
            const KvRange &range = getJobRanges()[k];
            ranges[size_t(k)] = {DWORD(range.from), DWORD(range.to)};
            dialog.nPageRanges = DWORD(k + 1);
        }
    }
    dialog.nStartPage = START_PAGE_GENERAL;
    dialog.lpPageRanges = ranges.data();
    dialog.nMaxPageRanges = kMaxRanges;
    dialog.nMinPage = 0;
    dialog.nMaxPage = 65535;
    if (PrintDlgExW(&dialog) != S_OK) {
        GlobalFree(dialog.hDevMode);
        GlobalFree(dialog.hDevNames);
        return 2;
    }
    if (dialog.dwResultAction == PD_RESULT_CANCEL) {
        GlobalFree(dialog.hDevMode);
        GlobalFree(dialog.hDevNames);
        return 1;
    }
    // With none of the three flags set, the choice is all pages, which is stored as an empty list
    // of ranges.
    if ((dialog.Flags & PD_SELECTION) != 0) {
        setJobRanges(kKvPrintRangesSelection, nullptr);
    } else if ((dialog.Flags & PD_CURRENTPAGE) != 0) {
        setJobRanges(kKvPrintRangesCurrent, nullptr);
    } else {
        std::vector<KvRange> chosen;
        if ((dialog.Flags & PD_PAGENUMS) != 0)
            for (DWORD k = 0; k < dialog.nPageRanges && k < kMaxRanges; k++)
                if (ranges[k].nToPage >= ranges[k].nFromPage && ranges[k].nToPage != 0)
                    chosen.push_back({int32_t(ranges[k].nFromPage), int32_t(ranges[k].nToPage)});
        setJobRanges(int32_t(chosen.size()), chosen.empty() ? nullptr : chosen.data());
    }
    // Settings are kept for any result but cancel. Applying changes and then closing the dialog
    // therefore updates the printer, yet returns 1 so that no job starts.
    takeDialogHandles(dialog.hDevMode, dialog.hDevNames);
    return dialog.dwResultAction == PD_RESULT_PRINT ? 0 : 1;
}

// Returns 0 when the settings were accepted, 1 when the user cancelled, and 2 on failure.
int32_t KvWinPrinter::platformPageSetupDialog(bool, uintptr_t owner) {
    PAGESETUPDLGW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = reinterpret_cast<HWND>(owner);
    if (!makeDialogHandles(dialog.hDevMode, dialog.hDevNames))
        return 2;
    // The minimum margins in the zeroed structure are all 0, so the dialog accepts margins down to
    // the paper's edge. Sizes and margins pass in thousandths of an inch, hence the conversions on
    // both sides of the call.
    dialog.Flags = PSD_MINMARGINS | PSD_MARGINS | PSD_INTHOUSANDTHSOFINCHES;
    dialog.ptPaperSize = {ThousandthsOfPoints(getPageWidth()), ThousandthsOfPoints(getPageHeight())};
    int32_t margins[4];
    getPageMargins(margins);
    dialog.rtMargin = {ThousandthsOfPoints(margins[0]), ThousandthsOfPoints(margins[1]),
                       ThousandthsOfPoints(margins[2]), ThousandthsOfPoints(margins[3])};
    if (!PageSetupDlgW(&dialog)) {
        GlobalFree(dialog.hDevMode);
        GlobalFree(dialog.hDevNames);
        // The dialog returns false both for cancel and for an error; only an error leaves a
        // nonzero extended code.
        return CommDlgExtendedError() == 0 ? 1 : 2;
    }
    setPageSize(PointsOfThousandths(dialog.ptPaperSize.x), PointsOfThousandths(dialog.ptPaperSize.y));
    const int32_t chosen[4] = {PointsOfThousandths(dialog.rtMargin.left), PointsOfThousandths(dialog.rtMargin.top),
                               PointsOfThousandths(dialog.rtMargin.right), PointsOfThousandths(dialog.rtMargin.bottom)};
    setPageMargins(chosen);
    takeDialogHandles(dialog.hDevMode, dialog.hDevNames);
    return 0;
}
