// The two kinds of widget kernel: a root held by its widget control, and a
// child placed in another widget.
#pragma once

#include "engine/objects/model/object_handle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "modules/widget/kv_widget_kernel.h"

class KvWidgetRootKernel : public KvWidgetKernel {
public:
    explicit KvWidgetRootKernel(KvWidget *host);
    ~KvWidgetRootKernel() override;

    bool isRoot() const override { return true; }
    KvWidget *getHost() override;
    KvValueRef getOwner() override { return nullptr; }
    KvGRectangle getFrame() override;
    bool getDisabled() override;
    bool copyFont(KvFont *&r_font) override;
    void redrawRect(const KvGRectangle *rectangle) override;

private:
    KvObjectHandle *m_host = nullptr;
};

class KvWidgetChildKernel : public KvWidgetKernel {
public:
    bool isRoot() const override { return false; }
    KvWidget *getHost() override;
    KvValueRef getOwner() override { return m_owner; }
    KvGRectangle getFrame() override { return m_frame; }
    bool getDisabled() override { return m_disabled; }
    bool copyFont(KvFont *&r_font) override;
    KvWidgetChildKernel *asChild() override { return this; }
    void redrawRect(const KvGRectangle *rectangle) override;

    // The owner is not retained: the owner's children list holds the child.
    void setOwner(KvValueRef owner) { m_owner = owner; }
    // An equal frame changes nothing; another one sends OnGeometryChanged.
    bool setFrame(const KvGRectangle &frame);
    // A change sends OnParentPropertyChanged over the subtree.
    bool setDisabled(bool disabled);

private:
    KvGRectangle m_frame = {0, 0, 0, 0};
    KvValueRef m_owner = nullptr;
    bool m_disabled = false;
};

// Wraps the kernel (taken over) in a new widget value.
bool KvWidgetValueCreate(KvWidgetKernel *kernel, KvValueRef &r_widget);
