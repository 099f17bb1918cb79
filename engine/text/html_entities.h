// The character entity names the HTML text writer and reader know.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvHtmlEntity {
    KvCodepoint codepoint;
    const char *name;
};

// The whole table, sorted by code point.
const KvHtmlEntity *KvHtmlEntities(uint32_t &r_count);
// The name of a code point, or none.
const char *KvHtmlEntityName(KvCodepoint codepoint);
// A name of the table (case respected) to its code point.
bool KvHtmlEntityLookup(const char *name, uint32_t length, KvCodepoint &r_codepoint);
