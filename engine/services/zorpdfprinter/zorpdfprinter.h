/* The printer library's interface: the records the engine hands it and
   the table of its 19 operations. Shared by the engine (a C++ caller) and
   the library (C). */
#ifndef ZORPDFPRINTER_H
#define ZORPDFPRINTER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZorDocument {
    const char *title;
    const char *output_file;
    uint32_t option_count;
    const char *const *option_names;
    const char *const *option_values;
} ZorDocument;

typedef struct ZorPage {
    double width;
    double height;
    double scale;
} ZorPage;

typedef struct ZorPosition {
    double x;
    double y;
} ZorPosition;

typedef struct ZorArea {
    double left;
    double top;
    double right;
    double bottom;
} ZorArea;

typedef struct ZorTransform {
    double xx, xy, yx, yy, tx, ty;
} ZorTransform;

enum {
    kZorImageOpaque = 1,
    kZorImageMasked = 2,
    kZorImageAlpha = 3,
    kZorImageGif = 4,
    kZorImageJpeg = 5,
    kZorImagePng = 6,
};

typedef struct ZorImage {
    int32_t type;
    uint32_t reserved;
    int32_t width;
    int32_t height;
    const void *data;
    uint32_t data_size;
} ZorImage;

typedef struct ZorGradientStop {
    double red, green, blue, alpha;
    double offset;
} ZorGradientStop;

enum { kZorPaintSolid = 1, kZorPaintPattern = 2, kZorPaintGradient = 3 };
enum { kZorGradientLinear = 1, kZorGradientRadial = 2 };

typedef struct ZorPaint {
    int32_t type;
    union {
        struct {
            double red, green, blue;
        } solid;
        struct {
            ZorImage image;
            ZorTransform transform;
        } pattern;
        struct {
            int32_t type;
            uint8_t mirror;
            uint8_t wrap;
            int32_t repeat;
            int32_t stop_count;
            const ZorGradientStop *stops;
            /* primary x - origin x, secondary x - origin x, primary y -
               origin y, secondary y - origin y, origin x, origin y */
            ZorTransform frame;
        } gradient;
    };
} ZorPaint;

typedef struct ZorStroke {
    double width;
    int32_t cap;  /* 0 butt, 1 round, 2 square */
    int32_t join; /* 0 bevel, 1 round, 2 miter */
    uint32_t dash_count;
    double dash_phase;
    const double *dashes;
    double miter_limit;
} ZorStroke;

enum {
    kZorPathEnd = 0,
    kZorPathClose = 1,
    kZorPathMoveTo = 2,
    kZorPathLineTo = 3,
    kZorPathCubicTo = 4,
    kZorPathQuadraticTo = 5,
};

typedef struct ZorPath {
    const int32_t *commands;
    const double *points;
} ZorPath;

typedef struct ZorGroup {
    int32_t blend_mode;
    double opacity;
    ZorArea area;
} ZorGroup;

/* A glyph of the platform's text layout: its id and its position from the
   run's origin, y up. */
typedef struct ZorGlyph {
    uint32_t id;
    double x;
    double y;
} ZorGlyph;

typedef struct ZorFont {
    int32_t size;
    void *handle;
} ZorFont;

enum { kZorLinkUnspecified = 0, kZorLinkAnchor = 1, kZorLinkUrl = 2 };

typedef struct ZorPrinter ZorPrinter;

typedef struct ZorPrinterOperations {
    void (*destroy)(ZorPrinter *self);
    bool (*can_render_paint)(ZorPrinter *self, const ZorPaint *paint);
    bool (*can_render_image)(ZorPrinter *self, const ZorImage *image);
    bool (*can_render_group)(ZorPrinter *self, const ZorGroup *group);
    const char *(*error)(ZorPrinter *self);
    bool (*begin_document)(ZorPrinter *self, const ZorDocument *document);
    void (*cancel_document)(ZorPrinter *self);
    bool (*end_document)(ZorPrinter *self);
    bool (*begin_page)(ZorPrinter *self, const ZorPage *page);
    bool (*end_page)(ZorPrinter *self);
    bool (*begin_group)(ZorPrinter *self, const ZorGroup *group);
    bool (*end_group)(ZorPrinter *self);
    bool (*fill_path)(ZorPrinter *self, const ZorPath *path, uint8_t even_odd, const ZorPaint *paint,
                      const ZorTransform *transform, const ZorArea *clip);
    bool (*stroke_path)(ZorPrinter *self, const ZorPath *path, const ZorStroke *stroke, const ZorPaint *paint,
                        const ZorTransform *transform, const ZorArea *clip);
    bool (*draw_image)(ZorPrinter *self, const ZorImage *image, const ZorTransform *transform, const ZorArea *clip);
    bool (*draw_glyphs)(ZorPrinter *self, const ZorGlyph *glyphs, uint32_t glyph_count, const char *text,
                        uint32_t text_length, const uint32_t *clusters, const ZorFont *font, const ZorPaint *paint,
                        const ZorTransform *transform, const ZorArea *clip);
    bool (*make_anchor)(ZorPrinter *self, const ZorPosition *position, const char *name);
    bool (*make_link)(ZorPrinter *self, const ZorArea *area, const char *target, int32_t type);
    bool (*make_bookmark)(ZorPrinter *self, const ZorPosition *position, const char *title, int32_t depth,
                          bool closed);
} ZorPrinterOperations;

struct ZorPrinter {
    const ZorPrinterOperations *operations;
};

/* The library's entry; null when no printer could be made. */
typedef ZorPrinter *(*ZorPrinterCreateFunction)(void);

/* Defined by each player: the font file and face index of a text run's
   platform font handle; the path is allocated with malloc. */
typedef bool (*ZorFontFileFunction)(void *handle, char **r_path, int32_t *r_face_index);
#define ZOR_FONT_FILE_FUNCTION "KvPrinterFontFile"

#ifdef __cplusplus
}
#endif

#endif
