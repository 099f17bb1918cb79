// The stack-file loader's way into HyperCard import.
#pragma once

#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

class KvObject;

// Reads the whole handle as a HyperCard stack and builds it; 0 with the
// new stack, 2 when the file is no HyperCard stack or is damaged. The
// status log goes to "hcImportStat" either way.
KvIoStatus KvHyperCardImport(KvStringRef path, KvIoHandle *handle, KvObject *&r_stack);
