/*
 * Opens fonts by name, by user-interface role or by changed traits, and answers questions about
 * them. Each of these ways ends at KvCTFontCreateForFace, which wraps a face from the shared table
 * in a counted KvCTFont; the caller gives its one reference back through CTFontRelease. Names are
 * tried against the listed faces, then the substitute names, then the last-resort face. Metrics
 * stay in font units on the face and are scaled at each call, so fonts of different sizes can
 * share one face.
 */
#include "platform/macos/standin/ct_font_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/shared/fonts/face_names.h"

namespace {

// The user-interface fonts and their sizes when asked for size 0.
struct InterfaceFontEntry {
    const char *face;
    double default_size;
};

// The NSFont functions below pass their row as a bare index, so the order here must match them and
// a new row belongs at the end.
const InterfaceFontEntry kInterfaceFonts[] = {
    {"DejaVu Sans", 13}, // system
    {"DejaVu Sans", 12}, // user
    {"DejaVu Sans", 13}, // control content
    {"DejaVu Sans", 13}, // menu
    {"DejaVu Sans", 13}, // message
    {"DejaVu Sans", 11}, // tool tips
};

const char *const kLastResortFace = "Liberation Sans";

// An empty name matches nothing, not even another empty one, so faces without a family name are
// not taken for relatives of each other.
bool SameName(const std::string &a, const std::string &b) {
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

CTFontRef InterfaceFont(int which, double size) {
    const InterfaceFontEntry &font = kInterfaceFonts[which];
    return CTFontCreateWithName(font.face, size > 0 ? size : font.default_size);
}

} // namespace

CTFontSymbolicTraits KvCTFaceTraits(const KvFontFace *face) {
    CTFontSymbolicTraits traits = 0;
    if (face->bold)
        traits |= kCTFontBoldTrait;
    if (face->italic)
        traits |= kCTFontItalicTrait;
    if (face->mono)
        traits |= kCTFontMonoSpaceTrait;
    if (face->info.color)
        traits |= kCTFontColorGlyphsTrait;
    return traits;
}

CTFontRef KvCTFontCreateForFace(KvFontFace *face, double size) {
    if (face == nullptr)
        return nullptr;
    // The full name starts as the face's own; CTFontCreateWithName overwrites it afterwards with
    // what its lookup found.
    return new KvCTFont{1, face, size > 0 ? size : 12, face->info.full};
}

namespace {

// A substitute-table family, with a style word after it ("Arial Bold") as
// the matching face of the family the table gives.
const KvFontFaceInfo *FindSubstitute(const std::vector<KvFontFaceInfo> &faces, const std::string &name) {
    // The whole name is looked up before a style word is cut off, so a table name that itself ends
    // in one is still found.
    if (const char *family = KvFaceNameFind(name, kKvFaceNameMac))
        return KvFontFindFace(faces, family);
    // The longest ending comes first: "Foo Bold Italic" also ends in " Italic", and cutting only
    // that would leave "Foo Bold" to be looked up as the family. With " Bold Italic" cut the
    // family is "Foo", and the style is put back on the name the table gives.
    for (const char *style : {" Bold Italic", " Bold", " Italic"}) {
        size_t length = strlen(style);
        // A name no longer than the style word has no family before it, and the length test must
        // come first to keep the pointer inside the string.
        if (name.size() <= length || strcasecmp(name.c_str() + name.size() - length, style) != 0)
            continue;
        const char *family = KvFaceNameFind(name.substr(0, name.size() - length), kKvFaceNameMac);
        return family != nullptr ? KvFontFindFace(faces, family + std::string(style)) : nullptr;
    }
    return nullptr;
}

} // namespace

CTFontRef CTFontCreateWithName(const std::string &name, double size) {
    // info points into this list, so the list has to live until the face has been opened.
    std::vector<KvFontFaceInfo> faces = KvFontListFaces();
    const KvFontFaceInfo *info = KvFontFindFace(faces, name);
    // Settled before the substitute lookup, so a substituted font keeps the name asked for
    // although its face has another.
    std::string fullName = info != nullptr ? info->full : name;
    if (info == nullptr)
        info = FindSubstitute(faces, name);
    if (info == nullptr) {
        info = KvFontFindFace(faces, kLastResortFace);
        fullName.clear();
    }
    if (info == nullptr)
        return nullptr;
    CTFontRef font = KvCTFontCreateForFace(KvFontFaceForFile(info->file, info->index), size);
    if (font != nullptr)
        font->fullName = fullName;
    return font;
}

CTFontRef CTFontCreateCopyWithSymbolicTraits(CTFontRef font, double size, CTFontSymbolicTraits value,
                                             CTFontSymbolicTraits mask) {
    if (font == nullptr)
        return nullptr;
    if (size <= 0)
        size = font->size;
    const CTFontSymbolicTraits kStyled = kCTFontBoldTrait | kCTFontItalicTrait | kCTFontColorGlyphsTrait;
    // Other traits are dropped from the mask, so a request for monospace alone gives the same face
    // at the new size.
    mask &= kStyled;
    if (mask == 0)
        return KvCTFontCreateForFace(font->face, size);
    const KvFontFaceInfo &base = font->face->info;
    std::vector<KvFontFaceInfo> faces = KvFontListFaces();
    KvFontFace *best = nullptr;
    int best_score = 0;
    for (const KvFontFaceInfo &info : faces) {
        if (!SameName(info.family, base.family) || info.width != base.width)
            continue;
        KvFontFace *face = KvFontFaceForFile(info.file, info.index);
        // Both sides are cut to the mask: with a mask of bold and a value of bold and italic, a
        // candidate is tested for bold only.
        if (face == nullptr || (KvCTFaceTraits(face) & mask) != (value & mask))
            continue;
        // The traits not asked about stay as the base font has them.
        CTFontSymbolicTraits differing = (KvCTFaceTraits(face) ^ KvCTFaceTraits(font->face)) & kStyled & ~mask;
        // Each differing trait costs 1000 and the weight distance is added. When only bold is
        // asked about, a face of the base's slant 300 weight units away scores 300 and beats one
        // of the other slant at equal weight, which scores 1000. On a tie the face listed first
        // stays.
        int score = int(__builtin_popcount(differing)) * 1000 +
                    std::abs(info.weight - base.weight);
        if (best == nullptr || score < best_score)
            best = face, best_score = score;
    }
    // When no face fitted, best is still null and the result is a null font.
    return KvCTFontCreateForFace(best, size);
}

CTFontRef CTFontRetain(CTFontRef font) {
    if (font != nullptr)
        font->references++;
    return font;
}

void CTFontRelease(CTFontRef font) {
    // Only the KvCTFont goes; the face it points to is shared and stays.
    if (font != nullptr && --font->references == 0)
        delete font;
}

double CTFontGetSize(CTFontRef font) {
    return font != nullptr ? font->size : 0;
}

CTFontSymbolicTraits CTFontGetSymbolicTraits(CTFontRef font) {
    return font != nullptr ? KvCTFaceTraits(font->face) : 0;
}

static double Scaled(CTFontRef font, double units) {
    // For example, 1536 units in a face of 2048 units per em come to 12 at size 16.
    return font != nullptr ? units * font->size / font->face->units_per_em : 0;
}

double CTFontGetAscent(CTFontRef font) {
    return font != nullptr ? Scaled(font, font->face->ascender) : 0;
}

double CTFontGetDescent(CTFontRef font) {
    return font != nullptr ? Scaled(font, font->face->descender) : 0;
}

double CTFontGetLeading(CTFontRef font) {
    return font != nullptr ? Scaled(font, font->face->line_gap) : 0;
}

double CTFontGetXHeight(CTFontRef font) {
    return font != nullptr ? Scaled(font, font->face->x_height) : 0;
}

unsigned CTFontGetUnitsPerEm(CTFontRef font) {
    return font != nullptr ? font->face->units_per_em : 0;
}

std::string CTFontCopyDisplayName(CTFontRef font) {
    return font != nullptr ? font->face->info.full : std::string();
}

std::string CTFontCopyFullName(CTFontRef font) { return font != nullptr ? font->fullName : std::string(); }

std::string CTFontCopyPostScriptName(CTFontRef font) {
    return font != nullptr ? font->face->info.postscript : std::string();
}

std::string CTFontCopyFamilyName(CTFontRef font) {
    return font != nullptr ? font->face->info.family : std::string();
}

std::string CTFontCopyFilePath(CTFontRef font) {
    return font != nullptr ? font->face->info.file : std::string();
}

bool CTFontGetGlyphsForCharacters(CTFontRef font, const uint16_t *characters, CGGlyph *glyphs, long count) {
    bool all = true;
    // The loop does not stop at a missing glyph, so each slot of the output is filled. A null font
    // gives zeros, and a count of 0 gives true.
    for (long k = 0; k < count; k++) {
        glyphs[k] = font != nullptr ? CGGlyph(FT_Get_Char_Index(font->face->ft, characters[k])) : 0;
        all = all && glyphs[k] != 0;
    }
    return all;
}

std::vector<std::string> CTFontCollectionCopyAvailableDisplayNames(void) {
    std::vector<std::string> names;
    for (const KvFontFaceInfo &face : KvFontListFaces())
        names.push_back(face.full);
    std::sort(names.begin(), names.end());
    return names;
}

CTFontRef NSFontSystemFontOfSize(double size) {
    return InterfaceFont(0, size);
}

CTFontRef NSFontUserFontOfSize(double size) {
    return InterfaceFont(1, size);
}

CTFontRef NSFontControlContentFontOfSize(double size) {
    return InterfaceFont(2, size);
}

CTFontRef NSFontMenuFontOfSize(double size) {
    return InterfaceFont(3, size);
}

CTFontRef NSFontMessageFontOfSize(double size) {
    return InterfaceFont(4, size);
}

CTFontRef NSFontToolTipsFontOfSize(double size) {
    return InterfaceFont(5, size);
}

cairo_font_face_t *KvCTFontGetCairoFace(CTFontRef font) {
    return font != nullptr ? font->face->cairo : nullptr;
}

FT_Face KvCTFontGetFreeTypeFace(CTFontRef font) {
    return font != nullptr ? font->face->ft : nullptr;
}
