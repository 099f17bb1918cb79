// Visual effects: the queued requests played over an area of a stack's
// window, from its "before" image to the "after" image of each request,
// frame by frame through the window surface's composite until the effect's
// duration has passed. The renderers draw one frame each.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_region.h"
#include "graphics/stack_surface.h"

class KvDrawingContext;
struct KvVisualEffectRequest;

// Codes of the visual effect words.
enum KvVisualEffectKind : uint32_t {
    kKvVisualEffectNamed = 0,
    kKvVisualEffectBarn = 14,
    kKvVisualEffectDoor = 15,
    kKvVisualEffectCheckerboard = 16,
    kKvVisualEffectDissolve = 17,
    kKvVisualEffectIris = 18,
    kKvVisualEffectPlain = 19,
    kKvVisualEffectPush = 20,
    kKvVisualEffectReveal = 21,
    kKvVisualEffectScroll = 22,
    kKvVisualEffectShrink = 23,
    kKvVisualEffectStretch = 24,
    kKvVisualEffectVenetian = 25,
    kKvVisualEffectBlinds = 26,
    kKvVisualEffectWipe = 27,
    kKvVisualEffectZoom = 28,
    // A named effect the platform accepted.
    kKvVisualEffectPlatform = 46,
    kKvVisualEffectCurl = 47,
    kKvVisualEffectFlip = 48,
};

enum KvVisualEffectDirection : uint32_t {
    kKvVisualEffectClose = 3,
    kKvVisualEffectOpen = 4,
    kKvVisualEffectIn = 5,
    kKvVisualEffectOut = 6,
    kKvVisualEffectDown = 7,
    kKvVisualEffectLeft = 8,
    kKvVisualEffectRight = 9,
    kKvVisualEffectUp = 10,
    kKvVisualEffectBottom = 11,
    kKvVisualEffectCenter = 12,
    kKvVisualEffectTop = 13,
};

enum KvVisualEffectImage : uint32_t {
    kKvVisualEffectToBlack = 37,
    kKvVisualEffectToCard = 38,
    kKvVisualEffectToGray = 39,
    kKvVisualEffectToInverse = 40,
    kKvVisualEffectToWhite = 41,
};

// The checkerboard's cell and the venetian blind's height, in pixels.
constexpr int32_t kKvVisualEffectCellSize = 64;

struct KvVisualEffectFrameState {
    KvGImageRef before;
    // None for "plain".
    KvGImageRef after;
    const KvVisualEffectRequest *request;
    // Elapsed and whole time, milliseconds.
    uint32_t t;
    uint32_t duration;
    // Window device pixels.
    KvRectangle area;
    // Draws the frames of a platform transition (kind 46).
    class KvVisualEffectHost *host;
};

// The frame of one kind at time t of the duration, drawn over the area.
typedef bool KvVisualEffectRendererFunction(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before,
                                            KvGImageRef after, uint32_t direction, uint32_t t, uint32_t duration);
typedef KvVisualEffectRendererFunction *KvVisualEffectRenderer;

KvVisualEffectRendererFunction KvVisualEffectBarn, KvVisualEffectCheckerboard, KvVisualEffectDissolve,
    KvVisualEffectIris, KvVisualEffectPush, KvVisualEffectReveal, KvVisualEffectScroll, KvVisualEffectShrink,
    KvVisualEffectStretch, KvVisualEffectVenetian, KvVisualEffectWipe, KvVisualEffectZoom;

// The renderer of a kind; null for kinds whose frames draw nothing.
KvVisualEffectRenderer KvVisualEffectGetRenderer(uint32_t kind);
// Milliseconds, at least 1: the effect rate divided by the speed's step
// above "very slow" (a step below 1 counts as 1), doubled for "dissolve".
uint32_t KvVisualEffectDuration(uint32_t effectRate, uint32_t speed, uint32_t kind);

// The window-update callbacks (state is a KvVisualEffectFrameState): the
// before image over the area, and the frame of the request's kind.
bool KvVisualEffectDrawStart(KvStackSurface &surface, KvGRegionRef region, void *state);
bool KvVisualEffectDrawFrame(KvStackSurface &surface, KvGRegionRef region, void *state);

typedef KvStackSurfaceCallback KvVisualEffectWindowCallback;

// What a run needs of the stack, its window and the display device.
class KvVisualEffectHost {
public:
    virtual ~KvVisualEffectHost() = default;
    virtual bool hasWindow() = 0;
    // The image of the window as it shows now (borrowed), none when not
    // taken.
    virtual KvGImageRef getBeforeImage() = 0;
    // Takes over the image of the final state (or none).
    virtual void setBeforeImage(KvGImageRef image) = 0;
    virtual KvRectangle getCardRect() = 0;
    virtual int32_t getScrollOffset() = 0;
    // Card coordinates to window coordinates, and the view's rectangle.
    virtual KvGAffineTransform getViewTransform() = 0;
    virtual KvRectangle getViewRect() = 0;
    virtual float getScaleFactor() = 0;
    // Card coordinates to window device pixels.
    virtual KvGAffineTransform getDeviceTransform() = 0;
    virtual void drawCard(KvDrawingContext &context, const KvRectangle &dirty) = 0;
    // Repaints the region (window coordinates) by the callback on the
    // window's surface.
    virtual void updateWindowWithCallback(KvGRegionRef region, KvVisualEffectWindowCallback callback,
                                          void *state) = 0;
    virtual void flushWindow() = 0;
    virtual void applyWindowAlpha(uint8_t alpha) = 0;
    // The blend level now and the one recorded when the last effect ended.
    virtual uint8_t getBlendLevel() = 0;
    virtual uint8_t getEffectBlendLevel() = 0;
    virtual void setEffectBlendLevel(uint8_t level) = 0;
    virtual void setEffectRunning(bool running) = 0;
    virtual void lockScreen() = 0;
    virtual void unlockScreen() = 0;
    virtual void dirtyRect(const KvRectangle &rect) = 0;
    // Starts the sound a request names; a host without sound ignores it.
    virtual void playSound(KvStringRef name) { (void)name; }
    // Offers a named effect to the platform's transitions (kind 0); false
    // when the platform has none of that name.
    virtual bool prepareTransition(const KvVisualEffectRequest &request, KvGImageRef before, KvGImageRef after,
                                   const KvRectangle &area) {
        (void)request, (void)before, (void)after, (void)area;
        return false;
    }
    virtual void drawTransitionFrame(KvStackSurface &surface, const KvVisualEffectFrameState &state) {
        (void)surface, (void)state;
    }
    // Seconds on the display device's clock.
    virtual double currentTime() = 0;
    // The display device's wait; true when it reports an abort.
    virtual bool wait(double seconds, bool dispatching, bool anyEvent) = 0;
};

// Plays and frees the requests (oldest first) over the requested card
// rectangle; r_aborted tells whether a wait was aborted.
void KvVisualEffectRun(KvVisualEffectHost &host, KvVisualEffectRequest *queue, const KvRectangle &requested,
                       bool &r_aborted);
// Frees every request of the list.
void KvVisualEffectFreeRequests(KvVisualEffectRequest *queue);
