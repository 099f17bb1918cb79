// The object-level record's ownership: its two expressions and nothing else.
#include "engine/script/core/chunk_object_part.h"

#include "engine/script/core/syntax_nodes.h"

KvChunkObjectPart::~KvChunkObjectPart() {
    delete first;
    delete second;
}

void KvChunkObjectPartListDelete(KvChunkObjectPart *first) {
    while (first != nullptr) {
        KvChunkObjectPart *next = first->next;
        delete first;
        first = next;
    }
}
