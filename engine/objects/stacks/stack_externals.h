// The externals a stack loads when its window appears: an index of the
// handlers of the loaded external libraries, made by the extension runtime.
// Until that runtime is installed no index is made and nothing loads.
#pragma once

#include "foundation/kv_base.h"

class KvExternalHandlerIndex {
public:
    virtual ~KvExternalHandlerIndex() = default;
    // Loads the library into the index; false (and the library dropped, the
    // others kept) when it cannot be loaded.
    virtual bool load(KvStringRef name) = 0;
    // No library loaded.
    virtual bool isEmpty() = 0;
};

// Makes an empty index; none when the extension runtime is absent or memory
// runs out.
extern KvExternalHandlerIndex *(*g_externalHandlerIndexCreate)(void);
