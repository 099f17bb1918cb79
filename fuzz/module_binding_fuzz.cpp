// Binding strings of foreign handlers: any bytes are read as a binding's
// text; the parser either fills the fields or raises one error. Nothing is
// bound, so no library is ever loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_error.h"
#include "foundation/platform_record.h"
#include "modules/runtime/foreign_binding.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvScriptForeignBinding binding;
    if (!KvScriptParseForeignBinding(std::string(reinterpret_cast<const char *>(data), size), binding))
        KvErrorReset();
    return 0;
}
