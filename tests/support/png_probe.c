/* Prints what a PNG file holds, for tests to compare as text:
 *   size <width> <height>
 *   colour type <n> depth <bits>
 *   chunks <names in file order>
 *   gamma <gAMA value x 100000>        (when present)
 *   density <x> <y> <unit>             (pHYs, when present)
 *   palette <entries>                  (PLTE, when present)
 *   pixel <x>,<y> <aarrggbb>           (each point asked for, after expanding
 *                                       palettes and transparency to 8-bit RGBA)
 * Usage: png_probe FILE [X,Y ...]. A file that is no readable PNG prints
 * "not a PNG: FILE" on standard error and exits 1. */
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int list_chunks(FILE *file) {
    unsigned char signature[8];
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return 0;
    printf("chunks");
    for (;;) {
        unsigned char header[8];
        if (fread(header, 1, 8, file) != 8)
            break;
        unsigned long length = ((unsigned long)header[0] << 24) | ((unsigned long)header[1] << 16) |
                               ((unsigned long)header[2] << 8) | header[3];
        printf(" %.4s", (const char *)header + 4);
        if (memcmp(header + 4, "IEND", 4) == 0 || fseek(file, (long)length + 4, SEEK_CUR) != 0)
            break;
    }
    printf("\n");
    return 1;
}

/* Plain data only: libpng long-jumps back here on errors. */
static int probe(FILE *file, int point_count, char **points) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    png_bytep pixels = NULL;
    png_bytepp rows = NULL;
    if (info == NULL) {
        png_destroy_read_struct(&png, NULL, NULL);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        free(pixels);
        png_destroy_read_struct(&png, &info, NULL);
        return 0;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    printf("size %lu %lu\n", (unsigned long)width, (unsigned long)height);
    printf("colour type %d depth %d\n", png_get_color_type(png, info), png_get_bit_depth(png, info));
    double gamma;
    if (png_get_gAMA(png, info, &gamma))
        printf("gamma %ld\n", (long)(gamma * 100000 + 0.5));
    png_uint_32 x_density, y_density;
    int unit;
    if (png_get_pHYs(png, info, &x_density, &y_density, &unit))
        printf("density %lu %lu %d\n", (unsigned long)x_density, (unsigned long)y_density, unit);
    png_colorp palette;
    int entries;
    if (png_get_PLTE(png, info, &palette, &entries))
        printf("palette %d\n", entries);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    if (row_bytes != (size_t)width * 4 || height > 65536) {
        png_destroy_read_struct(&png, &info, NULL);
        return 0;
    }
    pixels = malloc(row_bytes * height + 1);
    rows = malloc(sizeof(png_bytep) * (height + 1));
    if (pixels == NULL || rows == NULL)
        png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = pixels + row_bytes * y;
    png_read_image(png, rows);
    for (int i = 0; i < point_count; i++) {
        long x, y;
        if (sscanf(points[i], "%ld,%ld", &x, &y) != 2 || x < 0 || y < 0 || x >= (long)width || y >= (long)height) {
            printf("pixel %s outside\n", points[i]);
            continue;
        }
        png_bytep p = rows[y] + 4 * x;
        printf("pixel %ld,%ld %02x%02x%02x%02x\n", x, y, p[3], p[0], p[1], p[2]);
    }
    free(rows);
    free(pixels);
    png_destroy_read_struct(&png, &info, NULL);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: png_probe FILE [X,Y ...]\n");
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    int ok = file != NULL && list_chunks(file);
    if (ok) {
        rewind(file);
        ok = probe(file, argc - 2, argv + 2);
    }
    if (file != NULL)
        fclose(file);
    if (!ok) {
        fflush(stdout);
        fprintf(stderr, "not a PNG: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
