/*
 * Supplies the property function family's creator, which yields null for every code.
 */
#include "engine/script/statements/statement_families.h"

KvExpressionNode *KvPropertyFunctionCreate(uint32_t) {
    return nullptr;
}
