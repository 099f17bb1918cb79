// The stand-in's DirectWrite objects, shared by its sources.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/shared/fonts/font_faces.h"
#include "platform/windows/standin/win_dwrite.h"
#include "platform/windows/standin/win_font_faces.h"

struct KvDWriteFamily {
    // (locale, name) in the family's order.
    std::vector<std::pair<std::u16string, std::u16string>> names;
    // System families: the installed name; custom ones: their faces.
    std::string installed;
    std::vector<KvFontFaceInfo> faces;
};

class KvDWriteFontFace : public KvComObject<IDWriteFontFace> {
  public:
    explicit KvDWriteFontFace(KvFontFace *face) : face(face) {}
    KvFontFace *face;
};

// The one face object of a face of the table, with a reference for the
// caller; the table keeps its own for the process.
KvDWriteFontFace *KvDWriteFontFaceFor(KvFontFace *face);

class KvDWriteCollection : public KvComObject<IDWriteFontCollection> {
  public:
    KvDWriteCollection(std::vector<KvDWriteFamily> families, bool system)
        : families(std::move(families)), system(system) {}
    UINT32 GetFontFamilyCount() override;
    HRESULT GetFontFamily(UINT32 index, IDWriteFontFamily **r_family) override;
    HRESULT FindFamilyName(const WCHAR *name, UINT32 *r_index, BOOL *r_exists) override;
    HRESULT GetFontFromFontFace(IDWriteFontFace *face, IDWriteFont **r_font) override;
    // The family's face nearest the weight and style; null for none.
    KvFontFace *faceOf(UINT32 index, int weight, KvStandinFontStyle style) const;

    std::vector<KvDWriteFamily> families;
    bool system;

  private:
    // Faces chosen, by family, weight and style: layouts ask on every call.
    mutable std::map<std::tuple<UINT32, int, KvStandinFontStyle>, KvFontFace *> m_chosen;
};

// The system collection, made anew when the set of faces changed.
KvDWriteCollection *KvDWriteSystemCollection(void);
HRESULT KvDWriteCreateTextFormat(const WCHAR *family, KvDWriteCollection *collection, DWRITE_FONT_WEIGHT weight,
                                 DWRITE_FONT_STYLE style, FLOAT size, IDWriteTextFormat **r_format);
HRESULT KvDWriteCreateTextLayout(const WCHAR *text, UINT32 length, IDWriteTextFormat *format,
                                 IDWriteTextLayout **r_layout);
