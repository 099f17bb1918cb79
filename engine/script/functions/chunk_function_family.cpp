/*
 * Supplies a chunk function creator that ignores its code and returns null.
 */
#include "engine/script/statements/statement_families.h"

KvExpressionNode *KvChunkFunctionCreate(uint32_t) {
    return nullptr;
}
