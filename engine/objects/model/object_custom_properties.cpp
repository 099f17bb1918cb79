// Custom properties read and written by scripts: the getProp and setProp
// messages that may answer or veto an access before the stored value is
// touched, and the rows that expose an object's sets as a whole.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/custom_property_sets.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/message_routine.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/script_handler.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// A message that was passed on, or that met no handler, is still open: the next receiver gets it,
// and in the end the stored value is used.
bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

// A null name and the empty name both mean the unnamed set. The rows and accessors below look sets
// up through this, so the lookup gets the empty name in place of null.
KvNameRef OrEmpty(KvNameRef name) { return name != nullptr ? name : kKvEmptyName; }

// A handler of the object reading or writing its own property reaches the
// stored value instead of calling itself again.
bool RunsOwnHandler(KvExecutionContext &context, KvObject *object, KvNameRef message) {
    // The object and the handler name must both match. A handler of another object that touches
    // this property still sends the message, and so does a handler of this object that runs under
    // a different name. Names are compared without regard to case.
    return context.object == object && context.handler != nullptr &&
           KvNameIsEqualToCaseless(context.handler->getName(), message);
}

// Sends a getProp or setProp message to the front scripts and then to the object, with the default
// stack and message target switched for that time. It never touches the stored value; the callers
// decide that from the status returned.
KvEngineStatus SendPropertyMessage(KvExecutionContext &context, KvObject *object, uint32_t kind, KvNameRef setName,
                                   KvNameRef key, KvValueRef value) {
    // In the unnamed set the key itself is the message and the parameter is empty. In a named set
    // the set name is the message and the key travels as the parameter: key "size" of set "box"
    // sends "box" with "size", while key "size" of the unnamed set sends "size" with an empty
    // parameter.
    bool unnamed = setName == nullptr || KvNameIsEmpty(setName);
    KvNameRef message = unnamed ? key : setName;
    KvNameRef parameter = unnamed ? kKvEmptyName : key;
    // Answering "not handled" instead of an error lets the callers go straight on to the stored
    // value.
    if (g_lockMessages || RunsOwnHandler(context, object, message))
        return kKvEngineStatusNotHandled;

    // Both entries are filled whatever the kind, but the list takes two of them for setProp and
    // one otherwise. A null value is sent as the empty string.
    KvValueRef values[] = {KvNameGetString(parameter), value != nullptr ? value : kKvEmptyString};
    KvMessageParameter *parameters = KvMessageParameterListMake(values, kind == kKvHandlerKindSetProp ? 2 : 1);
    // No global state has been switched yet, so this early return has nothing to restore.
    if (parameters == nullptr)
        return kKvEngineStatusError;

    KvObject *stack = object->getStack();
    KvObject *savedDefault = KvObjectHandleGet(g_defaultStack);
    // Held through a handle because the scripts about to run may delete this stack; the handle
    // then gives null instead of a dangling pointer.
    KvAutoObjectHandle savedDefaultHandle(savedDefault);
    KvObjectHandleAssign(g_defaultStack, stack);
    KvMessageTargetState savedTarget = KvMessageTargetSet(object, 0);
    KvEngineStatus status;
    {
        // The entry lasts for this block, so the context is back to its former state before the
        // default stack and target are restored.
        KvExecutionContextStackEntry entry(context);
        // A front script may delete the object. The handle is checked before the object gets the
        // message, and a deleted object yields the normal status. That counts as handled, so the
        // accessors do not go on to the sets of an object that no longer exists.
        KvAutoObjectHandle alive(object);
        status = KvFrontScriptsHandle(kind, message, parameters);
        if (TravelsOn(status))
            status = alive.isValid() ? object->handleMessage(kind, message, parameters) : kKvEngineStatusNormal;
    }
    // If the saved stack is gone, or there was none, the default stack stays as it now is.
    // Otherwise the saved one comes back, even when a handler chose another.
    KvObject *restored = savedDefaultHandle.get();
    if (restored != nullptr && restored != KvObjectHandleGet(g_defaultStack))
        KvObjectHandleAssign(g_defaultStack, restored);
    KvMessageTargetRestore(savedTarget);
    KvMessageParameterListFree(parameters);
    return status;
}

// An error is neither handled nor travelling on, so callers test for it first; otherwise it would
// look like leave to use the stored value.
bool IsHandled(KvEngineStatus status) { return status != kKvEngineStatusError && !TravelsOn(status); }

// The storage of the single-value rows holds one value reference; the cast trusts the property
// table to pair row and type.
KvValueRef &ValueOf(void *storage) { return *static_cast<KvValueRef *>(storage); }

void Fail(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

} // namespace

// On a handled message r_value receives a copy of the engine result, which is where the handler
// leaves its answer. With any other status r_value is untouched, so the caller can still fill it.
KvEngineStatus KvObject::sendGetProp(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                                     KvTaggedValue &r_value) {
    KvEngineStatus status = SendPropertyMessage(context, this, kKvHandlerKindGetProp, setName, key, nullptr);
    if (!IsHandled(status))
        return status;
    KvValueRef result = KvEngineResultGet();
    KvValueRef copy = nullptr;
    // The copy is made before the old value is released, so a failed copy leaves r_value as it
    // was.
    if (!KvValueCopy(result != nullptr ? result : kKvEmptyString, copy))
        return kKvEngineStatusError;
    KvTaggedValueRelease(r_value);
    r_value = KvTaggedValueNone();
    // The tagged value takes over the reference to the copy, so it is not released here.
    KvTaggedValueSetFromValueRef(r_value, copy);
    return status;
}

KvEngineStatus KvObject::sendSetProp(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                                     KvValueRef value) {
    return SendPropertyMessage(context, this, kKvHandlerKindSetProp, setName, key, value);
}

bool KvObject::getCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, uint32_t pathLength,
                                 KvTaggedValue &r_value, KvValueRef) {
    if (pathLength != 0)
        return false;
    // When a handler answers, r_value is already filled and the sets are not read at all.
    KvEngineStatus status = sendGetProp(context, setName, key, r_value);
    if (status == kKvEngineStatusError)
        return false;
    if (IsHandled(status))
        return true;
    // The handler may have changed the sets: find the set again.
    KvCustomPropertySet *set = findCustomPropertySet(OrEmpty(setName), false);
    KvValueRef value = nullptr;
    // A missing set, a missing key and a failed fetch all read as the empty string and still
    // succeed.
    if (set == nullptr || !set->fetch(context, key, value) || value == nullptr)
        value = kKvEmptyString;
    KvTaggedValueRelease(r_value);
    r_value = KvTaggedValueNone();
    // The fetched value still belongs to the set, or is the shared empty string, so a reference is
    // added for the tagged value to own.
    KvTaggedValueSetFromValueRef(r_value, KvValueRetain(value));
    return true;
}

bool KvObject::setCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, uint32_t pathLength,
                                 const KvTaggedValue &value, KvValueRef) {
    if (pathLength != 0)
        return false;
    KvTaggedValue copy;
    if (!value.copyAsValue(copy))
        return false;
    KvAutoValue stored;
    bool made = context.makeValueFromTaggedValue(copy.kind, copy.slot, stored.OutRef());
    // The intermediate copy is released before the test, so the failing path frees it too.
    KvTaggedValueRelease(copy);
    if (!made)
        return false;
    // The message goes out before a set is looked up or created. A handler that keeps the message
    // therefore vetoes the write, and no empty set is left behind.
    KvEngineStatus status = sendSetProp(context, setName, key, stored);
    if (status == kKvEngineStatusError)
        return false;
    if (IsHandled(status))
        return true;
    KvCustomPropertySet *set = findOrCreateCustomPropertySet(OrEmpty(setName), false);
    return set != nullptr && set->store(context, key, stored);
}

// --- rows -----------------------------------------------------------------------

void KvObjectGetCustomKeys(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvCustomPropertySet *set = target.object->findCustomPropertySet(OrEmpty(target.indexName), true);
    // An absent set leaves the storage as the caller prepared it and is not an error.
    if (set == nullptr)
        return;
    KvStringRef keys = nullptr;
    if (!set->copyKeys(keys))
        return Fail(context);
    ValueOf(storage) = keys;
}

void KvObjectSetCustomKeys(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef keys = static_cast<KvStringRef>(ValueOf(storage));
    KvNameRef name = OrEmpty(target.indexName);
    // Empty keys clear a set that exists but do not create one; a set is created below when there
    // is something to put in it.
    if (keys == nullptr || KvStringIsEmpty(keys)) {
        if (KvCustomPropertySet *set = target.object->findCustomPropertySet(name, true))
            set->clear();
        return;
    }
    KvCustomPropertySet *set = target.object->findOrCreateCustomPropertySet(name, true);
    if (set == nullptr || !set->setKeys(keys))
        Fail(context);
}

void KvObjectGetCustomProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvCustomPropertySet *set = target.object->findCustomPropertySet(OrEmpty(target.indexName), true);
    if (set == nullptr)
        return;
    KvArrayRef array = nullptr;
    if (!set->copyArray(array))
        return Fail(context);
    ValueOf(storage) = array;
}

void KvObjectSetCustomProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvValueRef value = ValueOf(storage);
    KvNameRef name = OrEmpty(target.indexName);
    // Whatever is not an array, null included, counts as no properties and clears the set.
    if (value == nullptr || KvValueGetTypeCode(value) != kKvValueTypeCodeArray) {
        if (KvCustomPropertySet *set = target.object->findCustomPropertySet(name, true))
            set->clear();
        return;
    }
    KvCustomPropertySet *set = target.object->findOrCreateCustomPropertySet(name, true);
    if (set == nullptr || !set->setArray(static_cast<KvArrayRef>(value)))
        Fail(context);
}

void KvObjectGetCustomPropertySet(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef name = nullptr;
    if (!KvStringCopy(KvNameGetString(target.object->getCustomPropertySetName()), name))
        return Fail(context);
    ValueOf(storage) = name;
}

void KvObjectSetCustomPropertySet(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = static_cast<KvStringRef>(ValueOf(storage));
    KvAutoName name;
    if (!KvNameCreate(text != nullptr ? text : kKvEmptyString, name.OutRef()) ||
        !KvCustomPropertiesMakeCurrent(target.object->customPropertySets(), name))
        Fail(context);
}

void KvObjectGetCustomPropertySets(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvPropertyList &list = *static_cast<KvPropertyList *>(storage);
    uint32_t count = 0;
    // The count and the fill loop below must skip the same sets, since the array is sized by this
    // count. The unnamed set is left out of both.
    for (KvCustomPropertySet *set = target.object->customPropertySets(); set != nullptr; set = set->next)
        if (!KvNameIsEmpty(set->name))
            count++;
    if (count == 0)
        return;
    KvStringRef *names = new (std::nothrow) KvStringRef[count];
    if (names == nullptr)
        return Fail(context);
    uint32_t i = 0;
    for (KvCustomPropertySet *set = target.object->customPropertySets(); set != nullptr; set = set->next)
        if (!KvNameIsEmpty(set->name))
            names[i++] = static_cast<KvStringRef>(KvValueRetain(KvNameGetString(set->name)));
    // The array and the references in it pass to the list's owner.
    list.count = count;
    list.elements = names;
}

void KvObjectSetCustomPropertySets(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    const KvPropertyList &list = *static_cast<const KvPropertyList *>(storage);
    const KvStringRef *lines = static_cast<const KvStringRef *>(list.elements);
    // The trailing parentheses set the entries to null, so the release loop can run over the whole
    // array even if creating a name fails part way.
    KvNameRef *names = list.count > 0 ? new (std::nothrow) KvNameRef[list.count]() : nullptr;
    if (list.count > 0 && names == nullptr)
        return Fail(context);
    bool ok = true;
    for (uint32_t i = 0; ok && i < list.count; i++)
        ok = KvNameCreate(lines[i] != nullptr ? lines[i] : kKvEmptyString, names[i]);
    // An empty list gets here as null names with a count of 0.
    ok = ok && KvCustomPropertiesSetNames(target.object->customPropertySets(), names, list.count);
    for (uint32_t i = 0; i < list.count; i++)
        KvValueRelease(names[i]);
    delete[] names;
    if (!ok)
        Fail(context);
}
