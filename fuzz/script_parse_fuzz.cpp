// Feeds arbitrary bytes to the script parser as an object's script text: the
// first byte picks the form (even: UTF-8, as a script-only stack holds it;
// odd: native text, as a binary stack does), the rest is the script. It is
// cut into handlers and listed (handlers, their variables, the script's
// locals, globals and constants); nothing runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/platform_record.h"

namespace {

// Scripts past this size only repeat what smaller ones reach, slower.
constexpr size_t kMaximumInput = 64 * 1024;

void ListEverything(const KvParsedScript &parsed) {
    KvAutoString text;
    parsed.listHandlers(true, false, text.OutRef());
    parsed.listVariables(text.OutRef());
    parsed.listGlobals(text.OutRef());
    parsed.listConstants(text.OutRef());
    for (uint32_t kind = 1; kind <= kKvHandlerKindCount; kind++)
        for (uint32_t index = 0; index < parsed.getHandlerCount(kind); index++)
            parsed.getHandler(kind, index)->listVariables(true, text.OutRef());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvScriptStateInitialize() || !KvPredefinedNamesInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > kMaximumInput)
        return 0;
    KvTextEncoding encoding = (data[0] & 1) != 0 ? KvTextEncodingGetNative() : kKvTextEncodingUTF8;
    KvAutoString script;
    if (!KvStringCreateWithBytes(data + 1, uint32_t(size - 1), encoding, false, script.OutRef()))
        return 0;
    {
        KvParsedScript parsed;
        if (parsed.parseText(nullptr, script))
            ListEverything(parsed);
    }
    g_parseErrors->clear();
    g_executionErrors->clear();
    KvErrorReset();
    return 0;
}
