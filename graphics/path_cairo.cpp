// Transforms and paths handed to cairo.
#include "graphics/kv_g_cairo.h"
#include "graphics/path_internal.h"

cairo_matrix_t KvGAffineTransformToCairoMatrix(KvGAffineTransform transform) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty);
    return matrix;
}

// Argument order follows cairo's own: xx, yx, xy, yy, then the translation. The doubles narrow to
// float, so a matrix that began as floats comes back unchanged, while one computed in cairo may
// lose digits.
KvGAffineTransform KvGAffineTransformFromCairoMatrix(const cairo_matrix_t &matrix) {
    return KvGAffineTransform{float(matrix.xx), float(matrix.yx), float(matrix.xy),
                              float(matrix.yy), float(matrix.x0), float(matrix.y0)};
}

bool KvGPathAppendToCairo(KvGPathRef path, cairo_t *context) {
    // An invalid path adds nothing to the context. A valid one is added to whatever path the
    // context already holds, as no new path is begun here.
    if (!KvGPathIsValid(path))
        return false;
    const KvGPoint *points = path->points;
    KvGPoint current = {0, 0}, subpath_start = {0, 0};
    for (size_t i = 0; i < path->command_count; i++) {
        uint8_t command = path->commands[i];
        switch (command) {
        case kKvGPathCommandMoveTo:
            cairo_move_to(context, points[0].x, points[0].y);
            current = subpath_start = points[0];
            break;
        case kKvGPathCommandLineTo:
            cairo_line_to(context, points[0].x, points[0].y);
            current = points[0];
            break;
        case kKvGPathCommandQuadraticTo: {
            // Cairo has only cubic curves, so each handle goes two thirds of the way from an end
            // point to the quadratic's control point. From 0 through 3 to 6, the handles are 2 and
            // 4.
            double c1x = current.x + 2.0 / 3.0 * (points[0].x - current.x);
            double c1y = current.y + 2.0 / 3.0 * (points[0].y - current.y);
            double c2x = points[1].x + 2.0 / 3.0 * (points[0].x - points[1].x);
            double c2y = points[1].y + 2.0 / 3.0 * (points[0].y - points[1].y);
            cairo_curve_to(context, c1x, c1y, c2x, c2y, points[1].x, points[1].y);
            current = points[1];
            break;
        }
        case kKvGPathCommandCubicTo:
            cairo_curve_to(context, points[0].x, points[0].y, points[1].x, points[1].y, points[2].x, points[2].y);
            current = points[2];
            break;
        case kKvGPathCommandClose:
            cairo_close_path(context);
            // A quadratic may follow a close directly, and it then starts from here.
            current = subpath_start;
            break;
        }
        points += KvGPathCommandPointCount(command);
    }
    return true;
}
