// Uniscribe (usp10) over ICU and the face table: items from ICU's
// bidirectional levels and scripts, shaping and placing by HarfBuzz in the
// face the DC's font realises as, visual order from ICU, cluster stops from
// its character breaks. Script numbers are ICU's script codes plus one (0
// is SCRIPT_UNDEFINED). A script-string analysis with SSA_FALLBACK puts
// each cluster the font lacks in the face Fontconfig's coverage sort gives;
// with SSA_LINK the font's SystemLink faces (HKLM) are tried first; ScriptStringOut draws only into an enhanced
// metafile, as the font records and text records GDI would write there.
// Engine thread only.
#pragma once

#include "platform/windows/standin/win_com.h"
#include "platform/windows/standin/win_gdi.h"

typedef void *SCRIPT_CACHE;
typedef void *SCRIPT_STRING_ANALYSIS;

struct SCRIPT_CONTROL {
    DWORD uDefaultLanguage : 16;
    DWORD fContextDigits : 1;
    DWORD fInvertPreBoundDir : 1;
    DWORD fInvertPostBoundDir : 1;
    DWORD fLinkStringBefore : 1;
    DWORD fLinkStringAfter : 1;
    DWORD fNeutralOverride : 1;
    DWORD fNumericOverride : 1;
    DWORD fLegacyBidiClass : 1;
    DWORD fMergeNeutralItems : 1;
    DWORD fReserved : 7;
};
struct SCRIPT_STATE {
    WORD uBidiLevel : 5;
    WORD fOverrideDirection : 1;
    WORD fInhibitSymSwap : 1;
    WORD fCharShape : 1;
    WORD fDigitSubstitute : 1;
    WORD fInhibitLigate : 1;
    WORD fDisplayZWG : 1;
    WORD fArabicNumContext : 1;
    WORD fGcpClusters : 1;
    WORD fReserved : 1;
    WORD fEngineReserved : 2;
};
struct SCRIPT_ANALYSIS {
    WORD eScript : 10;
    WORD fRTL : 1;
    WORD fLayoutRTL : 1;
    WORD fLinkBefore : 1;
    WORD fLinkAfter : 1;
    WORD fLogicalOrder : 1;
    WORD fNoGlyphIndex : 1;
    SCRIPT_STATE s;
};
struct SCRIPT_ITEM {
    int iCharPos;
    SCRIPT_ANALYSIS a;
};
struct SCRIPT_VISATTR {
    WORD uJustification : 4;
    WORD fClusterStart : 1;
    WORD fDiacritic : 1;
    WORD fZeroWidth : 1;
    WORD fReserved : 1;
    WORD fShapeReserved : 8;
};
struct GOFFSET {
    LONG du;
    LONG dv; // up
};
struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};
// Only fCharStop and fWhiteSpace are filled.
struct SCRIPT_LOGATTR {
    BYTE fSoftBreak : 1;
    BYTE fWhiteSpace : 1;
    BYTE fCharStop : 1;
    BYTE fWordStop : 1;
    BYTE fInvalid : 1;
    BYTE fReserved : 3;
};
struct SCRIPT_FONTPROPERTIES {
    int cBytes;
    WORD wgBlank;
    WORD wgDefault;
    WORD wgInvalid;
    WORD wgKashida;
    int iKashidaWidth;
};
struct SCRIPT_TABDEF;

enum : WORD { SCRIPT_UNDEFINED = 0 };
enum : HRESULT { USP_E_SCRIPT_NOT_IN_FONT = HRESULT(0x80040200u) };
enum : DWORD {
    SSA_FALLBACK = 0x20,
    SSA_GLYPHS = 0x80,
    SSA_METAFILE = 0x800,
    SSA_LINK = 0x1000,
};

// E_OUTOFMEMORY when the items (and the closing one) do not fit.
HRESULT ScriptItemize(const WCHAR *text, int count, int maxItems, const SCRIPT_CONTROL *control,
                      const SCRIPT_STATE *state, SCRIPT_ITEM *r_items, int *r_count);
// In the DC's font, or the cache's once it has one. E_OUTOFMEMORY when the
// glyphs do not fit; USP_E_SCRIPT_NOT_IN_FONT when a script's text gives
// only missing glyphs. Glyphs of right-to-left text come in visual order
// unless fLogicalOrder is set.
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE *x_cache, const WCHAR *text, int count, int maxGlyphs,
                    SCRIPT_ANALYSIS *analysis, WORD *r_glyphs, WORD *r_clusters, SCRIPT_VISATTR *r_attributes,
                    int *r_glyphCount);
// Advances and offsets in the DC's units: those the last shaping gave
// these glyphs, else the fonts' own advances.
HRESULT ScriptPlace(HDC dc, SCRIPT_CACHE *x_cache, const WORD *glyphs, int count, const SCRIPT_VISATTR *attributes,
                    SCRIPT_ANALYSIS *analysis, int *r_advances, GOFFSET *r_offsets, ABC *r_abc);
HRESULT ScriptLayout(int runs, const BYTE *levels, int *r_visualToLogical, int *r_logicalToVisual);
HRESULT ScriptBreak(const WCHAR *text, int count, const SCRIPT_ANALYSIS *analysis, SCRIPT_LOGATTR *r_attributes);
HRESULT ScriptGetFontProperties(HDC dc, SCRIPT_CACHE *x_cache, SCRIPT_FONTPROPERTIES *r_properties);
HRESULT ScriptFreeCache(SCRIPT_CACHE *x_cache);

// Unicode text only (charset -1); the width, tabs and classes are not used.
HRESULT ScriptStringAnalyse(HDC dc, const void *text, int count, int glyphs, int charset, DWORD flags,
                            int requiredWidth, SCRIPT_CONTROL *control, SCRIPT_STATE *state, const int *dx,
                            SCRIPT_TABDEF *tabs, const BYTE *classes, SCRIPT_STRING_ANALYSIS *r_analysis);
// E_INVALIDARG unless the analysis's DC is an enhanced metafile DC.
HRESULT ScriptStringOut(SCRIPT_STRING_ANALYSIS analysis, int x, int y, UINT options, const RECT *clip,
                        int selectionStart, int selectionEnd, BOOL disabled);
HRESULT ScriptStringFree(SCRIPT_STRING_ANALYSIS *x_analysis);
