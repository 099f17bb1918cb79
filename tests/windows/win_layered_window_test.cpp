// halvex-win's stack windows becoming layered: a shown opaque window whose
// blend level drops below 100 is replaced by a layered window at the same
// place and in the same place of the z-order, which takes over the stack
// (its input), its drop target and its native layers, and shows blended on
// the composed screen; the old window is gone.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/native_layer.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card.h"
#include "platform/windows/engine/win_stack_windows.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_ole_data_object.h"
#include "platform/windows/standin/win_ole_drag.h"
#include "tests/support/win_engine_test_support.h"

namespace {

const char kScript[] =
    "script \"layered\"\n"
    "on openStack\n"
    "  global gNative\n"
    "  set the rect of this stack to 100,100,400,300\n"
    "  set the backgroundColor of this card to \"220,40,40\"\n"
    "  create button \"Native\"\n"
    "  set the rect of button \"Native\" to 10,20,60,50\n"
    "  put empty & the id of button \"Native\" into gNative\n"
    "  show this stack\n"
    "end openStack\n"
    "on mouseUp\n  global gLog\n  put \"up\" & return after gLog\nend mouseUp\n"
    "on dragMove\n  global gLog\n  put \"over\" && the dragData[\"text\"] & return after gLog\n"
    "  set the dragAction to \"copy\"\nend dragMove\n";

class WinLayeredWindowTest : public WinEngineTest {
protected:
    // The engine with halvex-win's own stack windows.
    bool startWithStackWindows(const std::string &script) {
        g_stackWindowPlatform = KvWinStackWindowsGet();
        m_started = KvTestStartEngineOnScript(script, "halvex-win-layered", "C:\\halvex\\halvex-win.exe", m_path);
        return m_started;
    }
    static KvControl *native() {
        auto *card = static_cast<KvCard *>(mainStack()->getCurrentCard());
        return card->getChildById(uint32_t(std::stoul(ScriptGlobalText("gNative"))), kKvObjectTypeAnyControl, 0);
    }
    // The place among the shown top-level windows, topmost 0.
    static size_t depthOf(HWND window) {
        std::vector<HWND> order;
        for (HWND shown : KvStandinWindowsInZOrder())
            if (GetParent(shown) == nullptr && IsWindowVisible(shown))
                order.push_back(shown);
        return size_t(std::find(order.begin(), order.end(), window) - order.begin());
    }
    static POINT screenPoint(HWND window, LONG x, LONG y) {
        POINT point{x, y};
        ClientToScreen(window, &point);
        return point;
    }
    // The composed screen's pixel at a screen point.
    static uint32_t screenPixel(POINT point) {
        HDC screen = GetDC(nullptr);
        KvStandinDcPixels pixels;
        uint32_t pixel = 0;
        if (KvStandinDcPixelsOf(screen, pixels))
            pixel = pixels.pixels[size_t(point.y - pixels.originY) * pixels.strideWords + size_t(point.x - pixels.originX)];
        ReleaseDC(nullptr, screen);
        return pixel;
    }
};

IDataObject *TextObject(const std::string &text) {
    KvStandinTransferEntry entry;
    entry.format = CF_TEXT;
    entry.bytes.assign(text.begin(), text.end());
    entry.bytes.push_back(0);
    return KvStandinDataObject::create({entry});
}

LRESULT ViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(WinLayeredWindowTest, ABlendLevelBelow100ReplacesAShownWindowByALayeredOneInItsPlace) {
    WNDCLASSA view{0, ViewProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "LayeredTestView"};
    RegisterClassA(&view);
    ASSERT_TRUE(startWithStackWindows(kScript));
    pump();
    HWND old = window();
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(IsWindowVisible(old));
    EXPECT_EQ(GetWindowLongA(old, GWL_EXSTYLE) & LONG(WS_EX_LAYERED), 0);
    RECT placed{};
    GetWindowRect(old, &placed);
    POINT middle = screenPoint(old, 150, 100);
    EXPECT_EQ(screenPixel(middle) & 0xFFFFFF, 0xDC2828u);

    // A native view in its container, and another program's window above.
    HWND viewWindow = CreateWindowExA(0, "LayeredTestView", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                      nullptr);
    ASSERT_TRUE(native()->setNativeLayer(viewWindow));
    HWND container = GetParent(viewWindow);
    ASSERT_EQ(GetParent(container), old);
    HWND other = CreateWindowExW(0, u"KvWinClassW", u"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOWNA);
    SetWindowPos(other, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_EQ(depthOf(other) + 1, depthOf(old));

    mainStack()->setBlendLevel(50);
    pump();
    HWND made = window();
    ASSERT_NE(made, old);
    EXPECT_FALSE(IsWindow(old));
    EXPECT_TRUE(IsWindowVisible(made));
    EXPECT_NE(GetWindowLongA(made, GWL_EXSTYLE) & LONG(WS_EX_LAYERED), 0);
    BYTE alpha = 0;
    EXPECT_TRUE(KvStandinWindowLayeredShown(made, alpha));
    EXPECT_EQ(alpha, 127);
    RECT now{};
    GetWindowRect(made, &now);
    EXPECT_EQ(now.left, placed.left);
    EXPECT_EQ(now.top, placed.top);
    EXPECT_EQ(now.right, placed.right);
    EXPECT_EQ(now.bottom, placed.bottom);
    EXPECT_EQ(depthOf(other) + 1, depthOf(made));
    // Painted and blended over the black desktop.
    EXPECT_EQ(screenPixel(middle), 0xFF000000u | (220u * 127 / 255) << 16 | (40u * 127 / 255) << 8 |
                                       (40u * 127 / 255));

    // The native layer moved in, still shown.
    EXPECT_EQ(GetParent(viewWindow), container);
    EXPECT_EQ(GetParent(container), made);
    EXPECT_TRUE(IsWindowVisible(container));
    EXPECT_TRUE(IsWindowVisible(viewWindow));

    // Input and drops of the new window reach the stack.
    PostMessageW(made, WM_LBUTTONDOWN, MK_LBUTTON, at(150, 100));
    PostMessageW(made, WM_LBUTTONUP, 0, at(150, 100));
    pump();
    EXPECT_EQ(log(), "up\n");
    IDropTarget *target = KvStandinDropTargetOf(made);
    ASSERT_NE(target, nullptr);
    IDataObject *object = TextObject("still");
    POINT inside = screenPoint(made, 150, 100);
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(object, 0, POINTL{inside.x, inside.y}, &effect);
    effect = DROPEFFECT_COPY;
    target->DragOver(0, POINTL{inside.x, inside.y}, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(object, 0, POINTL{inside.x, inside.y}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    // The drop at the point of the last move moves nothing more.
    EXPECT_EQ(log(), "over still\n");
    object->Release();

    // Back to opaque in place: the same window loses its layered style.
    mainStack()->setBlendLevel(0);
    pump();
    EXPECT_EQ(window(), made);
    EXPECT_EQ(GetWindowLongA(made, GWL_EXSTYLE) & LONG(WS_EX_LAYERED), 0);
    ASSERT_TRUE(native()->setNativeLayer(nullptr));
    DestroyWindow(viewWindow);
    DestroyWindow(other);
}

TEST_F(WinLayeredWindowTest, AHiddenWindowBecomesLayeredInPlace) {
    ASSERT_TRUE(startWithStackWindows(kScript));
    pump();
    HWND shown = window();
    ShowWindow(shown, SW_HIDE);
    mainStack()->setBlendLevel(30);
    mainStack()->prepareForRedraw();
    EXPECT_EQ(window(), shown);
    EXPECT_NE(GetWindowLongA(shown, GWL_EXSTYLE) & LONG(WS_EX_LAYERED), 0);
    EXPECT_NE(KvStandinDropTargetOf(shown), nullptr);
}

} // namespace
