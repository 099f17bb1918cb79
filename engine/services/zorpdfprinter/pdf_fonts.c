/*
 * Draws glyph runs as extractable PDF text and converts native titles to UTF-8. PdfDrawGlyphs asks
 * a function found at run time for the font's file, opens it through FreeType or reuses the
 * printer's cached face, then turns the per-byte glyph map into cairo's text clusters and shows
 * the run with the shared paint and transform setup. Opened faces stay on the printer's list until
 * PdfFontsRelease, while the FreeType library itself is shared by all printers.
 */
#include "engine/services/zorpdfprinter/pdf_fonts.h"

#include <cairo-ft.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "engine/services/zorpdfprinter/pdf_paint.h"

/* The path and face index together are the key. The entry owns path and one reference to
   font_face; face belongs to font_face, which closes it through DoneFace. */
struct PdfFontEntry {
    char *path;
    int32_t face_index;
    FT_Face face;
    cairo_font_face_t *font_face;
    PdfFontEntry *next;
};

static FT_Library s_freetype = NULL;
/* Only the address of this key matters to cairo, not its content. */
static const cairo_user_data_key_t kFaceKey;

/* Runs when cairo drops its last reference to the font face, which can be later than
   PdfFontsRelease, so the FreeType face is not closed before cairo is done with it. */
static void DoneFace(void *face) {
    FT_Done_Face(face);
}

/* The face of a file, opened once per printer. */
static cairo_font_face_t *FontFace(PdfPrinter *printer, void *handle) {
    ZorFontFileFunction font_file = (ZorFontFileFunction)dlsym(RTLD_DEFAULT, ZOR_FONT_FILE_FUNCTION);
    char *path = NULL;
    int32_t face_index = 0;
    if (font_file == NULL || !font_file(handle, &path, &face_index) || path == NULL)
        return NULL;
    /* The path was allocated for this call, so a hit frees it and a miss passes it on to the new
       entry. */
    for (PdfFontEntry *entry = printer->fonts; entry != NULL; entry = entry->next)
        if (entry->face_index == face_index && strcmp(entry->path, path) == 0) {
            free(path);
            return entry->font_face;
        }
    FT_Face face = NULL;
    if ((s_freetype == NULL && FT_Init_FreeType(&s_freetype) != 0) ||
        FT_New_Face(s_freetype, path, face_index, &face) != 0) {
        free(path);
        return NULL;
    }
    PdfFontEntry *entry = malloc(sizeof *entry);
    cairo_font_face_t *font_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    /* If either test fails, DoneFace was never attached, so the FreeType face has to be closed by
       hand below, after the cairo face that uses it. */
    if (entry == NULL || cairo_font_face_set_user_data(font_face, &kFaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
        free(entry);
        free(path);
        cairo_font_face_destroy(font_face);
        FT_Done_Face(face);
        return NULL;
    }
    *entry = (PdfFontEntry){path, face_index, face, font_face, printer->fonts};
    /* The list keeps the reference; callers borrow the face and must not destroy it. */
    printer->fonts = entry;
    return font_face;
}

void PdfFontsRelease(PdfPrinter *printer) {
    while (printer->fonts != NULL) {
        PdfFontEntry *entry = printer->fonts;
        printer->fonts = entry->next;
        cairo_font_face_destroy(entry->font_face);
        free(entry->path);
        free(entry);
    }
}

/* Cairo's clusters from a glyph index per byte: runs of bytes sharing an
   index are one cluster; right-to-left runs count their glyphs backward.
   False when the map fits neither order. */
static bool MakeClusters(const uint32_t *map, uint32_t length, uint32_t glyph_count, cairo_text_cluster_t *clusters,
                         int *r_count, bool *r_backward) {
    /* The direction is judged from the ends alone; the loop then rejects a map that breaks it
       midway. */
    bool backward = length > 1 && map[length - 1] < map[0];
    int count = 0;
    uint32_t start = 0;
    while (start < length) {
        uint32_t end = start + 1;
        while (end < length && map[end] == map[start])
            end++;
        /* A forward cluster's glyphs run up to the next cluster's index. With map 0,0,1,3 and four
           glyphs, the clusters are 2 bytes with 1 glyph, 1 with 2, and 1 with 1. */
        uint32_t next = end < length ? map[end] : (backward ? 0 : glyph_count);
        /* A backward cluster's glyphs run up to the index of the cluster before it. With map 2,2,0
           and three glyphs, the first gets 3-2=1 and the second 2-0=2. */
        uint32_t previous = count == 0 ? glyph_count : map[start - 1];
        /* Signed 64-bit, so a step in the wrong direction shows as a negative count instead of
           wrapping round. */
        int64_t glyphs = backward ? (int64_t)previous - map[start] : (int64_t)next - map[start];
        if (map[start] >= glyph_count || glyphs < 0 || (!backward && end < length && map[end] < map[start]) ||
            (backward && end < length && map[end] > map[start]))
            return false;
        clusters[count].num_bytes = (int)(end - start);
        clusters[count].num_glyphs = (int)glyphs;
        count++;
        start = end;
    }
    *r_count = count;
    *r_backward = backward;
    return true;
}

bool PdfDrawGlyphs(ZorPrinter *self, const ZorGlyph *glyphs, uint32_t glyph_count, const char *text,
                   uint32_t text_length, const uint32_t *clusters, const ZorFont *font, const ZorPaint *paint,
                   const ZorTransform *transform, const ZorArea *clip) {
    PdfPrinter *printer = (PdfPrinter *)self;
    if (!PdfPrinterCheck(printer))
        return false;
    /* Answered before the font is looked up, so an empty run cannot fail the job over a missing
       font. */
    if (glyph_count == 0)
        return true;
    cairo_font_face_t *face = FontFace(printer, font->handle);
    cairo_glyph_t *cairo_glyphs = malloc(sizeof *cairo_glyphs * glyph_count);
    /* There is at most one cluster per byte. The extra element keeps the size above zero for empty
       text, since malloc(0) may return null and would pass for lack of memory. */
    cairo_text_cluster_t *cairo_clusters = malloc(sizeof *cairo_clusters * (text_length + 1));
    if (face == NULL || cairo_glyphs == NULL || cairo_clusters == NULL) {
        free(cairo_glyphs);
        free(cairo_clusters);
        PdfPrinterFail(printer, face == NULL ? "can't open the font" : "out of memory");
        return false;
    }
    /* Cairo's y grows downward, so the sign is turned: a y of 5 becomes -5. */
    for (uint32_t i = 0; i < glyph_count; i++)
        cairo_glyphs[i] = (cairo_glyph_t){glyphs[i].id, glyphs[i].x, -glyphs[i].y};
    int cluster_count = 0;
    bool backward = false;
    if (!MakeClusters(clusters, text_length, glyph_count, cairo_clusters, &cluster_count, &backward)) {
        /* The run still extracts as one piece of text. */
        cairo_clusters[0] = (cairo_text_cluster_t){(int)text_length, (int)glyph_count};
        cluster_count = text_length > 0 ? 1 : 0;
        backward = false;
    }
    PdfBeginDrawing(printer, transform, clip);
    bool painted = PdfSetPaint(printer, paint);
    if (painted) {
        cairo_set_font_face(printer->cairo, face);
        cairo_set_font_size(printer->cairo, font->size > 0 ? font->size : 12);
        /* Cairo checks that the clusters add up to all bytes and glyphs; a mismatch becomes an
           error status, which the final PdfPrinterCheck reports. */
        cairo_show_text_glyphs(printer->cairo, text, (int)text_length, cairo_glyphs, (int)glyph_count,
                               cairo_clusters, cluster_count, backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : 0);
    }
    /* Undoes the save made in PdfBeginDrawing, so it must run even when the paint was refused. */
    cairo_restore(printer->cairo);
    free(cairo_glyphs);
    free(cairo_clusters);
    if (!painted)
        PdfPrinterFail(printer, "paint not supported");
    return PdfPrinterCheck(printer);
}

/* These must match the functions looked up by name below, since a dlsym result carries no type to
   check against. */
typedef bool (*CreateWithNativeChars)(const char *chars, uint32_t count, void **r_string);
typedef bool (*ConvertToUtf8String)(void *string, char **r_bytes);
typedef void (*ValueRelease)(void *value);
typedef void (*MemoryDeallocate)(void *block);

char *PdfUtf8FromNative(const char *title) {
    if (title == NULL)
        return NULL;
    CreateWithNativeChars create = (CreateWithNativeChars)dlsym(RTLD_DEFAULT, "KvStringCreateWithNativeChars");
    ConvertToUtf8String convert = (ConvertToUtf8String)dlsym(RTLD_DEFAULT, "KvStringConvertToUTF8String");
    ValueRelease release = (ValueRelease)dlsym(RTLD_DEFAULT, "KvValueRelease");
    MemoryDeallocate deallocate = (MemoryDeallocate)dlsym(RTLD_DEFAULT, "KvMemoryDeallocate");
    void *string = NULL;
    char *utf8 = NULL;
    if (create == NULL || convert == NULL || release == NULL || deallocate == NULL ||
        !create(title, (uint32_t)strlen(title), &string))
        return NULL;
    char *result = NULL;
    if (convert(string, &utf8)) {
        /* Copied so the caller can use plain free; the converted bytes go back to the allocator
           they came from. */
        result = strdup(utf8);
        deallocate(utf8);
    }
    release(string);
    return result;
}
