// The font cache: shared, reference-counted fonts, each pairing a request
// (name, flags, size) with the platform font the dispatcher's font list made
// for it. Text is measured and drawn in runs short enough for the graphics
// library's width cache to be hit by repeated words. Loading or unloading a
// font file rebuilds every cached font in place. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "engine/drawing/font_text.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_text.h"

struct KvPlatformFont;

// Font flags.
enum : uint32_t {
    kKvFontFlagBold = 1u << 0,
    kKvFontFlagItalic = 1u << 1,
    kKvFontFlagOblique = 1u << 2,
    kKvFontFlagExpanded = 1u << 3,
    kKvFontFlagCondensed = 1u << 4,
    // For an object whose stack formats for printing.
    kKvFontFlagPrinter = 1u << 5,
};

struct KvFont {
    uint32_t references;
    KvFont *next;
    KvNameRef name; // as requested, retained
    uint32_t flags;
    uint32_t size; // as requested; 0 is the platform default
    // The advance of every character of a fixed-width font; 0 otherwise.
    int32_t fixedAdvance;
    // Owned by the dispatcher's font list; replaced when fonts are rebuilt.
    // Read it through KvFontGetHandle: the only entry of an empty cache
    // asks for it on first use.
    KvPlatformFont *platformFont;
    // Still to ask the font list for the platform font.
    bool pending;
};

// Empties the cache and the loaded-file list and installs the drawing
// context's text operations (engine start).
void KvFontInitialize(void);

// An entry with one more reference; names are matched by identity. False
// only when no entry can be made. The first entry of an empty cache gets
// its platform font when it is first used, so a run that never measures or
// draws text never starts the platform's font machinery; any later request
// settles it first, so entries still share platform fonts as before.
bool KvFontCreate(KvNameRef name, uint32_t flags, uint32_t size, KvFont *&r_font);
// The entry of that platform font when there is one, whatever it was asked
// for with; else a new one.
bool KvFontCreateWithHandle(KvNameRef name, uint32_t flags, uint32_t size, KvPlatformFont *platformFont,
                            KvFont *&r_font);
KvFont *KvFontRetain(KvFont *font);
// Null is ignored.
void KvFontRelease(KvFont *font);

KvNameRef KvFontGetName(KvFont *font);
uint32_t KvFontGetFlags(KvFont *font);
uint32_t KvFontGetSize(KvFont *font);
KvPlatformFont *KvFontGetHandle(KvFont *font);
void *KvFontGetTypeface(KvFont *font);
bool KvFontIsPrinterFont(KvFont *font);
// KvFontGetAscent and KvFontGetDescent (font_text.h), leading and the
// average character width: 0 without a font or platform font.
float KvFontGetLeading(KvFont *font);
float KvFontGetAverageCharWidth(KvFont *font);

// Bold past medium, italic, oblique, expanded and condensed; never printer.
uint32_t KvFontFlagsFromTextStyle(uint16_t style);
// The style word the platform is asked for: condensed wins over expanded.
uint16_t KvFontTextStyleFromFlags(uint32_t flags);

// Widths summed over runs; 0 without a font, platform font or range.
// KvFontMeasureTextSubstring (font_text.h) and KvFontMeasureText floor it.
float KvFontMeasureTextSubstringFloat(KvFont *font, KvStringRef string, KvIndexRange range,
                                      const KvGAffineTransform &transform);
float KvFontMeasureTextFloat(KvFont *font, KvStringRef string, const KvGAffineTransform &transform);
int32_t KvFontMeasureText(KvFont *font, KvStringRef string, const KvGAffineTransform &transform);
// Ink bounds, each run's shifted past the runs before it; empty without a
// font, platform font or range. Always true.
bool KvFontMeasureTextSubstringImageBounds(KvFont *font, KvStringRef string, KvIndexRange range,
                                           const KvGAffineTransform &transform, KvGRectangle &r_bounds);
bool KvFontMeasureTextImageBounds(KvFont *font, KvStringRef string, const KvGAffineTransform &transform,
                                  KvGRectangle &r_bounds);
// KvFontDrawTextSubstring (font_text.h): the whole range in one call, or
// with the run flag run by run (from the end when right to left).
void KvFontDrawText(KvGContextRef context, float x, float y, KvStringRef string, KvFont *font, bool rightToLeft,
                    bool runs);

// The length of the next run of the range: from its start, or, right to
// left, the run that ends at its end.
uint32_t KvFontNextRunLength(KvStringRef string, KvIndexRange range, bool fromEnd);

// Font files. A refusal of the display device gives false.
bool KvFontLoadFile(KvStringRef path, bool globally);
// A path that is not loaded gives true.
bool KvFontUnloadFile(KvStringRef path);
// Newest first, each retained; the caller frees the array and releases.
bool KvFontListLoadedFiles(uint32_t &r_count, KvStringRef *&r_paths);
// Engine close: every loaded file goes, even one the device refuses.
void KvFontUnloadAllFiles(void);
// Flushes the platform fonts and gives every entry a new one.
void KvFontRecreateAll(void);
