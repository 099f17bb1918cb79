// Creating strings from characters, the shared constants, interned literals
// and the string module's start-up and shut-down.
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/literal_table_internal.h"
#include "foundation/module_lifecycle.h"
#include "foundation/string_internal.h"
#include "foundation/value_internal.h"

using namespace kv_string;

// These stay null until KvStringModuleInitialize has run and are null again after
// KvStringModuleFinalize. Creation functions given no text hand out kKvEmptyString instead of
// allocating, so they depend on the module being initialised first.
KvStringRef kKvEmptyString = nullptr;
KvStringRef kKvTrueString = nullptr;
KvStringRef kKvFalseString = nullptr;
KvStringRef kKvMixedString = nullptr;
KvStringRef kKvCommaString = nullptr;
KvStringRef kKvLineEndString = nullptr;
KvStringRef kKvTabString = nullptr;
KvStringRef kKvNulString = nullptr;

namespace {

// The retain gives the caller a reference of its own, so an empty result is released just like a
// newly allocated string and the module's own reference survives.
inline bool AnswerEmpty(KvStringRef &r_string) {
    KvValueRetain(kKvEmptyString);
    r_string = kKvEmptyString;
    return true;
}

// Maps units to native bytes; false at the first unit without one.
bool MapUnitsToNative(const KvUnichar *chars, uint32_t count, char *bytes) {
    for (uint32_t i = 0; i < count; i++) {
        uint8_t byte;
        if (!UnicodeToNative(chars[i], byte))
            return false;
        // Bytes before a failing unit have already been written by the time false is returned, so
        // the caller must discard the buffer then.
        bytes[i] = char(byte);
    }
    return true;
}

// The flags are added to the storage flag as given: with 0 the new string claims nothing about
// whether its units would fit the native set. The caller handles a count of zero beforehand.
bool CreateUnicode(const KvUnichar *chars, uint32_t count, uint32_t flags, KvStringRef &r_string) {
    __KvString *string;
    if (!AllocateDirect(kFlagUnicode | flags, count, string))
        return false;
    memcpy(string->chars, chars, size_t(count) * sizeof(KvUnichar));
    r_string = string;
    return true;
}

// memcpy for the few bytes of a short text without the library call: two
// copies that overlap in the middle, reading no byte past the source's end.
inline void CopyBytes(char *to, const char *from, uint32_t count) {
    if (count >= 8 && count <= 16) {
        // With 11 bytes the first copy covers 0 to 7 and the second 3 to 10; bytes 3 to 7 are
        // written twice with the same values. With exactly 8 the two copies coincide.
        memcpy(to, from, 8);
        memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4 && count < 8) {
        memcpy(to, from, 4);
        memcpy(to + count - 4, from + count - 4, 4);
    } else if (count < 4) {
        for (uint32_t i = 0; i < count; i++)
            to[i] = from[i];
    } else {
        memcpy(to, from, count);
    }
}

} // namespace

// Tries native storage first, writing straight into the new string, and falls back to UTF-16 at
// the first unit without a native byte. Text that fits is therefore scanned once and needs no
// temporary buffer.
bool KvStringCreateWithChars(const KvUnichar *chars, uint32_t count, KvStringRef &r_string) {
    if (count == 0)
        return AnswerEmpty(r_string);
    __KvString *string;
    if (!AllocateDirect(0, count, string))
        return false;
    if (MapUnitsToNative(chars, count, string->native)) {
        r_string = string;
        return true;
    }
    // The half-filled native string is dropped before the UTF-16 one is allocated, so the two are
    // not held at the same time. The source units are untouched, so the copy starts again from the
    // first.
    KvValueRelease(string);
    return CreateUnicode(chars, count, 0, r_string);
}

// The buffer is freed only on success, which includes a count of zero. After a failure it still
// belongs to the caller.
bool KvStringCreateWithCharsAndRelease(KvUnichar *chars, uint32_t count, KvStringRef &r_string) {
    if (!KvStringCreateWithChars(chars, count, r_string))
        return false;
    FreeBlock(chars);
    return true;
}

// Keeps UTF-16 storage even when each unit has a native byte, unlike KvStringCreateWithChars.
// Empty text is the exception and gets the shared empty string.
bool KvStringCreateUnicodeWithChars(const KvUnichar *chars, uint32_t count, KvStringRef &r_string) {
    if (count == 0)
        return AnswerEmpty(r_string);
    return CreateUnicode(chars, count, 0, r_string);
}

bool KvStringCreateWithNativeChars(const KvNativeChar *chars, uint32_t count, KvStringRef &r_string) {
    if (chars == nullptr || count == 0)
        return AnswerEmpty(r_string);
    __KvString *string;
    // Short text is placed inline, with one byte more than the text asked for to hold the
    // terminator; text of kInlineBufferLimit bytes or more gets direct storage.
    if (!(count < kInlineBufferLimit ? AllocateInline(0, count, size_t(count) + 1, string)
                                     : AllocateDirect(0, count, string)))
        return false;
    CopyBytes(string->native, reinterpret_cast<const char *>(chars), count);
    r_string = string;
    return true;
}

// Giving count as the buffer size says there is no spare byte, so a non-empty buffer is
// reallocated to make room for the terminator: 5 characters in 5 bytes become a block of 6.
bool KvStringCreateWithNativeCharsAndRelease(KvNativeChar *chars, uint32_t count, KvStringRef &r_string) {
    return KvStringCreateWithNativeCharBufferAndRelease(chars, count, count, r_string);
}

// Adopts the buffer as the string's storage instead of copying it, so on success the caller must
// not touch or free it again. An empty text has no use for the buffer, which is freed at once.
bool KvStringCreateWithNativeCharBufferAndRelease(KvNativeChar *chars, uint32_t count, uint32_t buffer_size,
                                                  KvStringRef &r_string) {
    if (count == 0) {
        FreeBlock(chars);
        return AnswerEmpty(r_string);
    }
    if (count > kMaximumLength) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    // The cell is allocated before the buffer is resized because resizing may move the block.
    // Nothing after the resize can fail, so the caller is never left holding a pointer to a block
    // that has moved.
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeString, sizeof(__KvString), &cell))
        return false;
    if (buffer_size < count + 1) {
        char *grown;
        if (!ReallocateBlock(chars, size_t(count) + 1, grown)) {
            KvValueRelease(cell);
            return false;
        }
        chars = grown;
        buffer_size = count + 1;
    }
    __KvString *string = static_cast<__KvString *>(cell);
    chars[count] = 0;
    string->native = chars;
    string->length = count;
    // Capacity leaves out the terminator's byte: a buffer of 16 bytes gives a capacity of 15,
    // whatever the length of the text.
    string->capacity = buffer_size - 1;
    r_string = string;
    return true;
}

bool KvStringCreateWithCString(const char *cstring, KvStringRef &r_string) {
    if (cstring == nullptr)
        return AnswerEmpty(r_string);
    size_t length = strlen(cstring);
    // The length is compared at full width, before the cast to 32 bits could cut off its high bits
    // and turn a huge text into a short one.
    if (length > kMaximumLength) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    return KvStringCreateWithNativeChars(cstring, uint32_t(length), r_string);
}

// As with the other releasing variants, the C string is freed only after the copy has succeeded;
// on failure the caller keeps it.
bool KvStringCreateWithCStringAndRelease(char *cstring, KvStringRef &r_string) {
    if (!KvStringCreateWithCString(cstring, r_string))
        return false;
    FreeBlock(cstring);
    return true;
}

namespace {

// Writes a string's text as UTF-16 units.
void WriteUnits(const __KvString *direct, KvUnichar *out) {
    // The string must already be resolved to direct storage, and out needs room for its length in
    // units. No terminator is written here.
    if (IsUnicodeStorage(direct)) {
        memcpy(out, direct->chars, size_t(direct->length) * sizeof(KvUnichar));
        return;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(direct->native);
    for (uint32_t i = 0; i < direct->length; i++)
        out[i] = NativeToUnicode(bytes[i]);
}

// first, the separator when one is given, second.
bool Join(KvStringRef &r_string, const KvUnichar *separator, KvStringRef first, KvStringRef second) {
    __KvString *left = Resolve(first);
    __KvString *right = Resolve(second);
    uint32_t middle = separator != nullptr ? 1 : 0;
    // Summed in 64 bits, since two 32-bit lengths and a separator could wrap around and pass the
    // limit check below as a small total.
    uint64_t total = uint64_t(left->length) + middle + right->length;
    if (total == 0)
        return AnswerEmpty(r_string);
    if (total > kMaximumLength) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    uint8_t separator_byte = 0;
    // A missing separator counts as native, so that it does not force the result into UTF-16.
    bool separator_native = separator == nullptr || UnicodeToNative(*separator, separator_byte);
    __KvString *string;
    if (IsNativeStorage(left) && IsNativeStorage(right) && separator_native) {
        if (!AllocateDirect(0, uint32_t(total), string))
            return false;
        memcpy(string->native, left->native, left->length);
        if (separator != nullptr)
            string->native[left->length] = char(separator_byte);
        // For "ab", a comma and "cd" the total is 5: the left text fills 0 and 1, the comma goes
        // to 2, and the right text starts at 2 + 1 = 3.
        memcpy(string->native + left->length + middle, right->native, right->length);
    } else {
        uint32_t flags = 0;
        // One side is stored as UTF-16 or the separator has no native byte, so the result is
        // UTF-16. If all the parts are known to fit the native set, the flags record that and
        // spare a later scan; otherwise the question is left open.
        if (CanBeNative(left) && CanBeNative(right) && separator_native)
            flags = kFlagsAnalysisResult;
        if (!AllocateDirect(kFlagUnicode | flags, uint32_t(total), string))
            return false;
        WriteUnits(left, string->chars);
        if (separator != nullptr)
            string->chars[left->length] = *separator;
        WriteUnits(right, string->chars + left->length + middle);
    }
    r_string = string;
    return true;
}

} // namespace

bool KvStringCreateWithStrings(KvStringRef &r_string, KvStringRef first, KvStringRef second) {
    return Join(r_string, nullptr, first, second);
}

bool KvStringCreateWithStringsAndSeparator(KvStringRef &r_string, KvUnichar separator, KvStringRef first,
                                           KvStringRef second) {
    return Join(r_string, &separator, first, second);
}

bool KvStringCreateMutable(uint32_t capacity, KvStringRef &r_string) {
    if (capacity >= 0x7FFFFFFFu) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeString, sizeof(__KvString), &cell))
        return false;
    __KvString *string = static_cast<__KvString *>(cell);
    char *buffer;
    // Rounds up to a multiple of 64 bytes with room for the terminator. A capacity of 100 gives a
    // block of 128 and a stored capacity of 127; 64 gives the same, while 63 gives 64 and 63. The
    // limit above keeps the addition from wrapping.
    if (!AllocateBlock((capacity + 64) & ~63u, buffer)) {
        KvValueRelease(string);
        return false;
    }
    buffer[0] = 0;
    string->flags |= kFlagMutable | kFlagsAnalysisResult;
    string->native = buffer;
    string->length = 0;
    string->capacity = capacity | 63;
    r_string = string;
    return true;
}

// --- interned literals --------------------------------------------------------

namespace {

// One reference per literal text, held until shut-down, so that repeated
// calls cannot pile up references. Never destroyed, as the names' table.
LiteralTable<KvStringRef> &g_literals = *new LiteralTable<KvStringRef>;

} // namespace

// The result is borrowed: the table owns the reference and the caller must not release it. Equal
// texts at different addresses yield the same string, and a failure yields null without adding an
// entry.
KvStringRef KvSTR(const char *literal) {
    std::string_view text(literal);
    auto known = g_literals.find(text);
    if (known != g_literals.end())
        return known->second;
    KvStringRef created;
    if (!KvStringCreateWithNativeChars(literal, uint32_t(text.size()), created))
        return nullptr;
    KvValueRef interned;
    bool ok = KvValueInter(created, interned);
    // Interning may answer with a different string of equal text, so the reference from creation
    // is dropped whether or not it succeeded. The interned reference is the one the table keeps.
    KvValueRelease(created);
    if (!ok)
        return nullptr;
    KvStringRef string = static_cast<KvStringRef>(interned);
    g_literals.emplace(text, string);
    return string;
}

// --- module -------------------------------------------------------------------

namespace {

// Takes an explicit length because the NUL constant is one character that strlen would count as
// none. It also allocates for length zero, since the shared empty string cannot be answered before
// it exists.
bool CreateConstant(const char *text, uint32_t length, KvStringRef &r_constant) {
    __KvString *string;
    if (!AllocateDirect(0, length, string))
        return false;
    memcpy(string->native, text, length);
    r_constant = string;
    return true;
}

// The empty string is left out because it is treated separately: initialisation may find it
// already present and only retain it.
KvStringRef *const g_constants[] = {&kKvTrueString,    &kKvFalseString, &kKvMixedString, &kKvCommaString,
                                    &kKvLineEndString, &kKvTabString,   &kKvNulString};

} // namespace

bool KvStringModuleInitialize() {
    LoadNativeCharset();
    if (kKvEmptyString != nullptr)
        KvValueRetain(kKvEmptyString);
    else if (!CreateConstant("", 0, kKvEmptyString))
        return false;
    return CreateConstant("true", 4, kKvTrueString) && CreateConstant("false", 5, kKvFalseString) &&
           CreateConstant("mixed", 5, kKvMixedString) && CreateConstant(",", 1, kKvCommaString) &&
           CreateConstant("\n", 1, kKvLineEndString) && CreateConstant("\t", 1, kKvTabString) &&
           CreateConstant("\0", 1, kKvNulString);
}

void KvStringModuleFinalize() {
    // The table's references are given up before the table is cleared, as clearing would lose the
    // only pointers to them. The constants are reset to null so that a later initialisation starts
    // from the same state.
    for (auto &literal : g_literals)
        KvValueRelease(literal.second);
    g_literals.clear();
    for (KvStringRef *constant : g_constants) {
        KvValueRelease(*constant);
        *constant = nullptr;
    }
    KvValueRelease(kKvEmptyString);
    kKvEmptyString = nullptr;
    DropSpareCells();
}
