/*
 * Finds engine-wide properties by code and runs their getters or setters. A read or write picks a
 * row by code, effective flag and presence of a key, builds a target without an object, and lets
 * the context convert between the tagged value and the row's type.
 */
#include "engine/objects/model/global_properties.h"

#include <cstring>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "foundation/kv_name.h"

bool KvGlobalPropertyFindCode(const char *name, KvPropertyId &r_id) {
    const KvKeywordRow *row = KvKeywordTableFind(kKvKeywordTableFactors, reinterpret_cast<const KvNativeChar *>(name),
                                                 uint32_t(strlen(name)));
    // The keyword table also returns words of other kinds, which must not pass as property codes.
    if (row == nullptr || row->kind != kKvKeywordKindProperty)
        return false;
    r_id = row->code;
    return true;
}

const KvPropertyInfo *KvGlobalPropertyLookup(KvPropertyId id, bool effective, bool keyed) {
    uint32_t count = KvGlobalPropertyTableCount();
    for (uint32_t i = 0; i < count; i++) {
        // A reference into the table, not a copy: the address returned below must outlive this
        // call.
        const KvPropertyInfo &row = KvGlobalPropertyTableGet(i).info;
        if (row.id == id && (!row.hasEffective || row.effective == effective) && row.arrayKeyed == keyed)
            return &row;
    }
    return nullptr;
}

namespace {

// A null key and the empty name both mean "no key", for choosing the row as well as for the
// target.
bool HasKey(KvNameRef key) {
    return key != nullptr && !KvNameIsEmpty(key);
}

} // namespace

bool KvGlobalPropertyGet(KvExecutionContext &context, KvPropertyId id, bool effective, KvNameRef key,
                         KvTaggedValue &r_value) {
    const KvPropertyInfo *row = KvGlobalPropertyLookup(id, effective, HasKey(key));
    if (row == nullptr || row->getter == nullptr) {
        context.throwError(kKvScriptErrorGlobalPropertyNotGettable);
        return false;
    }
    KvPropertyTarget target = {nullptr, 0, HasKey(key) ? key : nullptr, 0, 0};
    context.exportPropertyValue(*row, target, r_value);
    return !context.isFailed();
}

bool KvGlobalPropertySet(KvExecutionContext &context, KvPropertyId id, bool effective, KvNameRef key,
                         const KvTaggedValue &value) {
    const KvPropertyInfo *row = KvGlobalPropertyLookup(id, effective, HasKey(key));
    // A row with a null setter is read-only and ends here, before the value is converted.
    if (row == nullptr || row->setter == nullptr) {
        context.throwError(kKvScriptErrorGlobalPropertyNotSettable);
        return false;
    }
    KvPropertyTarget target = {nullptr, 0, HasKey(key) ? key : nullptr, 0, 0};
    context.importPropertyValue(*row, target, value);
    return !context.isFailed();
}
