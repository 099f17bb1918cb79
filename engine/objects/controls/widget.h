// The widget control's shell: which module it shows (its kind), the state
// kept while no live instance exists, and the live instance itself. The
// extension module runtime binds and drives these.
#pragma once

#include "engine/objects/controls/control.h"

class KvWidget : public KvControl {
public:
    KvWidget();
    // Nothing of the source's kind, state or instance is copied.
    KvWidget(const KvWidget &source);
    ~KvWidget() override;

    uint32_t getType() override { return kKvObjectTypeWidget; }
    const char *getTypeString() override { return "widget"; }
    bool visitSelf(KvObjectVisitor *visitor) override;

    KvNameRef getKindName() const { return m_kind; }
    KvValueRef getStoredState() const { return m_storedState; }
    KvValueRef getWidgetValue() const { return m_widgetValue; }
    bool isLive() const { return m_widgetValue != nullptr; }

protected:
    KvNameRef m_kind;
    KvValueRef m_storedState;
    KvValueRef m_widgetValue;
};
