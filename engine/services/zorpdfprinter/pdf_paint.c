/*
 * Turns the engine's paths, paints, images and groups into cairo calls on the printer's context.
 * Each drawing call first checks that the printer has not failed, then sets up page coordinates
 * with PdfBeginDrawing, draws, restores the context and reports the printer's state. PdfSetPaint
 * relies on the transform already being in place. Groups redirect drawing until PdfEndGroup, which
 * composites the result using the level that PdfBeginGroup stored on the printer's stack.
 */
#include "engine/services/zorpdfprinter/pdf_paint.h"

#include <stdlib.h>
#include <string.h>

static PdfPrinter *Self(ZorPrinter *self) {
    return (PdfPrinter *)self;
}

/* The arguments go column by column, as cairo wants them: x becomes xx*x + xy*y + tx. */
static cairo_matrix_t Matrix(const ZorTransform *t) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t->xx, t->yx, t->xy, t->yy, t->tx, t->ty);
    return matrix;
}

/* Leaves one cairo_save open, which the caller must close with cairo_restore on every path. */
void PdfBeginDrawing(PdfPrinter *printer, const ZorTransform *transform, const ZorArea *clip) {
    cairo_save(printer->cairo);
    /* Starting from identity makes each call independent of the matrix left by the one before. */
    cairo_identity_matrix(printer->cairo);
    cairo_scale(printer->cairo, printer->scale, printer->scale);
    /* Set before the transform, so the clip stays in page coordinates and does not turn or grow
       with the shape. */
    if (clip != NULL) {
        cairo_rectangle(printer->cairo, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(printer->cairo);
    }
    /* Cairo applies the newest transform first: with scale 0.5 and a shift of 10, x=4 becomes 14
       and then 7. */
    if (transform != NULL) {
        cairo_matrix_t matrix = Matrix(transform);
        cairo_transform(printer->cairo, &matrix);
    }
}

bool PdfCanRenderPaint(ZorPrinter *self, const ZorPaint *paint) {
    (void)self;
    switch (paint->type) {
    case kZorPaintSolid:
        return true;
    case kZorPaintPattern:
        /* A range test, so it depends on the enum keeping the raw pixel types next to each other. */
        return paint->pattern.image.type >= kZorImageOpaque && paint->pattern.image.type <= kZorImageAlpha;
    case kZorPaintGradient:
        return paint->gradient.type == kZorGradientLinear || paint->gradient.type == kZorGradientRadial;
    default:
        return false;
    }
}

bool PdfCanRenderImage(ZorPrinter *self, const ZorImage *image) {
    (void)self;
    return (image->type >= kZorImageOpaque && image->type <= kZorImageAlpha) || image->type == kZorImageJpeg;
}

/* The image as a surface (null when its data cannot be read); pixels are
   copied, so the caller's buffer may go at once. */
static cairo_surface_t *ImageSurface(const ZorImage *image) {
    /* The height is divided by further down, so zero has to be turned away here. */
    if (image->width <= 0 || image->height <= 0 || image->data == NULL)
        return NULL;
    cairo_surface_t *surface = NULL;
    if (image->type == kZorImageJpeg) {
        /* The JPEG bytes themselves go into the file. */
        unsigned char *copy = malloc(image->data_size);
        if (copy == NULL)
            return NULL;
        memcpy(copy, image->data, image->data_size);
        /* The pixels stay blank: the surface gives the size, and the attached JPEG data gives the
           content. */
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
        /* Once attached, the copy is freed by cairo along with the surface; if attaching fails it
           is still ours. */
        if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, image->data_size, free, copy) !=
            CAIRO_STATUS_SUCCESS)
            free(copy);
    } else if (image->type >= kZorImageOpaque && image->type <= kZorImageAlpha) {
        cairo_format_t format = image->type == kZorImageOpaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
        /* The row length is derived from the data: 192 bytes over 4 rows give 48, enough for a
           width of 10, which needs 40. */
        uint32_t stride = image->data_size / (uint32_t)image->height;
        if (stride < (uint32_t)image->width * 4)
            return NULL;
        surface = cairo_image_surface_create(format, image->width, image->height);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            /* Direct access to the pixels needs a flush before it, and a dirty mark after it so
               cairo drops whatever it had cached. */
            cairo_surface_flush(surface);
            unsigned char *pixels = cairo_image_surface_get_data(surface);
            /* Cairo chooses its own row length, so rows are copied one at a time, without the
               source's padding. */
            int target_stride = cairo_image_surface_get_stride(surface);
            for (int32_t row = 0; row < image->height; row++)
                memcpy(pixels + (size_t)row * target_stride, (const unsigned char *)image->data + (size_t)row * stride,
                       (size_t)image->width * 4);
            cairo_surface_mark_dirty(surface);
        }
    }
    /* Cairo returns an error object rather than null. It is turned into null here, so callers have
       one test to make. */
    if (surface != NULL && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return NULL;
    }
    return surface;
}

/* Squeezes the repeats into one 0 to 1 ramp. With repeat 2, a stop at 0.2 lands at 0.1 and 0.6;
   with mirror the second becomes (1+0.8)/2 = 0.9. */
static void AddStops(cairo_pattern_t *pattern, const ZorPaint *paint) {
    int32_t repeat = paint->gradient.repeat > 1 ? paint->gradient.repeat : 1;
    for (int32_t r = 0; r < repeat; r++) {
        bool reversed = paint->gradient.mirror && (r % 2) == 1;
        for (int32_t i = 0; i < paint->gradient.stop_count; i++) {
            /* A mirrored pass reads the stops from the end, so offsets still rise and stops
               sharing an offset swap sides; cairo orders equal offsets by when they were added. */
            const ZorGradientStop *stop = &paint->gradient.stops[reversed ? paint->gradient.stop_count - 1 - i : i];
            double offset = reversed ? 1 - stop->offset : stop->offset;
            cairo_pattern_add_color_stop_rgba(pattern, (r + offset) / repeat, stop->red, stop->green, stop->blue,
                                              stop->alpha);
        }
    }
}

/* Call it after PdfBeginDrawing: cairo fixes a pattern to the user space in effect when the source
   is set, so a later transform would not move it. */
bool PdfSetPaint(PdfPrinter *printer, const ZorPaint *paint) {
    cairo_pattern_t *pattern = NULL;
    cairo_matrix_t matrix;
    if (paint->type == kZorPaintSolid) {
        cairo_set_source_rgb(printer->cairo, paint->solid.red, paint->solid.green, paint->solid.blue);
        return true;
    }
    if (paint->type == kZorPaintPattern) {
        cairo_surface_t *surface = ImageSurface(&paint->pattern.image);
        if (surface == NULL)
            return false;
        pattern = cairo_pattern_create_for_surface(surface);
        /* The pattern holds its own reference to the surface. */
        cairo_surface_destroy(surface);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        matrix = Matrix(&paint->pattern.transform);
    } else if (paint->type == kZorPaintGradient && PdfCanRenderPaint(&printer->base, paint)) {
        /* The gradient is built at unit size and its frame places it. A frame scaling by 200 and
           shifting x by 50 puts offset 0.5 of a linear gradient at x=150. */
        pattern = paint->gradient.type == kZorGradientLinear ? cairo_pattern_create_linear(0, 0, 1, 0)
                                                              : cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        AddStops(pattern, paint);
        /* Without wrap the end colours extend outward, whatever mirror says. */
        cairo_pattern_set_extend(pattern, !paint->gradient.wrap ? CAIRO_EXTEND_PAD
                                          : paint->gradient.mirror ? CAIRO_EXTEND_REFLECT
                                                                   : CAIRO_EXTEND_REPEAT);
        matrix = Matrix(&paint->gradient.frame);
    } else {
        return false;
    }
    /* Cairo's pattern matrix maps user space to pattern space. */
    bool invertible = cairo_matrix_invert(&matrix) == CAIRO_STATUS_SUCCESS;
    /* A frame flattened to zero size has no inverse. The source is then left as it was and the
       caller gets false. */
    if (invertible) {
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_set_source(printer->cairo, pattern);
    }
    cairo_pattern_destroy(pattern);
    return invertible;
}

/* Complete commands only: a command whose points are missing ends it. */
static void AddPath(cairo_t *cairo, const ZorPath *path) {
    /* Moves in step with the commands: two values for a move or line, four for a quadratic, six
       for a cubic. The points must hold that many, and the commands must end with kZorPathEnd. */
    const double *p = path->points;
    for (const int32_t *command = path->commands; *command != kZorPathEnd; command++) {
        switch (*command) {
        case kZorPathClose:
            cairo_close_path(cairo);
            break;
        case kZorPathMoveTo:
            cairo_move_to(cairo, p[0], p[1]);
            p += 2;
            break;
        case kZorPathLineTo:
            cairo_line_to(cairo, p[0], p[1]);
            p += 2;
            break;
        case kZorPathCubicTo:
            cairo_curve_to(cairo, p[0], p[1], p[2], p[3], p[4], p[5]);
            p += 6;
            break;
        case kZorPathQuadraticTo: {
            double x0, y0;
            /* Cairo reports 0,0 when there is no current point, which would pull the curve to the
               origin; it starts at its control point instead. */
            if (!cairo_has_current_point(cairo))
                cairo_move_to(cairo, p[0], p[1]);
            cairo_get_current_point(cairo, &x0, &y0);
            /* Cairo has only cubics, so each control point goes two thirds of the way from an end
               to the quadratic's control. From 0,0 through 3,6 to 6,0 the controls are 2,4 and
               4,4. */
            cairo_curve_to(cairo, x0 + 2.0 / 3 * (p[0] - x0), y0 + 2.0 / 3 * (p[1] - y0),
                           p[2] + 2.0 / 3 * (p[0] - p[2]), p[3] + 2.0 / 3 * (p[1] - p[3]), p[2], p[3]);
            p += 4;
            break;
        }
        /* An unknown command's point count is unknown too, so the walk stops; what was added
           before it is still drawn. */
        default:
            return;
        }
    }
}

bool PdfFillPath(ZorPrinter *self, const ZorPath *path, uint8_t even_odd, const ZorPaint *paint,
                 const ZorTransform *transform, const ZorArea *clip) {
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer))
        return false;
    PdfBeginDrawing(printer, transform, clip);
    bool painted = PdfSetPaint(printer, paint);
    if (painted) {
        /* Added only when it will be drawn: cairo_restore does not bring back the path, so an
           unused one would join the next shape. The fill clears it. */
        AddPath(printer->cairo, path);
        cairo_set_fill_rule(printer->cairo, even_odd == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(printer->cairo);
    }
    cairo_restore(printer->cairo);
    if (!painted)
        PdfPrinterFail(printer, "paint not supported");
    return PdfPrinterCheck(printer);
}

bool PdfStrokePath(ZorPrinter *self, const ZorPath *path, const ZorStroke *stroke, const ZorPaint *paint,
                   const ZorTransform *transform, const ZorArea *clip) {
    static const cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    /* Indexed by the engine's join number, which runs opposite to cairo's own order; do not
       replace the table with a cast. */
    static const cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_MITER};
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer))
        return false;
    PdfBeginDrawing(printer, transform, clip);
    bool painted = PdfSetPaint(printer, paint);
    if (painted) {
        AddPath(printer->cairo, path);
        /* Measured in the transformed space, so a transform that doubles the shape doubles the
           line too. */
        cairo_set_line_width(printer->cairo, stroke->width);
        /* A number outside the table falls back to a butt cap, and on the next line to a miter
           join. */
        cairo_set_line_cap(printer->cairo, kCaps[stroke->cap >= 0 && stroke->cap <= 2 ? stroke->cap : 0]);
        cairo_set_line_join(printer->cairo, kJoins[stroke->join >= 0 && stroke->join <= 2 ? stroke->join : 2]);
        cairo_set_miter_limit(printer->cairo, stroke->miter_limit);
        /* A count of zero means a solid line. Cairo refuses negative dashes through its status,
           which the closing check picks up. */
        cairo_set_dash(printer->cairo, stroke->dashes, (int)stroke->dash_count, stroke->dash_phase);
        cairo_stroke(printer->cairo);
    }
    cairo_restore(printer->cairo);
    if (!painted)
        PdfPrinterFail(printer, "paint not supported");
    return PdfPrinterCheck(printer);
}

bool PdfDrawImage(ZorPrinter *self, const ZorImage *image, const ZorTransform *transform, const ZorArea *clip) {
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer))
        return false;
    /* Made before PdfBeginDrawing, so this failure has no open save to undo. */
    cairo_surface_t *surface = ImageSurface(image);
    if (surface == NULL) {
        PdfPrinterFail(printer, "can't read the image");
        return false;
    }
    PdfBeginDrawing(printer, transform, clip);
    /* One pixel covers one unit from the origin, so the transform alone decides the printed size. */
    cairo_set_source_surface(printer->cairo, surface, 0, 0);
    cairo_paint(printer->cairo);
    cairo_restore(printer->cairo);
    cairo_surface_destroy(surface);
    return PdfPrinterCheck(printer);
}

bool PdfBeginGroup(ZorPrinter *self, const ZorGroup *group) {
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer))
        return false;
    /* Refusing other modes here is what keeps the table index in PdfEndGroup within bounds. */
    if (printer->group_count == kPdfMaxGroupDepth || !printer->base.operations->can_render_group(self, group)) {
        PdfPrinterFail(printer, "group not supported");
        return false;
    }
    printer->groups[printer->group_count].blend_mode = group->blend_mode;
    /* Held back until the group ends, so it fades the finished group as a whole and overlapping
       shapes inside do not show through each other. */
    printer->groups[printer->group_count].opacity = group->opacity;
    printer->groups[printer->group_count].area = group->area;
    printer->group_count += 1;
    cairo_push_group(printer->cairo);
    return PdfPrinterCheck(printer);
}

bool PdfEndGroup(ZorPrinter *self) {
    /* Blend modes 12 to 22 in the library's order. */
    static const cairo_operator_t kBlends[] = {
        CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_SCREEN,     CAIRO_OPERATOR_OVERLAY,    CAIRO_OPERATOR_DARKEN,
        CAIRO_OPERATOR_LIGHTEN,     CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN, CAIRO_OPERATOR_HARD_LIGHT,
        CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_EXCLUSION,
    };
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer))
        return false;
    if (printer->group_count == 0) {
        PdfPrinterFail(printer, "no group");
        return false;
    }
    /* The count drops before the read, so with one open group it is groups[0] that comes back,
       matching the store in PdfBeginGroup. */
    PdfGroupLevel level = printer->groups[--printer->group_count];
    /* Must precede the save, because the pop also returns to the state from the push. The source
       is fixed in place here, so the matrix changes below move only the clip. */
    cairo_pop_group_to_source(printer->cairo);
    cairo_save(printer->cairo);
    cairo_identity_matrix(printer->cairo);
    cairo_scale(printer->cairo, printer->scale, printer->scale);
    cairo_rectangle(printer->cairo, level.area.left, level.area.top, level.area.right - level.area.left,
                    level.area.bottom - level.area.top);
    cairo_clip(printer->cairo);
    /* Mode 12 takes entry 0 and mode 22 entry 10; mode 2, the only lower one let in, is plain
       painting over. */
    cairo_set_operator(printer->cairo, level.blend_mode >= 12 ? kBlends[level.blend_mode - 12] : CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(printer->cairo, level.opacity);
    cairo_restore(printer->cairo);
    return PdfPrinterCheck(printer);
}
