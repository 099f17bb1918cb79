// The new interface's entries that name objects by chunk text, read and
// write their properties, redraw them, and wait for events.
#include "engine/services/externals/external_plugin_objects.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_types.h"
#include "engine/core/pixel_scale.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/global_properties.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/object_text.h"
#include "engine/script/core/tagged_value.h"
#include "engine/services/externals/external_plugin_values.h"
#include "engine/services/externals/external_script_guard.h"
#include "engine/services/externals/external_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// These codes extend the shared kKvPlugin ones. kObjectGone is also defined as 29 in
// external_plugin_objects.cpp, and the two must stay equal so that a plug-in sees one code for a
// vanished object.
enum : uint32_t {
    kNoObjectFound = 18,
    kNoText = 24,
    kNotAChunk = 27,
    kObjectGone = 29,
    kNoName = 34,
    kNoPropertyVariable = 35,
    kBadInterfaceQuery = 36,
};

constexpr uint32_t kQueryPixelScale = 2;

// Goes from UTF-8 to a string to a name, since names are built from strings. A failure at either
// step clears the pending error, so the caller has just the false result to act on. The text must
// not be null.
bool NameFromUtf8(const char *text, KvNameRef &r_name) {
    KvAutoString string;
    if (KvPluginStringFromUtf8(text, string.OutRef()) && KvNameCreate(string, r_name))
        return true;
    KvErrorReset();
    return false;
}

// A fresh context with the defaults, for work done outside any handler or
// that must not touch the running handler's state.
struct DefaultContext {
    DefaultContext() {
        context.ownedDelimiters = 0;
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    KvExecutionContext context;
};

// Called after a failed property access, when the status is either error or exit-all. Exit-all
// gets its own answer so that the plug-in can tell a deliberate exit from a script error.
uint32_t OutcomeOf(const KvExecutionContext &context) {
    return context.status == kKvEngineStatusExitAll ? uint32_t(kKvPluginExited) : uint32_t(kKvPluginScriptFailed);
}

// Step 1 of both property entries: the object, its property name and key.
uint32_t PropertyTarget(KvPluginObjectRef handle, const char *name, const char *key, KvExternalVariable *variable,
                        KvObject *&r_object, KvNameRef &r_name, KvNameRef &r_key) {
    // The checks run from cheapest to costliest, and the first that fails decides the answer. With
    // both a null handle and a null name, for instance, the plug-in gets kKvPluginNoObject.
    if (handle == nullptr)
        return kKvPluginNoObject;
    if (name == nullptr)
        return kNoName;
    if (variable == nullptr)
        return kNoPropertyVariable;
    // A handle can outlive its object, so a handle that is not null still needs this second test.
    r_object = KvPluginObjectHandle(handle)->get();
    if (r_object == nullptr)
        return kObjectGone;
    // A null key leaves r_key as the caller set it, which later marks the property as having no
    // key.
    if (!NameFromUtf8(name, r_name) || (key != nullptr && !NameFromUtf8(key, r_key)))
        return kKvPluginFailed;
    // getProp and setProp handlers run script.
    if (KvExternalScriptRefused())
        return kKvPluginScriptFailed;
    return kKvPluginSuccess;
}

// A built-in property is one property keyword and nothing else.
bool BuiltInProperty(const char *name, KvPropertyId &r_id) {
    // Non-ASCII bytes, spaces and tabs rule out a single keyword, so a name such as "my note" goes
    // to the custom properties without a keyword lookup. An empty name also returns false.
    for (const char *c = name; *c != '\0'; c++)
        if (uint8_t(*c) >= 0x80 || *c == ' ' || *c == '\t')
            return false;
    return *name != '\0' && KvGlobalPropertyFindCode(name, r_id);
}

// Without a key a custom property lives in the current set (no set name);
// with one the name is the set and the key the property.
void CustomPropertyPlace(KvNameRef name, KvNameRef key, KvNameRef &r_set, KvNameRef &r_property) {
    // With name "a" and no key, the set is null and the property is "a". With name "a" and key
    // "b", the set is "a" and the property is "b". Both results borrow the caller's references, so
    // the caller must keep its names alive while it uses them.
    r_set = key != nullptr ? name : nullptr;
    r_property = key != nullptr ? key : name;
}

} // namespace

uint32_t KvPluginObjectResolve(const char *chunk, KvPluginObjectRef *r_object) {
    if (chunk == nullptr)
        return kNoText;
    // With nowhere to put a handle the call succeeds at once, and the chunk text is not checked.
    if (r_object == nullptr)
        return kKvPluginSuccess;
    KvAutoString text;
    if (!KvPluginStringFromUtf8(chunk, text.OutRef()))
        return kKvPluginFailed;
    DefaultContext fallback;
    // The chunk is resolved in the context on top of the stack when a handler is running, and
    // otherwise in the default one, so the same text may name different objects in the two cases.
    KvExecutionContext &context = g_executionContextStackDepth > 0
                                      ? *g_executionContextStack[g_executionContextStackDepth - 1]
                                      : fallback.context;
    KvChunkObject found{nullptr, 0};
    switch (KvResolveChunkFromStringWhy(context, text, found)) {
    case kKvChunkNotAChunk:
        return kNotAChunk;
    case kKvChunkNoObject:
        return kNoObjectFound;
    case kKvChunkResolved:
        break;
    }
    // The plug-in is given a handle, not the object pointer, so it can find out later that the
    // object has gone. The reference retained below is the plug-in's to give back through
    // KvPluginObjectRelease.
    KvObjectHandle *handle = found.object->getHandle();
    if (handle == nullptr || !handle->isValid())
        return kKvPluginFailed;
    *r_object = KvPluginObjectFromHandle(handle->retain());
    return kKvPluginSuccess;
}

// Bit 0 of the options becomes the second argument of the screen's wait. How the wait ended is not
// reported: the answer is success either way, also when there is no screen to wait on.
uint32_t KvPluginWait(uintptr_t, uint32_t options) {
    if (g_screen != nullptr)
        g_screen->wait(60.0, (options & 1) != 0, true);
    return kKvPluginSuccess;
}

// The counterpart of KvPluginWait, which pings the screen that the wait runs on. Without a screen
// it does nothing and still succeeds.
uint32_t KvPluginWaitBreak(void) {
    if (g_screen != nullptr)
        g_screen->pingWait();
    return kKvPluginSuccess;
}

// Reads the property into a tagged value, turns that into a plain value and stores it in the
// plug-in's variable. The work runs in a fresh context, so a failure here does not change the
// status of the running handler.
uint32_t KvPluginObjectGetProperty(KvPluginObjectRef handle, uint32_t, const char *name, const char *key,
                                   KvPluginVariableRef result) {
    KvObject *object = nullptr;
    KvAutoName property, index;
    auto *variable = reinterpret_cast<KvExternalVariable *>(result);
    uint32_t answer = PropertyTarget(handle, name, key, variable, object, property.OutRef(), index.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    DefaultContext fresh;
    KvExecutionContext &context = fresh.context;
    KvTaggedValue value = KvTaggedValueNone();
    KvPropertyId id = 0;
    bool done;
    if (BuiltInProperty(name, id)) {
        done = object->getProperty(context, 0, id, index, false, value);
    } else {
        KvNameRef set = nullptr, inSet = nullptr;
        CustomPropertyPlace(property, index, set, inSet);
        done = object->getCustomProperty(context, set, inSet, 0, value);
    }
    // A false result alone is not a failure. If the status is neither error nor exit-all, the code
    // goes on with whatever value holds, which is still none if nothing was written.
    if (!done && (context.status == kKvEngineStatusError || context.status == kKvEngineStatusExitAll)) {
        // The early return skips the coercion below, so the value has to be released here.
        KvTaggedValueRelease(value);
        KvErrorReset();
        return OutcomeOf(context);
    }
    KvTaggedValueSlot converted;
    // Clearing the slot first means that valueRef is not read uninitialised if the coercion leaves
    // it unwritten.
    converted.bits = 0;
    bool made = context.coerceTaggedValue(value.kind, value.slot, kKvTaggedValueKindValue, converted);
    KvAutoValue held(made ? converted.valueRef : nullptr);
    // The store comes last in this chain, so the variable keeps its old value if the coercion or
    // the status fails. A null result is stored as the empty string.
    if (!made || context.status == kKvEngineStatusError || context.status == kKvEngineStatusNotHandled ||
        context.status == kKvEngineStatusNoSuchHandler || !variable->setValue(held.Get() != nullptr ? held.Get()
                                                                                                   : kKvEmptyString)) {
        KvErrorReset();
        return kKvPluginFailed;
    }
    return kKvPluginSuccess;
}

uint32_t KvPluginObjectSetProperty(KvPluginObjectRef handle, uint32_t, const char *name, const char *key,
                                   KvPluginVariableRef source) {
    KvObject *object = nullptr;
    KvAutoName property, index;
    auto *variable = reinterpret_cast<KvExternalVariable *>(source);
    uint32_t answer = PropertyTarget(handle, name, key, variable, object, property.OutRef(), index.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    DefaultContext fresh;
    KvExecutionContext &context = fresh.context;
    KvTaggedValue value = KvTaggedValueNone();
    // The tagged value holds its own reference. A setProp handler may run script that replaces the
    // variable's value, and the value being set must survive that.
    KvTaggedValueSetFromValueRef(value, KvValueRetain(variable->getValue() != nullptr ? variable->getValue()
                                                                                       : kKvEmptyString));
    KvPropertyId id = 0;
    bool done;
    if (BuiltInProperty(name, id)) {
        done = object->setProperty(context, 0, id, index, false, value);
    } else {
        KvNameRef set = nullptr, inSet = nullptr;
        CustomPropertyPlace(property, index, set, inSet);
        done = object->setCustomProperty(context, set, inSet, 0, value);
    }
    // Released before the outcome is examined, so that both returns below are covered.
    KvTaggedValueRelease(value);
    if (!done && (context.status == kKvEngineStatusError || context.status == kKvEngineStatusExitAll)) {
        KvErrorReset();
        return OutcomeOf(context);
    }
    return kKvPluginSuccess;
}

uint32_t KvPluginQueryInterface(uint32_t query, double *r_value) {
    if (query != kQueryPixelScale)
        return kBadInterfaceQuery;
    if (r_value == nullptr)
        return kKvPluginNoValue;
    // A scale of zero or less is replaced by 1.0, so the plug-in can divide by the result.
    double scale = KvPixelScaleGetSystemScale();
    *r_value = scale > 0 ? scale : 1.0;
    return kKvPluginSuccess;
}

// The rectangle holds left, top, right and bottom, relative to the control's own top left corner.
// For a control at 100,50 the rectangle 10,20,40,60 redraws 30 by 40 pixels at 110,70.
uint32_t KvPluginObjectRedraw(KvPluginObjectRef handle, uint32_t options, const int32_t *rect) {
    if (handle == nullptr)
        return kKvPluginNoObject;
    KvObject *object = KvPluginObjectHandle(handle)->get();
    if (object == nullptr)
        return kObjectGone;
    // Stacks and cards are left alone.
    if (object->getType() < kKvObjectTypeGroup)
        return kKvPluginSuccess;
    // The cast holds because types below kKvObjectTypeGroup have already returned, so the test
    // depends on the order of the type enumeration.
    auto *control = static_cast<KvControl *>(object);
    if ((options & 1) == 0 || rect == nullptr) {
        control->redrawAll();
        return kKvPluginSuccess;
    }
    KvRectangle whole = control->getRectangle(false);
    // The sums and differences are taken in 64 bits, because extreme 32-bit edges would overflow
    // in 32.
    int64_t x = int64_t(whole.x) + rect[0], y = int64_t(whole.y) + rect[1];
    int64_t width = int64_t(rect[2]) - rect[0], height = int64_t(rect[3]) - rect[1];
    if (width <= 0 || height <= 0)
        return kKvPluginSuccess;
    // The rectangle's fields are 16 bits wide. Clamping turns an x of 40000 into 32767, where a
    // bare cast would wrap it round to -25536.
    control->redrawRect({int16_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)),
                         int16_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX)),
                         uint16_t(std::min<int64_t>(width, UINT16_MAX)),
                         uint16_t(std::min<int64_t>(height, UINT16_MAX))});
    return kKvPluginSuccess;
}
