// A stack playing the queued visual effects over its window: the before
// image taken ahead of a change, and the run's view of the stack, its
// window, the screen lock and the display device's clock.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/media/audio_clip_effect_sound.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "engine/drawing/graphics_context.h"
#include "engine/drawing/visual_effects.h"

namespace {

// The two zeros are the shear terms, which a view transform does not have. Values narrow from
// double to float here.
KvGAffineTransform ToG(const KvViewTransform &t) {
    return KvGAffineTransform{float(t.sx), 0.0f, 0.0f, float(t.sy), float(t.tx), float(t.ty)};
}

// The view in window coordinates, from the window's top-left.
KvRectangle ViewArea(const KvStack &stack) {
    // Only the size is kept; the view rectangle's own position is dropped.
    KvRectangle view = stack.getViewRect();
    return KvRectangle{0, 0, view.width, view.height};
}

// The card's rectangle below the scroll offset, within the rectangle.
KvRectangle EffectArea(const KvStack &stack, const KvRectangle &rectangle) {
    KvRectangle card = stack.getCardRect();
    int32_t scroll = stack.getScrollOffset();
    // getCardRect already includes the scrolled-off part, so the offset is both the new top and
    // the amount taken off the height. With 300 units showing and an offset of 40, the card's
    // height of 340 becomes y 40 and height 300.
    card.y = int16_t(scroll);
    card.height = uint16_t(std::max<int32_t>(0, int32_t(card.height) - scroll));
    return KvRectangleIntersect(card, rectangle);
}

// Lets the effect run work on a stack without knowing its type: questions go to the stack, window
// work to the platform, and time and flushing to the screen. It holds a plain reference, so it
// must not outlive the stack; runVisualEffect keeps it as a local for the length of one run.
class KvStackEffectHost : public KvVisualEffectHost {
public:
    explicit KvStackEffectHost(KvStack &stack) : m_stack(stack) {}

    // A window alone is not enough; the stack must be open as well.
    bool hasWindow() override { return m_stack.getOpenCount() > 0 && m_stack.getWindow() != 0; }
    KvGImageRef getBeforeImage() override { return m_stack.getEffectBeforeImage(); }
    void setBeforeImage(KvGImageRef image) override { m_stack.setEffectBeforeImage(image); }
    KvRectangle getCardRect() override { return m_stack.getCardRect(); }
    int32_t getScrollOffset() override { return m_stack.getScrollOffset(); }
    KvGAffineTransform getViewTransform() override { return ToG(m_stack.getViewTransform()); }
    KvRectangle getViewRect() override { return ViewArea(m_stack); }
    // Falls back to 1 exactly as snapshotForEffect does, so the before image and the run agree on
    // the pixel size.
    float getScaleFactor() override { return m_stack.getPixelScale() > 0.0f ? m_stack.getPixelScale() : 1.0f; }
    KvGAffineTransform getDeviceTransform() override { return ToG(m_stack.getDeviceTransform()); }
    void drawCard(KvDrawingContext &context, const KvRectangle &dirty) override { m_stack.render(&context, dirty); }
    // Without a platform the callback is not called at all.
    void updateWindowWithCallback(KvGRegionRef region, KvVisualEffectWindowCallback callback, void *state) override {
        if (g_stackWindowPlatform != nullptr)
            g_stackWindowPlatform->updateWindowWithCallback(&m_stack, m_stack.getWindow(), region, callback, state);
    }
    void flushWindow() override {
        if (g_screen != nullptr)
            g_screen->flush(m_stack.getWindow());
    }
    void applyWindowAlpha(uint8_t alpha) override {
        if (g_stackWindowPlatform != nullptr)
            g_stackWindowPlatform->applyWindowAlpha(&m_stack, m_stack.getWindow(), alpha);
    }
    // Levels are opacities in percent, as the window's alpha follows them.
    uint8_t getBlendLevel() override { return m_stack.getOpacity(); }
    uint8_t getEffectBlendLevel() override { return m_stack.getAppliedOpacity(); }
    void setEffectBlendLevel(uint8_t level) override { m_stack.setAppliedOpacity(level); }
    // The screen lock the run holds keeps every other redraw out meanwhile.
    void setEffectRunning(bool) override {}
    void lockScreen() override { KvScreenLock(); }
    void unlockScreen() override { KvScreenUnlock(); }
    void dirtyRect(const KvRectangle &rect) override { m_stack.dirtyRect(rect); }
    void playSound(KvStringRef name) override { KvAudioClipStartEffectSound(&m_stack, name); }
    double currentTime() override { return g_screen != nullptr ? g_screen->currentTime() : 0.0; }
    // Without a screen this returns false at once, with no waiting.
    bool wait(double seconds, bool dispatching, bool anyEvent) override {
        return g_screen != nullptr && g_screen->wait(seconds, dispatching, anyEvent);
    }

private:
    KvStack &m_stack;
};

} // namespace

// Takes over the caller's reference without adding one, and releases the image held before.
// Passing null just drops the held image.
void KvStack::setEffectBeforeImage(KvGImageRef image) {
    KvGImageRelease(m_effectBeforeImage);
    m_effectBeforeImage = image;
}

// Draws the stack's present look into an offscreen context and keeps it as the before image, so it
// has to run ahead of the change. The old image is dropped first, so every early return leaves the
// stack with none.
void KvStack::snapshotForEffect(const KvRectangle &rectangle) {
    setEffectBeforeImage(nullptr);
    if (m_openCount == 0 || m_window == 0 || !getFlag(kKvObjectFlagVisible))
        return;
    // The area stays in card coordinates for clipping and rendering; the window and pixel
    // rectangles derived from it only size and place the context.
    KvRectangle area = EffectArea(*this, rectangle);
    KvRectangle window =
        KvRectangleIntersect(KvRectangleApplyTransform(area, ToG(getViewTransform())), ViewArea(*this));
    float scale = m_view.pixelScale > 0.0f ? m_view.pixelScale : 1.0f;
    // With scale 2, a window area at 10,20 of 100x50 becomes pixels at 20,40 of 200x100.
    KvRectangle pixels = KvRectangleFromGRectangle(
        KvGRectangle{window.x * scale, window.y * scale, window.width * scale, window.height * scale});
    if (pixels.width == 0 || pixels.height == 0)
        return;
    KvGContextRef context = nullptr;
    if (!KvGContextCreate(pixels.width, pixels.height, false, &context))
        return;
    // Puts the area's first pixel at the context's corner: in the example above, device pixel
    // 20,40 lands on 0,0. The device transform joined next is applied to points before this shift,
    // so drawing can use card coordinates.
    KvGContextTranslateCTM(context, -float(pixels.x), -float(pixels.y));
    KvGContextConcatCTM(context, ToG(getDeviceTransform()));
    // Set after the transform, because the clip is given in card coordinates.
    KvGContextClipToRect(context, KvGRectangle{float(area.x), float(area.y), float(area.width), float(area.height)});
    {
        // The inner scope ends this wrapper's life before the image is taken from the context.
        KvGraphicsContext drawing(context);
        render(&drawing, area);
    }
    // The context's image shares its pixels, which go with the context.
    KvGImageRef shared = nullptr, image = nullptr;
    KvGRaster raster;
    // The chain stops at the first failure, and then no before image is set. The image that is
    // kept is built anew from the raster, so it can outlive the context released below.
    if (KvGContextIsValid(context) && KvGContextCopyImage(context, &shared) && KvGImageGetRaster(shared, &raster) &&
        KvGImageCreateWithRaster(raster, &image))
        setEffectBeforeImage(image);
    KvGImageRelease(shared);
    KvGContextRelease(context);
}

// Plays what is in the global queue on this stack and passes the caller's abort flag on to the
// run.
void KvStack::runVisualEffect(const KvRectangle &rectangle, bool &r_aborted) {
    KvVisualEffectRequest *queue = g_visualEffectQueue;
    // Detached before the run starts, so requests made while it waits and dispatches go into a new
    // queue instead of the one being played.
    g_visualEffectQueue = nullptr;
    KvStackEffectHost host(*this);
    KvVisualEffectRun(host, queue, rectangle, r_aborted);
}
