/*
 * Turns a font name or file into an opened face with its metrics and glyph boxes. Fontconfig
 * patterns become KvFontFaceInfo records, the find functions choose one by name, and
 * KvFontFaceForFile opens its file in FreeType, HarfBuzz and cairo together. Opened faces are
 * shared through the Faces() map, keyed by file and index, and all come from the one s_library.
 * Glyph boxes are measured later, on first request, and kept in the face.
 */
#include "platform/shared/fonts/font_faces.h"
#include "platform/shared/fonts/harfbuzz_library.h"

#include <algorithm>
#include <cairo-ft.h>
#include <cstdlib>
#include <map>
#include <strings.h>
#include <utility>

#include <fontconfig/fcfreetype.h>
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

namespace {

FT_Library s_library = nullptr;
// Kept for the process (never destroyed, so the faces stay reachable).
std::map<std::pair<std::string, int>, KvFontFace *> &Faces(void) {
    static auto *faces = new std::map<std::pair<std::string, int>, KvFontFace *>();
    return *faces;
}
// Only the address matters: cairo uses it as the key for the user data set in KvFontFaceForFile.
cairo_user_data_key_t s_faceKey;

// An empty name matches nothing, so a face lacking a PostScript name is not found by an empty
// request.
bool SameName(const std::string &a, const std::string &b) {
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Reads the first value only and copies it, because the pattern owns the bytes and callers destroy
// the pattern.
std::string PatternString(FcPattern *pattern, const char *object) {
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
        return std::string();
    return reinterpret_cast<const char *>(value);
}

int PatternInteger(FcPattern *pattern, const char *object, int fallback) {
    int value;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

KvFontFaceInfo InfoFromPattern(FcPattern *pattern) {
    KvFontFaceInfo info;
    info.file = PatternString(pattern, FC_FILE);
    info.index = PatternInteger(pattern, FC_INDEX, 0);
    info.family = PatternString(pattern, FC_FAMILY);
    info.full = PatternString(pattern, FC_FULLNAME);
    info.postscript = PatternString(pattern, FC_POSTSCRIPT_NAME);
    info.weight = PatternInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    info.slant = PatternInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    info.width = PatternInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    info.spacing = PatternInteger(pattern, FC_SPACING, FC_PROPORTIONAL);
    FcBool color = FcFalse;
    FcPatternGetBool(pattern, FC_COLOR, 0, &color);
    info.color = color != FcFalse;
    // KvFontFindFace compares full names, so a face without one answers to its family name there.
    if (info.full.empty())
        info.full = info.family;
    return info;
}

void DoneFace(void *face) {
    FT_Done_Face(static_cast<FT_Face>(face));
}

// The x-height of fonts without one in OS/2: the top of "x".
double OutlineXHeight(FT_Face ft) {
    FT_UInt glyph = FT_Get_Char_Index(ft, 'x');
    // Glyph 0 is the missing-glyph shape, which must not be measured as "x". Loading without
    // scaling gives font units, and a non-outline glyph has no outline to measure.
    if (glyph == 0 || FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0 ||
        ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return 0;
    FT_BBox box;
    FT_Outline_Get_CBox(&ft->glyph->outline, &box);
    return double(box.yMax);
}

double OutlineAdvance(FT_Face ft, FT_ULong character) {
    FT_UInt glyph = FT_Get_Char_Index(ft, character);
    if (glyph == 0 || FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
        return 0;
    return double(ft->glyph->metrics.horiAdvance);
}

void ReadMetrics(KvFontFace *face) {
    FT_Face ft = face->ft;
    const TT_HoriHeader *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (hhea != nullptr) {
        face->ascender = hhea->Ascender;
        // The table stores depth below the baseline as a negative number, so -200 becomes 200.
        face->descender = -double(hhea->Descender);
        face->line_gap = hhea->Line_Gap;
    } else {
        face->ascender = ft->ascender;
        face->descender = -double(ft->descender);
        // The descender is negative here, so adding it removes the depth: height 1200, ascender
        // 900 and descender -200 leave a gap of 100.
        face->line_gap = double(ft->height) - ft->ascender + ft->descender;
    }
    // FreeType marks an absent OS/2 table with version 0xFFFF. Windows metrics that are both zero
    // also count as absent, and then the ascender and descender set above stand in, so those must
    // be read first.
    bool windows = os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent != 0;
    face->win_ascent = windows ? double(os2->usWinAscent) : face->ascender;
    face->win_descent = windows ? double(os2->usWinDescent) : face->descender;
    face->average_width =
        os2 != nullptr && os2->xAvgCharWidth > 0 ? double(os2->xAvgCharWidth) : OutlineAdvance(ft, 'x');
    // The sxHeight field exists only from version 2 of the table; older tables, or a zero there,
    // lead to measuring the glyph.
    face->x_height = os2 != nullptr && os2->version >= 2 && os2->sxHeight != 0 ? double(os2->sxHeight)
                                                                               : OutlineXHeight(ft);
    face->bold = face->info.weight >= FC_WEIGHT_BOLD;
    face->italic = face->info.slant != FC_SLANT_ROMAN;
    face->mono = face->info.spacing >= FC_MONO;
}

} // namespace

FcConfig *KvFontConfig(void) {
    // FcInit runs once, and a failure is remembered, so later calls return null as well.
    static bool started = FcInit() != FcFalse;
    return started ? FcConfigGetCurrent() : nullptr;
}

std::vector<KvFontFaceInfo> KvFontListFaces(void) {
    std::vector<KvFontFaceInfo> faces;
    FcConfig *config = KvFontConfig();
    if (config == nullptr)
        return faces;
    // An empty pattern restricts nothing, so the list covers every font in the configuration; the
    // object set names the properties each result carries.
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_SPACING, FC_COLOR, FC_OUTLINE, nullptr);
    FcFontSet *set = FcFontList(config, pattern, objects);
    if (set != nullptr) {
        for (int k = 0; k < set->nfont; k++) {
            // Starts true, so a font that does not state the property is kept and only those
            // declared as bitmaps are dropped.
            FcBool outline = FcTrue;
            FcPatternGetBool(set->fonts[k], FC_OUTLINE, 0, &outline);
            KvFontFaceInfo info = InfoFromPattern(set->fonts[k]);
            if (outline != FcFalse && !info.file.empty())
                faces.push_back(std::move(info));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return faces;
}

std::vector<KvFontFaceInfo> KvFontFacesOfFile(const std::string &path) {
    std::vector<KvFontFaceInfo> faces;
    // Starting at 1 lets the loop query index 0, and that query then writes the file's real face
    // count, which extends the loop for collections.
    int count = 1;
    for (int index = 0; index < count; index++) {
        FcPattern *pattern =
            FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()), unsigned(index), nullptr, &count);
        if (pattern == nullptr)
            break;
        KvFontFaceInfo info = InfoFromPattern(pattern);
        info.file = path;
        info.index = index;
        FcChar8 *name = nullptr;
        // Names and languages are parallel lists, so value k of one belongs to value k of the
        // other; a name without a language is kept with an empty one.
        for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &name) == FcResultMatch && name != nullptr; k++) {
            FcChar8 *language = nullptr;
            std::string lang = FcPatternGetString(pattern, FC_FAMILYLANG, k, &language) == FcResultMatch
                                   ? reinterpret_cast<const char *>(language)
                                   : "";
            info.family_names.emplace_back(lang, reinterpret_cast<const char *>(name));
        }
        FcPatternDestroy(pattern);
        if (!info.family.empty())
            faces.push_back(std::move(info));
    }
    return faces;
}

const KvFontFaceInfo *KvFontRegularOfFamily(const std::vector<KvFontFaceInfo> &faces, const std::string &family) {
    const KvFontFaceInfo *best = nullptr;
    int best_score = 0;
    for (const KvFontFaceInfo &face : faces) {
        if (!SameName(face.family, family))
            continue;
        // The slant penalty outweighs usual weight and width differences: an upright bold of
        // normal width scores 200 - 80 = 120, while a regular italic scores 10000, so the bold
        // wins. On equal scores the earlier face stays.
        int score = (face.slant != FC_SLANT_ROMAN ? 10000 : 0) + std::abs(face.weight - FC_WEIGHT_REGULAR) +
                    std::abs(face.width - FC_WIDTH_NORMAL);
        if (best == nullptr || score < best_score)
            best = &face, best_score = score;
    }
    return best;
}

// Exact face names are tried over the whole list before any family. The result points into the
// caller's vector and lasts only as long as that vector is unchanged.
const KvFontFaceInfo *KvFontFindFace(const std::vector<KvFontFaceInfo> &faces, const std::string &name) {
    for (const KvFontFaceInfo &face : faces)
        if (SameName(face.postscript, name) || SameName(face.full, name))
            return &face;
    return KvFontRegularOfFamily(faces, name);
}

KvFontFace *KvFontFaceForFile(const std::string &file, int index) {
    auto key = std::make_pair(file, index);
    auto found = Faces().find(key);
    if (found != Faces().end())
        return found->second;
    if (s_library == nullptr && FT_Init_FreeType(&s_library) != 0)
        return nullptr;
    FT_Face ft;
    if (FT_New_Face(s_library, file.c_str(), index, &ft) != 0)
        return nullptr;
    // Everything later is measured in font units, so bitmap-only faces and a zero em size are
    // refused.
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
        FT_Done_Face(ft);
        return nullptr;
    }
    const KvHarfbuzz *hb = KvHarfbuzzGet();
    hb_blob_t *blob = hb == nullptr ? nullptr : hb->hb_blob_create_from_file_or_fail(file.c_str());
    if (blob == nullptr) {
        FT_Done_Face(ft);
        return nullptr;
    }
    hb_face_t *hb_face = hb->hb_face_create(blob, unsigned(index));
    // The HarfBuzz face holds its own reference to the blob, and the font below holds one to the
    // face, so the local references are dropped here.
    hb->hb_blob_destroy(blob);
    auto *face = new KvFontFace();
    face->hb = hb->hb_font_create(hb_face);
    hb->hb_face_destroy(hb_face);
    face->units_per_em = ft->units_per_EM;
    // With the scale equal to the em size, HarfBuzz reports positions in font units: in a
    // 2048-unit font, a full em comes out as 2048.
    hb->hb_font_set_scale(face->hb, int(face->units_per_em), int(face->units_per_em));
    face->ft = ft;
    // cairo frees the FreeType face when it lets its own face go.
    face->cairo = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
    cairo_font_face_set_user_data(face->cairo, &s_faceKey, ft, DoneFace);

    // Fontconfig's reading of this very file gives the names and traits.
    FcPattern *pattern = FcFreeTypeQueryFace(ft, reinterpret_cast<const FcChar8 *>(file.c_str()), unsigned(index),
                                             nullptr);
    if (pattern != nullptr) {
        face->info = InfoFromPattern(pattern);
        FcPatternDestroy(pattern);
    }
    // Set even when the query gave no pattern, so info always agrees with the cache key.
    face->info.file = file;
    face->info.index = index;
    // Needs both ft and info filled in, since bold, italic and mono come from info.
    ReadMetrics(face);
    // New entries are zeroed, so each glyph's box starts as not known.
    face->boxes.resize(size_t(ft->num_glyphs));
    // Added last, so the map holds only finished faces; a failed open is not remembered and is
    // tried again on the next call.
    Faces().emplace(key, face);
    return face;
}

bool KvFontFaceGetGlyphBox(KvFontFace *face, uint32_t glyph, KvFontFace::Box &r_box) {
    if (glyph >= face->boxes.size())
        return false;
    KvFontFace::Box &box = face->boxes[glyph];
    if (!box.known) {
        // Set before loading, so a glyph that fails to load or has no points, such as a space, is
        // not tried again.
        box.known = true;
        FT_Face ft = face->ft;
        if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
            ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE && ft->glyph->outline.n_points > 0) {
            FT_BBox cbox;
            FT_Outline_Get_CBox(&ft->glyph->outline, &cbox);
            box.ink = true;
            box.x_min = double(cbox.xMin), box.y_min = double(cbox.yMin);
            box.x_max = double(cbox.xMax), box.y_max = double(cbox.yMax);
        }
    }
    // Written for inkless glyphs too, with zero coordinates; an index past the end returns earlier
    // and leaves r_box untouched.
    r_box = box;
    return box.ink;
}

KvFontFace *KvFontFaceNamedExactly(const std::string &name) {
    // Lists the installed faces anew on each call. The info pointer refers to this local list,
    // which therefore has to live until the file is opened.
    std::vector<KvFontFaceInfo> faces = KvFontListFaces();
    const KvFontFaceInfo *info = KvFontFindFace(faces, name);
    return info != nullptr ? KvFontFaceForFile(info->file, info->index) : nullptr;
}
