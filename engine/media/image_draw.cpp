// Drawing an image: its display transform (angle, flips, fit), the choice of
// a resampled copy for "best", the descriptor handed to the drawing
// context, the placeholder, icons, lending the picture as a bitmap, the
// hit-test shape and mask test, patterns, and rotating bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_rep.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_drawing_render.h"

namespace {

KvGAffineTransform Identity() { return KvGAffineTransformMakeIdentity(); }

// The comparison is exact: a scale even slightly off 1 sends lockBitmap down its rendering path.
bool IsIdentity(const KvGAffineTransform &t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// The larger of the two row sums of the matrix, used as the pixel density to ask a frame for.
// Scaling by 2 across and 0.5 down gives 2; a plain quarter turn gives 1.
float DensityOf(const KvGAffineTransform &t) {
    return std::max(std::fabs(t.a) + std::fabs(t.c), std::fabs(t.b) + std::fabs(t.d));
}

// Moves the centre to the origin, mirrors, and moves back, so the picture stays on its own area.
// Bit 1 mirrors across and bit 2 mirrors down: with a width of 100 and flips 1, x = 10 goes to
// -40, then 40, then 90.
KvGAffineTransform FlipTransform(uint8_t flips, float w, float h) {
    KvGAffineTransform t = KvGAffineTransformMakeTranslation(-w / 2, -h / 2);
    t = KvGAffineTransformScale(t, (flips & 1) != 0 ? -1 : 1, (flips & 2) != 0 ? -1 : 1);
    return KvGAffineTransformTranslate(t, w / 2, h / 2);
}

} // namespace

// Rebuilds the mapping from picture units to the image's rectangle. An angle takes precedence,
// then a size that differs from the picture's, then flips alone. With an angle and no locked
// location it may also change m_rect, so read the rectangle again after calling it.
void KvImage::updateTransform() {
    uint32_t w = 0, h = 0;
    // Without a picture the rectangle stands in for its size, so the size test below finds no
    // difference.
    if (!getPictureGeometry(w, h)) {
        w = m_rect.width;
        h = m_rect.height;
    }
    bool sizeDiffers = w != m_rect.width || h != m_rect.height;
    if (m_angle != 0) {
        double theta = m_angle * M_PI / 180.0;
        // The box that encloses the turned picture: 100 by 50 at 30 degrees needs 25 + 86.6 across
        // and 50 + 43.3 down, so 112 by 94.
        double s = std::fabs(std::sin(theta)), c = std::fabs(std::cos(theta));
        // cos 90 degrees is not exactly 0 in doubles: quarter turns must not round up.
        int32_t W = int32_t(std::ceil(h * s + w * c - 1e-9)), H = int32_t(std::ceil(w * s + h * c - 1e-9));
        KvGAffineTransform t = KvGAffineTransformMakeTranslation(-float(w) / 2, -float(h) / 2);
        t = KvGAffineTransformRotate(t, -float(m_angle));
        // Mirroring comes after the turn, so it flips the already rotated picture, still centred
        // on the origin.
        if (m_flips != 0)
            t = KvGAffineTransformScale(t, (m_flips & 1) != 0 ? -1 : 1, (m_flips & 2) != 0 ? -1 : 1);
        t = KvGAffineTransformTranslate(t, float(W) / 2, float(H) / 2);
        // A locked image keeps its rectangle, so the turned box is squeezed into it. Setting W and
        // H to the rectangle's size then skips the resize below.
        if (getFlag(kKvObjectFlagLockLocation)) {
            if (W > 0 && H > 0)
                t = KvGAffineTransformScale(t, float(m_rect.width) / float(W), float(m_rect.height) / float(H));
            W = m_rect.width;
            H = m_rect.height;
        }
        m_transform = t;
        m_hasTransform = true;
        if (W != m_rect.width || H != m_rect.height) {
            KvRectangle rect = m_rect;
            int16_t oldWidth = int16_t(m_rect.width), oldHeight = int16_t(m_rect.height);
            // Keeps the centre in place, with a correction for odd to even sizes so that rounding
            // doesn't make the image creep. From width 101 to 60, x moves by 1 + 20 = 21; back
            // from 60 to 101 it moves by -21, to where it began.
            rect.x = int16_t(rect.x + (oldWidth & 1 & ~W) + ((oldWidth - W) >> 1));
            rect.y = int16_t(rect.y + (oldHeight & 1 & ~H) + ((oldHeight - H) >> 1));
            // The limit of 32767 lets the width and height survive the int16_t casts above on the
            // next turn.
            rect.width = uint16_t(std::clamp<int32_t>(W, 0, 32767));
            rect.height = uint16_t(std::clamp<int32_t>(H, 0, 32767));
            setRectAndRedraw(rect, true);
        }
    } else if (sizeDiffers && w > 0 && h > 0) {
        // The flip is made in the picture's own size before scaling. A 100 by 50 picture in a 200
        // by 200 rectangle gets a = 2 and d = 4, and flipping across makes a = -2, which is how
        // later code recognises a flip.
        KvGAffineTransform t = m_flips != 0 ? FlipTransform(m_flips, float(w), float(h)) : Identity();
        m_transform = KvGAffineTransformScale(t, float(m_rect.width) / float(w), float(m_rect.height) / float(h));
        m_hasTransform = true;
    } else if (m_flips != 0) {
        m_transform = FlipTransform(m_flips, float(w), float(h));
        m_hasTransform = true;
    } else {
        // m_transform keeps its old contents here, so readers have to check m_hasTransform first.
        m_hasTransform = false;
    }
    if (m_resampledRep != nullptr) {
        // The resampled copy has size and flips baked into its pixels, so it is dropped as soon as
        // the size, a flip or the source rep differs, or the picture is turned.
        bool keep = m_hasTransform && m_transform.b == 0 && m_transform.c == 0 &&
                    KvImageRepIsResampledAs(m_resampledRep, m_rect.width, m_rect.height, m_transform.a < 0,
                                            m_transform.d < 0, m_rep);
        if (!keep) {
            KvImageRepRelease(m_resampledRep);
            m_resampledRep = nullptr;
        }
    }
}

namespace {

// The picture's GIF, JPEG or PNG bytes as it keeps them, for a printer that
// can embed them; the format comes from the bytes' signature.
void AddEncodedBytes(KvCachedImageRep *rep, KvImageDescriptor &x_descriptor) {
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    // Four bytes are the least the signature tests below can read.
    if (rep == nullptr || rep->getKind() != kKvImageRepKindData || !KvImageRepGetBytes(rep, bytes, length) ||
        bytes == nullptr || length < 4)
        return;
    int32_t format = memcmp(bytes, "\x89PNG", 4) == 0 ? 1
                     : memcmp(bytes, "GIF8", 4) == 0  ? 2
                     : bytes[0] == 0xFF && bytes[1] == 0xD8 ? 3
                                                            : 0;
    if (format == 0)
        return;
    // The bytes are borrowed from the rep, not copied, so the descriptor is good only as long as
    // the rep keeps them.
    x_descriptor.encodedBytes = bytes;
    x_descriptor.encodedLength = length;
    x_descriptor.encodedFormat = format;
}

// Plays a drawing's data over its whole geometry, placed by the transform;
// the object's foreground serves the drawing's caller paint.
void RenderDrawing(KvGContextRef context, KvCachedImageRep *rep, KvObject *object,
                   const KvGAffineTransform &transform) {
    const uint8_t *bytes = nullptr;
    uint32_t length = 0, width = 0, height = 0;
    if (!KvImageRepGetBytes(rep, bytes, length) || !rep->getGeometry(width, height))
        return;
    KvGPaintRef paint = nullptr;
    // A missing foreground isn't an error: the drawing is played without a caller paint.
    if (!KvObjectGetForegroundPaint(object, paint))
        paint = nullptr;
    KvGRectangle whole{0, 0, float(width), float(height)};
    // The save and restore keep the added transform out of the caller's context, which drawPicture
    // goes on using.
    KvGContextSave(context);
    KvGContextConcatCTM(context, transform);
    KvGContextBegin(context, false);
    KvGDrawingRender(context, bytes, length, whole, whole, paint);
    KvGContextEnd(context);
    KvGContextRestore(context);
    KvGPaintRelease(paint);
}

} // namespace

// Picks what to draw and the transform that goes with it, and fails only when there is no picture.
// The result still belongs to this image, and a later updateTransform may release a resampled
// copy. The choice relies on m_transform being up to date.
bool KvImage::chooseRepForDrawing(KvCachedImageRep *&r_rep, bool &r_hasTransform, KvGAffineTransform &r_transform) {
    if (m_rep == nullptr)
        return false;
    KvRectangle centre{};
    // A resampled copy can stand in only for plain scaling and mirroring: turned pictures,
    // stretched centres and drawings go through the transform instead.
    if (m_hasTransform && m_transform.b == 0 && m_transform.c == 0 && m_resizeQuality == 2 && !getCenterRect(centre) &&
        m_rect.width > 0 && m_rect.height > 0 && m_rep->getKind() != kKvImageRepKindDrawing) {
        bool flipH = m_transform.a < 0, flipV = m_transform.d < 0;
        // An existing copy that still fits is used again. If making a new one fails, the old one
        // stays, but the second test turns it down and the original is drawn with its transform.
        if (!KvImageRepIsResampledAs(m_resampledRep, m_rect.width, m_rect.height, flipH, flipV, m_rep)) {
            KvCachedImageRep *made = nullptr;
            if (KvImageRepCreateResampled(m_rect.width, m_rect.height, flipH, flipV, m_rep, made)) {
                KvImageRepRelease(m_resampledRep);
                m_resampledRep = made;
            }
        }
        if (KvImageRepIsResampledAs(m_resampledRep, m_rect.width, m_rect.height, flipH, flipV, m_rep)) {
            r_rep = m_resampledRep;
            // Scaling and flips are already in the copy's pixels, so applying the transform as
            // well would do them twice.
            r_hasTransform = false;
            r_transform = Identity();
            return true;
        }
    }
    r_rep = m_rep;
    r_hasTransform = m_hasTransform;
    r_transform = m_hasTransform ? m_transform : Identity();
    return true;
}

// Leaves the context with a white background and solid fill, whatever it had before.
void KvImage::drawPlaceholder(KvDrawingContext *context, const KvRectangle &rectangle) {
    setDrawingForeground(context, 1, false);
    context->setBackground(context->getGray());
    context->setFillStyle(kKvFillStyleOpaqueStippled, nullptr, 0, 0);
    context->fillRect(rectangle, false);
    context->setBackground(context->getWhite());
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
}

// Draws a part of the image, given in the image's own coordinates, into a destination that may
// have another size; the difference becomes an extra scale of dw / sw by dh / sh.
void KvImage::drawPicture(KvDrawingContext *context, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx,
                          int32_t dy, int32_t dw, int32_t dh) {
    // Clamped because the rectangle's fields are 16 bits wide: a dx of 40000 would otherwise wrap
    // to -25536.
    KvRectangle destination{int16_t(std::clamp(dx, -32768, 32767)), int16_t(std::clamp(dy, -32768, 32767)),
                            uint16_t(std::clamp(dw, 0, 65535)), uint16_t(std::clamp(dh, 0, 65535))};
    if (m_rep == nullptr) {
        // An image that names a file but has no picture shows the placeholder, while an empty
        // image draws nothing.
        if (m_fileName != nullptr && !KvStringIsEmpty(m_fileName))
            drawPlaceholder(context, destination);
        return;
    }
    updateTransform();
    uint32_t gw = 0, gh = 0;
    // This also turns away a zero sw or sh, which are divisors further down.
    if (!m_rep->getGeometry(gw, gh) || sw <= 0 || sh <= 0) {
        drawPlaceholder(context, destination);
        return;
    }
    if (m_rep->getKind() == kKvImageRepKindDrawing) {
        KvGAffineTransform t = m_hasTransform ? m_transform : Identity();
        if (sw != dw || sh != dh)
            t = KvGAffineTransformScale(t, float(dw) / float(sw), float(dh) / float(sh));
        t = KvGAffineTransformTranslate(t, float(dx), float(dy));
        KvGContextRef gcontext = context->lockGContext();
        KvGContextSave(gcontext);
        if (sx != 0 && sy != 0)
            KvGContextClipToRect(gcontext, KvGRectangle{float(dx), float(dy), float(sw), float(sh)});
        RenderDrawing(gcontext, m_rep, this, t);
        KvGContextRestore(gcontext);
        context->unlockGContext(gcontext);
    } else {
        KvCachedImageRep *rep = nullptr;
        bool transformed = false;
        KvGAffineTransform t = Identity();
        // A printer gets the picture as it is kept, not a screen resample.
        bool printing = context->getType() == kKvDrawingContextTypePrinter;
        if (printing) {
            rep = m_rep;
            transformed = m_hasTransform;
            t = m_hasTransform ? m_transform : Identity();
        } else {
            // The result can be ignored, as the call fails only without m_rep and that was ruled
            // out above.
            chooseRepForDrawing(rep, transformed, t);
        }
        if (sw != dw || sh != dh) {
            // The flag has to be set here, because a resampled copy comes back marked as not
            // transformed and this scale would be ignored.
            t = KvGAffineTransformScale(t, float(dw) / float(sw), float(dh) / float(sh));
            transformed = true;
        }
        // The context's own device transform counts too, so the frame is asked for at the density
        // it will have on the device.
        float density = DensityOf(KvGAffineTransformConcat(context->getDeviceTransform(), t));
        KvImageDrawableFrame frame{};
        // A current frame past the end of the picture falls back to the first one.
        uint32_t index = rep->getFrameCount() > uint32_t(m_currentFrame) ? uint32_t(m_currentFrame) : 0;
        if (!rep->lockFrame(index, density > 0 ? density : 1.0f, frame)) {
            drawPlaceholder(context, destination);
        } else {
            KvImageDescriptor descriptor{};
            descriptor.flags = transformed ? kKvImageDescriptorHasTransform : 0;
            descriptor.transform = t;
            descriptor.filter = KvImageFilterForQuality(m_resizeQuality);
            descriptor.xScale = frame.x_scale;
            descriptor.yScale = frame.y_scale;
            descriptor.image = frame.image;
            if (printing)
                AddEncodedBytes(rep, descriptor);
            KvRectangle centre{};
            if (getCenterRect(centre)) {
                descriptor.flags |= kKvImageDescriptorHasCenter;
                descriptor.center = KvGRectangle{float(centre.x), float(centre.y), float(centre.width),
                                                 float(centre.height)};
            }
            context->drawImage(descriptor, int16_t(std::clamp(sx, -32768, 32767)),
                               int16_t(std::clamp(sy, -32768, 32767)), uint16_t(std::clamp(sw, 0, 65535)),
                               uint16_t(std::clamp(sh, 0, 65535)), destination.x, destination.y);
            // The descriptor uses the frame's image directly, so the frame stays locked until
            // drawImage has returned.
            rep->unlockFrame(index, frame);
        }
    }
    // A requested animation starts with the first drawing that gets this far. The flag is cleared
    // for single-frame pictures too, and a timer already pending isn't scheduled twice.
    if (getStateFlag(kKvImageStateStartAnimation)) {
        if (!m_frameTimerPending && getFrameCount() > 1)
            scheduleFrame();
        m_state &= ~uint32_t(kKvImageStateStartAnimation);
    }
}

void KvImage::draw(KvDrawingContext *context, const KvRectangle &, bool isolated, bool sprite) {
    // Isolated and sprite drawing leave ink and opacity as the caller set them.
    if (!isolated && !sprite) {
        context->setInk(m_ink);
        // Turns a percentage into 0 to 255: 50 gives 127. The product is widened first because it
        // doesn't fit in 8 bits.
        context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
    }
    bool layered = false;
    if (!isolated) {
        if (getBitmapEffects() != nullptr) {
            // When this fails nothing was begun, so returning without an end is right.
            if (!context->beginWithEffects(getBitmapEffects(), m_rect))
                return;
            layered = true;
        } else if (getFlag(kKvObjectFlagShowBorder) || getStateFlag(kKvObjectStateFocused) ||
                   (m_rep != nullptr && m_rep->getKind() == kKvImageRepKindDrawing)) {
            // A border, a focus ring or a drawing adds several strokes to the picture, so they are
            // grouped between begin and end.
            context->begin(false);
            layered = true;
        }
    }
    drawPicture(context, 0, 0, m_rect.width, m_rect.height, m_rect.x, m_rect.y, m_rect.width, m_rect.height);
    // The editable rep is drawn over the picture but under the outline, border and focus ring.
    if (KvEditableImageRep *rep = KvImageEditableRep(this))
        rep->draw(context);
    if (!isolated && isMagnified())
        drawMagnifiedOutline(context);
    if (getFlag(kKvObjectFlagShowBorder)) {
        if (getFlag(kKvObjectFlagThreeD))
            draw3DBorder(context, m_rect, 0, m_borderWidth);
        else
            drawBorder(context, m_rect, m_borderWidth);
    }
    if (getStateFlag(kKvObjectStateFocused))
        drawFocusBorder(context, m_rect);
    if (layered)
        context->end();
}

// The point is the centre, and halves round down: a width of 5 at x = 10 starts at 8. Ink and
// opacity are restored afterwards, unlike in draw.
void KvImage::drawCentered(KvDrawingContext *context, int32_t x, int32_t y, bool) {
    KvInk ink = context->getInk();
    uint8_t opacity = context->getOpacity();
    context->setInk(m_ink);
    context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
    int32_t w = m_rect.width, h = m_rect.height;
    drawPicture(context, 0, 0, w, h, x - w / 2, y - h / 2, w, h);
    context->setInk(ink);
    context->setOpacity(opacity);
}

void KvImage::drawInRect(KvDrawingContext *context, const KvRectangle &r, uint32_t code) {
    int32_t w = m_rect.width, h = m_rect.height;
    int32_t dx = 0, dy = 0, dw = 0, dh = 0;
    // The code sets the two directions separately. 5, 6, 7 and 8 are the corners top left, top
    // right, bottom left and bottom right; 2 and 4 the middle of the top and bottom; 1 and 3 the
    // middle of the left and right; 9 the centre; 10 to 12 stretch to the whole rectangle. A 40 by
    // 20 image with code 8 in a 100 by 100 rectangle at 0, 0 lands at 60, 80. Other codes leave
    // the destination at zero size.
    if (code >= 1 && code <= 12) {
        switch (code) {
        case 2: case 4: case 9: dx = r.x + r.width / 2 - w / 2, dw = w; break;
        case 3: case 6: case 8: dx = r.x + r.width - w, dw = w; break;
        case 10: case 11: case 12: dx = r.x, dw = r.width; break;
        default: dx = r.x, dw = w; break;
        }
        switch (code) {
        case 1: case 3: case 9: dy = r.y + r.height / 2 - h / 2, dh = h; break;
        case 4: case 7: case 8: dy = r.y + r.height - h, dh = h; break;
        case 10: case 11: case 12: dy = r.y, dh = r.height; break;
        default: dy = r.y, dh = h; break;
        }
    }
    KvInk ink = context->getInk();
    uint8_t opacity = context->getOpacity();
    context->setInk(m_ink);
    context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
    drawPicture(context, 0, 0, w, h, dx, dy, dw, dh);
    context->setInk(ink);
    context->setOpacity(opacity);
}

// --- lending the picture ------------------------------------------------------

bool KvImage::lockBitmap(bool premultipliedAllowed, bool update, const KvPoint *size, KvImageBitmap *&r_bitmap) {
    // One loan at a time: a second call fails until unlockBitmap. How the pixels were obtained is
    // kept in the members: m_lockedSource for a rep's own bitmap, m_lockedImage for a view of an
    // image, and neither for a bitmap made here.
    if (m_lockedBitmap != nullptr)
        return false;
    if (update)
        updateTransform();
    KvCachedImageRep *rep = nullptr;
    bool transformed = false;
    KvGAffineTransform t = Identity();
    uint32_t gw = 0, gh = 0;
    if (!chooseRepForDrawing(rep, transformed, t) || !rep->getGeometry(gw, gh))
        return false;
    // Without a size the image's rectangle is used, and negative sizes count as 0.
    uint32_t target[2] = {size != nullptr ? uint32_t(std::max<int32_t>(size->x, 0)) : m_rect.width,
                          size != nullptr ? uint32_t(std::max<int32_t>(size->y, 0)) : m_rect.height};
    if (!KvImageSizeIsWithinCap(target[0], target[1]))
        return false;
    if (rep->getKind() == kKvImageRepKindDrawing) {
        KvImageBitmap *bitmap = nullptr;
        if (!KvImageBitmapCreate(target[0], target[1], bitmap))
            return false;
        // Parts the drawing doesn't cover have to come out transparent. With a zero size, or if no
        // context can be made, the blank bitmap itself is lent.
        KvImageBitmapClear(bitmap);
        KvGContextRef gcontext = nullptr;
        if (target[0] > 0 && target[1] > 0 &&
            KvGContextCreateWithPixels(target[0], target[1], bitmap->stride, bitmap->data, true, &gcontext)) {
            // The transform ends at the rectangle's size, so a target of another size needs this
            // extra step: a 100 by 50 rectangle with a 200 by 100 target scales by 2.
            if (m_rect.width > 0 && m_rect.height > 0)
                t = KvGAffineTransformScale(t, float(target[0]) / float(m_rect.width),
                                            float(target[1]) / float(m_rect.height));
            RenderDrawing(gcontext, rep, this, t);
            KvGContextRelease(gcontext);
        }
        // The context wrote straight into the pixels, so the bitmap's transparency flags have to
        // be worked out afterwards.
        KvImageBitmapCheckTransparency(bitmap);
        if (!premultipliedAllowed)
            KvImageBitmapUnpremultiply(bitmap);
        m_lockedBitmap = r_bitmap = bitmap;
        return true;
    }
    if (m_rect.width > 0 && m_rect.height > 0)
        t = KvGAffineTransformScale(t, float(target[0]) / float(m_rect.width), float(target[1]) / float(m_rect.height));
    uint32_t index = rep->getFrameCount() > uint32_t(m_currentFrame) ? uint32_t(m_currentFrame) : 0;
    KvImageDrawableFrame frame{};
    float density = DensityOf(t);
    if (!rep->lockFrame(index, density > 0 ? density : 1.0f, frame))
        return false;
    int32_t iw = KvGImageGetWidth(frame.image), ih = KvGImageGetHeight(frame.image);
    // Takes frame pixels to picture units first, then through t. A frame of 200 pixels for a
    // picture 100 wide contributes 0.5, so with a t of 2 the result is the identity and the pixels
    // can be lent as they are.
    KvGAffineTransform full = KvGAffineTransformConcat(
        t, KvGAffineTransformMakeScale(float(gw) / float(std::max(iw, 1)), float(gh) / float(std::max(ih, 1))));
    bool done = false;
    if (IsIdentity(full)) {
        // The frame's image holds premultiplied pixels, so a caller that can't take them gets the
        // rep's bitmap form. The frame is unlocked first, which is why this branch returns by
        // itself.
        if (!premultipliedAllowed) {
            rep->unlockFrame(index, frame);
            KvImageBitmap *bitmap = nullptr;
            if (!rep->lockBitmapFrame(index, density, bitmap))
                return false;
            m_lockedSource = rep;
            m_lockedBitmap = r_bitmap = bitmap;
            return true;
        }
        KvGRaster raster{};
        KvImageBitmap *view = nullptr;
        if (KvGImageGetRaster(frame.image, &raster) && KvImageBitmapFromRaster(raster, view)) {
            // The view shares the image's pixels, so the image is retained to outlast the
            // unlockFrame below.
            m_lockedImage = KvGImageRetain(frame.image);
            m_lockedBitmap = r_bitmap = view;
            done = true;
        }
    } else {
        KvImageBitmap *bitmap = nullptr;
        if (KvImageRenderTransformedBitmap(frame.image, full, KvImageFilterForQuality(m_resizeQuality), target,
                                           bitmap)) {
            if (!premultipliedAllowed)
                KvImageBitmapUnpremultiply(bitmap);
            m_lockedBitmap = r_bitmap = bitmap;
            done = true;
        }
    }
    rep->unlockFrame(index, frame);
    return done;
}

void KvImage::unlockBitmap(KvImageBitmap *bitmap) {
    // Null, a foreign bitmap or a second unlock is ignored.
    if (bitmap == nullptr || bitmap != m_lockedBitmap)
        return;
    if (m_lockedSource != nullptr) {
        // The frame number is worked out again here, so m_currentFrame must not change while a
        // rep's bitmap is on loan.
        m_lockedSource->unlockBitmapFrame(uint32_t(m_currentFrame) < m_lockedSource->getFrameCount()
                                              ? uint32_t(m_currentFrame)
                                              : 0,
                                          bitmap);
        m_lockedSource = nullptr;
    } else if (m_lockedImage != nullptr) {
        KvGImageRelease(m_lockedImage);
        m_lockedImage = nullptr;
        KvImageBitmapFreeView(bitmap);
    } else {
        KvImageBitmapFree(bitmap);
    }
    m_lockedBitmap = nullptr;
}

// The bitmap returned belongs to the caller, who frees it with KvImageBitmapFree. It fails while
// another loan is open, since it goes through lockBitmap.
bool KvImage::copyBitmap(bool premultipliedAllowed, KvImageBitmap *&r_bitmap) {
    KvImageBitmap *locked = nullptr;
    if (!lockBitmap(premultipliedAllowed, true, nullptr, locked))
        return false;
    if (m_lockedSource == nullptr && m_lockedImage == nullptr) {
        // A rendered bitmap is ours already.
        m_lockedBitmap = nullptr;
        r_bitmap = locked;
        return true;
    }
    // These pixels still belong to the rep or image, so they are copied before the loan ends.
    bool done = KvImageBitmapCopy(locked, r_bitmap);
    unlockBitmap(locked);
    return done;
}

// Gives the first frame, whatever the current one is, at density 1 and without the display
// transform. The frame isn't unlocked; the image passes to the caller, which releases it as
// installPaintToolImage does.
bool KvImage::getFrameImage(KvGImageRef &r_image) {
    if (m_rep == nullptr || m_rep->getKind() == kKvImageRepKindDrawing)
        return false;
    KvImageDrawableFrame frame{};
    if (!m_rep->lockFrame(0, 1.0f, frame))
        return false;
    r_image = frame.image;
    return true;
}

bool KvImage::createPattern(KvPattern *&r_pattern) {
    openImage();
    bool done;
    if (m_rep != nullptr) {
        updateTransform();
        done = KvPatternCreateWithImageRep(m_rep, m_hasTransform ? m_transform : Identity(),
                                           KvImageFilterForQuality(m_resizeQuality), r_pattern);
    } else {
        // An image without a picture gives a fully transparent pattern of its own size instead of
        // failing.
        KvImageBitmap *bitmap = nullptr;
        done = KvImageBitmapCreate(m_rect.width, m_rect.height, bitmap);
        if (done) {
            KvImageBitmapClear(bitmap);
            done = KvPatternCreateWithImage(KvImageBitmapGetRaster(bitmap, true), 1.0f, 0, r_pattern);
            KvImageBitmapFree(bitmap);
        }
    }
    closeImage();
    return done;
}

namespace {

// Fill patterns of objects made from the images they name.
class ImagePatternMaker final : public KvPatternMaker {
public:
    // Returns null for an object that isn't an image as well as for a failed pattern. The pointer
    // has to come back through releasePattern, which casts it to the same type.
    void *makePattern(KvObject *object) override {
        KvImage *image = KvImageCast(object);
        KvPattern *pattern = nullptr;
        if (image == nullptr || !image->createPattern(pattern))
            return nullptr;
        return pattern;
    }
    void releasePattern(void *pattern) override { KvPatternRelease(static_cast<KvPattern *>(pattern)); }
};

// Static because g_patternMaker keeps a bare pointer to it.
ImagePatternMaker s_patternMaker;

} // namespace

void KvImageInstallPatternMaker(void) { g_patternMaker = &s_patternMaker; }

// --- hit testing --------------------------------------------------------------

bool KvImage::getShape(KvObjectShape &r_shape) {
    // Kind 3 is the starting answer and stays for a pressed or focused image, a drawing, no
    // picture, or pixels that can't be lent. Kind 1 means the rectangle is opaque throughout, kind
    // 2 that the mask decides.
    r_shape.kind = 3;
    r_shape.rectangle = m_rect;
    r_shape.mask = nullptr;
    if (getStateFlag(kKvControlStatePressed) || getStateFlag(kKvObjectStateFocused) || m_rep == nullptr ||
        m_rep->getKind() == kKvImageRepKindDrawing)
        return true;
    KvImageBitmap *bitmap = nullptr;
    if (!lockBitmap(true, true, nullptr, bitmap))
        return true;
    if (bitmap->has_transparency) {
        // The bitmap stays locked as the mask until releaseShape, and until then other calls to
        // lockBitmap on this image fail.
        r_shape.kind = 2;
        r_shape.mask = bitmap;
    } else {
        r_shape.kind = 1;
        unlockBitmap(bitmap);
    }
    return true;
}

void KvImage::releaseShape(KvObjectShape &x_shape) {
    if (x_shape.kind == 2 && x_shape.mask != nullptr)
        unlockBitmap(static_cast<KvImageBitmap *>(x_shape.mask));
    x_shape.mask = nullptr;
}

bool KvImage::maskHit(const KvRectangle &probe) {
    if (!isVisible(false) && !stackShowsInvisibles())
        return false;
    // Cuts the probe to the image's rectangle; an empty overlap is a miss.
    int32_t left = std::max<int32_t>(probe.x, m_rect.x), top = std::max<int32_t>(probe.y, m_rect.y);
    int32_t right = std::min<int32_t>(probe.x + probe.width, m_rect.x + m_rect.width);
    int32_t bottom = std::min<int32_t>(probe.y + probe.height, m_rect.y + m_rect.height);
    if (left >= right || top >= bottom)
        return false;
    // A probe larger than one pixel hits on overlap alone; the pixels are looked at just for a
    // single point.
    if (probe.width > 1 || probe.height > 1)
        return true;
    // The first test checks a two-bit field of m_state for the value 2. In that state, when
    // selected, or without a picture, the whole rectangle counts.
    if ((m_state & 0x300000) == 0x200000 || getStateFlag(kKvObjectStateSelected) || m_rep == nullptr)
        return true;
    KvImageDrawableFrame frame{};
    uint32_t index = m_rep->getFrameCount() > uint32_t(m_currentFrame) ? uint32_t(m_currentFrame) : 0;
    if (!m_rep->lockFrame(index, getDensity(), frame))
        return true;
    // Goes back from the rectangle to the picture: subtract the corner, undo the transform, then
    // multiply by the frame's scale. For a 100 by 50 picture shown at 200 by 100, an offset of 50,
    // 20 becomes 25, 10, and with a frame scale of 2 it is pixel 50, 20.
    KvGPoint point{float(probe.x - m_rect.x), float(probe.y - m_rect.y)};
    if (m_hasTransform)
        point = KvGPointApplyAffineTransform(point, KvGAffineTransformInvert(m_transform));
    point.x *= frame.x_scale != 0 ? frame.x_scale : 1;
    point.y *= frame.y_scale != 0 ? frame.y_scale : 1;
    bool hit = false;
    uint32_t pixel = 0;
    // A point in the empty corner of a turned picture falls outside the frame and misses. Alpha is
    // the top byte, so a value above 0x00FFFFFF means at least a trace of opacity.
    if (point.x >= 0 && point.y >= 0 && point.x < float(KvGImageGetWidth(frame.image)) &&
        point.y < float(KvGImageGetHeight(frame.image)) &&
        KvGImageGetPixel(frame.image, int32_t(point.x), int32_t(point.y), &pixel))
        hit = pixel > 0x00FFFFFF;
    m_rep->unlockFrame(index, frame);
    return hit;
}

// --- rotation of bitmaps ------------------------------------------------------

bool KvImageBitmapRotate(const KvImageBitmap *bitmap, double angle, bool smooth, uint32_t fill,
                         KvImageBitmap *&r_bitmap) {
    // Works in two steps: whole quarter turns by moving pixels, then the remainder of at most 45
    // degrees by sampling. 100 becomes a turn of 90 and a remainder of 10. Angles up to 45 or
    // above 315 skip the first step. r_bitmap is set on success alone and is the caller's to free.
    if (bitmap == nullptr)
        return false;
    KvImageBitmap *turned = nullptr;
    uint32_t w = bitmap->width, h = bitmap->height;
    // The stride is in bytes and pixels take 4, hence the division.
    auto at = [](const KvImageBitmap *b, uint32_t x, uint32_t y) -> uint32_t & {
        return b->data[size_t(y) * (b->stride / 4) + x];
    };
    if (angle > 45 && angle <= 315) {
        // Turns of 90 and 270 swap width and height; 180 keeps them.
        bool quarter = angle <= 135 || angle > 225;
        if (!KvImageBitmapCreate(quarter ? h : w, quarter ? w : h, turned))
            return false;
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                // At 90 the top right pixel moves to the top left, which is counterclockwise; at
                // 270 the top left pixel moves to the top right.
                uint32_t p = at(bitmap, x, y);
                if (angle <= 135)
                    at(turned, y, w - 1 - x) = p;
                else if (angle <= 225)
                    at(turned, w - 1 - x, h - 1 - y) = p;
                else
                    at(turned, h - 1 - y, x) = p;
            }
        // The same pixels are there in another order, so the flags carry over.
        turned->has_transparency = bitmap->has_transparency;
        turned->has_alpha = bitmap->has_alpha;
        angle -= angle <= 135 ? 90 : angle <= 225 ? 180 : 270;
    } else if (!KvImageBitmapCopy(bitmap, turned)) {
        return false;
    }
    // Exact quarter turns end here with their colours untouched by sampling.
    if (angle == 0) {
        r_bitmap = turned;
        return true;
    }
    double theta = angle * M_PI / 180.0;
    // Sine and cosine as whole numbers of 1/256, so the loop needs no floating point: 10 degrees
    // gives 252 and 44.
    int32_t cs = int32_t(std::cos(theta) * 256), sn = int32_t(std::sin(theta) * 256);
    uint32_t sw = turned->width, sh = turned->height;
    double ac = std::fabs(std::cos(theta)), as = std::fabs(std::sin(theta));
    // The box around the tilted bitmap: 100 by 50 at 10 degrees gives 108 by 67.
    uint32_t W = uint16_t(std::ceil(sw * ac + sh * as)), H = uint16_t(std::ceil(sw * as + sh * ac));
    KvImageBitmap *out = nullptr;
    if (!KvImageBitmapCreate(W, H, out)) {
        KvImageBitmapFree(turned);
        return false;
    }
    int32_t hw = int32_t(W / 2), hh = int32_t(H / 2);
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) {
            // Runs backwards, from a place in the result to its source, so no result pixel is left
            // without a value. The source centre is sw * 128 because positions are in 1/256 pixel:
            // for a width of 100, the middle gives 12800, which is pixel 50.
            int32_t fx = int32_t(sw) * 128 + (int32_t(x) - hw) * cs - (int32_t(y) - hh) * sn;
            int32_t fy = int32_t(sh) * 128 + (int32_t(x) - hw) * sn + (int32_t(y) - hh) * cs;
            uint32_t value = fill;
            if (!smooth) {
                // The shift rounds down, for negative positions too, so a place just left of the
                // edge becomes -1 and keeps the fill.
                int32_t px = fx >> 8, py = fy >> 8;
                if (px >= 0 && py >= 0 && uint32_t(px) < sw && uint32_t(py) < sh)
                    value = at(turned, uint32_t(px), uint32_t(py));
            } else if (fx >= -256 && fy >= -256 && (fx >> 8) < int32_t(sw) && (fy >> 8) < int32_t(sh)) {
                // Blends the four neighbouring pixels, with f and g as the fractions across and
                // down. The range allowed above starts one pixel outside, so that edges fade
                // instead of ending in steps.
                int32_t px = fx >> 8, py = fy >> 8;
                uint32_t f = uint32_t(fx & 0xFF), g = uint32_t(fy & 0xFF);
                auto sample = [&](int32_t sx, int32_t sy) -> uint32_t {
                    if (sx < 0 || sy < 0)
                        return 0;
                    if (uint32_t(sx) >= sw || uint32_t(sy) >= sh)
                        return fill;
                    return at(turned, uint32_t(sx), uint32_t(sy));
                };
                auto mix = [](uint32_t a, uint32_t b, uint32_t t) {
                    // Handles two channels at once: the mask leaves 8 free bits above each, so the
                    // products don't run into each other. Values 200 and 100 with t = 128 give
                    // (200 * 127 + 100 * 128 + 128) >> 8 = 149.
                    uint32_t rb = ((a & 0x00FF00FF) * (255 - t) + (b & 0x00FF00FF) * t + 0x00800080) >> 8;
                    uint32_t ag = (((a >> 8) & 0x00FF00FF) * (255 - t) + ((b >> 8) & 0x00FF00FF) * t + 0x00800080) >> 8;
                    return (rb & 0x00FF00FF) | ((ag & 0x00FF00FF) << 8);
                };
                uint32_t top = mix(sample(px, py), sample(px + 1, py), f);
                uint32_t bottom = mix(sample(px, py + 1), sample(px + 1, py + 1), f);
                value = mix(top, bottom, g);
            }
            at(out, x, y) = value;
        }
    // Set without looking at the pixels, since the corners take the fill and smoothed edges can be
    // partly transparent.
    out->has_transparency = out->has_alpha = true;
    KvImageBitmapFree(turned);
    r_bitmap = out;
    return true;
}
