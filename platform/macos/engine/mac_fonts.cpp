/*
 * Opens fonts by engine name and reads their metrics. KvMacFontCreate gets its base face from
 * KvMacFontCreateWithName, which tries the predefined names before the font system, and then asks
 * for a copy with bold, italic and colour glyphs. It releases the base at the end, so the caller
 * owns just the copy.
 */
#include "platform/macos/engine/mac_fonts.h"

#include <strings.h>

namespace {

struct InterfaceFont {
    const char *name;
    CTFontRef (*open)(double size);
};

const InterfaceFont kInterfaceFonts[] = {
    {"(System)", NSFontSystemFontOfSize},     {"(Styled Text)", NSFontUserFontOfSize},
    {"(Text)", NSFontControlContentFontOfSize}, {"(Menu)", NSFontMenuFontOfSize},
    {"(Message)", NSFontMessageFontOfSize},   {"(Tooltip)", NSFontToolTipsFontOfSize},
};

} // namespace

CTFontRef KvMacFontCreateWithName(const std::string &name, double size) {
    // Letter case is ignored, so "(menu)" opens the menu font too.
    for (const InterfaceFont &font : kInterfaceFonts)
        if (strcasecmp(font.name, name.c_str()) == 0)
            return font.open(size);
    return CTFontCreateWithName(name, size);
}

CTFontRef KvMacFontCreate(const std::string &name, double size, bool bold, bool italic) {
    CTFontRef base = KvMacFontCreateWithName(name, size);
    if (base == nullptr)
        return nullptr;
    CTFontSymbolicTraits wanted =
        (italic ? CTFontSymbolicTraits(kCTFontItalicTrait) : 0u) | (bold ? CTFontSymbolicTraits(kCTFontBoldTrait) : 0u) | kCTFontColorGlyphsTrait;
    const CTFontSymbolicTraits kDropOrder[] = {kCTFontColorGlyphsTrait, kCTFontItalicTrait, kCTFontBoldTrait};
    CTFontRef font = nullptr;
    for (;;) {
        // wanted is both value and mask, so traits not asked for stay as the base has them.
        font = CTFontCreateCopyWithSymbolicTraits(base, size, wanted, wanted);
        if (font != nullptr)
            break;
        size_t k = 0;
        while (k < 3 && (wanted & kDropOrder[k]) == 0)
            k++;
        // With no trait left to drop, the plain copy has failed too, and null is returned.
        if (k == 3)
            break;
        wanted &= ~kDropOrder[k];
    }
    CTFontRelease(base);
    return font;
}

bool KvMacFontGetMetrics(CTFontRef font, float &r_ascent, float &r_descent, float &r_leading, float &r_x_height) {
    r_ascent = float(CTFontGetAscent(font));
    r_descent = float(CTFontGetDescent(font));
    r_leading = float(CTFontGetLeading(font));
    r_x_height = float(CTFontGetXHeight(font));
    return true;
}
