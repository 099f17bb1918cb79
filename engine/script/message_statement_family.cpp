/*
 * Gives null for every code, so no node is made.
 */
#include "engine/script/statement_families.h"

KvStatementNode *KvMessageStatementCreate(uint32_t) {
    return nullptr;
}
