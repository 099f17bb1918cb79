// Property names as identifiers, and reading and writing the properties of
// script objects: a known property through the object's property table, any
// other name as a custom property of the current set.
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_node.h"
#include "engine/objects/model/property_table.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"
#include "modules/extensions/script_value_conversion.h"

namespace {

// The current token's property identifier, or 0 when it is no property
// keyword.
uint32_t PropertyCodeOfToken(KvScriptLexer &lexer) {
    // A failed lookup, a missing row and a keyword of another kind all end as 0, so the callers
    // have a single value to test for.
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) != kKvLexerToken || row == nullptr ||
        row->kind != kKvKeywordKindProperty)
        return 0;
    return row->code;
}

// These codes are modifiers: KvEnginePropertyIdFromName adds the base property's code to one of
// them to form the full identifier.
bool IsAdjective(uint32_t code) {
    return code == kKvPropertyModifierShort || code == kKvPropertyModifierAbbreviated ||
           code == kKvPropertyModifierLong;
}

// The words an adjective combines with.
bool TakesAdjective(uint32_t code) {
    return code == kKvPropertyIdName || code == kKvPropertyIdId || code == kKvPropertyIdOwner;
}

// Reads a token in order to find out. When the answer is false, the lexer already stands on the
// next word, and KvEnginePropertyIdFromName relies on this to look at the second word without
// advancing again.
bool AtEnd(KvScriptLexer &lexer) {
    uint32_t type;
    return lexer.nextToken(type) != kKvLexerToken;
}

// The object model can refuse in two ways, by returning false or by returning true with a refusing
// status in the context, so both are checked.
bool Refused(const KvExecutionContext &context, bool done) {
    return !done || context.status == kKvEngineStatusError || context.status == kKvEngineStatusNotHandled ||
           context.status == kKvEngineStatusNoSuchHandler;
}

// A refusal: the object model's own error stays listed.
void ThrowRefusal() {
    // A pending module error is cleared first, so that the script error raised next is the one the
    // caller finds.
    KvErrorReset();
    KvEngineThrowScriptError();
}

} // namespace

// Reads at most two words and then wants the end. "width" gives its own code at once; "short name"
// gives the code of "short" plus that of "name"; "name width" is custom because "name" is no
// adjective, and so is "short name width" because a word is left over.
KV_API uint32_t KvEnginePropertyIdFromName(KvStringRef pName) {
    KvScriptLexer lexer(pName);
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return kKvPropertyIdCustom;
    uint32_t code = PropertyCodeOfToken(lexer);
    if (code == 0)
        return kKvPropertyIdCustom;
    if (AtEnd(lexer))
        return code;
    if (!IsAdjective(code))
        return kKvPropertyIdCustom;
    uint32_t second = PropertyCodeOfToken(lexer);
    if (TakesAdjective(second))
        code += second;
    return AtEnd(lexer) ? code : kKvPropertyIdCustom;
}

// On any failure r_value is left unset and an early return is made. The value passes from the
// object as a tagged value and is coerced to a value reference before it is handed out.
KV_API void KvEngineExecGetPropertyOfScriptObject(KvStringRef pProperty, KvCustomValueRef pObject,
                                                  KvValueRef &r_value) {
    KvObject *object = nullptr;
    if (!KvEngineCheckScriptAccess() || !KvEngineCheckExists(pObject, object))
        return;
    KvExecutionContext context{};
    KvEngineContextOnDefaultStack(context);
    uint32_t id = KvEnginePropertyIdFromName(pProperty);
    KvTaggedValue value = KvTaggedValueNone();
    bool done;
    // Custom properties are looked up under the whole name as given, in the set that is current on
    // the object, and the part plays no role; known ones use the identifier and the part.
    if (id == kKvPropertyIdCustom) {
        KvAutoName key;
        if (!KvNameCreate(pProperty, key.OutRef()))
            return;
        done = object->getCustomProperty(context, object->getCustomPropertySetName(), key, 0, value);
    } else {
        done = object->getProperty(context, KvEngineScriptObjectGetPart(pObject), id, nullptr, false, value);
    }
    if (Refused(context, done)) {
        // The object may have filled the value before refusing, so it is released here.
        KvTaggedValueRelease(value);
        ThrowRefusal();
        return;
    }
    KvTaggedValueSlot converted;
    // Cleared so that a coercion which succeeds without setting a reference reads as null below.
    converted.bits = 0;
    if (!context.coerceTaggedValue(value.kind, value.slot, kKvTaggedValueKindValue, converted)) {
        ThrowRefusal();
        return;
    }
    // The caller gets a reference of its own either way: the coerced one is handed over, while the
    // shared empty string has to be retained first.
    r_value = converted.valueRef != nullptr ? converted.valueRef : KvValueRetain(kKvEmptyString);
}

// Mirrors the getter, with the conversion done first: the value is turned into a script type
// before the object is touched, so one that can't be converted changes nothing.
KV_API void KvEngineExecSetPropertyOfScriptObject(KvValueRef pValue, KvStringRef pProperty,
                                                  KvCustomValueRef pObject) {
    KvObject *object = nullptr;
    if (!KvEngineCheckScriptAccess() || !KvEngineCheckExists(pObject, object))
        return;
    KvExecutionContext context{};
    KvEngineContextOnDefaultStack(context);
    // The conversion replaces this variable in place, so it works on a reference of its own and
    // leaves the caller's value alone. A null pointer is written as the null value.
    KvValueRef converted = KvValueRetain(pValue != nullptr ? pValue : kKvNull);
    if (!KvExtensionConvertToScriptType(context, converted)) {
        KvValueRelease(converted);
        return;
    }
    KvAutoTaggedValue value;
    // The tagged value takes over the converted reference, which is why it is not released by hand
    // any more; the holder frees it on every return below.
    KvTaggedValueSetFromValueRef(*value, converted);
    uint32_t id = KvEnginePropertyIdFromName(pProperty);
    bool done;
    if (id == kKvPropertyIdCustom) {
        KvAutoName key;
        if (!KvNameCreate(pProperty, key.OutRef()))
            return;
        done = object->setCustomProperty(context, object->getCustomPropertySetName(), key, 0, *value);
    } else {
        done = object->setProperty(context, KvEngineScriptObjectGetPart(pObject), id, nullptr, false, *value);
    }
    if (Refused(context, done))
        ThrowRefusal();
}
