// Path preparation shared by the wrapper sources.
#pragma once

#include "foundation/kv_base.h"

// Resolved fully and made native; false (nothing called) when either fails.
bool KvSysPreparePath(KvStringRef path, KvStringRef &r_native);
