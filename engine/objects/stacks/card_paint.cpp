// A paint tool pressed where no control is makes an image over the whole
// card for the tool to paint into.
#include "engine/objects/stacks/card_paint.h"

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"

bool KvCardCreatePaintImage(KvCard *card, uint32_t button) {
    KvObject *owner = card->getOwner();
    KvObject *templateImage = g_templates.image;
    if (templateImage == nullptr || owner == nullptr || owner->getType() != kKvObjectTypeStack)
        return false;
    KvStack *stack = static_cast<KvStack *>(owner);
    KvControl *image = static_cast<KvControl *>(templateImage)->clone(false, 0, false);
    if (image == nullptr)
        return false;
    image->setId(stack->newObjectId());
    image->setOwner(card);
    stack->appendControl(image);
    KvRectangle rect = card->getRect();
    image->setRect(KvRectangle{0, 0, rect.width, rect.height});
    card->appendControl(image);
    KvAutoObjectHandle held(image);
    // The new image becomes the mouse control as the pointer is over it.
    card->hitTest(g_mousePosition.x, g_mousePosition.y, false);
    if (held.isValid() && card->getMouseControl() == image)
        image->mouseDown(button);
    return true;
}
