/*
 * Turns a parsed script reference into the object it names, paired with a part id, which is the id
 * of the card the object is seen through or 0 for none. KvChunk::resolveObjectCore takes a
 * starting object from the reference's source, then narrows it by stack, background, card, group
 * and control parts in that order, each step searching in what the step before found. The starting
 * objects come largely from engine globals such as the default stack, the message target and the
 * clicked field. The methods after it wrap the core and differ in how they treat errors and a
 * reference that names nothing.
 */
#include "engine/script/core/object_resolution.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_templates.h"
#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/random.h"
#include "engine/core/value_helpers.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_lookup.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/stack_data.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

bool ValueToInteger(KvValueRef value, int32_t &r_number) {
    KvAutoString text;
    // Goes through the value's text, and is false for a null value, one without a text form, or
    // text that is no integer.
    return value != nullptr && KvValueCopyAsString(value, text.OutRef()) && KvStringToInteger(text, r_number);
}

bool ValueToName(KvValueRef value, KvNameRef &r_name) {
    KvAutoString text;
    return value != nullptr && KvValueCopyAsString(value, text.OutRef()) && KvNameCreate(text, r_name);
}

// A control of the card or group by ordinal, id or name; the card's and
// the group's own lookups, so a script reference finds what they count.
KvObject *ResolveControlIn(KvObject *within, uint32_t type, const KvChunkObjectPart &part, KvValueRef value) {
    // A null value is allowed and leaves the text unset, since parts picked by position carry no
    // expression.
    KvAutoString text;
    if (value != nullptr && !KvValueCopyAsString(value, text.OutRef()))
        return nullptr;
    // The entry kind is handed on as the lookup's ordinal; by-id and by-expression are kinds too,
    // and for those the text says what to find.
    uint32_t ordinal = uint32_t(part.entryKind);
    if (within->getType() == kKvObjectTypeCard) {
        // Just the qualifiers 45 and 46 are passed on as a layer, any other becomes 0. The group
        // lookup below takes no layer, so there the qualifier has no effect.
        uint32_t layer = part.qualifyingType == 45 || part.qualifyingType == 46 ? uint32_t(part.qualifyingType) : 0;
        return static_cast<KvCard *>(within)->getChild(ordinal, text, type, layer, true);
    }
    if (KvGroup *group = KvAsGroup(within))
        return group->getChildByExpression(ordinal, text, type);
    return nullptr;
}

} // namespace

bool KvObjectTypeHasText(uint32_t type) {
    return type == kKvObjectTypeField || type == kKvObjectTypeButton || type == kKvObjectTypeImage ||
           type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip;
}

bool KvObjectTypeIsControl(uint32_t type) {
    // Relies on the order of the type constants: a type placed between group and field becomes a
    // control here, and in the early return of resolveObjectCore.
    return type >= kKvObjectTypeGroup && type <= kKvObjectTypeField;
}

KvStack *KvResolveStackById(KvStack *from, uint32_t id) {
    if (from == nullptr)
        return nullptr;
    // The starting stack is tried before its related ones. Without a starting stack nothing is
    // found, since an id, unlike a name, is not looked up in the dispatcher.
    if (from->getId() == id)
        return from;
    return from->findRelatedStackById(id);
}

KvStack *KvResolveStackByName(KvStack *from, KvValueRef value) {
    KvAutoName name;
    if (!ValueToName(value, name.OutRef()))
        return nullptr;
    // The search widens from the starting stack to its related stacks and then to the dispatcher,
    // so a near stack wins over a distant one of the same name. A null start goes straight to the
    // dispatcher.
    if (from != nullptr) {
        if (KvObjectNameMatches(name, from))
            return from;
        KvStack *related = from->findRelatedStackByName(name);
        if (related != nullptr)
            return related;
    }
    if (g_dispatcher == nullptr)
        return nullptr;
    KvObject *found = g_dispatcher->findStackByName(name);
    // The dispatcher hands back a general object, so its type is tested before the cast.
    return found != nullptr && found->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(found) : nullptr;
}

KvCard *KvResolveCardOf(KvObject *object) {
    if (object == nullptr)
        return nullptr;
    if (object->getType() == kKvObjectTypeCard)
        return static_cast<KvCard *>(object);
    // For anything but a card the answer is the current card of its stack, which need not be a
    // card that shows the object.
    KvObject *stack = object->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

KvObject *KvResolveTemplateObject(uint32_t sourceKind) {
    // The template kinds are consecutive, so each case is an offset from the first: first plus 5
    // is the graphic. The order must stay that of the source kinds. A template not yet set comes
    // back as null, which resolveObjectCore turns into an error.
    switch (sourceKind) {
    case kKvChunkSourceTemplateFirst:
        return g_templates.button;
    case kKvChunkSourceTemplateFirst + 1:
        return g_templates.card;
    case kKvChunkSourceTemplateFirst + 2:
        return g_templates.field;
    case kKvChunkSourceTemplateFirst + 3:
        return g_templates.group;
    case kKvChunkSourceTemplateFirst + 4:
        return g_templates.image;
    case kKvChunkSourceTemplateFirst + 5:
        return g_templates.graphic;
    case kKvChunkSourceTemplateFirst + 6:
        return g_templates.eps;
    case kKvChunkSourceTemplateFirst + 7:
        return g_templates.scrollbar;
    case kKvChunkSourceTemplateFirst + 8:
        return g_templates.audioClip;
    case kKvChunkSourceTemplateFirst + 9:
        return g_templates.videoClip;
    case kKvChunkSourceTemplateLast:
        return g_templates.stack;
    default:
        // No other kind names a template.
        return nullptr;
    }
}

namespace {

// Function codes of the object-naming functions.
enum : uint32_t {
    // These must equal the numbers stored in a chunk's functionCode. A code that matches none
    // resolves to no object.
    kFunctionClickCharChunk = 27,
    kFunctionClickChunk = 28,
    kFunctionClickField = 29,
    kFunctionClickLine = 31,
    kFunctionClickText = 34,
    kFunctionDragDestination = 57,
    kFunctionDragSource = 58,
    kFunctionDropChunk = 61,
    kFunctionFocusedObject = 73,
    kFunctionFoundChunk = 79,
    kFunctionFoundField = 80,
    kFunctionFoundLine = 81,
    kFunctionFoundText = 83,
    kFunctionMouseCharChunk = 134,
    kFunctionMouseChunk = 135,
    kFunctionMouseControl = 138,
    kFunctionMouseLine = 140,
    kFunctionMouseText = 143,
    kFunctionSelectedChunk = 194,
    kFunctionSelectedField = 195,
    kFunctionSelectedImage = 196,
    kFunctionSelectedLine = 197,
    kFunctionSelectedText = 199,
};

KvObject *MouseControl() {
    KvObject *stack = KvObjectHandleGet(g_mouseStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    // The card under the mouse is asked first; the global handle answers when there is no such
    // stack or card, or the card reports no control.
    if (card != nullptr && card->getType() == kKvObjectTypeCard)
        if (KvObject *control = static_cast<KvCard *>(card)->getMouseControl())
            return control;
    return KvObjectHandleGet(g_mouseControl);
}

KvObject *FocusedObject() {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card == nullptr || card->getType() != kKvObjectTypeCard)
        return nullptr;
    KvObject *focused = static_cast<KvCard *>(card)->getFocusedControl();
    // With no focused control the card itself counts as focused, so null means there is no default
    // stack or it has no current card.
    return focused != nullptr ? focused : card;
}

} // namespace

KvObject *KvResolveFunctionObject(uint32_t functionCode) {
    // Functions that name a piece of text resolve to the object holding it, which is why whole
    // groups of codes share one handle: 31 for the clicked line and 34 for the clicked text both
    // give the clicked field.
    switch (functionCode) {
    case kFunctionFocusedObject:
        return FocusedObject();
    case kFunctionMouseCharChunk:
    case kFunctionMouseChunk:
    case kFunctionMouseControl:
    case kFunctionMouseLine:
    case kFunctionMouseText:
        return MouseControl();
    case kFunctionSelectedImage:
        return KvObjectHandleGet(g_selectedImage);
    case kFunctionDragSource:
        return KvObjectHandleGet(g_dragSource);
    case kFunctionDragDestination:
    case kFunctionDropChunk:
        return KvObjectHandleGet(g_dragTarget);
    case kFunctionClickCharChunk:
    case kFunctionClickChunk:
    case kFunctionClickField:
    case kFunctionClickLine:
    case kFunctionClickText:
        return KvObjectHandleGet(g_clickField);
    case kFunctionFoundChunk:
    case kFunctionFoundField:
    case kFunctionFoundLine:
    case kFunctionFoundText:
        return KvObjectHandleGet(g_foundField);
    case kFunctionSelectedChunk:
    case kFunctionSelectedField:
    case kFunctionSelectedLine:
    case kFunctionSelectedText:
        return KvObjectHandleGet(g_activeField);
    default:
        return nullptr;
    }
}

namespace {

// Evaluates a part's expression into a value; false with the error thrown.
bool PartValue(KvExecutionContext &context, const KvChunkObjectPart &part, uint16_t code, KvAutoValue &r_value) {
    // Other kinds have no expression to evaluate; they succeed with the value left unset, and the
    // lookups then go by the entry kind alone.
    if (part.entryKind != kKvChunkById && part.entryKind != kKvChunkByExpression)
        return true;
    return context.evaluateNodeAsValue(part.first, code, r_value.OutRef());
}

bool Fail(KvExecutionContext &context, uint16_t code) {
    // The fixed false result lets a caller throw and leave in one statement.
    context.throwError(code);
    return false;
}

KvStack *StackOf(KvObject *object) {
    KvObject *stack = object != nullptr ? object->getStack() : nullptr;
    // The type test guards the cast; a null object or one without a stack gives null.
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// One stack part applied to a stack.
bool ApplyStackPart(KvExecutionContext &context, const KvChunkObjectPart &part, KvStack *&x_stack) {
    if (part.entryKind == kKvChunkThis)
        return true;
    // A stack can be named by id or by expression but not by position.
    if (part.entryKind != kKvChunkById && part.entryKind != kKvChunkByExpression)
        return Fail(context, kKvChunkErrorStack);
    KvStack *found = nullptr;
    if (part.entryKind == kKvChunkById) {
        uint32_t id = 0;
        if (!context.evaluateNodeAsNonEmptyUnsigned(part.first, kKvChunkErrorStack, id))
            return false;
        // The search starts from the stack reached so far, so a related stack is found relative to
        // it.
        found = KvResolveStackById(x_stack, id);
    } else {
        KvAutoValue value;
        if (!context.evaluateNodeAsValue(part.first, kKvChunkErrorStack, value.OutRef()))
            return false;
        found = KvResolveStackByName(x_stack, value);
    }
    if (found == nullptr)
        return Fail(context, kKvChunkErrorStackNotFound);
    // Replaced just on success; after a failure the caller still holds the stack it passed in.
    x_stack = found;
    return true;
}

// By id with no card named: a control of the stack not on this card is
// found too, seen through no card.
KvObject *FindInStackById(KvExecutionContext &, KvObject *within, uint32_t type, KvValueRef value,
                          uint32_t &x_partId) {
    int32_t id = 0;
    KvStack *stack = StackOf(within);
    // A negative id is refused before the cast below, where -1 would turn into 4294967295.
    if (stack == nullptr || !ValueToInteger(value, id) || id < 0)
        return nullptr;
    KvObject *found = stack->getControlById(type, uint32_t(id), true);
    // Cleared only when something is found, so a failed search leaves the caller's part id as it
    // was.
    if (found != nullptr)
        x_partId = 0;
    return found;
}

} // namespace

bool KvChunk::resolveObjectCore(KvExecutionContext &context, KvChunkObject &r_object, bool evaluateSource) {
    // Cleared first and filled in only at a successful end, so each failing path leaves a null
    // object behind.
    r_object = KvChunkObject{nullptr, 0};
    KvObject *object = nullptr;
    uint32_t partId = 0;
    bool fromData = false;
    switch (sourceKind) {
    case kKvChunkSourceNone:
    case kKvChunkSourceDestination: {
        // An entirely empty reference succeeds with a null object; the wrappers decide whether
        // that is an error.
        if (hasNoObjectParts())
            return true;
        // A reference without a source of its own starts at the default stack.
        object = KvObjectHandleGet(g_defaultStack);
        if (object == nullptr)
            return Fail(context, kKvChunkErrorStackNotFound);
        if (url != nullptr && stacks != nullptr) {
            // The stack part's text is the stack itself.
            KvAutoString data;
            // The URL's own expression comes first, and the stack part's expression serves when
            // the URL has none.
            KvExpressionNode *source = url->first != nullptr ? url->first : stacks->first;
            if (source == nullptr || !context.evaluateNodeAsString(source, kKvChunkErrorStack, data.OutRef()))
                return false;
            KvStack *built = KvInterfaceLoadStackFromData(data);
            if (built == nullptr)
                return Fail(context, kKvChunkErrorStackNotFound);
            object = built;
            // Marks the first stack part as used up, or it would be looked up again as a stack
            // name further down.
            fromData = true;
        }
        break;
    }
    case kKvChunkSourceVariable:
    case kKvChunkSourceExpression: {
        // The text of an expression is resolved with this flag off, so a text that is itself just
        // a variable or expression is refused and not evaluated in turn.
        if (!evaluateSource)
            return Fail(context, kKvChunkErrorNoFunctionObject);
        KvAutoString text;
        if (!context.evaluateNodeAsString(getSourceNode(), kKvChunkErrorControl, text.OutRef()))
            return false;
        KvScriptLexer lexer(context, text);
        KvChunk inner(false);
        // A count and not a flag, so that nested suppression works. It covers the parse alone;
        // resolving the parsed reference below runs with the count put back.
        g_errorSuppressCount++;
        uint32_t type = 0;
        // The reference has to use up the whole text: a valid reference with further words behind
        // it is rejected.
        bool parsed = inner.parse(lexer) == 1 && lexer.nextToken(type) == kKvLexerEndOfScript;
        g_errorSuppressCount--;
        KvChunkObject found{nullptr, 0};
        if (parsed && inner.sourceKind != kKvChunkSourceVariable && inner.sourceKind != kKvChunkSourceExpression &&
            inner.resolveObjectCore(context, found, false) && found.object != nullptr) {
            // The parsed chunk is local to this case, so its text units are taken over by this
            // chunk before it goes away.
            takeTextUnits(inner);
            object = found.object;
            partId = found.partId;
            break;
        }
        // A failed inner resolution may have left an error status; it is reset so that the error
        // thrown next, which carries the text, is the one that counts.
        context.status = kKvEngineStatusNormal;
        context.throwError(kKvChunkErrorControl, text);
        return false;
    }
    case kKvChunkSourceMe:
        // In a parent script the object comes from the running context together with its part id.
        // Otherwise it is the object stored in the node, and the part id stays 0 to be filled in
        // below.
        if (context.parentScript != nullptr) {
            object = context.object;
            partId = context.partId;
        } else {
            object = meObject;
        }
        break;
    case kKvChunkSourceThisMe:
        object = meObject;
        break;
    case kKvChunkSourceTarget:
        object = KvObjectHandleGet(g_messageTarget);
        // The part recorded with the target is kept, so a control is seen through the card it got
        // the message on and not through the current one.
        partId = g_messageTargetPart;
        break;
    case kKvChunkSourceOwner: {
        // The cast is unchecked: for this source kind the source expression has to be a KvChunk.
        KvChunk *inner = static_cast<KvChunk *>(sourceExpression);
        KvChunkObject found{nullptr, 0};
        if (inner == nullptr || !inner->resolveObjectCore(context, found, true))
            return false;
        if (found.object == nullptr) {
            context.throwError(kKvChunkErrorControl);
            return false;
        }
        KvObject *owner = found.object->getOwner();
        // A main stack's owner is the home stack, which is no owner to scripts.
        if (found.object->getType() == kKvObjectTypeStack &&
            (owner == nullptr || owner->getType() != kKvObjectTypeStack ||
             (g_dispatcher != nullptr && g_dispatcher->hasStack(found.object))))
            return Fail(context, kKvChunkErrorNoFunctionObject);
        object = owner;
        // The owner is seen through the same card as the object it owns.
        partId = found.partId;
        break;
    }
    case kKvChunkSourceSelectedObject:
        // With several objects selected only the first is used.
        object = g_selectionList != nullptr ? g_selectionList->getFirst() : nullptr;
        break;
    case kKvChunkSourceTopStack:
        object = KvObjectHandleGet(g_topStack);
        break;
    case kKvChunkSourceClickStack:
        object = KvObjectHandleGet(g_clickStack);
        break;
    case kKvChunkSourceMouseStack:
        object = KvObjectHandleGet(g_mouseStack);
        break;
    case kKvChunkSourceFunction:
        object = KvResolveFunctionObject(functionCode);
        break;
    case kKvChunkSourceMenuObject:
        object = KvObjectHandleGet(g_openMenuButton);
        break;
    default:
        // A source kind outside the template range leaves the object null and fails in the test
        // below.
        if (sourceKind >= kKvChunkSourceTemplateFirst && sourceKind <= kKvChunkSourceTemplateLast)
            object = KvResolveTemplateObject(sourceKind);
        break;
    }
    // The one null test for all sources: an unset handle, an empty selection and a missing owner
    // all end here.
    if (object == nullptr)
        return Fail(context, kKvChunkErrorNoFunctionObject);

    // A control taken directly from a source is final, and the part steps below are not run for
    // it. Groups go on, because they can hold the controls named by later parts. The two source
    // kinds excluded here start from a stack and need those steps.
    if (KvObjectTypeIsControl(object->getType()) && object->getType() != kKvObjectTypeGroup &&
        sourceKind != kKvChunkSourceNone && sourceKind != kKvChunkSourceDestination) {
        if (partId == 0) {
            // With no card known the current card of the control's stack is used: a field from the
            // click handle arrives with part id 0 and leaves with that card's id.
            KvCard *card = KvResolveCardOf(object);
            partId = card != nullptr ? card->getId() : 0;
        }
        r_object = KvChunkObject{object, partId};
        return true;
    }

    if (stacks != nullptr) {
        KvStack *stack = StackOf(object);
        if (stack == nullptr)
            return Fail(context, kKvChunkErrorStackNotFound);
        // A stack built from data already stands for the first part, so just the second is applied
        // to it.
        if (!fromData && !ApplyStackPart(context, *stacks, stack))
            return false;
        // The second part is looked up from the stack the first one gave, so the order of the two
        // matters.
        if (stacks->next != nullptr && !ApplyStackPart(context, *stacks->next, stack))
            return false;
        object = stack;
        // A card id from the source means nothing in the stack now chosen.
        partId = 0;
    }

    // A single audio or video clip is looked up in the stack itself, before the steps that would
    // move on to a card; its part id is 0, as no card shows it.
    if (controls != nullptr && controls->next == nullptr &&
        (controls->objectType == kKvChunkAudioClip || controls->objectType == kKvChunkVideoClip)) {
        KvStack *stack = StackOf(object);
        KvAutoValue value;
        if (!PartValue(context, *controls, kKvChunkErrorControl, value))
            return false;
        if (controls->entryKind > kKvChunkByExpression)
            return Fail(context, kKvChunkErrorControl);
        // The ordinal and the evaluated value are both passed; for a clip picked by position the
        // value is empty.
        KvObject *clip = stack != nullptr ? stack->getAVByOrdinal(uint32_t(controls->entryKind), value,
                                                                  uint32_t(controls->objectType))
                                          : nullptr;
        if (clip == nullptr)
            return Fail(context, kKvChunkErrorControlNotFound);
        r_object = KvChunkObject{clip, 0};
        return true;
    }

    KvObject *backgroundGroup = nullptr;
    if (background != nullptr) {
        KvStack *stack = StackOf(object);
        if (background->entryKind > kKvChunkByExpression)
            return Fail(context, kKvChunkErrorBackground);
        KvAutoValue value;
        if (!PartValue(context, *background, kKvChunkErrorBackground, value))
            return false;
        backgroundGroup = stack != nullptr ? stack->getBackground(uint32_t(background->entryKind), value,
                                                                  kKvObjectTypeGroup)
                                           : nullptr;
        if (backgroundGroup == nullptr)
            return Fail(context, kKvChunkErrorGroupNotFound);
        // The group becomes the place to search: the card step reaches the stack through it, and
        // without a card part the groups and controls below are looked up inside it.
        object = backgroundGroup;
    }

    if (card != nullptr) {
        KvStack *stack = StackOf(object);
        if (stack == nullptr)
            return Fail(context, kKvChunkErrorCardNotFound);
        KvObject *found = nullptr;
        // Kinds 1 to 7 are not searched for: they give the object itself when it is a card, else
        // the current card of its stack.
        if (card->entryKind >= 1 && card->entryKind <= 7) {
            found = KvResolveCardOf(object);
        } else {
            if (card->entryKind > kKvChunkByExpression)
                return Fail(context, kKvChunkErrorCard);
            KvAutoValue value;
            if (!PartValue(context, *card, kKvChunkErrorCard, value))
                return false;
            // Cards of a named background are searched through the filter.
            if (backgroundGroup != nullptr)
                stack->setBackgroundFilter(backgroundGroup);
            found = stack->getCard(uint32_t(card->entryKind), value, kKvObjectTypeCard);
            // The filter is state of the stack, so it is cleared whether or not a card was found;
            // left set, it would narrow later card lookups too.
            if (backgroundGroup != nullptr)
                stack->setBackgroundFilter(nullptr);
        }
        if (found == nullptr)
            return Fail(context, kKvChunkErrorCardNotFound);
        object = found;
        // Controls found from here on are seen through this card.
        partId = found->getId();
    } else if (groups != nullptr || controls != nullptr) {
        // With no card named, the search starts on the current card, unless the object is already
        // a card or a group that can be searched directly.
        if (object->getType() != kKvObjectTypeCard && object->getType() != kKvObjectTypeGroup) {
            KvCard *current = KvResolveCardOf(object);
            if (current == nullptr)
                return Fail(context, kKvChunkErrorCardNotFound);
            object = current;
        }
    }

    // The parts run from the outermost group inwards, each found group being the place where the
    // next is looked up.
    for (KvChunkObjectPart *part = groups; part != nullptr; part = part->next) {
        if (part->entryKind > kKvChunkByExpression)
            return Fail(context, kKvChunkErrorBackground);
        KvAutoValue value;
        if (!PartValue(context, *part, kKvChunkErrorBackground, value))
            return false;
        KvObject *found = ResolveControlIn(object, kKvObjectTypeGroup, *part, value);
        // The wider search by id is open only while the object is still a card; once a group is
        // found, the next part has to be inside that group. Naming a card rules it out, as the
        // script then asked for that card alone.
        if (found == nullptr && card == nullptr && part->entryKind == kKvChunkById &&
            object->getType() == kKvObjectTypeCard)
            found = FindInStackById(context, object, kKvObjectTypeGroup, value, partId);
        if (found == nullptr)
            return Fail(context, kKvChunkErrorGroupNotFound);
        object = found;
    }

    for (KvChunkObjectPart *part = controls; part != nullptr; part = part->next) {
        if (part->objectType == kKvChunkMenu)
            // No menu group exists without a menu bar.
            return Fail(context, kKvChunkErrorGroupNotFound);
        if (part->entryKind > kKvChunkByExpression)
            return Fail(context, kKvChunkErrorControl);
        KvAutoValue value;
        if (!PartValue(context, *part, kKvChunkErrorControl, value))
            return false;
        // After the first control the object may be something that holds no controls: a field
        // followed by a further control part fails here, while a group goes on.
        if (object->getType() != kKvObjectTypeCard && object->getType() != kKvObjectTypeGroup)
            return Fail(context, kKvChunkErrorNoText);
        KvObject *found = ResolveControlIn(object, uint32_t(part->objectType), *part, value);
        // The same wider search as for groups; on success it sets the part id to 0.
        if (found == nullptr && card == nullptr && part->entryKind == kKvChunkById &&
            object->getType() == kKvObjectTypeCard)
            found = FindInStackById(context, object, uint32_t(part->objectType), value, partId);
        if (found == nullptr)
            return Fail(context, kKvChunkErrorControlNotFound);
        object = found;
    }

    // An object can be found while the context has failed along the way; the failure wins and the
    // result stays null.
    if (context.isFailed())
        return false;
    r_object = KvChunkObject{object, partId};
    return true;
}

bool KvChunk::resolveToObjectRecord(KvExecutionContext &context, KvChunkObject &r_object) {
    if (!resolveObjectCore(context, r_object, true))
        return false;
    // Here an empty reference is an error, but only the status says so; no error code is added.
    if (r_object.object == nullptr) {
        context.status = kKvEngineStatusError;
        return false;
    }
    return true;
}

bool KvChunk::resolveToObject(KvExecutionContext &context, KvObject *&r_object, uint32_t &r_partId) {
    KvChunkObject found{nullptr, 0};
    if (!resolveToObjectRecord(context, found))
        return false;
    // The outputs are written on success alone, so callers must not read them after false.
    r_object = found.object;
    r_partId = found.partId;
    return true;
}

void KvChunk::resolveToObjectQuietly(KvExecutionContext &context, KvObject *&r_object, uint32_t &r_partId) {
    KvChunkObject found{nullptr, 0};
    // Errors are held back for the whole resolution, yet the reference's expressions are still
    // evaluated, with whatever effects they have.
    g_errorSuppressCount++;
    if (!resolveObjectCore(context, found, true))
        found = KvChunkObject{nullptr, 0};
    g_errorSuppressCount--;
    // Set to normal whatever it was, so a status the context held before this call is lost as
    // well.
    context.status = kKvEngineStatusNormal;
    r_object = found.object;
    r_partId = found.partId;
}

bool KvChunk::getObject(KvExecutionContext &context, KvObject *&r_object, uint32_t &r_partId) {
    // A reference to text inside an object is turned away before anything is evaluated.
    if (isTextChunk()) {
        g_executionErrors->add(kKvChunkErrorObjectRequired, line, column);
        return false;
    }
    KvChunkObject found{nullptr, 0};
    if (!resolveObjectCore(context, found, true))
        return false;
    // Unlike resolveToObjectRecord this also records an error, at the chunk's own line and column,
    // for a reference that names nothing.
    if (found.object == nullptr) {
        g_executionErrors->add(kKvChunkErrorNoObject, line, column);
        context.status = kKvEngineStatusError;
        return false;
    }
    r_object = found.object;
    r_partId = found.partId;
    return true;
}
