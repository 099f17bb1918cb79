// The stack class behind the core's interfaces. Every object that reaches
// here as a stack was made by createStack, so the casts are sound.
#include "engine/objects/stacks/stack_services.h"

#include "engine/objects/stacks/stack_list.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lists.h"
#include "engine/core/object_pickle.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/audio_clip.h"
#include "engine/media/video_clip.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/core/font_table.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/text/styled_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Narrows an object to a stack by its type tag, giving null for a null object or one of another
// type. The classes below rely on this differently: StackObjectServices, StackNaming and
// StackBehaviourLookup test the result and so accept other objects, while StackFileStacks uses it
// directly and must be handed a real stack.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

class StackObjectServices final : public KvObjectServices {
public:
    void pushDeletionFrame(bool dispatching) override { KvDeletionPoolPush(dispatching); }
    void popDeletionFrame(bool dispatching) override { KvDeletionPoolPop(dispatching); }

    // The new stack belongs to the caller. A failed allocation shows as null and false, since
    // nothrow new raises nothing.
    bool createStack(KvObject *&r_stack) override {
        r_stack = new (std::nothrow) KvStack();
        return r_stack != nullptr;
    }
    // A source that is not a stack and a failed allocation give the same answer, null and false,
    // so the caller cannot tell them apart.
    bool createStackCopy(KvObject *source, KvObject *&r_stack) override {
        KvStack *stack = AsStack(source);
        r_stack = stack != nullptr ? new (std::nothrow) KvStack(*stack) : nullptr;
        return r_stack != nullptr;
    }
    KvObject *getMainStack() override { return g_dispatcher != nullptr ? g_dispatcher->getStacks() : nullptr; }
    // Grabs start with mouse tracking, which has no controls to grab yet.
    KvObject *getMouseGrab() override { return nullptr; }
    // Answers 0 for an object that is not a stack.
    KvWindowId getStackWindow(KvObject *stack) override {
        KvStack *asStack = AsStack(stack);
        return asStack != nullptr ? asStack->getWindow() : 0;
    }
    // The focused field composes.
    bool composeInputMethodText(bool enabled, int32_t offset, const KvUnichar *characters, uint32_t count,
                                KvObject *&r_stack, KvRectangle &r_selection) override {
        // Both results are reset before the first early return, so a caller that gets false sees a
        // null stack and an empty selection.
        r_stack = nullptr;
        r_selection = KvRectangle{};
        // A handle can outlast its field, and the active field may have lost the focus, so both
        // are checked before composing.
        KvField *field = KvFieldCast(KvObjectHandleGet(g_activeField));
        if (field == nullptr || !field->isFocused())
            return false;
        // With a count of 0 no string is made and the field is still called, so an empty
        // composition reaches it too.
        KvAutoString text;
        if (count > 0 && !KvStringCreateWithChars(characters, count, text.OutRef()))
            return false;
        // Composing can end with the field deleted, so a handle is held across the call. The
        // validity test must come first in the condition below: only then may the field pointer be
        // touched. A true result with a null stack means the text was composed but the field did
        // not survive.
        KvAutoObjectHandle held(field);
        field->composeText(enabled, offset, text, r_selection);
        r_stack = held.isValid() && field->isLive() ? field->getStack() : nullptr;
        return true;
    }
    // Without an error list the code is dropped; the other two values are recorded as 0.
    void recordExecutionError(uint16_t code) override {
        if (g_executionErrors != nullptr)
            g_executionErrors->add(code, 0, 0);
    }
};

// Forwards the stack-file frame's requests to the stack class. The methods do not test for null,
// so a non-null stack is a precondition throughout.
class StackFileStacks final : public KvStackFileStacks {
public:
    KvIoStatus loadStack(KvObject *stack, KvIoHandle *handle, uint32_t version, uint8_t tag,
                         KvStackFileContext &context) override {
        return AsStack(stack)->loadRecord(handle, version, tag, context);
    }
    void bindCardObjects(KvObject *stack) override { AsStack(stack)->fixSharedGroups(); }
    KvIoStatus loadSubstacks(KvObject *stack, KvIoHandle *handle, uint32_t version,
                             KvStackFileContext &context) override {
        return AsStack(stack)->loadSubstacks(handle, version, context);
    }
    KvIoStatus saveStack(KvObject *stack, KvIoHandle *handle, uint32_t version,
                         KvStackFileContext &context) override {
        // The 0 stands where StackPickleObjects::save passes its part, so a stack file is saved
        // with part 0.
        return AsStack(stack)->save(handle, 0, false, version, context);
    }
    uint32_t getMinimumVersion(KvObject *stack) override {
        uint32_t version = stack->computeMinimumStackFileVersion();
        // Raises a lower version to the 2400 format, the oldest this returns; a higher one passes
        // unchanged. The cast gives both arms of the choice the same type.
        return version < kKvStackFileVersion2400 ? uint32_t(kKvStackFileVersion2400) : version;
    }
    // Deletes nothing when the object is null or not a stack, since the narrowed pointer is then
    // null.
    void destroyStack(KvObject *stack) override { delete AsStack(stack); }

    // Hands over the stack's reference without retaining it here, unlike
    // StackNaming::copyFilePath.
    KvStringRef getFileName(KvObject *stack) override { return AsStack(stack)->getFileName(); }
    void setFileName(KvObject *stack, KvStringRef path) override { AsStack(stack)->setFileName(path); }

    bool isScriptOnly(KvObject *stack) override { return AsStack(stack)->isScriptOnly(); }
    void setScriptOnlyContent(KvObject *stack, KvStringRef script) override {
        // Null text is stored as the empty string, and a stack without cards is given one.
        AsStack(stack)->setScriptOnlyContent(script);
    }
    KvLineEndingStyle getLineEndingStyle(KvObject *stack) override { return AsStack(stack)->getLineEnding(); }
    void setLineEndingStyle(KvObject *stack, KvLineEndingStyle style) override {
        AsStack(stack)->setLineEnding(style);
    }
    // A behaviour naming a stack alone has object id 0.
    KvNameRef getBehaviourStackName(KvObject *stack) override {
        KvParentScriptUse *use = stack->getParentScriptUse();
        // Null covers both a stack without a behaviour and one whose behaviour is an object inside
        // a stack: a parent with object id 1005 gives null, one with id 0 gives its stack name.
        if (use == nullptr || use->getParent()->getObjectId() != 0)
            return nullptr;
        return use->getParent()->getStackName();
    }
    bool setBehaviourStackName(KvObject *stack, KvNameRef name) override {
        // Id 0 is the form getBehaviourStackName recognises, so the two methods must keep to the
        // same value.
        return stack->setParentScriptByName(0, name);
    }
    // False means a card, control or substack failed; a failure of the stack's own behaviour is
    // not reported.
    bool resolveParentScripts(KvObject *stack) override { return AsStack(stack)->resolveParentScripts(); }

    KvObject *findRelatedStackByName(KvObject *stack, KvNameRef name) override {
        return AsStack(stack)->findRelatedStackByName(name);
    }
    // Stacks keep no stackfiles list yet.
    bool lookupStackFile(KvObject *stack, KvNameRef name, KvStringRef &r_path) override {
        // Cleared first so that the caller's earlier path cannot be mistaken for a result.
        r_path = nullptr;
        return AsStack(stack)->getStackFilePath(name, r_path);
    }

    bool compileScript(KvObject *object, KvStringRef text) override {
        KvStack *stack = AsStack(object);
        // Fails while the stack's handlers run, on a parsing error, or when the script has no
        // handlers. In the first case the old text stays; in the other two the new text is already
        // set and a message has gone to standard error.
        if (!stack->compileScript(text))
            return false;
        // Start-up goes to the current card, so the script has one to pass
        // through, as a script-only stack has.
        stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        return true;
    }
};

// Pickles of stacks go through the stack record, as stack files do.
class StackPickleObjects final : public KvObjectPickleObjects {
public:
    uint32_t getMinimumVersion(KvObject *object) override {
        uint32_t version = object->computeMinimumStackFileVersion();
        return version < kKvStackFileVersion2400 ? uint32_t(kKvStackFileVersion2400) : version;
    }
    // A stack collects its own fonts when it is saved.
    bool collectFonts(KvObject *object, uint32_t part, KvStackFileContext &context) override {
        // Returns before the shared table is cleared, so the context's font table is left as it
        // was for a stack.
        if (AsStack(object) != nullptr)
            return true;
        // Emptied first so that the table holds this object's fonts and none left from earlier use
        // of the context.
        KvFontTableClear(context.fontTable);
        KvFontCollector collector(context.fontTable);
        return KvCollectObjectFonts(object, collector, part);
    }
    KvIoStatus save(KvObject *object, uint32_t part, KvIoHandle *handle, uint32_t version,
                    KvStackFileContext &context) override {
        return object->save(handle, part, false, version, context);
    }
    // Tries the kinds built here, then leaves the remaining tags to the control factory. The
    // result may be null and belongs to the caller, who gives it back through destroy.
    KvObject *createForTag(uint8_t tag) override {
        if (tag == kKvObjectTagStack)
            return new (std::nothrow) KvStack();
        if (tag == kKvObjectTagAudioClip)
            return new (std::nothrow) KvAudioClip();
        if (tag == kKvObjectTagVideoClip)
            return new (std::nothrow) KvVideoClip();
        if (tag == kKvObjectTagStyledText)
            return new (std::nothrow) KvStyledText();
        return KvControlCreateForTag(tag);
    }
    KvIoStatus load(KvObject *object, uint8_t tag, KvIoHandle *handle, uint32_t version,
                    KvStackFileContext &context) override {
        // Only the stack's record loader takes the tag; other objects load without it.
        KvStack *stack = AsStack(object);
        return stack != nullptr ? stack->loadRecord(handle, version, tag, context)
                                : object->load(handle, version, context);
    }
    // Each unshared field's text goes to the target's current card (card 0
    // for a card's own fields).
    void attachFieldTexts(KvObject *object, KvObject *targetStack) override {
        // Stays 0 for a card, and also when the target is not a stack or has no current card. A
        // group going to a stack whose current card has id 1002 attaches its texts under 1002.
        uint32_t cardId = 0;
        if (object->getType() != kKvObjectTypeCard) {
            KvStack *stack = AsStack(targetStack);
            KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
            cardId = card != nullptr ? card->getId() : 0;
        }
        // The id is settled before the walk starts, so the fields visited all attach to the same
        // card.
        class Attach final : public KvObjectVisitor {
        public:
            explicit Attach(uint32_t id) : m_id(id) {}
            bool onField(KvObject *field) override {
                static_cast<KvField *>(field)->attachTextToCard(m_id, true);
                return true;
            }

        private:
            uint32_t m_id;
        } attach(cardId);
        // The visitor lives on this call's stack, so it is valid only until visit returns.
        object->visit(kKvVisitOptionRecurse, 0, &attach);
    }
    void destroy(KvObject *object) override { delete object; }
};

class StackNaming final : public KvStackNaming {
public:
    // The path is retained for the caller, who must release it. Null stands for an object that is
    // not a stack, a missing path and an empty one alike.
    KvStringRef copyFilePath(KvObject *object) override {
        KvStack *stack = AsStack(object);
        KvStringRef path = stack != nullptr ? stack->getFileName() : nullptr;
        if (path == nullptr || KvStringIsEmpty(path))
            return nullptr;
        return static_cast<KvStringRef>(KvValueRetain(path));
    }
    bool isMainStack(KvObject *stack) override { return g_dispatcher != nullptr && g_dispatcher->hasStack(stack); }
    bool usesCardAddressing(KvObject *object) override {
        KvStack *stack = AsStack(object);
        return stack != nullptr && stack->getFlag(kKvStackFlagHcAddressing);
    }
};

class StackBehaviourLookup final : public KvBehaviourLookup {
public:
    KvObject *findStackByName(KvObject *from, KvNameRef name) override {
        KvStack *stack = AsStack(from);
        // The search starts from the stack when there is one, and falls back to the dispatcher for
        // other objects or null.
        if (stack != nullptr)
            return stack->findStackByName(name);
        return g_dispatcher != nullptr ? g_dispatcher->findStackByName(name) : nullptr;
    }
    KvObject *findButtonById(KvObject *stack, uint32_t id) override {
        KvStack *holder = AsStack(stack);
        return holder != nullptr ? holder->getControlById(kKvObjectTypeButton, id, true) : nullptr;
    }
    void markHoldsBehaviours(KvObject *object) override {
        KvStack *stack = AsStack(object);
        if (stack == nullptr)
            return;
        stack->setState2Bit(true, kKvStackState2HasBehaviours);
        // A stack the dispatcher does not list is taken as a substack, and its main stack is
        // marked as well. For substack B of main stack A both get the bit; for A itself only A
        // does.
        if (g_dispatcher == nullptr || !g_dispatcher->hasStack(stack))
            stack->getMainStack()->setState2Bit(true, kKvStackState2HasBehaviours);
    }
};

// These objects hold no data and exist for the whole run, so the global pointers can be set and
// cleared repeatedly without any ownership passing.
StackObjectServices s_objectServices;
StackFileStacks s_stackFileStacks;
StackPickleObjects s_pickleObjects;
StackNaming s_stackNaming;
StackBehaviourLookup s_behaviourLookup;

} // namespace

void KvStackServicesInstall(void) {
    g_objectServices = &s_objectServices;
    g_stackFileStacks = &s_stackFileStacks;
    g_objectPickleObjects = &s_pickleObjects;
    g_stackNaming = &s_stackNaming;
    g_behaviourLookup = &s_behaviourLookup;
    KvStackListsCreate();
}

// The interfaces are unset before the stack lists go, so the core cannot reach stacks through them
// while the lists are destroyed.
void KvStackServicesRemove(void) {
    g_objectServices = nullptr;
    g_stackFileStacks = nullptr;
    g_objectPickleObjects = nullptr;
    g_stackNaming = nullptr;
    g_behaviourLookup = nullptr;
    KvStackListsDestroy();
}
