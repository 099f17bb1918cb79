#include "engine/text/platform_font_list.h"

#include <string>

#include "engine/core/engine_lists.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "platform/macos/engine/mac_fonts.h"
#include "platform/macos/engine/mac_text.h"

// Style word of nodes made from a font handle: weight and width normal.
constexpr int32_t kHandleNodeStyle = int32_t(0x80000055u);

struct KvFontNode : public KvDLListNode {
    KvNameRef name;
    uint32_t size;
    int32_t style;
    KvPlatformFont *font;

    ~KvFontNode() override {
        KvValueRelease(name);
        if (font != nullptr) {
            if (style >= 0)
                CTFontRelease(static_cast<CTFontRef>(font->typeface));
            KvMemoryDeallocate(font);
        }
    }
};

namespace {

std::string NameText(KvNameRef name) {
    std::string text;
    if (name != nullptr)
        KvMacStringToUtf8(KvNameGetString(name), text);
    return text;
}

void Measure(KvPlatformFont *font) {
    float x_height;
    KvMacFontGetMetrics(static_cast<CTFontRef>(font->typeface), font->ascent, font->descent, font->leading,
                        x_height);
    font->average_char_width = x_height;
}

// Null when memory runs out.
KvFontNode *CreateNode(KvNameRef name, uint16_t size, int32_t style) {
    void *block;
    if (!KvMemoryAllocate(sizeof(KvPlatformFont), &block))
        return nullptr;
    auto *font = static_cast<KvPlatformFont *>(block);
    *font = KvPlatformFont{nullptr, size, 0, 0, 0, 0, 0};
    auto *node = new KvFontNode();
    node->name = static_cast<KvNameRef>(KvValueRetain(name));
    node->size = size;
    node->style = style;
    node->font = font;
    // "Helvetica,bold" names the face before the comma.
    std::string face = NameText(name);
    size_t comma = face.find(',');
    if (comma != std::string::npos)
        face.resize(comma);
    bool bold = (style & 0x0e) > 5;
    bool italic = (style & 0x100) != 0;
    font->typeface = KvMacFontCreate(face, size, bold, italic);
    if (font->typeface != nullptr)
        Measure(font);
    return node;
}

bool Matches(const KvFontNode *node, KvNameRef name, uint16_t size, int32_t style) {
    if (node->style < 0 || !KvNameIsEqualToCaseless(node->name, name))
        return false;
    return size == 0 || (uint16_t(node->style) == uint16_t(style) && node->size == size);
}

// Display names reach scripts in Mac Roman; names it cannot hold are left out.
bool FitsMacRoman(const std::string &name) {
    size_t bytes = 0;
    for (size_t k = 0; k < name.size();) {
        uint8_t lead = uint8_t(name[k]);
        uint32_t c;
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || k + length > name.size())
            return false;
        c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t j = 1; j < length; j++)
            c = c << 6 | (uint8_t(name[k + j]) & 0x3F);
        uint8_t byte;
        if (c >= 0x80 && !KvUnicodeMapToMacRomanChar(c, byte))
            return false;
        k += length;
        bytes++;
    }
    // The names came through a 256-byte buffer.
    return bytes < 256;
}

bool ListToString(const std::string &text, KvStringRef &r_list) {
    return KvMacStringFromUtf8(text, r_list);
}

} // namespace

KvFontList::~KvFontList() {
    KvFontListDeleteAll(*this);
}

KvPlatformFont *KvFontList::getFont(KvNameRef name, uint16_t size, int32_t style, bool) {
    if (name == nullptr)
        return nullptr;
    if (KvFontNode *node = m_first) {
        do {
            if (Matches(node, name, size, style) && node->font != nullptr)
                return node->font;
            node = static_cast<KvFontNode *>(node->Next());
        } while (node != m_first);
    }
    KvFontNode *node = CreateNode(name, size, style);
    if (node == nullptr)
        return nullptr;
    KvDLListAppend(node, m_first);
    return Matches(node, name, size, style) ? node->font : nullptr;
}

KvPlatformFont *KvFontList::getFontByHandle(void *typeface, KvNameRef name) {
    if (typeface == nullptr)
        return nullptr;
    if (KvFontNode *node = m_first) {
        do {
            if (node->font != nullptr && node->font->typeface == typeface)
                return node->font;
            node = static_cast<KvFontNode *>(node->Next());
        } while (node != m_first);
    }
    CTFontRef font = static_cast<CTFontRef>(typeface);
    KvNameRef node_name = nullptr;
    if (name != nullptr) {
        node_name = static_cast<KvNameRef>(KvValueRetain(name));
    } else {
        KvStringRef display;
        if (!KvMacStringFromUtf8(CTFontCopyDisplayName(font), display) ||
            !KvNameCreateAndRelease(display, node_name))
            return nullptr;
    }
    void *block;
    if (!KvMemoryAllocate(sizeof(KvPlatformFont), &block)) {
        KvValueRelease(node_name);
        return nullptr;
    }
    auto *record = static_cast<KvPlatformFont *>(block);
    uint16_t size = uint16_t(CTFontGetSize(font));
    *record = KvPlatformFont{typeface, size, 0, 0, 0, 0, 0};
    Measure(record);
    auto *node = new KvFontNode();
    node->name = node_name;
    node->size = size;
    node->style = kHandleNodeStyle;
    node->font = record;
    KvDLListAppend(node, m_first);
    return record;
}

bool KvFontList::lookupFontAttributes(const KvPlatformFont *font, KvNameRef &r_name, uint16_t &r_size,
                                      uint16_t &r_style, bool &r_printer) const {
    if (KvFontNode *node = m_first) {
        do {
            if (node->font == font) {
                r_name = node->name;
                r_size = uint16_t(node->size);
                r_style = uint16_t(node->style);
                r_printer = false;
                return true;
            }
            node = static_cast<KvFontNode *>(node->Next());
        } while (node != m_first);
    }
    return false;
}

bool KvFontList::getFontNames(KvStringRef &r_names) const {
    std::string list;
    for (const std::string &name : CTFontCollectionCopyAvailableDisplayNames()) {
        if (name.empty() || name[0] == '%' || name[0] == '.' || !FitsMacRoman(name))
            continue;
        if (!list.empty())
            list += '\n';
        list += name;
    }
    return ListToString(list, r_names);
}

bool KvFontList::getFontSizes(KvNameRef, KvStringRef &r_sizes) const {
    return ListToString(std::string(), r_sizes);
}

bool KvFontList::getFontStyles(KvNameRef name, uint16_t, KvStringRef &r_styles) const {
    std::string list;
    if (CTFontRef font = KvMacFontCreateWithName(NameText(name), 0)) {
        CTFontSymbolicTraits traits = CTFontGetSymbolicTraits(font);
        list = "plain";
        bool bold = (traits & kCTFontBoldTrait) != 0, italic = (traits & kCTFontItalicTrait) != 0;
        if (bold)
            list += "\nbold";
        if (italic)
            list += "\nitalic";
        if (bold && italic)
            list += "\nbold-italic";
        CTFontRelease(font);
    }
    return ListToString(list, r_styles);
}

void KvFontListDeleteAll(KvFontList &list) {
    while (KvFontNode *node = list.m_first) {
        KvDLListNode *head = node;
        KvDLListRemoveNode(node, head);
        list.m_first = static_cast<KvFontNode *>(head);
        delete node;
    }
}
