// Base64 encoding and decoding of script values.
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;

// "=" padding and a line feed after every 72 characters; a failure puts the
// context into the error status.
void KvFiltersEvalBase64Encode(KvExecutionContext &context, KvDataRef data, KvStringRef &r_text);
// Characters outside the alphabet are skipped.
void KvFiltersEvalBase64Decode(KvExecutionContext &context, KvStringRef text, KvDataRef &r_data);
