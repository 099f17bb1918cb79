// OLE data transfer as the Windows layer uses it: movable global memory,
// storage media, data objects and their format enumerators, streams, the
// registered clipboard formats and the OLE clipboard of the process.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_com.h"

typedef unsigned int UINT;
typedef HANDLE HGLOBAL;
typedef WORD CLIPFORMAT;

enum : uint32_t {
    CF_TEXT = 1,
    CF_BITMAP = 2,
    CF_METAFILEPICT = 3,
    CF_SYLK = 4,
    CF_DIF = 5,
    CF_TIFF = 6,
    CF_OEMTEXT = 7,
    CF_DIB = 8,
    CF_PALETTE = 9,
    CF_PENDATA = 10,
    CF_RIFF = 11,
    CF_WAVE = 12,
    CF_UNICODETEXT = 13,
    CF_ENHMETAFILE = 14,
    CF_HDROP = 15,
    CF_LOCALE = 16,
    CF_DIBV5 = 17,
    CF_OWNERDISPLAY = 0x80,
    CF_DSPTEXT = 0x81,
    CF_DSPBITMAP = 0x82,
    CF_DSPMETAFILEPICT = 0x83,
    CF_DSPENHMETAFILE = 0x8E,
};

enum : uint32_t {
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
};

inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = HRESULT(0x80040003u);
inline constexpr HRESULT DV_E_FORMATETC = HRESULT(0x80040064u);
inline constexpr HRESULT DV_E_LINDEX = HRESULT(0x80040068u);
inline constexpr HRESULT DV_E_TYMED = HRESULT(0x80040069u);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = HRESULT(0x00040130);
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = HRESULT(0x800401D0u);

enum : DWORD {
    TYMED_NULL = 0,
    TYMED_HGLOBAL = 1,
    TYMED_FILE = 2,
    TYMED_ISTREAM = 4,
    TYMED_ISTORAGE = 8,
};

enum : DWORD { DVASPECT_CONTENT = 1 };
enum : DWORD { DATADIR_GET = 1, DATADIR_SET = 2 };
enum : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum : DWORD { STATFLAG_NONAME = 1 };

inline constexpr GUID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Movable global memory: a handle to a block of a fixed size; a lock gives
// its bytes (none for a handle that is not one).
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
size_t GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

struct DVTARGETDEVICE;
struct IAdviseSink;
struct IEnumSTATDATA;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE *ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STATSTG {
    LPWSTR pwcsName;
    DWORD type;
    ULONGLONG cbSize;
};

struct IStream : IUnknown {
    virtual HRESULT Read(void *buffer, DWORD count, DWORD *r_read) = 0;
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG *r_position) = 0;
    virtual HRESULT Stat(STATSTG *r_stat, DWORD flags) = 0;

  protected:
    ~IStream() = default;
};

struct STGMEDIUM {
    DWORD tymed;
    union {
        HGLOBAL hGlobal;
        IStream *pstm;
    };
    IUnknown *pUnkForRelease;
};

// Frees the medium's storage (unless a release object owns it) and zeroes it.
void ReleaseStgMedium(STGMEDIUM *medium);

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(DWORD count, FORMATETC *r_formats, DWORD *r_fetched) = 0;
    virtual HRESULT Skip(DWORD count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC **r_enum) = 0;

  protected:
    ~IEnumFORMATETC() = default;
};

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC *format, STGMEDIUM *r_medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC *format, STGMEDIUM *x_medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC *format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC *format, FORMATETC *r_canonical) = 0;
    virtual HRESULT SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC **r_enum) = 0;
    virtual HRESULT DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *r_connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA **r_enum) = 0;

  protected:
    ~IDataObject() = default;
};

// Registered formats: one id (0xC000 and up) per name, names caseless; the
// first registration's spelling is kept. 0 for an empty or missing name.
UINT RegisterClipboardFormatW(LPCWSTR name);
// The registered name, cut to fit size - 1 characters and terminated; the
// count copied, 0 for a format that was never registered.
int GetClipboardFormatNameW(UINT format, LPWSTR r_name, int size);

// The process's OLE clipboard holds one data object (one reference), or
// none. Setting none empties it. Getting gives the object held with a new
// reference, or an empty object when none is held.
HRESULT OleSetClipboard(IDataObject *object);
HRESULT OleGetClipboard(IDataObject **r_object);
// S_OK when the object is the one held, else S_FALSE.
HRESULT OleIsCurrentClipboard(IDataObject *object);
// The held object's data is copied into one of the clipboard's own, which
// then stays after the object is released.
HRESULT OleFlushClipboard(void);

// Stand-in controls for tests: OleSetClipboard or OleGetClipboard fail
// with CLIPBRD_E_CANT_OPEN, GlobalAlloc gives none, and the clipboard is
// emptied without anyone's reference left behind.
void KvStandinOleFailClipboardSets(bool fail);
void KvStandinOleFailClipboardGets(bool fail);
void KvStandinFailGlobalAllocs(bool fail);
void KvStandinOleClipboardReset(void);
