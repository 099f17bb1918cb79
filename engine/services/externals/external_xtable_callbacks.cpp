// The callback table old-interface plug-ins reach the engine through: the
// position of a function is its request code. Requests the engine does not
// serve answer retval 1 and no result.
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/url_path.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/external_string_pool.h"
#include "engine/script/core/script_variables.h"
#include "engine/services/externals/external_script_guard.h"
#include "engine/services/externals/external_xtable.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

enum Encoding { kNative, kNativeUnnormalised, kUtf8 };

const char *Text(const void *argument) { return static_cast<const char *>(argument); }

bool StringFromText(const char *text, Encoding encoding, KvStringRef &r_string) {
    if (text == nullptr)
        return false;
    bool made = encoding == kUtf8 ? KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text),
                                                            uint32_t(strlen(text)), kKvTextEncodingUTF8, false,
                                                            r_string)
                                  : KvStringCreateWithCString(text, r_string);
    if (!made)
        KvErrorReset();
    return made;
}

bool NameFromText(const char *text, Encoding encoding, KvNameRef &r_name) {
    KvStringRef string = nullptr;
    if (!StringFromText(text, encoding, string))
        return false;
    if (KvNameCreateAndRelease(string, r_name))
        return true;
    KvValueRelease(string);
    KvErrorReset();
    return false;
}

// A new C string of the string in the encoding, or null.
char *TextFromString(KvStringRef string, Encoding encoding) {
    char *text = nullptr;
    bool made = encoding == kUtf8 ? KvStringConvertToUTF8String(string, text)
                : encoding == kNative ? KvStringNormalizeAndConvertToCString(string, text)
                                      : KvStringConvertToCString(string, text);
    if (!made) {
        KvErrorReset();
        return nullptr;
    }
    return text;
}

char *TextFromValue(KvExecutionContext &context, KvValueRef value, Encoding encoding) {
    KvAutoString string;
    if (!context.coerceToString(value != nullptr ? value : kKvEmptyString, string.OutRef())) {
        KvErrorReset();
        return nullptr;
    }
    return TextFromString(string, encoding);
}

KvExecutionContext *CurrentContext(void) {
    return g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1] : nullptr;
}

char *Fail(int *r_retval) {
    *r_retval = 1;
    return nullptr;
}

char *Answer(int *r_retval, char *result) {
    *r_retval = result != nullptr ? 0 : 1;
    return result;
}

char *Unsupported(const void *, const void *, const void *, int *r_retval) {
    return Fail(r_retval);
}

// --- idle time: the default stack calls the plug-in before each "idle" --------

char *RequestIdle(const void *callback, const void *, const void *, int *) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->requestIdle(
            reinterpret_cast<void (*)(void *)>(const_cast<void *>(callback)));
    return nullptr;
}

char *SetIdleInterval(const void *interval, const void *, const void *, int *) {
    g_stackIdleInterval = uint32_t(reinterpret_cast<uintptr_t>(interval));
    return nullptr;
}

// --- script ---------------------------------------------------------------------

char *RunScript(const void *script, Encoding encoding, int *r_retval) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    KvAutoString text;
    if (card == nullptr || !StringFromText(Text(script), encoding, text.OutRef()) || KvExternalScriptRefused())
        return Fail(r_retval);
    *r_retval = card->domess(text, nullptr, false) == 1 ? 0 : 1;
    return nullptr;
}

char *RunNative(const void *script, const void *, const void *, int *r_retval) {
    return RunScript(script, kNative, r_retval);
}

char *RunUtf8(const void *script, const void *, const void *, int *r_retval) {
    return RunScript(script, kUtf8, r_retval);
}

char *Evaluate(const void *expression, Encoding in, Encoding out, int *r_retval) {
    KvExecutionContext *context = CurrentContext();
    KvAutoString text;
    if (context == nullptr || !StringFromText(Text(expression), in, text.OutRef()) || KvExternalScriptRefused())
        return Fail(r_retval);
    uint32_t status = context->status;
    KvAutoValue value;
    context->evaluateText(text, value.OutRef());
    bool failed = context->isFailed();
    context->status = status;
    if (failed) {
        KvErrorReset();
        return Fail(r_retval);
    }
    return Answer(r_retval, TextFromValue(*context, value, out));
}

char *EvaluateNative(const void *expression, const void *, const void *, int *r_retval) {
    return Evaluate(expression, kNative, kNativeUnnormalised, r_retval);
}

char *EvaluateUtf8(const void *expression, const void *, const void *, int *r_retval) {
    return Evaluate(expression, kUtf8, kUtf8, r_retval);
}

// --- globals and variables ------------------------------------------------------

char *ReadVariable(KvScriptVariable *variable, Encoding encoding, int *r_retval) {
    KvExecutionContext *context = CurrentContext();
    KvExecutionContext fallback;
    fallback.ownedDelimiters = 0;
    if (context == nullptr) {
        KvExecutionContextInit(fallback, nullptr, nullptr, nullptr);
        context = &fallback;
    }
    if (variable == nullptr)
        return Fail(r_retval);
    return Answer(r_retval, TextFromValue(*context, variable->getValueRef(), encoding));
}

bool WriteVariable(KvScriptVariable *variable, const void *value, Encoding encoding) {
    KvAutoString text;
    return variable != nullptr && StringFromText(Text(value), encoding, text.OutRef()) && variable->setValue(text);
}

char *GetGlobal(const void *name, Encoding encoding, int *r_retval) {
    KvAutoName interned;
    if (!NameFromText(Text(name), encoding, interned.OutRef()))
        return Fail(r_retval);
    return ReadVariable(KvScriptVariableFindGlobal(interned), encoding, r_retval);
}

char *GetGlobalNative(const void *name, const void *, const void *, int *r_retval) {
    return GetGlobal(name, kNative, r_retval);
}

char *GetGlobalUtf8(const void *name, const void *, const void *, int *r_retval) {
    return GetGlobal(name, kUtf8, r_retval);
}

char *SetGlobal(const void *name, const void *value, Encoding encoding, int *r_retval) {
    KvAutoName interned;
    if (!NameFromText(Text(name), encoding, interned.OutRef()))
        return Fail(r_retval);
    *r_retval = WriteVariable(KvScriptVariableFindOrCreateGlobal(interned), value, encoding) ? 0 : 1;
    return nullptr;
}

char *SetGlobalNative(const void *name, const void *value, const void *, int *r_retval) {
    return SetGlobal(name, value, kNative, r_retval);
}

char *SetGlobalUtf8(const void *name, const void *value, const void *, int *r_retval) {
    return SetGlobal(name, value, kUtf8, r_retval);
}

// A variable the running handler sees; none outside handlers.
KvScriptVariable *VisibleVariable(const void *name, Encoding encoding) {
    KvExecutionContext *context = CurrentContext();
    KvAutoName interned;
    if (context == nullptr || !NameFromText(Text(name), encoding, interned.OutRef()))
        return nullptr;
    return context->findVariable(interned);
}

char *GetVariableNative(const void *name, const void *, const void *, int *r_retval) {
    KvScriptVariable *variable = VisibleVariable(name, kNative);
    return variable != nullptr ? ReadVariable(variable, kNative, r_retval) : Fail(r_retval);
}

char *GetVariableUtf8(const void *name, const void *, const void *, int *r_retval) {
    KvScriptVariable *variable = VisibleVariable(name, kUtf8);
    return variable != nullptr ? ReadVariable(variable, kUtf8, r_retval) : Fail(r_retval);
}

char *SetVariableNative(const void *name, const void *value, const void *, int *r_retval) {
    *r_retval = WriteVariable(VisibleVariable(name, kNative), value, kNative) ? 0 : 1;
    return nullptr;
}

char *SetVariableUtf8(const void *name, const void *value, const void *, int *r_retval) {
    *r_retval = WriteVariable(VisibleVariable(name, kUtf8), value, kUtf8) ? 0 : 1;
    return nullptr;
}

// --- the run loop and the display ------------------------------------------------

char *AddRunloopAction(const void *callback, const void *context, const void *r_handle, int *r_retval) {
    KvRunloopAction *action = nullptr;
    if (g_screen == nullptr || callback == nullptr || r_handle == nullptr ||
        !g_screen->addRunloopAction(reinterpret_cast<void (*)(void *)>(const_cast<void *>(callback)),
                                    const_cast<void *>(context), action))
        return Fail(r_retval);
    *static_cast<KvRunloopAction **>(const_cast<void *>(r_handle)) = action;
    *r_retval = 0;
    return nullptr;
}

char *RemoveRunloopAction(const void *handle, const void *, const void *, int *r_retval) {
    if (g_screen != nullptr && handle != nullptr)
        g_screen->removeRunloopAction(static_cast<KvRunloopAction *>(const_cast<void *>(handle)));
    *r_retval = 0;
    return nullptr;
}

char *WaitForEvent(const void *, const void *, const void *, int *r_retval) {
    if (g_screen != nullptr)
        g_screen->wait(60.0, true, true);
    *r_retval = 0;
    return nullptr;
}

char *DisplayHandle(const void *, const void *, const void *r_handle, int *r_retval) {
    void *handle = nullptr;
    if (g_screen == nullptr || r_handle == nullptr || !g_screen->getNativeDisplayHandle(handle))
        return Fail(r_retval);
    *static_cast<void **>(const_cast<void *>(r_handle)) = handle;
    *r_retval = 0;
    return nullptr;
}

// --- libraries ------------------------------------------------------------------

char *LoadLibrary(const void *name, const void *r_handle, const void *, int *r_retval) {
    KvSLibraryRef library = name != nullptr ? KvLibraryLoadWithCString(Text(name)) : nullptr;
    if (library == nullptr || r_handle == nullptr) {
        KvLibraryUnload(library);
        return Fail(r_retval);
    }
    *static_cast<KvSLibraryRef *>(const_cast<void *>(r_handle)) = library;
    *r_retval = 0;
    return nullptr;
}

char *UnloadLibrary(const void *library, const void *, const void *, int *r_retval) {
    KvLibraryUnload(static_cast<KvSLibraryRef>(const_cast<void *>(library)));
    *r_retval = 0;
    return nullptr;
}

char *LookupSymbol(const void *library, const void *symbol, const void *r_address, int *r_retval) {
    void *address = library != nullptr && symbol != nullptr
                        ? KvLibraryLookupSymbolWithCString(static_cast<KvSLibraryRef>(const_cast<void *>(library)),
                                                           Text(symbol))
                        : nullptr;
    if (address == nullptr || r_address == nullptr)
        return Fail(r_retval);
    *static_cast<void **>(const_cast<void *>(r_address)) = address;
    *r_retval = 0;
    return nullptr;
}

char *LibraryPath(const void *library, const void *, const void *, int *r_retval) {
    if (library == nullptr)
        return Fail(r_retval);
    return Answer(r_retval,
                  KvLibraryCopyNativePathAsCString(static_cast<KvSLibraryRef>(const_cast<void *>(library))));
}

// --- conversions: temporary strings of the running handler ----------------------

char *Convert(const void *text, Encoding from, Encoding to, int *r_retval) {
    KvAutoString string;
    if (!StringFromText(Text(text), from, string.OutRef()))
        return Fail(r_retval);
    return Answer(r_retval, KvExternalStringPoolHandOut(TextFromString(string, to)));
}

char *NativeToUtf8(const void *text, const void *, const void *, int *r_retval) {
    return Convert(text, kNative, kUtf8, r_retval);
}

char *Utf8ToNative(const void *text, const void *, const void *, int *r_retval) {
    return Convert(text, kUtf8, kNativeUnnormalised, r_retval);
}

KvXtableCallback s_callbacks[kKvXtableCallbackCount];

// --- security -------------------------------------------------------------------

int CanAccessDisk(const char *) { return KvSecurityCanAccessDisk() ? 1 : 0; }
int CanAccessNetwork(const char *) { return KvSecurityCanAccessNetwork() ? 1 : 0; }
int Granted(const char *) { return 1; }

KvXtableSecurityCallback s_security[kKvXtableSecurityCallbackCount] = {
    CanAccessDisk, CanAccessNetwork, Granted, CanAccessDisk, CanAccessNetwork, Granted,
};

} // namespace

KvXtableCallback *KvXtableCallbackTable(void) {
    if (s_callbacks[3] == nullptr) {
        for (KvXtableCallback &callback : s_callbacks)
            callback = Unsupported;
        s_callbacks[0] = RequestIdle;
        s_callbacks[1] = nullptr;
        s_callbacks[2] = SetIdleInterval;
        s_callbacks[3] = s_callbacks[4] = RunNative;
        s_callbacks[28] = RunUtf8;
        s_callbacks[5] = EvaluateNative;
        s_callbacks[29] = EvaluateUtf8;
        s_callbacks[6] = GetGlobalNative;
        s_callbacks[30] = GetGlobalUtf8;
        s_callbacks[7] = SetGlobalNative;
        s_callbacks[31] = SetGlobalUtf8;
        s_callbacks[17] = GetVariableNative;
        s_callbacks[41] = GetVariableUtf8;
        s_callbacks[18] = SetVariableNative;
        s_callbacks[42] = SetVariableUtf8;
        s_callbacks[23] = AddRunloopAction;
        s_callbacks[24] = RemoveRunloopAction;
        s_callbacks[25] = WaitForEvent;
        s_callbacks[54] = DisplayHandle;
        s_callbacks[51] = LoadLibrary;
        s_callbacks[52] = UnloadLibrary;
        s_callbacks[53] = LookupSymbol;
        s_callbacks[55] = NativeToUtf8;
        s_callbacks[56] = Utf8ToNative;
        s_callbacks[57] = LibraryPath;
    }
    return s_callbacks;
}

KvXtableSecurityCallback *KvXtableSecurityCallbackTable(void) {
    return s_security;
}

void KvXtableEngineFree(void *block) {
    KvMemoryDeallocate(block);
}
