// What the chunk handlers of strings, data and lists share: their errors,
// the resolution of chunk positions, and the copy-edit-assign pattern that
// edits an inout target in place when the caller holds its only reference.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "foundation/kv_value.h"

namespace kv_library {

// Throws the generic error with the reason; answers false.
bool ThrowReason(const char *reason);
// The range and position error of every chunk handler.
bool ThrowChunkOutOfRange();

// A position among count units (1-based, negative from the end, 0 before
// the first): s = index - 1, or count + index when negative; s = -1 passes
// only with allow_before, s = count only with allow_end. The answer is the
// offset max(s, 0) and 1 unit when s >= 0, else 0.
bool ResolvePosition(int32_t index, uint32_t count, bool allow_before, bool allow_end, KvIndexRange &r_range);

// Puts a new value (whose reference the caller gives up) into an inout slot,
// releasing the old one only when they differ.
template <typename T>
void AssignTarget(T &x_target, T value) {
    if (x_target == value) {
        KvValueRelease(value);
        return;
    }
    T old = x_target;
    x_target = value;
    KvValueRelease(old);
}

// Edits the inout target: a mutable copy (the target itself when the caller
// holds its only reference), the edit, then the immutable result assigned.
// A source that is the target itself is held meanwhile, so the edit reads
// the old value. On failure the target keeps its text.
template <typename T, typename Edit>
bool EditTarget(T &x_target, KvValueRef source, bool (*mutable_copy_and_release)(T, T &),
                bool (*copy_and_release)(T, T &), Edit edit) {
    KvValueRef held = nullptr;
    if (source != nullptr && source == static_cast<KvValueRef>(x_target))
        held = KvValueRetain(source);
    T editable;
    if (!mutable_copy_and_release(x_target, editable)) {
        KvValueRelease(held);
        return false;
    }
    bool edited = edit(editable);
    KvValueRelease(held);
    T frozen;
    if (!copy_and_release(editable, frozen)) {
        x_target = editable;
        return false;
    }
    x_target = frozen;
    return edited;
}

// Nothing, or the null value.
inline bool HoldsNull(KvValueRef value) {
    return value == nullptr || KvValueGetTypeCode(value) == kKvValueTypeCodeNull;
}

} // namespace kv_library
