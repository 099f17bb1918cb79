// Tables of the named error types a library makes when it starts and
// releases when it stops (each row's global, type name and message), and
// the throw of one of them without arguments.
#pragma once

#include <cstddef>

#include "foundation/kv_base.h"

struct KvNamedErrorRow {
    KvTypeInfoRef *type;
    const char *name;
    const char *message;
};

// Makes each row's error type in the domain; on a failure the rows made are
// released again and the answer is false.
KV_API bool KvNamedErrorRowsCreate(const KvNamedErrorRow *rows, size_t count, const char *domain);
// Unbinds each type before its release, so a later start can bind the names
// again; rows never made are passed over.
KV_API void KvNamedErrorRowsRelease(const KvNamedErrorRow *rows, size_t count);
// Throws a new error of the type, with no arguments; always false.
KV_API bool KvNamedErrorThrow(KvTypeInfoRef type);
