// Measuring and drawing text in runs. A run ends before a space, and a run
// of 64 units or more is cut at its last break opportunity (before a "/",
// or before any character that is not a combining mark), so repeated words
// are measured as the same run texts and hit the width cache.
#include <cmath>
#include <new>
#include <vector>

#include "engine/text/font_cache.h"
#include "engine/text/font_internal.h"
#include "engine/text/font_platform.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "graphics/kv_g_context.h"

namespace {

constexpr uint32_t kRunLimit = 64;

bool IsHighSurrogate(KvUnichar unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(KvUnichar unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The character at p units from the start (or from the end) of the range,
// with the units it takes.
KvCodepoint CharacterAt(KvStringRef string, KvIndexRange range, uint32_t p, bool fromEnd, uint32_t &r_units) {
    // A surrogate without its partner inside the range counts as one unit and is returned as it
    // stands.
    r_units = 1;
    if (!fromEnd) {
        uint32_t index = range.offset + p;
        KvUnichar unit = KvStringGetCharAtIndex(string, index);
        if (IsHighSurrogate(unit) && p + 1 < range.length) {
            KvUnichar low = KvStringGetCharAtIndex(string, index + 1);
            if (IsLowSurrogate(low)) {
                r_units = 2;
                // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                return 0x10000 + ((KvCodepoint(unit) - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return unit;
    }
    // From the end, p = 0 is the last unit of the range, and a pair is recognised by its low half
    // first.
    uint32_t index = range.offset + range.length - 1 - p;
    KvUnichar unit = KvStringGetCharAtIndex(string, index);
    if (IsLowSurrogate(unit) && p + 1 < range.length) {
        KvUnichar high = KvStringGetCharAtIndex(string, index - 1);
        if (IsHighSurrogate(high)) {
            r_units = 2;
            return 0x10000 + ((KvCodepoint(high) - 0xD800) << 10) + (unit - 0xDC00);
        }
    }
    return unit;
}

// The units of a run into a buffer the caller keeps.
bool RunUnits(KvStringRef string, KvIndexRange run, std::vector<KvUnichar> &r_units) {
    r_units.resize(run.length);
    return KvStringGetChars(string, run, r_units.data()) == run.length;
}

// Lengths go to the platform in bytes, hence the doubling. A run whose units cannot be copied adds
// no width. The buffer is passed in so that one allocation serves all the runs of a call.
float MeasureRun(KvFont *font, KvStringRef string, KvIndexRange run, const KvGAffineTransform &transform,
                 std::vector<KvUnichar> &units) {
    if (!RunUnits(string, run, units))
        return 0;
    return g_fontPlatform->measureText(nullptr, units.data(), run.length * 2, KvFontMakeGFont(font), transform);
}

bool HasText(KvFont *font, KvStringRef string, KvIndexRange range) {
    return KvFontGetHandle(font) != nullptr && string != nullptr && range.length > 0;
}

// The offset is cut first, so the subtraction cannot wrap and offset + length is never computed.
// In a string of 10 units, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
KvIndexRange Clamped(KvStringRef string, KvIndexRange range) {
    uint32_t length = KvStringGetLength(string);
    if (range.offset > length)
        range.offset = length;
    if (range.length > length - range.offset)
        range.length = length - range.offset;
    return range;
}

KvIndexRange WholeString(KvStringRef string) {
    return KvIndexRange{0, string != nullptr ? KvStringGetLength(string) : 0};
}

int32_t MeasureSubstringFloored(KvFont *font, KvStringRef text, KvIndexRange range,
                                const KvGAffineTransform &transform) {
    return int32_t(std::floor(KvFontMeasureTextSubstringFloat(font, text, range, transform)));
}

} // namespace

// A range that is not empty gives at least one unit, so callers that subtract the result always
// finish. The first character is taken unseen, which lets a run begin with a space: "ab cd" splits
// forwards into "ab" and " cd", and from the end into "cd" and "ab ".
uint32_t KvFontNextRunLength(KvStringRef string, KvIndexRange range, bool fromEnd) {
    uint32_t remaining = range.length;
    if (remaining == 0)
        return 0;
    uint32_t units;
    CharacterAt(string, range, 0, fromEnd, units);
    uint32_t p = units;
    uint32_t breakAt = 0;
    bool slash = false;
    while (p < remaining) {
        // Past the limit the scan goes on only while no break has been found. For 100 letters the
        // last break noted before p reaches 64 is 63, so the runs are 63 and 37 units long.
        if (p >= kRunLimit && breakAt != 0)
            break;
        KvCodepoint c = CharacterAt(string, range, p, fromEnd, units);
        if (c == ' ')
            return p;
        // Once a slash is seen, only a later slash can move the break, so a long path is cut at
        // its separators rather than inside a name.
        if (c == '/') {
            breakAt = p;
            slash = true;
        } else if (!slash && (c < 0x300 || c > 0xFFFF || !KvUnicodeIsCombiningMark(c))) {
            breakAt = p;
        }
        p += units;
    }
    // The loop can also end by reaching the end of the range. Fewer than 64 units then go out
    // whole, but exactly 64 letters still split into 63 and 1.
    if (remaining < kRunLimit || breakAt == 0)
        return remaining;
    return breakAt;
}

float KvFontMeasureTextSubstringFloat(KvFont *font, KvStringRef string, KvIndexRange range,
                                      const KvGAffineTransform &transform) {
    if (!HasText(font, string, range))
        return 0;
    range = Clamped(string, range);
    std::vector<KvUnichar> units;
    float width = 0;
    while (range.length > 0) {
        uint32_t length = KvFontNextRunLength(string, range, false);
        width += MeasureRun(font, string, KvIndexRange{range.offset, length}, transform, units);
        range.offset += length;
        range.length -= length;
    }
    return width;
}

float KvFontMeasureTextFloat(KvFont *font, KvStringRef string, const KvGAffineTransform &transform) {
    return KvFontMeasureTextSubstringFloat(font, string, WholeString(string), transform);
}

// The sum is rounded down once, not run by run, so fractions of single runs add up before they are
// cut.
int32_t KvFontMeasureText(KvFont *font, KvStringRef string, const KvGAffineTransform &transform) {
    return MeasureSubstringFloored(font, string, WholeString(string), transform);
}

bool KvFontMeasureTextSubstringImageBounds(KvFont *font, KvStringRef string, KvIndexRange range,
                                           const KvGAffineTransform &transform, KvGRectangle &r_bounds) {
    // Set first, so a call with nothing to measure succeeds with an empty rectangle.
    r_bounds = KvGRectangle{0, 0, 0, 0};
    if (!HasText(font, string, range))
        return true;
    range = Clamped(string, range);
    std::vector<KvUnichar> units;
    KvGFont gfont = KvFontMakeGFont(font);
    while (range.length > 0) {
        uint32_t length = KvFontNextRunLength(string, range, false);
        KvGRectangle bounds = {0, 0, 0, 0};
        if (RunUnits(string, KvIndexRange{range.offset, length}, units) &&
            g_fontPlatform->measureTextImageBounds(nullptr, units.data(), length * 2, gfont, transform, bounds)) {
            // Each run is measured on its own, so its box is moved right by the width gathered so
            // far: after a width of 30, a box starting at 1 moves to 31.
            bounds.x += r_bounds.width;
            r_bounds = KvGRectangleUnion(r_bounds, bounds);
        }
        range.offset += length;
        range.length -= length;
    }
    return true;
}

bool KvFontMeasureTextImageBounds(KvFont *font, KvStringRef string, const KvGAffineTransform &transform,
                                  KvGRectangle &r_bounds) {
    return KvFontMeasureTextSubstringImageBounds(font, string, WholeString(string), transform, r_bounds);
}

namespace {

void DrawSubstring(KvGContextRef context, float x, float y, KvStringRef string, KvIndexRange range, KvFont *font,
                   bool rightToLeft, bool runs) {
    if (context == nullptr || !HasText(font, string, range))
        return;
    range = Clamped(string, range);
    std::vector<KvUnichar> units;
    KvGFont gfont = KvFontMakeGFont(font);
    if (!runs) {
        // Without runs the whole range goes out in one call, and no advance is needed.
        if (RunUnits(string, range, units))
            g_fontPlatform->drawText(context, units.data(), range.length * 2, KvGPoint{x, y}, gfont, rightToLeft);
        return;
    }
    KvGAffineTransform device = KvGContextGetDeviceTransform(context);
    while (range.length > 0) {
        // x moves right in both directions. Right-to-left text therefore takes its runs from the
        // end of the range, which puts the last run leftmost.
        uint32_t length = KvFontNextRunLength(string, range, rightToLeft);
        KvIndexRange run = rightToLeft ? KvIndexRange{range.offset + range.length - length, length}
                                       : KvIndexRange{range.offset, length};
        if (RunUnits(string, run, units)) {
            g_fontPlatform->drawText(context, units.data(), length * 2, KvGPoint{x, y}, gfont, rightToLeft);
            // The advance is measured under the context's own device transform, so the next run
            // starts where this one ended on that device. A run that could not be copied moves
            // nothing.
            x += g_fontPlatform->measureText(nullptr, units.data(), length * 2, gfont, device);
        }
        // Backwards, the run comes off the tail, so shortening the length is enough and the offset
        // must stay.
        if (!rightToLeft)
            range.offset += length;
        range.length -= length;
    }
}

} // namespace

void KvFontDrawText(KvGContextRef context, float x, float y, KvStringRef string, KvFont *font, bool rightToLeft,
                    bool runs) {
    DrawSubstring(context, x, y, string, WholeString(string), font, rightToLeft, runs);
}

// The initialisers are positional and must follow the field order of the struct.
const KvFontTextOperations kKvFontTextOperations = {
    KvFontCacheAscent,
    KvFontCacheDescent,
    MeasureSubstringFloored,
    DrawSubstring,
};
