/*
 * Turns an engine font name, size and style into the LOGFONTW that GDI is asked for, and rewrites
 * that LOGFONTW when GDI did not have the face. A request first resolves the name to a face: theme
 * names take one from the system's non-client metrics, which are read once and kept, and other
 * names are cut at the first comma. The substitution works on the result of the request, so it
 * must be called after it and with the same structure.
 */
#include "platform/windows/engine/win_font_requests.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_user.h"

namespace {

// The weight of each weight class; 10 to 15 are none.
const LONG kWeights[16] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 0, 0, 0, 0, 0, 0};

// Classic names and the Windows faces standing in for them (caseless).
const struct {
    const char *requested;
    const char *face;
} kSubstitutes[] = {
    {"Charter", "Courier New"},      {"Chicago", "MS Sans Serif"},      {"Charcoal", "MS Sans Serif"},
    {"Clean", "Courier New"},        {"Courier", "Courier New"},        {"fixed", "MS Sans Serif"},
    {"Geneva", "MS Sans Serif"},     {"Helvetica", "Arial"},            {"Lucida", "Lucida Console"},
    {"LucidaBright", "Lucida Console"}, {"LucidaTypewriter", "Lucida Console"},
    {"New Century Schoolbook", "Times New Roman"}, {"terminal", "Courier New"}, {"Times", "Times New Roman"},
};

// The values index both faces and kOffsets in SystemFaceName, so the three orders must stay alike.
enum SystemFace { kMessageFace, kMenuFace, kStatusFace };

// The non-client metrics' faces, read once for the process.
const std::u16string &SystemFaceName(SystemFace which) {
    static std::u16string faces[3];
    static bool read = false;
    if (!read) {
        // Set before the system is asked, so a failed call is not repeated; the faces then stay
        // empty for the rest of the process.
        read = true;
        // NONCLIENTMETRICSW: the menu, status and message fonts' LOGFONTW.
        BYTE metrics[504] = {};
        *reinterpret_cast<UINT *>(metrics) = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, metrics, 0)) {
            // Byte offsets of the message, menu and status LOGFONTW, in the order of SystemFace.
            // The structure itself holds them as menu, status, message, each 92 bytes long: 224,
            // 316, 408.
            const size_t kOffsets[3] = {408, 224, 316};
            for (size_t k = 0; k < 3; k++) {
                LOGFONTW font;
                memcpy(&font, metrics + kOffsets[k], sizeof font);
                size_t length = 0;
                // The bound guards against a face that fills all its units without a null.
                while (length < LF_FACESIZE && font.lfFaceName[length] != 0)
                    length++;
                faces[k].assign(font.lfFaceName, length);
            }
        }
    }
    return faces[which];
}

bool IsNamed(KvNameRef name, const char *text) {
    return KvNameIsEqualToCaseless(name, KvNAME(text));
}

std::u16string FaceOf(KvNameRef name) {
    if (IsNamed(name, "(Styled Text)") || IsNamed(name, "(Text)") || IsNamed(name, "(Message)") ||
        IsNamed(name, "(System)"))
        return SystemFaceName(kMessageFace);
    if (IsNamed(name, "(Menu)"))
        return SystemFaceName(kMenuFace);
    if (IsNamed(name, "(Tooltip)"))
        return SystemFaceName(kStatusFace);
    KvStringRef string = KvNameGetString(name);
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    // "Arial,Bold" gives "Arial". Without a comma find returns npos, and substr then keeps the
    // whole name.
    return units.substr(0, units.find(u','));
}

// Clears the field first and copies at most 31 units, so the face always ends in a null and
// nothing of a longer earlier face remains.
void SetFace(LOGFONTW &x_font, const std::u16string &face) {
    std::fill(std::begin(x_font.lfFaceName), std::end(x_font.lfFaceName), 0);
    face.copy(x_font.lfFaceName, LF_FACESIZE - 1);
}

} // namespace

// The height takes 7/8 of the size and scales it from 72 to 96 units an inch, with MulDiv rounding
// each step: size 12 gives 11, then 15. A positive lfHeight means cell height to GDI.
bool KvWinFontRequest(KvNameRef name, uint16_t size, uint16_t style, LOGFONTW &r_font) {
    r_font = LOGFONTW{};
    std::u16string face = FaceOf(name);
    // Refused here because SetFace would silently cut the name and ask for a different face.
    if (face.size() >= LF_FACESIZE)
        return false;
    SetFace(r_font, face);
    // A cell height at 96 pixels an inch, whatever the monitor's.
    r_font.lfHeight = MulDiv(MulDiv(size, 7, 8), 96, 72);
    r_font.lfCharSet = DEFAULT_CHARSET;
    // The mask keeps the index inside the 16 entries. Style 0x104 gives weight 400 here and italic
    // on the next line.
    r_font.lfWeight = kWeights[style & 0xF];
    r_font.lfItalic = (style & 0x100) != 0 ? 1 : 0;
    // GDI counts orientation in tenths of a degree, so this is 345 degrees.
    if ((style & 0x200) != 0)
        r_font.lfOrientation = 3450;
    return true;
}

void KvWinFontSubstitute(LOGFONTW &x_font, bool printer) {
    size_t length = 0;
    while (length < LF_FACESIZE && x_font.lfFaceName[length] != 0)
        length++;
    std::string face = KvStandinUtf8FromWide(std::u16string(x_font.lfFaceName, length));
    const char *substitute = nullptr;
    // Only whole names match, without regard to case: "helvetica" becomes Arial, while "Helvetica
    // Neue" finds no entry.
    for (const auto &entry : kSubstitutes)
        if (strcasecmp(entry.requested, face.c_str()) == 0)
            substitute = entry.face;
    if (substitute == nullptr && printer)
        substitute = "Arial";
    if (substitute != nullptr)
        SetFace(x_font, KvStandinWideFromUtf8(substitute));
    x_font.lfCharSet = ANSI_CHARSET;
    x_font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
}
