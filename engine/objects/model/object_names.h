// The text forms by which scripts and reports name objects: name, id and
// their short, abbreviated and long forms (the long ones are chains a script
// can evaluate again to reach the same object).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvObject;

enum : uint32_t {
    kKvNameCodeName = 217,
    kKvNameCodeShortName = 218,
    kKvNameCodeAbbreviatedName = 219,
    kKvNameCodeLongName = 220,
    kKvNameCodeId = 221,
    kKvNameCodeShortId = 222,
    kKvNameCodeAbbreviatedId = 223,
    kKvNameCodeLongId = 224,
    // Long form naming stacks by name even when they have a file.
    kKvNameCodeLongNameInValue = 743,
};

// What the name forms need of stacks, installed by the stack classes; none
// makes every stack a main stack without a file.
class KvStackNaming {
public:
    // The stack's file path, retained, or none.
    virtual KvStringRef copyFilePath(KvObject *stack) = 0;
    // A stack in the dispatcher's stack list.
    virtual bool isMainStack(KvObject *stack) = 0;
    // The stack's "hcaddressing" option.
    virtual bool usesCardAddressing(KvObject *stack) = 0;

protected:
    virtual ~KvStackNaming() = default;
};

extern KvStackNaming *g_stackNaming;
