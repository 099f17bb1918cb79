// The layout of proper list and list builder cells.
#pragma once

#include "foundation/kv_base.h"

struct __KvProperList {
    __KvValue header;
    union {
        KvValueRef *elements;   // direct: exactly length retained values
        KvProperListRef target; // indirect: the immutable list it stands for
    };
    uint32_t length;   // direct form only
    uint32_t capacity; // direct form: the slots of the elements block (0 without one)
};

enum : uint32_t {
    kKvProperListFlagMutable = 1u << 0,
    kKvProperListFlagIndirect = 1u << 1,
    // Some element may still be mutable: only then does freezing walk them.
    kKvProperListFlagUnfrozen = 1u << 2,
};

struct __KvList {
    __KvValue header;
    KvStringRef delimiter;
    KvStringRef text; // null until the first element
};

enum : uint32_t { kKvListFlagMutable = 1u << 0 };

namespace kv_proper_list {

inline bool IsIndirect(KvProperListRef list) { return (list->header.flags & kKvProperListFlagIndirect) != 0; }
inline KvProperListRef Contents(KvProperListRef list) { return IsIndirect(list) ? list->target : list; }

// Sets the unfrozen mark when some of the values is not its own immutable copy.
void NoteAddedValues(KvProperListRef list, const KvValueRef *values, uint32_t count);

// Before any change: the list holds its own elements.
bool MakeDirect(KvProperListRef list);
// Inserts count values (retained) at index.
bool InsertValues(KvProperListRef list, uint32_t index, const KvValueRef *values, uint32_t count);

} // namespace kv_proper_list
