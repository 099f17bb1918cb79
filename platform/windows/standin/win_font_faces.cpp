/*
 * Resolves a requested font name, weight and style to one concrete font face. A name goes first
 * through the shared table of names marked for Windows, then through the Fontconfig families; the
 * family found is narrowed to its faces, and the lowest score among them wins. Nothing is cached
 * here: each lookup fetches the face list afresh, so it reflects what KvFontListFaces gives at
 * that moment.
 */
#include "platform/windows/standin/win_font_faces.h"

#include <cstdlib>
#include <strings.h>

#include "platform/shared/fonts/face_names.h"

const char *const kKvStandinDefaultFamily = "Arial";

namespace {

bool SameName(const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<KvFontFaceInfo> Faces(bool with_added_files) {
    std::vector<KvFontFaceInfo> faces = KvFontListFaces();
    if (!with_added_files)
        std::erase_if(faces, [](const KvFontFaceInfo &face) { return KvFontFileIsAdded(face.file); });
    return faces;
}

// Lower is nearer, in the order Windows looks for a weight.
int WeightDistance(int wanted, int weight) {
    // For a wanted 450, a 500 face scores 50, a 400 face 1050 and a 600 face 2150. The steps of
    // 1000 rank the direction of search before the distance.
    if (wanted >= 400 && wanted <= 500) {
        if (weight >= wanted && weight <= 500)
            return weight - wanted;
        return weight < wanted ? 1000 + wanted - weight : 2000 + weight - wanted;
    }
    if (wanted < 400)
        return weight <= wanted ? wanted - weight : 1000 + weight - wanted;
    return weight >= wanted ? weight - wanted : 1000 + wanted - weight;
}

int StyleDistance(KvStandinFontStyle wanted, int slant) {
    KvStandinFontStyle style = slant == FC_SLANT_ITALIC    ? KvStandinFontStyle::kItalic
                               : slant == FC_SLANT_OBLIQUE ? KvStandinFontStyle::kOblique
                                                           : KvStandinFontStyle::kNormal;
    if (style == wanted)
        return 0;
    // Italic and oblique score 1 against each other, while slanted against upright scores 2.
    bool slanted = style != KvStandinFontStyle::kNormal, wantSlanted = wanted != KvStandinFontStyle::kNormal;
    return slanted == wantSlanted ? 1 : 2;
}

} // namespace

bool KvStandinInstalledFamily(const std::string &name, bool with_added_files, std::string &r_family,
                              std::string &r_name) {
    size_t count = 0;
    const KvFaceName *table = KvFaceNameTable(count);
    // The table goes first, so its mapping wins over a Fontconfig family of the same name. The
    // family it gives is not checked against the face list.
    for (size_t k = 0; k < count; k++)
        if ((table[k].players & kKvFaceNameWindows) != 0 && SameName(table[k].name, name)) {
            r_family = table[k].family;
            r_name = table[k].name;
            return true;
        }
    for (const KvFontFaceInfo &face : Faces(with_added_files))
        if (SameName(face.family, name)) {
            r_family = r_name = face.family;
            return true;
        }
    return false;
}

KvFontFace *KvStandinFaceOfFamily(const std::string &name, bool with_added_files, int weight,
                                  KvStandinFontStyle style) {
    std::string family, installed;
    if (!KvStandinInstalledFamily(name, with_added_files, family, installed))
        return nullptr;
    // The candidates point into this vector, so it must outlive the last use of best. If no face
    // belongs to the family, the list stays empty and the result is null.
    std::vector<KvFontFaceInfo> faces = Faces(with_added_files);
    std::vector<const KvFontFaceInfo *> candidates;
    for (const KvFontFaceInfo &face : faces)
        if (SameName(face.family, family))
            candidates.push_back(&face);
    const KvFontFaceInfo *best = KvStandinNearestFace(candidates, weight, style);
    return best != nullptr ? KvFontFaceForFile(best->file, best->index) : nullptr;
}

std::vector<std::string> KvStandinInstalledFamilies(bool with_added_files) {
    std::vector<std::string> names;
    size_t count = 0;
    const KvFaceName *table = KvFaceNameTable(count);
    for (size_t k = 0; k < count; k++)
        if ((table[k].players & kKvFaceNameWindows) != 0)
            names.push_back(table[k].name);
    for (const KvFontFaceInfo &face : Faces(with_added_files)) {
        bool known = false;
        for (const std::string &name : names)
            known = known || name == face.family;
        if (!known)
            names.push_back(face.family);
    }
    return names;
}

const KvFontFaceInfo *KvStandinNearestFace(const std::vector<const KvFontFaceInfo *> &candidates, int weight,
                                           KvStandinFontStyle style) {
    if (weight <= 0)
        weight = 400;
    const KvFontFaceInfo *best = nullptr;
    int bestScore = 0;
    for (const KvFontFaceInfo *face : candidates) {
        // Style outweighs any weight difference: for italic 400, an oblique 700 face of normal
        // width scores 123000 and an upright 400 one 200000. Fontconfig's weight is converted
        // first, since the distance works on the OpenType scale.
        int score = StyleDistance(style, face->slant) * 100000 +
                    WeightDistance(weight, FcWeightToOpenType(face->weight)) * 10 +
                    std::abs(face->width - FC_WIDTH_NORMAL);
        // The strict comparison keeps the earlier candidate on a tie.
        if (best == nullptr || score < bestScore)
            best = face, bestScore = score;
    }
    return best;
}
