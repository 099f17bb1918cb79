// The family of a face name for styled-text import: the full name of the
// font the name opens, less its style suffix. A face the font system does
// not know has no full name, so the import keeps the name it was given.
#include "platform/macos/engine/mac_font_family.h"

#include <cstring>
#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_text.h"
#include "platform/macos/standin/ct_standin.h"

namespace {

bool EndsWith(const std::string &text, const char *suffix) {
    size_t length = strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The suffix and the character before it go; a name no longer than its
// cut ("Bold" alone) stays whole rather than be cut before its start.
std::string WithoutStyle(const std::string &full) {
    size_t cut = EndsWith(full, "Bold Italic") ? 12 : EndsWith(full, "Bold") ? 5 : EndsWith(full, "Italic") ? 7 : 0;
    return cut != 0 && full.size() >= cut ? full.substr(0, full.size() - cut) : full;
}

} // namespace

bool KvMacFontFamilyOfFaceName(const char *face, char *r_family, size_t size) {
    KvAutoString name;
    std::string utf8;
    if (face == nullptr || size == 0 || !KvStringCreateWithNativeChars(face, uint32_t(strlen(face)), name.OutRef()) ||
        !KvMacStringToUtf8(name, utf8))
        return false;
    CTFontRef font = CTFontCreateWithName(utf8, 12);
    if (font == nullptr)
        return false;
    std::string full = CTFontCopyFullName(font);
    CTFontRelease(font);
    if (full.empty())
        return false;
    KvAutoString family, back;
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (!KvMacStringFromUtf8(WithoutStyle(full), family.OutRef()) || !KvStringConvertToNative(family, chars, count))
        return false;
    // A family the native set cannot hold does not come back the same.
    bool fits = count < size && memchr(chars, 0, count) == nullptr &&
                KvStringCreateWithNativeChars(chars, count, back.OutRef()) &&
                KvStringIsEqualTo(back, family, kKvCompareExact);
    if (fits) {
        memcpy(r_family, chars, count);
        r_family[count] = 0;
    }
    KvMemoryDeallocate(chars);
    return fits;
}
