// Case mapping of mutable strings in place: native text through the native
// case tables, UTF-16 text through the Unicode services.
#include "foundation/kv_string_edit.h"

#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_unicode.h"
#include "foundation/native_case_internal.h"
#include "foundation/string_edit_internal.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace {

// Changes the case of a string in place after BeginEdit has allowed the edit. Native text is
// mapped byte for byte and keeps its length. UTF-16 text goes through a service that returns a new
// block, which either replaces the string's buffer or, for folding, is copied back into it. Each
// edit of text ends by marking the string, and UTF-16 edits first recheck with this function
// whether every unit has a native equivalent.
bool AllUnitsNative(const KvUnichar *units, uint32_t count) {
    uint8_t byte;
    for (uint32_t i = 0; i < count; ++i)
        if (!UnicodeToNative(units[i], byte))
            return false;
    return true;
}

typedef bool (*FullCaseMapping)(KvLocale *, const KvUnichar *, uint32_t, KvUnichar *&, uint32_t &);

// The mapped units replace the buffer; the length may change.
bool MapUnicode(KvStringRef string, KvLocale *locale, FullCaseMapping mapping) {
    KvUnichar *mapped = nullptr;
    uint32_t count = 0;
    if (!mapping(locale, string->chars, string->length, mapped, count))
        return false;
    if (count > kMaximumLength) {
        // The string does not own the mapped block yet, so it is freed here and the old text stays
        // whole.
        KvMemoryDeallocate(mapped);
        return KvErrorThrowOutOfMemory();
    }
    // Writes one unit past the text, so the mapping has to return a block with room for count + 1
    // units.
    mapped[count] = 0;
    KvMemoryDeallocate(string->chars);
    string->chars = mapped;
    string->length = count;
    string->capacity = 0;
    // The answer is worked out afresh because mapping can change it: lowercasing the Kelvin sign
    // U+212A gives a plain k.
    MarkEditedUnicode(string, AllUnitsNative(mapped, count));
    return true;
}

bool MapCase(KvStringRef string, KvLocale *locale, bool upper) {
    if (!kv_string_edit::BeginEdit(string))
        return false;
    // Native text takes this path whatever the locale; only the UTF-16 mappings receive it.
    if (IsNativeStorage(string)) {
        uint8_t *bytes = reinterpret_cast<uint8_t *>(string->native);
        if (upper)
            KvNativeCharsUppercase(bytes, string->length);
        else
            KvNativeCharsLowercase(bytes, string->length);
        MarkEditedNative(string);
        return true;
    }
    if (string->length == 0)
        return true;
    return MapUnicode(string, locale, upper ? KvUnicodeUppercase : KvUnicodeLowercase);
}

} // namespace

bool KvStringFold(KvStringRef string, KvCompareOption option) {
    // The other options compare case as it is, so the string is left alone and not even opened for
    // editing.
    if (option != kKvCompareCaseless && option != kKvCompareCaselessNormalized)
        return true;
    if (!kv_string_edit::BeginEdit(string))
        return false;
    if (IsNativeStorage(string)) {
        KvNativeCharsLowercase(reinterpret_cast<uint8_t *>(string->native), string->length);
        MarkEditedNative(string);
        return true;
    }
    if (string->length == 0)
        return true;
    KvUnichar *folded = nullptr;
    uint32_t count = 0;
    if (!KvUnicodeFold(string->chars, string->length, folded, count))
        return false;
    // Simple folding maps unit for unit, so the text is rewritten in place.
    uint32_t kept = count < string->length ? count : string->length;
    // Copying at most the string's length keeps the write inside its buffer, and the length itself
    // does not change.
    memcpy(string->chars, folded, kept * sizeof(KvUnichar));
    KvMemoryDeallocate(folded);
    MarkEditedUnicode(string, AllUnitsNative(string->chars, string->length));
    return true;
}

bool KvStringLowercase(KvStringRef string, KvLocale *locale) { return MapCase(string, locale, false); }

bool KvStringUppercase(KvStringRef string, KvLocale *locale) { return MapCase(string, locale, true); }
