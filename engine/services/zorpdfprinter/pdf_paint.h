/* Shapes, paints, images and groups. */
#ifndef PDF_PAINT_H
#define PDF_PAINT_H

#include "engine/services/zorpdfprinter/pdf_printer.h"

bool PdfCanRenderPaint(ZorPrinter *self, const ZorPaint *paint);
bool PdfCanRenderImage(ZorPrinter *self, const ZorImage *image);
bool PdfBeginGroup(ZorPrinter *self, const ZorGroup *group);
bool PdfEndGroup(ZorPrinter *self);
bool PdfFillPath(ZorPrinter *self, const ZorPath *path, uint8_t even_odd, const ZorPaint *paint,
                 const ZorTransform *transform, const ZorArea *clip);
bool PdfStrokePath(ZorPrinter *self, const ZorPath *path, const ZorStroke *stroke, const ZorPaint *paint,
                   const ZorTransform *transform, const ZorArea *clip);
bool PdfDrawImage(ZorPrinter *self, const ZorImage *image, const ZorTransform *transform, const ZorArea *clip);
/* Page coordinates to points, the clip set, then the transform applied. */
void PdfBeginDrawing(PdfPrinter *printer, const ZorTransform *transform, const ZorArea *clip);
/* The source for a paint; false when it cannot be made. */
bool PdfSetPaint(PdfPrinter *printer, const ZorPaint *paint);

#endif
