// The platform font list: the dispatcher's cache of platform fonts, one node
// per (name, size, style) request or per platform font handed in from
// outside. The engine's font cache keeps the records it answers; they live
// until the whole list is deleted. The class is declared here and defined by
// the platform layer the player links.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// What the engine reads of a platform font. The metrics are in pixels,
// unrounded; the typeface is the platform's font object.
struct KvPlatformFont {
    void *typeface;
    uint16_t size;
    uint8_t printer;
    float ascent;
    float descent;
    float leading;
    float average_char_width;
};

struct KvFontNode;

// Engine style words: bits 0-3 weight (5 normal, 7 bold), 4-7 width, bit 8
// italic, bit 9 oblique; a negative word marks a node made from a handle.
class KvFontList {
public:
    KvFontList() : m_first(nullptr) {}
    ~KvFontList();
    KvFontList(const KvFontList &) = delete;
    KvFontList &operator=(const KvFontList &) = delete;

    // Size 0 takes the first node of that name, whatever its size and style.
    // Null only when no font could be opened at all.
    KvPlatformFont *getFont(KvNameRef name, uint16_t size, int32_t style, bool printer);
    // The record for a platform font made elsewhere (borrowed, not owned);
    // a null name takes the font's display name.
    KvPlatformFont *getFontByHandle(void *typeface, KvNameRef name);
    // The name comes back without a new reference.
    bool lookupFontAttributes(const KvPlatformFont *font, KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style,
                              bool &r_printer) const;
    // Newline-delimited lists.
    bool getFontNames(KvStringRef &r_names) const;
    bool getFontSizes(KvNameRef name, KvStringRef &r_sizes) const;
    bool getFontStyles(KvNameRef name, uint16_t size, KvStringRef &r_styles) const;

    KvFontNode *m_first;
};

// Removes and destroys every node; the list stays usable.
void KvFontListDeleteAll(KvFontList &list);
