/*
 * Makes objects by cloning the shared templates or a given object, and copies, cuts and deletes
 * whole lists of them. A creating path checks that the stack may change where that applies, makes
 * the object, holds it by handle, names it and stores its long id. The handle is there because
 * opening, naming and messages can delete the new object, so it is asked before the pointer is
 * used again. Templates, the default stack, the selection and the undo list are shared globals,
 * and what is changed in them only for a clone is put back afterwards. Failures reach the
 * statement as a thrown error or as an error status on the context.
 */
#include "engine/script/exec/interface_object_create.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_format.h"
#include "engine/media/image.h"
#include "engine/media/audio_clip.h"
#include "engine/media/image_edit.h"
#include "engine/media/video_clip.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_object_state.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

// The number CreateStack hands to setProperty, with the main stack's short name, to turn the new
// stack into a substack.
constexpr uint32_t kPropertyMainStack = 332;
// A button made as a menu.
constexpr uint32_t kTypeMenu = 51;

// Keeps the default stack of the start and puts it back when it changed
// and still exists.
class DefaultStackScope {
public:
    // The default stack is read here, so the scope has to be declared before the function assigns
    // g_defaultStack.
    DefaultStackScope() : m_saved(KvObjectHandleGet(g_defaultStack)) {}
    // Runs on every way out, so the early returns in the functions below need no restoring of
    // their own.
    ~DefaultStackScope() {
        if (m_saved.isValid() && KvObjectHandleGet(g_defaultStack) != m_saved.get())
            KvObjectHandleAssign(g_defaultStack, m_saved.get());
    }

private:
    // A handle and not a pointer, since the saved stack may be deleted while the scope is open.
    KvAutoObjectHandle m_saved;
};

// When no long id can be made, "it" keeps its former value. The object must still exist, so
// callers ask their handle first where a step before may have deleted it.
void PutLongIdInIt(KvExecutionContext &context, KvObject *object) {
    KvAutoString id;
    if (object->getLongId(id.OutRef()))
        context.storeInIt(id);
}

// A null name means none was given and leaves the name the clone already has. An empty string is
// not null and is passed on to the object.
void SetName(KvExecutionContext &context, KvObject *object, KvStringRef name) {
    if (name != nullptr)
        object->setNameProperty(context, name);
}

// Success needs both signs: setProperty must return true and the context must not have failed, as
// a refusal may show in either. The tagged value is released before the result is returned,
// whatever the outcome.
bool SetStringProperty(KvExecutionContext &context, KvObject *object, uint32_t propertyId, KvStringRef text) {
    KvTaggedValue value = KvTaggedValueNone();
    KvTaggedValueSetFromValueRef(value, KvValueRetain(text));
    bool done = object->setProperty(context, 0, propertyId, nullptr, false, value);
    KvTaggedValueRelease(value);
    return done && !context.isFailed();
}

// Accepts null and gives null for anything but a stack, so results of getStack or a handle can be
// passed in unchecked.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The template a new control of the type copies; null for a widget, which
// the module runtime would make.
KvControl *TemplateOf(uint32_t type) {
    // Menus and buttons share one template; KvInterfaceExecCreateControl swaps the flags for a
    // menu before it clones. Backgrounds and groups share one as well.
    switch (type) {
    case kKvObjectTypeBackground:
    case kKvObjectTypeGroup:
        return static_cast<KvControl *>(g_templates.group);
    case kKvObjectTypeGraphic:
        return static_cast<KvControl *>(g_templates.graphic);
    case kKvObjectTypeButton:
    case kTypeMenu:
        return static_cast<KvControl *>(g_templates.button);
    case kKvObjectTypeScrollbar:
        return static_cast<KvControl *>(g_templates.scrollbar);
    case kKvObjectTypeField:
        return static_cast<KvControl *>(g_templates.field);
    case kKvObjectTypeImage:
        return static_cast<KvControl *>(g_templates.image);
    case kKvObjectTypeEps:
        return static_cast<KvControl *>(g_templates.eps);
    case kKvObjectTypePlayer:
        return static_cast<KvControl *>(g_templates.player);
    // A type without a template ends as an error status in KvInterfaceExecCreateControl.
    default:
        return nullptr;
    }
}

// An unnamed object gives the empty string, never null, so the text can go straight into a format
// or a property value.
KvStringRef ShortNameOf(KvObject *object) {
    return object->getName() != nullptr ? KvNameGetString(object->getName()) : kKvEmptyString;
}

} // namespace

// A stack is also closed to changes when only its main stack has the flag. Null or an object that
// is no stack gives false, so callers still have to deal with a missing stack themselves.
bool KvInterfaceStackCantModify(KvObject *object) {
    KvStack *stack = AsStack(object);
    if (stack == nullptr)
        return false;
    return stack->getFlag(kKvStackFlagCantModify) || stack->getMainStack()->getFlag(kKvStackFlagCantModify);
}

namespace {

// The buttons of a copied group keep the hilite of one card: the card
// the copy is shown on.
void KeepOneCardOfHilites(KvControl *control, uint32_t depth) {
    // A button ends the descent. Other controls that are not groups are left as they are.
    if (KvButton *button = KvButtonCast(control)) {
        button->resetCardData();
        return;
    }
    KvGroup *group = KvAsGroup(control);
    // The depth limit bounds the recursion: the copy itself is depth 0, groups down to depth 255
    // are opened, and one at depth 256 is left untouched.
    if (group == nullptr || depth >= 256)
        return;
    KvDLListEach(group->getChildren(), [depth](KvControl *child) {
        KeepOneCardOfHilites(child, depth + 1);
        return true;
    });
}

// The template stack cloned and opened as the default stack; a group
// given is copied onto it, at the rectangle of the group's stack.
void CreateStack(KvExecutionContext &context, KvStack *mainStack, KvGroup *group, KvStringRef name, bool invisible) {
    // The order matters: clone, make default, size, open, add the group, attach to the main stack,
    // and name last.
    KvStack *templateStack = AsStack(g_templates.stack);
    if (templateStack == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    DefaultStackScope defaultStack;
    // The clone takes its visibility from the template, so an invisible stack needs the template's
    // flag cleared for the moment of cloning. A visible template goes visible, hidden, cloned,
    // visible again.
    bool wasVisible = templateStack->getFlag(kKvObjectFlagVisible);
    if (invisible)
        templateStack->changeFlags(0, kKvObjectFlagVisible);
    KvStack *stack = templateStack->clone();
    // Put back before the clone is checked, so a failed clone leaves the template unchanged too.
    templateStack->changeFlags(wasVisible ? uint32_t(kKvObjectFlagVisible) : 0u, kKvObjectFlagVisible);
    if (stack == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvAutoObjectHandle held(stack);
    // The new stack is the default while it opens and receives the group; defaultStack brings the
    // former one back on return.
    KvObjectHandleAssign(g_defaultStack, stack);
    KvStack *groupStack = group != nullptr ? AsStack(group->getStack()) : nullptr;
    // Set before opening, so the window comes up with the rectangle of the group's stack.
    if (groupStack != nullptr)
        stack->setRect(groupStack->getRect());
    stack->openInOwnMode();
    // Opening may have deleted the stack; then there is nothing to report and no error is thrown.
    if (!held.isValid())
        return;
    if (group != nullptr && stack->getCurrentCard() != nullptr) {
        // A stack without a current card skips the group and is still created.
        KvGroup *copy = KvGroup::cloneGroup(group, false, 0, false, 0);
        if (copy == nullptr) {
            context.throwError(kKvCreateErrorContainer);
            return;
        }
        // The copy gets its card as owner and loses the extra hilites first, so that
        // finishCreation works on a group already in its final place.
        copy->setOwner(stack->getCurrentCard());
        KeepOneCardOfHilites(copy, 0);
        copy->finishCreation(kKvPlaceKeep, false);
        if (!held.isValid())
            return;
    }
    if (mainStack != nullptr) {
        KvStringRef mainName = ShortNameOf(mainStack);
        if (!SetStringProperty(context, stack, kPropertyMainStack, mainName)) {
            // A refused main stack takes back the creation. Deletion is scheduled only when
            // deleteObject agrees, since a stack that refuses must stay alive.
            if (stack->deleteObject())
                stack->scheduleDeletion();
            // The refused property may have left the context failed; the status is reset so that
            // the container error is thrown from a normal state.
            context.status = kKvEngineStatusNormal;
            context.throwError(kKvCreateErrorContainer);
            return;
        }
    }
    // Attaching to the main stack may also have deleted the new one.
    if (!held.isValid())
        return;
    SetName(context, stack, name);
    PutLongIdInIt(context, stack);
}

} // namespace

// CreateStack never gets both a main stack and a group: this call passes no group, the next one no
// main stack.
void KvInterfaceExecCreateStack(KvExecutionContext &context, KvStack *mainStack, KvStringRef name, bool invisible) {
    CreateStack(context, mainStack, nullptr, name, invisible);
}

void KvInterfaceExecCreateStackWithGroup(KvExecutionContext &context, KvGroup *group, KvStringRef name,
                                         bool invisible) {
    CreateStack(context, nullptr, group, name, invisible);
}

void KvInterfaceExecCreateScriptOnlyStack(KvExecutionContext &context, KvStringRef name) {
    KvObject *made = nullptr;
    // No object services, a refusal and a null result all end in the same container error.
    if (g_objectServices == nullptr || !g_objectServices->createStack(made) || made == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvStack *stack = static_cast<KvStack *>(made);
    // This stack is not cloned from the template, so its owner and its place in the dispatcher's
    // list are set here by hand.
    if (g_dispatcher != nullptr) {
        stack->setOwner(g_dispatcher->getStacks());
        g_dispatcher->appendStack(stack);
    }
    KvAutoObjectHandle held(stack);
    // Sent after the stack is in the dispatcher's list. A handler may delete it, which is why the
    // handle is taken first and asked right after.
    stack->message(g_newStackName, nullptr);
    if (!held.isValid())
        return;
    // The visible flag is cleared before opening, so the stack opens hidden.
    stack->changeFlags(0, kKvObjectFlagVisible);
    if (g_stackFileStacks != nullptr)
        g_stackFileStacks->setScriptOnlyContent(stack, kKvEmptyString);
    SetName(context, stack, name);
    stack->openInOwnMode();
    if (held.isValid())
        PutLongIdInIt(context, stack);
}

void KvInterfaceExecCreateCard(KvExecutionContext &context, KvStringRef name, KvStack *stack) {
    // Without a stack the card goes to the default stack, which may itself be missing; the next
    // check catches that.
    if (stack == nullptr)
        stack = AsStack(KvObjectHandleGet(g_defaultStack));
    KvObject *model = g_templates.card;
    // The type is tested because the template is cast to a card below.
    if (stack == nullptr || model == nullptr || model->getType() != kKvObjectTypeCard) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    if (KvInterfaceStackCantModify(stack)) {
        context.throwError(kKvCreateErrorCantModify);
        return;
    }
    // Background editing ends before the card is cloned into the stack, as the clone and copy
    // paths also do.
    stack->stopEditingBackground();
    KvCard *card = static_cast<KvCard *>(model)->clone(true, false, stack);
    if (card == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvAutoObjectHandle held(card);
    SetName(context, card, name);
    if (held.isValid())
        PutLongIdInIt(context, card);
}

void KvInterfaceExecCreateControl(KvExecutionContext &context, KvStringRef name, uint32_t type, KvObject *container,
                                  bool invisible) {
    // A missing stack passes the modify check, which answers false for null, and is turned away
    // further down with an error status.
    KvObject *stack = container != nullptr ? container->getStack() : KvObjectHandleGet(g_defaultStack);
    if (KvInterfaceStackCantModify(stack)) {
        context.throwError(kKvCreateErrorCantModify);
        return;
    }
    KvControl *templateControl = TemplateOf(type);
    // A card or group given becomes the owner itself; a stack, or no container, leads to the
    // current card. A container such as a button also gets the current card here, but the next
    // test rejects it by its type.
    KvObject *owner = container != nullptr && (container->getType() == kKvObjectTypeCard ||
                                               container->getType() == kKvObjectTypeGroup)
                          ? container
                      : stack != nullptr ? stack->getCurrentCard()
                                         : nullptr;
    if (templateControl == nullptr || owner == nullptr || stack == nullptr ||
        (container != nullptr && container->getType() != kKvObjectTypeCard &&
         container->getType() != kKvObjectTypeGroup && container->getType() != kKvObjectTypeStack)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The copy is placed where the template's owner says, then the
    // template is put back as it was.
    uint32_t templateFlags = templateControl->getFlags();
    // setRawFlags replaces all the flags, so it has to come before the visible flag is cleared;
    // the other way round an invisible menu could become visible again.
    if (type == kTypeMenu)
        templateControl->setRawFlags(kKvButtonFlagsNewMenu);
    if (invisible)
        templateControl->changeFlags(0, kKvObjectFlagVisible);
    templateControl->setOwner(owner);
    KvControl *control = templateControl->clone(true, kKvPlaceCentred, false);
    // Owner and flags are restored before the result is checked, so a failed clone does not leave
    // the shared template changed.
    templateControl->setOwner(nullptr);
    templateControl->setRawFlags(templateFlags);
    if (control == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvAutoObjectHandle held(control);
    SetName(context, control, name);
    if (held.isValid())
        PutLongIdInIt(context, control);
}

// Reports failure only by null, having no context. It does not ask whether the stack can be
// modified; KvInterfaceExecCreateWidget does that before calling.
KvWidget *KvInterfaceCreateWidget(KvObject *container, KvNameRef kind, KvValueRef state, bool invisible) {
    KvObject *stack = container != nullptr ? container->getStack() : KvObjectHandleGet(g_defaultStack);
    KvObject *owner = container != nullptr && (container->getType() == kKvObjectTypeCard ||
                                               container->getType() == kKvObjectTypeGroup)
                          ? container
                      : stack != nullptr ? stack->getCurrentCard()
                                         : nullptr;
    if (owner == nullptr)
        return nullptr;
    KvWidget *widget = new (std::nothrow) KvWidget();
    if (widget == nullptr)
        return nullptr;
    widget->setOwner(owner);
    KvAutoObjectHandle held(widget);
    // The widget is placed on its owner first and bound to its kind after that. Both steps can
    // delete it, so the handle is asked after each.
    widget->finishCreation(kKvPlaceCentred, invisible);
    if (!held.isValid())
        return nullptr;
    widget->bind(kind, state);
    return held.isValid() ? widget : nullptr;
}

void KvInterfaceExecCreateWidget(KvExecutionContext &context, KvStringRef name, KvNameRef kind, KvObject *container,
                                 bool invisible) {
    KvObject *stack = container != nullptr ? container->getStack() : KvObjectHandleGet(g_defaultStack);
    if (KvInterfaceStackCantModify(stack)) {
        context.throwError(kKvCreateErrorCantModify);
        return;
    }
    // No state is passed, so the widget is bound with its kind alone.
    KvWidget *widget = KvInterfaceCreateWidget(container, kind, nullptr, invisible);
    if (widget == nullptr) {
        context.throwError(kKvCreateErrorContainer);
        return;
    }
    KvAutoObjectHandle held(widget);
    SetName(context, widget, name);
    if (held.isValid())
        PutLongIdInIt(context, widget);
}

void KvInterfaceExecClone(KvExecutionContext &context, KvObject *object, KvStringRef name, bool invisible) {
    DefaultStackScope defaultStack;
    uint32_t type = object->getType();
    // Clips are refused here; TakeClip is the path that copies them.
    if (type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip) {
        context.throwError(kKvCloneErrorCantClone);
        return;
    }
    if (type != kKvObjectTypeStack) {
        // A copied card goes to the default stack, so that stack must be modifiable and not the
        // card's own. Cloning a card of stack A while B is the default checks B and adds the copy
        // to B. Other objects are checked against their own stack.
        KvObject *stack = type == kKvObjectTypeCard ? KvObjectHandleGet(g_defaultStack) : object->getStack();
        if (KvInterfaceStackCantModify(stack)) {
            context.throwError(kKvCloneErrorCantModify);
            return;
        }
        KvObject *copy = nullptr;
        if (type == kKvObjectTypeCard) {
            KvStack *from = AsStack(object->getStack());
            // Background editing ends on the stack the card comes from, which need not be the one
            // that receives the copy.
            if (from != nullptr)
                from->stopEditingBackground();
            // The invisible option has no effect on a card; only controls and stacks use it.
            copy = static_cast<KvCard *>(object)->clone(true, true, AsStack(stack));
        } else if (type >= kKvObjectTypeGroup) {
            KvStack *from = AsStack(object->getStack());
            // The group being edited has no card of its own to go on.
            if (type != kKvObjectTypeGroup || from == nullptr || from->getEditedBackground() != object)
                copy = static_cast<KvControl *>(object)->clone(true, kKvPlaceOffset, invisible);
        }
        // Also reached when no clone was tried: for a type below group other than card, or for the
        // group being edited.
        if (copy == nullptr) {
            context.throwError(kKvCloneErrorCantClone);
            return;
        }
        KvAutoObjectHandle held(copy);
        SetName(context, copy, name);
        if (held.isValid())
            PutLongIdInIt(context, copy);
        return;
    }
    KvStack *copy = static_cast<KvStack *>(object)->clone();
    if (copy == nullptr) {
        context.throwError(kKvCloneErrorCantClone);
        return;
    }
    KvAutoObjectHandle held(copy);
    // The default name is set before the copy opens, a given name only afterwards. Cloning a stack
    // named "Main" without a name opens it as "Copy of Main".
    if (name == nullptr) {
        KvAutoString copyName;
        if (KvStringFormat(copyName.OutRef(), "Copy of %@", ShortNameOf(object)))
            copy->setNameProperty(context, copyName);
    }
    KvObjectHandleAssign(g_defaultStack, copy);
    // The flag is cleared on the copy after cloning, so the original stays as visible as it was.
    // It must happen before the copy opens.
    if (invisible)
        copy->changeFlags(0, kKvObjectFlagVisible);
    copy->openInOwnMode();
    if (!held.isValid())
        return;
    SetName(context, copy, name);
    PutLongIdInIt(context, copy);
}

namespace {

bool CanHold(KvObject *object, KvObject *destination) {
    uint32_t type = destination->getType();
    // Relies on the order of the type numbers: those up to card belong directly to a stack, those
    // above it to a card or group.
    if (object->getType() <= kKvObjectTypeCard)
        return type == kKvObjectTypeStack;
    // With group H inside group G, putting G into H walks from H to its owner G, finds the object
    // itself and refuses.
    if (type != kKvObjectTypeStack && type != kKvObjectTypeCard && type != kKvObjectTypeGroup)
        return false;
    // A group cannot hold itself or a group inside it.
    for (KvObject *holder = destination; holder != nullptr; holder = holder->getOwner())
        if (holder == object)
            return false;
    return true;
}

// The clip itself when cut (taken off its stack), else a copy.
KvObject *TakeClip(KvObject *clip, bool cut) {
    KvStack *from = AsStack(clip->getStack());
    bool audio = clip->getType() == kKvObjectTypeAudioClip;
    if (cut) {
        if (from != nullptr)
            audio ? from->removeAudioClip(clip) : from->removeVideoClip(clip);
        return clip;
    }
    if (audio)
        return new (std::nothrow) KvAudioClip(*static_cast<KvAudioClip *>(clip));
    return new (std::nothrow) KvVideoClip(*static_cast<KvVideoClip *>(clip));
}

// The destination is the default stack only while the card is cloned. It has to be a stack, which
// CanHold has settled before this is called.
KvObject *CopyCard(KvCard *card, KvStack *destination) {
    DefaultStackScope defaultStack;
    KvObjectHandleAssign(g_defaultStack, destination);
    destination->stopEditingBackground();
    return card->clone(true, true, destination);
}

KvObject *CopyControl(KvExecutionContext &context, KvControl *control, KvObject *destination) {
    KvObject *owner = control->getOwner();
    // Read before the owner is changed, so that it still tells where the control came from. A
    // control without an owner counts as coming from the default stack.
    KvObject *sourceStack = owner != nullptr ? control->getStack() : KvObjectHandleGet(g_defaultStack);
    // The source control is lent to the destination so that the clone is made there; its real
    // owner returns below whether or not the clone worked.
    control->setOwner(destination);
    // The screen stays locked while the control has the wrong owner, so that this state is not
    // drawn.
    KvInterfaceExecLockScreen(context);
    KvControl *copy = control->clone(true, kKvPlaceKeep, false);
    if (copy != nullptr) {
        // A copy onto another stack shows the per-card state of one card.
        if (owner == nullptr || sourceStack != destination->getStack())
            KeepOneCardOfHilites(copy, 0);
        // Asked for while still locked, so the copy appears when the screen is unlocked.
        copy->redrawAll();
    }
    KvInterfaceExecUnlockScreen(context);
    control->setOwner(owner);
    return copy;
}

void CopyOrCutObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects, KvObject *destination,
                      bool cut) {
    if (destination == nullptr) {
        context.throwError(kKvCopyErrorDestination);
        return;
    }
    // The whole list is checked before anything is changed: a wrong fifth object leaves the first
    // four uncopied as well.
    for (KvObject *object : objects)
        if (object == nullptr || !CanHold(object, destination)) {
            context.throwError(kKvCopyErrorDestination);
            return;
        }
    KvAutoObjectHandle target(destination);
    KvAutoObjectHandle last(nullptr);
    for (KvObject *object : objects) {
        // A destination deleted on the way ends the list without an error, and the last object
        // made is still reported.
        if (!target.isValid())
            break;
        uint32_t type = object->getType();
        // Null when the destination is a card or group. The clip and card branches use it
        // unchecked because CanHold lets those types through only for a stack.
        KvStack *stack = AsStack(destination);
        if (type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip) {
            KvObject *clip = TakeClip(object, cut);
            if (clip == nullptr) {
                context.throwError(kKvCopyErrorCantCopy);
                return;
            }
            type == kKvObjectTypeAudioClip ? stack->appendAudioClip(clip) : stack->appendVideoClip(clip);
            last.assign(clip);
        } else if (type == kKvObjectTypeCard) {
            // A card that cannot be copied raises no error; the list goes on and "it" tells of the
            // last copy that worked.
            if (!cut)
                if (KvObject *copy = CopyCard(static_cast<KvCard *>(object), stack))
                    last.assign(copy);
        } else if (type >= kKvObjectTypeGroup && type != kKvObjectTypeMagnifier) {
            // The current card is looked up again for each object, so a card copied earlier in the
            // list may change where later controls land.
            KvObject *into = stack != nullptr ? stack->getCurrentCard() : destination;
            if (!cut && into != nullptr)
                if (KvObject *copy = CopyControl(context, static_cast<KvControl *>(object), into))
                    last.assign(copy);
        } else {
            // Copies made before this point stay, but the return skips the storing of the long id.
            context.throwError(kKvCopyErrorCantCopy);
            return;
        }
    }
    // With an empty list, or a cut of only cards and controls, nothing was made and "it" is left
    // alone.
    if (last.isValid())
        PutLongIdInIt(context, last.get());
}

} // namespace

void KvInterfaceExecCopyObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects,
                                KvObject *destination) {
    CopyOrCutObjects(context, objects, destination, false);
}

void KvInterfaceExecCutObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects,
                               KvObject *destination) {
    CopyOrCutObjects(context, objects, destination, true);
}

void KvInterfaceExecDeleteObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects) {
    // Delete handlers may delete the objects still to come.
    std::vector<KvObjectHandle *> handles;
    // Each handle is retained so that it outlives its object. Null objects and those without a
    // handle keep an empty place and are skipped below.
    for (KvObject *object : objects)
        handles.push_back(object != nullptr && object->getHandle() != nullptr ? object->getHandle()->retain()
                                                                              : nullptr);
    for (KvObjectHandle *handle : handles) {
        KvObject *object = handle != nullptr ? handle->get() : nullptr;
        if (object == nullptr)
            continue;
        // A stack being deleted passes null and so skips the check: cantModify guards what is in a
        // stack, not the stack itself.
        if (KvInterfaceStackCantModify(object->getType() == kKvObjectTypeStack ? nullptr : object->getStack())) {
            context.throwError(kKvCreateErrorCantModify);
            // Leaves the loop and not the function, as the retained handles must still be
            // released. Objects already deleted stay deleted.
            break;
        }
        if (!object->deleteObject()) {
            context.throwError(kKvCreateErrorNotDeleted);
            break;
        }
        // Taken off the pending list because its deletion is scheduled directly below.
        if (object->getType() == kKvObjectTypeStack && g_pendingDeleteStacks != nullptr)
            g_pendingDeleteStacks->remove(static_cast<KvStack *>(object));
        object->scheduleDeletion();
    }
    for (KvObjectHandle *handle : handles)
        if (handle != nullptr)
            handle->release();
}

void KvInterfaceExecDelete(KvExecutionContext &context) {
    // The paint selection of the image being painted goes first.
    if (KvImage *image = KvImageCast(KvObjectHandleGet(g_activeImage))) {
        image->deleteSelection();
        return;
    }
    if (g_selectionList == nullptr)
        return;
    // Works on a copy of the list, since the selection is cleared before the objects are deleted.
    std::vector<KvObject *> selected = g_selectionList->objects();
    if (selected.empty() || !g_selectionList->canDeleteAll()) {
        // A selection that is empty or cannot be deleted is no failure by itself; only recorded
        // errors make it one.
        if (!g_executionErrors->isEmpty())
            context.status = kKvEngineStatusError;
        return;
    }
    // One card or other object below group among the selected ones is enough to send the whole
    // selection down the second path.
    bool controls = true;
    for (KvObject *object : selected)
        controls = controls && object->getType() >= kKvObjectTypeGroup;
    if (controls) {
        // Controls go through the selection, so undo can put them back.
        if (KvInterfaceStackCantModify(selected.front()->getStack())) {
            context.throwError(kKvCreateErrorCantModify);
            return;
        }
        g_selectionList->deleteAll();
        return;
    }
    // Emptied before the objects go, so earlier actions can no longer be undone after this path.
    if (g_undoList != nullptr)
        g_undoList->clear();
    // Held by handle because the deletion may take the stack with it; the message is then not
    // sent.
    KvAutoObjectHandle stack(selected.front()->getStack());
    // Cleared first so that the selection does not keep objects that are about to be deleted.
    g_selectionList->clear(false);
    KvInterfaceExecDeleteObjects(context, selected);
    // Sent also when the deletion stopped at an error, since the selection has changed by then in
    // either case.
    if (stack.isValid() && g_selectedObjectChangedName != nullptr)
        KvObject::message(stack.get(), g_selectedObjectChangedName, nullptr, true, false, false);
}

void KvInterfaceExecResetTemplate(KvExecutionContext &context, uint32_t code) {
    // Every code the statement parses (4-15) has a template.
    if (!KvEngineTemplateReset(code))
        context.status = kKvEngineStatusError;
}

// Has no way to fail: without an undo list it does nothing, and the context is not used.
void KvInterfaceExecUndo(KvExecutionContext &) {
    if (g_undoList != nullptr)
        g_undoList->undo();
}
