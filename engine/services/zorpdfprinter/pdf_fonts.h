/* Text: glyph runs in the fonts the player names by file. */
#ifndef PDF_FONTS_H
#define PDF_FONTS_H

#include "engine/services/zorpdfprinter/pdf_printer.h"

bool PdfDrawGlyphs(ZorPrinter *self, const ZorGlyph *glyphs, uint32_t glyph_count, const char *text,
                   uint32_t text_length, const uint32_t *clusters, const ZorFont *font, const ZorPaint *paint,
                   const ZorTransform *transform, const ZorArea *clip);
void PdfFontsRelease(PdfPrinter *printer);
/* Native text (titles) as UTF-8 through the player's foundation (malloc'd), or
   null. */
char *PdfUtf8FromNative(const char *title);

#endif
