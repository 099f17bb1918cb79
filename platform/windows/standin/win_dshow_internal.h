// What the stand-in graph and its filters share: the filter and pin
// objects, their kinds, and the movie a source filter opened.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared/media/media_movie_standin.h"
#include "platform/windows/standin/win_dshow.h"

enum class KvDsFilterKind { Source, VideoRenderer, AudioRenderer };
enum class KvDsMedia { Video, Audio };

class KvDsFilter;

class KvDsPin final : public IPin {
  public:
    KvDsPin(KvDsFilter &owner, PIN_DIRECTION direction, KvDsMedia media, std::vector<AM_MEDIA_TYPE> offered);
    ~KvDsPin();

    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override;
    DWORD AddRef() override;
    DWORD Release() override;
    HRESULT ConnectedTo(IPin **r_pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *r_type) override;
    HRESULT QueryDirection(PIN_DIRECTION *r_direction) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes **r_types) override;

    KvDsFilter &owner() { return m_owner; }
    PIN_DIRECTION direction() const { return m_direction; }
    KvDsMedia media() const { return m_media; }
    KvDsPin *peer() const { return m_peer; }
    const std::vector<AM_MEDIA_TYPE> &offered() const { return m_offered; }
    // Both ends get the type (copied).
    void connect(KvDsPin &input, const AM_MEDIA_TYPE &type);
    void disconnect();

  private:
    KvDsFilter &m_owner;
    PIN_DIRECTION m_direction;
    KvDsMedia m_media;
    std::vector<AM_MEDIA_TYPE> m_offered;
    KvDsPin *m_peer = nullptr;
    AM_MEDIA_TYPE m_connection{};
};

class KvDsFilter : public IBaseFilter {
  public:
    explicit KvDsFilter(KvDsFilterKind kind) : m_kind(kind) {}
    virtual ~KvDsFilter();

    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override;
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override;
    HRESULT EnumPins(IEnumPins **r_pins) override;

    KvDsFilterKind kind() const { return m_kind; }
    std::vector<std::unique_ptr<KvDsPin>> &pins() { return m_pins; }
    // The graph that holds the filter (null outside one).
    IUnknown *graph = nullptr;
    // A source's movie once loaded.
    std::unique_ptr<KvStandinMovie> movie;
    // A video renderer's window and output rectangle.
    KvStandinVideoWindowState window;

  protected:
    // Other interfaces of the filter: null when it has none of the id.
    virtual void *findInterface(const GUID &) { return nullptr; }

  private:
    KvDsFilterKind m_kind;
    std::atomic<DWORD> m_references{1};
    std::vector<std::unique_ptr<KvDsPin>> m_pins;
};

// A source filter of the file (its output pins from the movie's streams);
// null when the file cannot be read as a movie.
KvDsFilter *KvDsCreateFileSource(const std::u16string &path, HRESULT &r_error);
// The renderer the graph adds for an output pin of that media.
KvDsFilter *KvDsCreateDefaultRenderer(KvDsMedia media);
// Copies a media type with its format block.
AM_MEDIA_TYPE KvDsCopyMediaType(const AM_MEDIA_TYPE &type);
// The filter object behind an interface of the stand-in; null for another.
KvDsFilter *KvDsFilterOf(IBaseFilter *filter);

// The video renderer's own window: a child of the video window's owner,
// placed and shown as the video window was told, showing the frame it is
// given stretched to its size through the output rectangle (flipped where
// the rectangle's left lies right of its right). While ticking, a timer of
// its window calls the tick on the engine thread about every 30 ms.
class KvDsRendererWindow {
  public:
    KvDsRendererWindow(void (*tick)(void *), void *context) : m_tick(tick), m_context(context) {}
    ~KvDsRendererWindow();
    KvDsRendererWindow(const KvDsRendererWindow &) = delete;
    KvDsRendererWindow &operator=(const KvDsRendererWindow &) = delete;

    void follow(const KvStandinVideoWindowState &state);
    void setTicking(bool ticking);
    // The movie's frame at the time (movie units); the same frame again
    // only when forced.
    void show(KvStandinMovie &movie, uint64_t time, const VMR9NormalizedRect &output, bool force);
    HWND window() const { return m_window; }
    void tick() { m_tick(m_context); }

  private:
    void destroy();

    void (*m_tick)(void *);
    void *m_context;
    HWND m_window = nullptr;
    HWND m_owner = nullptr;
    bool m_ticking = false;
    uint64_t m_shownFrame = UINT64_MAX;
    VMR9NormalizedRect m_shownOutput{0, 0, 1, 1};
    uint32_t m_shownWidth = 0, m_shownHeight = 0;
};
// The graph holding a video renderer hears that its output rectangle changed.
void KvDsGraphVideoChanged(IUnknown *graph);
