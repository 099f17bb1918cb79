// The stack a popup widget shows in: one card holding one widget, opened
// as a popup window at a point on the screen, drawn over transparency
// without its card, and closed by a press outside the widget or by the
// widget with its result.
#pragma once

#include "engine/objects/stacks/stack.h"
#include "foundation/kv_base.h"

class KvWidget;

class KvPopupWidgetStack : public KvStack {
public:
    KvPopupWidgetStack();
    ~KvPopupWidgetStack() override;

    uint32_t close() override;
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseDown(uint32_t button) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool isOpaque() const override { return false; }
    void render(KvDrawingContext *context, const KvRectangle &rectangle) override;

    // The widget of the kind with the properties set on it (a known
    // property by its identifier, any other as a custom property); false
    // with the error pending at the first that fails.
    bool createWidget(KvNameRef kind, KvArrayRef properties);
    // The widget's "preferredSize" as two 16-bit sizes; false without one.
    // A value that is no list of two such numbers throws the size format
    // error (r_failed).
    bool getPreferredSize(uint16_t &r_width, uint16_t &r_height, bool &r_failed);
    // Made, sized and opened at the screen location; false when any step
    // fails (an error may be pending).
    bool openAt(KvNameRef kind, const KvPoint &location, KvArrayRef properties);

    KvWidget *getWidget() const;
    // Retained; the null value until a result is given.
    KvValueRef takeResult();
    void setResult(KvValueRef result);

private:
    // A point of the mouse stack (the stack that got the event) in this
    // stack's coordinates.
    KvPoint fromMouseStack(KvPoint point) const;
    bool isMouseOverWidget() const;

    KvObjectHandle *m_widget = nullptr;
    KvValueRef m_result;
};

// The popup widget stack being shown (innermost), or null.
extern KvPopupWidgetStack *g_currentPopupWidgetStack;

// Shows a popup widget of the kind at the global location with the
// properties and waits until it closes: true with its result (retained),
// false when it could not be shown (an error may be pending).
bool KvWidgetPopupRun(KvNameRef kind, const KvPoint &location, KvArrayRef properties, KvValueRef &r_result);
// After a nested popup or popup menu: the current popup widget stack, while
// open, gets the pointer first again.
void KvWidgetPopupRestoreActive(void);
