// Application fonts and the answers that change with them.
#include "platform/shared/fonts/font_faces.h"

#include <map>

namespace {

// Kept in step with Fontconfig's application fonts, because KvFontFileRemove rebuilds that set
// from this list.
std::vector<std::string> s_added;
// Null is an answer too: a character that no font covers is searched for once, then answered from
// here until the set changes.
std::map<uint32_t, KvFontFace *> s_covering;
unsigned s_generation = 0;

// Belongs after each change of the set: it drops the remembered faces and moves the number by
// which FallbackFaces in text_shaping.cpp knows its list is stale.
void SetChanged(void) {
    s_covering.clear();
    s_generation++;
}

} // namespace

unsigned KvFontSetGeneration(void) {
    return s_generation;
}

KvFontFace *KvFontFaceCovering(uint32_t character) {
    auto found = s_covering.find(character);
    if (found != s_covering.end())
        return found->second;
    KvFontFace *face = nullptr;
    FcConfig *config = KvFontConfig();
    FcCharSet *wanted = FcCharSetCreate();
    FcPattern *pattern = FcPatternCreate();
    if (config != nullptr && wanted != nullptr && pattern != nullptr && FcCharSetAddChar(wanted, character) &&
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted)) {
        FcResult result;
        // Fonts come closest match first; FcTrue drops those that add no characters to the ones
        // before them.
        FcFontSet *set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
        for (int k = 0; set != nullptr && k < set->nfont && face == nullptr; k++) {
            FcCharSet *charset = nullptr;
            FcChar8 *file = nullptr;
            int index = 0;
            // The charset and the file name belong to the pattern, so both are used before the set
            // is destroyed.
            if (FcPatternGetCharSet(set->fonts[k], FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, character) ||
                FcPatternGetString(set->fonts[k], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[k], FC_INDEX, 0, &index);
            // A null answer keeps the loop going, so the next font that has the character gets its
            // turn.
            face = KvFontFaceForFile(reinterpret_cast<const char *>(file), index);
        }
        if (set != nullptr)
            FcFontSetDestroy(set);
    }
    if (pattern != nullptr)
        FcPatternDestroy(pattern);
    if (wanted != nullptr)
        FcCharSetDestroy(wanted);
    s_covering[character] = face;
    return face;
}

bool KvFontFileIsAdded(const std::string &path) {
    for (const std::string &added : s_added)
        if (added == path)
            return true;
    return false;
}

bool KvFontFileAdd(const std::string &path) {
    FcConfig *config = KvFontConfig();
    if (config == nullptr || path.empty() || KvFontFileIsAdded(path))
        return false;
    int count = 0;
    // Only a probe: a file that cannot be read as a font is refused before Fontconfig or the list
    // sees it.
    FcPattern *face = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()), 0, nullptr, &count);
    if (face == nullptr)
        return false;
    FcPatternDestroy(face);
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(path.c_str())))
        return false;
    s_added.push_back(path);
    SetChanged();
    return true;
}

bool KvFontFileRemove(const std::string &path) {
    FcConfig *config = KvFontConfig();
    size_t k = 0;
    while (k < s_added.size() && s_added[k] != path)
        k++;
    // An index equal to the size means the path was never added.
    if (config == nullptr || k == s_added.size())
        return false;
    s_added.erase(s_added.begin() + long(k));
    // Fontconfig forgets application fonts only all at once.
    FcConfigAppFontClear(config);
    for (const std::string &added : s_added)
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(added.c_str()));
    SetChanged();
    return true;
}
