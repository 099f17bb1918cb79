// Property rows and tables: each class's rows chained to its base class's
// table; a lookup walks the chain in order and the first matching row wins.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
struct KvTaggedValue;

// A property keyword's code (synonyms share it).
typedef uint32_t KvPropertyId;
enum : KvPropertyId {
    kKvPropertyIdCustom = 361,
    kKvPropertyIdCustomVariable = 362,
};

// What a getter or setter works on.
struct KvPropertyTarget {
    KvObject *object;
    uint32_t partId;
    KvNameRef indexName; // only for array-keyed rows
    // Chunk rows: the code units [start, finish) of the part's text.
    int32_t start;
    int32_t finish;
};

// A getter writes the native form of the row's type into the storage; list
// types add (count, elements), mixed types a several-values flag. Failure is
// reported only through the context's status.
typedef void (*KvPropertyAccessor)(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// List types pass storage pointing at this record. A getter allocates the
// elements with new[] (strings retained) and the conversion frees them; a
// setter's elements belong to the conversion.
struct KvPropertyList {
    uint32_t count;
    void *elements;
};

// Mixed types pass storage pointing at this record.
struct KvPropertyMixed {
    bool isMixed;
    void *value;
};

// Chunk modes of rows.
enum : uint32_t {
    kKvPropertyChunkModeObject = 0,
    kKvPropertyChunkModeCharacters = 1,
    kKvPropertyChunkModeLines = 2,
};

struct KvPropertyInfo {
    KvPropertyId id;
    bool effective;
    KvPropertyType type;
    const void *typeInfo; // enumeration, set or custom description
    KvPropertyAccessor getter;
    KvPropertyAccessor setter;
    bool hasEffective;
    bool arrayKeyed;
    uint32_t chunkMode;
};

struct KvPropertyTable {
    const KvPropertyTable *parent;
    uint32_t count;
    const KvPropertyInfo *rows;
};

// The first matching row in chain order, or null.
const KvPropertyInfo *KvPropertyTableLookup(const KvPropertyTable *table, KvPropertyId id, bool effective,
                                            bool arrayKeyed, uint32_t chunkMode);

// Reading and writing a property of an object through its class chain and
// its mode table (searched after the chain); what the object operations
// getProperty and setProperty do. A missing row or accessor records 348
// (read) or 361 (write) at line 0, column 0 and answers false with the status
// untouched; otherwise the answer follows the context's status.
bool KvPropertyTableGetProperty(KvExecutionContext &context, KvObject *object, const KvPropertyTable *table,
                                const KvPropertyTable *modeTable, uint32_t partId, KvPropertyId id,
                                KvNameRef index, bool effective, KvTaggedValue &r_value);
bool KvPropertyTableSetProperty(KvExecutionContext &context, KvObject *object, const KvPropertyTable *table,
                                const KvPropertyTable *modeTable, uint32_t partId, KvPropertyId id,
                                KvNameRef index, bool effective, const KvTaggedValue &value);
