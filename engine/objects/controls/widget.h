// The widget control: a control whose look and behaviour come from a widget
// module. It records which module it shows (its kind), keeps the module's
// state while no live widget exists, and hands drawing, input and
// notifications to its root widget through the widget event manager. A
// widget whose module is missing keeps kind and state, draws a placeholder
// and saves them back unchanged.
#pragma once

#include "engine/objects/controls/control.h"

extern const KvPropertyTable kKvWidgetPropertyTable;

class KvWidget : public KvControl {
public:
    KvWidget();
    // Nothing of the source's kind, state or instance is copied.
    KvWidget(const KvWidget &source);
    ~KvWidget() override;

    uint32_t getType() override { return kKvObjectTypeWidget; }
    const char *getTypeString() override { return "widget"; }
    const KvPropertyTable *getPropertyTable() override { return &kKvWidgetPropertyTable; }
    bool visitSelf(KvObjectVisitor *visitor) override;
    uint32_t getMinimumStackFileVersion() override { return 8000; }

    // --- binding and state (widget.cpp) ---
    // The kind is kept whatever happens; a kind that is not loaded, or a
    // failing OnCreate or OnLoad, leaves the control unbound with the state
    // stored. No error reaches the caller.
    void bind(KvNameRef kind, KvValueRef state);
    KvNameRef getKindName() const { return m_kind; }
    KvValueRef getStoredState() const { return m_storedState; }
    KvValueRef getWidgetValue() const { return m_widgetValue; }
    bool hasLiveWidget() const { return m_widgetValue != nullptr; }
    // For export: the live OnSave result, else the stored state, else the
    // empty array, as a script value. A failure is caught into the context.
    bool getState(KvExecutionContext &context, KvValueRef &r_state);
    // A delete that can be undone keeps the widget's state.
    bool deleteKeepingState();
    bool deleteObject() override;
    void undo(KvUndoRecord &x_record) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;

    // --- input and notifications (widget_events.cpp) ---
    // Browse (1) or help (10) is the effective tool.
    bool receivesEvents();
    void setMouseControl(bool on);
    bool isOnSelectionHandle(int32_t x, int32_t y);
    void focusIn() override;
    void focusOut() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    bool mouseMove(int32_t x, int32_t y) override;
    void mouseLeave() override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool release) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    void layerToolChanged(uint32_t tool) override;
    void layerRelayered() override;
    void layerVisibilityChanged(bool visible) override;
    void layerGeometryChanged() override;
    void layerAttach() override;
    void layerDetach() override;
    void parentPropertyChanged() override;
    void setNameProperty(KvExecutionContext &context, KvStringRef value) override;
    void setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled) override;
    void setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) override;
    KvControl *hitTest(int32_t x, int32_t y) override;

    // --- properties (widget_properties.cpp) ---
    bool getProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                     bool effective, KvTaggedValue &r_value) override;
    bool setProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                     bool effective, const KvTaggedValue &value) override;
    bool getCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, uint32_t pathLength,
                           KvTaggedValue &r_value, KvValueRef elementKey = nullptr) override;
    bool setCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, uint32_t pathLength,
                           const KvTaggedValue &value, KvValueRef elementKey = nullptr) override;

    // --- drawing (widget_draw.cpp) ---
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;

protected:
    // The live widget's OnSave result, else the stored state, else null
    // (retained).
    KvValueRef takeSaveState();
    void dropWidget();

    KvNameRef m_kind;
    KvValueRef m_storedState;
    KvValueRef m_widgetValue;
    // A group's child hears attach from its group and from its own open.
    bool m_attached = false;
};
