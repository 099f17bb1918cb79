// One object level of a chunk reference ("card 3", "background \"b\"",
// "stack \"s\" of stack \"m\""): chunks keep their levels in it, and the go
// statement the stack, background and card it is to show.
#pragma once

#include <cstdint>

class KvExpressionNode;

struct KvChunkObjectPart {
    KvChunkObjectPart() = default;
    KvChunkObjectPart(const KvChunkObjectPart &) = delete;
    KvChunkObjectPart &operator=(const KvChunkObjectPart &) = delete;
    // Destroys the two expressions, never the next record: whoever holds a
    // chain frees it record by record.
    ~KvChunkObjectPart();

    uint32_t entryKind = 0;     // which form names the level, as the parser set it
    int32_t objectType = 0;     // the object or unit type of the level
    int32_t qualifyingType = 0; // card or background before a control type, else 0
    KvExpressionNode *first = nullptr;
    KvExpressionNode *second = nullptr; // the end of a range
    KvChunkObjectPart *next = nullptr;  // not owned
};

// Frees a chain from its first record, taking each next link first.
void KvChunkObjectPartListDelete(KvChunkObjectPart *first);
