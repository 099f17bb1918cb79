// The factory, font collections, families and their names, and font file
// references.
#include "platform/windows/standin/win_dwrite_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <strings.h>

#include "platform/windows/standin/win_posix.h"

namespace {

// Caseless in ASCII, as family names are compared.
bool SameName(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); k++) {
        // Adding 32 turns an ASCII capital into its small letter (A, 65, becomes a, 97). Letters
        // outside ASCII must match exactly, so names that differ only in the case of an accented
        // letter count as different.
        char16_t x = a[k] >= u'A' && a[k] <= u'Z' ? char16_t(a[k] + 32) : a[k];
        char16_t y = b[k] >= u'A' && b[k] <= u'Z' ? char16_t(b[k] + 32) : b[k];
        if (x != y)
            return false;
    }
    return true;
}

// Fontconfig names languages as "en"; DirectWrite as "en-us".
std::u16string Locale(const std::string &language) {
    return KvStandinWideFromUtf8(language == "en" || language.empty() ? "en-us" : language);
}

// Pairs of locale and name, held by value, so the object stays usable after the family or
// collection it came from is gone. An index is a position in that list.
class Strings : public KvComObject<IDWriteLocalizedStrings> {
  public:
    explicit Strings(std::vector<std::pair<std::u16string, std::u16string>> names) : m_names(std::move(names)) {}
    UINT32 GetCount() override { return UINT32(m_names.size()); }
    HRESULT FindLocaleName(const WCHAR *locale, UINT32 *r_index, BOOL *r_exists) override {
        *r_index = UINT32(-1);
        *r_exists = FALSE;
        for (size_t k = 0; k < m_names.size(); k++)
            if (SameName(m_names[k].first, locale)) {
                *r_index = UINT32(k);
                *r_exists = TRUE;
                break;
            }
        // A missing locale is no failure: the call succeeds, and the index UINT32(-1) with the
        // false flag tells the caller.
        return S_OK;
    }
    HRESULT GetStringLength(UINT32 index, UINT32 *r_length) override {
        if (index >= m_names.size())
            return E_INVALIDARG;
        *r_length = UINT32(m_names[index].second.size());
        return S_OK;
    }
    HRESULT GetString(UINT32 index, WCHAR *buffer, UINT32 size) override {
        // The size must exceed the length to leave room for the NUL: Arial has 5 units, so 5 fails
        // and 6 passes.
        if (index >= m_names.size() || buffer == nullptr || size <= m_names[index].second.size())
            return E_INVALIDARG;
        const std::u16string &name = m_names[index].second;
        std::copy(name.begin(), name.end(), buffer);
        buffer[name.size()] = 0;
        return S_OK;
    }

  private:
    std::vector<std::pair<std::u16string, std::u16string>> m_names;
};

// Stands for a family by its position in the collection. The reference taken here keeps that
// collection alive as long as the family object, since GetFamilyNames reads the names from it.
class Family : public KvComObject<IDWriteFontFamily> {
  public:
    Family(KvDWriteCollection *collection, UINT32 index) : m_collection(collection), m_index(index) {
        m_collection->AddRef();
    }
    ~Family() override { m_collection->Release(); }
    HRESULT GetFamilyNames(IDWriteLocalizedStrings **r_names) override {
        *r_names = new Strings(m_collection->families[m_index].names);
        return S_OK;
    }

  private:
    KvDWriteCollection *m_collection;
    UINT32 m_index;
};

// Knows no more than the position of its family: GetFontFromFontFace finds it, and GetFontFamily
// turns it into a Family of the same collection.
class Font : public KvComObject<IDWriteFont> {
  public:
    Font(KvDWriteCollection *collection, UINT32 index) : m_collection(collection), m_index(index) {
        m_collection->AddRef();
    }
    ~Font() override { m_collection->Release(); }
    HRESULT GetFontFamily(IDWriteFontFamily **r_family) override {
        *r_family = new Family(m_collection, m_index);
        return S_OK;
    }

  private:
    KvDWriteCollection *m_collection;
    UINT32 m_index;
};

// Carries the POSIX path from CreateFontFileReference to CreateCustomFontCollection, which
// recognises the class by a dynamic_cast and reads the faces from the path.
class FontFile : public KvComObject<IDWriteFontFile> {
  public:
    explicit FontFile(std::string path) : path(std::move(path)) {}
    std::string path;
};

std::vector<KvDWriteFamily> SystemFamilies(void) {
    std::vector<KvDWriteFamily> families;
    for (const std::string &name : KvStandinInstalledFamilies(false)) {
        KvDWriteFamily family;
        family.names.emplace_back(u"en-us", KvStandinWideFromUtf8(name));
        // The UTF-8 name is kept beside the wide one because faceOf and GetFontFromFontFace look
        // the family up by it; a system family lists no faces of its own.
        family.installed = name;
        families.push_back(std::move(family));
    }
    return families;
}

// Faces grouped by their first family name.
void AddFileFamilies(const std::string &path, std::vector<KvDWriteFamily> &x_families) {
    for (KvFontFaceInfo &face : KvFontFacesOfFile(path)) {
        std::u16string first = KvStandinWideFromUtf8(face.family);
        KvDWriteFamily *family = nullptr;
        for (KvDWriteFamily &known : x_families)
            if (SameName(known.names.front().second, first))
                family = &known;
        if (family == nullptr) {
            x_families.emplace_back();
            // Points into the vector, so it holds only until the next emplace_back; each face
            // looks its family up afresh.
            family = &x_families.back();
            for (const auto &[language, name] : face.family_names)
                family->names.emplace_back(Locale(language), KvStandinWideFromUtf8(name));
            if (family->names.empty())
                family->names.emplace_back(u"en-us", first);
        }
        family->faces.push_back(std::move(face));
    }
}

// Hands out collections, font files, formats and layouts. It keeps a counted reference to each
// registered loader, and only a loader on its own list may build a custom collection, so
// registering must come first. References still held at the end are released by the destructor.
class Factory : public KvComObject<IDWriteFactory> {
  public:
    HRESULT GetSystemFontCollection(IDWriteFontCollection **r_collection, BOOL) override {
        KvDWriteCollection *collection = KvDWriteSystemCollection();
        collection->AddRef();
        *r_collection = collection;
        return S_OK;
    }
    HRESULT CreateCustomFontCollection(IDWriteFontCollectionLoader *loader, const void *key, UINT32 keySize,
                                       IDWriteFontCollection **r_collection) override {
        *r_collection = nullptr;
        if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
            return E_INVALIDARG;
        IDWriteFontFileEnumerator *enumerator = nullptr;
        HRESULT result = loader->CreateEnumeratorFromKey(this, key, keySize, &enumerator);
        if (result != S_OK)
            return result;
        std::vector<KvDWriteFamily> families;
        for (;;) {
            BOOL more = FALSE;
            // Both the end of the files and a failure leave the loop; result stays S_OK only for
            // the former, which the check after the loop relies on.
            if ((result = enumerator->MoveNext(&more)) != S_OK || !more)
                break;
            IDWriteFontFile *file = nullptr;
            if ((result = enumerator->GetCurrentFontFile(&file)) != S_OK)
                break;
            if (auto *own = dynamic_cast<FontFile *>(file))
                AddFileFamilies(own->path, families);
            file->Release();
        }
        // Released before the result is looked at, so that a failed enumeration gives it back too.
        enumerator->Release();
        if (result != S_OK)
            return result;
        *r_collection = new KvDWriteCollection(std::move(families), false);
        return S_OK;
    }
    HRESULT RegisterFontCollectionLoader(IDWriteFontCollectionLoader *loader) override {
        if (loader == nullptr || std::find(m_loaders.begin(), m_loaders.end(), loader) != m_loaders.end())
            return E_INVALIDARG;
        loader->AddRef();
        m_loaders.push_back(loader);
        return S_OK;
    }
    HRESULT UnregisterFontCollectionLoader(IDWriteFontCollectionLoader *loader) override {
        auto found = std::find(m_loaders.begin(), m_loaders.end(), loader);
        if (found == m_loaders.end())
            return E_INVALIDARG;
        // Off the list before the release, which may be the last one and destroy the loader.
        m_loaders.erase(found);
        loader->Release();
        return S_OK;
    }
    HRESULT CreateFontFileReference(const WCHAR *path, const void *, IDWriteFontFile **r_file) override {
        *r_file = nullptr;
        std::string posix;
        struct stat status;
        // A path that cannot be converted, is absent or names a directory gets the same error. The
        // write time is ignored.
        if (path == nullptr || !KvStandinPosixPath(path, posix) || stat(posix.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        *r_file = new FontFile(posix);
        return S_OK;
    }
    HRESULT CreateTextFormat(const WCHAR *family, IDWriteFontCollection *collection, DWRITE_FONT_WEIGHT weight,
                             DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH, FLOAT size, const WCHAR *,
                             IDWriteTextFormat **r_format) override {
        // Null passes on as null; a collection of another class is refused rather than taken for
        // the system one.
        auto *own = collection != nullptr ? dynamic_cast<KvDWriteCollection *>(collection) : nullptr;
        if (collection != nullptr && own == nullptr)
            return E_INVALIDARG;
        return KvDWriteCreateTextFormat(family, own, weight, style, size, r_format);
    }
    HRESULT CreateTextLayout(const WCHAR *text, UINT32 length, IDWriteTextFormat *format, FLOAT, FLOAT,
                             IDWriteTextLayout **r_layout) override {
        // The maximum width and height are dropped here, so they have no effect on the layout.
        return KvDWriteCreateTextLayout(text, length, format, r_layout);
    }
    ~Factory() override {
        for (IDWriteFontCollectionLoader *loader : m_loaders)
            loader->Release();
    }

  protected:
    bool answers(const GUID &interfaceId) const override { return interfaceId == IID_IDWriteFactory; }

  private:
    std::vector<IDWriteFontCollectionLoader *> m_loaders;
};

} // namespace

UINT32 KvDWriteCollection::GetFontFamilyCount() {
    return UINT32(families.size());
}

HRESULT KvDWriteCollection::GetFontFamily(UINT32 index, IDWriteFontFamily **r_family) {
    *r_family = nullptr;
    if (index >= families.size())
        return E_INVALIDARG;
    *r_family = new Family(this, index);
    return S_OK;
}

// Compares the name with a family's names in each language, and the first family that matches
// wins. Not found is still S_OK, with the flag false and the index UINT32(-1).
HRESULT KvDWriteCollection::FindFamilyName(const WCHAR *name, UINT32 *r_index, BOOL *r_exists) {
    *r_index = UINT32(-1);
    *r_exists = FALSE;
    for (size_t k = 0; k < families.size(); k++)
        for (const auto &entry : families[k].names)
            if (SameName(entry.second, name)) {
                *r_index = UINT32(k);
                *r_exists = TRUE;
                return S_OK;
            }
    return S_OK;
}

// Goes from a face back to its family. System families hold no face list, so their installed name
// is resolved and the resulting family name compared with the face's. Custom ones are searched for
// the same file and face index, so two faces of one file stay apart.
HRESULT KvDWriteCollection::GetFontFromFontFace(IDWriteFontFace *face, IDWriteFont **r_font) {
    *r_font = nullptr;
    auto *own = dynamic_cast<KvDWriteFontFace *>(face);
    if (own == nullptr)
        return E_INVALIDARG;
    for (size_t k = 0; k < families.size(); k++) {
        bool holds = false;
        if (system) {
            std::string family, name;
            holds = KvStandinInstalledFamily(families[k].installed, false, family, name) &&
                    strcasecmp(family.c_str(), own->face->info.family.c_str()) == 0;
        } else {
            for (const KvFontFaceInfo &info : families[k].faces)
                holds = holds || (info.file == own->face->info.file && info.index == own->face->info.index);
        }
        if (holds) {
            *r_font = new Font(this, UINT32(k));
            return S_OK;
        }
    }
    return E_FAIL;
}

// Picks a face and remembers the answer by family, weight and style, so a repeated request skips
// the search. A null answer is remembered too. An index past the end, such as UINT32(-1) from a
// failed FindFamilyName, gives null.
KvFontFace *KvDWriteCollection::faceOf(UINT32 index, int weight, KvStandinFontStyle style) const {
    if (index >= families.size())
        return nullptr;
    auto key = std::make_tuple(index, weight, style);
    auto found = m_chosen.find(key);
    if (found != m_chosen.end())
        return found->second;
    const KvDWriteFamily &family = families[index];
    KvFontFace *face = nullptr;
    if (system) {
        face = KvStandinFaceOfFamily(family.installed, false, weight, style);
    } else {
        std::vector<const KvFontFaceInfo *> candidates;
        for (const KvFontFaceInfo &info : family.faces)
            candidates.push_back(&info);
        const KvFontFaceInfo *best = KvStandinNearestFace(candidates, weight, style);
        face = best != nullptr ? KvFontFaceForFile(best->file, best->index) : nullptr;
    }
    m_chosen.emplace(key, face);
    return face;
}

// Keeps one wrapper for each face, so the same face gives the same pointer. The map is never
// destroyed and its entries stay; the caller gets a reference of its own to release.
KvDWriteFontFace *KvDWriteFontFaceFor(KvFontFace *face) {
    static auto &faces = *new std::map<KvFontFace *, KvDWriteFontFace *>();
    KvDWriteFontFace *&known = faces[face];
    if (known == nullptr)
        known = new KvDWriteFontFace(face);
    known->AddRef();
    return known;
}

// Built on first use and again when the font set's generation has changed. The pointer is
// borrowed: a caller that keeps it must add a reference, since a later call may release this
// collection. Families and fonts already handed out hold their own reference to the old one.
KvDWriteCollection *KvDWriteSystemCollection(void) {
    static KvDWriteCollection *collection = nullptr;
    static unsigned generation = ~0u;
    if (collection == nullptr || generation != KvFontSetGeneration()) {
        if (collection != nullptr)
            collection->Release();
        collection = new KvDWriteCollection(SystemFamilies(), true);
        generation = KvFontSetGeneration();
    }
    return collection;
}

// The factory type makes no difference: a successful call gives a new factory with an empty loader
// list, so a loader registered with one is unknown to another.
HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE, const GUID &interfaceId, IUnknown **r_factory) {
    *r_factory = nullptr;
    if (!(interfaceId == IID_IDWriteFactory))
        return E_NOINTERFACE;
    *r_factory = new Factory();
    return S_OK;
}

cairo_font_face_t *KvStandinDWriteFontFaceGetCairoFace(IDWriteFontFace *face) {
    auto *own = dynamic_cast<KvDWriteFontFace *>(face);
    return own != nullptr ? own->face->cairo : nullptr;
}
