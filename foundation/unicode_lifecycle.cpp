// Start-up and shut-down of the Unicode services: ICU reads its system data.
#include <unicode/uclean.h>

#include "foundation/module_lifecycle.h"
#include "foundation/unicode_internal.h"

bool KvUnicodeModuleInitialize() {
    UErrorCode status = U_ZERO_ERROR;
    u_init(&status);
    return U_SUCCESS(status);
}

// ICU stays up for the life of the process.
void KvUnicodeModuleFinalize() { kv_unicode::ReleaseSharedResults(); }
