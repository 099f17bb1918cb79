// The engine-wide properties: one fixed table of property rows searched when
// a property reference names no object (the item delimiter, the secure mode,
// the trace settings ...). Each row's getter and setter work on a target whose
// object is null and whose index name is the key of a keyed row.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Errors of engine-wide property references.
enum : uint16_t {
    kKvScriptErrorGlobalPropertyNotSettable = 448,
    kKvScriptErrorGlobalPropertyNotGettable = 456,
    kKvScriptErrorLibraryMapping = 907,
};

// One row with the keyword it was written for (diagnostics and tests).
struct KvGlobalPropertyRow {
    const char *name;
    KvPropertyInfo info;
};

// The rows in search order.
uint32_t KvGlobalPropertyTableCount(void);
const KvGlobalPropertyRow &KvGlobalPropertyTableGet(uint32_t index);

// The code of a property keyword (any case), false when the word is none.
bool KvGlobalPropertyFindCode(const char *name, KvPropertyId &r_id);

// The first row in table order with the code whose effective flag matches
// (rows without the has-effective flag match either way) and whose keyed flag
// equals `keyed`; null when there is none.
const KvPropertyInfo *KvGlobalPropertyLookup(KvPropertyId id, bool effective, bool keyed);

// Reading and writing by code. A non-empty key selects the keyed rows. No
// row: 456 (read) or 448 (write, also for a read-only row) through the
// context; conversion and accessor failures keep their own codes. The answer
// is false exactly when the context failed.
bool KvGlobalPropertyGet(KvExecutionContext &context, KvPropertyId id, bool effective, KvNameRef key,
                         KvTaggedValue &r_value);
bool KvGlobalPropertySet(KvExecutionContext &context, KvPropertyId id, bool effective, KvNameRef key,
                         const KvTaggedValue &value);
