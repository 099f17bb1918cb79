/* The library's printer object and what its parts share. */
#ifndef PDF_PRINTER_H
#define PDF_PRINTER_H

#include <cairo.h>

#include "engine/services/zorpdfprinter/zorpdfprinter.h"

typedef struct PdfFontEntry PdfFontEntry;

enum { kPdfMaxGroupDepth = 64, kPdfMaxOutlineDepth = 32 };

typedef struct PdfGroupLevel {
    int32_t blend_mode;
    double opacity;
    ZorArea area;
} PdfGroupLevel;

typedef struct PdfPrinter {
    ZorPrinter base;
    char error[256];
    char *target;
    char *partial;
    cairo_surface_t *surface;
    cairo_t *cairo;
    /* The paper scale of the page: page coordinates times it are points. */
    double scale;
    int page_number;
    PdfGroupLevel groups[kPdfMaxGroupDepth];
    int group_count;
    /* The outline item last made at each depth, 0 for the root. */
    int outlines[kPdfMaxOutlineDepth];
    int outline_depth;
    PdfFontEntry *fonts;
} PdfPrinter;

/* Keeps the first error. */
void PdfPrinterFail(PdfPrinter *printer, const char *message);
/* False once an error is known, noting cairo's own. */
bool PdfPrinterCheck(PdfPrinter *printer);

#endif
