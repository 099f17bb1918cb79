// The installed faces both players' text stand-ins read: Fontconfig finds
// them, FreeType reads each file once, HarfBuzz shapes over it and cairo
// draws its glyphs. Faces are kept for the process (files are small and
// faces few), so a face pointer stays valid once handed out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

typedef struct _cairo_font_face cairo_font_face_t;

// What Fontconfig tells of one face of one file.
struct KvFontFaceInfo {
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
    // Every family name with its language (Fontconfig's, "en" ...); filled
    // only by KvFontFacesOfFile.
    std::vector<std::pair<std::string, std::string>> family_names;
};

struct KvFontFace {
    KvFontFaceInfo info;
    FT_Face ft;
    hb_font_t *hb; // at scale = units per em
    cairo_font_face_t *cairo;
    unsigned units_per_em;
    // Font units, from the horizontal header.
    double ascender;
    double descender; // positive below the baseline
    double line_gap;
    double x_height;
    // Font units, from the OS/2 table's Windows metrics (the horizontal
    // header's where the table lacks them).
    double win_ascent;
    double win_descent;
    // OS/2's average advance, else the advance of "x".
    double average_width;
    bool bold;
    bool italic;
    bool mono;
    // Outline boxes by glyph, in font units, filled as glyphs are met.
    struct Box {
        bool known;
        bool ink;
        double x_min, y_min, x_max, y_max;
    };
    std::vector<Box> boxes;
};

// Fontconfig, started on first use.
FcConfig *KvFontConfig(void);
// Every outline face Fontconfig knows, application fonts included.
std::vector<KvFontFaceInfo> KvFontListFaces(void);
// The faces of a font file as Fontconfig reads it; empty when it holds none.
std::vector<KvFontFaceInfo> KvFontFacesOfFile(const std::string &path);
// A face whose PostScript or full name is the name (caselessly), else the
// regular face of a family of that name; null for none. No alias counts.
const KvFontFaceInfo *KvFontFindFace(const std::vector<KvFontFaceInfo> &faces, const std::string &name);
// The regular face of the family: upright, nearest the normal weight and
// width; null for none.
const KvFontFaceInfo *KvFontRegularOfFamily(const std::vector<KvFontFaceInfo> &faces, const std::string &family);
// The face of a file, read on first use; null when it cannot be read.
KvFontFace *KvFontFaceForFile(const std::string &file, int index);
// KvFontFindFace over the installed faces, opened.
KvFontFace *KvFontFaceNamedExactly(const std::string &name);
// The glyph's outline box in font units; false for none (no ink).
bool KvFontFaceGetGlyphBox(KvFontFace *face, uint32_t glyph, KvFontFace::Box &r_box);
// The face Fontconfig's coverage sort gives first for a character, or null.
KvFontFace *KvFontFaceCovering(uint32_t character);
// Counts the changes of the set of faces (files added and removed).
unsigned KvFontSetGeneration(void);

// Application fonts, for this process only. Adding a file holding no face,
// or one added already, fails; so does removing one never added.
bool KvFontFileAdd(const std::string &path);
bool KvFontFileRemove(const std::string &path);
bool KvFontFileIsAdded(const std::string &path);
