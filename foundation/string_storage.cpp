// The string cell's buffer management: allocation, growth, the indirect to
// direct step, and the switches between native and UTF-16 storage.
#include <cstring>
#include <unordered_map>

#include "foundation/cell_heap.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "foundation/string_internal.h"
#include "foundation/value_internal.h"

namespace kv_string {

namespace {

// Manages the text buffer behind a string cell. A direct string keeps its text inside the cell or
// in a block of its own, while an indirect one holds a reference to a target string.
// AllocateDirect picks the layout of a new string, MakeDirect ends the sharing, OpenRoom and
// Shrink resize the block, and the two Switch functions rewrite the text in the other unit width.
// Flags, pointer, length and capacity describe one state and have to change together. A buffer
// holds one terminating unit beyond length.
inline size_t UnitSize(uint32_t flags) { return (flags & kFlagUnicode) != 0 ? 2 : 1; }

} // namespace

__KvString *g_spareInlineCells[kv_cell::kClassCount];

void DropSpareCells() {
    for (__KvString *&spare : g_spareInlineCells) {
        if (spare != nullptr)
            kv_cell::Free(spare);
        // Cleared so that a second call, or a reader of the slot, does not meet the freed cell.
        spare = nullptr;
    }
}

namespace {

// A string cell with a buffer of its own (mutable, or too long for the cell).
[[gnu::noinline]] bool AllocateWithBuffer(uint32_t flags, uint32_t length, size_t bytes, __KvString *&r_string) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeString, sizeof(__KvString), &cell))
        return false;
    __KvString *string = static_cast<__KvString *>(cell);
    char *buffer;
    if (!AllocateBlock(bytes, buffer)) {
        KvValueRelease(string);
        return false;
    }
    // Or-ed in, so bits already set in the new cell's flags survive.
    string->flags |= flags;
    AttachBuffer(string, buffer, length);
    r_string = string;
    return true;
}

} // namespace

bool AllocateDirect(uint32_t flags, uint32_t length, __KvString *&r_string) {
    // Checked before any size is computed; r_string is left alone on failure.
    if (length > kMaximumLength) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    // Counts the terminator: three UTF-16 units need (3 + 1) * 2 = 8 bytes. Widening first keeps
    // the sum and product out of 32-bit arithmetic.
    size_t bytes = (size_t(length) + 1) * UnitSize(flags);
    // A mutable string gets its own block even when short, because OpenRoom passes native to
    // ReallocateBlock, which cannot take a buffer inside the cell.
    if ((flags & kFlagMutable) != 0 || bytes > kInlineBufferLimit)
        return AllocateWithBuffer(flags, length, bytes, r_string);
    return AllocateInline(flags, length, bytes, r_string);
}

void DestroyContents(KvStringRef string) {
    // Companions are keyed by the cell's address, so the entry has to go before that address can
    // belong to another string.
    if ((string->flags & kFlagHasNativeCompanion) != 0)
        DropNativeCompanion(string);
    if ((string->flags & kFlagIndirect) != 0)
        KvValueRelease(string->target);
    else
        FreeOwnBuffer(string);
}

// Replaces the buffer of a direct string with one the string owns.
static void ReplaceBuffer(KvStringRef string, void *buffer) {
    // An inline buffer is part of the cell and must not reach FreeBlock. Text still being read
    // from the old block has to be converted before this call.
    if ((string->flags & kFlagInlineBuffer) == 0)
        FreeBlock(string->native);
    string->flags &= ~kFlagInlineBuffer;
    string->native = static_cast<char *>(buffer);
}

// Gives an indirect string its own buffer, by taking over the target's or copying it. On a failed
// allocation the string is still a valid indirect one.
bool MakeDirect(KvStringRef string) {
    if ((string->flags & kFlagIndirect) == 0)
        return true;
    __KvString *target = string->target;
    uint32_t storage = StorageFlagsOf(target);
    // With one reference left, this string is the target's sole holder, so the block can move
    // without a copy. An inline buffer cannot move, as it dies with the target's cell.
    if (target->references == 1 && (target->flags & kFlagInlineBuffer) == 0) {
        string->length = target->length;
        string->capacity = target->capacity;
        string->native = target->native;
        // The target gives up the block here, so releasing it below does not free text this string
        // now owns.
        target->native = nullptr;
        target->length = 0;
    } else {
        size_t bytes = (size_t(target->length) + 1) * UnitSize(target->flags);
        char *buffer;
        if (!AllocateBlock(bytes, buffer))
            return false;
        memcpy(buffer, target->native, bytes);
        string->length = target->length;
        string->capacity = target->length;
        string->native = buffer;
    }
    // The unit width now follows the target, whose storage flags were read before its release. Old
    // analysis bits are dropped with the old storage.
    string->flags = (string->flags & ~(kFlagIndirect | kFlagUnicode | kFlagsAnalysisResult | kFlagAnalysed |
                                       kFlagNumeric | kFlagInlineBuffer)) |
                    storage;
    KvValueRelease(target);
    return true;
}

// Opens a gap of count units at index, which must not exceed length. The string must be direct
// with a block of its own. The gap keeps stale units until the caller fills it.
bool OpenRoom(KvStringRef string, uint32_t index, uint32_t count) {
    uint32_t length = string->length;
    // Testing count first keeps the subtraction from wrapping, and subtracting rather than adding
    // keeps the length test from overflowing.
    if (count >= 0x7FFFFFFFu || kMaximumLength - count < length) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    size_t unit = UnitSize(string->flags);
    uint32_t grown = length + count;
    // A capacity of 0 means the room is not known, as after Shrink, so the block is reallocated
    // even for a small insertion.
    if (string->capacity == 0 || grown > string->capacity) {
        // Rounds up to a multiple of 64 with space for the terminator: 63 units give 64, and 64
        // units give 128.
        uint32_t allocated = (grown + 64) & ~63u;
        // At least half as much again as the buffer held: appending one piece
        // at a time then costs amortised constant time with any allocator,
        // not only where a reallocation grows in place.
        if (string->capacity != 0) {
            uint64_t held = uint64_t(string->capacity) + 1;
            // From a capacity of 63, held is 64 and 64 + 32 rounds up to 128, so the new capacity
            // is 127.
            uint64_t geometric = (held + held / 2 + 63) & ~uint64_t(63);
            if (geometric > allocated && geometric <= uint64_t(kMaximumLength) + 1)
                allocated = uint32_t(geometric);
        }
        char *buffer;
        if (!ReallocateBlock(string->native, size_t(allocated) * unit, buffer))
            return false;
        string->native = buffer;
        string->capacity = allocated - 1;
    }
    // The extra unit carries the terminator along; memmove is needed because the two ranges may
    // overlap.
    memmove(string->native + (size_t(index) + count) * unit, string->native + size_t(index) * unit,
            (size_t(length - index) + 1) * unit);
    string->length = grown;
    return true;
}

void Shrink(KvStringRef string) {
    if (string->capacity == 0 || (string->flags & kFlagInlineBuffer) != 0)
        return;
    char *buffer;
    // A failed shrink keeps the larger block, which still holds the text.
    if (ReallocateBlockQuietly(string->native, (size_t(string->length) + 1) * UnitSize(string->flags), buffer))
        string->native = buffer;
    // Set even when the block was kept, so the next OpenRoom reallocates instead of trusting spare
    // room.
    string->capacity = 0;
}

bool SwitchToUnicode(KvStringRef string) {
    if (!MakeDirect(string))
        return false;
    if ((string->flags & kFlagUnicode) != 0)
        return true;
    // Sized by capacity rather than length, so the capacity field stays true for the wider buffer.
    uint32_t units = Capacity(string);
    KvUnichar *chars;
    if (!AllocateBlock((size_t(units) + 1) * 2, chars))
        return false;
    // These bytes are the buffer that ReplaceBuffer may free, so the loop has to finish first.
    // Each byte becomes one unit, which leaves length unchanged.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(string->native);
    for (uint32_t i = 0; i < string->length; i++)
        chars[i] = NativeToUnicode(bytes[i]);
    chars[string->length] = 0;
    ReplaceBuffer(string, chars);
    string->flags = (string->flags & ~(kFlagAnalysed | kFlagNumeric)) | kFlagUnicode | kFlagsAnalysisResult;
    return true;
}

// The native text of UTF-16 units when every unit maps; false otherwise.
static bool MapLossless(const KvUnichar *chars, uint32_t length, uint8_t *bytes) {
    // Needs room for length + 1 bytes. On false, bytes is partly written and has no terminator.
    for (uint32_t i = 0; i < length; i++)
        if (!UnicodeToNative(chars[i], bytes[i]))
            return false;
    bytes[length] = 0;
    return true;
}

// Reads one code point and moves io_index past it; io_index must be below length. The pair D83D
// DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and an unpaired surrogate comes back as it is.
static KvCodepoint CodepointAt(const KvUnichar *chars, uint32_t length, uint32_t &io_index) {
    KvUnichar unit = chars[io_index++];
    if (unit >= 0xD800 && unit < 0xDC00 && io_index < length && chars[io_index] >= 0xDC00 &&
        chars[io_index] < 0xE000) {
        KvUnichar low = chars[io_index++];
        return 0x10000 + ((KvCodepoint(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return unit;
}

// One byte per grapheme cluster of the NFC form: the cluster's native byte
// when it is a single unit that has one, else '?'.
static bool MapLossy(const KvUnichar *chars, uint32_t length, uint8_t *&r_bytes, uint32_t &r_length) {
    KvUnichar *composed;
    uint32_t composed_length;
    if (!KvUnicodeNormaliseNFC(chars, length, composed, composed_length))
        return false;
    uint8_t *bytes;
    if (!AllocateBlock(size_t(composed_length) + 1, bytes)) {
        FreeBlock(composed);
        return false;
    }
    uint32_t count = 0;
    uint32_t index = 0;
    while (index < composed_length) {
        uint32_t start = index;
        KvCodepoint previous = CodepointAt(composed, composed_length, index);
        // Extends the cluster while no break lies between neighbouring code points; next is
        // committed to index only once its code point belongs.
        while (index < composed_length) {
            uint32_t next = index;
            KvCodepoint current = CodepointAt(composed, composed_length, next);
            if (KvUnicodeIsGraphemeBreak(previous, current))
                break;
            previous = current;
            index = next;
        }
        uint8_t byte = '?';
        // The byte is set again so that the result does not depend on what a failed
        // UnicodeToNative left there.
        if (index - start != 1 || !UnicodeToNative(composed[start], byte))
            byte = '?';
        // Each cluster uses at least one composed unit, so count cannot outgrow the buffer.
        bytes[count++] = byte;
    }
    bytes[count] = 0;
    FreeBlock(composed);
    r_bytes = bytes;
    r_length = count;
    return true;
}

// Returning true with r_switched false means a pinned direct string cannot be converted without
// loss and was left as it was; GetNativeCompanion can supply its lossy form.
bool SwitchToNative(KvStringRef string, bool &r_switched) {
    r_switched = true;
    __KvString *direct = Resolve(string);
    if ((direct->flags & kFlagUnicode) == 0)
        return true;
    uint8_t *bytes;
    if (!AllocateBlock(size_t(direct->length) + 1, bytes))
        return false;
    uint32_t length = direct->length;
    if (!MapLossless(direct->chars, direct->length, bytes)) {
        FreeBlock(bytes);
        if (direct == string && IsPinned(string)) {
            r_switched = false;
            return true;
        }
        if (!MapLossy(direct->chars, direct->length, bytes, length))
            return false;
    }
    // The native bytes are complete by now, so MakeDirect may release the target that direct
    // points to.
    if (!MakeDirect(string)) {
        FreeBlock(bytes);
        return false;
    }
    // MakeDirect may have copied the text, but the switch only depends on it.
    ReplaceBuffer(string, bytes);
    string->length = length;
    // The new block has no spare room on record, which makes the next OpenRoom reallocate.
    string->capacity = 0;
    string->flags = (string->flags & ~(kFlagUnicode | kFlagAnalysed | kFlagNumeric)) | kFlagsAnalysisResult;
    return true;
}

namespace {
// Lossy native forms of pinned strings, each held until its string goes.
std::unordered_map<KvStringRef, KvStringRef> g_nativeCompanions;
} // namespace

// Builds the lossy form once and caches it. The string must hold its own UTF-16 text. The result
// is borrowed: the map keeps the reference, and the caller gets no extra one.
bool GetNativeCompanion(KvStringRef string, __KvString *&r_native) {
    if ((string->flags & kFlagHasNativeCompanion) != 0) {
        r_native = g_nativeCompanions.at(string);
        return true;
    }
    uint8_t *bytes;
    uint32_t length;
    if (!MapLossy(string->chars, string->length, bytes, length))
        return false;
    KvStringRef native;
    if (!KvStringCreateWithNativeCharBufferAndRelease(reinterpret_cast<char *>(bytes), length, length + 1, native)) {
        // The buffer passes to the new string only on success, so a failure leaves it to be freed
        // here.
        FreeBlock(bytes);
        return false;
    }
    g_nativeCompanions.emplace(string, native);
    string->flags |= kFlagHasNativeCompanion;
    r_native = native;
    return true;
}

void DropNativeCompanion(KvStringRef string) {
    // Requires the companion flag, since the entry is used without a check. Map and flag are both
    // updated before the release, so they agree while it runs.
    auto entry = g_nativeCompanions.find(string);
    KvStringRef native = entry->second;
    g_nativeCompanions.erase(entry);
    string->flags &= ~kFlagHasNativeCompanion;
    KvValueRelease(native);
}

} // namespace kv_string
