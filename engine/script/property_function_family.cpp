/*
 * Creates no node: the creator returns null for every code.
 */
#include "engine/script/statement_families.h"

KvExpressionNode *KvPropertyFunctionCreate(uint32_t) {
    return nullptr;
}
