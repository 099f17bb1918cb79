/*
 * Finds the row that describes a property and runs its getter or setter through the context's
 * value conversion. Reads and writes share one path: the index name decides between keyed and
 * plain rows, the class chain is searched before the mode table, and the row found goes to the
 * context with a target record. The context's status carries failure out of the accessors.
 */
#include "engine/objects/model/property_table.h"

#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_name.h"

const KvPropertyInfo *KvPropertyTableLookup(const KvPropertyTable *table, KvPropertyId id, bool effective,
                                            bool arrayKeyed, uint32_t chunkMode) {
    for (; table != nullptr; table = table->parent) {
        for (uint32_t i = 0; i < table->count; i++) {
            const KvPropertyInfo &row = table->rows[i];
            // A row without hasEffective matches either value of the flag, while arrayKeyed and
            // chunkMode must match exactly, so a keyed request does not fall back to a plain row.
            if (row.id == id && (!row.hasEffective || row.effective == effective) && row.arrayKeyed == arrayKeyed &&
                row.chunkMode == chunkMode)
                return &row;
        }
    }
    return nullptr;
}

namespace {

// The mode table is consulted only when the chain has no row at all; a chain row with a null
// accessor still hides a mode row of the same id.
const KvPropertyInfo *FindRow(const KvPropertyTable *table, const KvPropertyTable *modeTable, KvPropertyId id,
                              bool effective, bool keyed) {
    const KvPropertyInfo *row = KvPropertyTableLookup(table, id, effective, keyed, kKvPropertyChunkModeObject);
    if (row == nullptr && modeTable != nullptr)
        row = KvPropertyTableLookup(modeTable, id, effective, keyed, kKvPropertyChunkModeObject);
    return row;
}

// Null and the empty name both mean "no key" and select the plain row.
bool IsKeyed(KvNameRef index) {
    return index != nullptr && !KvNameIsEmpty(index);
}

} // namespace

bool KvPropertyTableGetProperty(KvExecutionContext &context, KvObject *object, const KvPropertyTable *table,
                                const KvPropertyTable *modeTable, uint32_t partId, KvPropertyId id,
                                KvNameRef index, bool effective, KvTaggedValue &r_value) {
    bool keyed = IsKeyed(index);
    const KvPropertyInfo *row = FindRow(table, modeTable, id, effective, keyed);
    if (row == nullptr || row->getter == nullptr) {
        if (g_executionErrors != nullptr)
            g_executionErrors->add(kKvScriptErrorNoPropertyToGet, 0, 0);
        return false;
    }
    KvPropertyTarget target = {object, partId, keyed ? index : nullptr, 0, 0};
    context.exportPropertyValue(*row, target, r_value);
    return !context.isFailed();
}

bool KvPropertyTableSetProperty(KvExecutionContext &context, KvObject *object, const KvPropertyTable *table,
                                const KvPropertyTable *modeTable, uint32_t partId, KvPropertyId id,
                                KvNameRef index, bool effective, const KvTaggedValue &value) {
    bool keyed = IsKeyed(index);
    const KvPropertyInfo *row = FindRow(table, modeTable, id, effective, keyed);
    if (row == nullptr || row->setter == nullptr) {
        if (g_executionErrors != nullptr)
            g_executionErrors->add(kKvScriptErrorNoPropertyToSet, 0, 0);
        return false;
    }
    // The conversion gets its own copy, leaving the caller's const value alone; the copy is
    // released whether or not the store succeeds.
    KvTaggedValue copy;
    if (!value.copyAsValue(copy)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    KvPropertyTarget target = {object, partId, keyed ? index : nullptr, 0, 0};
    context.importPropertyValue(*row, target, copy);
    KvTaggedValueRelease(copy);
    return !context.isFailed();
}
