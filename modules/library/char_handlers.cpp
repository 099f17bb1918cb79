// The character handlers over the string chunk family.
#include "modules/library/char_handlers.h"

#include <memory>

#include "modules/library/string_chunk_family.h"

using kv_library::CharUnit;
using Chars = kv_library::StringChunks<CharUnit>;

// The chunk family works on a first and last index, so one character is a range with equal ends.
void KvCharFetchCharOf(int32_t pIndex, KvStringRef pTarget, KvStringRef &r_value) {
    Chars::Fetch(pIndex, pIndex, pTarget, r_value);
}

void KvCharStoreCharOf(KvStringRef pValue, int32_t pIndex, KvStringRef &x_target) {
    Chars::Store(pValue, pIndex, pIndex, x_target);
}

void KvCharFetchCharRangeOf(int32_t pStart, int32_t pFinish, KvStringRef pTarget, KvStringRef &r_value) {
    Chars::Fetch(pStart, pFinish, pTarget, r_value);
}

void KvCharStoreCharRangeOf(KvStringRef pValue, int32_t pStart, int32_t pFinish, KvStringRef &x_target) {
    Chars::Store(pValue, pStart, pFinish, x_target);
}

void KvCharFetchFirstCharOf(KvStringRef pTarget, KvStringRef &r_value) { Chars::Fetch(1, 1, pTarget, r_value); }

void KvCharStoreFirstCharOf(KvStringRef pValue, KvStringRef &x_target) { Chars::Store(pValue, 1, 1, x_target); }

// As with bytes, -1 stands for the last character, and storing or deleting there uses the same
// index.
void KvCharFetchLastCharOf(KvStringRef pTarget, KvStringRef &r_value) { Chars::Fetch(-1, -1, pTarget, r_value); }

void KvCharStoreLastCharOf(KvStringRef pValue, KvStringRef &x_target) { Chars::Store(pValue, -1, -1, x_target); }

void KvCharExecDeleteCharOf(int32_t pIndex, KvStringRef &x_target) { Chars::Delete(pIndex, pIndex, x_target); }

void KvCharExecDeleteCharRangeOf(int32_t pStart, int32_t pFinish, KvStringRef &x_target) {
    Chars::Delete(pStart, pFinish, x_target);
}

void KvCharExecDeleteFirstCharOf(KvStringRef &x_target) { Chars::Delete(1, 1, x_target); }

void KvCharExecDeleteLastCharOf(KvStringRef &x_target) { Chars::Delete(-1, -1, x_target); }

namespace {

// Makes an iterator over the characters of the text, owned by the returned pointer so that it is
// freed on each way out of the caller. The result is null when the iterator could not be made, and
// callers must test for that before use.
std::unique_ptr<KvTextChunkIterator> CharIterator(KvStringRef text) {
    return std::unique_ptr<KvTextChunkIterator>(KvTextChunkIteratorCreate(
        text, nullptr, kKvTextChunkTypeCharacter, kKvLineEndString, kKvCommaString, kKvCompareExact));
}

} // namespace

void KvCharEvalNumberOfCharsIn(KvStringRef pTarget, int32_t &r_count) {
    std::unique_ptr<KvTextChunkIterator> chars = CharIterator(pTarget);
    if (chars == nullptr) {
        KvErrorThrowOutOfMemory();
        return;
    }
    // The number comes from the iterator's chunks and not from the string length, because one
    // character can take several code units.
    r_count = int32_t(chars->CountChunks());
}

void KvCharEvalIsAmongTheCharsOf(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result) {
    // The needle is measured in the character unit rather than by string length, so a character
    // held in more than one code unit is not turned away for its length alone. This is tested
    // before an iterator is made for the target.
    if (CharUnit::Count(pNeedle) != 1) {
        kv_library::ThrowReason("needle must be a single char");
        return;
    }
    std::unique_ptr<KvTextChunkIterator> chars = CharIterator(pTarget);
    if (chars == nullptr) {
        KvErrorThrowOutOfMemory();
        return;
    }
    r_result = chars->IsAmong(pNeedle);
}

void KvCharEvalOffsetOfChars(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget, uint32_t &r_offset) {
    Chars::Offset(pIsLast, pNeedle, pTarget, r_offset);
}

void KvCharEvalOffsetOfCharsBefore(bool pIsLast, KvStringRef pNeedle, int32_t pBefore, KvStringRef pTarget,
                                   uint32_t &r_offset) {
    Chars::OffsetBefore(pIsLast, pNeedle, pBefore, pTarget, r_offset);
}

void KvCharEvalOffsetOfCharsAfter(bool pIsLast, KvStringRef pNeedle, int32_t pAfter, KvStringRef pTarget,
                                  uint32_t &r_offset) {
    Chars::OffsetAfter(pIsLast, pNeedle, pAfter, pTarget, r_offset);
}

void KvCharEvalOffsetOfCharsInRange(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget, KvIndexRange pRange,
                                    uint32_t &r_offset) {
    Chars::OffsetInRange(pIsLast, pNeedle, pTarget, pRange, r_offset);
}

void KvCharEvalContains(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result) {
    r_result = KvStringContains(pNeedle, pTarget, kKvCompareExact);
}

void KvCharEvalBeginsWith(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result) {
    r_result = KvStringBeginsWith(pNeedle, pTarget, kKvCompareExact, nullptr);
}

void KvCharEvalEndsWith(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result) {
    r_result = KvStringEndsWith(pNeedle, pTarget, kKvCompareExact, nullptr);
}

// The line end is a shared constant, so a reference is added for the caller to release.
void KvCharEvalNewlineCharacter(KvStringRef &r_value) { r_value = KvRetain(kKvLineEndString); }

// Hands out one grapheme per call. The iterator is a code unit offset, not a character number, and
// is null, that is 0, at the start. For e, a combining accent and x, the first call takes units 0
// and 1 and stores 2, the second takes unit 2 and stores 3, and the third returns false.
bool KvCharRepeatForEachChar(void *&x_iterator, KvStringRef &r_iterand, KvStringRef pContainer) {
    uint32_t length = KvStringGetLength(pContainer);
    uintptr_t offset = reinterpret_cast<uintptr_t>(x_iterator);
    // At or past the end: the loop body may have shortened the container.
    if (offset >= length)
        return false;
    uint32_t next = KvStringNextGraphemeBoundary(pContainer, uint32_t(offset));
    // When no further boundary is reported, the rest of the string becomes the last unit. Without
    // this the length worked out below would reach past the end.
    if (next == 0xFFFFFFFFu || next > length)
        next = length;
    KvStringRef unit;
    if (!KvStringCopySubstring(pContainer, KvIndexRange{uint32_t(offset), next - uint32_t(offset)}, unit))
        return false;
    r_iterand = unit;
    // The next step starts at the boundary just found. It is stored after the copy has succeeded,
    // so a failed step does not move the loop on.
    x_iterator = reinterpret_cast<void *>(uintptr_t(next));
    return true;
}

// Accepts one code point, held in one UTF-16 unit or in a surrogate pair: D83D DE00 gives 0x1F600.
// A letter followed by a combining mark may look like one character but has two codes, so it
// throws, as does the empty string.
void KvStringEvalCodeOfChar(KvStringRef pChar, uint32_t &r_code) {
    uint32_t length = KvStringGetLength(pChar);
    if (length == 1) {
        r_code = KvStringGetCharAtIndex(pChar, 0);
        return;
    }
    // The pair test is needed because two units can also be two separate characters.
    if (length == 2 && KvStringIsValidSurrogatePair(pChar, 0)) {
        r_code = KvStringGetCodepointAtIndex(pChar, 0);
        return;
    }
    kv_library::ThrowReason("not a single code character");
}

void KvStringEvalCharWithCode(uint32_t pCode, KvStringRef &r_char) {
    // Above 0x10FFFF a pair would begin with a low surrogate: no character.
    if (pCode > 0x10FFFF) {
        kv_library::ThrowReason("code out of range");
        return;
    }
    // Two units are enough for any code that passes the check: 0x41 fills one and 0x1F600 fills
    // both. The count says how many of them to use.
    KvUnichar units[2];
    uint32_t count = KvStringCodepointToSurrogates(pCode, units);
    KvStringRef made;
    if (KvStringCreateWithChars(units, count, made))
        r_char = made;
}

// The reversal makes a new string instead of editing the target, so the target is replaced at the
// very end and keeps its old value if a step before that fails.
void KvStringExecReverseCharsOf(KvStringRef &x_target) {
    KvStringRef reversed;
    if (!KvStringCopyReversed(x_target, reversed))
        return;
    KvStringRef frozen;
    if (!KvStringCopyAndRelease(reversed, frozen)) {
        // A failed copy has not consumed the reversed string, so it must be released here or it
        // would leak.
        KvValueRelease(reversed);
        return;
    }
    // The frozen string is handed over to the target, so it is not released here.
    kv_library::AssignTarget(x_target, frozen);
}
