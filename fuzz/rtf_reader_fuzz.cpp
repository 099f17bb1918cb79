// Feeds arbitrary bytes to the RTF reader as another program's RTF; what it
// reads is written again as RTF and HTML (which must be ASCII) and the RTF
// read once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/system_wrappers.h"
#include "engine/text/rich_text.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/platform_record.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    KvSysCreateSystemInterface();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x40000)
        return 0;
    KvRichTextDefaults defaults;
    KvParagraph *list = KvRtfToParagraphs(nullptr, data, uint32_t(size));
    KvAutoString rtf, html;
    if (list != nullptr && KvRtfWrite(list, 0, kKvRichTextEnd, defaults, rtf.OutRef())) {
        uint32_t length = 0;
        const KvNativeChar *bytes = KvStringGetNativeCharPtrAndLength(rtf, length);
        KvParagraph *again = KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(bytes), length);
        KvParagraphListDelete(again);
    }
    if (list != nullptr && KvHtmlWrite(list, 0, kKvRichTextEnd, true, defaults, html.OutRef())) {
        uint32_t length = 0;
        const KvNativeChar *bytes = KvStringGetNativeCharPtrAndLength(html, length);
        for (uint32_t i = 0; i < length; i++) {
            if (uint8_t(bytes[i]) > 127)
                abort();
        }
    }
    KvParagraphListDelete(list);
    KvErrorReset();
    return 0;
}
