// Feeds arbitrary bytes to the HTML reader: the first byte picks native
// bytes, native text or UTF-16 text; what it reads is written again as
// HTML (which must be ASCII) and RTF, and the HTML read once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/system_wrappers.h"
#include "engine/text/rich_text.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/platform_record.h"

namespace {

// Turns one fuzz input into the value the reader gets. The caller must rule out an empty input,
// because the first byte is read unchecked. That byte modulo 3 picks the form: 5 gives 2, so the
// rest becomes UTF-16 text. The result is null if the value can't be created, and otherwise is a
// reference the caller releases.
KvValueRef MakeInput(const uint8_t *data, size_t size) {
    uint8_t form = data[0] % 3;
    data++;
    size--;
    if (form == 0) {
        KvDataRef bytes = nullptr;
        return KvDataCreateWithBytes(data, uint32_t(size), bytes) ? KvValueRef(bytes) : nullptr;
    }
    KvStringRef text = nullptr;
    if (form == 1)
        return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(data), uint32_t(size), text)
                   ? KvValueRef(text)
                   : nullptr;
    // An odd last byte is dropped, so 7 bytes make 3 units. Copying avoids reading 16-bit units
    // from a pointer that may be misaligned after the selector byte.
    std::vector<KvUnichar> units(size / 2);
    if (!units.empty())
        memcpy(units.data(), data, units.size() * 2);
    return KvStringCreateWithChars(units.data(), uint32_t(units.size()), text) ? KvValueRef(text) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    KvSysCreateSystemInterface();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x40000)
        return 0;
    KvAutoValue input(MakeInput(data, size));
    KvRichTextDefaults defaults;
    // Malformed markup is no excuse for a null result: the reader has to return a list for every
    // input.
    KvParagraph *list = KvHtmlToParagraphs(nullptr, input);
    if (list == nullptr)
        abort();
    KvAutoString html, rtf;
    if (KvHtmlWrite(list, 0, kKvRichTextEnd, false, defaults, html.OutRef())) {
        uint32_t length = 0;
        const KvNativeChar *bytes = KvStringGetNativeCharPtrAndLength(html, length);
        for (uint32_t i = 0; i < length; i++) {
            // Plain char may be signed, and then a byte such as 0xE9 would compare as -23 and slip
            // through without the cast.
            if (uint8_t(bytes[i]) > 127)
                abort();
        }
        KvParagraph *again = KvHtmlToParagraphs(nullptr, KvValueRef(html.Get()));
        KvParagraphListDelete(again);
    }
    // The result is ignored, since RTF output is only exercised and has no property checked here.
    KvRtfWrite(list, 0, kKvRichTextEnd, defaults, rtf.OutRef());
    KvParagraphListDelete(list);
    // One process runs many inputs, so an error left by this one must not reach the next.
    KvErrorReset();
    return 0;
}
