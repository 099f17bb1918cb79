// The callback table old-interface plug-ins reach the engine through: the
// position of a function is its request code.
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/url_path.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/external_string_pool.h"
#include "engine/script/core/script_variables.h"
#include "engine/services/externals/external_script_guard.h"
#include "engine/services/externals/external_xtable.h"
#include "engine/services/externals/external_xtable_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// --- idle time: the default stack calls the plug-in before each "idle" --------

char *RequestIdle(const void *callback, const void *, const void *, int *) {
    // The default stack's handle may no longer lead to an object, and the type is checked before
    // the cast to KvStack.
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->requestIdle(
            reinterpret_cast<void (*)(void *)>(const_cast<void *>(callback)));
    return nullptr;
}

// The interval travels in the pointer argument itself, not in memory it points to, and is cut to
// 32 bits.
char *SetIdleInterval(const void *interval, const void *, const void *, int *) {
    g_stackIdleInterval = uint32_t(reinterpret_cast<uintptr_t>(interval));
    return nullptr;
}

// --- script ---------------------------------------------------------------------

char *RunScript(const void *script, KvXtableEncoding encoding, int *r_retval) {
    // The script runs on the current card of the default stack, so no running handler is needed.
    // The stack guard is tested last because it adds an execution error when it refuses; a missing
    // card or unreadable text fails without that error. A domess answer of 1 becomes return value
    // 0, and any other answer becomes 1.
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    KvAutoString text;
    if (card == nullptr || !KvXtableStringFromText(KvXtableText(script), encoding, text.OutRef()) || KvExternalScriptRefused())
        return KvXtableFail(r_retval);
    *r_retval = card->domess(text, nullptr, false) == 1 ? 0 : 1;
    return nullptr;
}

char *RunNative(const void *script, const void *, const void *, int *r_retval) {
    return RunScript(script, kKvXtableNative, r_retval);
}

char *RunUtf8(const void *script, const void *, const void *, int *r_retval) {
    return RunScript(script, kKvXtableUtf8, r_retval);
}

char *Evaluate(const void *expression, KvXtableEncoding in, KvXtableEncoding out, int *r_retval) {
    // Unlike RunScript, an expression is evaluated in the running handler's own context, so the
    // request fails when there is none.
    KvExecutionContext *context = KvXtableCurrentContext();
    KvAutoString text;
    if (context == nullptr || !KvXtableStringFromText(KvXtableText(expression), in, text.OutRef()) || KvExternalScriptRefused())
        return KvXtableFail(r_retval);
    // Evaluation works on the handler's live context, so its status is saved and put back: a bad
    // expression then fails this request without stopping the handler. The failure has to be read
    // before the restore, which would wipe it out.
    uint32_t status = context->status;
    KvAutoValue value;
    context->evaluateText(text, value.OutRef());
    bool failed = context->isFailed();
    context->status = status;
    if (failed) {
        KvErrorReset();
        return KvXtableFail(r_retval);
    }
    return KvXtableAnswer(r_retval, KvXtableTextFromValue(*context, value, out));
}

char *EvaluateNative(const void *expression, const void *, const void *, int *r_retval) {
    return Evaluate(expression, kKvXtableNative, kKvXtableNativeUnnormalised, r_retval);
}

char *EvaluateUtf8(const void *expression, const void *, const void *, int *r_retval) {
    return Evaluate(expression, kKvXtableUtf8, kKvXtableUtf8, r_retval);
}

// --- globals and variables ------------------------------------------------------

char *ReadVariable(KvScriptVariable *variable, KvXtableEncoding encoding, int *r_retval) {
    // Turning a value into text needs a context. Globals can be read while no handler runs, so a
    // default context stands in then.
    KvExecutionContext *context = KvXtableCurrentContext();
    KvExecutionContext fallback;
    fallback.ownedDelimiters = 0;
    if (context == nullptr) {
        KvExecutionContextInit(fallback, nullptr, nullptr, nullptr);
        context = &fallback;
    }
    // This is how reading a global that does not exist fails: the lookup in GetGlobal does not
    // create one and passes null on.
    if (variable == nullptr)
        return KvXtableFail(r_retval);
    return KvXtableAnswer(r_retval, KvXtableTextFromValue(*context, variable->getValueRef(), encoding));
}

// The value is stored as a string whatever it looks like. A null variable gives false, so the
// setters can pass on a failed lookup without testing it.
bool WriteVariable(KvScriptVariable *variable, const void *value, KvXtableEncoding encoding) {
    KvAutoString text;
    return variable != nullptr && KvXtableStringFromText(KvXtableText(value), encoding, text.OutRef()) && variable->setValue(text);
}

char *GetGlobal(const void *name, KvXtableEncoding encoding, int *r_retval) {
    KvAutoName interned;
    if (!KvXtableNameFromText(KvXtableText(name), encoding, interned.OutRef()))
        return KvXtableFail(r_retval);
    return ReadVariable(KvScriptVariableFindGlobal(interned), encoding, r_retval);
}

char *GetGlobalNative(const void *name, const void *, const void *, int *r_retval) {
    return GetGlobal(name, kKvXtableNative, r_retval);
}

char *GetGlobalUtf8(const void *name, const void *, const void *, int *r_retval) {
    return GetGlobal(name, kKvXtableUtf8, r_retval);
}

// The global is made when the name is new, so a first write succeeds where a read would have
// failed. The name is converted first, and a name that cannot be converted creates nothing.
char *SetGlobal(const void *name, const void *value, KvXtableEncoding encoding, int *r_retval) {
    KvAutoName interned;
    if (!KvXtableNameFromText(KvXtableText(name), encoding, interned.OutRef()))
        return KvXtableFail(r_retval);
    *r_retval = WriteVariable(KvScriptVariableFindOrCreateGlobal(interned), value, encoding) ? 0 : 1;
    return nullptr;
}

char *SetGlobalNative(const void *name, const void *value, const void *, int *r_retval) {
    return SetGlobal(name, value, kKvXtableNative, r_retval);
}

char *SetGlobalUtf8(const void *name, const void *value, const void *, int *r_retval) {
    return SetGlobal(name, value, kKvXtableUtf8, r_retval);
}

// A variable the running handler sees; none outside handlers.
KvScriptVariable *VisibleVariable(const void *name, KvXtableEncoding encoding) {
    // Both a missing handler and an unreadable name come back as null, which the callers report as
    // a failed request, the same as for a variable that is not found.
    KvExecutionContext *context = KvXtableCurrentContext();
    KvAutoName interned;
    if (context == nullptr || !KvXtableNameFromText(KvXtableText(name), encoding, interned.OutRef()))
        return nullptr;
    return context->findVariable(interned);
}

char *GetVariableNative(const void *name, const void *, const void *, int *r_retval) {
    KvScriptVariable *variable = VisibleVariable(name, kKvXtableNative);
    return variable != nullptr ? ReadVariable(variable, kKvXtableNative, r_retval) : KvXtableFail(r_retval);
}

char *GetVariableUtf8(const void *name, const void *, const void *, int *r_retval) {
    KvScriptVariable *variable = VisibleVariable(name, kKvXtableUtf8);
    return variable != nullptr ? ReadVariable(variable, kKvXtableUtf8, r_retval) : KvXtableFail(r_retval);
}

char *SetVariableNative(const void *name, const void *value, const void *, int *r_retval) {
    *r_retval = WriteVariable(VisibleVariable(name, kKvXtableNative), value, kKvXtableNative) ? 0 : 1;
    return nullptr;
}

char *SetVariableUtf8(const void *name, const void *value, const void *, int *r_retval) {
    *r_retval = WriteVariable(VisibleVariable(name, kKvXtableUtf8), value, kKvXtableUtf8) ? 0 : 1;
    return nullptr;
}

// --- the run loop and the display ------------------------------------------------

char *AddRunloopAction(const void *callback, const void *context, const void *r_handle, int *r_retval) {
    // The place for the handle is checked before the action is added. Otherwise an action could be
    // running that the plug-in has no handle to remove.
    KvRunloopAction *action = nullptr;
    if (g_screen == nullptr || callback == nullptr || r_handle == nullptr ||
        !g_screen->addRunloopAction(reinterpret_cast<void (*)(void *)>(const_cast<void *>(callback)),
                                    const_cast<void *>(context), action))
        return KvXtableFail(r_retval);
    *static_cast<KvRunloopAction **>(const_cast<void *>(r_handle)) = action;
    *r_retval = 0;
    return nullptr;
}

// A null handle or a missing screen counts as success, as there is nothing to remove.
char *RemoveRunloopAction(const void *handle, const void *, const void *, int *r_retval) {
    if (g_screen != nullptr && handle != nullptr)
        g_screen->removeRunloopAction(static_cast<KvRunloopAction *>(const_cast<void *>(handle)));
    *r_retval = 0;
    return nullptr;
}

// Without a screen this returns at once, and still reports success.
char *WaitForEvent(const void *, const void *, const void *, int *r_retval) {
    if (g_screen != nullptr)
        g_screen->wait(60.0, true, true);
    *r_retval = 0;
    return nullptr;
}

// The handle goes out through the third argument; the first two are ignored. On failure nothing is
// written there.
char *DisplayHandle(const void *, const void *, const void *r_handle, int *r_retval) {
    void *handle = nullptr;
    if (g_screen == nullptr || r_handle == nullptr || !g_screen->getNativeDisplayHandle(handle))
        return KvXtableFail(r_retval);
    *static_cast<void **>(const_cast<void *>(r_handle)) = handle;
    *r_retval = 0;
    return nullptr;
}

// --- libraries ------------------------------------------------------------------

char *LoadLibrary(const void *name, const void *r_handle, const void *, int *r_retval) {
    KvSLibraryRef library = name != nullptr ? KvLibraryLoadWithCString(KvXtableText(name)) : nullptr;
    // A library that loads but has nowhere to put its handle is unloaded again, since the plug-in
    // could never do so itself.
    if (library == nullptr || r_handle == nullptr) {
        KvLibraryUnload(library);
        return KvXtableFail(r_retval);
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
    // A null library or symbol skips the lookup and ends in the same failure as a symbol that is
    // not found. The address is written only on success, so the plug-in must check the return
    // value before it uses it.
    void *address = library != nullptr && symbol != nullptr
                        ? KvLibraryLookupSymbolWithCString(static_cast<KvSLibraryRef>(const_cast<void *>(library)),
                                                           KvXtableText(symbol))
                        : nullptr;
    if (address == nullptr || r_address == nullptr)
        return KvXtableFail(r_retval);
    *static_cast<void **>(const_cast<void *>(r_address)) = address;
    *r_retval = 0;
    return nullptr;
}

// The path goes out as a fresh copy and does not pass through the string pool, unlike the answers
// of Convert.
char *LibraryPath(const void *library, const void *, const void *, int *r_retval) {
    if (library == nullptr)
        return KvXtableFail(r_retval);
    return KvXtableAnswer(r_retval,
                  KvLibraryCopyNativePathAsCString(static_cast<KvSLibraryRef>(const_cast<void *>(library))));
}

// --- conversions: temporary strings of the running handler ----------------------

char *Convert(const void *text, KvXtableEncoding from, KvXtableEncoding to, int *r_retval) {
    // The text goes through an engine string, decoded from one form and encoded into the other.
    // The pool keeps the outcome, so a plug-in copies it if it needs the text after its handler
    // returns.
    KvAutoString string;
    if (!KvXtableStringFromText(KvXtableText(text), from, string.OutRef()))
        return KvXtableFail(r_retval);
    return KvXtableAnswer(r_retval, KvExternalStringPoolHandOut(KvXtableTextFromString(string, to)));
}

char *NativeToUtf8(const void *text, const void *, const void *, int *r_retval) {
    return Convert(text, kKvXtableNative, kKvXtableUtf8, r_retval);
}

// The way out uses the unnormalised native form, as EvaluateNative does, while text coming in is
// read as plain native.
char *Utf8ToNative(const void *text, const void *, const void *, int *r_retval) {
    return Convert(text, kKvXtableUtf8, kKvXtableNativeUnnormalised, r_retval);
}

// Static storage keeps the table's address valid for as long as plug-ins hold it, and starts every
// slot as null.
KvXtableCallback s_callbacks[kKvXtableCallbackCount];

// --- security -------------------------------------------------------------------

int CanAccessDisk(const char *) { return KvSecurityCanAccessDisk() ? 1 : 0; }
// The string argument is ignored in all three security answers: they depend on the engine's
// settings or are fixed, not on what the plug-in names.
int CanAccessNetwork(const char *) { return KvSecurityCanAccessNetwork() ? 1 : 0; }
int Granted(const char *) { return 1; }

// Plug-ins find these by position, so the order must stay. The last three entries repeat the first
// three.
KvXtableSecurityCallback s_security[kKvXtableSecurityCallbackCount] = {
    CanAccessDisk, CanAccessNetwork, Granted, CanAccessDisk, CanAccessNetwork, Granted,
};

} // namespace

KvXtableCallback *KvXtableCallbackTable(void) {
    // The table is filled on the first request, and slot 3 doubles as the mark that this has
    // happened. It must therefore keep a function, or each call would fill the table again.
    if (s_callbacks[3] == nullptr) {
        s_callbacks[0] = RequestIdle;
        // No function is offered at this position; it is kept so that the later ones stay at their
        // request codes.
        s_callbacks[1] = nullptr;
        s_callbacks[2] = SetIdleInterval;
        // Two request codes share one function here.
        s_callbacks[3] = s_callbacks[4] = RunNative;
        // A UTF-8 request sits 24 places after its native twin: 4 and 28, 5 and 29, 17 and 41.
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
        // The two installers fill the ranges given at their declarations, which do not overlap
        // with the slots set above or with each other, so their order does not matter. Together
        // the three groups cover codes 0 to 57.
        KvXtableInstallElementCallbacks(s_callbacks);
        KvXtableInstallObjectCallbacks(s_callbacks);
    }
    return s_callbacks;
}

KvXtableSecurityCallback *KvXtableSecurityCallbackTable(void) {
    return s_security;
}

// Strings made by the engine must return to the engine's allocator; the plug-in's own free may
// belong to another heap.
void KvXtableEngineFree(void *block) {
    KvMemoryDeallocate(block);
}
