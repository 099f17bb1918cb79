// The run of the queued visual effects over a stack's window.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/system_globals.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "engine/drawing/graphics_context.h"
#include "engine/drawing/visual_effects.h"
#include "graphics/stack_surface.h"

namespace {

// The difference blend mode: white over the card inverts it.
constexpr int32_t kBlendDifference = 22;

// Plays a queue of visual effects over the part of the card visible in the window, turning each
// request into timed frames between a "before" and an "after" image. KvVisualEffectRun works out
// the area, then for each request builds the after image, draws the before image, starts any sound
// and runs the frames. One KvVisualEffectFrameState carries the images and the time to the window
// callbacks, which draw through a renderer or the host. Each after image becomes the next
// request's before image, and the last one goes back to the host.
KvGRectangle ToG(const KvRectangle &rect) {
    return KvGRectangle{float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
}

void FreeRequest(KvVisualEffectRequest *request) {
    request->releaseContents();
    delete request;
}

// The image the request ends on, over the area E (device pixels) covering
// the card rectangle Q; none for "plain" or when it cannot be made.
KvGImageRef MakeAfterImage(KvVisualEffectHost &host, const KvVisualEffectRequest &request, const KvRectangle &e,
                           const KvGRectangle &q) {
    // The caller still gets frames for a null image, so whatever draws them must cope with having
    // no after image.
    if (request.effect == kKvVisualEffectPlain || e.width == 0 || e.height == 0)
        return nullptr;
    KvGContextRef context;
    if (!KvGContextCreate(e.width, e.height, false, &context))
        return nullptr;
    // The shift by the area's origin comes before the device transform, so drawing below stays in
    // card coordinates. A card point that maps to device pixel (110, 60) in an area starting at
    // (100, 50) lands at (10, 10) of the image.
    KvGContextTranslateCTM(context, -float(e.x), -float(e.y));
    KvGContextConcatCTM(context, host.getDeviceTransform());
    KvGContextClipToRect(context, q);
    // The save and restore keep the blend mode and colour of one fill from leaking into later
    // drawing.
    auto fill = [&](float level, int32_t blend) {
        KvGContextSave(context);
        KvGContextSetBlendMode(context, blend);
        KvGContextSetFillRGBAColor(context, level, level, level, 1);
        KvGContextBeginPath(context);
        KvGContextAddRectangle(context, q);
        KvGContextFill(context);
        KvGContextRestore(context);
    };
    switch (request.image) {
    case kKvVisualEffectToBlack:
        fill(0, kKvGBlendModeSourceOver);
        break;
    case kKvVisualEffectToGray:
        fill(0.5f, kKvGBlendModeSourceOver);
        break;
    case kKvVisualEffectToWhite:
        fill(1, kKvGBlendModeSourceOver);
        break;
    // The inverse needs the card drawn first: white in difference mode turns a channel value v
    // into 1 - v.
    default: {
        KvGraphicsContext card(context);
        host.drawCard(card, KvRectangleFromGRectangle(q));
        if (request.image == kKvVisualEffectToInverse)
            fill(1, kBlendDifference);
        break;
    }
    }
    // The context's image shares its pixels, which go with the context:
    // keep a copy of them.
    KvGImageRef shared = nullptr, image = nullptr;
    KvGRaster raster;
    if (KvGContextIsValid(context) && KvGContextCopyImage(context, &shared) && KvGImageGetRaster(shared, &raster) &&
        !KvGImageCreateWithRaster(raster, &image))
        image = nullptr;
    KvGImageRelease(shared);
    KvGContextRelease(context);
    return image;
}

// The frames from t = 0 to t = U; an abort jumps to the last frame.
void PlayFrames(KvVisualEffectHost &host, KvGRegionRef region, KvVisualEffectFrameState &state, bool changing,
                uint8_t oldLevel, uint8_t newLevel, bool &x_aborted) {
    uint32_t t = 0, u = state.duration;
    bool started = false;
    double start = 0;
    for (;;) {
        state.t = t;
        host.updateWindowWithCallback(region, KvVisualEffectDrawFrame, &state);
        host.flushWindow();
        // Moves the window's opacity from the old percentage to the new one on a 0..255 scale.
        // From 100 to 50, halfway through, this gives (-6375 + 25500) / 100 = 191; at t == u it
        // gives the new level's 127. The 64-bit operands leave room for the falling case and for
        // long durations.
        if (changing)
            host.applyWindowAlpha(
                uint8_t(((int64_t(newLevel) - oldLevel) * 255 * t / u + int64_t(oldLevel) * 255) / 100));
        // The clock starts once the first frame is on screen, so a slow first draw does not use up
        // the effect's time.
        if (!started) {
            start = host.currentTime();
            started = true;
        }
        if (t == u)
            break;
        double elapsed = std::max(0.0, host.currentTime() - start) * 1000;
        // Rounds up to the next whole millisecond, and the wait below lasts until that moment:
        // 16.2 ms elapsed picks t = 17 and waits 0.8 ms. Past the end, t is held at u so that the
        // final frame is drawn.
        uint32_t n = elapsed >= double(u) ? u : uint32_t(std::ceil(elapsed));
        if (n == t)
            n = t + 1;
        t = std::min(u, n);
        if (host.wait(std::max(0.0, start + t / 1000.0 - host.currentTime()), false, false))
            x_aborted = true;
        // The flag stays set across requests, so after an abort each later request shows just its
        // first and last frames.
        if (x_aborted)
            t = u;
    }
}

} // namespace

// With a rate of 2000 and speed 32 the step is 32 - 29 = 3, giving 666 ms, or 1332 for dissolve.
// The minimum of 1 also matters to PlayFrames, which divides by the duration.
uint32_t KvVisualEffectDuration(uint32_t effectRate, uint32_t speed, uint32_t kind) {
    // Speeds run from 30 (very slow) up; anything at or below 30 is the
    // whole rate rather than a division by zero or a negative step.
    int64_t step = std::max<int64_t>(1, int64_t(speed) - (kKvVisualEffectSpeedVerySlow - 1));
    uint32_t duration = std::max<uint32_t>(1, uint32_t(effectRate / step));
    return kind == kKvVisualEffectDissolve ? duration * 2 : duration;
}

// The source rectangle starts at 0, 0 because the image's own origin matches the area's corner,
// not the window's.
bool KvVisualEffectDrawStart(KvStackSurface &surface, KvGRegionRef, void *context) {
    const KvVisualEffectFrameState &state = *static_cast<const KvVisualEffectFrameState *>(context);
    if (state.before != nullptr)
        surface.composite(ToG(state.area), state.before,
                          KvGRectangle{0, 0, float(state.area.width), float(state.area.height)}, 1, 1);
    return true;
}

// The kind is read from the request on each frame, so the switch to the platform kind made in
// KvVisualEffectRun takes effect here. A kind without a renderer draws nothing, though its time
// still runs.
bool KvVisualEffectDrawFrame(KvStackSurface &surface, KvGRegionRef, void *context) {
    const KvVisualEffectFrameState &state = *static_cast<const KvVisualEffectFrameState *>(context);
    uint32_t kind = state.request->effect;
    if (kind == kKvVisualEffectPlatform) {
        if (state.host != nullptr)
            state.host->drawTransitionFrame(surface, state);
        return true;
    }
    if (KvVisualEffectRenderer renderer = KvVisualEffectGetRenderer(kind))
        renderer(state.area, surface, state.before, state.after, state.request->direction, state.t, state.duration);
    return true;
}

void KvVisualEffectFreeRequests(KvVisualEffectRequest *queue) {
    while (queue != nullptr) {
        // The link has to be read before the request that holds it is deleted.
        KvVisualEffectRequest *next = queue->next;
        FreeRequest(queue);
        queue = next;
    }
}

// Owns the queue from the call on: the early return, the abort and the normal path each free what
// remains of it.
void KvVisualEffectRun(KvVisualEffectHost &host, KvVisualEffectRequest *queue, const KvRectangle &requested,
                       bool &r_aborted) {
    r_aborted = false;
    if (!host.hasWindow() || host.getBeforeImage() == nullptr) {
        KvVisualEffectFreeRequests(queue);
        return;
    }
    host.setEffectRunning(true);
    bool savedLock = g_lockMessages;
    g_lockMessages = true;

    KvRectangle card = host.getCardRect();
    int32_t scroll = host.getScrollOffset();
    // The card's visible part starts at the scroll offset: a height of 400 scrolled by 100 becomes
    // y = 100 and height 300.
    card.y = int16_t(scroll);
    card.height = uint16_t(std::max<int32_t>(0, int32_t(card.height) - scroll));
    KvRectangle c = KvRectangleIntersect(card, requested);
    KvRectangle w = KvRectangleIntersect(KvRectangleApplyTransform(c, host.getViewTransform()), host.getViewRect());
    float scale = host.getScaleFactor();
    KvRectangle e = KvRectangleFromGRectangle(
        KvGRectangle{w.x * scale, w.y * scale, w.width * scale, w.height * scale});
    // Mapping the device area back to card coordinates makes the drawn card cover the same pixels
    // as e, after clipping and conversion to whole pixels.
    KvGRectangle q = KvGRectangleApplyAffineTransform(ToG(e), KvGAffineTransformInvert(host.getDeviceTransform()));

    KvGRegionRef region = nullptr;
    if (KvGRegionCreate(&region))
        KvGRegionSetRect(region, KvGIntegerRectangle{w.x, w.y, w.width, w.height});
    host.lockScreen();
    bool aborted = false;
    // The host's image is borrowed, while the loop releases its before image after each request,
    // so it needs a reference of its own.
    KvGImageRef before = KvGImageRetain(host.getBeforeImage());
    uint8_t oldLevel = host.getEffectBlendLevel(), newLevel = host.getBlendLevel();
    bool changing = oldLevel != newLevel;

    while (queue != nullptr) {
        KvVisualEffectRequest *request = queue;
        queue = request->next;
        uint32_t duration = KvVisualEffectDuration(g_effectRate, request->speed, request->effect);
        KvGImageRef after = MakeAfterImage(host, *request, e, q);
        KvVisualEffectFrameState state{before, after, request, 0, duration, e, &host};
        host.updateWindowWithCallback(region, KvVisualEffectDrawStart, &state);
        // The sound starts with the before image already showing, and the wait comes before the
        // first frame. An abort here skips the frames and keeps the current before image as the
        // final one.
        if (request->sound != nullptr) {
            host.playSound(request->sound);
            if (host.wait(g_syncRate / 1000.0, true, true)) {
                aborted = true;
                KvGImageRelease(after);
                FreeRequest(request);
                KvVisualEffectFreeRequests(queue);
                queue = nullptr;
                break;
            }
        }
        if (request->effect == kKvVisualEffectNamed && host.prepareTransition(*request, before, after, e))
            request->effect = kKvVisualEffectPlatform;
        // "plain" has nothing to animate, but its frames still run when the window's blend level
        // has to change.
        if (request->effect != kKvVisualEffectPlain || changing)
            PlayFrames(host, region, state, changing, oldLevel, newLevel, aborted);
        // Ownership moves along: the old image is dropped and the after image, possibly null,
        // takes its place.
        KvGImageRelease(before);
        before = after;
        FreeRequest(request);
    }

    KvGRegionDestroy(region);
    // The host takes over this reference, so it is not released here.
    host.setBeforeImage(before);
    host.unlockScreen();
    g_lockMessages = savedLock;
    host.setEffectBlendLevel(newLevel);
    host.setEffectRunning(false);
    host.dirtyRect(requested);
    r_aborted = aborted;
}
