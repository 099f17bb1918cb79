#include "platform/shared/icu_converters.h"

#include <map>
#include <string>

namespace {

// A name that cannot be made is cached as null. They close at exit too, for
// programs that never finalize the engine.
struct ConverterCache : std::map<std::string, UConverter *> {
    ~ConverterCache() {
        for (auto &entry : *this)
            ucnv_close(entry.second);
    }
};
ConverterCache s_converters;

} // namespace

UConverter *KvPlatformConverterNamed(const char *name) {
    auto found = s_converters.find(name);
    if (found != s_converters.end()) {
        if (found->second != nullptr)
            ucnv_reset(found->second);
        return found->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name, &status);
    if (U_FAILURE(status))
        converter = nullptr;
    if (converter != nullptr) {
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter, "?", 1, &status);
    }
    s_converters[name] = converter;
    return converter;
}

void KvPlatformConvertersClose(void) {
    for (auto &entry : s_converters)
        ucnv_close(entry.second);
    s_converters.clear();
}
