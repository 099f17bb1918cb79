// The type module's tests of emptiness, definedness and value kind, its
// comparisons with nothing, and the typeconvert module's splitting and
// joining. Nothing arrives as a null reference (the null value counts as
// nothing too).
#pragma once

#include "foundation/kv_base.h"

// Empty: an empty string, name, data, array or proper list; false for
// nothing and for every other kind.
KV_API void KvTypeEvalIsEmpty(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsNotEmpty(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsDefined(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsNotDefined(KvValueRef p_target, bool &r_value);
// False for nothing; otherwise the value's type code is compared.
KV_API void KvTypeEvalIsABoolean(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsANumber(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsAString(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsAData(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsAnArray(KvValueRef p_target, bool &r_value);
KV_API void KvTypeEvalIsAList(KvValueRef p_target, bool &r_value);

// The side declared nothing receives no value and is not read.
KV_API void KvNothingEvalIsEqualToNothing(KvValueRef p_left, KvValueRef p_right, bool &r_value);
KV_API void KvNothingEvalIsNothingEqualTo(KvValueRef p_left, KvValueRef p_right, bool &r_value);
KV_API void KvNothingEvalIsNotEqualToNothing(KvValueRef p_left, KvValueRef p_right, bool &r_value);
KV_API void KvNothingEvalIsNothingNotEqualTo(KvValueRef p_left, KvValueRef p_right, bool &r_value);
KV_API void KvNothingEvalIsNothingEqualToNothing(KvValueRef p_left, KvValueRef p_right, bool &r_value);
KV_API void KvNothingEvalIsNothingNotEqualToNothing(KvValueRef p_left, KvValueRef p_right, bool &r_value);

// The pieces between exact occurrences of the delimiter; nothing when
// splitting fails.
KV_API KvProperListRef KvTypeConvertExecSplitStringByDelimiter(KvStringRef p_target, KvStringRef p_delimiter);
// The strings joined by the delimiter; a non-string element throws "cannot
// combine list with non-string elements" and gives nothing.
KV_API KvStringRef KvTypeConvertExecCombineListWithDelimiter(KvProperListRef p_target, KvStringRef p_delimiter);
