// The widget control's shell, its binding to a module, its state, and its
// life as an object: saved, loaded, cloned, deleted and put back.
#include "engine/objects/controls/widget.h"

#include <new>

#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_file_values.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"
#include "modules/extensions/library_calls.h"
#include "modules/extensions/script_value_conversion.h"
#include "modules/widget/kv_widget_kernel.h"
#include "modules/widget/widget_event_manager.h"

KvWidget::KvWidget() : m_kind(nullptr), m_storedState(nullptr), m_widgetValue(nullptr) {}

// Copying the owned references would release each of them twice; clone() gives the copy its own
// binding afterwards.
KvWidget::KvWidget(const KvWidget &source)
    : KvControl(source), m_kind(nullptr), m_storedState(nullptr), m_widgetValue(nullptr) {}

KvWidget::~KvWidget() {
    dropWidget();
    KvValueRelease(m_kind);
    KvValueRelease(m_storedState);
}

bool KvWidget::visitSelf(KvObjectVisitor *visitor) { return visitor->onWidget(this); }

// A pending "internal" timer holds the widget value: it goes first, so the
// last reference can go.
void KvWidget::dropWidget() {
    KvValueRef widget = m_widgetValue;
    if (widget == nullptr)
        return;
    // Cleared before the timer is cancelled and the reference released, so code reached from
    // either step finds no live widget.
    m_widgetValue = nullptr;
    if (KvWidgetKernel *kernel = KvWidgetGetKernel(widget))
        kernel->cancelTimer();
    KvValueRelease(widget);
}

// Borrows both arguments and retains what it keeps. The control must have no live widget yet,
// because the new one is stored without releasing an earlier one.
void KvWidget::bind(KvNameRef kind, KvValueRef state) {
    KvScriptSetWidgetHooks(KvWidgetEnterHandler, KvWidgetLeaveHandler);
    if (state == kKvNull)
        state = nullptr;
    KvValueRef widget = nullptr;
    bool bound = KvWidgetCreateRoot(this, kind, widget);
    if (bound) {
        m_widgetValue = widget;
        if (state != nullptr && !KvWidgetGetKernel(widget)->load(state))
            bound = false;
    }
    // Only a control that is already open opens its widget here; otherwise layerAttach() does it.
    // Setting m_attached stops layerAttach() from opening it a second time.
    if (bound && getOpenCount() > 0 && g_widgetEventManager != nullptr) {
        g_widgetEventManager->open(this);
        m_attached = true;
    }
    if (m_kind != kind) {
        KvValueRelease(m_kind);
        m_kind = static_cast<KvNameRef>(KvValueRetain(kind));
    }
    if (bound)
        return;
    KvErrorReset();
    dropWidget();
    // The new state is retained before the old one is released, as the old value may be all that
    // keeps the new one alive. A failed bind without a state clears the stored one.
    if (state != m_storedState) {
        KvValueRef kept = state != nullptr ? KvValueRetain(state) : nullptr;
        KvValueRelease(m_storedState);
        m_storedState = kept;
    }
}

// The caller owns the result. When a live widget fails to save, the result is null; the stored
// state is not used in its place.
KvValueRef KvWidget::takeSaveState() {
    if (m_widgetValue != nullptr) {
        KvValueRef state = nullptr;
        if (KvWidgetGetKernel(m_widgetValue)->save(state))
            return state;
        KvErrorReset();
        return nullptr;
    }
    return m_storedState != nullptr ? KvValueRetain(m_storedState) : nullptr;
}

bool KvWidget::getState(KvExecutionContext &context, KvValueRef &r_state) {
    KvValueRef state = takeSaveState();
    if (state == nullptr || state == kKvNull) {
        KvValueRelease(state);
        state = KvValueRetain(kKvEmptyArray);
    }
    // Conversion replaces the reference in place; after a failure it is still ours to release.
    if (!KvExtensionConvertToScriptType(context, state)) {
        KvValueRelease(state);
        KvExtensionCatchError(context);
        return false;
    }
    r_state = state;
    return true;
}

bool KvWidget::deleteObject() {
    if (!KvControl::deleteObject())
        return false;
    // Dropped only once the base has agreed, so a refused delete leaves the widget live.
    dropWidget();
    return true;
}

bool KvWidget::deleteKeepingState() {
    // Taken before the delete, because deleteObject() drops the live widget that supplies it. A
    // state already stored is left as it is, without asking the widget.
    KvAutoValue taken(m_storedState == nullptr ? takeSaveState() : nullptr);
    if (!deleteObject())
        return false;
    if (taken.Get() != nullptr) {
        KvValueRelease(m_storedState);
        m_storedState = taken.Take();
    }
    return true;
}

void KvWidget::undo(KvUndoRecord &x_record) {
    KvControl::undo(x_record);
    if (x_record.kind != kKvUndoKindReinserted || m_widgetValue != nullptr || m_kind == nullptr)
        return;
    // The references move out of the members into locals, which release them on return; bind()
    // retains the kind again, and the state too if binding fails.
    KvAutoValue kind(m_kind);
    KvAutoValue state(m_storedState);
    m_kind = nullptr;
    m_storedState = nullptr;
    bind(static_cast<KvNameRef>(kind.Get()), state.Get());
}

KvControl *KvWidget::clone(bool place, uint32_t placement, bool invisible) {
    KvWidget *copy = new (std::nothrow) KvWidget(*this);
    if (copy == nullptr)
        return nullptr;
    // Placed before binding, so that bind() sees the copy's open count after placement and can
    // open its widget at once.
    if (place)
        copy->finishCreation(placement, invisible);
    KvAutoValue state(takeSaveState());
    if (m_kind != nullptr)
        copy->bind(m_kind, state.Get());
    return copy;
}

KvIoStatus KvWidget::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                          KvStackFileContext &context) {
    // Older formats have no widget record: the widget is left out.
    if (version < 8000)
        return kKvIoStatusNormal;
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagWidget, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteName(m_kind != nullptr ? m_kind : kKvEmptyName, handle, true, 2);
    if (status == kKvIoStatusNormal) {
        // A missing state is written as the null value, which bind() turns back into no state on
        // load.
        KvAutoValue state(takeSaveState());
        status = KvIoWriteValue(state.Get() != nullptr ? state.Get() : kKvNull, handle);
    }
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

KvIoStatus KvWidget::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    KvAutoName kind;
    if ((status = KvIoReadName(kind.OutRef(), handle, true, 2, context.read)) != kKvIoStatusNormal)
        return status;
    KvAutoValue state;
    if ((status = KvIoReadValue(state.OutRef(), handle, context.read)) != kKvIoStatusNormal)
        return status;
    // A module that cannot be bound does not fail the load: bind() reports nothing, and the custom
    // properties that follow are still read.
    bind(kind.Get(), state.Get());
    return loadCustomProperties(handle, version, context);
}
