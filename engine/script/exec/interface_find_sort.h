// The find and sort commands on interface objects and containers. Searching
// the cards' text, sorting cards and sorting a field's lines belong to the
// stack and field code.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;
class KvObject;

// Errors of these commands.
enum : uint16_t {
    kKvInterfaceErrorSort = 551,
};

// Find modes (find keywords).
enum : uint32_t {
    kKvFindModeNormal = 1,
    kKvFindModeWhole = 2,
    kKvFindModeWord = 3,
    kKvFindModeCharacters = 4,
    kKvFindModeString = 5,
};

// Empty text searches nothing: the found range goes and the result becomes
// "not found".
void KvInterfaceExecFind(KvExecutionContext &context, uint32_t mode, KvStringRef text, KvObject *field,
                         uint32_t partId);

// The lines (any chunk type but 64) or items (64) of the text sorted: split
// at the context's delimiter, a final empty line left out and its delimiter
// put back. False for an empty delimiter or a failed sort.
bool KvInterfaceSortContainerText(KvExecutionContext &context, KvStringRef text, int32_t chunkType,
                                  uint32_t direction, uint32_t type, KvExpressionNode *key, KvStringRef &r_sorted);
// Sorts the text in place (551 when the sort fails); the reference is
// replaced only when the text changed.
void KvInterfaceExecSortContainer(KvExecutionContext &context, KvStringRef &x_text, int32_t chunkType,
                                  uint32_t direction, uint32_t type, KvExpressionNode *key);
void KvInterfaceExecSortField(KvExecutionContext &context, KvObject *field, uint32_t partId, int32_t chunkType,
                              uint32_t direction, uint32_t type, KvExpressionNode *key);
void KvInterfaceExecSortCardsOfStack(KvExecutionContext &context, KvObject *stack, bool ascending, uint32_t type,
                                     KvExpressionNode *key, bool markedOnly);
