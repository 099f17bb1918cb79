/*
 * Turns anchor, link and bookmark requests into cairo tags and PDF outline items. Anchors and
 * links share one path: the string is quoted, page coordinates are multiplied by the printer's
 * scale into points, and an empty tag pair carries the attributes. Bookmarks go to the surface's
 * outline instead, with the last item id of each depth kept in the printer so that a later item
 * finds its parent. The Document element has to be open before the first link is tagged and closed
 * after the last.
 */
#include "engine/services/zorpdfprinter/pdf_tags.h"

#include "engine/services/zorpdfprinter/pdf_fonts.h"

#include <cairo-pdf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A string in cairo's attribute quoting: inside '...', with ' and \
   escaped. Malloc'd. */
static char *Quoted(const char *text) {
    size_t length = strlen(text);
    /* Worst case: every byte gains a backslash, plus two quotes and the terminator. For a'b that
       allows 9 bytes, of which 7 are used. */
    char *quoted = malloc(length * 2 + 3);
    if (quoted == NULL)
        return NULL;
    char *out = quoted;
    *out++ = '\'';
    for (const char *in = text; *in != '\0'; in++) {
        if (*in == '\'' || *in == '\\')
            *out++ = '\\';
        *out++ = *in;
    }
    *out++ = '\'';
    *out = '\0';
    return quoted;
}

/* A scheme: letters, digits, "+", "-" or "." after a letter, then ":". */
static bool HasScheme(const char *target) {
    if (!((target[0] >= 'a' && target[0] <= 'z') || (target[0] >= 'A' && target[0] <= 'Z')))
        return false;
    /* An empty target already failed the letter test above. "news:x" is accepted at its colon,
       while "part 2: end" is refused at the space before the colon is reached. */
    for (const char *c = target + 1; *c != '\0'; c++) {
        if (*c == ':')
            return true;
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '+' && *c != '-' && *c != '.')
            return false;
    }
    return false;
}

static bool Tag(PdfPrinter *printer, const char *name, const char *attributes) {
    /* Nothing is drawn between begin and end, so the place on the page comes from the attributes
       alone. */
    cairo_tag_begin(printer->cairo, name, attributes);
    cairo_tag_end(printer->cairo, name);
    return PdfPrinterCheck(printer);
}

bool PdfMakeAnchor(ZorPrinter *self, const ZorPosition *position, const char *name) {
    PdfPrinter *printer = (PdfPrinter *)self;
    if (!PdfPrinterCheck(printer))
        return false;
    char *quoted = Quoted(name);
    size_t size = quoted != NULL ? strlen(quoted) + 96 : 0;
    char *attributes = quoted != NULL ? malloc(size) : NULL;
    /* Covers both failed allocations, since attributes stays null when quoted is null; freeing a
       null quoted is harmless. */
    if (attributes == NULL) {
        free(quoted);
        PdfPrinterFail(printer, "out of memory");
        return false;
    }
    snprintf(attributes, size, "name=%s x=%f y=%f", quoted, position->x * printer->scale,
             position->y * printer->scale);
    bool ok = Tag(printer, CAIRO_TAG_DEST, attributes);
    free(attributes);
    free(quoted);
    return ok;
}

bool PdfMakeLink(ZorPrinter *self, const ZorArea *area, const char *target, int32_t type) {
    PdfPrinter *printer = (PdfPrinter *)self;
    if (!PdfPrinterCheck(printer))
        return false;
    /* An explicit type wins; only an unspecified one is judged by its text, so "intro" becomes a
       dest and "news:x" a uri. */
    bool url = type == kZorLinkUrl || (type == kZorLinkUnspecified && HasScheme(target));
    char *quoted = Quoted(target);
    size_t size = quoted != NULL ? strlen(quoted) + 128 : 0;
    char *attributes = quoted != NULL ? malloc(size) : NULL;
    if (attributes == NULL) {
        free(quoted);
        PdfPrinterFail(printer, "out of memory");
        return false;
    }
    double s = printer->scale;
    /* cairo's rect is x, y, width and height, not two corners: left 10 and right 60 at scale 0.5
       give x 5 and width 25. */
    snprintf(attributes, size, "rect=[%f %f %f %f] %s=%s", area->left * s, area->top * s,
             (area->right - area->left) * s, (area->bottom - area->top) * s, url ? "uri" : "dest", quoted);
    bool ok = Tag(printer, CAIRO_TAG_LINK, attributes);
    free(attributes);
    free(quoted);
    return ok;
}

bool PdfMakeBookmark(ZorPrinter *self, const ZorPosition *position, const char *title, int32_t depth, bool closed) {
    PdfPrinter *printer = (PdfPrinter *)self;
    if (!PdfPrinterCheck(printer))
        return false;
    /* A level deeper than one below the last item hangs from that item. */
    if (depth < 0)
        depth = 0;
    /* outline_depth is one more than the last item's depth. After an item at depth 1 it is 2, so a
       request for 5 becomes 2; a document's first bookmark lands at 0. */
    if (depth > printer->outline_depth)
        depth = printer->outline_depth;
    /* After an item at depth 31 outline_depth is 32, one past the array; the item then becomes a
       sibling of the last one. */
    if (depth >= kPdfMaxOutlineDepth)
        depth = kPdfMaxOutlineDepth - 1;
    char link[96];
    snprintf(link, sizeof link, "page=%d pos=[%f %f]", printer->page_number, position->x * printer->scale,
             position->y * printer->scale);
    int parent = depth == 0 ? CAIRO_PDF_OUTLINE_ROOT : printer->outlines[depth - 1];
    char *utf8 = PdfUtf8FromNative(title);
    int id = cairo_pdf_surface_add_outline(printer->surface, parent, utf8 != NULL ? utf8 : title, link,
                                           closed ? 0 : CAIRO_PDF_OUTLINE_FLAG_OPEN);
    free(utf8);
    printer->outlines[depth] = id;
    printer->outline_depth = depth + 1;
    return PdfPrinterCheck(printer);
}

/* cairo gives a link annotation a place in the structure tree; without a
   structure element to hold it, the tree's root is never written and the
   file's cross-reference table points at a missing object. */
void PdfTagsBeginDocument(PdfPrinter *printer) {
    cairo_tag_begin(printer->cairo, "Document", "");
}

void PdfTagsEndDocument(PdfPrinter *printer) {
    /* An end without its begin would put the cairo context in an error state, so nothing is ended
       before a first page. */
    if (printer->cairo != NULL && printer->page_number > 0)
        cairo_tag_end(printer->cairo, "Document");
}

void PdfTagsReset(PdfPrinter *printer) {
    /* The old ids may stay: depth 0 hangs from the root, and a deeper entry is read only after a
       new item has overwritten it. */
    printer->outline_depth = 0;
}
