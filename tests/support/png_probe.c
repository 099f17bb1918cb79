/* Prints what a PNG, GIF, JPEG or BMP file holds, for tests to compare as
 * text. A GIF prints its version, size, colour map size, whether it has a
 * graphic control extension and its transparent index, then pixels; a JPEG
 * its size, components, density unit and values, then pixels; a BMP its
 * size, bits per pixel, colours used and image size, then pixels. A PNG:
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
#include <stdio.h>
/* libjpeg's header needs FILE first. */
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

/* Prints a picture's properties and chosen pixels as text, picking a reader by the file's first
   bytes. GIF, JPEG and BMP each have a probe of their own; everything else is taken for a PNG,
   whose chunk names are listed before libpng decodes it. Every probe returns 1 when it has
   finished and 0 when the file can't be read, which main turns into the exit status. Properties
   are printed before the pixels are decoded, so a failing run may already have written some lines. */
static int list_chunks(FILE *file) {
    unsigned char signature[8];
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return 0;
    printf("chunks");
    for (;;) {
        unsigned char header[8];
        if (fread(header, 1, 8, file) != 8)
            break;
        /* Chunk lengths are stored high byte first and count the data alone, without the name or
           checksum. */
        unsigned long length = ((unsigned long)header[0] << 24) | ((unsigned long)header[1] << 16) |
                               ((unsigned long)header[2] << 8) | header[3];
        printf(" %.4s", (const char *)header + 4);
        /* The extra 4 bytes skip the checksum: an IHDR of length 13 moves on by 17, to the next
           chunk's length field. */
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
    /* Any libpng error raised from here on returns to this point, so the calls below need no
       result checks. */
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
    /* Together these bring every colour type to four 8-bit samples: palettes, low depths and
       transparency are expanded, 16-bit samples cut to 8, grey spread over three channels, and an
       opaque alpha added where there is none. The type, depth and palette are printed earlier
       because the update below changes what info reports. */
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    /* Pixel addressing below relies on exactly 4 bytes a pixel; the height limit bounds the
       allocation. */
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
        /* Rows hold red, green, blue, alpha, but the text puts alpha first: bytes 10 20 30 80
           print as 80102030. */
        printf("pixel %ld,%ld %02x%02x%02x%02x\n", x, y, p[3], p[0], p[1], p[2]);
    }
    free(rows);
    free(pixels);
    png_destroy_read_struct(&png, &info, NULL);
    return 1;
}

/* Reads an "X,Y" argument and checks it against the size. A malformed or outside point prints its
   own line and returns 0, so callers skip that point and carry on; with width 4 the last valid x
   is 3. */
static int point_of(const char *text, long width, long height, long *x, long *y) {
    if (sscanf(text, "%ld,%ld", x, y) != 2 || *x < 0 || *y < 0 || *x >= width || *y >= height) {
        printf("pixel %s outside\n", text);
        return 0;
    }
    return 1;
}

static int probe_gif(const char *path, int point_count, char **points) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path, &error);
    if (gif == NULL)
        return 0;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        return 0;
    }
    /* The version is read straight from the file's first six bytes; the seventh byte keeps the
       text terminated, and a short read leaves it empty. */
    char version[7] = {0};
    FILE *file = fopen(path, "rb");
    if (file != NULL) {
        if (fread(version, 1, 6, file) != 6)
            version[0] = 0;
        fclose(file);
    }
    printf("version %s\n", version);
    printf("size %d %d\n", gif->SWidth, gif->SHeight);
    printf("images %d\n", gif->ImageCount);
    ColorMapObject *map = gif->SColorMap;
    printf("colour map %d\n", map != NULL ? map->ColorCount : 0);
    GraphicsControlBlock gcb;
    /* Only the first image's control extension counts. When it names no transparent colour giflib
       reports -1, which matches no index below. */
    int has_gcb = DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK;
    if (has_gcb)
        printf("control transparent %d\n", gcb.TransparentColor);
    const SavedImage *image = &gif->SavedImages[0];
    int used[256] = {0}, distinct = 0;
    /* The old count is tested before the increment, so an index adds to distinct only at its first
       appearance: 5 5 7 gives 2. */
    for (long i = 0; i < (long)image->ImageDesc.Width * image->ImageDesc.Height; i++)
        if (!used[image->RasterBits[i]]++)
            distinct++;
    printf("indices used %d\n", distinct);
    for (int i = 0; i < point_count; i++) {
        long x, y;
        if (!point_of(points[i], image->ImageDesc.Width, image->ImageDesc.Height, &x, &y))
            continue;
        /* Points count from the first image's own corner, not from the logical screen's. */
        int index = image->RasterBits[y * image->ImageDesc.Width + x];
        /* Colours come from the file-wide map; without one, or with an index past its end, the
           pixel prints as black. */
        GifColorType c = map != NULL && index < map->ColorCount ? map->Colors[index] : (GifColorType){0, 0, 0};
        int clear = has_gcb && index == gcb.TransparentColor;
        printf("pixel %ld,%ld %02x%02x%02x%02x\n", x, y, clear ? 0 : 255, c.Red, c.Green, c.Blue);
    }
    DGifCloseFile(gif, &error);
    return 1;
}

/* base must stay the first member: libjpeg hands back a pointer to it, which jpeg_fail casts to
   the whole struct to reach the jump buffer. */
struct probe_jpeg_error {
    struct jpeg_error_mgr base;
    jmp_buf jump;
};

/* Replaces libjpeg's default handler, which would exit the program. It must not return, so it
   jumps back into probe_jpeg. */
static void jpeg_fail(j_common_ptr info) {
    longjmp(((struct probe_jpeg_error *)info->err)->jump, 1);
}

static void jpeg_quiet(j_common_ptr info) {
    (void)info;
}

static int probe_jpeg(FILE *file, int point_count, char **points) {
    struct jpeg_decompress_struct info;
    struct probe_jpeg_error errors;
    /* volatile because it is assigned after setjmp and read after a longjmp; otherwise the free
       there could see a stale value. */
    JSAMPLE *volatile pixels = NULL;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_fail;
    errors.base.output_message = jpeg_quiet;
    if (setjmp(errors.jump)) {
        free(pixels);
        jpeg_destroy_decompress(&info);
        return 0;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    /* Must sit between reading the header, which sets the default output space, and starting the
       decompressor. Output then has three samples a pixel even for a grey file, while the
       components line still reports the file's own count. */
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    printf("size %u %u\n", info.output_width, info.output_height);
    printf("components %d\n", info.num_components);
    printf("density %d %d %d\n", info.density_unit, info.X_density, info.Y_density);
    size_t row = (size_t)info.output_width * 3;
    pixels = malloc(row * info.output_height + 1);
    if (pixels == NULL)
        longjmp(errors.jump, 1);
    while (info.output_scanline < info.output_height) {
        /* libjpeg advances output_scanline as it reads, so each pass points at the next unfilled
           row and the loop ends by itself. */
        JSAMPROW rows[1] = {pixels + row * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    for (int i = 0; i < point_count; i++) {
        long x, y;
        if (!point_of(points[i], info.output_width, info.output_height, &x, &y))
            continue;
        const JSAMPLE *p = pixels + row * y + 3 * x;
        printf("pixel %ld,%ld ff%02x%02x%02x\n", x, y, p[0], p[1], p[2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    free(pixels);
    return 1;
}

/* Reads a little-endian number by starting at its last byte: 28 00 00 00 gives 0x28, which is 40. */
static unsigned long le(const unsigned char *p, int size) {
    unsigned long value = 0;
    for (int i = size - 1; i >= 0; i--)
        value = value << 8 | p[i];
    return value;
}

/* Only the forms the engine writes: 40-byte headers, bottom-up rows. */
static int probe_bmp(FILE *file, int point_count, char **points) {
    unsigned char header[54];
    /* The 54 bytes are the 14-byte file header and the 40-byte information header, whose first
       field is its own size. */
    if (fread(header, 1, 54, file) != 54 || le(header + 14, 4) != 40)
        return 0;
    long width = (long)le(header + 18, 4), height = (long)le(header + 22, 4);
    int bits = (int)le(header + 28, 2);
    unsigned long colours = le(header + 46, 4), offset = le(header + 10, 4);
    printf("file size %lu\n", le(header + 2, 4));
    printf("size %ld %ld\n", width, height);
    printf("bits %d colours %lu image size %lu\n", bits, colours, le(header + 34, 4));
    /* Keeps the colour table within its 1024 bytes, at 4 bytes an entry, and bounds the pixel
       buffer. */
    if (colours > 256 || width > 65536 || height > 65536)
        return 0;
    unsigned char table[1024];
    if (fread(table, 4, colours, file) != colours)
        return 0;
    /* Rows are padded to whole 32-bit words: 5 pixels at 24 bits need 120 bits, so (120 + 31) / 32
       * 4 gives 16 bytes. */
    size_t row = ((size_t)width * bits + 31) / 32 * 4;
    unsigned char *pixels = malloc(row * height + 1);
    if (pixels == NULL || fseek(file, (long)offset, SEEK_SET) != 0 || fread(pixels, 1, row * height, file) != row * height) {
        free(pixels);
        return 0;
    }
    for (int i = 0; i < point_count; i++) {
        long x, y;
        if (!point_of(points[i], width, height, &x, &y))
            continue;
        /* The file's first row is the picture's lowest, so y 0 is found in the last row stored. */
        const unsigned char *r = pixels + row * (height - 1 - y);
        unsigned char blue, green, red;
        if (bits == 24) {
            blue = r[3 * x], green = r[3 * x + 1], red = r[3 * x + 2];
        } else {
            /* Pixels are packed from the high bits down. At 4 bits, x 3 starts at bit 12: byte 1,
               shifted by 8 - 4 - 4 = 0, masked with 15, its low half. */
            int index = (r[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1 << bits) - 1);
            blue = table[4 * index], green = table[4 * index + 1], red = table[4 * index + 2];
        }
        printf("pixel %ld,%ld ff%02x%02x%02x\n", x, y, red, green, blue);
    }
    free(pixels);
    return 1;
}

int main(int argc, char **argv) {
    if (argc >= 2) {
        unsigned char magic[4] = {0};
        FILE *peek = fopen(argv[1], "rb");
        size_t got = peek != NULL ? fread(magic, 1, 4, peek) : 0;
        /* Stays -1 when no signature matches, or the file can't be opened, and control then falls
           through to the PNG path. */
        int handled = -1;
        if (got >= 3 && memcmp(magic, "GIF", 3) == 0)
            handled = probe_gif(argv[1], argc - 2, argv + 2);
        else if (got >= 2 && magic[0] == 0xFF && magic[1] == 0xD8) {
            /* The signature check has consumed four bytes, and this reader needs the stream from
               its start; the GIF probe opens the path itself. */
            rewind(peek);
            handled = probe_jpeg(peek, argc - 2, argv + 2);
        } else if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
            rewind(peek);
            handled = probe_bmp(peek, argc - 2, argv + 2);
        }
        if (peek != NULL)
            fclose(peek);
        if (handled == 0) {
            /* Puts the lines printed so far ahead of the error message when both streams go to the
               same place. */
            fflush(stdout);
            fprintf(stderr, "not a readable picture: %s\n", argv[1]);
            return 1;
        }
        if (handled == 1)
            return 0;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: png_probe FILE [X,Y ...]\n");
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    int ok = file != NULL && list_chunks(file);
    if (ok) {
        /* Listing the chunks has moved through the file, and libpng expects to begin at the
           signature. */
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
