// Feeds arbitrary bytes to the module reader, links and describes what it
// reads, and checks the text form on every input the module schema reads:
// its dump assembles and dumps again to the same text.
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
#include "foundation/kv_stream.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_typeinfo.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_typeinfos.h"
#include "tools/module/module_text.h"

namespace {

// A foreign type's binding may name any exported function, which linking
// calls: here only the typeinfo getters answer.
void *TypeInfoGetterOnly(KvStringRef name) {
    static const struct {
        const char *name;
        KvTypeInfoRef (*getter)(void);
    } kGetters[] = {
        {"KvNullTypeInfo", KvNullTypeInfo},     {"KvBooleanTypeInfo", KvBooleanTypeInfo},
        {"KvNumberTypeInfo", KvNumberTypeInfo}, {"KvStringTypeInfo", KvStringTypeInfo},
        {"KvNameTypeInfo", KvNameTypeInfo},     {"KvDataTypeInfo", KvDataTypeInfo},
        {"KvArrayTypeInfo", KvArrayTypeInfo},   {"KvListTypeInfo", KvListTypeInfo},
        {"KvSetTypeInfo", KvSetTypeInfo},       {"KvProperListTypeInfo", KvProperListTypeInfo},
        {"KvAnyTypeInfo", KvAnyTypeInfo},
    };
    for (const auto &entry : kGetters)
        if (KvStringIsEqualToCString(name, entry.name, kKvCompareExact))
            return reinterpret_cast<void *>(entry.getter);
    return nullptr;
}

void LinkAndDescribe(KvScriptModuleRef module) {
    KvScriptLinkModule(module);
    KvErrorReset();
    KvAutoStream stream;
    if (KvMemoryOutputStreamCreate(stream.OutRef()))
        KvScriptDescribeModule(module, stream);
    KvErrorReset();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvSInitialize() || !KvScriptInitialize())
        abort();
    // The builtin modules link with the program's own symbols, as at start.
    KvScriptGetFirstLoadedModule();
    KvScriptSetForeignTypeSymbolLookup(TypeInfoGetterOnly);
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
    KvErrorReset();
    for (uint32_t i = 0; i < count; ++i)
        LinkAndDescribe(modules[i]);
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
