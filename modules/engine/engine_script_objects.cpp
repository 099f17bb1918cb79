// Script-object values (a weak handle and a part) and the operations that
// find objects: resolving a reference, existence, owner, children, caller.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/object_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"

// Null until KvEngineScriptObjectTypeCreate has run and again after the release;
// KvEngineScriptObjectCreate takes null to mean that the module is not started.
KvTypeInfoRef kKvEngineScriptObjectTypeInfo = nullptr;

namespace {

// Lives inside the custom value. The handle, not the object, is what the value holds on to, so the
// object can be deleted while values still refer to it; users must ask the handle each time.
struct Payload {
    KvObjectHandle *object; // retained, or null
    uint32_t part;
};

// Makes no type check: the value must be one that KvEngineScriptObjectCreate made. The reference
// points into the value and is good only while the value lives.
Payload &PayloadOf(KvValueRef value) {
    return *static_cast<Payload *>(KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(value)));
}

void ScriptObjectDestroy(KvValueRef value) {
    KvObjectHandleClear(PayloadOf(value).object);
}

// A copy is the same value with one more reference, or with the caller's own when release is set.
// Sharing works because the payload is written only while the value is being created.
bool ScriptObjectCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

// A handle whose object is gone compares as the same handle.
bool ScriptObjectEqual(KvValueRef left, KvValueRef right) {
    return PayloadOf(left).object == PayloadOf(right).object && PayloadOf(left).part == PayloadOf(right).part;
}

uint32_t ScriptObjectHash(KvValueRef value) {
    const Payload &payload = PayloadOf(value);
    return KvHashInteger(int32_t(payload.part)) ^ KvHashPointer(KvObjectHandleGet(payload.object));
}

bool ScriptObjectDescribe(KvValueRef value, KvStringRef &r_description) {
    KvObject *object = KvObjectHandleGet(PayloadOf(value).object);
    // A deleted object still has a description, so printing a stale value does not fail; only a
    // live object is asked for its long id.
    if (object == nullptr)
        return KvStringCreateWithCString("<deleted script object>", r_description);
    KvAutoString name;
    if (!object->getNameProperty(kKvNameCodeLongId, name.OutRef()))
        return false;
    return KvStringFormat(r_description, "<script object %@>", name.Get());
}

const KvCustomTypeInfoCallbacks kScriptObjectCallbacks = {
    0, ScriptObjectDestroy, ScriptObjectCopy, ScriptObjectEqual, ScriptObjectHash, ScriptObjectDescribe,
    nullptr, nullptr,
};

// Out-parameter form: a new script object, or the error pending.
void GiveScriptObject(KvObject *object, uint32_t part, KvCustomValueRef &r_value) {
    // Creation goes through a local, so r_value keeps what it held when no value could be made.
    KvCustomValueRef made = nullptr;
    if (KvEngineScriptObjectCreate(object, part, made))
        r_value = made;
}

// Wraps each visited object as a script object with part 0 and appends it to a list it does not
// own. Returning false reports a failure to the visit, which KvEngineEvalChildrenOfScriptObject
// then turns into an error.
class ChildCollector : public KvObjectVisitor {
public:
    explicit ChildCollector(KvProperListRef list) : m_list(list) {}
    bool onObject(KvObject *object) override {
        KvCustomValueRef child = nullptr;
        if (!KvEngineScriptObjectCreate(object, 0, child))
            return false;
        bool pushed = KvProperListPushElementOntoBack(m_list, reinterpret_cast<KvValueRef>(child));
        // The reference from the creation is dropped whether or not the push worked, so a failed
        // push does not leak the child.
        KvValueRelease(child);
        return pushed;
    }

private:
    KvProperListRef m_list;
};

} // namespace

// Has to succeed before the first script object is made, since each one is created with this type.
bool KvEngineScriptObjectTypeCreate(void) {
    return KvNamedCustomTypeInfoCreate(KvNAME("com.ombrelix.engine.ScriptObject"), kKvNullTypeInfo,
                                       &kScriptObjectCallbacks, kKvEngineScriptObjectTypeInfo);
}

// The binding of the name goes first, while the type is still held. Setting the variable to null
// afterwards makes later creations fail with an error instead of using a released type.
void KvEngineScriptObjectTypeRelease(void) {
    if (kKvEngineScriptObjectTypeInfo != nullptr && KvNamedTypeInfoIsBound(kKvEngineScriptObjectTypeInfo))
        KvNamedTypeInfoUnbind(kKvEngineScriptObjectTypeInfo);
    KvValueRelease(kKvEngineScriptObjectTypeInfo);
    kKvEngineScriptObjectTypeInfo = nullptr;
}

// A null object is allowed and gives a value that does not exist, which is how the lookups here
// answer "nothing found". Its part is forced to 0, so a null object with part 7 is stored with
// part 0. r_value is set only on success.
bool KvEngineScriptObjectCreate(KvObject *object, uint32_t part, KvCustomValueRef &r_value) {
    if (kKvEngineScriptObjectTypeInfo == nullptr)
        return KvErrorThrowGeneric(KvSTR("engine module not started"));
    KvValueRef value = nullptr;
    if (!KvValueCreateCustom(kKvEngineScriptObjectTypeInfo, sizeof(Payload), value))
        return false;
    Payload &payload = PayloadOf(value);
    // Set to null first, so that KvObjectHandleAssign is given a defined handle to replace,
    // whatever the new payload memory held.
    payload.object = nullptr;
    payload.part = object != nullptr ? part : 0;
    KvObjectHandleAssign(payload.object, object);
    r_value = reinterpret_cast<KvCustomValueRef>(value);
    return true;
}

// Gives null both for a null value and for one whose object is gone. The pointer is not retained
// for the caller.
KvObject *KvEngineScriptObjectGet(KvCustomValueRef value) {
    return value != nullptr ? KvObjectHandleGet(PayloadOf(reinterpret_cast<KvValueRef>(value)).object) : nullptr;
}

// The part comes from the payload alone, so it can still be read after the object is deleted; a
// null value gives 0.
uint32_t KvEngineScriptObjectGetPart(KvCustomValueRef value) {
    return value != nullptr ? PayloadOf(reinterpret_cast<KvValueRef>(value)).part : 0;
}

KV_API KvTypeInfoRef KvEngineScriptObjectTypeInfo(void) {
    return kKvEngineScriptObjectTypeInfo;
}

// A reference that finds nothing still yields a script object, one that does not exist, so the
// caller tests the result with KvEngineEvalScriptObjectExists.
KV_API void KvEngineExecResolveScriptObject(KvStringRef pObjectId, KvCustomValueRef &r_object) {
    if (!KvEngineCheckScriptAccess())
        return;
    KvExecutionContext context{};
    // The resolver works within an execution context, so a zeroed one is set up on the default
    // stack rather than borrowed from a running script.
    KvEngineContextOnDefaultStack(context);
    KvChunkObject found{nullptr, 0};
    // Both fields are reset on failure, in case the resolver had filled in one of them before
    // giving up.
    if (!KvResolveChunkFromString(context, pObjectId, found))
        found = KvChunkObject{nullptr, 0};
    GiveScriptObject(found.object, found.partId, r_object);
}

KV_API void KvEngineEvalScriptObjectExists(KvCustomValueRef pObject, bool &r_exists) {
    r_exists = KvEngineScriptObjectGet(pObject) != nullptr;
}

// True for a null value as well as for a deleted object, the exact opposite of
// KvEngineEvalScriptObjectExists.
KV_API void KvEngineEvalScriptObjectDoesNotExist(KvCustomValueRef pObject, bool &r_exists) {
    r_exists = KvEngineScriptObjectGet(pObject) == nullptr;
}

KV_API void KvEngineEvalOwnerOfScriptObject(KvCustomValueRef pObject, KvCustomValueRef &r_parent) {
    KvObject *object = nullptr;
    if (!KvEngineCheckExists(pObject, object))
        return;
    // A stack the dispatcher lists is answered as having no owner, without asking getOwner. With
    // no dispatcher the object's own answer is used.
    bool mainStack = g_dispatcher != nullptr && g_dispatcher->hasStack(object);
    KvObject *owner = mainStack ? nullptr : object->getOwner();
    // The owner takes over the part of the value asked about: part 7 gives an owner with part 7.
    // Where there is no owner, KvEngineScriptObjectCreate turns the part into 0.
    GiveScriptObject(owner, KvEngineScriptObjectGetPart(pObject), r_parent);
}

KV_API void KvEngineEvalChildrenOfScriptObject(KvCustomValueRef pObject, KvProperListRef &r_children) {
    KvObject *object = nullptr;
    if (!KvEngineCheckExists(pObject, object))
        return;
    KvAutoProperList list;
    if (!KvProperListCreateMutable(list.OutRef()))
        return;
    ChildCollector collector(list);
    // The part of the parent steers which children are visited, though the values collected carry
    // part 0.
    if (!object->visitChildren(kKvVisitOptionChildrenFirst, KvEngineScriptObjectGetPart(pObject), &collector)) {
        // The collector leaves its own error pending, and that one is kept. A visit that fails
        // without any is reported as out of memory, so that a failure never goes unnoticed by the
        // caller.
        if (!KvErrorIsPending())
            KvErrorThrowOutOfMemory();
        return;
    }
    KvProperListCopy(list, r_children);
}

// Without a running script there is no caller: a script object that does
// not exist.
KV_API void KvEngineEvalCaller(KvCustomValueRef &r_object) {
    // The running context is the last one pushed: at depth 3 it is entry 2. The depth is tested
    // first because at 0 the index would fall before the array.
    KvObject *caller =
        g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1]->object : nullptr;
    GiveScriptObject(caller, 0, r_object);
}
