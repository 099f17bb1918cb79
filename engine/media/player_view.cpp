// The player's geometry and drawing: the movie rectangle and the natural
// size, the content rectangle above the controller bar, whether the movie
// renders offscreen, and the frame drawn scaled into the content.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image_pixels.h"
#include "engine/media/player.h"
#include "engine/media/player_controller.h"
#include "engine/objects/stacks/stack.h"
#include "engine/drawing/drawing_context.h"
#include "graphics/kv_g_image.h"
#include "graphics/kv_image_bitmap.h"

namespace {

constexpr uint32_t kToolBrowse = 1;
constexpr uint32_t kObjectStateSelected = 0x8;
constexpr uint32_t kStackStateOffscreenPlayers = 0x20000000;
constexpr uint32_t kToolHelp = 10;

// Clamps instead of casting, because a plain cast would wrap: 40000 becomes 32767 here rather than
// -25536, so a player pushed too far stays at the edge of the coordinate range.
int16_t Clamp16(int32_t value) { return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }
// Negative sizes become 0. Without this, a width of 3 inset by 2 on each side gives -1, which
// would turn into 65535 as an unsigned 16-bit value.
uint16_t ClampSize(int32_t value) { return uint16_t(std::clamp<int32_t>(value, 0, 65535)); }

KvRectangle Inset(const KvRectangle &r, int32_t by) {
    return KvRectangle{Clamp16(r.x + by), Clamp16(r.y + by), ClampSize(int32_t(r.width) - 2 * by),
                       ClampSize(int32_t(r.height) - 2 * by)};
}

} // namespace

KvRectangle KvPlayer::getMovieRect() {
    // The stored movie size serves as the answer until a prepared platform player can overwrite
    // it, so callers get a usable rectangle before the movie is ready.
    KvRectangle movie{0, 0, movieWidth, movieHeight};
    if (getStateFlag(kKvPlayerStatePrepared) && m_platformPlayer != nullptr)
        KvPlatformGetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyMovieRect,
                                    kKvPlatformPlayerPropertyTypeRectangle, &movie);
    return movie;
}

KvRectangle KvPlayer::getContentRect() { return mapToLayer(m_rect); }

// The controller bar is taken off the bottom first, then the border comes off all four sides. The
// height left is the height minus the bar minus twice the border, the reverse of the sum in
// applyMovieSize, so a player sized there has a content rectangle equal to the movie, short of
// clamping. Change the two together.
KvRectangle KvPlayer::mapToLayer(const KvRectangle &rectangle) {
    KvRectangle r = rectangle;
    if (getFlag(kKvPlayerFlagShowController))
        r.height = ClampSize(int32_t(r.height) - kKvPlayerControllerHeight);
    return getFlag(kKvObjectFlagShowBorder) ? Inset(r, m_borderWidth) : r;
}

// Fits the player's rectangle around the movie at its natural size, unless the location is locked.
// The sums are done in 32 bits and clamped only when stored.
void KvPlayer::applyMovieSize() {
    if (getFlag(kKvObjectFlagLockLocation))
        return;
    KvRectangle old = m_rect, next = m_rect;
    int32_t border = getFlag(kKvObjectFlagShowBorder) ? m_borderWidth : 0;
    // With no picture height there is only the bar to show: the height becomes the bar's, while
    // the left, top and width stay as they were.
    if (movieHeight == 0) {
        next.height = kKvPlayerControllerHeight;
    } else {
        int32_t width = int32_t(movieWidth) + 2 * border;
        int32_t height = int32_t(movieHeight) + 2 * border +
                         (getFlag(kKvPlayerFlagShowController) ? kKvPlayerControllerHeight : 0);
        // Keeps the centre in place. With old x 100 and width 200, a 320-wide movie with a border
        // of 2 needs 324, so x moves by (200 - 324) / 2 = -62 to 38, and the centre remains at
        // 200.
        next.x = Clamp16(int32_t(old.x) + (int32_t(old.width) - width) / 2);
        next.y = Clamp16(int32_t(old.y) + (int32_t(old.height) - height) / 2);
        next.width = ClampSize(width);
        next.height = ClampSize(height);
    }
    // An unchanged rectangle stops here, which spares the geometry notification and the redraw.
    if (next.x == old.x && next.y == old.y && next.width == old.width && next.height == old.height)
        return;
    // The new rectangle must be in place before layerGeometryChanged runs. The old one is kept
    // aside because the redraw needs the area the player used to cover, which m_rect no longer
    // holds.
    m_rect = next;
    layerGeometryChanged();
    if (getOpenCount() > 0)
        redrawChangedRect(old, true, true);
}

// Adds or removes the bar's height at the bottom edge while the top left stays put. As mapToLayer
// subtracts the same height when the controller flag is set, the content keeps its size when flag
// and rectangle change together.
void KvPlayer::showControllerChanged(bool grow) {
    if (m_platformPlayer == nullptr)
        return;
    KvRectangle old = m_rect;
    m_rect.height = ClampSize(int32_t(m_rect.height) + (grow ? 1 : -1) * kKvPlayerControllerHeight);
    layerGeometryChanged();
    if (getOpenCount() > 0)
        redrawChangedRect(old, true, true);
}

void KvPlayer::refresh() {
    if (getOpenCount() > 0 && getFlag(kKvObjectFlagVisible))
        redrawAll();
}

// Invalidates just the bar's own rectangle, so an update of the controller does not force the
// movie frame to be redrawn.
void KvPlayer::redrawController() {
    if (getOpenCount() == 0 || !getFlag(kKvPlayerFlagShowController))
        return;
    redrawRect(KvPlayerControllerBarRect(this));
}

// Asks the platform player for the mode in force, the one updateOffscreen sets. The initial 0
// makes the answer false when there is no platform player.
bool KvPlayer::isOffscreen() {
    uint8_t offscreen = 0;
    if (m_platformPlayer != nullptr)
        KvPlatformGetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyOffscreen,
                                    kKvPlatformPlayerPropertyTypeBool, &offscreen);
    return offscreen != 0;
}

void KvPlayer::updateOffscreen(KvDrawingContext *context) {
    if (m_platformPlayer == nullptr)
        return;
    KvObject *stack = getStack();
    // Any one of these conditions is enough to make the movie render offscreen, where draw can
    // paint its frame through the drawing context. A null context is allowed and merely leaves out
    // the test of the context's type.
    bool offscreen = (m_state & kObjectStateSelected) != 0 || getFlag(kKvPlayerFlagAlwaysBuffer) ||
                     (stack != nullptr && (stack->getState() & kStackStateOffscreenPlayers) != 0) ||
                     (context != nullptr && context->getType() != 0) ||
                     getEffectiveTool() != kToolBrowse;
    uint8_t value = offscreen ? 1 : 0;
    KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyOffscreen, kKvPlatformPlayerPropertyTypeBool,
                                &value);
}

void KvPlayer::layerToolChanged(uint32_t tool) {
    // The base class handles the change first. The movie then keeps its state under the browse and
    // help tools, while a change to another tool pauses it.
    KvControl::layerToolChanged(tool);
    if (tool != kToolBrowse && tool != kToolHelp)
        setPaused(true);
}

namespace {

// The frame scaled into the rectangle; black when the platform has none.
void DrawFrame(KvDrawingContext *context, KvPlatformPlayerRef player, const KvRectangle &content) {
    KvGAffineTransform device = context->getDeviceTransform();
    // The lengths of the transformed unit vectors give the device scale on each axis, and stay
    // correct when the transform also rotates. A scale of 0 is replaced by 1 below.
    double xScale = std::hypot(device.a, device.b), yScale = std::hypot(device.c, device.d);
    KvPlatformPlayerBitmapSize size{uint32_t(std::lround(content.width * (xScale > 0 ? xScale : 1))),
                                    uint32_t(std::lround(content.height * (yScale > 0 ? yScale : 1)))};
    KvImageBitmap *bitmap = nullptr;
    KvGImageRef image = nullptr;
    // The image is made while the bitmap is locked, and the unlock follows whether or not that
    // worked. An empty size, a failed lock and a failed conversion all leave image null and lead
    // to the black fill.
    if (size.width > 0 && size.height > 0 && KvPlatformLockPlayerBitmap(player, size, bitmap)) {
        if (!KvImageBitmapToGImage(bitmap, true, image))
            image = nullptr;
        KvPlatformUnlockPlayerBitmap(player, bitmap);
    }
    if (image == nullptr) {
        context->setForeground(context->getBlack());
        context->fillRect(content, false);
        return;
    }
    KvImageDescriptor descriptor{};
    descriptor.flags = kKvImageDescriptorHasTransform;
    // Maps device-sized pixels back to content units. At scale 1.5 a content width of 101 asks for
    // lround(151.5) = 152 pixels, and 101 / 152 brings them back to exactly 101, so rounding the
    // size leaves no gap at the edge.
    descriptor.transform = KvGAffineTransform{float(content.width) / float(size.width), 0, 0,
                                              float(content.height) / float(size.height), 0, 0};
    descriptor.filter = 1;
    descriptor.image = image;
    context->drawImage(descriptor, 0, 0, uint16_t(std::min<uint32_t>(size.width, 65535)),
                       uint16_t(std::min<uint32_t>(size.height, 65535)), content.x, content.y);
    KvGImageRelease(image);
}

} // namespace

void KvPlayer::draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) {
    // An isolated draw leaves opacity, ink, begin and end alone. A sprite draw still opens its own
    // layer, but keeps the opacity and ink already set on the context.
    if (!isolated) {
        if (!sprite) {
            // Converts a percentage to the 0 to 255 range, rounding down: 100 gives 255 and 50
            // gives 127.
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() != nullptr) {
            // When the effects layer does not begin, nothing is drawn and end is not called, so
            // end stays paired with a begin that succeeded.
            if (!context->beginWithEffects(getBitmapEffects(), m_rect))
                return;
        } else {
            context->begin(false);
        }
    }
    if (g_lookAndFeel == kKvLookMotif && getStateFlag(kKvObjectStateFocused))
        drawFocusBorder(context, dirty);
    // The frame is painted here only in offscreen mode; otherwise this function puts nothing in
    // the content area.
    if (m_platformPlayer != nullptr && hasMovie() && isOffscreen())
        DrawFrame(context, m_platformPlayer, getContentRect());
    if (getFlag(kKvPlayerFlagShowController))
        KvPlayerControllerDraw(this, context);
    // The border goes on last, over whatever the frame and the controller painted along the edges.
    if (getFlag(kKvObjectFlagShowBorder)) {
        if (getFlag(kKvObjectFlagThreeD))
            draw3DBorder(context, m_rect, 2, m_borderWidth);
        else
            drawBorder(context, m_rect, m_borderWidth);
    }
    if (!isolated)
        context->end();
}
