// A chunk read as a value, counted, and its properties read and written.
#include <initializer_list>

#include "engine/core/engine_globals.h"
#include "engine/core/url_path.h"
#include "engine/objects/controls/control.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/custom_property_sets.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_marking.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/interface_field_chunks.h"
#include "engine/script/exec/interface_menu_items.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/object_resolution.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"

namespace {

// Property ids the chunk reads itself.
enum : uint32_t {
    // Read on the object an inner chunk resolves to, when the chunk's source is that object's
    // owner.
    kPropertyOwner = 159,
    kPropertyText = 572,
};

// Functions whose plain result is the text a chunk reads.
bool FunctionNamesText(uint32_t code) {
    // A code not listed here answers false; fetchContainerValue then reads the found object's text
    // property instead of asking the field for the function's text.
    switch (code) {
    case 27: case 28: case 31: case 34: case 79: case 81: case 83: case 134: case 135: case 140: case 143:
    case 194: case 197: case 199:
        return true;
    default:
        return false;
    }
}

} // namespace

bool KvChunk::markText(KvExecutionContext &context, KvTextMark &x_mark) {
    for (KvChunkObjectPart *part : {lines, paragraphs, sentences, items, words, truewords, tokens, characters, codepoints,
                              codeunits, bytes})
        if (part != nullptr && !KvChunkMarkPart(context, *part, nullptr, x_mark))
            return false;
    return true;
}

// The same walk from coarse to fine as markText, but each step also gets flags: the caller's pad
// and includeDelimiter, and whether a smaller unit is still to come.
bool KvChunk::markTargetText(KvExecutionContext &context, KvTextMark &x_mark, bool pad, bool includeDelimiter) {
    KvChunkObjectPart *order[] = {lines, paragraphs, sentences, items, words, truewords, tokens, characters, codepoints,
                            codeunits, bytes};
    constexpr uint32_t count = sizeof(order) / sizeof(order[0]);
    for (uint32_t i = 0; i < count; i++) {
        if (order[i] == nullptr)
            continue;
        bool finer = false;
        for (uint32_t j = i + 1; j < count; j++)
            finer = finer || order[j] != nullptr;
        KvChunkMarkFlags flags{pad, includeDelimiter, finer};
        if (!KvChunkMarkPart(context, *order[i], &flags, x_mark))
            return false;
    }
    return true;
}

// The value the chunk's text units apply to; kind 0 when there is none.
bool KvChunk::fetchContainerValue(KvExecutionContext &context, KvTaggedValue &r_value) {
    // The sources are tried in a fixed order: expression, variable, then URL or object. The result
    // starts as none, so the exits below that throw leave no value behind.
    r_value = KvTaggedValueNone();
    if (sourceExpression != nullptr && url == nullptr && hasNoObjectParts()) {
        // For an owner source the expression is itself a chunk, which the cast relies on. It is
        // resolved to an object, and that object's owner property becomes the value.
        if (sourceKind == kKvChunkSourceOwner) {
            KvChunk *inner = static_cast<KvChunk *>(sourceExpression);
            KvObject *object = nullptr;
            uint32_t partId = 0;
            if (!inner->resolveToObject(context, object, partId)) {
                context.throwError(kKvChunkErrorControl);
                return false;
            }
            KvAutoTaggedValue owner;
            if (!object->getProperty(context, partId, kPropertyOwner, nullptr, false, owner.Out())) {
                context.status = kKvEngineStatusError;
                return false;
            }
            r_value = owner.Take();
            return true;
        }
        return context.evaluateNode(sourceExpression, kKvChunkErrorSource, r_value);
    }
    if (sourceVariable != nullptr)
        return context.evaluateNode(sourceVariable, kKvChunkErrorVariable, r_value);
    KvAutoValue urlContents;
    // The contents are loaded before any object is looked up, so a bad address or a failed load
    // ends the read here.
    if (url != nullptr) {
        KvAutoString address;
        if (!context.evaluateNodeAsString(url->first, kKvChunkErrorVariable, address.OutRef()))
            return false;
        if (!KvUrlGetContents(&context, address, urlContents.OutRef())) {
            context.status = kKvEngineStatusError;
            return false;
        }
    }
    KvChunkObject found{nullptr, 0};
    // A URL without object parts has nothing to resolve. It leaves found empty and reaches the URL
    // branch further down; every other chunk must resolve here.
    if (!(url != nullptr && hasNoObjectParts()) && !resolveObjectCore(context, found, true))
        return false;
    if (found.object != nullptr) {
        // These functions take their text from the field itself, not from its text property. An
        // object that is not a field, or a field with no answer for this code, is an error.
        if (sourceKind == kKvChunkSourceFunction && FunctionNamesText(functionCode)) {
            KvField *field = KvFieldCast(found.object);
            KvStringRef text = nullptr;
            if (field == nullptr || !KvInterfaceFieldFunctionText(*field, functionCode, text)) {
                context.throwError(kKvChunkErrorNoFunctionObject);
                return false;
            }
            KvTaggedValueSetFromValueRef(r_value, text);
            return true;
        }
        // Checked by type before the property is read, so an object kind without text gives the
        // no-text error at once.
        if (!KvObjectTypeHasText(found.object->getType())) {
            context.throwError(kKvChunkErrorNoText);
            return false;
        }
        KvAutoTaggedValue text;
        if (!found.object->getProperty(context, found.partId, kPropertyText, nullptr, false, text.Out())) {
            context.throwError(kKvChunkErrorNoText);
            return false;
        }
        r_value = text.Take();
        return true;
    }
    if (url != nullptr && hasNoObjectParts()) {
        KvTaggedValueSetFromValueRef(r_value, urlContents.Take());
        return true;
    }
    context.throwError(kKvChunkErrorNoObject);
    return false;
}

// Fetches the container value, turns it into a string or data, narrows a mark over it and copies
// out the marked range. The failing paths leave r_value as none, so callers have to look at the
// context's status.
void KvChunk::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    r_value = KvTaggedValueNone();
    // Array elements are not handled as text here, so a chunk that still carries them is refused
    // before anything is evaluated.
    if (elements != nullptr) {
        context.throwError(kKvChunkErrorNoText);
        return;
    }
    KvAutoTaggedValue container;
    if (!fetchContainerValue(context, container.Out()))
        return;
    // A container without a value reads as the empty string, even when text units were asked for.
    if (container->kind == kKvTaggedValueKindNone) {
        KvTaggedValueSetFromValueRef(r_value, KvValueRetain(kKvEmptyString));
        return;
    }
    // With no text units the value passes through untouched and keeps its kind, so an array stays
    // an array and nothing is converted to a string.
    if (hasNoTextUnits()) {
        r_value = container.Take();
        return;
    }
    KvAutoValue whole;
    // The conversion uses up the container's reference whether it succeeds or not. Both paths
    // therefore call Take to empty the wrapper, which would otherwise release the same reference a
    // second time.
    if (!context.makeValueFromTaggedValue(container->kind, container->slot, whole.OutRef())) {
        container.Take();
        return;
    }
    container.Take();
    KvTextMark mark{nullptr, 0, 0, 0};
    // Some unit is present at this point, so having no text unit means bytes alone. Bytes 2 to 4
    // of a value start from data, while byte 1 of word 2 starts from a string because the word has
    // to be found first.
    bool onlyBytes = !hasTextUnits();
    bool started = onlyBytes ? KvChunkMarkWholeData(context, whole, mark) : KvChunkMarkWholeString(context, whole, mark);
    if (!started)
        return;
    // The mark has been set up by now, so it must be released on this path as well as on the
    // normal one. An error status is set only if marking left none.
    if (!markText(context, mark)) {
        KvTextMarkRelease(mark);
        if (!context.isFailed())
            context.status = kKvEngineStatusError;
        return;
    }
    KvValueRef result = nullptr;
    // Bytes are the finest unit, so their presence alone decides the result type, even when the
    // mark began as a string. The casts let one variable receive either kind of reference.
    bool made = bytes != nullptr ? KvChunkBytesOfRange(mark, *reinterpret_cast<KvDataRef *>(&result))
                                 : KvChunkTextOfRange(mark, *reinterpret_cast<KvStringRef *>(&result));
    KvTextMarkRelease(mark);
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The kind has to follow the same test as the range copy above, or the slot would be read as
    // the wrong type.
    r_value.kind = bytes != nullptr ? kKvTaggedValueKindData : kKvTaggedValueKindString;
    r_value.slot.valueRef = result;
}

// Flattens the chained element parts into one list of keys, outermost first. The caller's r_path
// is written only once the whole path has been built.
bool KvChunk::evaluateElementPath(KvExecutionContext &context, KvProperListRef &r_path) {
    KvAutoProperList path;
    if (!KvProperListCreateMutable(path.OutRef()))
        return false;
    for (KvChunkObjectPart *part = elements; part != nullptr; part = part->next) {
        KvAutoValue key;
        if (!context.evaluateNodeAsValue(part->first, kKvChunkErrorCountSource, key.OutRef()))
            return false;
        // An array used as a key adds all its entries to the path. With a two-entry array k,
        // x["a"][k] gives three keys. An array that cannot be converted to a list is an error.
        if (KvValueGetTypeCode(key) == kKvValueTypeCodeArray) {
            KvAutoProperList keys;
            if (!KvArrayConvertToProperList(static_cast<KvArrayRef>(key.Get()), keys.OutRef()) ||
                !KvProperListAppendList(path, keys)) {
                context.status = kKvEngineStatusError;
                return false;
            }
            continue;
        }
        // Any other key is stored as its text, so a number and the string that spells it give the
        // same key.
        KvAutoString text;
        if (!context.coerceToString(key, text.OutRef()) || !KvProperListPushElementOntoBack(path, text)) {
            context.status = kKvEngineStatusError;
            return false;
        }
    }
    r_path = path.Take();
    return true;
}

// Text units, bytes and elements are counted in the chunk's own value; the remaining terms count
// cards or controls in the object it names. The count starts at zero, which is also the answer
// when nothing below applies.
bool KvChunk::countElements(KvExecutionContext &context, int32_t term, uint32_t part, uint32_t &r_count) {
    r_count = 0;
    // Depends on the unit tokens from line to codeunit being contiguous. A token added between
    // them would be counted as text.
    if (term >= kKvChunkLine && term <= kKvChunkCodeunit) {
        KvAutoString text;
        if (!context.evaluateNodeAsString(this, kKvChunkErrorCountSource, text.OutRef()))
            return false;
        r_count = KvChunkCountUnitsOfText(context, text, term);
        return true;
    }
    if (term == kKvChunkByte) {
        KvAutoData data;
        if (!context.evaluateNodeAsData(this, kKvChunkErrorCountSource, data.OutRef()))
            return false;
        r_count = KvDataGetLength(data);
        return true;
    }
    if (term == kKvChunkElement) {
        KvAutoTaggedValue value;
        if (!context.evaluateNode(this, kKvChunkErrorCountSource, value.Out()))
            return false;
        // A value that is not an array has zero elements, and asking is no error.
        if (value->kind == kKvTaggedValueKindArray)
            r_count = KvArrayGetCount(static_cast<KvArrayRef>(value->slot.valueRef));
        return true;
    }
    KvObject *object = nullptr;
    uint32_t partId = 0;
    // Resolving quietly lets a chunk that names no object fall back to the default stack.
    resolveToObjectQuietly(context, object, partId);
    if (object == nullptr) {
        // A stack was named but not found. Failing here keeps the count from silently coming from
        // the default stack instead.
        if (stacks != nullptr) {
            context.status = kKvEngineStatusError;
            return false;
        }
        object = KvObjectHandleGet(g_defaultStack);
        if (object == nullptr) {
            context.throwError(kKvChunkErrorStackNotFound);
            return false;
        }
    }
    // The cards form a ring, so the walk stops when it is back at the first one. With three cards,
    // of which the first and last are marked, the count is 2. No stack or no cards gives zero.
    if (term == kKvChunkMarked) {
        KvStack *stack = static_cast<KvStack *>(object->getStack());
        for (KvCard *card = stack != nullptr ? stack->getCards() : nullptr; card != nullptr;) {
            r_count += card->isMarked() ? 1 : 0;
            card = static_cast<KvCard *>(card->Next());
            if (card == stack->getCards())
                break;
        }
        return true;
    }
    // Object types other than stack, card and group fall through with a count of zero.
    switch (object->getType()) {
    case kKvObjectTypeStack:
        static_cast<KvStack *>(object)->countObjects(uint32_t(term), part, nullptr, r_count);
        break;
    case kKvObjectTypeCard:
        static_cast<KvCard *>(object)->countChildren(uint32_t(term), nullptr, r_count, part);
        break;
    case kKvObjectTypeGroup:
        static_cast<KvControl *>(object)->countUpTo(uint32_t(term), nullptr, r_count);
        // The group itself is part of the count when groups or controls are counted, so it is
        // taken off: a group of two buttons counts 3 controls and reports 2. The check for zero
        // keeps the unsigned count from wrapping.
        if ((term == kKvChunkGroup || term == kKvChunkControl) && r_count > 0)
            r_count -= 1;
        break;
    default:
        break;
    }
    return true;
}

// Serves both reads and writes: x_value is the input when isSet is true and receives the result
// otherwise. A chunk with text units, or one whose source is a text function, goes to a range of
// text; any other goes to the whole object.
bool KvChunk::accessProperty(KvExecutionContext &context, uint32_t propertyId, KvNameRef key, bool effective,
                             bool isSet, KvTaggedValue &x_value) {
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (!hasNoTextUnits() || (sourceKind == kKvChunkSourceFunction && FunctionNamesText(functionCode))) {
        KvChunkObject found{nullptr, 0};
        if (!resolveObjectCore(context, found, true))
            return false;
        // Text ranges carry properties only in fields and buttons.
        uint32_t type = found.object != nullptr ? found.object->getType() : 0;
        if (found.object != nullptr && type != kKvObjectTypeField && type != kKvObjectTypeButton) {
            g_executionErrors->add(kKvChunkErrorTextProperty, line, column);
            return false;
        }
        // Once the range has been marked, the target must be released on each way out. Both
        // branches below do so before they return.
        KvChunkTextTarget target{nullptr, nullptr, nullptr, 0, 0, KvTextMark{nullptr, 0, 0, 0}};
        if (!markObjectTextRange(context, found, isSet, false, target))
            return false;
        // The lines of a button's text are its menu items.
        if (isSet && type == kKvObjectTypeButton) {
            KvAutoValue whole;
            KvAutoString text;
            KvAuto<KvBooleanRef> flag;
            // The value stays the caller's: making one takes a reference of its own.
            KvTaggedValue held = x_value;
            if (KvTaggedValueHoldsValueRef(held.kind))
                KvValueRetain(held.slot.valueRef);
            // The value has to convert to a boolean whichever property is being set, because menu
            // items only take a true or false here. The tests run in order and stop at the first
            // failure.
            bool ok = context.makeValueFromTaggedValue(held.kind, held.slot, whole.OutRef()) &&
                      target.mark.text != nullptr && context.coerceToString(target.mark.text, text.OutRef()) &&
                      context.coerceToBoolean(whole, flag.OutRef());
            bool done = ok && target.mark.padding == 0 &&
                        KvInterfaceSetMenuItemsOfButton(context, target.object, target.partId, text,
                                                        target.mark.start, target.mark.finish, propertyId,
                                                        flag.Get() == kKvTrue);
            // An item past the last line has nothing to edit.
            bool pastEnd = ok && target.mark.padding != 0;
            // Released only now, because the menu item call above still reads the target's mark
            // and object.
            KvChunkTextTargetRelease(target);
            if (done || pastEnd)
                return true;
            if (!ok) {
                context.status = kKvEngineStatusError;
                return false;
            }
            // The line exists and the value converted, so the failure lies in the menu item call,
            // and it is reported as a property that cannot be set.
            g_executionErrors->add(kKvScriptErrorNoPropertyToSet, line, column);
            return false;
        }
        bool done = accessRangeProperty(context, target, propertyId, key, effective, isSet, x_value);
        KvChunkTextTargetRelease(target);
        return done;
    }
    if (!resolveToObject(context, object, partId))
        return false;
    bool done = isSet ? object->setProperty(context, partId, propertyId, key, effective, x_value)
                      : object->getProperty(context, partId, propertyId, key, effective, x_value);
    if (!done) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // Sent only after a set that succeeded; reads and failed sets signal nothing.
    if (isSet)
        object->signalPropertyChanged(propertyId);
    return true;
}

// Finds the property's row in the object's own table, then passes the marked range to its setter
// or getter. The caller keeps the target and releases it.
bool KvChunk::accessRangeProperty(KvExecutionContext &context, const KvChunkTextTarget &target,
                                  uint32_t propertyId, KvNameRef key, bool effective, bool isSet,
                                  KvTaggedValue &x_value) {
    // Line chunks look for a paragraph row first, other chunks for a
    // character row first.
    bool keyed = key != nullptr && !KvNameIsEmpty(key);
    uint32_t first = isLineChunk() ? kKvPropertyChunkModeLines : kKvPropertyChunkModeCharacters;
    uint32_t second = first == kKvPropertyChunkModeLines ? kKvPropertyChunkModeCharacters : kKvPropertyChunkModeLines;
    const KvPropertyTable *table = target.object->getPropertyTable();
    const KvPropertyInfo *row = KvPropertyTableLookup(table, propertyId, effective, keyed, first);
    if (row == nullptr)
        row = KvPropertyTableLookup(table, propertyId, effective, keyed, second);
    // A row without a setter, as for a read-only property, gives the same error as having no row
    // at all.
    if (row == nullptr || (isSet ? row->setter : row->getter) == nullptr) {
        g_executionErrors->add(isSet ? kKvScriptErrorNoPropertyToSet : kKvScriptErrorNoPropertyToGet, line,
                               column);
        return false;
    }
    // The cast gives null for a button, which then skips the filler step.
    KvField *field = KvFieldCast(target.object);
    KvAutoObjectHandle held(target.object);
    // A write past the end of the text sets the range once its filler is in.
    if (isSet && field != nullptr && !KvInterfaceInsertFieldFiller(context, *field, target.partId, target.mark))
        return false;
    // The object may be gone once the filler is in. There is nothing left to set then, and the
    // write ends as done.
    if (!held.isValid())
        return true;
    // An empty key is passed on as null, matching the unkeyed row that was looked up for it.
    KvPropertyTarget range{target.object, target.partId, keyed ? key : nullptr, int32_t(target.mark.start),
                           int32_t(target.mark.finish)};
    if (isSet)
        context.importPropertyValue(*row, range, x_value);
    else
        context.exportPropertyValue(*row, range, x_value);
    if (context.isFailed())
        return false;
    // Tested again because setting the property may itself have removed the object; the signal
    // must not reach one that is gone.
    if (isSet && held.isValid())
        target.object->signalPropertyChanged(propertyId);
    return true;
}

bool KvChunk::getProperty(KvExecutionContext &context, uint32_t propertyId, KvNameRef key, bool effective,
                          KvTaggedValue &r_value) {
    // Starts as none, so a read that fails before it reaches the object returns no stale value.
    r_value = KvTaggedValueNone();
    return accessProperty(context, propertyId, key, effective, false, r_value);
}

bool KvChunk::setProperty(KvExecutionContext &context, uint32_t propertyId, KvNameRef key, bool effective,
                          const KvTaggedValue &value) {
    // The shared path takes a changeable value because reads write to it. This copy takes no
    // reference of its own, so the caller still owns the value and nothing is released here.
    KvTaggedValue copy = value;
    return accessProperty(context, propertyId, key, effective, true, copy);
}

// Resolves the chunk to an object and reads or writes one key in one of its property sets.
bool KvChunk::accessCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, bool isSet,
                                   KvTaggedValue &x_value) {
    // Custom properties belong to whole objects, so a range of text cannot have them.
    if (isTextChunk()) {
        g_executionErrors->add(kKvChunkErrorObjectRequired, line, column);
        return false;
    }
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (!resolveToObject(context, object, partId)) {
        g_executionErrors->add(kKvChunkErrorNoObject, line, column);
        context.status = kKvEngineStatusError;
        return false;
    }
    // Without a set name the current set is meant: its name goes to the
    // object, which offers it to getProp and setProp first.
    KvNameRef set = setName != nullptr ? setName : object->getCustomPropertySetName();
    bool done = isSet ? object->setCustomProperty(context, set, key, 0, x_value)
                      : object->getCustomProperty(context, set, key, 0, x_value);
    if (!done) {
        // A status already set during the call is kept; a plain error is filled in only when there
        // is none.
        if (!context.isFailed())
            context.status = kKvEngineStatusError;
        return false;
    }
    // One id stands for all custom properties, so the signal does not say which key changed.
    if (isSet)
        object->signalPropertyChanged(kKvPropertyIdCustom);
    return true;
}

bool KvChunk::getCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                                KvTaggedValue &r_value) {
    r_value = KvTaggedValueNone();
    return accessCustomProperty(context, setName, key, false, r_value);
}

bool KvChunk::setCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                                const KvTaggedValue &value) {
    // Unlike setProperty, this holds a copy of its own during the call and releases it whether or
    // not the set succeeds.
    KvTaggedValue copy;
    if (!value.copyAsValue(copy))
        return false;
    bool done = accessCustomProperty(context, setName, key, true, copy);
    KvTaggedValueRelease(copy);
    return done;
}
