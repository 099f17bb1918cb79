/* The printer library: the engine's drawing records onto cairo's PDF
   surface. The document is written to a file beside the target and renamed
   over it only when it ends well, so a cancelled or failed job leaves an
   old file as it was. */
#include "engine/services/zorpdfprinter/pdf_printer.h"

#include <cairo-pdf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/services/zorpdfprinter/pdf_fonts.h"
#include "engine/services/zorpdfprinter/pdf_paint.h"
#include "engine/services/zorpdfprinter/pdf_tags.h"

/* Valid only while base stays the first member of PdfPrinter, since callers hold a pointer to it. */
static PdfPrinter *Self(ZorPrinter *self) {
    return (PdfPrinter *)self;
}

/* The first message wins, because later failures tend to follow from it. It stays set when the
   document is forgotten, so PdfPrinterCheck goes on refusing work. */
void PdfPrinterFail(PdfPrinter *printer, const char *message) {
    if (printer->error[0] == '\0')
        snprintf(printer->error, sizeof printer->error, "%s", message);
}

bool PdfPrinterCheck(PdfPrinter *printer) {
    if (printer->error[0] != '\0')
        return false;
    if (printer->cairo != NULL && cairo_status(printer->cairo) != CAIRO_STATUS_SUCCESS) {
        /* Copied into the printer's own error so it outlives the cairo context. */
        PdfPrinterFail(printer, cairo_status_to_string(cairo_status(printer->cairo)));
        return false;
    }
    return true;
}

/* Both pointers end up null, so a second call does nothing. */
static void CloseSurface(PdfPrinter *printer) {
    if (printer->cairo != NULL)
        cairo_destroy(printer->cairo);
    printer->cairo = NULL;
    if (printer->surface != NULL) {
        /* Finishing writes out the rest of the file, so a write error may first appear here; the
           status is read after it and before the surface goes. */
        cairo_surface_finish(printer->surface);
        if (cairo_surface_status(printer->surface) != CAIRO_STATUS_SUCCESS)
            PdfPrinterFail(printer, cairo_status_to_string(cairo_surface_status(printer->surface)));
        cairo_surface_destroy(printer->surface);
    }
    printer->surface = NULL;
}

/* Drops the last record of the partial file's name, so that file must already be renamed or
   unlinked. */
static void ForgetDocument(PdfPrinter *printer) {
    free(printer->target);
    free(printer->partial);
    printer->target = NULL;
    printer->partial = NULL;
    PdfTagsReset(printer);
}

static void Destroy(ZorPrinter *self) {
    PdfPrinter *printer = Self(self);
    /* A document still open is abandoned: its partial file is removed and the target stays
       untouched. The surface closes before the fonts it may use are released. */
    if (printer->partial != NULL) {
        CloseSurface(printer);
        unlink(printer->partial);
    }
    ForgetDocument(printer);
    PdfFontsRelease(printer);
    free(printer);
}

static const char *Error(ZorPrinter *self) {
    PdfPrinter *printer = Self(self);
    /* Points into the printer, so it is valid only until Destroy. */
    return printer->error[0] != '\0' ? printer->error : NULL;
}

/* The first option of that name wins; the value still belongs to the document. */
static const char *OptionValue(const ZorDocument *document, const char *name) {
    for (uint32_t i = 0; i < document->option_count; i++)
        if (strcmp(document->option_names[i], name) == 0)
            return document->option_values[i];
    return NULL;
}

static void SetMetadata(PdfPrinter *printer, const ZorDocument *document) {
    static const struct {
        const char *option;
        cairo_pdf_metadata_t field;
    } kFields[] = {
        {"author", CAIRO_PDF_METADATA_AUTHOR},
        {"subject", CAIRO_PDF_METADATA_SUBJECT},
        {"keywords", CAIRO_PDF_METADATA_KEYWORDS},
        {"creator", CAIRO_PDF_METADATA_CREATOR},
    };
    /* Only the title goes through the conversion; the option values are handed to cairo as they
       are. */
    char *title = PdfUtf8FromNative(document->title);
    if (title != NULL && title[0] != '\0')
        cairo_pdf_surface_set_metadata(printer->surface, CAIRO_PDF_METADATA_TITLE, title);
    free(title);
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; i++) {
        const char *value = OptionValue(document, kFields[i].option);
        if (value != NULL)
            cairo_pdf_surface_set_metadata(printer->surface, kFields[i].field, value);
    }
}

static bool BeginDocument(ZorPrinter *self, const ZorDocument *document) {
    PdfPrinter *printer = Self(self);
    /* A target that is still set means a document was already begun, so a second begin is refused. */
    if (printer->target != NULL || document->output_file == NULL || document->output_file[0] == '\0') {
        PdfPrinterFail(printer, "no output file");
        return false;
    }
    printer->target = strdup(document->output_file);
    /* The suffix takes 11 characters and the terminator one, so 16 leaves room: "a.pdf" gets 21
       bytes and uses 17. */
    size_t size = strlen(document->output_file) + 16;
    printer->partial = malloc(size);
    if (printer->target == NULL || printer->partial == NULL) {
        PdfPrinterFail(printer, "out of memory");
        return false;
    }
    /* Beside the target, so the final rename stays within one file system and replaces the old
       file in one step. The six X must come last for mkstemp to fill in. */
    snprintf(printer->partial, size, "%s.partXXXXXX", document->output_file);
    int descriptor = mkstemp(printer->partial);
    if (descriptor < 0) {
        free(printer->partial);
        /* Null tells CancelDocument and Destroy that there is no file to remove. */
        printer->partial = NULL;
        PdfPrinterFail(printer, "can't create the output file");
        return false;
    }
    /* A new file gets what the umask leaves of 0666, as every save does;
       mkstemp made it owner-only. */
    mode_t mask = umask(0);
    /* The mask can be read only by setting it, so the old value goes straight back. */
    umask(mask);
    /* With a mask of 022 the file gets 0644. */
    bool readable = fchmod(descriptor, 0666 & ~mask) == 0;
    /* Cairo opens the file again by name, so the descriptor is not needed. */
    close(descriptor);
    if (!readable) {
        unlink(printer->partial);
        free(printer->partial);
        printer->partial = NULL;
        PdfPrinterFail(printer, "can't create the output file");
        return false;
    }
    /* This size only serves until BeginPage sets the real one. */
    printer->surface = cairo_pdf_surface_create(printer->partial, 612, 792);
    printer->cairo = cairo_create(printer->surface);
    printer->page_number = 0;
    /* The partial name is kept on this failure, so a cancel or Destroy can still remove the file. */
    if (!PdfPrinterCheck(printer))
        return false;
    SetMetadata(printer, document);
    return PdfPrinterCheck(printer);
}

static void CancelDocument(ZorPrinter *self) {
    PdfPrinter *printer = Self(self);
    /* A set partial name is the mark of an open document; without one a cancel does nothing. */
    if (printer->partial == NULL)
        return;
    CloseSurface(printer);
    unlink(printer->partial);
    ForgetDocument(printer);
}

static bool EndDocument(ZorPrinter *self) {
    PdfPrinter *printer = Self(self);
    if (printer->partial == NULL) {
        PdfPrinterFail(printer, "no document");
        return false;
    }
    /* Comes before CloseSurface, while the cairo context still exists. */
    PdfTagsEndDocument(printer);
    CloseSurface(printer);
    /* Checked only after the close, so errors from the last writes also prevent the rename. */
    bool ok = PdfPrinterCheck(printer) && rename(printer->partial, printer->target) == 0;
    if (!ok) {
        /* Takes effect only when no earlier error was recorded, which leaves the rename as the
           cause. */
        PdfPrinterFail(printer, "can't write the output file");
        unlink(printer->partial);
    }
    ForgetDocument(printer);
    return ok;
}

static bool BeginPage(ZorPrinter *self, const ZorPage *page) {
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer) || printer->surface == NULL)
        return false;
    /* Cairo wants the size before anything is drawn on the page. */
    cairo_pdf_surface_set_size(printer->surface, page->width, page->height);
    /* A scale of zero or less would leave a matrix that cannot be used, so it counts as 1. */
    printer->scale = page->scale > 0 ? page->scale : 1;
    printer->page_number += 1;
    /* After the first page's size: set before it, the page loses the
       structure element. */
    if (printer->page_number == 1)
        PdfTagsBeginDocument(printer);
    /* The context lives on from page to page, so the matrix and clip of the last one are cleared. */
    cairo_identity_matrix(printer->cairo);
    cairo_reset_clip(printer->cairo);
    return PdfPrinterCheck(printer);
}

static bool EndPage(ZorPrinter *self) {
    PdfPrinter *printer = Self(self);
    if (!PdfPrinterCheck(printer))
        return false;
    cairo_show_page(printer->cairo);
    return PdfPrinterCheck(printer);
}

static bool CanRenderGroup(ZorPrinter *self, const ZorGroup *group) {
    (void)self;
    /* Must agree with the blend table in PdfEndGroup, which covers 12 to 22 and treats 2 as the
       plain case. */
    return group->blend_mode == 2 || (group->blend_mode >= 12 && group->blend_mode <= 22);
}

/* Filled by position, so the order must follow the fields of ZorPrinterOperations. */
static const ZorPrinterOperations kOperations = {
    Destroy,
    PdfCanRenderPaint,
    PdfCanRenderImage,
    CanRenderGroup,
    Error,
    BeginDocument,
    CancelDocument,
    EndDocument,
    BeginPage,
    EndPage,
    PdfBeginGroup,
    PdfEndGroup,
    PdfFillPath,
    PdfStrokePath,
    PdfDrawImage,
    PdfDrawGlyphs,
    PdfMakeAnchor,
    PdfMakeLink,
    PdfMakeBookmark,
};

/* Exported by name for the program that loads the library. The caller gets only the base and frees
   the printer through its destroy operation. */
__attribute__((visibility("default"))) ZorPrinter *KvCustomPrinterCreate(void) {
    /* Zeroed memory is the starting state: no error, no document, no fonts and no open groups. */
    PdfPrinter *printer = calloc(1, sizeof *printer);
    if (printer == NULL)
        return NULL;
    printer->base.operations = &kOperations;
    printer->scale = 1;
    return &printer->base;
}
