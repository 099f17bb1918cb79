// The CoreText and NSFont calls halvex-mac's fonts and text make, as those
// calls are expected to behave, over Fontconfig (finding faces), FreeType
// (metrics, outlines, font files) and HarfBuzz (shaping).
//
// Names open faces by a fixed rule, never by Fontconfig's nearest match: a
// face whose PostScript, full or family name equals the name caselessly (a
// family gives its regular face), else the substitute table's face, else
// Liberation Sans. Sizes are em pixels; a size of 0 opens at 12.
//
// Fonts and lines are reference counted: Create and Copy give one
// reference. Positions and bounds of lines are y up, as CoreText gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/macos/standin/cf_standin.h"
#include "platform/macos/standin/cg_standin.h"

typedef struct KvCTFont *CTFontRef;
typedef struct KvCTLine *CTLineRef;
typedef uint32_t CTFontSymbolicTraits;

enum : CTFontSymbolicTraits {
    kCTFontItalicTrait = 1u << 0,
    kCTFontBoldTrait = 1u << 1,
    kCTFontMonoSpaceTrait = 1u << 10,
    kCTFontColorGlyphsTrait = 1u << 13,
};


// --- fonts -----------------------------------------------------------------

// Null only when not even the last resort face can be read.
CTFontRef CTFontCreateWithName(const std::string &name, double size);
// A face of the font's family and width with the traits of the mask set as
// in the value; null when the family has none.
CTFontRef CTFontCreateCopyWithSymbolicTraits(CTFontRef font, double size, CTFontSymbolicTraits value,
                                             CTFontSymbolicTraits mask);
CTFontRef CTFontRetain(CTFontRef font);
void CTFontRelease(CTFontRef font);

double CTFontGetSize(CTFontRef font);
CTFontSymbolicTraits CTFontGetSymbolicTraits(CTFontRef font);
double CTFontGetAscent(CTFontRef font);
double CTFontGetDescent(CTFontRef font);
double CTFontGetLeading(CTFontRef font);
double CTFontGetXHeight(CTFontRef font);
unsigned CTFontGetUnitsPerEm(CTFontRef font);
// The display name is the full name.
std::string CTFontCopyDisplayName(CTFontRef font);
// Empty when the font stands in for a face the system does not know.
std::string CTFontCopyFullName(CTFontRef font);
std::string CTFontCopyPostScriptName(CTFontRef font);
std::string CTFontCopyFamilyName(CTFontRef font);
// The file the face was read from.
std::string CTFontCopyFilePath(CTFontRef font);
// Nominal glyphs; 0 where the font has none. False when one is missing.
bool CTFontGetGlyphsForCharacters(CTFontRef font, const uint16_t *characters, CGGlyph *glyphs, long count);

// The display names of every available face, sorted by exact comparison;
// duplicates are kept.
std::vector<std::string> CTFontCollectionCopyAvailableDisplayNames(void);

// --- NSFont ----------------------------------------------------------------

// The user-interface fonts; size 0 takes each one's own default.
CTFontRef NSFontSystemFontOfSize(double size);
CTFontRef NSFontUserFontOfSize(double size);
CTFontRef NSFontControlContentFontOfSize(double size);
CTFontRef NSFontMenuFontOfSize(double size);
CTFontRef NSFontMessageFontOfSize(double size);
CTFontRef NSFontToolTipsFontOfSize(double size);

// --- font files ------------------------------------------------------------

enum CTFontManagerScope : uint32_t {
    kCTFontManagerScopeProcess = 1,
    kCTFontManagerScopeUser = 2,
};

// The file's faces become available to this process; the user scope also
// links the file into the user's fonts folder, refusing to replace a file
// there. A file registered already, or holding no face, is refused.
bool CTFontManagerRegisterFontsForURL(const std::string &path, CTFontManagerScope scope);
// False for a file not registered in that scope.
bool CTFontManagerUnregisterFontsForURL(const std::string &path, CTFontManagerScope scope);

// --- lines -----------------------------------------------------------------

// One glyph run: one font, one direction, one script. Glyphs are in visual
// order; positions are from the line's origin, y up.
struct CTRun {
    CTFontRef font; // the line holds the reference
    bool right_to_left;
    std::vector<CGGlyph> glyphs;
    std::vector<CGPoint> positions;
    std::vector<long> string_indices;
    // The code units the run covers.
    long string_start;
    long string_end;
    double width;
};

// The text as UTF-16 code units; null for no text or no font.
CTLineRef CTLineCreateWithCharacters(const uint16_t *characters, long count, CTFontRef font);
void CTLineRelease(CTLineRef line);
const std::vector<CTRun> &CTLineGetGlyphRuns(CTLineRef line);
double CTLineGetTypographicBounds(CTLineRef line, double *r_ascent, double *r_descent, double *r_leading);
// The union of the glyphs' outline boxes; empty when no glyph has ink.
CGRect CTLineGetImageBounds(CTLineRef line);
// The code units the line was made of.
const std::vector<uint16_t> &KvCTLineGetCharacters(CTLineRef line);
// Draws the runs at the context's text position in its fill colour (text
// drawn with the foreground colour from the context); the glyphs keep the
// line's text, so a document's text can be read back.
void CTLineDraw(CTLineRef line, CGContextRef context);

// --- typesetters -----------------------------------------------------------

// An attributed string with one font over all of it (kCTFontAttributeName)
// and the foreground colour taken from the context.
struct CTAttributedText {
    std::vector<uint16_t> characters;
    CTFontRef font;
};
typedef struct KvCTTypesetter *CTTypesetterRef;
struct KvCTTypesetter {
    std::vector<uint16_t> characters;
    CTFontRef font;
};
// Null without a font.
CTTypesetterRef CTTypesetterCreateWithAttributedString(const CTAttributedText &text);
void CTTypesetterRelease(CTTypesetterRef typesetter);
// A range of length 0 is the rest of the string from its location.
CTLineRef CTTypesetterCreateLine(CTTypesetterRef typesetter, CFRange range);

// --- shared with the drawing -----------------------------------------------

typedef struct FT_FaceRec_ *FT_Face;
typedef struct _cairo_font_face cairo_font_face_t;

// The face's cairo-ft face, unhinted, over the same FreeType face (which it
// frees when cairo lets it go); borrowed, valid while the font lives.
cairo_font_face_t *KvCTFontGetCairoFace(CTFontRef font);
// Borrowed; for tests and the print bridge.
FT_Face KvCTFontGetFreeTypeFace(CTFontRef font);
