// The Windows font list: one GDI font per (name, size, style, printer)
// request for the life of the dispatcher, measured once through a DC; the
// font names of the installed and the loaded families.
#include "engine/text/platform_font_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine_lists.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_font_requests.h"
#include "platform/windows/engine/win_text.h"
#include "platform/windows/standin/win_gdi.h"

// One cached request with what it owns: a retained name, the KvPlatformFont block and the GDI font
// inside it. Nodes form a ring, so the last one's Next() is the first, and a lone node follows
// itself.
struct KvFontNode : public KvDLListNode {
    KvNameRef name = nullptr;
    uint16_t size = 0;
    uint16_t style = 0;
    bool printer = false;
    KvPlatformFont *font = nullptr;

    ~KvFontNode() override {
        // Balances the retain in CreateNode. The typeface may be null for a request GDI could not
        // serve, while the block around it is still freed.
        KvValueRelease(name);
        if (font != nullptr) {
            if (font->typeface != nullptr)
                DeleteObject(font->typeface);
            KvMemoryDeallocate(font);
        }
    }
};

namespace {

std::u16string FaceOf(HDC dc) {
    WCHAR face[LF_FACESIZE] = {};
    // GetTextFaceW counts the terminating null, hence the minus one; a failed call returns 0 and
    // gives an empty name, which then counts as a replaced face.
    int copied = GetTextFaceW(dc, LF_FACESIZE, face);
    return copied > 0 ? std::u16string(face, size_t(copied - 1)) : std::u16string();
}

// Folds only a to z, so "ARIAL" equals "Arial" but accented letters must match exactly. The second
// name must end in a null, which the zero-filled face of KvWinFontRequest ensures.
bool SameFaceCaseless(const std::u16string &a, const WCHAR *b) {
    std::u16string other(b);
    if (a.size() != other.size())
        return false;
    for (size_t k = 0; k < a.size(); k++) {
        char16_t x = a[k] >= u'a' && a[k] <= u'z' ? char16_t(a[k] - 32) : a[k];
        char16_t y = other[k] >= u'a' && other[k] <= u'z' ? char16_t(other[k] - 32) : other[k];
        if (x != y)
            return false;
    }
    return true;
}

// The GDI font of the request, selected into the DC; a face GDI replaced
// is asked for once more through the substitution. Null for a face too
// long for GDI: the record then keeps zero metrics.
HFONT CreateFontFor(HDC dc, KvNameRef name, uint16_t size, uint16_t style, bool printer) {
    LOGFONTW logfont;
    if (!KvWinFontRequest(name, size, style, logfont))
        return nullptr;
    HFONT font = CreateFontIndirectW(&logfont);
    bool replaced = font == nullptr;
    if (font != nullptr) {
        SelectObject(dc, font);
        replaced = !SameFaceCaseless(FaceOf(dc), logfont.lfFaceName);
        if (replaced)
            DeleteObject(font);
    }
    if (replaced) {
        // The substitution edits the same LOGFONTW, so height, weight and slant carry over. The
        // second answer is taken as it comes, without another look at its face.
        KvWinFontSubstitute(logfont, printer);
        font = CreateFontIndirectW(&logfont);
        if (font != nullptr)
            SelectObject(dc, font);
    }
    return font;
}

// Reads the font currently selected into the DC. An odd unit of internal leading goes to the
// ascent: leading 3, ascent 13 and descent 3 give 2 + 13 = 15 and 1 + 3 = 4. If GDI gives no
// metrics, the zeros set by CreateNode stay.
void Measure(HDC dc, KvPlatformFont &x_font) {
    TEXTMETRICW metrics;
    if (!GetTextMetricsW(dc, &metrics))
        return;
    // The internal leading is shared between ascent and descent.
    x_font.ascent = float((metrics.tmInternalLeading + 1) / 2 + metrics.tmAscent);
    x_font.descent = float(metrics.tmInternalLeading / 2 + metrics.tmDescent);
    x_font.leading = float(metrics.tmExternalLeading);
    x_font.average_char_width = float(metrics.tmAveCharWidth);
}

// Null only when the block cannot be allocated. A request without a typeface still gets a node, so
// the list remembers the failure and later calls do not ask GDI again.
KvFontNode *CreateNode(KvNameRef name, uint16_t size, uint16_t style, bool printer) {
    void *block;
    if (!KvMemoryAllocate(sizeof(KvPlatformFont), &block))
        return nullptr;
    auto *font = static_cast<KvPlatformFont *>(block);
    *font = KvPlatformFont{nullptr, size, uint8_t(printer ? 1 : 0), 0, 0, 0, 0};
    auto *node = new KvFontNode();
    // The node outlives the caller's use of the name, so it holds a reference of its own until its
    // destructor runs.
    node->name = static_cast<KvNameRef>(KvValueRetain(name));
    node->size = size;
    node->style = style;
    node->printer = printer;
    node->font = font;
    // A DC of the screen's kind, so that fonts are made without a display
    // device too.
    HDC dc = CreateCompatibleDC(nullptr);
    font->typeface = CreateFontFor(dc, name, size, style, printer);
    // CreateFontFor leaves its font selected in the DC, which is what Measure depends on; both
    // must come before DeleteDC.
    if (font->typeface != nullptr)
        Measure(dc, *font);
    DeleteDC(dc);
    return node;
}

// Size 0 is a wildcard: it accepts a node of any size and style as long as name and printer flag
// agree. Otherwise size and style must both be equal.
bool Matches(const KvFontNode *node, KvNameRef name, uint16_t size, uint16_t style, bool printer) {
    if (node->printer != printer || !KvNameIsEqualToCaseless(node->name, name))
        return false;
    return size == 0 || (node->size == size && node->style == style);
}

// Joins with a line feed between items and none at the end; an empty list gives an empty string.
bool ListToString(const std::vector<std::u16string> &items, KvStringRef &r_list) {
    std::u16string text;
    for (size_t k = 0; k < items.size(); k++)
        text += (k > 0 ? u"\n" : u"") + items[k];
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()), r_list);
}

std::u16string Units(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    return units;
}

} // namespace

KvFontList::~KvFontList() {
    KvFontListDeleteAll(*this);
}

// The returned font belongs to the list and stays valid until KvFontListDeleteAll. Only the low 16
// bits of the style count, both in the search and in a new node.
KvPlatformFont *KvFontList::getFont(KvNameRef name, uint16_t size, int32_t style, bool printer) {
    if (name == nullptr)
        return nullptr;
    // The ring has no null end, so the walk stops on coming back to m_first; the do loop lets that
    // first node be tested too.
    if (KvFontNode *node = m_first) {
        do {
            if (Matches(node, name, size, uint16_t(style), printer))
                return node->font;
            node = static_cast<KvFontNode *>(node->Next());
        } while (node != m_first);
    }
    KvFontNode *node = CreateNode(name, size, uint16_t(style), printer);
    if (node == nullptr)
        return nullptr;
    // In a ring, inserting before the first node appends at the end. The search thus meets older
    // fonts first, and a size 0 request gets the oldest match.
    if (m_first == nullptr)
        m_first = node;
    else
        m_first->InsertBefore(node);
    return node->font;
}

KvPlatformFont *KvFontList::getFontByHandle(void *, KvNameRef) {
    return nullptr;
}

bool KvFontList::lookupFontAttributes(const KvPlatformFont *font, KvNameRef &r_name, uint16_t &r_size,
                                      uint16_t &r_style, bool &r_printer) const {
    if (KvFontNode *node = m_first) {
        do {
            // Compared by address, so only a pointer handed out by getFont is found. The name is
            // passed out without an extra retain, and on false the outputs are left untouched.
            if (node->font == font) {
                r_name = node->name;
                r_size = node->size;
                r_style = node->style;
                r_printer = node->printer;
                return true;
            }
            node = static_cast<KvFontNode *>(node->Next());
        } while (node != m_first);
    }
    return false;
}

bool KvFontList::getFontNames(KvStringRef &r_names) const {
    if (g_noUi)
        return KvStringCopy(kKvEmptyString, r_names);
    KvProperListRef families = nullptr;
    if (!KvGPlatformListFontFamilies(families))
        return false;
    std::vector<std::u16string> names;
    for (uint32_t k = 0; k < KvProperListGetLength(families); k++)
        names.push_back(Units(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(families, k))));
    // The names were copied into the vector above, so the family list can go before sorting.
    KvValueRelease(families);
    // Orders by UTF-16 code unit, so capitals sort before small letters.
    std::sort(names.begin(), names.end());
    return ListToString(names, r_names);
}

bool KvFontList::getFontSizes(KvNameRef, KvStringRef &r_sizes) const {
    if (g_noUi)
        return KvStringCopy(kKvEmptyString, r_sizes);
    return ListToString({u"0"}, r_sizes);
}

bool KvFontList::getFontStyles(KvNameRef, uint16_t, KvStringRef &r_styles) const {
    if (g_noUi)
        return KvStringCopy(kKvEmptyString, r_styles);
    return ListToString({u"plain", u"bold", u"italic", u"bold-italic"}, r_styles);
}

void KvFontListDeleteAll(KvFontList &list) {
    while (KvFontNode *node = list.m_first) {
        // The next node is read and m_first moved on before the delete, so the list never points
        // at a freed node. A node that follows itself is the last and leaves the list empty and
        // ready for reuse.
        KvFontNode *next = static_cast<KvFontNode *>(node->Next());
        list.m_first = next != node ? next : nullptr;
        delete node;
    }
}
