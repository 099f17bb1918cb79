// The dispatcher's platform fonts.
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/objects/model/object_text_attributes.h"
#include "engine/text/font_cache.h"
#include "engine/text/platform_font_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_text.h"

KvFontList *KvDispatcher::getFontList() {
    if (m_fontList == nullptr)
        m_fontList = new (std::nothrow) KvFontList();
    return m_fontList;
}

KvPlatformFont *KvDispatcher::createFont(KvNameRef name, uint16_t &x_size, uint16_t style, bool printer) {
    KvFontList *list = getFontList();
    if (list == nullptr)
        return nullptr;
    KvPlatformFont *font = list->getFont(name, x_size, int32_t(style), printer);
    if (font != nullptr)
        x_size = font->size;
    return font;
}

void KvDispatcher::flushFonts() {
    delete m_fontList;
    m_fontList = nullptr;
    KvGFlushTextWidthCache();
}

bool KvDispatcher::getDefaultFont(KvFont *&r_font) {
    static KvNameRef s_name = nullptr;
    if (s_name == nullptr) {
        KvAutoString text;
        if (!KvStringCreateWithCString(kKvDefaultTextFont, text.OutRef()) || !KvNameCreate(text, s_name))
            return false;
    }
    return KvFontCreate(s_name, 0, kKvDefaultTextSize, r_font);
}
