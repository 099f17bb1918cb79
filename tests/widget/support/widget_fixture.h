// The widget suites' fixture: the module runtime with the test widget
// modules, the canvas and widget libraries, the widget hooks (installed here,
// as the widget control would), a display device on a hand-moved clock, and
// a stack whose card holds widget controls that stand as hosts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/native_layer.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_lookup.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_std_string.h"
#include "modules/canvas/kv_canvas.h"
#include "modules/widget/kv_widget_kernel.h"
#include "modules/widget/widget_kernels.h"
#include "tests/support/control_edit_support.h"
#include "tests/widget/support/widget_recorder.h"
#include "tools/module/module_text.h"

// A widget control whose open count, native layer and tool the test sets.
class TestHost : public KvWidget {
public:
    uint32_t getEffectiveTool() override { return tool; }
    void setOpenCount(uint32_t count) { m_openCount = count; }
    void setLayer(KvNativeLayer *layer) { m_nativeLayer = layer; }
    // The control's own root widget, as binding would leave it.
    void adopt(KvValueRef widget) {
        KvValueRelease(m_widgetValue);
        m_widgetValue = KvValueRetain(widget);
    }
    // A listener watches the control; answers whether it was told of a change.
    void listen() { m_listenerFlags = 1; }
    bool takeChanged() {
        bool changed = (m_listenerFlags & 2) != 0;
        m_listenerFlags &= uint8_t(~2);
        return changed;
    }
    uint32_t tool = kKvToolBrowse;
};

// A native layer that logs its calls into the widget notes' event list.
class TestLayer : public KvNativeLayer {
public:
    explicit TestLayer(KvObject *control) : KvNativeLayer(control) {}
    void *getNativeView() override { return this; }
    std::vector<std::string> calls;

protected:
    void doAttach() override { Note("layer attach"); }
    void doDetach() override { Note("layer detach"); }
    bool doPaint(void *) override {
        Note("layer paint");
        return true;
    }
    bool doSetVisible(bool) override { return true; }
    bool doSetGeometry(const KvRectangle &) override { return true; }
    bool doSetViewportGeometry(const KvRectangle &) override { return true; }
    bool doRelayer() override { return true; }

private:
    static void Note(const char *event) { WidgetNotes().push_back({"layer", event, "", 0, 0, "", ""}); }
};

class WidgetFixture : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        WidgetRecorderReset();
        g_screen = new KvScreen(TestClock);
        ASSERT_TRUE(KvScriptInitialize());
        ASSERT_TRUE(KvCanvasModuleInitialize());
        ASSERT_TRUE(KvWidgetModuleInitialize());
        loadModules();
        KvScriptSetWidgetHooks(KvWidgetEnterHandler, KvWidgetLeaveHandler);
        stack = new KvStack();
        stack->setNameFromCString("Widgets");
        stack->setOwner(&end);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        KvObjectHandleAssign(g_defaultStack, stack);
    }
    void TearDown() override {
        m_widgets.clear();
        delete g_screen;
        g_screen = nullptr;
        delete stack;
        KvScriptSetWidgetHooks(nullptr, nullptr);
        WidgetRecorderReset();
        KvScriptReleaseModuleArray(m_modules, m_moduleCount);
        KvWidgetModuleFinalize();
        KvCanvasModuleFinalize();
        KvScriptFinalize();
        EXPECT_EQ(g_noScriptAccessCount, 0);
        EXPECT_EQ(g_currentWidget, nullptr);
        ObjectModelTest::TearDown();
        KvEngineResetGlobals();
    }

    void loadModules() {
        std::ifstream in(HALVEX_WIDGET_MODULES);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(KvModuleAssemble(text, "widget_modules.hma", bytes, error)) << error;
        KvAutoData data;
        ASSERT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        ASSERT_TRUE(KvScriptCreateModulesFromData(data, m_modules, m_moduleCount));
    }

    // A widget control on the card, open unless told otherwise.
    TestHost *host(const char *name, KvRectangle rect = {10, 20, 100, 50}, bool open = true) {
        auto *control = new TestHost();
        control->setNameFromCString(name);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        control->applyRect(rect);
        control->setOpenCount(open ? 1 : 0);
        return control;
    }
    // A root widget of the host, named for the notes; the fixture holds it.
    KvWidgetKernel *root(const char *name, TestHost *control, const char *kind = "test.recorder") {
        KvValueRef widget = nullptr;
        if (!KvWidgetCreateRoot(control, KvNAME(kind), widget))
            return nullptr;
        return hold(name, widget);
    }
    KvWidgetKernel *child(const char *name, const char *kind = "test.recorder") {
        KvValueRef widget = nullptr;
        if (!KvWidgetCreateChild(KvNAME(kind), widget))
            return nullptr;
        return hold(name, widget);
    }
    KvWidgetKernel *hold(const char *name, KvValueRef widget) {
        WidgetNames()[widget] = name;
        m_widgets.emplace_back(widget);
        return KvWidgetGetKernel(widget);
    }
    // Lets go of the fixture's reference to the widget.
    void drop(KvWidgetKernel *kernel) {
        for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it)
            if (it->Get() == kernel->getValue()) {
                m_widgets.erase(it);
                return;
            }
    }
    static void reply(const std::string &key, KvValueRef value) {
        WidgetReplies()[key].value = KvValueRetain(value);
    }
    static void fail(const std::string &key) { WidgetReplies()[key].fail = true; }
    static std::string pendingMessage() {
        KvAutoError error;
        if (!KvErrorCatch(error.OutRef()) || error.Get() == nullptr)
            return "";
        return KvStringToStdUtf8(KvErrorGetMessage(error));
    }
    // The pending "errorDialog" messages' first parameters.
    static std::vector<std::string> errorDialogs() {
        std::vector<std::string> texts;
        KvPendingMessageList &list = g_screen->getPendingMessages();
        for (uint32_t i = 0; i < list.count(); i++)
            if (list.at(i).message == g_errorDialogName && list.at(i).parameters != nullptr)
                texts.push_back(TextOf(list.at(i).parameters->value));
        return texts;
    }
    // Entries of the "internal" timer message.
    static uint32_t internalTimers(double *r_due = nullptr) {
        uint32_t found = 0;
        KvPendingMessageList &list = g_screen->getPendingMessages();
        for (uint32_t i = 0; i < list.count(); i++)
            if (list.at(i).message == g_internalName) {
                found += 1;
                if (r_due != nullptr)
                    *r_due = list.at(i).time;
            }
        return found;
    }
    static std::vector<std::string> events() { return WidgetNoteEvents(); }
    static void clearNotes() { WidgetNotes().clear(); }

    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    MessageLog end;

private:
    std::vector<KvAutoValue> m_widgets;
    KvScriptModuleRef *m_modules = nullptr;
    uint32_t m_moduleCount = 0;
};
