// Feeds arbitrary format texts to "format": the bytes up to the first NUL
// are the format (UTF-8), each later NUL-separated piece one value, at most
// four, so a run never builds more than a few wide conversions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_format.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/platform_record.h"

namespace {

constexpr size_t kMaximumInput = 512;
constexpr size_t kMaximumValues = 4;

KvStringRef Utf8(const uint8_t *bytes, size_t count) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithBytes(bytes, uint32_t(count), kKvTextEncodingUTF8, false, string))
        return nullptr;
    return string;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvScriptStateInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaximumInput)
        return 0;
    const uint8_t *end = data + size;
    const uint8_t *cut = static_cast<const uint8_t *>(memchr(data, 0, size));
    KvAutoString format(Utf8(data, (cut != nullptr ? cut : end) - data));
    if (!format)
        return 0;
    std::vector<KvAutoString> values;
    for (const uint8_t *p = cut; p != nullptr && p < end && values.size() < kMaximumValues;) {
        const uint8_t *start = p + 1;
        const uint8_t *next = static_cast<const uint8_t *>(memchr(start, 0, size_t(end - start)));
        values.emplace_back(Utf8(start, (next != nullptr ? next : end) - start));
        if (!values.back())
            return 0;
        p = next;
    }
    std::vector<KvValueRef> refs;
    for (auto &value : values)
        refs.push_back(value.Get());
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    KvAutoString result;
    KvStringsEvalFormat(context, format, refs.data(), uint32_t(refs.size()), result.OutRef());
    // Either a result or a failure, never both.
    if (context.isFailed() == (result.Get() != nullptr))
        abort();
    g_executionErrors->clear();
    KvErrorReset();
    return 0;
}
