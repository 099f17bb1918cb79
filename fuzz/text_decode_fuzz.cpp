// Feeds arbitrary bytes to the text decoders: the first byte picks the
// encoding, the rest is the text. A decoded string is encoded again in every
// encoding, walked by line, word and character, and given bidi levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_bidi.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_text_iterator.h"
#include "foundation/platform_record.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0xFFFF)
        return 0;
    KvTextEncoding encoding = data[0] % 12;
    KvAutoString text;
    if (KvStringCreateWithBytes(data + 1, uint32_t(size - 1), encoding, false, text.OutRef())) {
        for (KvTextEncoding out = 0; out <= 11; ++out) {
            uint8_t *bytes = nullptr;
            uint32_t count = 0;
            if (KvStringConvertToBytes(text, out, false, bytes, count))
                KvMemoryDeallocate(bytes);
        }
        for (KvTextChunkType type : {kKvTextChunkTypeLine, kKvTextChunkTypeWord, kKvTextChunkTypeCharacter}) {
            std::unique_ptr<KvTextChunkIterator> iterator(
                KvTextChunkIteratorCreate(text, nullptr, type, nullptr, nullptr, kKvCompareCaseless));
            while (iterator != nullptr && iterator->Next()) {
            }
        }
        uint8_t *levels = nullptr;
        uint32_t count = 0;
        if (KvBidiResolveLevels(text, kKvBidiParagraphLevelAuto, levels, count))
            KvMemoryDeallocate(levels);
    }
    KvErrorReset();
    return 0;
}
