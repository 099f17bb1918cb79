// Cloning a stack for scripts: a deep copy that becomes a main stack of its
// own, placed beside the default stack.
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"

namespace {

constexpr int16_t kCloneOffset = 32;

} // namespace

// Returns null if the copy cannot be allocated; in that case nothing has been registered.
KvStack *KvStack::clone() {
    // A copy made during an edit would take the temporary card instead of the real ones.
    stopEditingBackground();
    KvStack *copy = new (std::nothrow) KvStack(*this);
    if (copy == nullptr)
        return nullptr;
    if (g_dispatcher != nullptr) {
        copy->setOwner(g_dispatcher->getStacks());
        g_dispatcher->appendStack(copy);
    }
    KvObject *placedBy = KvObjectHandleGet(g_defaultStack);
    if (placedBy != nullptr && placedBy != this && placedBy->getType() == kKvObjectTypeStack) {
        // The whole rectangle is taken, so the copy gets the default stack's size too: from 100,80
        // it lands at 132,112.
        KvRectangle rect = static_cast<KvStack *>(placedBy)->getStoredRect();
        rect.x = int16_t(rect.x + kCloneOffset);
        rect.y = int16_t(rect.y + kCloneOffset);
        copy->applyRect(rect);
    } else if (this != g_templates.stack) {
        // With no other default stack the copy is offset from its source; a copy of the template
        // stack is not moved.
        KvRectangle rect = getStoredRect();
        rect.x = int16_t(rect.x + kCloneOffset);
        rect.y = int16_t(rect.y + kCloneOffset);
        copy->applyRect(rect);
    }
    // Sent last, so handlers find the copy owned, listed and placed.
    copy->message(g_newStackName, nullptr);
    return copy;
}
