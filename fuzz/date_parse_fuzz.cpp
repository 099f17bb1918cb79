// Feeds arbitrary text to the date parser: the first byte picks the forms
// (any, seconds, dateItems, the time and date forms, internet), the rest is
// UTF-8 text; a parsed date is printed again in every form. Also parses the
// text's first half with its second half as the format.
#include <cstddef>
#include <cstdint>

#include "engine/script/exec/date_time.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "fuzz/fuzz_script_context.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzScriptInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    static const uint32_t kForms[] = {0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1008, 1012, 1014, 2010, 2013};
    constexpr uint32_t kFormCount = sizeof kForms / sizeof kForms[0];
    uint32_t primary = kForms[data[0] % kFormCount];
    uint32_t secondary = (data[0] / kFormCount) % 3 == 1 ? kForms[(data[0] / 3) % kFormCount] : 0;
    KvExecutionContext &context = FuzzScriptReset();
    context.centuryCutoff = uint16_t(data[0] % 100);
    KvAutoString text;
    if (!KvStringCreateWithBytes(data + 1, uint32_t(size - 1), kKvTextEncodingUTF8, false, text.OutRef()))
        return 0;

    KvDateTimeRecord record = {};
    if (KvDateTimeParseValue(context, text, primary, secondary, record)) {
        for (uint32_t form : kForms) {
            KvAutoString printed;
            KvDateTimeFormatValue(context, record, form, 0, printed.OutRef());
        }
    }

    uint32_t half = KvStringGetLength(text) / 2;
    KvAutoString first, format;
    if (KvStringCopySubstring(text, KvIndexRange{0, half}, first.OutRef()) &&
        KvStringCopySubstring(text, KvIndexRange{half, KvStringGetLength(text) - half}, format.OutRef())) {
        KvDateTimeParsed parsed = {};
        uint32_t at = 0;
        if (KvDateTimeParseWithFormat(KvDateLocaleGetDefault(), 35, first, at, format, data[0] & 1, parsed)) {
            KvAutoString printed;
            parsed.record.normalize();
            KvDateTimeFormatWithFormat(KvDateLocaleGetDefault(), parsed.record, format, printed.OutRef());
        }
    }
    return 0;
}
