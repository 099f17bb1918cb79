// The widget value type: its callbacks, the module's start and stop, and
// making root and child widgets.
#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/widget/kv_widget_module.h"
#include "modules/widget/widget_kernels.h"

// Also the mark of a started module: while it is null, KvWidgetValueCreate refuses and
// KvWidgetGetKernel finds no kernel in any value.
KvTypeInfoRef kKvWidgetTypeInfo = nullptr;

namespace {

// Gives the slot itself, so callers can write the kernel pointer as well as read it. It checks
// nothing: the value must already be known to be a widget, which is what KvWidgetGetKernel makes
// sure of.
KvWidgetKernel *&Payload(KvValueRef value) {
    return *static_cast<KvWidgetKernel **>(KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(value)));
}

void WidgetDestroy(KvValueRef value) {
    KvWidgetKernel *kernel = Payload(value);
    if (kernel == nullptr)
        return;
    // The kernel gets its own teardown while it is still whole, before the delete.
    kernel->destroy();
    delete kernel;
    Payload(value) = nullptr;
}

// A copy is the same widget.
bool WidgetCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    // With release set, the caller's reference is handed over as the copy; without it the copy
    // needs a reference of its own.
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

bool WidgetEqual(KvValueRef left, KvValueRef right) {
    return left == right;
}

// Hashes the handle because WidgetEqual compares handles, so equal values have equal hashes.
uint32_t WidgetHash(KvValueRef value) {
    return KvHashPointer(value);
}

bool WidgetDescribe(KvValueRef, KvStringRef &r_description) {
    return KvStringCreateWithCString("<widget>", r_description);
}

const KvCustomTypeInfoCallbacks kWidgetCallbacks = {
    0, WidgetDestroy, WidgetCopy, WidgetEqual, WidgetHash, WidgetDescribe, nullptr, nullptr,
};

// Takes over the kernel on every path, so callers must not delete it after a failure. r_widget is
// written only on success.
bool CreateBound(KvWidgetKernel *kernel, KvNameRef kind, KvValueRef &r_widget) {
    KvValueRef widget = nullptr;
    if (!KvWidgetValueCreate(kernel, widget))
        return false;
    if (!kernel->bind(kind)) {
        // The kernel belongs to the value by now and goes with it through WidgetDestroy; deleting
        // it here would free it twice.
        KvValueRelease(widget);
        return false;
    }
    r_widget = widget;
    return true;
}

} // namespace

KV_API bool KvWidgetModuleInitialize(void) {
    // A second start without a stop between them changes nothing and succeeds.
    if (kKvWidgetTypeInfo != nullptr)
        return true;
    if (!KvWidgetErrorTypesCreate())
        return false;
    if (KvNamedCustomTypeInfoCreate(KvNAME("com.ombrelix.widget.Widget"), kKvNullTypeInfo, &kWidgetCallbacks,
                                    kKvWidgetTypeInfo))
        return true;
    // The error types were made first, so they are undone here to leave nothing behind after a
    // failed start.
    KvWidgetErrorTypesRelease();
    return false;
}

// Unbound before the release: the name outlives this reference while
// anything else holds it, and a bound name would refuse the next start.
KV_API void KvWidgetModuleFinalize(void) {
    KvWidgetErrorTypesRelease();
    if (kKvWidgetTypeInfo == nullptr)
        return;
    if (KvNamedTypeInfoIsBound(kKvWidgetTypeInfo))
        KvNamedTypeInfoUnbind(kKvWidgetTypeInfo);
    KvValueRelease(kKvWidgetTypeInfo);
    kKvWidgetTypeInfo = nullptr;
}

KV_API KvTypeInfoRef KvWidgetTypeInfo(void) {
    return kKvWidgetTypeInfo;
}

bool KvWidgetValueCreate(KvWidgetKernel *kernel, KvValueRef &r_widget) {
    KvValueRef value = nullptr;
    if (kKvWidgetTypeInfo == nullptr) {
        // The kernel is deleted on failure here too, since the caller has already given it up.
        delete kernel;
        return KvErrorThrowGeneric(KvSTR("widget module not started"));
    }
    if (!KvValueCreateCustom(kKvWidgetTypeInfo, sizeof(KvWidgetKernel *), value)) {
        delete kernel;
        return false;
    }
    // Links both ways: the kernel finds its value through m_value, and the value finds and owns
    // the kernel through its payload.
    kernel->m_value = value;
    Payload(value) = kernel;
    r_widget = value;
    return true;
}

// Answers null for a null value or one of another type, which is how the walks up the owners end.
// The type code is checked before the cast, as only a custom value can be asked for its type info.
KvWidgetKernel *KvWidgetGetKernel(KvValueRef value) {
    if (value == nullptr || kKvWidgetTypeInfo == nullptr || KvValueGetTypeCode(value) != kKvValueTypeCodeCustom ||
        KvCustomValueGetTypeInfo(reinterpret_cast<KvCustomValueRef>(value)) != kKvWidgetTypeInfo)
        return nullptr;
    return Payload(value);
}

bool KvWidgetCreateRoot(KvWidget *host, KvNameRef kind, KvValueRef &r_widget) {
    return CreateBound(new KvWidgetRootKernel(host), kind, r_widget);
}

bool KvWidgetCreateChild(KvNameRef kind, KvValueRef &r_widget) {
    return CreateBound(new KvWidgetChildKernel(), kind, r_widget);
}
