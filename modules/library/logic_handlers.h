// The logic module's handlers on C booleans, and their string forms.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvLogicEvalNot(bool p_operand, bool &r_value);
KV_API void KvLogicEvalIsEqualTo(bool p_left, bool p_right, bool &r_value);
KV_API void KvLogicEvalIsNotEqualTo(bool p_left, bool p_right, bool &r_value);
// The shared strings "true" and "false".
KV_API void KvLogicEvalBoolFormattedAsString(bool p_operand, KvStringRef &r_value);
KV_API KvStringRef KvLogicExecFormatBoolAsString(bool p_operand);
// "true" or "false" in any letter case; nothing for any other text.
KV_API void KvLogicEvalStringParsedAsBool(KvStringRef p_operand, KvBooleanRef &r_value);
KV_API KvBooleanRef KvLogicExecParseStringAsBool(KvStringRef p_operand);
