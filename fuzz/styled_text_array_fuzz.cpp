// Decodes arbitrary bytes with arrayDecode, imports the value as a
// styledText array, exports the paragraphs in all four forms and imports
// the plain form once more: whatever the nesting and the values, the reader
// skips what it cannot use and the writer gives an array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/system_wrappers.h"
#include "engine/text/field.h"
#include "engine/script/exec/array_ops.h"
#include "engine/text/rich_text.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/platform_record.h"

namespace {

KvField *g_field = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    KvSysCreateSystemInterface();
    g_field = new KvField();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x40000)
        return 0;
    KvAutoValue value;
    if (!KvArraysDecodeBytes(data, uint32_t(size), value.OutRef())) {
        KvErrorReset();
        return 0;
    }
    KvParagraph *list = KvField::importStyledText(nullptr, value.Get());
    if (list != nullptr) {
        for (int form = 0; form < 4; form++) {
            KvAutoArray array;
            if (!g_field->exportAsStyledText(list, 0, 0x7FFFFFFF, (form & 1) != 0, (form & 2) != 0,
                                             array.OutRef()))
                abort();
            if (form == 0) {
                KvParagraph *again = KvField::importStyledText(nullptr, KvValueRef(array.Get()));
                KvParagraphListDelete(again);
            }
        }
    }
    KvParagraphListDelete(list);
    KvErrorReset();
    return 0;
}
