// A widget's state, module properties and element handlers, events posted
// to it, its annotations, and listeners told of property changes.
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/property_table.h"
#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "modules/widget/widget_kernels.h"

#include <vector>

namespace {

// "Get<name>Of<chunk>" or "Set<name>Of<chunk>".
bool ChunkHandlerName(bool isGetter, KvNameRef name, KvNameRef chunk, KvNameRef &r_handler) {
    // The two names go in unchanged, with no capital added: a getter for "color" and "Row" becomes
    // "GetcolorOfRow", and the module's handler has to be named to match.
    KvAutoString text;
    return KvStringFormat(text.OutRef(), "%s%@Of%@", isGetter ? "Get" : "Set", name, chunk) &&
           KvNameCreate(text, r_handler);
}

// The resolved handler type of a signature, or null.
KvTypeInfoRef HandlerType(KvTypeInfoRef signature) {
    KvResolvedTypeInfo resolved = {};
    if (signature == nullptr || !KvTypeInfoResolve(signature, resolved) || !KvTypeInfoIsHandler(resolved.type)) {
        // An unresolvable or non-handler signature just means "no such property" to the caller, so
        // no error is left pending.
        KvErrorReset();
        return nullptr;
    }
    return resolved.type;
}

// Calls with owned copies of the arguments; the array keeps what comes back.
bool CallWith(KvWidgetKernel &kernel, KvNameRef name, std::initializer_list<KvValueRef> values,
              KvValueRef *r_result) {
    std::vector<KvValueRef> arguments;
    // Null arguments become kKvNull, so the handler is not handed a null pointer.
    for (KvValueRef value : values)
        arguments.push_back(KvValueRetain(value != nullptr ? value : kKvNull));
    bool called = kernel.callHandler(name, arguments.data(), uint32_t(arguments.size()), r_result);
    // Released from the array and not from values, because the call may have replaced an entry
    // with another value. This runs whether or not the call succeeded.
    for (KvValueRef argument : arguments)
        KvValueRelease(argument);
    return called;
}

const char *const kTouchHandlers[] = {"OnTouchStart", "OnTouchMove", "OnTouchFinish", "OnTouchCancel"};

} // namespace

bool KvWidgetKernel::save(KvValueRef &r_state) {
    // One slot serves as both input and output: OnSave receives null and what it leaves there
    // becomes the state. On success the reference passes to the caller; on failure it is released
    // and r_state is not touched.
    KvValueRef state = KvValueRetain(kKvNull);
    if (!callHandler(KvNAME("OnSave"), &state, 1, nullptr)) {
        KvValueRelease(state);
        return false;
    }
    r_state = state;
    return true;
}

bool KvWidgetKernel::load(KvValueRef state) {
    return CallWith(*this, KvNAME("OnLoad"), {state}, nullptr);
}

bool KvWidgetKernel::hasProperty(KvNameRef name) {
    KvTypeInfoRef getter = nullptr, setter = nullptr;
    return getPropertyTypes(name, getter, setter);
}

// Answered from the module's definition, without calling a getter. An unbound widget gives a plain
// false here, while getProperty and setProperty throw an error for it.
bool KvWidgetKernel::getPropertyTypes(KvNameRef name, KvTypeInfoRef &r_getter, KvTypeInfoRef &r_setter) {
    if (m_instance == nullptr)
        return false;
    return KvScriptLookupPropertyInModule(KvScriptGetModuleOfInstance(m_instance), name, r_getter, r_setter);
}

bool KvWidgetKernel::getProperty(KvNameRef name, KvValueRef &r_value) {
    if (m_instance == nullptr)
        return KvErrorThrowGeneric(KvSTR("widget is not bound"));
    return KvScriptGetPropertyOfInstance(m_instance, name, r_value);
}

bool KvWidgetKernel::setProperty(KvNameRef name, KvValueRef value) {
    if (m_instance == nullptr)
        return KvErrorThrowGeneric(KvSTR("widget is not bound"));
    return KvScriptSetPropertyOfInstance(m_instance, name, value);
}

bool KvWidgetKernel::hasPropertyOfChunk(KvNameRef name, KvNameRef chunk, bool isGetter) {
    KvTypeInfoRef type = nullptr;
    return getPropertyOfChunkTypes(name, chunk, isGetter, type);
}

bool KvWidgetKernel::getPropertyOfChunkTypes(KvNameRef name, KvNameRef chunk, bool isGetter, KvTypeInfoRef &r_type) {
    KvAutoName handler;
    KvTypeInfoRef signature = nullptr;
    // This is a query, so a name that cannot be built is reported as an absent property and its
    // error is dropped. getPropertyOf and setPropertyOf leave the same error pending.
    if (!ChunkHandlerName(isGetter, name, chunk, handler.OutRef())) {
        KvErrorReset();
        return false;
    }
    if (!findHandler(handler, signature))
        return false;
    KvTypeInfoRef type = HandlerType(signature);
    // A getter must take just the key, a setter the key and the value. A handler of the right name
    // with another parameter count is treated as no property.
    if (type == nullptr || KvHandlerTypeInfoGetParameterCount(type) != (isGetter ? 1u : 2u))
        return false;
    // The property's type is what the getter returns or, for a setter, its second parameter; index
    // 1 counts from zero, after the key.
    r_type = isGetter ? KvHandlerTypeInfoGetReturnType(type) : KvHandlerTypeInfoGetParameterType(type, 1);
    return true;
}

bool KvWidgetKernel::getPropertyOf(KvNameRef name, KvNameRef chunk, KvValueRef key, KvValueRef &r_value) {
    KvAutoName handler;
    if (!ChunkHandlerName(true, name, chunk, handler.OutRef()))
        return false;
    return CallWith(*this, handler, {key}, &r_value);
}

bool KvWidgetKernel::setPropertyOf(KvNameRef name, KvNameRef chunk, KvValueRef key, KvValueRef value) {
    KvAutoName handler;
    if (!ChunkHandlerName(false, name, chunk, handler.OutRef()))
        return false;
    return CallWith(*this, handler, {key, value}, nullptr);
}

bool KvWidgetKernel::hasHandler(KvNameRef name) {
    KvTypeInfoRef signature = nullptr;
    return findHandler(name, signature);
}

KvNameRef KvWidgetKernel::getKind() {
    return m_instance != nullptr ? KvScriptGetNameOfModule(KvScriptGetModuleOfInstance(m_instance)) : nullptr;
}

bool KvWidgetKernel::handlesTouches() {
    // Climbs the owners, so a touch handler on any ancestor is enough. The walk ends at the first
    // owner that has no kernel.
    for (KvWidgetKernel *widget = this; widget != nullptr; widget = KvWidgetGetKernel(widget->getOwner()))
        for (const char *name : kTouchHandlers)
            if (widget->hasHandler(KvNAME(name)))
                return true;
    return false;
}

bool KvWidgetKernel::postEvent(KvNameRef name, KvProperListRef arguments) {
    std::vector<KvValueRef> values;
    uint32_t length = arguments != nullptr ? KvProperListGetLength(arguments) : 0;
    // Each element is retained, so the values stay alive through the dispatch whatever happens to
    // the list. They are released afterwards even if the dispatch fails, and a null list
    // dispatches with no arguments.
    for (uint32_t index = 0; index < length; index++)
        values.push_back(KvValueRetain(KvProperListFetchElementAtIndex(arguments, index)));
    bool dispatched = dispatch(name, values.data(), uint32_t(values.size()), nullptr);
    for (KvValueRef value : values)
        KvValueRelease(value);
    return dispatched;
}

void KvWidgetKernel::triggerAll() {
    KvWidgetKernel *root = this;
    // The change is signalled on the host of the root widget, so a child has to climb first. A
    // child whose chain of owners breaks before a root, or a root without a host, signals nothing.
    while (!root->isRoot()) {
        root = KvWidgetGetKernel(root->getOwner());
        if (root == nullptr)
            return;
    }
    KvWidget *host = root->getHost();
    if (host != nullptr)
        host->signalPropertyChanged(kKvPropertyIdCustom);
}

// Returns true even for a missing key, so callers must test r_value: nullptr means nothing is
// stored, while an annotation stored as null comes back as kKvNull.
bool KvWidgetKernel::getAnnotation(KvNameRef key, KvValueRef &r_value) {
    r_value = nullptr;
    if (m_annotations != nullptr && !KvArrayFetchValue(m_annotations, true, key, r_value))
        r_value = nullptr;
    return true;
}

bool KvWidgetKernel::setAnnotation(KvNameRef key, KvValueRef value) {
    // The array is made on the first store; until then m_annotations stays null, and getAnnotation
    // allows for that.
    if (m_annotations == nullptr && !KvArrayCreateMutable(m_annotations))
        return false;
    return KvArrayStoreValue(m_annotations, true, key, value != nullptr ? value : kKvNull);
}
