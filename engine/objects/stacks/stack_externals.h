// The externals a stack loads when its window appears: an index of the
// handlers of the loaded external libraries, made by the externals service.
// Until that service is installed no index is made and nothing loads.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

enum KvEngineStatus : uint32_t;
class KvObject;
struct KvMessageParameter;

class KvExternalHandlerIndex {
public:
    virtual ~KvExternalHandlerIndex() = default;
    // Loads the library into the index; false (and the library dropped, the
    // others kept) when it cannot be loaded.
    virtual bool load(KvStringRef name) = 0;
    // No handler indexed.
    virtual bool isEmpty() = 0;
    // The external's status for an indexed name; not handled (10) otherwise.
    virtual KvEngineStatus handle(KvObject *object, uint32_t kind, KvNameRef message,
                                  KvMessageParameter *parameters) = 0;
    // The loaded externals' names, one a line.
    virtual bool listExternals(KvStringRef &r_list) = 0;
    // The indexed names of one kind (1 commands, 2 functions), one a line.
    virtual bool listHandlers(uint32_t kind, KvStringRef &r_list) = 0;
};

// Makes an empty index; none when the externals service is absent or memory
// runs out.
extern KvExternalHandlerIndex *(*g_externalHandlerIndexCreate)(void);
