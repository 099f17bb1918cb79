// One stack shown in another stack's window: the other closes its card and
// hands over its window, its frame and its mode.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_value.h"

namespace {

// The flag bits the window carries: style, and the bits of its frame.
constexpr uint32_t kWindowFlagBits = 7u | (1u << 11) | (1u << 15) | kKvStackFlagCantModify |
                                     kKvStackFlagDecorationsGiven | kKvStackFlagResizable;

bool Failed(KvEngineStatus status) { return status == kKvEngineStatusError; }

bool AdoptParent(KvStack *stack, void *data) {
    KvStack **pair = static_cast<KvStack **>(data);
    if (stack->getParentWindowStack() == pair[0])
        stack->setParentWindowStack(pair[1]);
    return true;
}

bool AdoptParentsOfFamily(KvObject *stack, void *data) {
    if (stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->forEachInFamily(AdoptParent, data);
    return true;
}

} // namespace

bool KvStack::takeWindow(KvStack *other) {
    if (other == nullptr || other == this)
        return false;
    KvAutoObjectHandle heldOther(other);
    KvAutoObjectHandle heldSelf(this);
    KvCard *card = other->m_currentCard;
    if (card != nullptr) {
        if (!card->closeGroups() || !heldOther.isValid() || Failed(card->message(g_closeCardName, nullptr)) ||
            !heldOther.isValid() || !card->closeBackgrounds(nullptr) || !heldOther.isValid() ||
            Failed(card->message(g_closeStackName, nullptr)))
            return false;
    }
    if (!heldOther.isValid() || !heldSelf.isValid())
        return false;

    releaseWindow();
    KvValueRelease(m_windowTitle);
    m_windowTitle = nullptr;
    KvValueRelease(other->m_windowTitle);
    other->m_windowTitle = nullptr;
    if (other->m_window != 0)
        other->notifyWindowDetached();
    m_window = other->m_window;
    other->m_window = 0;
    // The window shows the alpha it was given, not the one this stack last
    // gave a window of its own.
    m_appliedBlendLevel = other->m_appliedBlendLevel;
    m_icon = other->m_icon;

    KvStack *pair[2] = {other, this};
    if (g_dispatcher != nullptr)
        g_dispatcher->forEachStack(AdoptParentsOfFamily, pair);

    m_flags = (m_flags & ~kWindowFlagBits) | (other->m_flags & kWindowFlagBits);
    m_decorations = other->m_decorations;
    m_rect = other->m_rect;
    m_minWidth = other->m_minWidth;
    m_minHeight = other->m_minHeight;
    m_maxWidth = other->m_maxWidth;
    m_maxHeight = other->m_maxHeight;
    m_mode = other->m_mode;
    other->m_mode = kKvStackModeClosed;
    m_scrollOffset = 0;
    if (KvObjectHandleGet(g_mouseStack) == other)
        KvObjectHandleAssign(g_mouseStack, this);
    if (m_window != 0)
        notifyWindowAttached();
    return true;
}
