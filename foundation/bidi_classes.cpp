// Bidi classes of code points and the first-strong scan of a paragraph.
#include "foundation/bidi_internal.h"
#include "foundation/kv_unicode.h"

namespace kv_bidi {

namespace {

// Reads a code point's bidi class from the Unicode property data, and scans UTF-16 units for the
// first strong direction, joining surrogate pairs and passing over text inside LRI and RLI
// isolates.
constexpr uint32_t kBidiClassProperty = 57;

enum : uint8_t { kL = 0, kR = 1, kAL = 13, kLRI = 20, kRLI = 21, kPDI = 22 };

} // namespace

uint8_t ClassOf(KvCodepoint codepoint) {
    int32_t cls = KvUnicodeGetIntegerProperty(codepoint, kBidiClassProperty);
    // A property value outside 0 to 22 counts as L.
    return cls >= 0 && cls <= kPDI ? uint8_t(cls) : uint8_t(kL);
}

uint8_t FirstStrongDirection(const KvUnichar *units, uint32_t count, uint32_t start) {
    uint32_t depth = 0;
    for (uint32_t i = start; i < count; ++i) {
        KvCodepoint codepoint = units[i];
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codepoint = 0x10000 + ((codepoint & 0x3FF) << 10) + (units[i + 1] & 0x3FF);
            ++i;
        }
        uint8_t cls = ClassOf(codepoint);
        if (cls == kLRI || cls == kRLI) {
            ++depth;
        } else if (cls == kPDI) {
            // An unmatched PDI must not wrap the unsigned depth below zero.
            if (depth > 0)
                --depth;
        } else if (depth == 0) {
            if (cls == kL)
                return 0;
            if (cls == kR || cls == kAL)
                return 1;
        }
    }
    return 0;
}

} // namespace kv_bidi
