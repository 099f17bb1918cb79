// The stand-in graph's filters: a file source over the shared movie
// decoding (a video pin offering RGB32 then ARGB32, an audio pin offering
// PCM), the Windows Media ASF reader (ASF files only), the Video Mixing
// Renderer 9 and the default video and audio renderers; their pins and the
// enumerators of pins and media types.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "platform/windows/standin/win_dshow_internal.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// The first bytes of every ASF file: its header object's id.
constexpr uint8_t kAsfHeaderId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Describes frames as uncompressed 32-bit pixels of the movie's natural size, four bytes each: 640
// by 480 gives a sample size of 1228800. The format block is allocated with calloc, and whoever
// ends up holding the type must free it through FreeMediaType.
AM_MEDIA_TYPE VideoType(const GUID &subtype, const KvStandinMovie &movie) {
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = movie.naturalWidth() * movie.naturalHeight() * 4;
    type.formattype = FORMAT_VideoInfo;
    auto *info = static_cast<VIDEOINFOHEADER *>(calloc(1, sizeof(VIDEOINFOHEADER)));
    // If the block can't be allocated, pbFormat stays null and cbFormat 0, a pair that
    // KvDsCopyMediaType and FreeMediaType both accept.
    if (info != nullptr) {
        LONG width = LONG(movie.naturalWidth()), height = LONG(movie.naturalHeight());
        info->rcSource = info->rcTarget = RECT{0, 0, width, height};
        // The frame time is in units of 100 ns, rounded to the nearest. A frame duration of 1001
        // at a time scale of 30000 gives 333666.67, stored as 333667.
        info->AvgTimePerFrame = REFERENCE_TIME(double(movie.frameDuration()) * 1e7 / movie.timeScale() + 0.5);
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = width;
        info->bmiHeader.biHeight = height;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 32;
        type.cbFormat = sizeof(VIDEOINFOHEADER);
        type.pbFormat = reinterpret_cast<BYTE *>(info);
    }
    return type;
}

// Carries no format block: pbFormat is null and cbFormat 0, so code that wants the wave format
// must check cbFormat before reading it.
AM_MEDIA_TYPE AudioType(void) {
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.formattype = FORMAT_WaveFormatEx;
    return type;
}

// Walks the filter's own pin list by index rather than a copy of it, so the reference on the
// filter is what keeps the list alive for as long as the enumerator exists.
class PinEnumerator final : public KvComObject<IEnumPins, IID_IEnumPins> {
  public:
    PinEnumerator(KvDsFilter &filter) : m_filter(filter) { m_filter.AddRef(); }
    ~PinEnumerator() override { m_filter.Release(); }
    // Hands out up to count pins, each with a reference that the caller must release. With two
    // pins and a count of 3, the first call fetches 2 and returns S_FALSE, and the next fetches 0.
    HRESULT Next(ULONG count, IPin **r_pins, ULONG *r_fetched) override {
        ULONG fetched = 0;
        while (fetched < count && m_next < m_filter.pins().size()) {
            r_pins[fetched] = m_filter.pins()[m_next++].get();
            r_pins[fetched++]->AddRef();
        }
        if (r_fetched != nullptr)
            *r_fetched = fetched;
        return fetched == count ? S_OK : HRESULT(S_FALSE);
    }

  private:
    KvDsFilter &m_filter;
    size_t m_next = 0;
};

// Walks the types a pin offers. The reference taken on the pin counts on its filter, which keeps
// the pin and its list alive.
class TypeEnumerator final : public KvComObject<IEnumMediaTypes, IID_IEnumMediaTypes> {
  public:
    TypeEnumerator(KvDsPin &pin) : m_pin(pin) { m_pin.AddRef(); }
    ~TypeEnumerator() override { m_pin.Release(); }
    HRESULT Next(ULONG count, AM_MEDIA_TYPE **r_types, ULONG *r_fetched) override {
        ULONG fetched = 0;
        while (fetched < count && m_next < m_pin.offered().size()) {
            // Each type goes out as its own malloc'ed struct with its own format block. The caller
            // frees both with DeleteMediaType, which relies on this allocation being malloc's.
            auto *type = static_cast<AM_MEDIA_TYPE *>(malloc(sizeof(AM_MEDIA_TYPE)));
            // Running out of memory ends the loop early. The types already handed out stay valid,
            // and the short count turns the result into S_FALSE.
            if (type == nullptr)
                break;
            *type = KvDsCopyMediaType(m_pin.offered()[m_next++]);
            r_types[fetched++] = type;
        }
        if (r_fetched != nullptr)
            *r_fetched = fetched;
        return fetched == count ? S_OK : HRESULT(S_FALSE);
    }

  private:
    KvDsPin &m_pin;
    size_t m_next = 0;
};

// The generic source and the ASF reader: the ASF reader is loaded through
// IFileSourceFilter and takes only files that begin with the ASF header.
class SourceFilter final : public KvDsFilter, public IFileSourceFilter {
  public:
    explicit SourceFilter(bool asfOnly) : KvDsFilter(KvDsFilterKind::Source), m_asfOnly(asfOnly) {}

    // Both bases declare the IUnknown methods, so they are overridden here and sent to KvDsFilter.
    // That keeps one reference count whichever interface the caller holds.
    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override {
        return KvDsFilter::QueryInterface(interfaceId, r_object);
    }
    DWORD AddRef() override { return KvDsFilter::AddRef(); }
    DWORD Release() override { return KvDsFilter::Release(); }

    // Loads once: when a movie is open, a second call gets E_UNEXPECTED. After a failed open the
    // movie is still null, so another name may be tried. The media type argument is ignored.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE *) override {
        if (fileName == nullptr)
            return E_POINTER;
        if (movie != nullptr)
            return E_UNEXPECTED;
        return open(fileName);
    }

    // Opens the movie and then creates one output pin for each kind of media it has. Until this
    // succeeds the filter has no pins to enumerate or render.
    HRESULT open(const std::u16string &path) {
        // Of URLs only "file:" ones open, through the movie's own reading.
        std::string text = KvStandinUtf8FromWide(path);
        // The scheme is matched without regard to case, and the full text, prefix included, is
        // what goes on to the movie.
        bool url = strncasecmp(text.c_str(), "file:", 5) == 0;
        std::string local;
        if (url)
            local = text;
        else if (!KvStandinPosixPath(path.c_str(), local))
            return VFW_E_NOT_FOUND;
        // Checked before the movie is opened, so the ASF reader turns away every URL and each file
        // with another header, even if the shared decoding could play it.
        if (m_asfOnly && (url || !StartsAsAsf(local)))
            return VFW_E_INVALID_FILE_FORMAT;
        movie = KvStandinMovie::open(local, url);
        if (movie == nullptr)
            return VFW_E_INVALID_FILE_FORMAT;
        if (movie->hasVideo()) {
            // RGB32 must stay first: the graph connects with the first offered type when it
            // renders a pin. The vector is copied shallowly, so the format blocks pass to the pin,
            // whose destructor frees them.
            std::vector<AM_MEDIA_TYPE> types = {VideoType(MEDIASUBTYPE_RGB32, *movie),
                                                VideoType(MEDIASUBTYPE_ARGB32, *movie)};
            pins().push_back(std::make_unique<KvDsPin>(*this, PINDIR_OUTPUT, KvDsMedia::Video, types));
        }
        if (movie->hasAudio())
            pins().push_back(
                std::make_unique<KvDsPin>(*this, PINDIR_OUTPUT, KvDsMedia::Audio, std::vector{AudioType()}));
        return S_OK;
    }

  protected:
    // Only the ASF reader admits to IFileSourceFilter; the generic source answers E_NOINTERFACE.
    // The cast has to come before the conversion to void, because this interface lies at a
    // different address within the object.
    void *findInterface(const GUID &interfaceId) override {
        return m_asfOnly && interfaceId == IID_IFileSourceFilter ? static_cast<IFileSourceFilter *>(this) : nullptr;
    }

  private:
    static bool StartsAsAsf(const std::string &path) {
        FILE *file = fopen(path.c_str(), "rb");
        if (file == nullptr)
            return false;
        uint8_t head[16];
        // A file shorter than 16 bytes fails the read count and is treated as not ASF, so the
        // comparison doesn't see unset bytes.
        bool asf = fread(head, 1, sizeof head, file) == sizeof head && memcmp(head, kAsfHeaderId, sizeof head) == 0;
        fclose(file);
        return asf;
    }

    bool m_asfOnly;
};

// A video renderer with a single input pin that offers no types of its own, so the type of a
// connection is taken from the output pin.
class VideoMixingRenderer9 final : public KvDsFilter, public IVMRFilterConfig9, public IVMRMixerControl9 {
  public:
    VideoMixingRenderer9() : KvDsFilter(KvDsFilterKind::VideoRenderer) {
        pins().push_back(
            std::make_unique<KvDsPin>(*this, PINDIR_INPUT, KvDsMedia::Video, std::vector<AM_MEDIA_TYPE>{}));
    }

    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override {
        return KvDsFilter::QueryInterface(interfaceId, r_object);
    }
    DWORD AddRef() override { return KvDsFilter::AddRef(); }
    DWORD Release() override { return KvDsFilter::Release(); }

    // Accepts 1 to 16 streams. SetOutputRect refuses every stream until this has been called,
    // since the count starts at 0.
    HRESULT SetNumberOfStreams(DWORD count) override {
        if (count == 0 || count > 16)
            return E_INVALIDARG;
        m_streams = count;
        return S_OK;
    }

    HRESULT SetOutputRect(DWORD stream, const VMR9NormalizedRect *rect) override {
        if (rect == nullptr)
            return E_POINTER;
        if (m_streams == 0 || stream >= m_streams)
            return E_INVALIDARG;
        window.output = *rect;
        // Within a graph the change is drawn at once. Before AddFilter the rectangle is just
        // stored, and the graph reads it the next time it presents.
        if (graph != nullptr)
            KvDsGraphVideoChanged(graph);
        return S_OK;
    }

  protected:
    void *findInterface(const GUID &interfaceId) override {
        if (interfaceId == IID_IVMRFilterConfig9)
            return static_cast<IVMRFilterConfig9 *>(this);
        if (interfaceId == IID_IVMRMixerControl9)
            return static_cast<IVMRMixerControl9 *>(this);
        return nullptr;
    }

  private:
    DWORD m_streams = 0;
};

// Leaves the pointer null and the size 0, so freeing the same type twice does no harm.
void FreeFormat(AM_MEDIA_TYPE &type) {
    free(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
}

} // namespace

// Makes a copy that owns its format block. The pUnk pointer is dropped rather than shared, because
// no reference is taken on it and FreeMediaType would release one.
AM_MEDIA_TYPE KvDsCopyMediaType(const AM_MEDIA_TYPE &type) {
    AM_MEDIA_TYPE copy = type;
    copy.pUnk = nullptr;
    copy.pbFormat = nullptr;
    copy.cbFormat = 0;
    if (type.cbFormat != 0 && type.pbFormat != nullptr) {
        copy.pbFormat = static_cast<BYTE *>(malloc(type.cbFormat));
        if (copy.pbFormat != nullptr) {
            memcpy(copy.pbFormat, type.pbFormat, type.cbFormat);
            // The size is set only once the block exists, so a failed allocation leaves a type
            // without a format instead of a size with no data behind it.
            copy.cbFormat = type.cbFormat;
        }
    }
    return copy;
}

// Frees what the type points to but not the struct itself, so it suits types held in members,
// vectors or on the stack.
void FreeMediaType(AM_MEDIA_TYPE &type) {
    FreeFormat(type);
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

// For types that were themselves allocated with malloc, such as those TypeEnumerator hands out.
// Null is accepted.
void DeleteMediaType(AM_MEDIA_TYPE *type) {
    if (type == nullptr)
        return;
    FreeMediaType(*type);
    free(type);
}

// --- pins ---

KvDsPin::KvDsPin(KvDsFilter &owner, PIN_DIRECTION direction, KvDsMedia media, std::vector<AM_MEDIA_TYPE> offered)
    : m_owner(owner), m_direction(direction), m_media(media), m_offered(std::move(offered)) {}

KvDsPin::~KvDsPin() {
    // Breaks the link from both ends first, so that the peer isn't left with a pointer to a pin
    // that is gone.
    disconnect();
    for (AM_MEDIA_TYPE &type : m_offered)
        FreeMediaType(type);
}

HRESULT KvDsPin::QueryInterface(const GUID &interfaceId, LPVOID *r_object) {
    if (r_object == nullptr)
        return E_POINTER;
    if (!(interfaceId == IID_IUnknown) && !(interfaceId == IID_IPin)) {
        *r_object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *r_object = static_cast<IPin *>(this);
    return S_OK;
}

// A pin lives as long as its filter.
DWORD KvDsPin::AddRef() { return m_owner.AddRef(); }
// Releasing the last reference through a pin deletes the filter, and this pin with it, so the pin
// must not be touched afterwards.
DWORD KvDsPin::Release() { return m_owner.Release(); }

// An unconnected pin yields null and VFW_E_NOT_CONNECTED. Otherwise the caller gets a reference to
// release.
HRESULT KvDsPin::ConnectedTo(IPin **r_pin) {
    if (r_pin == nullptr)
        return E_POINTER;
    *r_pin = m_peer;
    if (m_peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    m_peer->AddRef();
    return S_OK;
}

// The caller receives a deep copy to free with FreeMediaType. Without a connection the result is
// zeroed, so freeing it is harmless too.
HRESULT KvDsPin::ConnectionMediaType(AM_MEDIA_TYPE *r_type) {
    if (r_type == nullptr)
        return E_POINTER;
    if (m_peer == nullptr) {
        *r_type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    *r_type = KvDsCopyMediaType(m_connection);
    return S_OK;
}

HRESULT KvDsPin::QueryDirection(PIN_DIRECTION *r_direction) {
    if (r_direction == nullptr)
        return E_POINTER;
    *r_direction = m_direction;
    return S_OK;
}

HRESULT KvDsPin::EnumMediaTypes(IEnumMediaTypes **r_types) {
    if (r_types == nullptr)
        return E_POINTER;
    *r_types = new (std::nothrow) TypeEnumerator(*this);
    return *r_types != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Called on the output pin. Earlier links of both pins are broken first, which frees their
// connection types, so the type passed in must not be one of those. Each end then gets its own
// copy, because each end frees its own.
void KvDsPin::connect(KvDsPin &input, const AM_MEDIA_TYPE &type) {
    disconnect();
    input.disconnect();
    m_peer = &input;
    input.m_peer = this;
    m_connection = KvDsCopyMediaType(type);
    input.m_connection = KvDsCopyMediaType(type);
}

void KvDsPin::disconnect() {
    if (m_peer == nullptr)
        return;
    KvDsPin *peer = m_peer;
    // Cleared before the call to the peer, because the peer calls back here. That inner call finds
    // no peer and returns, which ends the recursion after both ends are free.
    m_peer = nullptr;
    FreeMediaType(m_connection);
    m_connection = AM_MEDIA_TYPE{};
    peer->disconnect();
}

// --- filters ---

KvDsFilter::~KvDsFilter() = default;

// Answers IUnknown and IBaseFilter itself and leaves the rest to the derived filter's
// findInterface. A reference is taken only when something was found.
HRESULT KvDsFilter::QueryInterface(const GUID &interfaceId, LPVOID *r_object) {
    if (r_object == nullptr)
        return E_POINTER;
    void *found = nullptr;
    if (interfaceId == IID_IUnknown || interfaceId == IID_IBaseFilter)
        found = static_cast<IBaseFilter *>(this);
    else
        found = findInterface(interfaceId);
    *r_object = found;
    if (found == nullptr)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

DWORD KvDsFilter::Release() {
    // The count is kept in a local because the member is gone once the filter has deleted itself.
    DWORD left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT KvDsFilter::EnumPins(IEnumPins **r_pins) {
    if (r_pins == nullptr)
        return E_POINTER;
    *r_pins = new (std::nothrow) PinEnumerator(*this);
    return *r_pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Gives null for a null pointer and for filters not built on KvDsFilter; the graph uses this to
// refuse filters it can't drive.
KvDsFilter *KvDsFilterOf(IBaseFilter *filter) { return dynamic_cast<KvDsFilter *>(filter); }

// On success the caller owns the one reference the new filter starts with. On failure it gets
// null, with the reason in r_error.
KvDsFilter *KvDsCreateFileSource(const std::u16string &path, HRESULT &r_error) {
    auto *source = new (std::nothrow) SourceFilter(false);
    if (source == nullptr) {
        r_error = E_OUTOFMEMORY;
        return nullptr;
    }
    r_error = source->open(path);
    if (r_error != S_OK) {
        source->Release();
        return nullptr;
    }
    return source;
}

namespace {

// The renderer a graph adds when no suitable input pin is free. Like the mixing renderer, it has
// one input pin that offers no types.
class DefaultRenderer final : public KvDsFilter {
  public:
    explicit DefaultRenderer(KvDsMedia media)
        : KvDsFilter(media == KvDsMedia::Video ? KvDsFilterKind::VideoRenderer : KvDsFilterKind::AudioRenderer) {
        pins().push_back(std::make_unique<KvDsPin>(*this, PINDIR_INPUT, media, std::vector<AM_MEDIA_TYPE>{}));
    }
};

} // namespace

KvDsFilter *KvDsCreateDefaultRenderer(KvDsMedia media) { return new (std::nothrow) DefaultRenderer(media); }

HRESULT KvStandinCreateAsfReader(const GUID &interfaceId, LPVOID *r_object) {
    auto *reader = new (std::nothrow) SourceFilter(true);
    if (reader == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = reader->QueryInterface(interfaceId, r_object);
    // Drops the creation reference. If QueryInterface succeeded, the caller's reference keeps the
    // reader alive; if it failed, this deletes the reader.
    reader->Release();
    return result;
}

// Follows the same ownership as the ASF reader: only the reference taken by QueryInterface
// outlives this function.
HRESULT KvStandinCreateVideoMixingRenderer9(const GUID &interfaceId, LPVOID *r_object) {
    auto *renderer = new (std::nothrow) VideoMixingRenderer9();
    if (renderer == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = renderer->QueryInterface(interfaceId, r_object);
    renderer->Release();
    return result;
}
