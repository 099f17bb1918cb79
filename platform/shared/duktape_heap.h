// A duktape heap whose allocations are capped, so a page or a script that
// grows without end fails to allocate instead of taking the process.
#pragma once

#include <cstddef>
#include <duktape.h>

struct KvDuktapeHeapBudget {
    size_t used = 0;
    size_t cap = 0;
};

// A new heap drawing on the budget (which must outlive it); a fatal error
// ends the process with status 70. Null when the heap cannot be made or
// duktape cannot be opened.
duk_context *KvDuktapeCreateCappedHeap(KvDuktapeHeapBudget &budget);
// The cap in bytes from a setting in megabytes, else the default.
size_t KvDuktapeHeapCapFromSetting(const char *setting, size_t default_megabytes);
