// Font files for this process or, globally, for the user: the display
// device's load-font and unload-font rows call these.
#pragma once

#include "foundation/kv_base.h"

// The faces of the file become openable by name. Globally also links the
// file into the user's fonts folder, refusing to replace a file there.
bool KvMacFontRegisterFile(KvStringRef path, bool globally);
bool KvMacFontUnregisterFile(KvStringRef path, bool globally);

// The device rows: the out handle is null on success, and comes back to
// unloading unused.
bool KvMacFontLoadFile(KvStringRef path, bool globally, void *&r_handle);
bool KvMacFontUnloadFile(KvStringRef path, bool globally, void *handle);
