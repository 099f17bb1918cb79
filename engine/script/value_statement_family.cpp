/*
 * Supplies a value statement factory that returns null for every argument.
 */
#include "engine/script/statement_families.h"

KvStatementNode *KvValueStatementCreate(uint32_t) {
    return nullptr;
}
