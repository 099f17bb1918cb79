// The module schema: how the pickle codec reads, writes and releases a
// module record and its nested records. Constant data, linked at build time.
#pragma once

#include "foundation/kv_pickle.h"

extern const KvPickleSchema kKvScriptModuleRecordSchema;
