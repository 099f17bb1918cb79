// DirectShow as halvex-win's movie player uses it: the filter graph and its
// control, event, seeking, video and audio interfaces, filters, pins and
// their media types, the Windows Media ASF reader and the Video Mixing
// Renderer 9. The graph plays on the shared media clock: a movie opened
// through the shared libav decoding, its sound written to the capture
// folder, the end of a pass reported as EC_COMPLETE to the notify window.
// Only the methods the player calls are declared.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_active_script.h"
#include "platform/windows/standin/win_com.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"

typedef int64_t REFERENCE_TIME;
typedef intptr_t OAHWND;
typedef LONG OAFilterState;
typedef intptr_t LONG_PTR;
typedef uint32_t ULONG;

enum : HRESULT {
    E_ABORT = HRESULT(0x80004004u),
    E_UNEXPECTED = HRESULT(0x8000FFFFu),
    VFW_S_STATE_INTERMEDIATE = HRESULT(0x00040237),
    VFW_E_NOT_CONNECTED = HRESULT(0x80040209u),
    VFW_E_ALREADY_CONNECTED = HRESULT(0x80040204u),
    VFW_E_NO_ACCEPTABLE_TYPES = HRESULT(0x80040207u),
    VFW_E_INVALID_FILE_FORMAT = HRESULT(0x8004022Fu),
    VFW_E_NOT_FOUND = HRESULT(0x80040216u),
    VFW_E_CANNOT_RENDER = HRESULT(0x80040218u),
    VFW_E_WRONG_STATE = HRESULT(0x80040227u),
    VFW_E_NO_AUDIO_HARDWARE = HRESULT(0x80040256u),
    VFW_E_UNSUPPORTED_STREAM = HRESULT(0x80040265u),
};

enum : LONG {
    OATRUE = -1,
    OAFALSE = 0,
};

enum : LONG {
    EC_COMPLETE = 0x01,
    EC_USERABORT = 0x02,
    EC_ERRORABORT = 0x03,
};

enum FILTER_STATE : LONG {
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2,
};

enum PIN_DIRECTION : int {
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

enum : DWORD {
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 1,
    AM_SEEKING_RelativePositioning = 2,
    AM_SEEKING_IncrementalPositioning = 3,
    AM_SEEKING_PositioningBitsMask = 3,
};

enum : DWORD { CLSCTX_ALL = 0x17 };

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }

#define HWND_MESSAGE (reinterpret_cast<HWND>(intptr_t(-3)))

// Class ids.
inline constexpr GUID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID CLSID_WMAsfReader = {
    0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
inline constexpr GUID CLSID_VideoMixingRenderer9 = {
    0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A}};

// Interface ids.
inline constexpr GUID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IEnumMediaTypes = {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID IID_IGraphBuilder = {
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IFilterGraph2 = {
    0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr GUID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IMediaEventEx = {
    0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr GUID IID_IBasicVideo = {0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IFileSourceFilter = {
    0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IVMRFilterConfig9 = {
    0x5A804648, 0x4F66, 0x4867, {0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8}};
inline constexpr GUID IID_IVMRMixerControl9 = {
    0x1A777EAA, 0x47C8, 0x4930, {0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B}};

// Media types and formats.
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {
    0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_ARGB32 = {
    0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {
    0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_FRAME = {
    0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown *pUnk;
    ULONG cbFormat;
    BYTE *pbFormat;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct VMR9NormalizedRect {
    float left, top, right, bottom;
};

// Frees a media type's format block and its reference, not the record.
void FreeMediaType(AM_MEDIA_TYPE &type);
// Frees a media type an enumerator or ConnectionMediaType gave, and the record.
void DeleteMediaType(AM_MEDIA_TYPE *type);

struct IPin;
struct IEnumPins;
struct IEnumFilters;
struct IEnumMediaTypes;

struct IBaseFilter : IUnknown {
    virtual HRESULT EnumPins(IEnumPins **r_pins) = 0;

  protected:
    ~IBaseFilter() = default;
};

struct IPin : IUnknown {
    virtual HRESULT ConnectedTo(IPin **r_pin) = 0;
    // A copy the caller frees with FreeMediaType.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE *r_type) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION *r_direction) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes **r_types) = 0;

  protected:
    ~IPin() = default;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin **r_pins, ULONG *r_fetched) = 0;

  protected:
    ~IEnumPins() = default;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter **r_filters, ULONG *r_fetched) = 0;

  protected:
    ~IEnumFilters() = default;
};

struct IEnumMediaTypes : IUnknown {
    // Each type is the caller's, freed with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE **r_types, ULONG *r_fetched) = 0;

  protected:
    ~IEnumMediaTypes() = default;
};

struct IFileSourceFilter : IUnknown {
    virtual HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE *type) = 0;

  protected:
    ~IFileSourceFilter() = default;
};

struct IVMRFilterConfig9 : IUnknown {
    virtual HRESULT SetNumberOfStreams(DWORD count) = 0;

  protected:
    ~IVMRFilterConfig9() = default;
};

struct IVMRMixerControl9 : IUnknown {
    virtual HRESULT SetOutputRect(DWORD stream, const VMR9NormalizedRect *rect) = 0;

  protected:
    ~IVMRMixerControl9() = default;
};

struct IGraphBuilder : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter *filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters **r_filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **r_filter) = 0;
    // Connects the output pin to a renderer, adding the default one of its
    // kind when the graph holds none that takes it.
    virtual HRESULT Render(IPin *output) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR name, IBaseFilter **r_filter) = 0;

  protected:
    ~IGraphBuilder() = default;
};

struct IFilterGraph2 : IGraphBuilder {
    virtual HRESULT ReconnectEx(IPin *pin, const AM_MEDIA_TYPE *type) = 0;

  protected:
    ~IFilterGraph2() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState *r_state) = 0;

  protected:
    ~IMediaControl() = default;
};

struct IMediaEventEx : IUnknown {
    // E_ABORT when no event is left.
    virtual HRESULT GetEvent(LONG *r_code, LONG_PTR *r_first, LONG_PTR *r_second, LONG timeoutMs) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR first, LONG_PTR second) = 0;
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;

  protected:
    ~IMediaEventEx() = default;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double *r_rate) = 0;
    virtual HRESULT GetDuration(LONGLONG *r_duration) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG *r_position) = 0;
    virtual HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) = 0;
    // A null format is the current one.
    virtual HRESULT ConvertTimeFormat(LONGLONG *r_target, const GUID *targetFormat, LONGLONG source,
                                      const GUID *sourceFormat) = 0;
    virtual HRESULT GetAvailable(LONGLONG *r_earliest, LONGLONG *r_latest) = 0;

  protected:
    ~IMediaSeeking() = default;
};

struct IBasicVideo : IUnknown {
    virtual HRESULT get_VideoWidth(LONG *r_width) = 0;
    virtual HRESULT get_VideoHeight(LONG *r_height) = 0;

  protected:
    ~IBasicVideo() = default;
};

// Volume in hundredths of a decibel: -10000 (silence) to 0.
struct IBasicAudio : IUnknown {
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG *r_volume) = 0;

  protected:
    ~IBasicAudio() = default;
};

struct IVideoWindow : IUnknown {
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;

  protected:
    ~IVideoWindow() = default;
};

// --- stand-in details ---
// What a graph's video window was told, for tests.
struct KvStandinVideoWindowState {
    OAHWND owner = 0;
    LONG style = 0;
    RECT position = {0, 0, 0, 0};
    OAHWND drain = 0;
    bool visible = false;
    VMR9NormalizedRect output = {0, 0, 1, 1};
};
// False when the graph renders no video.
bool KvStandinGraphVideoWindow(IUnknown *graph, KvStandinVideoWindowState &r_state);
// The video window of the graph whose video the window owns; false for none.
bool KvStandinVideoWindowOfOwner(HWND owner, KvStandinVideoWindowState &r_state);
// Called on the graph's own thread after each event it posts (null: none).
void KvStandinSetGraphEventListener(void (*listener)(void));
// Makes every graph's Pause answer S_FALSE and then GetState answer
// VFW_S_STATE_INTERMEDIATE that many times (-1: for ever); tests.
void KvStandinSetPauseTransitions(int count);

HRESULT KvStandinCreateFilterGraph(const GUID &interfaceId, LPVOID *r_object);
HRESULT KvStandinCreateAsfReader(const GUID &interfaceId, LPVOID *r_object);
HRESULT KvStandinCreateVideoMixingRenderer9(const GUID &interfaceId, LPVOID *r_object);
