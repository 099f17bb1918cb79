// The press of an object tool on a card: a copy of the tool's template
// joins the stack and the card as a new control, becomes the control with
// the mouse and is dragged out from the mouse position.
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/stacks/stack.h"

bool KvCard::createWithTool(KvObject *templateControl) {
    KvObject *owner = getOwner();
    if (templateControl == nullptr || owner == nullptr || owner->getType() != kKvObjectTypeStack ||
        templateControl->getType() < kKvObjectTypeFirstControl)
        return false;
    KvStack *stack = static_cast<KvStack *>(owner);
    KvControl *control = static_cast<KvControl *>(templateControl)->clone(false, 0, false);
    if (control == nullptr)
        return false;
    control->setId(stack->newObjectId());
    control->setOwner(this);
    stack->appendControl(control);
    // An open card opens what it takes.
    m_mouseEntry = appendControl(control);
    control->createByDragging(g_mousePosition.x, g_mousePosition.y);
    return true;
}
