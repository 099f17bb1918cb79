// Enhanced metafiles in memory: a metafile DC collects the records the
// stand-in's text output writes into it (fonts created, selected and
// deleted, text drawn), and EnumEnhMetaFile hands them back in order with
// a handle table the callback fills. Nothing is played onto a surface and
// no file is written. Engine thread only.
#pragma once

#include <cstddef>

#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_fonts.h"

struct RECTL {
    LONG left, top, right, bottom;
};
struct POINTL {
    LONG x, y;
};

enum : DWORD {
    EMR_HEADER = 1,
    EMR_EOF = 14,
    EMR_SELECTOBJECT = 37,
    EMR_DELETEOBJECT = 40,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
};

struct EMR {
    DWORD iType;
    DWORD nSize;
};
struct ENHMETARECORD {
    DWORD iType;
    DWORD nSize;
    DWORD dParm[1];
};
struct HANDLETABLE {
    HGDIOBJ objectHandle[1];
};
// The header: its bounds are not kept; nHandles counts the table's slots
// (slot 0 is the metafile's own).
struct ENHMETAHEADER {
    DWORD iType;
    DWORD nSize;
    RECTL rclBounds;
    RECTL rclFrame;
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
};
struct EMRSELECTOBJECT {
    EMR emr;
    DWORD ihObject;
};
typedef EMRSELECTOBJECT EMRDELETEOBJECT;
// The extended font record begins with the LOGFONTW.
struct EMREXTCREATEFONTINDIRECTW {
    EMR emr;
    DWORD ihFont;
    LOGFONTW elfw;
};
struct EMRTEXT {
    POINTL ptlReference;
    DWORD nChars;
    DWORD offString; // from the record's start, UTF-16
    DWORD fOptions;
    RECTL rcl;
    DWORD offDx;
};
struct EMREXTTEXTOUTW {
    EMR emr;
    RECTL rclBounds;
    DWORD iGraphicsMode;
    float exScale;
    float eyScale;
    EMRTEXT emrtext;
};
struct EMREOF {
    EMR emr;
    DWORD nPalEntries;
    DWORD offPalEntries;
    DWORD nSizeLast;
};

typedef int (*ENHMFENUMPROC)(HDC dc, HANDLETABLE *table, const ENHMETARECORD *record, int objects, LPARAM data);

// Only in memory: a file name fails with ERROR_NOT_SUPPORTED.
HDC CreateEnhMetaFileA(HDC reference, LPCSTR file, const RECT *frame, LPCSTR description);
// The DC goes; the metafile holds what it recorded, the header first and
// EMR_EOF last.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// Each record to the callback until one answers 0 (then FALSE).
BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC callback, LPVOID data, const RECT *rect);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);

// --- the stand-in's writers ---
// A record for the metafile DC (its size a multiple of 4, nSize set);
// false for any other DC.
bool KvStandinMetafileAppend(HDC dc, const void *record, size_t size);
// A slot of the metafile's handle table for a new object (1 and up).
DWORD KvStandinMetafileNewSlot(HDC dc);
