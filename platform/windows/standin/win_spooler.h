// The print spooler (winspool) over the shared print sink: its printers are
// the queues of the CUPS server CUPS_SERVER names, the default first, or,
// with none, one printer "PDF" (the default) whose documents become PDF
// files in the print folder. Every printer has the stand-in driver: the
// papers Letter, Legal, A3, A4 and A5 and custom sizes, up to 999 copies,
// collation, and colour and duplex as the queue's PPD says (the PDF printer
// prints in colour, one-sided). A DEVMODEW is 220 bytes plus 8 bytes of
// driver data ("HLVX" and its version). "winspool.drv" exports the
// default-printer query as number 203 (GetDefaultPrinterW's contract).
// Engine thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/standin/win_user.h"

enum : DWORD {
    PRINTER_ENUM_LOCAL = 0x2,
    PRINTER_ENUM_CONNECTIONS = 0x4,
    PRINTER_ACCESS_USE = 0x8,
    PRINTER_ATTRIBUTE_DEFAULT = 0x4,
    PRINTER_ATTRIBUTE_LOCAL = 0x40,
    PRINTER_ATTRIBUTE_NETWORK = 0x10,
};

struct PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
};
struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    struct DEVMODEW *pDevMode;
    DWORD DesiredAccess;
};

enum : DWORD {
    DM_ORIENTATION = 0x1,
    DM_PAPERSIZE = 0x2,
    DM_PAPERLENGTH = 0x4,
    DM_PAPERWIDTH = 0x8,
    DM_SCALE = 0x10,
    DM_COPIES = 0x100,
    DM_COLOR = 0x800,
    DM_DUPLEX = 0x1000,
    DM_COLLATE = 0x8000,
};
enum : short {
    DMORIENT_PORTRAIT = 1,
    DMORIENT_LANDSCAPE = 2,
    DMPAPER_LETTER = 1,
    DMPAPER_LEGAL = 5,
    DMPAPER_A3 = 8,
    DMPAPER_A4 = 9,
    DMPAPER_A5 = 11,
    DMCOLOR_MONOCHROME = 1,
    DMCOLOR_COLOR = 2,
    DMDUP_SIMPLEX = 1,
    DMDUP_VERTICAL = 2,
    DMDUP_HORIZONTAL = 3,
    DMCOLLATE_FALSE = 0,
    DMCOLLATE_TRUE = 1,
};
// DocumentPropertiesW's modes and answers.
enum : DWORD {
    DM_OUT_BUFFER = 2,
    DM_IN_BUFFER = 8,
};
// DeviceCapabilitiesW's questions.
enum : WORD {
    DC_PAPERS = 2,
    DC_PAPERSIZE = 3,
    DC_DUPLEX = 7,
    DC_COPIES = 18,
    DC_COLLATE = 22,
    DC_COLORDEVICE = 32,
};

struct DEVMODEW {
    WCHAR dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength; // tenths of a millimetre
    short dmPaperWidth;
    short dmScale; // per cent
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmNup;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220, "the public part of a DEVMODEW");

// Level 4 only: the records, then their strings, in one buffer. FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed when it is too small.
BOOL EnumPrintersW(DWORD flags, LPWSTR server, DWORD level, BYTE *r_buffer, DWORD size, DWORD *r_needed,
                   DWORD *r_returned);
// FALSE with ERROR_INVALID_PRINTER_NAME for a printer that is not there.
BOOL OpenPrinterW(LPCWSTR name, HANDLE *r_printer, PRINTER_DEFAULTSW *defaults);
BOOL ClosePrinter(HANDLE printer);
// Mode 0: the size a DEVMODEW of the printer takes. DM_OUT_BUFFER: the
// printer's DEVMODEW; with DM_IN_BUFFER the given one merged into it (its
// fields the driver accepts). IDOK, or -1 on failure.
LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR device, DEVMODEW *r_output, DEVMODEW *input,
                         DWORD mode);
// The count of papers (DC_PAPERS: WORD numbers; DC_PAPERSIZE: POINTs in
// tenths of a millimetre), the copies, or 1/0 for the others; -1 for an
// unknown printer or question.
int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR port, WORD capability, LPWSTR r_output, const DEVMODEW *devmode);

// win.ini as Windows maps it to the registry: the section "windows" is
// HKCU\Software\Microsoft\Windows NT\CurrentVersion\Windows; other
// sections and missing keys give the default. The characters copied.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR r_buffer, DWORD size);

// --- stand-in details ---
struct KvStandinPrinter {
    std::string name;
    bool is_default;
    // Documents go to PDF files (the printer without a print server).
    bool file_sink;
};
std::vector<KvStandinPrinter> KvStandinListPrinters(void);
// Names compare without regard to case.
bool KvStandinFindPrinter(const std::string &name, KvStandinPrinter &r_printer);
// The default-printer query "winspool.drv" exports as 203.
BOOL KvStandinGetDefaultPrinter(LPWSTR r_buffer, DWORD *x_size);
