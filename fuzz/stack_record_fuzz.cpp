// Feeds arbitrary bytes to the real stack loader: the stack, card and object
// records, groups nested in one another, custom properties, font tables,
// extension blocks, scrollbars with their scaled values and substacks.
// A stack that loads is written again and the written record must load.
// Seeds: fuzz/corpus/stack_record_fuzz, from tests/fixtures/make_stack_files.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/object_services.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/stack_services.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_error.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// The record as the frame writes it, read back into a new stack (its
// substacks are left for the frame to read).
void SaveAndReload(KvObject *stack) {
    KvIoHandle *output = KvIoHandleCreateForWriting();
    KvStackFileContext context;
    KvIoStatus status = g_stackFileStacks->saveStack(stack, output, kKvStackFileVersion7000, context);
    // The end byte that follows the stacks in a file.
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(0, output);
    void *buffer = nullptr;
    size_t length = 0;
    KvIoHandleTakeData(output, buffer, length);
    if (status == kKvIoStatusNormal) {
        KvIoHandle *input = KvIoHandleCreateForReading(buffer, length);
        KvObject *again = nullptr;
        KvStackFileContext readContext;
        uint8_t tag = 0;
        if (!g_objectServices->createStack(again) || KvIoReadUInt8(tag, input) != kKvIoStatusNormal ||
            g_stackFileStacks->loadStack(again, input, kKvStackFileVersion7000, tag, readContext) != kKvIoStatusNormal)
            abort();
        g_stackFileStacks->destroyStack(again);
        KvIoHandleClose(input);
    }
    free(buffer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvScriptStateInitialize() || !KvPredefinedNamesInitialize() ||
        !KvDeletionPoolInitialize())
        abort();
    KvStackServicesInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvIoHandle *input = KvIoHandleCreateForReading(data, size);
    KvObject *stack = nullptr;
    const char *error = nullptr;
    if (KvStackFileReadBinary(input, nullptr, nullptr, stack, error) == kKvStackFileReadStack && stack != nullptr) {
        SaveAndReload(stack);
        g_stackFileStacks->destroyStack(stack);
    }
    KvIoHandleClose(input);
    KvErrorRef pending = nullptr;
    if (KvErrorCatch(pending))
        KvValueRelease(pending);
    return 0;
}
