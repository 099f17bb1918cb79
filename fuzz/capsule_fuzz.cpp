// Feeds arbitrary bytes to the capsule reader as a compressed capsule, once
// as one last input and once in pieces whose size the first byte picks, with
// the callback a start-up gives: the capsule's own sections, and every other
// body read (text bodies as text) or, for every third section, half read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/capsule_reader.h"
#include "engine/core/capsule_sections.h"
#include "engine/core/engine_result.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_error.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

struct Context {
    KvCapsuleStartupState state;
    uint32_t sections = 0;
};

bool OnSection(void *context, const uint8_t digest[kKvCapsuleDigestSize], uint32_t type, uint32_t length,
               KvIoHandle *handle) {
    Context &fuzz = *static_cast<Context *>(context);
    bool handled = false;
    if (!KvCapsuleHandleOwnSection(fuzz.state, digest, type, length, handle, handled))
        return false;
    if (handled)
        return true;
    if (type == kKvCapsuleSectionTypeExternal || type == kKvCapsuleSectionTypeStartupScript ||
        type == kKvCapsuleSectionTypeLibraryMapping) {
        KvStringRef text = nullptr;
        if (!KvCapsuleReadTextBody(length, handle, text))
            return false;
        KvValueRelease(text);
        return true;
    }
    uint32_t wanted = ++fuzz.sections % 3 == 0 ? length / 2 : length;
    std::vector<uint8_t> body(wanted);
    return wanted == 0 || KvIoHandleRead(body.data(), wanted, handle) == kKvIoStatusNormal;
}

void ReadCapsule(const uint8_t *data, size_t size, size_t piece) {
    Context context;
    KvCapsuleReader *reader = nullptr;
    if (!KvCapsuleCreate(OnSection, &context, reader))
        abort();
    size_t offset = 0;
    do {
        size_t count = piece == 0 ? size - offset : std::min(piece, size - offset);
        bool last = offset + count == size;
        if (!KvCapsuleFillFromMemory(reader, data + offset, uint32_t(count), last) || !KvCapsuleProcess(reader))
            break;
        offset += count;
    } while (offset < size);
    KvCapsuleDestroy(reader);
    KvCapsuleStartupStateFinalize(context.state);
    KvEngineResultClear();
    KvErrorRef error = nullptr;
    if (KvErrorCatch(error))
        KvValueRelease(error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvSInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > UINT32_MAX)
        return 0;
    ReadCapsule(data + 1, size - 1, 0);
    ReadCapsule(data + 1, size - 1, size_t(data[0]) * 4 + 1);
    return 0;
}
