// The string cell, its flag bits and the primitives that the string modules
// (creation, storage, comparison, editing, encodings, indexing) share.
//
// A string holds its text either as one byte per character in the native
// single-byte set, or as UTF-16 code units. A mutable string may be indirect:
// it then holds a reference on an immutable target whose text it stands for.
// Every reader resolves through `Resolve` first; every editor makes the
// string direct (`MakeDirect`) before touching its buffer.
//
// Buffers come from the foundation allocator (KvMemory*). Only the helpers
// below replace the buffer of an immutable string; editors work on mutable,
// direct strings, whose buffers are always heap blocks of their own.
#pragma once

#include "foundation/cell_heap.h"
#include "foundation/kv_base.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"

struct __KvString : __KvValue {
    union {
        struct {
            uint32_t length;   // code units (bytes when native)
            uint32_t capacity; // mutable only: units before the terminator; 0 = exactly length
        };
        __KvString *target; // indirect: the immutable string whose text this is
    };
    union {
        char *native;      // native storage: length + 1 bytes, NUL-terminated
        KvUnichar *chars;  // UTF-16 storage: length + 1 units, 0-terminated
    };
    double numericValue; // valid while kFlagNumeric is set
};

namespace kv_string {

constexpr uint32_t kFlagIndirect = 1u << 0;
constexpr uint32_t kFlagMutable = 1u << 1;
constexpr uint32_t kFlagUnicode = 1u << 2;     // UTF-16 storage
constexpr uint32_t kFlagBasic = 1u << 3;       // no surrogate pairs
constexpr uint32_t kFlagAnalysed = 1u << 4;    // bits 3, 5 and 7 are from the analysis
constexpr uint32_t kFlagTrivial = 1u << 5;     // every unit is a grapheme cluster of its own
constexpr uint32_t kFlagNumeric = 1u << 6;     // numericValue is cached
constexpr uint32_t kFlagCanBeNative = 1u << 7; // every unit has a native equivalent
// The characters live in the cell itself (immutable strings only): the
// buffer is never freed, reallocated or taken over by another string.
constexpr uint32_t kFlagInlineBuffer = 1u << 8;
// A name's string: its text sits under a stored hash, so it is never
// switched to a lossy form in place (interned strings are treated alike).
constexpr uint32_t kFlagPinned = 1u << 9;
// A lossy native companion exists for this pinned string (storage side table).
constexpr uint32_t kFlagHasNativeCompanion = 1u << 10;
// Bit 27 marks a value in the unique-value table.
constexpr uint32_t kFlagInterned = 1u << 27;

constexpr uint32_t kFlagsAnalysisResult = kFlagBasic | kFlagTrivial | kFlagCanBeNative;
constexpr uint32_t kMaximumLength = 0x7FFFFFFE;

// Buffers of the foundation allocator, typed.
template <typename T>
inline bool AllocateBlock(size_t bytes, T *&r_block) {
    void *block;
    if (!KvMemoryAllocate(bytes, &block))
        return false;
    r_block = static_cast<T *>(block);
    return true;
}
template <typename T>
inline bool ReallocateBlock(T *block, size_t bytes, T *&r_block) {
    void *moved;
    if (!KvMemoryReallocate(block, bytes, &moved))
        return false;
    r_block = static_cast<T *>(moved);
    return true;
}
inline void FreeBlock(void *block) { KvMemoryDeallocate(block); }

// For optional resizes (shrinking, table growth) whose failure the caller
// absorbs: no error is left pending by them.
template <typename T>
inline bool ReallocateBlockQuietly(T *block, size_t bytes, T *&r_block) {
    bool was_pending = KvErrorIsPending();
    if (ReallocateBlock(block, bytes, r_block))
        return true;
    if (!was_pending)
        KvErrorReset();
    return false;
}

// --- reading the cell -------------------------------------------------------

// The string whose buffer holds the text: the target of an indirect string.
inline __KvString *Resolve(KvStringRef string) {
    return (string->flags & kFlagIndirect) != 0 ? string->target : string;
}

// The queries below take a resolved (direct or immutable) string.
inline bool IsUnicodeStorage(const __KvString *direct) { return (direct->flags & kFlagUnicode) != 0; }
inline bool IsNativeStorage(const __KvString *direct) { return (direct->flags & kFlagUnicode) == 0; }
inline uint32_t Length(const __KvString *direct) { return direct->length; }
inline bool IsMutable(const __KvString *string) { return (string->flags & kFlagMutable) != 0; }
inline bool IsIndirect(const __KvString *string) { return (string->flags & kFlagIndirect) != 0; }

// Units the buffer holds before its terminator.
inline uint32_t Capacity(const __KvString *direct) {
    return direct->capacity != 0 ? direct->capacity : direct->length;
}

// Native text is basic, trivial and can be native whatever the bits say.
inline bool CanBeNative(const __KvString *direct) {
    return (direct->flags & (kFlagUnicode | kFlagCanBeNative)) != kFlagUnicode;
}

// The storage bits a string taking over this text's buffer keeps: the form,
// and the analysis result when the text could be native.
inline uint32_t StorageFlagsOf(const __KvString *direct) {
    uint32_t flags = direct->flags & kFlagUnicode;
    if (CanBeNative(direct))
        flags |= direct->flags & kFlagsAnalysisResult;
    return flags;
}

// True when the text must never change under a stored hash.
inline bool IsPinned(const __KvString *direct) {
    return (direct->flags & (kFlagPinned | kFlagInterned)) != 0;
}

// Clamps a range to a length: start = min(offset, size),
// end = min(offset + min(length, 0xFFFFFFFF - offset), size).
inline KvIndexRange ClampRange(KvIndexRange range, uint32_t size) {
    uint32_t start = range.offset < size ? range.offset : size;
    uint32_t room = 0xFFFFFFFFu - range.offset;
    uint64_t end = uint64_t(range.offset) + (range.length < room ? range.length : room);
    if (end > size)
        end = size;
    return KvIndexRange{start, uint32_t(end) > start ? uint32_t(end) - start : 0};
}

// --- the native character set -----------------------------------------------

// Native byte to Unicode and back for the installed platform record; filled
// by the string module's start-up.
extern KvUnichar g_nativeToUnicode[256];
extern uint16_t g_unicodeToNativeLow[256]; // units 0-255: byte, or kNoNative
constexpr uint16_t kNoNative = 0xFFFF;

inline KvUnichar NativeToUnicode(uint8_t byte) { return g_nativeToUnicode[byte]; }

// Units above 0xFF with a native byte (sorted lookup in the storage module).
bool UnicodeHighToNative(KvUnichar unit, uint8_t &r_byte);

// True with the native byte of a unit that has one; surrogates never do.
inline bool UnicodeToNative(KvUnichar unit, uint8_t &r_byte) {
    if (unit < 0x100) {
        uint16_t mapped = g_unicodeToNativeLow[unit];
        if (mapped == kNoNative)
            return false;
        r_byte = uint8_t(mapped);
        return true;
    }
    return UnicodeHighToNative(unit, r_byte);
}

// The native byte of a unit, or '?' when it has none.
inline uint8_t UnicodeToNativeOrQuestion(KvUnichar unit) {
    uint8_t byte;
    return UnicodeToNative(unit, byte) ? byte : uint8_t('?');
}

// Rebuilds the tables for the installed platform record.
void LoadNativeCharset();

// --- changing the cell --------------------------------------------------------

// Makes an indirect mutable string direct: takes over the target's buffer when
// nobody else holds the target, else copies its text. False on allocation
// failure (error pending), the string unchanged.
bool MakeDirect(KvStringRef string);

// Opens count units at index of a direct mutable string: the units from index
// through the terminator move up and the length grows. The new units are
// uninitialised. Grows the buffer in steps of 64 units. False with the
// out-of-memory error pending when the length would pass kMaximumLength.
bool OpenRoom(KvStringRef string, uint32_t index, uint32_t count);

// Reallocates a direct string's buffer to exactly length + 1 units and sets the
// capacity to 0. Never fails: a failed reallocation keeps the larger buffer.
void Shrink(KvStringRef string);

// Switches a string to UTF-16 storage in place (lossless). An indirect string
// is made direct first. False on allocation failure, the string unchanged.
bool SwitchToUnicode(KvStringRef string);

// Switches a string to native storage in place, lossy where the text needs it
// (one byte per grapheme cluster of its NFC form, '?' for clusters without a
// native byte). A pinned or interned string is switched only when that is
// lossless; otherwise it stays as it is and r_switched is false.
bool SwitchToNative(KvStringRef string, bool &r_switched);

// The lossy native form of a pinned UTF-16 string, made once and kept beside
// it until the string is destroyed (not retained for the caller).
bool GetNativeCompanion(KvStringRef string, __KvString *&r_native);
void DropNativeCompanion(KvStringRef string);

// Flag updates after an edit of a direct mutable string.
inline void MarkEditedNative(KvStringRef string) {
    string->flags = (string->flags & ~(kFlagAnalysed | kFlagNumeric)) | kFlagsAnalysisResult;
}
// A UTF-16 edit: all_native says whether every unit written has a native
// equivalent.
inline void MarkEditedUnicode(KvStringRef string, bool all_native) {
    uint32_t flags = string->flags & ~(kFlagAnalysed | kFlagNumeric);
    if (all_native && (flags & kFlagCanBeNative) != 0)
        flags |= kFlagsAnalysisResult;
    else
        flags &= ~kFlagsAnalysisResult;
    string->flags = flags;
}
// Native bytes written into UTF-16 storage: only the caches are stale.
inline void MarkEditedCachesOnly(KvStringRef string) {
    string->flags &= ~(kFlagAnalysed | kFlagNumeric);
}

// Allocates a direct string cell of the given flags with an owned, terminated
// buffer of length + 1 units (contents of the first length units undefined).
bool AllocateDirect(uint32_t flags, uint32_t length, __KvString *&r_string);

// Immutable texts up to this many buffer bytes live in their cell.
constexpr uint32_t kInlineBufferLimit = 64;

// The cell of a string whose text of `bytes` lives in it: its cell heap class.
inline size_t InlineCellClass(size_t bytes) { return (sizeof(__KvString) + bytes - 1) / kv_cell::kGranule; }

// The last cell of each class freed by a string with its text inside, kept
// for the next such string: a variable's short text replaced by a new one on
// every pass then takes and gives no cell of the heap.
extern __KvString *g_spareInlineCells[kv_cell::kClassCount];

// Gives a new string cell its buffer of length + 1 units, terminated.
inline void AttachBuffer(__KvString *string, char *buffer, uint32_t length) {
    string->native = buffer;
    string->length = length;
    if ((string->flags & kFlagUnicode) != 0)
        string->chars[length] = 0;
    else
        string->native[length] = 0;
}

// AllocateDirect for an immutable string whose `bytes` (length + 1 units)
// are at most kInlineBufferLimit: the text lives in the cell.
inline bool AllocateInline(uint32_t flags, uint32_t length, size_t bytes, __KvString *&r_string) {
    size_t index = InlineCellClass(bytes);
    __KvString *string = g_spareInlineCells[index];
    if (string != nullptr) {
        g_spareInlineCells[index] = nullptr;
        string->capacity = 0;
        string->numericValue = 0;
    } else {
        // The whole of the class, so that the cell can serve any text of it
        // when it is kept (a sanitized build's cells are of the size asked).
        void *block;
        if (!kv_cell::Allocate((index + 1) * kv_cell::kGranule, block))
            return false;
        // The cell comes zero-filled: no capacity, no cached number.
        string = static_cast<__KvString *>(block);
    }
    string->references = 1;
    string->flags = (uint32_t(kKvValueTypeCodeString) << 28) | flags | kFlagInlineBuffer;
    AttachBuffer(string, reinterpret_cast<char *>(string + 1), length);
    r_string = string;
    return true;
}

// Frees what a string cell holds (the kind's destroy hook).
void DestroyContents(KvStringRef string);

// A direct string without a native companion holds no other value: what it
// holds is its buffer alone, which FreeOwnBuffer frees.
inline bool HoldsNoValue(const __KvString *string) {
    return (string->flags & (kFlagIndirect | kFlagHasNativeCompanion)) == 0;
}
inline void FreeOwnBuffer(KvStringRef string) {
    if ((string->flags & kFlagInlineBuffer) == 0)
        FreeBlock(string->native);
}

// At the last release of a string holding no value whose text is in its cell:
// true when the cell is kept for the next string of its size (AllocateInline
// takes it), false when the caller frees it.
inline bool KeepInlineCell(KvStringRef string) {
    // The length of a text in its cell never changes: its class is that of
    // the cell it was made in.
    size_t units = size_t(string->length) + 1;
    size_t index = InlineCellClass((string->flags & kFlagUnicode) != 0 ? units * 2 : units);
    if (g_spareInlineCells[index] != nullptr)
        return false;
    g_spareInlineCells[index] = string;
    return true;
}
// Frees the cells kept (string module shut-down).
void DropSpareCells();

} // namespace kv_string
