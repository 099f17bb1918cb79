// What module code reads of its surroundings: the running script's
// delimiters, its extension's resource folder, the modifier keys, and file
// paths resolved as a stack resolves them.
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/url_path.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"
#include "modules/engine/kv_engine_target.h"
#include "modules/extensions/loaded_extensions.h"
#include "modules/kv_script.h"

namespace {

// Answers module code's questions about its surroundings by reading engine state. The delimiter
// getters share one helper that looks at the top of the execution context stack and falls back to
// a fixed default. The two path operations check script access, find an object and hand it to one
// shared resolver. Strings are given back as references that the caller owns, whether they were
// retained or newly made.
const KvExecutionContext *CurrentContext() {
    // The depth counts entries, so the running context sits one below it: at depth 3 it is element
    // 2. At depth 0 no script runs and the answer is null.
    return g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1] : nullptr;
}

// The delimiter the running script uses, or the default.
void GiveDelimiter(KvStringRef KvExecutionContext::*slot, const char *fallback, KvStringRef &r_delimiter) {
    // The slot is a pointer to member, so one body serves the four delimiters. No running script
    // and a script whose slot is null both lead to the fallback.
    const KvExecutionContext *context = CurrentContext();
    KvStringRef delimiter = context != nullptr ? context->*slot : nullptr;
    if (delimiter != nullptr)
        r_delimiter = static_cast<KvStringRef>(KvValueRetain(delimiter));
    else
        KvStringCreateWithCString(fallback, r_delimiter);
}

// Relative to the object's stack; the system's full form when the stack has
// no folder; else the path as given.
KvStringRef ResolveAgainst(KvObject *object, KvStringRef path) {
    // Each return in this function hands over one reference, so the unchanged path is retained and
    // not passed through bare.
    if (KvPathIsAbsolute(path))
        return static_cast<KvStringRef>(KvValueRetain(path));
    KvObject *stack = object->getStack();
    KvAutoString resolved;
    // The type test must come before the cast, since getStack answers a plain KvObject.
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack &&
        static_cast<KvStack *>(stack)->resolveRelativePath(path, resolved.OutRef()))
        return resolved.Take();
    if (KvSysResolvePathFully(path, resolved.OutRef()) && resolved.Get() != nullptr)
        return resolved.Take();
    return static_cast<KvStringRef>(KvValueRetain(path));
}

} // namespace

KV_API void KvEngineEvalTheColumnDelimiter(KvStringRef &r_delimiter) {
    GiveDelimiter(&KvExecutionContext::columnDelimiter, "\t", r_delimiter);
}

KV_API void KvEngineEvalTheRowDelimiter(KvStringRef &r_delimiter) {
    GiveDelimiter(&KvExecutionContext::rowDelimiter, "\n", r_delimiter);
}

KV_API void KvEngineEvalTheLineDelimiter(KvStringRef &r_delimiter) {
    GiveDelimiter(&KvExecutionContext::lineDelimiter, "\n", r_delimiter);
}

KV_API void KvEngineEvalTheItemDelimiter(KvStringRef &r_delimiter) {
    GiveDelimiter(&KvExecutionContext::itemDelimiter, ",", r_delimiter);
}

// A builtin module, or no module at all, has no folder: nothing.
KV_API void KvEngineEvalMyResourcesFolder(KvStringRef &r_folder) {
    KvScriptModuleRef module = KvScriptGetCurrentModule();
    KvStringRef folder = nullptr;
    // The folder is borrowed from the extension, so a reference is added for the caller. On the
    // other paths r_folder is not written.
    if (module != nullptr && KvExtensionGetResourcePath(module, folder) && folder != nullptr)
        r_folder = static_cast<KvStringRef>(KvValueRetain(folder));
}

KV_API void KvEngineEvalKeyIsDown(uint8_t pKey, bool pEvent, bool &r_state) {
    uint16_t bit;
    switch (pKey) {
    case 0:
        bit = 1;
        break;
    case 1:
        bit = 2;
        break;
    // This bit is asked of the platform record, while the other keys have fixed bits.
    case 2:
        bit = KvPlatformRecordGet().controlKeyModifier;
        break;
    case 3:
        bit = 4;
        break;
    case 4:
        bit = 128;
        break;
    // An unknown key counts as up and raises no error.
    default:
        r_state = false;
        return;
    }
    // With pEvent the modifiers stored in g_lastModifiers are used, even without a screen;
    // otherwise the screen is asked now. No screen gives 0, so each key reads as up.
    uint16_t state = pEvent ? g_lastModifiers : g_screen != nullptr ? g_screen->queryModifiers() : 0;
    // With a state of 6, key 1 (bit 2) is down and key 0 (bit 1) is up.
    r_state = (state & bit) != 0;
}

KV_API KvStringRef KvEngineExecResolveFilePath(KvStringRef pFilePath) {
    KvObject *target = nullptr;
    // Access is checked first, so a locked caller gets that error and the target is not looked up.
    if (!KvEngineCheckScriptAccess() || !KvEngineGetDefaultTarget(target))
        return nullptr;
    return ResolveAgainst(target, pFilePath);
}

KV_API KvStringRef KvEngineExecResolveFilePathRelativeToObject(KvStringRef pFilePath, KvCustomValueRef pObject) {
    KvObject *object = nullptr;
    if (!KvEngineCheckScriptAccess() || !KvEngineCheckExists(pObject, object))
        return nullptr;
    return ResolveAgainst(object, pFilePath);
}
