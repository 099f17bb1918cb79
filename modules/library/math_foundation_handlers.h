// The math foundation module's handlers: rounding to nearest (halves away
// from zero), floor, ceiling and pi. Number results are real numbers.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvMathFoundationExecRoundRealToNearest(double &x_target);
// The target is replaced only when rounding changes its value.
KV_API void KvMathFoundationExecRoundNumberToNearest(KvNumberRef &x_target);
KV_API void KvMathFoundationEvalRoundedRealToNearest(double p_target, double &r_value);
KV_API void KvMathFoundationEvalRoundedNumberToNearest(KvNumberRef p_target, KvNumberRef &r_value);
KV_API void KvMathFoundationEvalFloorReal(double p_target, double &r_value);
KV_API void KvMathFoundationEvalFloorNumber(KvNumberRef p_target, KvNumberRef &r_value);
KV_API void KvMathFoundationEvalCeilingReal(double p_target, double &r_value);
KV_API void KvMathFoundationEvalCeilingNumber(KvNumberRef p_target, KvNumberRef &r_value);
KV_API void KvMathFoundationEvalPi(double &r_value);
