// The import entry: a file that is neither a binary nor a script-only stack
// read as a HyperCard stack, with its status log.
#include "engine/core/hc_import_entry.h"

#include "engine/core/engine_globals.h"
#include "engine/core/hc_import.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "engine/objects/model/script_settings.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

void SetImportStat(const std::string &log) {
    KvStringRef text = nullptr;
    if (!KvStringCreateWithNativeChars(log.data(), uint32_t(log.size()), text))
        return;
    KvValueRelease(g_hcImportStat);
    g_hcImportStat = text;
}

// With more to read than its first line, the log is shown in the
// application's status stack when it has one.
void ShowLog(KvStack *stack, const std::string &log) {
    if (g_lockErrorDialogs || log.find('\n') == std::string::npos)
        return;
    KvObject *found = KvObjectHandleGet(g_defaultStack);
    if (found == nullptr || found->getType() != kKvObjectTypeStack)
        return;
    KvStack *defaultStack = static_cast<KvStack *>(found);
    KvStack *status = defaultStack->findStackByName(g_hyperCardImportStatusName);
    if (status == nullptr)
        return;
    stack->open();
    status->openInMode(defaultStack->getRect(), kKvStackModeModeless, nullptr, 0, 0);
}

// The resources the file system keeps for a bare stack file, when the
// platform has them.
bool ReadFileResources(KvHyperCardReader &reader, KvStringRef path) {
    if (reader.hadResourceFork || g_hyperCardReadFileResources == nullptr)
        return true;
    reader.iconX = reader.iconY = 0;
    reader.cursorX = reader.cursorY = 0;
    return g_hyperCardReadFileResources(reader, path);
}

}  // namespace

bool (*g_hyperCardReadFileResources)(KvHyperCardReader &reader, KvStringRef path) = nullptr;

KvIoStatus KvHyperCardImport(KvStringRef path, KvIoHandle *handle, KvObject *&r_stack) {
    r_stack = nullptr;
    SetImportStat(std::string());
    KvHyperCardReader reader;
    // The reader's texts are all in the native set, the path's too.
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (path == nullptr || !KvStringConvertToNative(path, chars, count))
        return kKvIoStatusError;
    reader.fileName.assign(chars, count);
    KvMemoryDeallocate(chars);
    reader.logLine("Loading stack %s...", reader.fileName.c_str());
    KvAutoData data;
    KvStack *stack = nullptr;
    if (KvIoHandleSeekSet(handle, 0) == kKvIoStatusNormal &&
        KvIoReadRemainingData(data.OutRef(), handle) == kKvIoStatusNormal &&
        KvHyperCardReadStack(reader, KvDataGetBytePtr(data), KvDataGetLength(data)) &&
        ReadFileResources(reader, path))
        stack = KvHyperCardBuildStack(reader);
    SetImportStat(reader.log);
    if (stack == nullptr)
        return kKvIoStatusError;
    ShowLog(stack, reader.log);
    r_stack = stack;
    return kKvIoStatusNormal;
}
