// Filling, stroking and clipping with the current path. Width 0 strokes
// are one-pixel hairlines drawn from the flattened path in device pixels
// (cairo draws nothing at width 0): each piece covers one pixel per step of
// its longer axis.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/kv_memory.h"
#include "graphics/context_internal.h"
#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_mask_filter.h"
#include "graphics/path_internal.h"

namespace {

void Consume(KvGContextRef context) {
    if (context->spare_path == nullptr && KvGPathResetForReuse(context->path))
        context->spare_path = context->path;
    else
        KvGPathRelease(context->path);
    context->path = nullptr;
}

// Draws the prepared source over the path now in cairo: bounded operators
// and full alpha fill directly; the others clip to the shape and paint.
void FillPrepared(cairo_t *cairo, int32_t mode, uint8_t alpha) {
    if (alpha == 255 && !KvGBlendModeIsUnbounded(mode)) {
        cairo_fill(cairo);
        return;
    }
    cairo_save(cairo);
    cairo_clip(cairo);
    cairo_paint_with_alpha(cairo, alpha / 255.0);
    cairo_restore(cairo);
}

// A8 coverage over the box of the path now in cairo, filled or stroked
// with cairo's current style; null when cairo fails.
cairo_surface_t *MakeCoverage(cairo_t *cairo, KvGIntegerBox box, bool stroke) {
    cairo_surface_t *coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, box.right - box.left, box.bottom - box.top);
    cairo_t *shape = cairo_create(coverage);
    cairo_path_t *path = cairo_copy_path(cairo);
    // The same user space, its device starting at the box.
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    matrix.x0 -= box.left;
    matrix.y0 -= box.top;
    cairo_set_matrix(shape, &matrix);
    cairo_append_path(shape, path);
    cairo_path_destroy(path);
    cairo_set_antialias(shape, cairo_get_antialias(cairo));
    // Curves flattened as finely as a direct fill flattens them.
    cairo_set_tolerance(shape, cairo_get_tolerance(cairo));
    cairo_set_fill_rule(shape, cairo_get_fill_rule(cairo));
    if (stroke) {
        cairo_set_line_width(shape, cairo_get_line_width(cairo));
        cairo_set_miter_limit(shape, cairo_get_miter_limit(cairo));
        cairo_set_line_join(shape, cairo_get_line_join(cairo));
        cairo_set_line_cap(shape, cairo_get_line_cap(cairo));
        int count = cairo_get_dash_count(cairo);
        std::vector<double> dashes(size_t(count > 0 ? count : 1));
        double offset = 0;
        cairo_get_dash(cairo, dashes.data(), &offset);
        cairo_set_dash(shape, dashes.data(), count, offset);
        cairo_stroke(shape);
    } else {
        cairo_fill(shape);
    }
    cairo_destroy(shape);
    cairo_surface_flush(coverage);
    if (cairo_surface_status(coverage) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(coverage);
        return nullptr;
    }
    return coverage;
}

// The shape's coverage over the clip (stippled when asked) laid on as a
// mask: for stippled paints, and for strokes under unbounded operators,
// which cairo cannot clip to.
bool DrawThroughCoverage(KvGContextRef context, uint8_t alpha, bool stroke, bool stippled) {
    cairo_t *cairo = context->cairo;
    KvGIntegerBox box = KvGContextGetAbsoluteClipBox(context);
    if (box.right <= box.left || box.bottom <= box.top)
        return true;
    cairo_surface_t *coverage = MakeCoverage(cairo, box, stroke);
    if (coverage == nullptr)
        return false;
    bool made = true;
    if (stippled) {
        KvGMask source = {cairo_image_surface_get_data(coverage), box,
                          uint32_t(cairo_image_surface_get_stride(coverage)), kKvGMaskFormatByte};
        KvGMask pattern = {};
        made = KvGStippleMaskFilterApply(source, &pattern);
        if (made) {
            // Back into the surface cairo masks with.
            uint8_t *data = cairo_image_surface_get_data(coverage);
            int stride = cairo_image_surface_get_stride(coverage);
            for (int32_t y = 0; y < box.bottom - box.top; y++)
                std::memcpy(data + size_t(y) * stride, pattern.pixels + size_t(y) * pattern.row_bytes,
                            size_t(box.right - box.left));
            cairo_surface_mark_dirty(coverage);
        }
        KvMemoryDeallocate(pattern.pixels);
    }
    if (made)
        KvGContextPaintThroughCoverage(cairo, context->state->blend_mode, box, coverage, alpha);
    cairo_surface_destroy(coverage);
    return made;
}

bool DoFill(KvGContextRef context) {
    uint8_t alpha;
    bool none;
    cairo_t *cairo = context->cairo;
    if (!KvGContextPrepareFill(context, &alpha, &none))
        return false;
    if (none)
        return true;
    cairo_new_path(cairo);
    KvGPathAppendToCairo(context->path, cairo);
    if (context->state->fill_stippled == 1)
        return DrawThroughCoverage(context, alpha, false, true);
    FillPrepared(cairo, context->state->blend_mode, alpha);
    return true;
}

// Dash intervals cairo can take (odd counts doubled); false when they are
// rejected (a negative or non-finite length, or a zero total).
bool DashIntervals(const KvGDashes *dashes, std::vector<double> &intervals) {
    intervals.clear();
    if (dashes == nullptr || dashes->count == 0)
        return true;
    double total = 0;
    for (uint32_t k = 0; k < dashes->count; k++) {
        if (!(dashes->lengths[k] >= 0) || !std::isfinite(dashes->lengths[k]))
            return false;
        total += dashes->lengths[k];
    }
    if (!(total > 0) || !std::isfinite(dashes->phase))
        return false;
    uint32_t copies = dashes->count % 2 != 0 ? 2 : 1;
    for (uint32_t c = 0; c < copies; c++)
        for (uint32_t k = 0; k < dashes->count; k++)
            intervals.push_back(dashes->lengths[k]);
    return true;
}

struct DeviceSegment {
    double x0, y0, x1, y1;
    // An undashed segment of the path, not a dash.
    bool whole;
};

// A dash covers one pixel per step of its longer axis. A whole segment
// reaches half a pixel past both ends as well, so its end pixels are lit;
// those are all wound the same way (longer axis increasing), so where they
// meet the one fill of them lights a pixel once.
void AddHairPiece(cairo_t *cairo, const DeviceSegment &piece) {
    DeviceSegment s = piece;
    bool vertical = std::fabs(s.y1 - s.y0) > std::fabs(s.x1 - s.x0);
    double ex = 0, ey = 0;
    if (s.whole) {
        if (vertical ? s.y1 < s.y0 : s.x1 < s.x0) {
            std::swap(s.x0, s.x1);
            std::swap(s.y0, s.y1);
        }
        ex = vertical ? 0 : 0.5;
        ey = vertical ? 0.5 : 0;
    }
    double ox = vertical ? (s.whole ? -0.5 : 0.5) : 0, oy = vertical ? 0 : 0.5;
    double x0 = s.x0 - ex, y0 = s.y0 - ey, x1 = s.x1 + ex, y1 = s.y1 + ey;
    cairo_move_to(cairo, x0 - ox, y0 - oy);
    cairo_line_to(cairo, x1 - ox, y1 - oy);
    cairo_line_to(cairo, x1 + ox, y1 + oy);
    cairo_line_to(cairo, x0 + ox, y0 + oy);
    cairo_close_path(cairo);
}

// The part [r_t0, r_t1] of the line from (x0, y0) to (x1, y1) inside the
// box; false when none is.
bool ClipLine(double x0, double y0, double x1, double y1, const double box[4], double &r_t0, double &r_t1) {
    r_t0 = 0;
    r_t1 = 1;
    const double deltas[4] = {-(x1 - x0), x1 - x0, -(y1 - y0), y1 - y0};
    const double limits[4] = {x0 - box[0], box[2] - x0, y0 - box[1], box[3] - y0};
    for (int k = 0; k < 4; k++) {
        if (deltas[k] == 0) {
            if (limits[k] < 0)
                return false;
            continue;
        }
        double t = limits[k] / deltas[k];
        if (deltas[k] < 0)
            r_t0 = std::max(r_t0, t);
        else
            r_t1 = std::min(r_t1, t);
    }
    return r_t0 < r_t1;
}

// The clip in device space and a pixel around it, bounded so that an
// unbounded target still limits the dashes walked.
void DeviceClipBox(cairo_t *cairo, double r_box[4]) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    cairo_identity_matrix(cairo);
    cairo_clip_extents(cairo, &r_box[0], &r_box[1], &r_box[2], &r_box[3]);
    cairo_set_matrix(cairo, &matrix);
    const double kFarthest = 1 << 16;
    for (int k = 0; k < 4; k++) {
        double margin = k < 2 ? -1 : 1;
        r_box[k] = std::isfinite(r_box[k]) ? std::clamp(r_box[k] + margin, -kFarthest, kFarthest)
                                           : (k < 2 ? -kFarthest : kFarthest);
    }
}

// The flattened path as hairline pieces, dashed along user-space lengths.
// Dashes are walked only where the clip is, and a pattern finer than half a
// pixel is drawn as one piece: a long path with tiny dashes would otherwise
// make pieces without bound.
void AddHairlines(cairo_t *cairo, const std::vector<double> &intervals, double phase) {
    double box[4];
    DeviceClipBox(cairo, box);
    cairo_path_t *flat = cairo_copy_path_flat(cairo);
    cairo_new_path(cairo);
    std::vector<DeviceSegment> pieces;
    double total = 0;
    for (double length : intervals)
        total += length;
    double start_x = 0, start_y = 0, x = 0, y = 0;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t *data = &flat->data[i];
        double to_x, to_y;
        switch (data->header.type) {
        case CAIRO_PATH_MOVE_TO:
            start_x = x = data[1].point.x;
            start_y = y = data[1].point.y;
            continue;
        case CAIRO_PATH_LINE_TO:
            to_x = data[1].point.x;
            to_y = data[1].point.y;
            break;
        case CAIRO_PATH_CLOSE_PATH:
            to_x = start_x;
            to_y = start_y;
            break;
        default:
            continue;
        }
        double length = std::hypot(to_x - x, to_y - y);
        auto device = [&](double t, double *dx, double *dy) {
            *dx = x + (to_x - x) * t;
            *dy = y + (to_y - y) * t;
            cairo_user_to_device(cairo, dx, dy);
        };
        if (intervals.empty() || length == 0) {
            DeviceSegment s;
            s.whole = true;
            device(0, &s.x0, &s.y0);
            device(1, &s.x1, &s.y1);
            pieces.push_back(s);
        } else {
            double d0x, d0y, d1x, d1y, t0, t1;
            device(0, &d0x, &d0y);
            device(1, &d1x, &d1y);
            double period = total * std::hypot(d1x - d0x, d1y - d0y) / length;
            if (!ClipLine(d0x, d0y, d1x, d1y, box, t0, t1)) {
                phase += length;
                x = to_x;
                y = to_y;
                continue;
            }
            if (!(period >= 0.5)) {
                DeviceSegment s;
                s.whole = false;
                device(t0, &s.x0, &s.y0);
                device(t1, &s.x1, &s.y1);
                pieces.push_back(s);
                phase += length;
                x = to_x;
                y = to_y;
                continue;
            }
            // Walk the dash pattern from the phase where the visible part
            // starts.
            double along = t0 * length, end = t1 * length;
            double position = std::fmod(phase + along, total);
            if (position < 0)
                position += total;
            size_t index = 0;
            while (position >= intervals[index]) {
                position -= intervals[index];
                index = (index + 1) % intervals.size();
            }
            while (along < end) {
                double step = std::min(intervals[index] - position, end - along);
                if (index % 2 == 0 && step > 0) {
                    DeviceSegment s;
                    s.whole = false;
                    device(along / length, &s.x0, &s.y0);
                    device((along + step) / length, &s.x1, &s.y1);
                    pieces.push_back(s);
                }
                along += step;
                position += step;
                if (position >= intervals[index]) {
                    position = 0;
                    index = (index + 1) % intervals.size();
                }
            }
            phase += length;
        }
        x = to_x;
        y = to_y;
    }
    cairo_path_destroy(flat);
    cairo_identity_matrix(cairo);
    for (const DeviceSegment &s : pieces)
        AddHairPiece(cairo, s);
}

cairo_line_join_t JoinOf(int32_t style) {
    return style == kKvGJoinStyleBevel ? CAIRO_LINE_JOIN_BEVEL
           : style == kKvGJoinStyleRound ? CAIRO_LINE_JOIN_ROUND
                                         : CAIRO_LINE_JOIN_MITER;
}

cairo_line_cap_t CapOf(int32_t style) {
    return style == kKvGCapStyleRound ? CAIRO_LINE_CAP_ROUND
           : style == kKvGCapStyleSquare ? CAIRO_LINE_CAP_SQUARE
                                         : CAIRO_LINE_CAP_BUTT;
}

bool DoStroke(KvGContextRef context) {
    KvGContextState *state = context->state;
    if (state->stroke_paint == nullptr)
        return true;
    std::vector<double> intervals;
    if (!DashIntervals(state->dashes, intervals))
        return false;
    uint8_t alpha;
    cairo_t *cairo = context->cairo;
    if (!KvGContextPreparePaint(context, state->stroke_paint, state->stroke_opacity, &alpha))
        return false;
    cairo_new_path(cairo);
    KvGPathAppendToCairo(context->path, cairo);
    bool stippled = state->stroke_stippled == 1;
    if (state->stroke_width == 0) {
        cairo_save(cairo);
        AddHairlines(cairo, intervals, state->dashes != nullptr ? state->dashes->phase : 0);
        cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
        bool done = true;
        if (stippled)
            done = DrawThroughCoverage(context, alpha, false, true);
        else
            FillPrepared(cairo, state->blend_mode, alpha);
        cairo_restore(cairo);
        return done;
    }
    cairo_set_line_width(cairo, state->stroke_width);
    cairo_set_miter_limit(cairo, state->miter_limit);
    cairo_set_line_join(cairo, JoinOf(state->join_style));
    cairo_set_line_cap(cairo, CapOf(state->cap_style));
    cairo_set_dash(cairo, intervals.data(), int(intervals.size()),
                   state->dashes != nullptr ? state->dashes->phase : 0);
    if (stippled || KvGBlendModeIsUnbounded(state->blend_mode))
        return DrawThroughCoverage(context, alpha, true, stippled);
    if (alpha == 255) {
        cairo_stroke(cairo);
        return true;
    }
    cairo_pattern_t *source = cairo_pattern_reference(cairo_get_source(cairo));
    cairo_operator_t op = cairo_get_operator(cairo);
    cairo_push_group(cairo);
    cairo_set_source(cairo, source);
    cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
    cairo_stroke(cairo);
    cairo_pop_group_to_source(cairo);
    cairo_set_operator(cairo, op);
    cairo_paint_with_alpha(cairo, alpha / 255.0);
    cairo_pattern_destroy(source);
    return true;
}

} // namespace

void KvGContextFill(KvGContextRef context) {
    if (!KvGContextIsValid(context) || context->path == nullptr)
        return;
    if (KvGContextApplyMatrix(context) && !DoFill(context)) {
        context->valid = false;
        return;
    }
    cairo_new_path(context->cairo);
    Consume(context);
    KvGContextDidDraw(context);
}

void KvGContextStroke(KvGContextRef context) {
    if (!KvGContextIsValid(context) || context->path == nullptr)
        return;
    if (KvGContextApplyMatrix(context) && !DoStroke(context)) {
        context->valid = false;
        return;
    }
    cairo_new_path(context->cairo);
    Consume(context);
    KvGContextDidDraw(context);
}

void KvGContextDiscardPath(KvGContextRef context) {
    if (context != nullptr && context->path != nullptr)
        Consume(context);
}

void KvGContextFillAndStroke(KvGContextRef context) {
    if (!KvGContextIsValid(context) || context->path == nullptr)
        return;
    if (KvGContextApplyMatrix(context) && (!DoFill(context) || !DoStroke(context))) {
        context->valid = false;
        return;
    }
    cairo_new_path(context->cairo);
    Consume(context);
    KvGContextDidDraw(context);
}

void KvGContextClip(KvGContextRef context) {
    if (!KvGContextIsValid(context) || context->path == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    cairo_new_path(cairo);
    if (KvGContextApplyMatrix(context))
        KvGPathAppendToCairo(context->path, cairo);
    cairo_set_antialias(cairo, context->state->antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cairo, context->state->fill_rule != kKvGFillRuleNonZero ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cairo);
    Consume(context);
}
