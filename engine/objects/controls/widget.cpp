#include "engine/objects/controls/widget.h"

#include "foundation/kv_value.h"

KvWidget::KvWidget() : m_kind(nullptr), m_storedState(nullptr), m_widgetValue(nullptr) {}

KvWidget::KvWidget(const KvWidget &source)
    : KvControl(source), m_kind(nullptr), m_storedState(nullptr), m_widgetValue(nullptr) {}

KvWidget::~KvWidget() {
    KvValueRelease(m_widgetValue);
    KvValueRelease(m_kind);
    KvValueRelease(m_storedState);
}

bool KvWidget::visitSelf(KvObjectVisitor *visitor) { return visitor->onWidget(this); }
