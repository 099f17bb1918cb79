// Font values: making them through the font cache, their fields, the
// default font and text measures.
#include "engine/text/font_cache.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_font.h"

namespace {

// Used for the default font and for fonts made without a size of their own.
constexpr uint32_t kDefaultSize = 12;

// Made on the first request and kept until KvCanvasDefaultFontRelease; null means there is none at
// the moment.
KvCanvasFontRef s_defaultFont = nullptr;

uint32_t StyleFlags(bool bold, bool italic) {
    return (bold ? uint32_t(kKvFontFlagBold) : 0u) | (italic ? uint32_t(kKvFontFlagItalic) : 0u);
}

// The value holds its own reference to the entry; the creation one goes.
bool CreateWithName(KvNameRef name, uint32_t flags, uint32_t size, KvCanvasFontRef &r_font) {
    KvFont *font = nullptr;
    if (!KvFontCreate(name, flags, size, font))
        return false;
    // The result is kept in a variable so that the creation reference is released whether or not
    // the value was made.
    bool made = KvCanvasFontCreateWithFont(font, r_font);
    KvFontRelease(font);
    return made;
}

// If the string cannot be turned into a name, the && stops before the font cache is asked.
bool Create(KvStringRef name, uint32_t flags, uint32_t size, KvCanvasFontRef &r_font) {
    KvAutoName unique;
    return KvNameCreate(name, unique.OutRef()) && CreateWithName(unique, flags, size, r_font);
}

// Makes a new font value and swaps it in, leaving the old one in place if that fails. The name may
// belong to the old font's entry, so the swap must come last.
void Replace(KvCanvasFontRef &x_font, KvNameRef name, uint32_t flags, uint32_t size) {
    KvCanvasFontRef made = nullptr;
    if (CreateWithName(name, flags, size, made))
        KvCanvasReplaceValue(x_font, made);
}

KvFont *EntryOf(KvCanvasFontRef font) {
    return KvCanvasFontGetFont(font);
}

// Only the given bit changes: turning bold on for an italic font keeps it italic, and name and
// size are carried over.
void SetFlag(uint32_t flag, bool on, KvCanvasFontRef &x_font) {
    KvFont *font = EntryOf(x_font);
    uint32_t flags = KvFontGetFlags(font);
    Replace(x_font, KvFontGetName(font), on ? flags | flag : flags & ~flag, KvFontGetSize(font));
}

} // namespace

bool KvCanvasGetDefaultFont(KvCanvasFontRef &r_font) {
    if (s_defaultFont == nullptr && !CreateWithName(KvNAME("Helvetica"), 0, kDefaultSize, s_defaultFont))
        return false;
    // The caller gets a reference of its own; the one from the creation stays with s_defaultFont.
    r_font = KvRetain(s_defaultFont);
    return true;
}

void KvCanvasDefaultFontRelease(void) {
    KvValueRelease(s_defaultFont);
    // Without the reset, the next KvCanvasGetDefaultFont would hand out the released value instead
    // of making a new font.
    s_defaultFont = nullptr;
}

KV_API bool KvCanvasFontMake(KvStringRef name, KvCanvasFontRef &r_font) {
    return Create(name, 0, kDefaultSize, r_font);
}

KV_API bool KvCanvasFontMakeWithStyle(KvStringRef name, bool bold, bool italic, KvCanvasFontRef &r_font) {
    return Create(name, StyleFlags(bold, italic), kDefaultSize, r_font);
}

KV_API bool KvCanvasFontMakeWithSize(KvStringRef name, bool bold, bool italic, int32_t size,
                                     KvCanvasFontRef &r_font) {
    return Create(name, StyleFlags(bold, italic), uint32_t(size), r_font);
}

KV_API void KvCanvasFontGetName(KvCanvasFontRef font, KvStringRef &r_name) {
    r_name = KvRetain(KvNameGetString(KvFontGetName(EntryOf(font))));
}

KV_API void KvCanvasFontSetName(KvStringRef name, KvCanvasFontRef &x_font) {
    KvAutoName unique;
    KvFont *font = EntryOf(x_font);
    // If the name cannot be made, x_font keeps its old value. Style and size come from the current
    // entry.
    if (KvNameCreate(name, unique.OutRef()))
        Replace(x_font, unique, KvFontGetFlags(font), KvFontGetSize(font));
}

KV_API void KvCanvasFontGetBold(KvCanvasFontRef font, bool &r_bold) {
    r_bold = (KvFontGetFlags(EntryOf(font)) & kKvFontFlagBold) != 0;
}

KV_API void KvCanvasFontSetBold(bool bold, KvCanvasFontRef &x_font) {
    SetFlag(kKvFontFlagBold, bold, x_font);
}

KV_API void KvCanvasFontGetItalic(KvCanvasFontRef font, bool &r_italic) {
    r_italic = (KvFontGetFlags(EntryOf(font)) & kKvFontFlagItalic) != 0;
}

KV_API void KvCanvasFontSetItalic(bool italic, KvCanvasFontRef &x_font) {
    SetFlag(kKvFontFlagItalic, italic, x_font);
}

KV_API void KvCanvasFontGetSize(KvCanvasFontRef font, uint32_t &r_size) {
    r_size = KvFontGetSize(EntryOf(font));
}

KV_API void KvCanvasFontSetSize(uint32_t size, KvCanvasFontRef &x_font) {
    KvFont *font = EntryOf(x_font);
    Replace(x_font, KvFontGetName(font), KvFontGetFlags(font), size);
}

KV_API void KvCanvasFontGetHandle(KvCanvasFontRef font, void *&r_handle) {
    r_handle = KvFontGetHandle(EntryOf(font));
}

KV_API void KvCanvasFontMeasureTextTypographicBounds(KvStringRef text, KvCanvasFontRef font,
                                                     KvCanvasRectangleRef &r_bounds) {
    KvFont *entry = EntryOf(font);
    float width = KvFontMeasureTextFloat(entry, text, KvGAffineTransformMakeIdentity());
    float ascent = KvFontGetAscent(entry), descent = KvFontGetDescent(entry);
    // Cleared so that the caller's old value is not left behind if the rectangle cannot be made.
    r_bounds = nullptr;
    // The baseline lies at y = 0 with y growing downwards, so the top is at -ascent. A width of
    // 40, an ascent of 9 and a descent of 3 give the rectangle 0, -9, 40, 12.
    KvCanvasRectangleCreateWithGRectangle(KvGRectangle{0, -ascent, width, ascent + descent}, r_bounds);
}

KV_API void KvCanvasFontMeasureTextImageBounds(KvStringRef text, KvCanvasFontRef font,
                                               KvCanvasRectangleRef &r_bounds) {
    // Zeros give defined values to pass on should the measuring write nothing.
    KvGRectangle bounds{0, 0, 0, 0};
    KvFontMeasureTextImageBounds(EntryOf(font), text, KvGAffineTransformMakeIdentity(), bounds);
    r_bounds = nullptr;
    KvCanvasRectangleCreateWithGRectangle(bounds, r_bounds);
}
