// What the math sources share.
#pragma once

#include "foundation/kv_base.h"

// The out slot receives a new real number; unwritten when it cannot be made.
void KvMathStoreReal(double value, KvNumberRef &r_value);
