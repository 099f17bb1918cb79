/*
 * Hands out shared fonts from one linked list, matching requests by name, flags and size, and
 * deletes an entry when its last reference goes. Platform fonts are made, flushed and measured
 * through the table g_fontPlatform points at, whose default forwards font creation to the
 * dispatcher. An entry can be pending, with its platform font not yet asked for; KvFontGetHandle
 * settles that, which is why the metric getters go through it. Rebuilding swaps the platform fonts
 * inside the entries, so pointers held by callers stay good.
 */
#include "engine/text/font_cache.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/font_internal.h"
#include "engine/text/font_platform.h"
#include "engine/text/platform_font_list.h"
#include "engine/text/text_style.h"
#include "foundation/kv_value.h"

namespace {

KvFont *g_fontCache = nullptr;

KvPlatformFont *DispatcherCreateFont(KvNameRef name, uint16_t &x_size, uint16_t style, bool printer) {
    return g_dispatcher != nullptr ? g_dispatcher->createFont(name, x_size, style, printer) : nullptr;
}

void DispatcherFlushFonts() {
    if (g_dispatcher != nullptr)
        g_dispatcher->flushFonts();
}

KvPlatformFont *PlatformFontFor(KvNameRef name, uint32_t flags, uint32_t size) {
    // createFont takes the size by reference, so it gets a local copy; the entry keeps the size
    // that was requested, which later lookups compare.
    uint16_t platformSize = uint16_t(size);
    return g_fontPlatform->createFont(name, platformSize, KvFontTextStyleFromFlags(flags),
                                      (flags & kKvFontFlagPrinter) != 0);
}

// A space measured alone; a font whose "i", "l", "m" and "w" all measure
// the same is fixed-width.
int32_t MeasureFixedAdvance(KvFont *font) {
    static const KvUnichar kSpace[] = {' '};
    static const KvUnichar kProbes[] = {'i', 'l', 'm', 'w'};
    if (KvFontGetHandle(font) == nullptr)
        return 0;
    // fixedAdvance is still 0 while a new or pending entry is being probed, so no earlier result
    // is passed along with the font.
    KvGFont gfont = KvFontMakeGFont(font);
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    float width = g_fontPlatform->measureText(nullptr, kSpace, sizeof kSpace, gfont, identity);
    // Written as a negation so that a NaN width is turned away as well as zero and negative ones.
    if (!(width > 0))
        return 0;
    for (KvUnichar probe : kProbes) {
        if (g_fontPlatform->measureText(nullptr, &probe, sizeof probe, gfont, identity) != width)
            return 0;
    }
    // Rounds to the nearest whole unit: 7.4 gives 7 and 7.6 gives 8.
    return int32_t(width + 0.5f);
}

} // namespace

const KvFontPlatform kKvFontPlatformDefault = {
    DispatcherCreateFont,        DispatcherFlushFonts,       KvGContextMeasurePlatformText,
    KvGContextMeasurePlatformTextImageBounds, KvGContextDrawPlatformText,
};
const KvFontPlatform *g_fontPlatform = &kKvFontPlatformDefault;

// The list is emptied without releasing entries, so this has to run before the first font is made.
void KvFontInitialize(void) {
    g_fontCache = nullptr;
    KvFontFilesInitialize();
    g_fontTextOperations = &kKvFontTextOperations;
}

KvGFont KvFontMakeGFont(KvFont *font) {
    KvGFont gfont = {};
    // Asking for the handle first matters: for a pending entry it also fills in fixedAdvance,
    // which is read below. Without a platform font the result stays all zero.
    const KvPlatformFont *platform = KvFontGetHandle(font);
    if (platform == nullptr)
        return gfont;
    gfont.fid = platform->typeface;
    gfont.size = platform->size;
    gfont.fixed_advance = uint16_t(font->fixedAdvance);
    gfont.ideal = platform->printer == 1 ? 1 : 0;
    return gfont;
}

bool KvFontCreate(KvNameRef name, uint32_t flags, uint32_t size, KvFont *&r_font) {
    for (KvFont *font = g_fontCache; font != nullptr; font = font->next) {
        if (font->name == name && font->flags == flags && font->size == size) {
            r_font = KvFontRetain(font);
            return true;
        }
    }
    if (g_fontCache == nullptr) {
        if (!KvFontCreateWithHandle(name, flags, size, nullptr, r_font))
            return false;
        // Set only after the call, which creates every entry as not pending. The null platform
        // font means "not asked yet" here, whereas in a settled entry it means there is none.
        r_font->pending = true;
        return true;
    }
    // Settles a pending entry before the new font is requested, so the platform is asked in the
    // order the requests came. KvFontCreateWithHandle does the same, but its platformFont argument
    // has been made by then.
    for (KvFont *font = g_fontCache; font != nullptr; font = font->next)
        KvFontGetHandle(font);
    return KvFontCreateWithHandle(name, flags, size, PlatformFontFor(name, flags, size), r_font);
}

bool KvFontCreateWithHandle(KvNameRef name, uint32_t flags, uint32_t size, KvPlatformFont *platformFont,
                            KvFont *&r_font) {
    // A pending entry may turn out to be this platform font.
    for (KvFont *font = g_fontCache; font != nullptr; font = font->next)
        KvFontGetHandle(font);
    if (platformFont != nullptr) {
        // The shared entry keeps its first request, so KvFontGetName or KvFontGetSize may answer
        // something other than what this caller asked for. A null platform font is not shared this
        // way.
        for (KvFont *font = g_fontCache; font != nullptr; font = font->next) {
            if (font->platformFont == platformFont) {
                r_font = KvFontRetain(font);
                return true;
            }
        }
    }
    KvFont *font = new (std::nothrow) KvFont;
    if (font == nullptr)
        return false;
    font->references = 1;
    font->name = static_cast<KvNameRef>(KvValueRetain(name));
    font->flags = flags;
    font->size = size;
    font->platformFont = platformFont;
    font->pending = false;
    font->fixedAdvance = 0;
    // Measuring reads the entry itself, so platformFont and pending must be set before this.
    if (platformFont != nullptr)
        font->fixedAdvance = MeasureFixedAdvance(font);
    font->next = g_fontCache;
    g_fontCache = font;
    r_font = font;
    return true;
}

KvFont *KvFontRetain(KvFont *font) {
    if (font != nullptr)
        font->references += 1;
    return font;
}

void KvFontRelease(KvFont *font) {
    if (font == nullptr || --font->references > 0)
        return;
    // Walking the links instead of the entries lets the head be removed like any other. The
    // platform font is left alone, as the entry does not own it.
    for (KvFont **link = &g_fontCache; *link != nullptr; link = &(*link)->next) {
        if (*link == font) {
            *link = font->next;
            break;
        }
    }
    KvValueRelease(font->name);
    delete font;
}

KvNameRef KvFontGetName(KvFont *font) {
    return font != nullptr ? font->name : nullptr;
}

uint32_t KvFontGetFlags(KvFont *font) {
    return font != nullptr ? font->flags : 0;
}

uint32_t KvFontGetSize(KvFont *font) {
    return font != nullptr ? font->size : 0;
}

KvPlatformFont *KvFontGetHandle(KvFont *font) {
    if (font == nullptr)
        return nullptr;
    if (font->pending) {
        // Cleared before the work, because MeasureFixedAdvance calls back into this function and
        // would otherwise recurse without end. It also means a platform font that could not be
        // made is not asked for again here.
        font->pending = false;
        font->platformFont = PlatformFontFor(font->name, font->flags, font->size);
        font->fixedAdvance = MeasureFixedAdvance(font);
    }
    return font->platformFont;
}

void *KvFontGetTypeface(KvFont *font) {
    KvPlatformFont *platform = KvFontGetHandle(font);
    return platform != nullptr ? platform->typeface : nullptr;
}

bool KvFontIsPrinterFont(KvFont *font) {
    return KvFontGetHandle(font) != nullptr && (font->flags & kKvFontFlagPrinter) != 0;
}

float KvFontCacheAscent(KvFont *font) {
    KvPlatformFont *platform = KvFontGetHandle(font);
    return platform != nullptr ? platform->ascent : 0;
}

float KvFontCacheDescent(KvFont *font) {
    KvPlatformFont *platform = KvFontGetHandle(font);
    return platform != nullptr ? platform->descent : 0;
}

float KvFontGetLeading(KvFont *font) {
    KvPlatformFont *platform = KvFontGetHandle(font);
    return platform != nullptr ? platform->leading : 0;
}

float KvFontGetAverageCharWidth(KvFont *font) {
    KvPlatformFont *platform = KvFontGetHandle(font);
    return platform != nullptr ? platform->average_char_width : 0;
}

// Much of the style is lost on the way: every weight above medium becomes the one bold flag, and
// lighter ones leave no trace.
uint32_t KvFontFlagsFromTextStyle(uint16_t style) {
    uint32_t flags = 0;
    if (KvTextStyleGetWeight(style) > kKvTextWeightMedium)
        flags |= kKvFontFlagBold;
    if ((style & kKvTextStyleItalic) != 0)
        flags |= kKvFontFlagItalic;
    if ((style & kKvTextStyleOblique) != 0)
        flags |= kKvFontFlagOblique;
    if (KvTextStyleGetWidth(style) > kKvTextWidthNormal)
        flags |= kKvFontFlagExpanded;
    if (KvTextStyleGetWidth(style) < kKvTextWidthNormal)
        flags |= kKvFontFlagCondensed;
    return flags;
}

uint16_t KvFontTextStyleFromFlags(uint32_t flags) {
    uint16_t style = kKvTextStylePlain;
    if ((flags & kKvFontFlagItalic) != 0)
        style |= kKvTextStyleItalic;
    if ((flags & kKvFontFlagOblique) != 0)
        style |= kKvTextStyleOblique;
    // The weight fills the low four bits and the width the next four. Each field is cleared before
    // its new value goes in, since a plain OR would mix it with the bits already there.
    if ((flags & kKvFontFlagBold) != 0)
        style = uint16_t((style & ~0x000F) | kKvTextWeightBold);
    if ((flags & kKvFontFlagExpanded) != 0)
        style = uint16_t((style & ~0x00F0) | (kKvTextWidthExpanded << 4));
    // This comes after the expanded case so that its mask wipes that width when both flags are
    // set.
    if ((flags & kKvFontFlagCondensed) != 0)
        style = uint16_t((style & ~0x00F0) | (kKvTextWidthCondensed << 4));
    return style;
}

void KvFontRecreateAll(void) {
    g_fontPlatform->flushFonts();
    // Pending entries are passed over, since they will ask for a fresh platform font on first use
    // anyway.
    for (KvFont *font = g_fontCache; font != nullptr; font = font->next)
        if (!font->pending)
            font->platformFont = PlatformFontFor(font->name, font->flags, font->size);
}
