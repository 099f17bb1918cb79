// FreeType's own readings of the file a stand-in font came from, for the
// font and text suites to compare with.
#pragma once

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <string>
#include <vector>

#include "platform/macos/engine/mac_fonts.h"

// Opens the file behind a CTFont with FreeType and answers metrics read straight from it, in the
// font's design units. The constructor makes the library and then the face, and the readings all
// go through that one face. They don't check it, so a test needs a font whose file opened before
// it calls them.
class FreeTypeFile {
public:
    explicit FreeTypeFile(CTFontRef font) {
        FT_Init_FreeType(&m_library);
        // Index 0 picks the first face of the file; with a null font m_face stays null.
        if (font != nullptr)
            FT_New_Face(m_library, CTFontCopyFilePath(font).c_str(), 0, &m_face);
    }
    ~FreeTypeFile() {
        // The face belongs to the library, so it goes first.
        if (m_face != nullptr)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    // A copy would release the same face and library twice.
    FreeTypeFile(const FreeTypeFile &) = delete;
    FreeTypeFile &operator=(const FreeTypeFile &) = delete;

    FT_Face face() const { return m_face; }
    double unitsPerEm() const { return m_face->units_per_EM; }
    // FreeType answers 0, the missing glyph, for a character the font lacks.
    unsigned glyph(uint32_t character) const { return FT_Get_Char_Index(m_face, character); }
    // Design units.
    double advance(uint32_t character) const {
        FT_Fixed value = 0;
        // With FT_LOAD_NO_SCALE the advance is a whole number of design units, not 16.16 fixed
        // point, so it needs no division.
        FT_Get_Advance(m_face, glyph(character), FT_LOAD_NO_SCALE, &value);
        return double(value);
    }
    FT_BBox outlineBox(uint32_t character) const {
        FT_BBox box = {};
        if (FT_Load_Glyph(m_face, glyph(character), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
            FT_Outline_Get_CBox(&m_face->glyph->outline, &box);
        return box;
    }
    const TT_HoriHeader &hhea() const {
        // The table is the face's own memory; the reference ends with this object.
        return *static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(m_face, FT_SFNT_HHEA));
    }
    const TT_OS2 &os2() const { return *static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2)); }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// UTF-16 of a UTF-8 literal, for the text calls.
inline std::vector<uint16_t> Utf16(const std::u16string &text) {
    return std::vector<uint16_t>(text.begin(), text.end());
}
