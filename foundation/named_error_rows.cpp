/*
 * Creates the error type infos listed in a table of rows, undoes that when one fails, and throws
 * errors of such types.
 */
#include "foundation/kv_named_error_rows.h"

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

bool KvNamedErrorRowsCreate(const KvNamedErrorRow *rows, size_t count, const char *domain) {
    for (size_t i = 0; i < count; i++) {
        if (!KvNamedErrorTypeInfoCreate(KvNAME(rows[i].name), KvNAME(domain), KvSTR(rows[i].message),
                                        *rows[i].type)) {
            // Rows not reached yet are released as well, so their type slots must not be
            // uninitialised.
            KvNamedErrorRowsRelease(rows, count);
            return false;
        }
    }
    return true;
}

void KvNamedErrorRowsRelease(const KvNamedErrorRow *rows, size_t count) {
    for (size_t i = 0; i < count; i++) {
        KvTypeInfoRef &type = *rows[i].type;
        if (type != nullptr && KvNamedTypeInfoIsBound(type))
            KvNamedTypeInfoUnbind(type);
        KvValueRelease(type);
        type = nullptr;
    }
}

// Returns false on success too, so a failing function can return its result directly.
bool KvNamedErrorThrow(KvTypeInfoRef type) {
    KvErrorRef error = nullptr;
    if (!KvErrorCreate(type, nullptr, error))
        return false;
    KvErrorThrow(error);
    KvValueRelease(error);
    return false;
}
