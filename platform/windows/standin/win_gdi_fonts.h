// GDI font objects without device contexts: a font keeps its LOGFONTW and
// realises, on first use, the face GDI would select it as and that face's
// text metrics. Selecting a font into a DC (GetTextFaceW, GetTextMetricsW)
// reads KvStandinFontRealize; GetObjectW and DeleteObject of a font are
// KvStandinFontGetLogFont and KvStandinFontDelete.
//
// A DC holds one font (SelectObject; the stock font, Arial of a 16-pixel
// cell, until then): GetTextFaceW, GetTextMetricsW and GetTextCharset read
// its realisation.
//
// Rules: a face name that is not installed (win_font_faces.h) realises as
// the default family, under that family's name; a positive lfHeight is the
// cell height (ascent + descent from the face's Windows metrics, the
// internal leading being the part above the em), a negative one the em, 0
// a 16-pixel cell; the weight and lfItalic choose the family's face, 500
// taking the regular face where there is no medium one.
#pragma once

#include <string>

#include "platform/shared/fonts/font_faces.h"
#include "platform/windows/standin/win_types.h"
#include "platform/windows/standin/win_user.h"

typedef HANDLE HGDIOBJ;
typedef HANDLE HFONT;

enum { LF_FACESIZE = 32 };

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

// The same with the face in the ANSI code page (60 bytes).
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60, "GDI's size");

enum : BYTE {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    OUT_TT_ONLY_PRECIS = 7,
};

enum : DWORD { FR_PRIVATE = 0x10 };

struct KvStandinTextMetrics {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
};

typedef KvStandinTextMetrics TEXTMETRICW;

struct KvStandinRealizedFont {
    std::u16string face; // what GetTextFaceW answers
    KvFontFace *file_face;
    double em_pixels;
    KvStandinTextMetrics metrics;
};

// (a × b) / c rounded half away from zero, in 64 bits; -1 when c is 0.
int MulDiv(int number, int numerator, int denominator);

// Null for no LOGFONTW; the face field need not end in a NUL.
HFONT CreateFontIndirectW(const LOGFONTW *font);
HFONT CreateFontIndirectA(const LOGFONTA *font);
bool KvStandinFontGetLogFont(HFONT font, LOGFONTW &r_font);
LOGFONTA KvStandinNarrowLogFont(const LOGFONTW &font);
// The font selected into the DC (the stock font until one is); null for
// no DC.
HFONT KvStandinDcFont(HDC dc);
bool KvStandinFontDelete(HFONT font);
// Null when the handle is no font or no face at all can be read.
const KvStandinRealizedFont *KvStandinFontRealize(HFONT font);

// What a DC holds before a font is selected; DeleteObject keeps it.
HFONT KvStandinStockFont(void);
// The realised face's units copied with their NUL (count at most); without
// a buffer the count that needs. 0 for no DC or no face.
int GetTextFaceW(HDC dc, int count, LPWSTR r_face);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW *r_metrics);
// The installed faces are all ANSI ones; DEFAULT_CHARSET when the DC's
// font has no face.
int GetTextCharset(HDC dc);

// The number of faces the file adds (their families become installed), 0
// when it holds none or is added already. Private and global additions
// are alike here.
int AddFontResourceExW(LPCWSTR path, DWORD flags, LPVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, LPVOID reserved);

// The non-client metrics' fonts (caption, small caption, menu, status,
// message): "Segoe UI" at 9 points.
void KvStandinNonClientFont(LOGFONTW &r_font);
// Writes those fonts into a NONCLIENTMETRICSW of the size (those that fit).
void KvStandinFillNonClientFonts(BYTE *metrics, UINT size);
