// Feeds arbitrary bytes to binaryDecode: the first byte is the format's
// length, then the format (one byte a character), then the data, decoded
// into eight variables.
#include <cstddef>
#include <cstdint>

#include "engine/script/exec/filters.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "fuzz/fuzz_script_context.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzScriptInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 65536)
        return 0;
    size_t formatLength = data[0];
    if (formatLength > size - 1)
        formatLength = size - 1;
    KvAutoString format;
    KvAutoData bytes;
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(data + 1), uint32_t(formatLength),
                                       format.OutRef()) ||
        !KvDataCreateWithBytes(data + 1 + formatLength, uint32_t(size - 1 - formatLength), bytes.OutRef()))
        return 0;
    KvExecutionContext &context = FuzzScriptReset();
    constexpr uint32_t kVariables = 8;
    KvValueRef values[kVariables] = {};
    uint32_t decoded = 0;
    KvFiltersEvalBinaryDecode(context, format, bytes, values, kVariables, decoded);
    if (decoded > kVariables)
        abort();
    for (KvValueRef value : values)
        KvValueRelease(value);
    return 0;
}
