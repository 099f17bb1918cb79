// The font layer's text operations, forwarded to the installed font cache.
#include "engine/drawing/font_text.h"

// Guards calls through a table of function pointers that another part installs. The table is used
// in place, so it must outlive its use here, and its entries are called without a test, so it must
// be filled completely.
const KvFontTextOperations *g_fontTextOperations = nullptr;

float KvFontGetAscent(KvFont *font) {
    return font != nullptr && g_fontTextOperations != nullptr ? g_fontTextOperations->getAscent(font) : 0;
}

float KvFontGetDescent(KvFont *font) {
    return font != nullptr && g_fontTextOperations != nullptr ? g_fontTextOperations->getDescent(font) : 0;
}

int32_t KvFontMeasureTextSubstring(KvFont *font, KvStringRef text, KvIndexRange range,
                                   const KvGAffineTransform &transform) {
    if (font == nullptr || g_fontTextOperations == nullptr)
        return 0;
    // The transform is passed along unchanged; the width comes back as the table's function gives
    // it.
    return g_fontTextOperations->measureTextSubstring(font, text, range, transform);
}

void KvFontDrawTextSubstring(KvGContextRef context, float x, float y, KvStringRef text, KvIndexRange range,
                             KvFont *font, bool rightToLeft, bool split) {
    if (font != nullptr && g_fontTextOperations != nullptr)
        g_fontTextOperations->drawTextSubstring(context, x, y, text, range, font, rightToLeft, split);
}
