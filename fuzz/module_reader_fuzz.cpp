// Feeds arbitrary bytes to the module reader, and checks the text form on
// every input the module schema reads: its dump assembles and dumps again to
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"
#include "modules/kv_script.h"
#include "tools/module/module_text.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvSInitialize() || !KvScriptInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    KvAutoData bytes;
    if (!KvDataCreateWithBytes(data, uint32_t(size), bytes.OutRef()))
        abort();
    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
    KvScriptCreateModulesFromData(bytes, modules, count);
    KvScriptReleaseModuleArray(modules, count);
    KvErrorReset();

    std::string text;
    if (KvModuleDump(data, size, text)) {
        std::vector<uint8_t> again;
        std::string error, textAgain;
        if (!KvModuleAssemble(text, "dump", again, error)) {
            fprintf(stderr, "the dump does not assemble: %s\n%s", error.c_str(), text.c_str());
            abort();
        }
        if (!KvModuleDump(again.data(), again.size(), textAgain) || textAgain != text) {
            fprintf(stderr, "the dump changed:\n%s---\n%s", text.c_str(), textAgain.c_str());
            abort();
        }
    }
    KvErrorReset();
    return 0;
}
