// Foreign aggregate types: C structures described by a layout string, one
// letter per member. Their values import to and export from proper lists
// with one element per member.
#pragma once

#include "foundation/kv_base.h"

// A new, unnamed foreign typeinfo for the layout; each call makes a distinct
// type. False, with no error of its own, for an unknown layout letter.
KV_API bool KvAggregateTypeInfo(const char *layout, KvTypeInfoRef &r_typeinfo);
