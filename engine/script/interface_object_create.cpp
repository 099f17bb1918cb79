/*
 * Creates, clones and deletes stacks and controls for script statements, and leaves the long id of
 * a new object in "it". Most creation copies a template object, places or opens the copy, applies
 * the name and stores the id last. Opening an object or sending it a message may destroy it, so a
 * handle is taken beforehand and checked before the object is touched again. While a stack is
 * created from the template or cloned, it stands in as the default stack, and the former one comes
 * back on return. Forms that are not built yet throw the not-implemented error.
 */
#include "engine/script/interface_object_create.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/button.h"
#include "engine/objects/control.h"
#include "engine/objects/object_handle.h"
#include "engine/objects/selection_list.h"
#include "engine/objects/stack.h"
#include "engine/objects/stack_list.h"
#include "engine/objects/undo_list.h"
#include "engine/script/execution_context.h"
#include "engine/script/predefined_names.h"
#include "engine/script/script_errors.h"
#include "engine/script/syntax_nodes.h"
#include "engine/script/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

// Property id passed to setProperty when a new stack is attached to its main stack.
constexpr uint32_t kPropertyMainStack = 332;
// A button made as a menu.
constexpr uint32_t kTypeMenu = 51;

// Keeps the default stack of the start and puts it back when it changed
// and still exists.
class DefaultStackScope {
public:
    // Holds a handle and not a bare pointer, so a stack deleted in the meantime shows up as
    // invalid in the destructor.
    DefaultStackScope() : m_saved(KvObjectHandleGet(g_defaultStack)) {}
    ~DefaultStackScope() {
        if (m_saved.isValid() && KvObjectHandleGet(g_defaultStack) != m_saved.get())
            KvObjectHandleAssign(g_defaultStack, m_saved.get());
    }

private:
    KvAutoObjectHandle m_saved;
};

// When the long id can't be had, "it" keeps its former value and no error is raised here.
void PutLongIdInIt(KvExecutionContext &context, KvObject *object) {
    KvAutoString id;
    if (object->getLongId(id.OutRef()))
        context.storeInIt(id);
}

// A null name means none was given, and the object keeps the name it already has. An empty string
// is not null and is set like any other name.
void SetName(KvExecutionContext &context, KvObject *object, KvStringRef name) {
    if (name != nullptr)
        object->setNameProperty(context, name);
}

// The text is retained for the tagged value and given up again by the release after the call, so
// the caller's own reference stays untouched. Success needs both a true return and a context that
// has not failed; a context that had failed before the call therefore counts as failure too.
bool SetStringProperty(KvExecutionContext &context, KvObject *object, uint32_t propertyId, KvStringRef text) {
    KvTaggedValue value = KvTaggedValueNone();
    KvTaggedValueSetFromValueRef(value, KvValueRetain(text));
    bool done = object->setProperty(context, 0, propertyId, nullptr, false, value);
    KvTaggedValueRelease(value);
    return done && !context.isFailed();
}

// Checks the type before the downcast, so null and objects of other types both come out as null.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The template a new control of the type copies; null for classes this
// engine does not have yet.
KvControl *TemplateOf(uint32_t type) {
    // A menu is a button underneath and shares its template; what sets it apart are the raw flags
    // that KvInterfaceExecCreateControl puts on the copy.
    switch (type) {
    case kKvObjectTypeGraphic:
        return static_cast<KvControl *>(g_templates.graphic);
    case kKvObjectTypeButton:
    case kTypeMenu:
        return static_cast<KvControl *>(g_templates.button);
    default:
        return nullptr;
    }
}

// A new control: centred on the card while its left and top are unset, a
// fresh id, and on top of the card's layers.
void PlaceNewControl(KvControl *control, KvObject *card, bool invisible) {
    KvRectangle rect = control->getRect();
    // Both coordinates at -1 mean the position is unset. On a card at 0,0 of 400 by 300, a control
    // of 100 by 20 lands at x (400 - 100) / 2 = 150 and y (300 - 20) / 2 = 140. The subtraction is
    // signed, so a control 500 wide gets x -50 and hangs over both sides equally.
    if (rect.x == -1 && rect.y == -1) {
        KvRectangle cardRect = card->getRect();
        rect.x = int16_t(cardRect.x + (int32_t(cardRect.width) - rect.width) / 2);
        rect.y = int16_t(cardRect.y + (int32_t(cardRect.height) - rect.height) / 2);
        control->setRect(rect);
    }
    KvObject *stack = card->getStack();
    // A control that already has an id keeps it, and no number is then taken from the stack.
    if (control->getId() == 0 && stack != nullptr)
        control->setId(stack->takeNextId());
    if (invisible)
        control->changeFlags(0, kKvObjectFlagVisible);
    card->insertChild(control, nullptr);
    // The control is opened only when its card is open, so the open state of the two agrees.
    if (card->getOpenCount() > 0)
        control->open();
}

// An unnamed object gives the empty string and not null, so the result can go straight into a
// format or a property.
KvStringRef ShortNameOf(KvObject *object) {
    return object->getName() != nullptr ? KvNameGetString(object->getName()) : kKvEmptyString;
}

} // namespace

// Null and objects that are not stacks count as modifiable, and callers rely on that. A substack
// is locked by its own flag or by the flag of its main stack.
bool KvInterfaceStackCantModify(KvObject *object) {
    KvStack *stack = AsStack(object);
    if (stack == nullptr)
        return false;
    return stack->getFlag(kKvStackFlagCantModify) || stack->getMainStack()->getFlag(kKvStackFlagCantModify);
}

// The new stack is the default stack while it opens and gets its properties; the scope object puts
// the former one back on each way out, errors included.
void KvInterfaceExecCreateStack(KvExecutionContext &context, KvStack *mainStack, KvStringRef name, bool invisible) {
    KvStack *templateStack = AsStack(g_templates.stack);
    if (templateStack == nullptr) {
        context.throwError(kKvScriptErrorNodeNotImplemented);
        return;
    }
    DefaultStackScope defaultStack;
    // The clone takes its visible flag from the template, so the template is hidden just for the
    // clone call. The flag is put back before the null check, otherwise a failed clone would leave
    // the template hidden for later stacks.
    bool wasVisible = templateStack->getFlag(kKvObjectFlagVisible);
    if (invisible)
        templateStack->changeFlags(0, kKvObjectFlagVisible);
    KvStack *stack = templateStack->clone();
    templateStack->changeFlags(wasVisible ? uint32_t(kKvObjectFlagVisible) : 0u, kKvObjectFlagVisible);
    if (stack == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvAutoObjectHandle held(stack);
    KvObjectHandleAssign(g_defaultStack, stack);
    stack->open();
    // The stack may be gone after opening. Nothing is left to name then, and the statement ends
    // without an error.
    if (!held.isValid())
        return;
    if (mainStack != nullptr) {
        KvStringRef mainName = ShortNameOf(mainStack);
        if (!SetStringProperty(context, stack, kPropertyMainStack, mainName)) {
            // A stack that can't be attached to its main stack is not kept. The status is reset
            // before the throw, so that the create error is what sets it and not a leftover of the
            // failed property set.
            if (stack->deleteObject())
                stack->scheduleDeletion();
            context.status = kKvEngineStatusNormal;
            context.throwError(kKvCreateErrorContainer);
            return;
        }
    }
    if (!held.isValid())
        return;
    SetName(context, stack, name);
    PutLongIdInIt(context, stack);
}

// Gets the stack from the object services and not from the template, so it has to set the owner
// and join the dispatcher's list itself. The default stack is not changed here.
void KvInterfaceExecCreateScriptOnlyStack(KvExecutionContext &context, KvStringRef name) {
    KvObject *made = nullptr;
    if (g_objectServices == nullptr || !g_objectServices->createStack(made) || made == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvStack *stack = static_cast<KvStack *>(made);
    if (g_dispatcher != nullptr) {
        stack->setOwner(g_dispatcher->getStacks());
        g_dispatcher->appendStack(stack);
    }
    KvAutoObjectHandle held(stack);
    // The handler of this message may delete the stack, which is why the handle is taken just
    // before.
    stack->message(g_newStackName, nullptr);
    if (!held.isValid())
        return;
    // The flag is cleared before open, so the stack opens hidden.
    stack->changeFlags(0, kKvObjectFlagVisible);
    if (g_stackFileStacks != nullptr)
        g_stackFileStacks->setScriptOnlyContent(stack, kKvEmptyString);
    SetName(context, stack, name);
    stack->open();
    if (held.isValid())
        PutLongIdInIt(context, stack);
}

// Without a given stack the default stack is checked. The cantModify error comes ahead of the
// not-implemented one.
void KvInterfaceExecCreateCard(KvExecutionContext &context, KvStringRef, KvStack *stack) {
    if (stack == nullptr)
        stack = AsStack(KvObjectHandleGet(g_defaultStack));
    if (KvInterfaceStackCantModify(stack)) {
        context.throwError(kKvCreateErrorCantModify);
        return;
    }
    // New cards come with the card commands.
    context.throwError(kKvScriptErrorNodeNotImplemented);
}

void KvInterfaceExecCreateControl(KvExecutionContext &context, KvStringRef name, uint32_t type, KvObject *container,
                                  bool invisible) {
    // The container decides which stack is checked for cantModify; without a container it is the
    // default stack.
    KvObject *stack = container != nullptr ? container->getStack() : KvObjectHandleGet(g_defaultStack);
    if (KvInterfaceStackCantModify(stack)) {
        context.throwError(kKvCreateErrorCantModify);
        return;
    }
    KvControl *templateControl = TemplateOf(type);
    // A card given as container is used directly; with a stack or no container the control goes on
    // the current card. A group also gets the current card here, but the owner check below turns
    // it away.
    KvObject *card = container != nullptr && container->getType() == kKvObjectTypeCard ? container
                     : stack != nullptr                                                 ? stack->getCurrentCard()
                                                                                        : nullptr;
    // Classes without a template, and groups as owners, come with their own
    // commands.
    if (templateControl == nullptr || card == nullptr || stack == nullptr ||
        (container != nullptr && container->getType() != kKvObjectTypeCard &&
         container->getType() != kKvObjectTypeStack)) {
        context.throwError(kKvScriptErrorNodeNotImplemented);
        return;
    }
    KvControl *control = templateControl->clone(false, 0, false);
    if (control == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    // Done before PlaceNewControl, because that clears the visible flag of an invisible control
    // and setting raw flags afterwards could undo it.
    if (type == kTypeMenu)
        control->setRawFlags(kKvButtonFlagsNewMenu);
    PlaceNewControl(control, card, invisible);
    KvAutoObjectHandle held(control);
    SetName(context, control, name);
    // Sent once the control is placed and named, so the handler meets a finished object. The
    // handler may delete it, hence the check before the id is stored.
    control->sendNewMessage();
    if (held.isValid())
        PutLongIdInIt(context, control);
}

void KvInterfaceExecClone(KvExecutionContext &context, KvObject *object, KvStringRef name, bool invisible) {
    DefaultStackScope defaultStack;
    uint32_t type = object->getType();
    if (type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip) {
        context.throwError(kKvCloneErrorCantClone);
        return;
    }
    if (type != kKvObjectTypeStack) {
        // For a card the default stack must be modifiable, for a control the stack it sits in.
        KvObject *stack = type == kKvObjectTypeCard ? KvObjectHandleGet(g_defaultStack) : object->getStack();
        if (KvInterfaceStackCantModify(stack)) {
            context.throwError(kKvCloneErrorCantModify);
            return;
        }
        // Cards and controls are copied by their own commands, still to come.
        context.throwError(kKvScriptErrorNodeNotImplemented);
        return;
    }
    KvStack *copy = static_cast<KvStack *>(object)->clone();
    if (copy == nullptr) {
        context.throwError(kKvCloneErrorCantClone);
        return;
    }
    KvAutoObjectHandle held(copy);
    // Without a given name, the copy of a stack "Main" is called "Copy of Main" before it opens. A
    // given name is set only after opening, and the SetName call there does nothing when the name
    // is null.
    if (name == nullptr) {
        KvAutoString copyName;
        if (KvStringFormat(copyName.OutRef(), "Copy of %@", ShortNameOf(object)))
            copy->setNameProperty(context, copyName);
    }
    KvObjectHandleAssign(g_defaultStack, copy);
    if (invisible)
        copy->changeFlags(0, kKvObjectFlagVisible);
    copy->open();
    if (!held.isValid())
        return;
    SetName(context, copy, name);
    PutLongIdInIt(context, copy);
}

// Works through handles retained up front, so an object that an earlier deletion took with it
// reads as null and is skipped. The first error ends the loop; objects deleted before it stay
// deleted.
void KvInterfaceExecDeleteObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects) {
    // Delete handlers may delete the objects still to come.
    std::vector<KvObjectHandle *> handles;
    for (KvObject *object : objects)
        handles.push_back(object != nullptr && object->getHandle() != nullptr ? object->getHandle()->retain()
                                                                              : nullptr);
    for (KvObjectHandle *handle : handles) {
        KvObject *object = handle != nullptr ? handle->get() : nullptr;
        if (object == nullptr)
            continue;
        if (object->getType() == kKvObjectTypeCard) {
            // Cards go with the card commands.
            context.throwError(kKvScriptErrorNodeNotImplemented);
            break;
        }
        // A stack is passed as null, for which the check answers false. Only objects inside a
        // stack are held to the cantModify flag here.
        if (KvInterfaceStackCantModify(object->getType() == kKvObjectTypeStack ? nullptr : object->getStack())) {
            context.throwError(kKvCreateErrorCantModify);
            break;
        }
        // The object is still used after deleteObject succeeds; scheduleDeletion must stay the
        // last call on it.
        if (!object->deleteObject()) {
            context.throwError(kKvCreateErrorNotDeleted);
            break;
        }
        if (object->getType() == kKvObjectTypeStack && g_pendingDeleteStacks != nullptr)
            g_pendingDeleteStacks->remove(static_cast<KvStack *>(object));
        object->scheduleDeletion();
    }
    // The handles are released in this one place, so the errors above leave the loop with break
    // and not with return.
    for (KvObjectHandle *handle : handles)
        if (handle != nullptr)
            handle->release();
}

void KvInterfaceExecDelete(KvExecutionContext &context) {
    if (g_selectionList == nullptr)
        return;
    std::vector<KvObject *> selected = g_selectionList->objects();
    // An empty selection is ignored quietly. The status turns to error only when the error list
    // holds an entry.
    if (selected.empty() || !g_selectionList->canDeleteAll()) {
        if (!g_executionErrors->isEmpty())
            context.status = kKvEngineStatusError;
        return;
    }
    // Undo steps are dropped before deletion, so none of them reaches for an object that is gone.
    if (g_undoList != nullptr)
        g_undoList->clear();
    // The stack is read from the first object while that still exists, and kept as a handle
    // because the deletion may remove the stack too.
    KvAutoObjectHandle stack(selected.front()->getStack());
    g_selectionList->clear(false);
    KvInterfaceExecDeleteObjects(context, selected);
    if (stack.isValid() && g_selectedObjectChangedName != nullptr)
        KvObject::message(stack.get(), g_selectedObjectChangedName, nullptr, true, false, false);
}

void KvInterfaceExecUndo(KvExecutionContext &) {
    if (g_undoList != nullptr)
        g_undoList->undo();
}
