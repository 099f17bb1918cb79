// Replay of a recorded card: marks the device draws go to it, every other
// mark becomes a raster band holding everything drawn up to and including
// it, so the output stays layered as the card drew it.
#include "engine/core/geometry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/services/printing/recording_context.h"
#include "graphics/drawing/graphics_context.h"
#include "graphics/kv_g_image.h"

namespace {

constexpr KvInk kInkSrcCopy = 3;

bool IsEmpty(const KvRectangle &rect) {
    return rect.width == 0 || rect.height == 0;
}

void ApplyState(KvDrawingContext *target, const KvMark *mark) {
    if (const KvStrokeState *stroke = mark->stroke) {
        if (stroke->dashCount > 0)
            target->setDashes(stroke->dashOffset, stroke->dashes, stroke->dashCount);
        target->setLineAttributes(uint16_t(stroke->width), uint16_t(stroke->style), uint16_t(stroke->cap),
                                  uint16_t(stroke->join));
    }
    if (const KvFillState *fill = mark->fill) {
        target->setForeground(fill->color);
        target->setFillStyle(uint16_t(fill->style), fill->pattern, fill->patternX, fill->patternY);
        target->setGradient(fill->gradient);
        target->setQuality(fill->gradient != nullptr ? kKvQualityAntialiased : 0);
    }
}

void DrawMark(KvDrawingContext *target, KvMark *mark) {
    bool stroked = mark->stroke != nullptr;
    switch (mark->kind) {
    case kKvMarkLine: {
        auto *line = static_cast<KvLineMark *>(mark);
        target->drawLine(line->x1, line->y1, line->x2, line->y2);
        return;
    }
    case kKvMarkPoints: {
        auto *points = static_cast<KvPointsMark *>(mark);
        if (stroked)
            target->drawLines(points->points, points->count, points->closed);
        else
            target->fillPolygon(points->points, points->count);
        return;
    }
    case kKvMarkText: {
        auto *text = static_cast<KvTextMark *>(mark);
        if (text->background != nullptr)
            target->setBackground(text->background->color);
        target->drawTextSubstring(text->x, text->y, text->text, text->range, text->font, text->background != nullptr,
                                  text->split, text->direction);
        return;
    }
    case kKvMarkRectangle: {
        auto *rect = static_cast<KvRectangleMark *>(mark);
        if (stroked)
            target->drawRect(rect->rect, rect->inside);
        else
            target->fillRect(rect->rect, rect->inside);
        return;
    }
    case kKvMarkRoundRectangle: {
        auto *rect = static_cast<KvRoundRectangleMark *>(mark);
        if (stroked)
            target->drawRoundRect(rect->rect, rect->radius, rect->inside);
        else
            target->fillRoundRect(rect->rect, rect->radius, rect->inside);
        return;
    }
    case kKvMarkArc: {
        auto *arc = static_cast<KvArcMark *>(mark);
        if (!stroked)
            target->fillArc(arc->rect, arc->start, arc->angle, arc->inside);
        else if (arc->segment)
            target->drawSector(arc->rect, arc->start, arc->angle, arc->inside);
        else
            target->drawArc(arc->rect, arc->start, arc->angle, arc->inside);
        return;
    }
    case kKvMarkImage: {
        auto *image = static_cast<KvImageMark *>(mark);
        target->drawImage(image->image, image->sx, image->sy, image->sw, image->sh, image->dx, image->dy);
        return;
    }
    case kKvMarkPicture: {
        auto *picture = static_cast<KvPictureMark *>(mark);
        target->drawRawData(picture->data, picture->length, false, picture->source, picture->destination);
        return;
    }
    case kKvMarkPath: {
        auto *path = static_cast<KvPathMark *>(mark);
        if (stroked)
            target->drawPath(path->path);
        else
            target->fillPath(path->path, path->evenOdd);
        return;
    }
    default:
        // Links leave no pixels.
        return;
    }
}

} // namespace

bool KvRecordingContext::renderMark(KvDrawingContext *target, KvMark *mark, KvMark *stop, const KvRectangle &band) {
    KvRectangle clip = KvRectangleIntersect(mark->clip, band);
    if (IsEmpty(clip))
        return false;
    bool reached = mark == stop;
    if (mark->kind != kKvMarkGroup) {
        ApplyState(target, mark);
        target->setClip(clip);
        DrawMark(target, mark);
        return reached;
    }
    auto *group = static_cast<KvGroupMark *>(mark);
    target->setOpacity(group->opacity);
    target->setInk(group->ink);
    target->setClip(clip);
    if (group->effects != nullptr) {
        if (!target->beginWithEffects(group->effects, group->effectRect))
            return reached;
    } else {
        target->begin(true);
    }
    target->setOpacity(255);
    target->setInk(kInkSrcCopy);
    bool childReached = false;
    for (KvMark *child = group->first; child != nullptr && !childReached; child = child->next)
        childReached = renderMark(target, child, stop, band);
    target->end();
    return reached || childReached;
}

void KvRecordingContext::renderBand(KvMark *mark) {
    KvRectangle band = mark->clip;
    if (mark->kind == kKvMarkGroup) {
        auto *group = static_cast<KvGroupMark *>(mark);
        if (group->effects != nullptr)
            band = group->effects->growRect(group->effectRect);
    }
    if (IsEmpty(band))
        return;
    KvGContextRef library = nullptr;
    KvGImageRef image = nullptr;
    if (deviceBeginBand(band, library) && library != nullptr) {
        {
            KvGraphicsContext context(library);
            context.setInk(kInkSrcCopy);
            context.setOpacity(255);
            context.clearClip();
            for (KvMark *each = m_root->first; each != nullptr; each = each->next)
                if (renderMark(&context, each, mark, band))
                    break;
        }
        if (!KvGContextCopyImage(library, &image))
            image = nullptr;
    }
    deviceEndBand(band, image);
    if (image != nullptr)
        KvGImageRelease(image);
    // The image shares the context's pixels.
    if (library != nullptr)
        KvGContextRelease(library);
}

void KvRecordingContext::replayGroup(KvGroupMark *group) {
    for (KvMark *mark = group->first; mark != nullptr; mark = mark->next) {
        if (deviceCanDraw(mark))
            deviceDraw(mark);
        else
            renderBand(mark);
    }
}

void KvRecordingContext::replayToDevice() {
    if (m_root != nullptr)
        replayGroup(m_root);
}
