// Feeds arbitrary bytes to URL decoding in its native and UTF-8 forms (the
// bytes as native text), and encodes what came out again.
#include <cstddef>
#include <cstdint>

#include "engine/core/text_codings.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "fuzz/fuzz_script_context.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzScriptInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    KvAutoString text;
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(data), uint32_t(size), text.OutRef()))
        return 0;
    for (bool asUtf8 : {false, true}) {
        KvAutoString decoded, encoded;
        if (KvStringUrlDecode(text, asUtf8, decoded.OutRef()))
            KvStringUrlEncode(decoded, asUtf8, encoded.OutRef());
    }
    return 0;
}
