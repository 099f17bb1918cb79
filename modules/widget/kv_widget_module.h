// The widget module's operations: what a widget module's code asks of its
// own widget, its host control, the pointer and touches, its child widgets
// and popups. Each is a foreign handler of "com.ombrelix.widget".
//
// Engine thread only. Failures leave the module's error pending and an out
// value unset ("nothing" to the module); values given back are retained.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_named_error_rows.h"
#include "modules/canvas/kv_canvas.h"

// Declares what a widget module's code can ask for while one of its handlers runs. Operations that
// name no widget work on the current one, and those ending in OfWidget take the widget as an
// argument. Except for the popup openers, an operation returns nothing: its answer comes through a
// reference parameter and its failure shows only as a pending error. A caller must therefore check
// for that error before it reads the answer.
KV_EXPORT extern KvTypeInfoRef kKvWidgetNoCurrentWidgetErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvWidgetSizeFormatErrorTypeInfo;

// Made and released with the widget type (KvWidgetModuleInitialize).
bool KvWidgetErrorTypesCreate(void);
// A start after a stop succeeds, so a release followed by another create is a normal sequence.
void KvWidgetErrorTypesRelease(void);

// --- the current widget ---
KV_API void KvWidgetExecRedrawAll(void);
// A kernel has one timer, so no handle comes back and the cancel below needs no argument.
KV_API void KvWidgetExecScheduleTimerIn(double pTime);
KV_API void KvWidgetExecCancelTimer(void);
// A plain bool has no null to show that it was left unset, so only the pending error tells a
// failure from an answer.
KV_API void KvWidgetEvalInEditMode(bool &r_inEditMode);
KV_API void KvWidgetExecTriggerAll(void);
KV_API void KvWidgetExecTriggerAllInWidget(KvCustomValueRef pWidget);
KV_API void KvWidgetGetMyName(KvStringRef &r_name);
KV_API void KvWidgetGetMyRectangle(KvCanvasRectangleRef &r_rect);
KV_API void KvWidgetGetMyBounds(KvCanvasRectangleRef &r_rect);
KV_API void KvWidgetGetMyWidth(KvNumberRef &r_width);
KV_API void KvWidgetGetMyHeight(KvNumberRef &r_height);
// The font is the host control's: the kernel's copyFont fails with the generic error for a child
// widget.
KV_API void KvWidgetGetMyFont(KvCanvasFontRef &r_font);
KV_API void KvWidgetGetMyEnabled(KvBooleanRef &r_enabled);
KV_API void KvWidgetGetMyDisabled(KvBooleanRef &r_disabled);
KV_API void KvWidgetGetMyPaint(uint32_t pPaintType, KvCanvasPaintRef &r_paint);
// This is a plain float, unlike the width and height above, which come back as number values the
// caller must release.
KV_API void KvWidgetGetMyPixelScale(float &r_pixelScale);

// --- pointer and touches, in the current widget's coordinates ---
KV_API void KvWidgetGetMousePosition(bool pCurrent, KvCanvasPointRef &r_location);
KV_API void KvWidgetGetClickPosition(bool pCurrent, KvCanvasPointRef &r_location);
KV_API void KvWidgetGetClickButton(bool pCurrent, KvNumberRef &r_button);
KV_API void KvWidgetGetClickCount(bool pCurrent, KvNumberRef &r_count);
KV_API void KvWidgetGetTouchId(KvNumberRef &r_id);
KV_API void KvWidgetGetTouchPosition(KvCanvasPointRef &r_location);
KV_API void KvWidgetGetNumberOfTouches(KvNumberRef &r_count);
// The id goes in as a plain unsigned integer, while KvWidgetGetTouchId gives one back as a number
// value.
KV_API void KvWidgetGetPositionOfTouch(uint32_t pId, KvCanvasPointRef &r_location);
KV_API void KvWidgetGetTouchIDs(KvProperListRef &r_ids);
KV_API void KvWidgetGetMouseButtonState(void);
// The point and the rectangle must be in the same coordinates, since neither carries its own
// coordinate space.
KV_API void KvWidgetEvalIsPointWithinRect(KvCanvasPointRef pPoint, KvCanvasRectangleRef pRect, bool &r_within);
KV_API void KvWidgetEvalIsPointNotWithinRect(KvCanvasPointRef pPoint, KvCanvasRectangleRef pRect, bool &r_within);

// --- widgets and children ---
// The host of the current widget, which must be a root widget.
KV_API void KvWidgetGetMyScriptObject(KvCustomValueRef &r_object);
// g_currentWidget is only borrowed, but the value given back here is retained, so the caller must
// release it.
KV_API void KvWidgetEvalThisWidget(KvCustomValueRef &r_me);
KV_API void KvWidgetEvalTheTarget(KvCustomValueRef &r_target);
KV_API void KvWidgetEvalMyChildren(KvProperListRef &r_children);
// The new widget starts unplaced. The kernel's bind fails with "unknown module" unless the kind
// names a loaded widget module.
KV_API void KvWidgetEvalANewWidget(KvStringRef pKind, KvCustomValueRef &r_widget);
KV_API void KvWidgetExecPlaceWidget(KvCustomValueRef pWidget);
// Children are kept back to front. With A and B placed, putting C at the bottom gives C, A, B;
// otherwise it goes on top, giving A, B, C.
KV_API void KvWidgetExecPlaceWidgetAt(KvCustomValueRef pChild, bool pAtBottom);
// With A and B placed, putting C below B gives A, C, B, and putting it above A gives the same
// order. The flag is a boolean value here, not the plain bool of KvWidgetExecPlaceWidgetAt.
KV_API void KvWidgetExecPlaceWidgetRelative(KvCustomValueRef pChild, KvBooleanRef pIsBelow,
                                            KvCustomValueRef pOtherChild);
KV_API void KvWidgetExecUnplaceWidget(KvCustomValueRef pWidget);

// --- a widget unplaced or a child of the current one ---
KV_API void KvWidgetGetPropertyOfWidget(KvStringRef pName, KvCustomValueRef pWidget, KvValueRef &r_value);
// Setters take the new value first and the widget last, the reverse of what a reader of the
// getters may expect.
KV_API void KvWidgetSetPropertyOfWidget(KvValueRef pValue, KvStringRef pName, KvCustomValueRef pWidget);
// A placed child's frame is measured in its owner's coordinates, not the card's.
KV_API void KvWidgetGetRectangleOfWidget(KvCustomValueRef pWidget, KvCanvasRectangleRef &r_rect);
KV_API void KvWidgetSetRectangleOfWidget(KvCanvasRectangleRef pRect, KvCustomValueRef pWidget);
KV_API void KvWidgetGetWidthOfWidget(KvCustomValueRef pWidget, float &r_width);
KV_API void KvWidgetSetWidthOfWidget(float pWidth, KvCustomValueRef pWidget);
KV_API void KvWidgetGetHeightOfWidget(KvCustomValueRef pWidget, float &r_height);
KV_API void KvWidgetSetHeightOfWidget(float pHeight, KvCustomValueRef pWidget);
KV_API void KvWidgetGetLocationOfWidget(KvCustomValueRef pWidget, KvCanvasPointRef &r_location);
KV_API void KvWidgetSetLocationOfWidget(KvCanvasPointRef pLocation, KvCustomValueRef pWidget);
KV_API void KvWidgetGetEnabledOfWidget(KvCustomValueRef pWidget, bool &r_enabled);
KV_API void KvWidgetSetEnabledOfWidget(KvBooleanRef pEnabled, KvCustomValueRef pWidget);
KV_API void KvWidgetGetDisabledOfWidget(KvCustomValueRef pWidget, bool &r_disabled);
KV_API void KvWidgetSetDisabledOfWidget(KvBooleanRef pDisabled, KvCustomValueRef pWidget);
// The kernel only lends its annotation values, so this must retain what it gives back. Keys are
// case-sensitive, and a missing key gives null.
KV_API void KvWidgetGetAnnotationOfWidget(KvStringRef pName, KvCustomValueRef pWidget, KvValueRef &r_value);
KV_API void KvWidgetSetAnnotationOfWidget(KvValueRef pValue, KvStringRef pName, KvCustomValueRef pWidget);

// --- native layers of the host ---
KV_API void KvWidgetGetNativeLayerOfWidget(KvCustomValueRef pWidget, void *&r_nativeLayer);
KV_API void KvWidgetSetNativeLayerOfWidget(void *pNativeLayer, KvCustomValueRef pWidget);
KV_API void KvWidgetGetStackNativeViewOfWidget(KvCustomValueRef pWidget, void *&r_nativeView);
KV_API void KvWidgetGetStackNativeDisplayOfWidget(KvCustomValueRef pWidget, void *&r_display);
// This matters when the kernel paints into a context no platform view shows over, such as a
// snapshot or printing.
KV_API void KvWidgetGetNativeLayerCanRenderToContext(KvCustomValueRef pWidget, bool &r_enabled);
KV_API void KvWidgetSetNativeLayerCanRenderToContext(KvBooleanRef pEnabled, KvCustomValueRef pWidget);
KV_API void KvWidgetGetMyNativeLayer(void *&r_nativeLayer);
KV_API void KvWidgetSetMyNativeLayer(void *pNativeLayer);
KV_API void KvWidgetGetMyStackNativeView(void *&r_nativeView);
KV_API void KvWidgetGetMyStackNativeDisplay(void *&r_display);
KV_API void KvWidgetGetMyNativeLayerCanRenderToContext(bool &r_enabled);
KV_API void KvWidgetSetMyNativeLayerCanRenderToContext(bool pEnabled);

// --- popups (widget_popups.cpp) ---
KV_API KvValueRef KvWidgetExecPopupAtLocation(KvStringRef pKind, KvCanvasPointRef pAt);
// Like the other popup openers, this hands its result back as the return value, retained for the
// caller to release.
KV_API KvValueRef KvWidgetExecPopupAtLocationWithProperties(KvStringRef pKind, KvCanvasPointRef pAt,
                                                            KvArrayRef pProperties);
KV_API void KvWidgetEvalIsPopup(bool &r_isPopup);
KV_API void KvWidgetExecClosePopup(void);
KV_API void KvWidgetExecClosePopupWithResult(KvValueRef pResult);
KV_API KvStringRef KvWidgetExecPopupMenuAtLocation(KvStringRef pMenu, KvCanvasPointRef pAt);
