// The fields buttons make for themselves: the list of a list panel (an
// armed, locked list that hilites the line under the pointer) and the
// editable entry of a combo box, which speaks for its button.
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/drawing/font_text.h"

namespace {

constexpr uint32_t kMenuListFlags = 0x80372960;
constexpr uint32_t kComboEntryFlags = 0x136960;
constexpr int16_t kMenuListMargin = 6;

} // namespace

bool KvField::makeMenuField(KvStringRef text, uint16_t lineHeight, bool vScrollbar) {
    m_flags = kMenuListFlags & ~uint32_t(kKvFieldFlagVScrollbar);
    if (vScrollbar)
        setScrollbarShown(false, true);
    m_textHeight = lineHeight;
    m_topMargin = m_bottomMargin = kMenuListMargin;
    m_borderWidth = 0;
    return setText(0, text, false);
}

bool KvField::makeComboEntry(KvObject *button, KvStringRef text) {
    setOwner(button);
    setId(button->getId());
    setName(button->getName());
    m_borderWidth = 0;
    if (g_lookAndFeel == kKvLookWindows95) {
        KvFont *font = button->getFont();
        m_topMargin = font != nullptr && KvFontGetAscent(font) < 11 ? 9 : 5;
        m_leftMargin = 4;
    } else {
        m_topMargin = 6;
    }
    m_flags = kComboEntryFlags;
    return setText(0, text, false);
}
