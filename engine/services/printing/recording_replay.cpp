// Replay of a recorded card: marks the device draws go to it, every other
// mark becomes a raster band holding everything drawn up to and including
// it, so the output stays layered as the card drew it.
#include "engine/core/geometry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/services/printing/recording_context.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_image.h"

namespace {

// Walks the recorded list in order and sends its marks to the device or into raster bands.
// replayGroup makes that choice mark by mark; renderBand starts again at the root's first mark and
// draws through renderMarks up to the wanted one, clipped to the band. renderOne does the work for
// one mark, opening groups by recursion, while applyState and applyInset bring the target to the
// mark's state before DrawMark. The m_replay fields remember what the target was last given, so
// they have to be forgotten wherever the target changes or a layer may have altered its state.
constexpr KvInk kInkSrcCopy = 3;
constexpr KvInk kInkBlendSrcOver = 29;

bool IsEmpty(const KvRectangle &rect) {
    return rect.width == 0 || rect.height == 0;
}

bool SameRectangle(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Touching edges count as inside: with an outer width of 100 from x 0, an inner rectangle at x 90
// may be 10 wide but not 11.
bool Contains(const KvRectangle &outer, const KvRectangle &inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// An image drawn pixel for pixel covers only its destination: when both
// clips hold that, the target's clip gives the same pixels as the mark's
// (setting a clip costs more than drawing a small image).
bool DrawsInside(const KvMark *mark, const KvRectangle &clip, const KvRectangle &applied) {
    if (mark->kind != kKvMarkImage)
        return false;
    const auto *image = static_cast<const KvImageMark *>(mark);
    const KvImageDescriptor &d = image->image;
    // Flags or scales that could put pixels outside sw by sh at dx, dy rule the shortcut out. A
    // scale of 0 counts the same as 1.
    if ((d.flags & (kKvImageDescriptorHasTransform | kKvImageDescriptorHasCenter)) != 0 ||
        (d.xScale != 0 && d.xScale != 1) || (d.yScale != 0 && d.yScale != 1))
        return false;
    KvRectangle covered = {image->dx, image->dy, image->sw, image->sh};
    // Both clips must hold the image. With a mark clip 100 wide and an applied clip 200 wide, both
    // from x 0, an image spanning 10 to 30 passes, but one spanning 90 to 110 needs the mark's own
    // clip to cut it.
    return Contains(clip, covered) && Contains(applied, covered);
}

void DrawMark(KvDrawingContext *target, KvMark *mark) {
    // The kind alone does not tell an outline from a filled shape; the presence of a stroke state
    // does.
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
        // The background state doubles as the opaque flag: without one the text is drawn
        // transparent and the target's background colour is left alone.
        if (text->background != nullptr)
            target->setBackground(text->background->color);
        target->drawTextSubstring(text->x, text->y, text->text, text->range, text->font, text->background != nullptr,
                                  text->split, text->direction);
        return;
    }
    case kKvMarkRectangle: {
        auto *rect = static_cast<KvRectangleMark *>(mark);
        // The target learns only whether to keep inside, not by how much. The amount is its
        // current line width, which applyState sets for outlines and applyInset for fills, so both
        // must have run before this.
        if (stroked)
            target->drawRect(rect->rect, rect->inset != 0);
        else
            target->fillRect(rect->rect, rect->inset != 0);
        return;
    }
    case kKvMarkRoundRectangle: {
        auto *rect = static_cast<KvRoundRectangleMark *>(mark);
        if (stroked)
            target->drawRoundRect(rect->rect, rect->radius, rect->inset != 0);
        else
            target->fillRoundRect(rect->rect, rect->radius, rect->inset != 0);
        return;
    }
    case kKvMarkArc: {
        auto *arc = static_cast<KvArcMark *>(mark);
        if (!stroked)
            target->fillArc(arc->rect, arc->start, arc->angle, arc->inset != 0);
        else if (arc->segment)
            target->drawSector(arc->rect, arc->start, arc->angle, arc->inset != 0);
        else
            target->drawArc(arc->rect, arc->start, arc->angle, arc->inset != 0);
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
    case kKvMarkTheme: {
        auto *theme = static_cast<KvThemeMark *>(mark);
        target->drawTheme(theme->part, theme->record);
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
    // Groups do not get here, because renderOne handles them before calling DrawMark.
    default:
        // Links leave no pixels.
        return;
    }
}

} // namespace

// Marks share states until one changes: what the target already has from
// the mark before is not set again.
void KvRecordingContext::applyState(KvDrawingContext *target, const KvMark *mark, const KvRectangle &clip) {
    // Taken before m_replayTarget is updated, because the clip test at the end needs it too:
    // m_replayClip is not reset for a new target and means nothing until setClip has run once.
    bool known = target == m_replayTarget;
    if (!known) {
        m_replayTarget = target;
        m_replayStroke = nullptr;
        m_replayFill = nullptr;
    }
    if (const KvStrokeState *stroke = mark->stroke; stroke != nullptr && stroke != m_replayStroke) {
        // A stroke without dashes clears those of the stroke before it.
        if (stroke->dashCount > 0 || (m_replayStroke != nullptr && m_replayStroke->dashCount > 0))
            target->setDashes(stroke->dashOffset, stroke->dashes, stroke->dashCount);
        target->setLineAttributes(uint16_t(stroke->width), uint16_t(stroke->style), uint16_t(stroke->cap),
                                  uint16_t(stroke->join));
        if (stroke->miterLimit > 0)
            target->setMiterLimit(stroke->miterLimit);
        m_replayStroke = stroke;
    }
    if (const KvFillState *fill = mark->fill; fill != nullptr && fill != m_replayFill) {
        const KvFillState *last = m_replayFill;
        target->setForeground(fill->color);
        // A fill that differs only in colour costs one setForeground call. After a reset there is
        // no last fill, so style, pattern, gradient and quality are all set, clearing whatever the
        // target held.
        if (last == nullptr || last->style != fill->style || last->pattern != fill->pattern ||
            last->patternX != fill->patternX || last->patternY != fill->patternY)
            target->setFillStyle(uint16_t(fill->style), fill->pattern, fill->patternX, fill->patternY);
        if (last == nullptr || last->gradient != fill->gradient) {
            target->setGradient(fill->gradient);
            target->setQuality(fill->gradient != nullptr ? kKvQualityAntialiased : 0);
        }
        m_replayFill = fill;
    }
    // When DrawsInside lets the old clip stand, m_replayClip must keep its value too, since it
    // records what the target really has and not what the mark asked for.
    if (known && (SameRectangle(clip, m_replayClip) || DrawsInside(mark, clip, m_replayClip)))
        return;
    target->setClip(clip);
    m_replayClip = clip;
}

// A fill kept inside its bounds is inset by the stroke width it was drawn
// with, which the target must have too.
void KvRecordingContext::applyInset(KvDrawingContext *target, const KvMark *, int16_t inset) {
    if (inset == 0)
        return;
    uint16_t width, style, cap, join;
    // A filled mark has no stroke to compare with, so the target is asked for its width, and its
    // style, cap and join are passed back unchanged.
    target->getLineAttributes(width, style, cap, join);
    if (width == uint16_t(inset))
        return;
    target->setLineAttributes(uint16_t(inset), style, cap, join);
    // The target no longer matches the remembered stroke. If a 1 wide stroke was in force and a
    // fill needed an inset of 4, the next mark sharing that stroke would otherwise be drawn 4
    // wide.
    m_replayStroke = nullptr;
}

bool KvRecordingContext::renderMark(KvDrawingContext *target, KvMark *mark, KvMark *stop, const KvRectangle &band) {
    forgetAppliedState();
    bool reached = renderOne(target, mark, stop, band);
    forgetAppliedState();
    return reached;
}

bool KvRecordingContext::renderMarks(KvDrawingContext *target, KvMark *stop, const KvRectangle &band) {
    // States are recognised by the target's address. The contexts renderBand makes are locals, so
    // a later one may sit where an earlier one did and would be taken as already set up.
    forgetAppliedState();
    bool reached = false;
    // Without a root group nothing is drawn and the result is false. A null stop matches no mark,
    // so the whole list is drawn.
    for (KvMark *mark = m_root != nullptr ? m_root->first : nullptr; mark != nullptr && !reached; mark = mark->next)
        reached = renderOne(target, mark, stop, band);
    forgetAppliedState();
    return reached;
}

// The stop mark is itself drawn, and a true result ends the loops at all nesting levels. With A, a
// group of B and C, then D, stopping at C draws A, B and C but not D; stopping at the group draws
// all its children.
bool KvRecordingContext::renderOne(KvDrawingContext *target, KvMark *mark, KvMark *stop, const KvRectangle &band) {
    KvRectangle clip = KvRectangleIntersect(mark->clip, band);
    if (IsEmpty(clip))
        return false;
    bool reached = mark == stop;
    if (mark->kind != kKvMarkGroup) {
        applyState(target, mark, clip);
        if (mark->stroke == nullptr) {
            if (mark->kind == kKvMarkRectangle)
                applyInset(target, mark, static_cast<KvRectangleMark *>(mark)->inset);
            else if (mark->kind == kKvMarkRoundRectangle)
                applyInset(target, mark, static_cast<KvRoundRectangleMark *>(mark)->inset);
            else if (mark->kind == kKvMarkArc)
                applyInset(target, mark, static_cast<KvArcMark *>(mark)->inset);
        }
        DrawMark(target, mark);
        return reached;
    }
    auto *group = static_cast<KvGroupMark *>(mark);
    // A plain layer at full opacity composites its children as drawing them
    // straight onto the target would.
    if (group->effects == nullptr && group->opacity == 255 &&
        (group->ink == kInkSrcCopy || group->ink == kInkBlendSrcOver)) {
        bool childReached = false;
        for (KvMark *child = group->first; child != nullptr && !childReached; child = child->next)
            childReached = renderOne(target, child, stop, band);
        return reached || childReached;
    }
    // A layer may leave the target's state as it found it.
    forgetAppliedState();
    // Opacity, ink and clip are set before the layer opens because they belong to the layer as a
    // whole.
    target->setOpacity(group->opacity);
    target->setInk(group->ink);
    target->setClip(clip);
    if (group->effects != nullptr) {
        if (!target->beginWithEffects(group->effects, group->effectRect))
            return reached;
    } else {
        target->begin(true);
    }
    // Children start from full opacity and plain copy. Left at 128, they would be faded once when
    // drawn and again with the layer, ending near a quarter instead of a half.
    target->setOpacity(255);
    target->setInk(kInkSrcCopy);
    bool childReached = false;
    for (KvMark *child = group->first; child != nullptr && !childReached; child = child->next)
        childReached = renderOne(target, child, stop, band);
    // Runs even when the stop mark was found among the children, so the layer is closed and the
    // part drawn so far reaches the target.
    target->end();
    forgetAppliedState();
    return reached || childReached;
}

// If the third and fifth marks of a list need bands, the first band draws marks one to three and
// the second draws one to five, each within its own area.
void KvRecordingContext::renderBand(KvMark *mark) {
    // With the mark's own clip as band, the stop mark is sure to meet the band, so renderOne gets
    // as far as comparing it.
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
    // The library context is released at the end of this method, so the device has to hand over a
    // reference it does not count on afterwards.
    if (deviceBeginBand(band, library) && library != nullptr) {
        {
            // The inner block destroys the wrapper before the image is copied from the library
            // context.
            KvGraphicsContext context(library);
            context.setInk(kInkSrcCopy);
            context.setOpacity(255);
            context.clearClip();
            renderMarks(&context, mark, band);
        }
        if (!KvGContextCopyImage(library, &image))
            image = nullptr;
    }
    // Reached even when deviceBeginBand returned false or the copy failed, so the device must
    // accept an end with a null image and no successful begin.
    deviceEndBand(band, image);
    if (image != nullptr)
        KvGImageRelease(image);
    // The image shares the context's pixels.
    if (library != nullptr)
        KvGContextRelease(library);
}

void KvRecordingContext::replayGroup(KvGroupMark *group) {
    // List order is output order, so later marks land over earlier ones. A group the device
    // declines becomes one band with all its children, which are not offered to the device one by
    // one.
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
