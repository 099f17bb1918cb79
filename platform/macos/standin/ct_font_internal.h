// The font stand-in's faces and fonts, shared by its sources.
#pragma once

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <hb.h>

#include "platform/macos/standin/ct_standin.h"

// What Fontconfig tells of one face of one file.
struct KvCTFaceInfo {
    std::string file;
    int index;
    std::string family;
    std::string full;
    std::string postscript;
    int weight;
    int slant;
    int width;
    int spacing;
    bool color;
};

// One face, read once and kept for the process: its files are small and
// faces are few.
struct KvCTFace {
    KvCTFaceInfo info;
    FT_Face ft;
    hb_font_t *hb; // at scale = units per em
    cairo_font_face_t *cairo;
    unsigned units_per_em;
    // Font units.
    double ascender;
    double descender; // positive below the baseline
    double line_gap;
    double x_height;
    CTFontSymbolicTraits traits;
    // Outline boxes by glyph, in font units, filled as glyphs are met.
    struct Box {
        bool known;
        bool ink;
        double x_min, y_min, x_max, y_max;
    };
    std::vector<Box> boxes;
};

struct KvCTFont {
    int references;
    KvCTFace *face;
    double size;
};

struct KvCTSubstitute {
    const char *name;
    const char *face;
};

struct KvCTInterfaceFont {
    const char *face;
    double default_size;
};

extern const KvCTInterfaceFont kKvCTInterfaceFonts[6];
extern const char *const kKvCTLastResortFace;
extern const char *const kKvCTFallbackFaces[];
extern const size_t kKvCTFallbackFaceCount;
// The face name standing in for a name, or null.
const char *KvCTFindSubstitute(const std::string &name);

// Fontconfig, started on first use.
FcConfig *KvCTFontConfig(void);
std::vector<KvCTFaceInfo> KvCTListFaces(void);
// The face of a file, read on first use; null when it cannot be read.
KvCTFace *KvCTFaceForFile(const std::string &file, int index);
CTFontRef KvCTFontCreateForFace(KvCTFace *face, double size);
// The glyph's outline box in font units; false for none (no ink).
bool KvCTFaceGetGlyphBox(KvCTFace *face, uint32_t glyph, KvCTFace::Box &r_box);
// The face Fontconfig's coverage sort gives first for a character, or null.
KvCTFace *KvCTFaceCovering(uint32_t character);
// Forgets the coverage answers when the set of faces changes.
void KvCTFontSetChanged(void);
// Counts the changes of the set of faces.
unsigned KvCTFontSetGeneration(void);
// The face of exactly that name (no substitute), or null.
KvCTFace *KvCTFaceNamedExactly(const std::string &name);
