// The script forms of a graphic's gradient: the array of its nine keys, one
// key at a time, and setting either, with the default gradient made for the
// graphic's rectangle when the slot is empty.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
struct KvGradientFill;

enum KvGradientFillKey : uint32_t {
    kKvGradientFillKeyType,
    kKvGradientFillKeyRamp,
    kKvGradientFillKeyFrom,
    kKvGradientFillKeyTo,
    kKvGradientFillKeyVia,
    kKvGradientFillKeyQuality,
    kKvGradientFillKeyMirror,
    kKvGradientFillKeyRepeat,
    kKvGradientFillKeyWrap,
};

// Errors of the gradient forms.
enum : uint16_t {
    kKvGradientFillErrorBadRamp = 661,
    kKvGradientFillErrorBadKey = 664,
};

// An empty array for none.
bool KvGradientFillGetArray(KvExecutionContext &context, const KvGradientFill *gradient, KvValueRef &r_value);
// The empty string for none.
bool KvGradientFillGetProperty(KvExecutionContext &context, const KvGradientFill *gradient, KvGradientFillKey key,
                               KvValueRef &r_value);
// 664 with the name as hint for an unknown key.
bool KvGradientFillGetKey(KvExecutionContext &context, const KvGradientFill *gradient, KvNameRef key,
                          KvValueRef &r_value);
bool KvGradientFillSetProperty(KvExecutionContext &context, KvGradientFill *&x_slot, KvGradientFillKey key,
                               const KvRectangle &rectangle, KvValueRef value, bool &r_changed);
bool KvGradientFillSetKey(KvExecutionContext &context, KvGradientFill *&x_slot, KvNameRef key,
                          const KvRectangle &rectangle, KvValueRef value, bool &r_changed);
// Empty or not an array removes the gradient; keys that fail are skipped.
bool KvGradientFillSetArray(KvExecutionContext &context, KvGradientFill *&x_slot, const KvRectangle &rectangle,
                            KvValueRef value, bool &r_changed);
