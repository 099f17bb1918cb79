// The functions of the generated test shim table (defined by the shim
// suite), with the prototypes the rows' definitions imply.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "modules/runtime/module_record.h"

extern "C" {
bool halvex_test_repeat_counted(uint32_t &count);
void halvex_test_throw(KvStringRef reason);
void halvex_test_rectangle(float left, float top, float right, float bottom, KvValueRef &r_made);
int32_t halvex_test_mix(int32_t a, uint32_t b);
void halvex_test_join(KvStringRef a, KvStringRef b, KvStringRef &r_joined);
uint8_t halvex_test_key_is_down(uint8_t key, bool shifted);
void halvex_test_add_real(double a, double &x_b);
// A C API's form: the out parameter a pointer.
bool halvex_test_c_divide(int32_t a, int32_t b, int32_t *r_quotient);
}

extern const KvScriptShim kHalvexTestShimTable[];
