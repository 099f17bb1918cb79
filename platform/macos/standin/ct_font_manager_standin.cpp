#include "platform/macos/standin/ct_font_internal.h"

#include <map>

namespace {

struct Registration {
    std::string path;
    CTFontManagerScope scope;
};

std::vector<Registration> s_registered;
std::map<uint32_t, KvCTFace *> s_covering;
unsigned s_generation = 0;

} // namespace

void KvCTFontSetChanged(void) {
    s_covering.clear();
    s_generation++;
}

unsigned KvCTFontSetGeneration(void) {
    return s_generation;
}

KvCTFace *KvCTFaceCovering(uint32_t character) {
    auto found = s_covering.find(character);
    if (found != s_covering.end())
        return found->second;
    KvCTFace *face = nullptr;
    FcConfig *config = KvCTFontConfig();
    FcCharSet *wanted = FcCharSetCreate();
    FcPattern *pattern = FcPatternCreate();
    if (config != nullptr && wanted != nullptr && pattern != nullptr && FcCharSetAddChar(wanted, character) &&
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted)) {
        FcResult result;
        FcFontSet *set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
        for (int k = 0; set != nullptr && k < set->nfont && face == nullptr; k++) {
            FcCharSet *charset = nullptr;
            FcChar8 *file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(set->fonts[k], FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, character) ||
                FcPatternGetString(set->fonts[k], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[k], FC_INDEX, 0, &index);
            face = KvCTFaceForFile(reinterpret_cast<const char *>(file), index);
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

bool CTFontManagerRegisterFontsForURL(const std::string &path, CTFontManagerScope scope) {
    FcConfig *config = KvCTFontConfig();
    if (config == nullptr || path.empty())
        return false;
    for (const Registration &registration : s_registered)
        if (registration.path == path)
            return false;
    int count = 0;
    FcPattern *face = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()), 0, nullptr, &count);
    if (face == nullptr)
        return false;
    FcPatternDestroy(face);
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(path.c_str())))
        return false;
    s_registered.push_back({path, scope});
    KvCTFontSetChanged();
    return true;
}

bool CTFontManagerUnregisterFontsForURL(const std::string &path, CTFontManagerScope scope) {
    FcConfig *config = KvCTFontConfig();
    size_t k = 0;
    while (k < s_registered.size() && (s_registered[k].path != path || s_registered[k].scope != scope))
        k++;
    if (config == nullptr || k == s_registered.size())
        return false;
    s_registered.erase(s_registered.begin() + long(k));
    // Fontconfig forgets application fonts only all at once.
    FcConfigAppFontClear(config);
    for (const Registration &registration : s_registered)
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(registration.path.c_str()));
    KvCTFontSetChanged();
    return true;
}
