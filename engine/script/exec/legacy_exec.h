// Operations kept for scripts of older card environments: the classic menu
// items of domenu and the memory and number tests of old scripts.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// A menu item (any case) runs its script as a one-off handler of the
// context's object; an unknown item sets the result to
// doMenu "ITEM" not implemented.
void KvLegacyExecDoMenu(KvExecutionContext &context, KvStringRef item);
// The script a menu item runs, or null when the item is unknown.
const char *KvLegacyFindMenuScript(KvStringRef item);

// True when a block of that many bytes could be had just now; the block is
// given back at once and never written.
void KvLegacyEvalHasMemory(KvExecutionContext &context, uint32_t bytes, bool &r_result);
// Old memory gauges: always 1000000.
void KvLegacyEvalHeapSpace(KvExecutionContext &context, int32_t &r_result);
void KvLegacyEvalStackSpace(KvExecutionContext &context, int32_t &r_result);
// True when the text is a number by the script language's conversion
// (empty text is not).
void KvLegacyEvalIsNumber(KvExecutionContext &context, KvStringRef text, bool &r_result);
