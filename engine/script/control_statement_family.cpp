/*
 * Answers null for every token, so no statement node is made.
 */
#include "engine/script/statement_families.h"

KvStatementNode *KvControlStatementCreate(uint32_t) {
    return nullptr;
}
