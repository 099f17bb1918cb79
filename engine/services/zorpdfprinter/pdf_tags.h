/* Anchors, links and bookmarks as PDF destinations, annotations and
   outline items. */
#ifndef PDF_TAGS_H
#define PDF_TAGS_H

#include "engine/services/zorpdfprinter/pdf_printer.h"

bool PdfMakeAnchor(ZorPrinter *self, const ZorPosition *position, const char *name);
bool PdfMakeLink(ZorPrinter *self, const ZorArea *area, const char *target, int32_t type);
bool PdfMakeBookmark(ZorPrinter *self, const ZorPosition *position, const char *title, int32_t depth, bool closed);
void PdfTagsReset(PdfPrinter *printer);
/* Around everything the document draws, from the first page on: links
   need a structure tree for their annotations to be written whole. */
void PdfTagsBeginDocument(PdfPrinter *printer);
void PdfTagsEndDocument(PdfPrinter *printer);

#endif
