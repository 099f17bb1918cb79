// The widget module's operations on widgets: the current one, its host as
// a script object and its target, making and placing children, and the properties, geometry,
// enabled state, annotations and native layers of a widget the current
// one may touch. A root widget's geometry and enabled state are its host's:
// the setters leave them alone, the getters read them.
#include "engine/core/native_layer.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/canvas/kv_canvas.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/widget/kv_widget_module.h"
#include "modules/widget/widget_event_manager.h"
#include "modules/widget/widget_kernels.h"
#include "modules/widget/widget_module_access.h"

namespace {

// Null has two meanings here: the widget was refused, with an error thrown, or it is a root, with
// no error. The setters built on this therefore pass over a root in silence.
KvWidgetChildKernel *ChildOf(KvCustomValueRef widget) {
    KvWidgetKernel *kernel = KvWidgetModuleAccessible(widget);
    return kernel != nullptr ? kernel->asChild() : nullptr;
}

// The new frame is worked out from the present one by the given function, so width and height
// share one path and both end in setFrame with its test for an equal frame.
void SetFrame(KvCustomValueRef widget, KvGRectangle (*change)(KvGRectangle, float), float value) {
    if (KvWidgetChildKernel *child = ChildOf(widget))
        child->setFrame(change(child->getFrame(), value));
}

// The horizontal centre stays put: x 10 and width 20 have their centre at 20, so a width of 30
// moves x to 20 - 15 = 5.
KvGRectangle Widened(KvGRectangle f, float width) {
    return KvGRectangle{f.x + f.width * 0.5f - width * 0.5f, f.y, width, f.height};
}

// The vertical centre stays put: y 0 and height 10 have their centre at 5, so a height of 4 moves
// y to 5 - 2 = 3.
KvGRectangle Heightened(KvGRectangle f, float height) {
    return KvGRectangle{f.x, f.y + f.height * 0.5f - height * 0.5f, f.width, height};
}

void SetDisabled(KvCustomValueRef widget, bool disabled) {
    if (KvWidgetChildKernel *child = ChildOf(widget))
        child->setDisabled(disabled);
}

// Takes a null kernel so that callers can pass the result of an access check straight in. A
// refused widget then does nothing more, and the error already thrown stands.
KvWidget *HostOf(KvWidgetKernel *kernel) {
    return kernel != nullptr ? kernel->getHost() : nullptr;
}

// This is the engine's layer object, which holds the render setting; GetNativeLayer hands out the
// platform view instead. Children reach their root's host through getHost, so they share its
// layer.
KvNativeLayer *LayerOf(KvWidgetKernel *kernel) {
    KvWidget *host = HostOf(kernel);
    return host != nullptr ? host->getNativeLayer() : nullptr;
}

// Without a host r_layer is not written, so the caller's initial value is what script sees.
void GetNativeLayer(KvWidgetKernel *kernel, void *&r_layer) {
    if (KvWidget *host = HostOf(kernel))
        r_layer = host->getNativeView();
}

// A view the platform cannot wrap is refused, the old layer kept.
void SetNativeLayer(KvWidgetKernel *kernel, void *view) {
    KvWidget *host = HostOf(kernel);
    // Having no host is passed over quietly; only a host that refuses the view raises the error.
    if (host != nullptr && !host->setNativeLayer(view))
        KvErrorThrowGeneric(KvSTR("the native layer could not be made"));
}

// With no layer r_enabled keeps the value the caller gave it.
void GetCanRender(KvWidgetKernel *kernel, bool &r_enabled) {
    if (KvNativeLayer *layer = LayerOf(kernel))
        r_enabled = layer->getCanRenderToContext();
}

void SetCanRender(KvWidgetKernel *kernel, bool enabled) {
    if (KvNativeLayer *layer = LayerOf(kernel))
        layer->setCanRenderToContext(enabled);
}

void GetStackView(KvWidgetKernel *kernel, void *&r_view) {
    KvWidget *host = HostOf(kernel);
    KvStack *stack = host != nullptr ? dynamic_cast<KvStack *>(host->getStack()) : nullptr;
    // The stack must have a window, as 0 stands for none, before the screen is asked for its view.
    // In every other case r_view is left alone.
    if (stack != nullptr && g_screen != nullptr && stack->getWindow() != 0)
        r_view = g_screen->getWindowNativeView(stack->getWindow());
}

void GetDisplay(KvWidgetKernel *kernel, void *&r_display) {
    void *display = nullptr;
    // The kernel only proves that the access check passed; the display belongs to the screen, not
    // to the widget. The local variable keeps a failed call from touching r_display.
    if (kernel != nullptr && g_screen != nullptr && g_screen->getNativeDisplayHandle(display))
        r_display = display;
}

} // namespace

void KvWidgetGetMyScriptObject(KvCustomValueRef &r_object) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr)
        return;
    // The script object stands for the host control, which only a root represents directly. A
    // child would reach the same control through its owners, so it is refused here.
    if (!current->isRoot()) {
        KvNamedErrorThrow(kKvWidgetNoCurrentWidgetErrorTypeInfo);
        return;
    }
    KvEngineScriptObjectCreate(current->getHost(), 0, r_object);
}

void KvWidgetEvalThisWidget(KvCustomValueRef &r_me) {
    // Retained because the value belongs to the kernel, while the reference in r_me is the
    // caller's to release.
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        r_me = static_cast<KvCustomValueRef>(KvValueRetain(current->getValue()));
}

void KvWidgetEvalTheTarget(KvCustomValueRef &r_target) {
    // The current widget is asked for first, so calling this outside a widget throws, whereas
    // having no event manager or no target just leaves r_target unset.
    if (KvWidgetModuleCurrent() == nullptr || g_widgetEventManager == nullptr)
        return;
    if (KvValueRef target = g_widgetEventManager->getTarget())
        r_target = static_cast<KvCustomValueRef>(KvValueRetain(target));
}

void KvWidgetEvalMyChildren(KvProperListRef &r_children) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->getChildren(r_children);
}

void KvWidgetEvalANewWidget(KvStringRef pKind, KvCustomValueRef &r_widget) {
    // The holder releases the name on every path out. A name that could not be made is null and
    // stops the creation below.
    KvAutoName kind(KvWidgetModuleNameOf(pKind));
    KvValueRef widget = nullptr;
    if (kind.Get() != nullptr && KvWidgetCreateChild(kind, widget))
        r_widget = static_cast<KvCustomValueRef>(widget);
}

void KvWidgetExecPlaceWidget(KvCustomValueRef pWidget) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->placeChild(pWidget, nullptr, false);
}

void KvWidgetExecPlaceWidgetAt(KvCustomValueRef pChild, bool pAtBottom) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->placeChild(pChild, nullptr, pAtBottom);
}

void KvWidgetExecPlaceWidgetRelative(KvCustomValueRef pChild, KvBooleanRef pIsBelow, KvCustomValueRef pOtherChild) {
    // The third argument of placeChild is read together with the second: beside another child it
    // means below that child, and with none it means at the bottom. Any pIsBelow other than
    // kKvTrue counts as false.
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->placeChild(pChild, pOtherChild, pIsBelow == kKvTrue);
}

void KvWidgetExecUnplaceWidget(KvCustomValueRef pWidget) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->unplaceChild(pWidget);
}

void KvWidgetGetPropertyOfWidget(KvStringRef pName, KvCustomValueRef pWidget, KvValueRef &r_value) {
    KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget);
    // The name is made only once the widget has passed the check. A refused widget thus raises one
    // error, and a name that exists proves that kernel is not null.
    KvAutoName name(kernel != nullptr ? KvWidgetModuleNameOf(pName) : nullptr);
    if (name.Get() != nullptr)
        kernel->getProperty(name, r_value);
}

void KvWidgetSetPropertyOfWidget(KvValueRef pValue, KvStringRef pName, KvCustomValueRef pWidget) {
    KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget);
    KvAutoName name(kernel != nullptr ? KvWidgetModuleNameOf(pName) : nullptr);
    // Script values are not handed on as null pointers: a missing value is replaced by kKvNull.
    if (name.Get() != nullptr)
        kernel->setProperty(name, pValue != nullptr ? pValue : kKvNull);
}

void KvWidgetGetRectangleOfWidget(KvCustomValueRef pWidget, KvCanvasRectangleRef &r_rect) {
    // The frame comes from the kernel, so a child answers with its own stored frame and a root
    // with its host's rectangle.
    if (KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget))
        KvCanvasRectangleCreateWithGRectangle(kernel->getFrame(), r_rect);
}

void KvWidgetSetRectangleOfWidget(KvCanvasRectangleRef pRect, KvCustomValueRef pWidget) {
    // ChildOf runs the access check, so a refused widget throws before its frame is touched, and a
    // root's rectangle stays with its host.
    if (KvWidgetChildKernel *child = ChildOf(pWidget))
        child->setFrame(KvCanvasRectangleGetGRectangle(pRect));
}

void KvWidgetGetWidthOfWidget(KvCustomValueRef pWidget, float &r_width) {
    if (KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget))
        r_width = kernel->getFrame().width;
}

void KvWidgetSetWidthOfWidget(float pWidth, KvCustomValueRef pWidget) {
    // Goes through Widened, so the widget grows or shrinks on both sides and its location does not
    // move.
    SetFrame(pWidget, Widened, pWidth);
}

void KvWidgetGetHeightOfWidget(KvCustomValueRef pWidget, float &r_height) {
    if (KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget))
        r_height = kernel->getFrame().height;
}

void KvWidgetSetHeightOfWidget(float pHeight, KvCustomValueRef pWidget) {
    // Goes through Heightened, so top and bottom move by equal amounts.
    SetFrame(pWidget, Heightened, pHeight);
}

void KvWidgetGetLocationOfWidget(KvCustomValueRef pWidget, KvCanvasPointRef &r_location) {
    if (KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget)) {
        KvGRectangle f = kernel->getFrame();
        // The location is the centre, not the corner: a frame at 10, 20 of size 30 by 40 has its
        // location at 25, 40.
        KvCanvasPointCreateWithGPoint(KvGPoint{f.x + f.width * 0.5f, f.y + f.height * 0.5f}, r_location);
    }
}

void KvWidgetSetLocationOfWidget(KvCanvasPointRef pLocation, KvCustomValueRef pWidget) {
    if (KvWidgetChildKernel *child = ChildOf(pWidget)) {
        KvGRectangle f = child->getFrame();
        KvGPoint at = KvCanvasPointGetGPoint(pLocation);
        // The reverse of the getter: a centre of 25, 40 with size 30 by 40 gives x 25 - 15 = 10
        // and y 40 - 20 = 20. The size is kept.
        child->setFrame(KvGRectangle{at.x - f.width * 0.5f, at.y - f.height * 0.5f, f.width, f.height});
    }
}

void KvWidgetGetEnabledOfWidget(KvCustomValueRef pWidget, bool &r_enabled) {
    // Enabled is not stored anywhere; it is the opposite of the kernel's disabled state.
    if (KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget))
        r_enabled = !kernel->getDisabled();
}

void KvWidgetSetEnabledOfWidget(KvBooleanRef pEnabled, KvCustomValueRef pWidget) {
    // Compared with the one true value, so anything else, null included, disables the widget.
    SetDisabled(pWidget, pEnabled != kKvTrue);
}

void KvWidgetGetDisabledOfWidget(KvCustomValueRef pWidget, bool &r_disabled) {
    if (KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget))
        r_disabled = kernel->getDisabled();
}

void KvWidgetSetDisabledOfWidget(KvBooleanRef pDisabled, KvCustomValueRef pWidget) {
    // The same test without the negation: here anything other than kKvTrue enables the widget.
    SetDisabled(pWidget, pDisabled == kKvTrue);
}

void KvWidgetGetAnnotationOfWidget(KvStringRef pName, KvCustomValueRef pWidget, KvValueRef &r_value) {
    KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget);
    KvAutoName name(kernel != nullptr ? KvWidgetModuleNameOf(pName) : nullptr);
    KvValueRef value = nullptr;
    // The kernel keeps its own reference, so the value is retained for the caller. A lookup that
    // succeeds without a value is answered with kKvNull rather than a null pointer.
    if (name.Get() != nullptr && kernel->getAnnotation(name, value))
        r_value = KvValueRetain(value != nullptr ? value : kKvNull);
}

void KvWidgetSetAnnotationOfWidget(KvValueRef pValue, KvStringRef pName, KvCustomValueRef pWidget) {
    KvWidgetKernel *kernel = KvWidgetModuleAccessible(pWidget);
    KvAutoName name(kernel != nullptr ? KvWidgetModuleNameOf(pName) : nullptr);
    // A null pValue is passed on as it is, where the property setter would put kKvNull in its
    // place.
    if (name.Get() != nullptr)
        kernel->setAnnotation(name, pValue);
}

void KvWidgetGetNativeLayerOfWidget(KvCustomValueRef pWidget, void *&r_nativeLayer) {
    // The forms that name a widget use the owner check of KvWidgetModuleAccessible, then share
    // their helper with the matching "My" form.
    GetNativeLayer(KvWidgetModuleAccessible(pWidget), r_nativeLayer);
}

void KvWidgetSetNativeLayerOfWidget(void *pNativeLayer, KvCustomValueRef pWidget) {
    SetNativeLayer(KvWidgetModuleAccessible(pWidget), pNativeLayer);
}

void KvWidgetGetStackNativeViewOfWidget(KvCustomValueRef pWidget, void *&r_nativeView) {
    GetStackView(KvWidgetModuleAccessible(pWidget), r_nativeView);
}

void KvWidgetGetStackNativeDisplayOfWidget(KvCustomValueRef pWidget, void *&r_display) {
    // The check still runs although the answer does not depend on which widget is named.
    GetDisplay(KvWidgetModuleAccessible(pWidget), r_display);
}

void KvWidgetGetNativeLayerCanRenderToContext(KvCustomValueRef pWidget, bool &r_enabled) {
    GetCanRender(KvWidgetModuleAccessible(pWidget), r_enabled);
}

void KvWidgetSetNativeLayerCanRenderToContext(KvBooleanRef pEnabled, KvCustomValueRef pWidget) {
    // Only kKvTrue turns rendering on; this form takes a boolean value, while the "My" form below
    // gets a plain bool.
    SetCanRender(KvWidgetModuleAccessible(pWidget), pEnabled == kKvTrue);
}

void KvWidgetGetMyNativeLayer(void *&r_nativeLayer) {
    // The "My" forms ask for the current root. When the current widget is a placed child the error
    // is already thrown, and the null kernel makes the helper do nothing.
    GetNativeLayer(KvWidgetModuleCurrentRoot(), r_nativeLayer);
}

void KvWidgetSetMyNativeLayer(void *pNativeLayer) {
    // The view goes to the host control itself, so a refusal by the platform is reported by the
    // helper in the same way as for a named widget.
    SetNativeLayer(KvWidgetModuleCurrentRoot(), pNativeLayer);
}

void KvWidgetGetMyStackNativeView(void *&r_nativeView) {
    GetStackView(KvWidgetModuleCurrentRoot(), r_nativeView);
}

void KvWidgetGetMyStackNativeDisplay(void *&r_display) {
    GetDisplay(KvWidgetModuleCurrentRoot(), r_display);
}

void KvWidgetGetMyNativeLayerCanRenderToContext(bool &r_enabled) {
    GetCanRender(KvWidgetModuleCurrentRoot(), r_enabled);
}

void KvWidgetSetMyNativeLayerCanRenderToContext(bool pEnabled) {
    // Has no effect while the host has no native layer, since the setting lives on the layer.
    SetCanRender(KvWidgetModuleCurrentRoot(), pEnabled);
}
