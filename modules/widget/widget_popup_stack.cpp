// The popup widget stack: its one card and widget, the properties and size
// it opens with, its input while it shows and its transparent drawing.
#include "modules/widget/widget_popup_stack.h"

#include <cmath>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/card.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/drawing_context.h"
#include "modules/engine/kv_engine_module.h"
#include "modules/widget/kv_widget_module.h"

// Runs one widget as a popup: openAt builds it through createWidget, sizes it by getPreferredSize
// or else by its own rectangle, makes the stack the dispatcher's active popup and opens it. While
// it shows, pointer positions are mapped from g_mouseStack, and a press over the widget goes to
// the base stack while one elsewhere closes the popup. The result starts as kKvNull, may be
// replaced by setResult before the close, and is collected by takeResult while the stack still
// exists.
KvPopupWidgetStack *g_currentPopupWidgetStack = nullptr;

namespace {

// What the engine module's property names give for a custom property.
constexpr uint32_t kCustomPropertyId = 361;

// A property set as a script sets it: a property keyword by its
// identifier, any other name as a custom property of the current set.
bool SetWidgetProperty(KvWidget *widget, KvNameRef key, KvValueRef value) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, widget, nullptr, nullptr);
    KvTaggedValue tagged = KvTaggedValueNone();
    KvTaggedValueSetFromValueRef(tagged, KvValueRetain(value));
    uint32_t id = KvEnginePropertyIdFromName(KvNameGetString(key));
    if (id != kCustomPropertyId)
        widget->setProperty(context, 0, id, nullptr, false, tagged);
    else
        widget->setCustomProperty(context, widget->getCustomPropertySetName(), key, 0, tagged);
    KvTaggedValueRelease(tagged);
    // Neither setter's outcome is taken from a return value; a failure shows up as the error
    // status in the context.
    return context.status != kKvEngineStatusError;
}

bool GetWidgetProperty(KvWidget *widget, KvNameRef key, KvValueRef &r_value) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, widget, nullptr, nullptr);
    KvTaggedValue tagged = KvTaggedValueNone();
    bool read = widget->getCustomProperty(context, widget->getCustomPropertySetName(), key, 0, tagged);
    // The value is made before tagged is released, because it is built from the tagged slot. A
    // failed read or an error status skips the conversion.
    bool made = read && context.status != kKvEngineStatusError &&
                context.makeValueFromTaggedValue(tagged.kind, tagged.slot, r_value);
    KvTaggedValueRelease(tagged);
    return made;
}

// A size the engine's rectangles can hold.
bool SizeOf(KvValueRef value, uint16_t &r_size) {
    if (value == nullptr || KvValueGetTypeCode(value) != kKvValueTypeCodeNumber)
        return false;
    double number = KvNumberFetchAsReal(static_cast<KvNumberRef>(value));
    // The range is tested before the cast, since converting an out-of-range double to uint16_t is
    // undefined in C++. A fraction is dropped, so 120.9 gives 120, while 65535.5 is refused.
    if (!std::isfinite(number) || number < 0 || number > 65535)
        return false;
    r_size = uint16_t(number);
    return true;
}

// Tells "no preference" from "wrong format" for getPreferredSize: null, an empty string and an
// empty array mean no preference. A number is not empty, even 0, so it goes on to the size format
// error.
bool IsEmptyValue(KvValueRef value) {
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull: return true;
    case kKvValueTypeCodeString: return KvStringIsEmpty(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeArray: return KvArrayIsEmpty(static_cast<KvArrayRef>(value));
    default: return false;
    }
}

} // namespace

KvPopupWidgetStack::KvPopupWidgetStack() : m_result(KvValueRetain(kKvNull)) {
    setNameFromCString("Popup Widget");
    m_state |= kKvObjectStateMessagesBlocked;
    // The card is a copy of the template card. With no template or no memory the stack gets no
    // card here, and createWidget treats a null card as out of memory.
    if (g_templates.card != nullptr) {
        KvCard *card = new (std::nothrow) KvCard(*static_cast<KvCard *>(g_templates.card));
        if (card != nullptr) {
            card->changeState(kKvObjectStateMessagesBlocked, kKvObjectStateMessagesBlocked);
            appendCard(card);
            storeCurrentCard(card);
        }
    }
}

KvPopupWidgetStack::~KvPopupWidgetStack() {
    KvValueRelease(m_result);
    KvObjectHandleClear(m_widget);
}

KvWidget *KvPopupWidgetStack::getWidget() const {
    return static_cast<KvWidget *>(KvObjectHandleGet(m_widget));
}

KvValueRef KvPopupWidgetStack::takeResult() {
    // The caller gets a reference of its own, so the result outlives the stack, whose destructor
    // releases m_result.
    return KvValueRetain(m_result);
}

void KvPopupWidgetStack::setResult(KvValueRef result) {
    // Retained before the old value is released, so passing in the value already held cannot free
    // it. Null becomes kKvNull, which keeps m_result non-null.
    KvValueRef kept = KvValueRetain(result != nullptr ? result : kKvNull);
    KvValueRelease(m_result);
    m_result = kept;
}

uint32_t KvPopupWidgetStack::close() {
    // A stack that is not open skips the base close and returns 0, but the active popup is still
    // cleared below. A failed openAt relies on this, as it may have set the active popup without
    // the stack ever opening.
    uint32_t count = m_openCount > 0 ? KvStack::close() : 0;
    if (g_dispatcher != nullptr)
        g_dispatcher->clearActivePopup();
    return count;
}

bool KvPopupWidgetStack::createWidget(KvNameRef kind, KvArrayRef properties) {
    // A second call leaves the existing widget as it is: the kind and properties passed are
    // ignored.
    if (getWidget() != nullptr)
        return true;
    KvCard *card = getStoredCurrentCard();
    KvWidget *widget = card != nullptr ? new (std::nothrow) KvWidget() : nullptr;
    if (widget == nullptr)
        return KvErrorThrowOutOfMemory();
    widget->setOwner(card);
    // Watches for the widget being deleted while it is created or while a property is set. It is
    // checked before each property and once more at the end, so true means the widget still
    // exists.
    KvAutoObjectHandle held(widget);
    widget->finishCreation(kKvPlaceCentred, false);
    if (!held.isValid())
        return KvErrorThrowGeneric(KvSTR("the popup widget went away"));
    widget->bind(kind, nullptr);
    KvObjectHandleAssign(m_widget, widget);
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (properties != nullptr && KvArrayIterate(properties, cursor, key, value))
        if (!held.isValid() || !SetWidgetProperty(widget, key, value))
            return false;
    return held.isValid();
}

bool KvPopupWidgetStack::getPreferredSize(uint16_t &r_width, uint16_t &r_height, bool &r_failed) {
    r_failed = false;
    KvWidget *widget = getWidget();
    KvAutoValue value;
    // A property that cannot be read counts as no preference, the same as an empty one: false with
    // r_failed still false, and openAt then uses the widget's own rectangle.
    if (widget == nullptr || !GetWidgetProperty(widget, KvNAME("preferredSize"), value.OutRef()) ||
        IsEmptyValue(value))
        return false;
    KvValueRef width = nullptr, height = nullptr;
    // Elements are fetched from index 1. The && chain tests the type before the casts to an array,
    // so a string or number never reaches the array calls.
    bool pair = KvValueGetTypeCode(value) == kKvValueTypeCodeArray &&
                KvArrayGetCount(static_cast<KvArrayRef>(value.Get())) == 2 &&
                KvArrayFetchValueAtIndex(static_cast<KvArrayRef>(value.Get()), 1, width) &&
                KvArrayFetchValueAtIndex(static_cast<KvArrayRef>(value.Get()), 2, height);
    // The width may already be written when the height fails, as with 100 and "x", so the outputs
    // count only when the method returns true.
    if (!pair || !SizeOf(width, r_width) || !SizeOf(height, r_height)) {
        r_failed = true;
        KvNamedErrorThrow(kKvWidgetSizeFormatErrorTypeInfo);
        return false;
    }
    return true;
}

bool KvPopupWidgetStack::openAt(KvNameRef kind, const KvPoint &location, KvArrayRef properties) {
    if (!createWidget(kind, properties))
        return false;
    KvWidget *widget = getWidget();
    uint16_t width = 0, height = 0;
    bool failed = false;
    if (!getPreferredSize(width, height, failed)) {
        if (failed)
            return false;
        KvRectangle rect = widget->getRect();
        width = rect.width;
        height = rect.height;
    }
    if (g_dispatcher != nullptr)
        g_dispatcher->setActivePopup(this);
    // The widget fills the popup from its top left corner; the same width and height size the
    // window, which alone carries the screen location.
    widget->applyRect(KvRectangle{0, 0, width, height});
    return openInMode(KvRectangle{location.x, location.y, width, height}, kKvStackModePopup, nullptr, 1, 0) == 1;
}

KvPoint KvPopupWidgetStack::fromMouseStack(KvPoint point) const {
    auto *over = dynamic_cast<KvStack *>(KvObjectHandleGet(g_mouseStack));
    // Without another stack under the mouse the point is taken to be in this stack's coordinates
    // already.
    if (over == nullptr || over == this)
        return point;
    return KvStackMapPoint(over, const_cast<KvPopupWidgetStack *>(this), point);
}

// Moves routed here from another window carry that window's coordinates.
bool KvPopupWidgetStack::mouseMove(int32_t x, int32_t y) {
    KvPoint local = fromMouseStack(KvPoint{int16_t(x), int16_t(y)});
    return KvStack::mouseMove(local.x, local.y);
}

bool KvPopupWidgetStack::isMouseOverWidget() const {
    KvWidget *widget = getWidget();
    KvPoint at = fromMouseStack(g_mousePosition);
    KvRectangle rect = widget != nullptr ? widget->getRect() : KvRectangle{0, 0, 0, 0};
    // The right and bottom edges are outside: a widget 100 wide at x 0 covers 0 to 99. With no
    // widget the rectangle is empty, so no point is over it and any press closes the popup.
    return at.x >= rect.x && at.y >= rect.y && at.x < rect.x + int32_t(rect.width) &&
           at.y < rect.y + int32_t(rect.height);
}

bool KvPopupWidgetStack::mouseDown(uint32_t button) {
    if (isMouseOverWidget())
        return KvStack::mouseDown(button);
    // The press is used up here and not passed to the base stack. The result is left untouched, so
    // a popup dismissed this way yields kKvNull unless the widget had set one.
    close();
    return true;
}

// A press soon after the last one counts as a double press: outside, it
// closes the popup all the same.
bool KvPopupWidgetStack::mouseDoubleDown(uint32_t button) {
    if (isMouseOverWidget())
        return KvStack::mouseDoubleDown(button);
    close();
    return true;
}

void KvPopupWidgetStack::render(KvDrawingContext *context, const KvRectangle &rectangle) {
    KvGContextRef graphics = context->lockGContext();
    if (graphics != nullptr) {
        // Clears the area to transparent instead of painting a background. The blend mode must be
        // undone by the restore before the widget draws, or its drawing would erase as well.
        KvGContextSave(graphics);
        KvGContextSetBlendMode(graphics, kKvGBlendModeClear);
        KvGContextAddRectangle(graphics, KvGRectangle{float(rectangle.x), float(rectangle.y), float(rectangle.width),
                                                      float(rectangle.height)});
        KvGContextFill(graphics);
        KvGContextRestore(graphics);
        context->unlockGContext(graphics);
    }
    if (KvWidget *widget = getWidget())
        widget->draw(context, rectangle, true, false);
}
