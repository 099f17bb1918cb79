// The fields buttons make for themselves: the list of a list panel (an
// armed, locked list that hilites the line under the pointer, or the line
// the keys choose) and the editable entry of a combo box, which speaks for
// its button.
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/drawing/font_text.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/platform_record.h"

namespace {

enum : uint32_t {
    kKeyHome = 0xff50,
    kKeyUp = 0xff52,
    kKeyDown = 0xff54,
    kKeyEnd = 0xff57,
};

// The command (control) and option (alt) bits.
constexpr uint16_t kModifierChords = 0x06;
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

bool KvField::moveMenuListHilite(uint32_t keyCode, KvStringRef text) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return false;
    std::vector<KvParagraph *> lines;
    uint32_t current = 0;
    KvParagraphEach(m_paragraphs, [&](KvParagraph *paragraph) {
        lines.push_back(paragraph);
        if (current == 0 && paragraph->getSelectionStart() != kKvParagraphNoIndex)
            current = uint32_t(lines.size());
    });
    uint32_t count = uint32_t(lines.size()), wanted = 0;
    switch (keyCode) {
    case kKeyUp: wanted = current > 1 ? current - 1 : 1; break;
    case kKeyDown: wanted = current < count ? current + 1 : count; break;
    case kKeyHome: wanted = 1; break;
    case kKeyEnd: wanted = count; break;
    default:
        // A typed character: the next line that begins with it, round to
        // the first. Chords are the menus' own (mnemonics with Alt).
        if (text == nullptr || KvStringGetLength(text) == 0 || KvStringGetCharAtIndex(text, 0) < 0x20 ||
            (g_lastModifiers & (kModifierChords | KvPlatformRecordGet().controlKeyModifier)) != 0)
            return false;
        for (uint32_t step = 1; step <= count && wanted == 0; step++) {
            uint32_t line = (current + step - 1) % count + 1;
            KvAutoString lineText(lines[line - 1]->getText());
            if (KvStringBeginsWith(lineText, text, kKvCompareCaseless, nullptr))
                wanted = line;
        }
        break;
    }
    if (wanted == 0)
        return false;
    setHilitedLines(&wanted, 1, true);
    // The chosen line scrolls into view in a list taller than its panel.
    showCursor(true);
    return true;
}
