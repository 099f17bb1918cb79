/*
 * Answers script queries about the engine and its platform, the language's own names, variables,
 * the running handler, script lists, message target and command line. The functions read the
 * execution context or engine globals and fill an output reference that the caller then owns. A
 * missing handler, object or global usually gives an empty value, whereas a failed operation sets
 * the error status, often through the shared helpers Answer, SetCString and ListBuilder.
 */
#include "engine/script/exec/engine_functions.h"

#include <cstring>

#include "engine/core/engine_lifecycle.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/tool_state.h"
#include "engine/core/value_helpers.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

constexpr uint32_t kPropertyText = 572;
// KvEngineEvalEnvironment compares against the whole mask, so all five bits must be set for a
// match.
constexpr uint32_t kAllSecurityCategories =
    kKvSecurityDisk | kKvSecurityNetwork | kKvSecurityProcess | kKvSecurityPrinting | kKvSecurityPrivacy;

// A list under construction: items joined by the separator.
class ListBuilder {
public:
    // If the string cannot be created, m_ok stays false, the later calls do nothing and finish
    // reports the error. Callers therefore need no check after each item.
    explicit ListBuilder(char separator) : m_separator(separator) {
        m_ok = KvStringCreateMutable(0, m_list.OutRef());
    }
    // The separator goes before every item but the first, so "a" and "b" give "a,b" with no
    // trailing comma. An empty item still counts and leaves its separator behind.
    void add(KvStringRef item) {
        if (m_ok && m_count++ != 0)
            m_ok = KvStringAppendNativeChar(m_list, KvNativeChar(m_separator));
        if (m_ok)
            m_ok = KvStringAppend(m_list, item);
    }
    // If the conversion fails, add is still called with an unset string, but m_ok is false by then
    // and it does nothing.
    void addCString(const char *item) {
        KvAutoString text;
        m_ok = m_ok && KvStringCreateWithCString(item, text.OutRef());
        add(text);
    }
    // The list, or status error without a code.
    void finish(KvExecutionContext &context, KvStringRef &r_list) {
        if (!m_ok || !KvStringCopy(m_list, r_list))
            context.status = kKvEngineStatusError;
    }

private:
    KvAutoString m_list;
    char m_separator;
    uint32_t m_count = 0;
    // Once false it stays false, because every later step runs only while it is true.
    bool m_ok = false;
};

void SetCString(KvExecutionContext &context, const char *text, KvStringRef &r_string) {
    if (!KvStringCreateWithCString(text, r_string))
        context.status = kKvEngineStatusError;
}

// An operation that fills a string, or status error.
void Answer(KvExecutionContext &context, bool done) {
    // Success leaves the status as it is, so an earlier error in the context is not cleared.
    if (!done)
        context.status = kKvEngineStatusError;
}

// One table can mix several kinds: the factors table serves both the function names and the
// property names. Names come out in table order, without removing duplicates.
void KeywordNames(KvExecutionContext &context, uint32_t table, uint32_t kind, KvStringRef &r_names) {
    const KvKeywordTable &rows = KvKeywordTableGet(table);
    ListBuilder list('\n');
    for (uint32_t i = 0; i < rows.count; i++)
        if (rows.rows[i].kind == kind)
            list.addCString(rows.rows[i].name);
    list.finish(context, r_names);
}

void ScriptListIds(KvExecutionContext &context, KvScriptListEntry *first, KvStringRef &r_list) {
    ListBuilder list('\n');
    // The list is a ring.
    KvScriptListEntry *entry = first;
    while (entry != nullptr) {
        // Entries marked as removed can still be linked in the ring, and a handle may no longer
        // lead to an object. Both are passed over.
        KvObject *object = entry->m_removed ? nullptr : KvObjectHandleGet(entry->m_object);
        if (object != nullptr) {
            KvAutoString id;
            // A failed id ends the whole listing, and r_list is left unset.
            if (!object->formatNameProperty(kKvPropertyIdLongId, id.OutRef())) {
                context.status = kKvEngineStatusError;
                return;
            }
            list.add(id);
        }
        // The step is taken for skipped entries as well, or the loop would not advance. Coming
        // back to the first entry ends the walk; an empty ring, where first is null, gives an
        // empty list.
        entry = entry->next();
        if (entry == first)
            break;
    }
    list.finish(context, r_list);
}

// The text of a field or button, else the name; empty for no object.
void TextOrName(KvExecutionContext &context, KvObject *object, uint32_t partId, bool textOfButtons,
                KvStringRef &r_answer) {
    if (object == nullptr) {
        r_answer = KvRetain(kKvEmptyString);
        return;
    }
    uint32_t type = object->getType();
    // Fields answer with their text in either case, buttons only when the caller asks for it:
    // KvEngineEvalMe does, KvEngineEvalTargetText does not.
    if (type == kKvObjectTypeField || (textOfButtons && type == kKvObjectTypeButton)) {
        KvAutoTaggedValue text;
        KvTaggedValueSlot slot;
        if (object->getProperty(context, partId, kPropertyText, nullptr, false, *text)) {
            KvTaggedValue taken = text.Take();
            // On success slot holds the string reference that becomes the answer, so it is not
            // retained again.
            if (context.coerceTaggedValue(taken.kind, taken.slot, kKvTaggedValueKindString, slot)) {
                r_answer = static_cast<KvStringRef>(slot.valueRef);
                return;
            }
        }
        // The text could not be read or turned into a string. The status goes back to normal so
        // that this attempt does not fail the query, and the name is used instead.
        context.status = kKvEngineStatusNormal;
    }
    Answer(context, object->formatNameProperty(kKvPropertyIdName, r_answer));
}

// May return null, so callers have to allow for a target that no longer exists.
KvObject *Target() {
    return KvObjectHandleGet(g_messageTarget);
}

} // namespace

void KvEngineEvalVersion(KvExecutionContext &context, KvStringRef &r_version) {
    SetCString(context, kKvEngineVersionText, r_version);
}

void KvEngineEvalBuildNumber(KvExecutionContext &, int32_t &r_build) {
    r_build = kKvEngineBuildNumber;
}

void KvEngineEvalPlatform(KvExecutionContext &context, KvStringRef &r_platform) {
    SetCString(context, KvPlatformRecordGet().platform, r_platform);
}

// The order of the tests matters: running without a user interface wins over the security state.
// If even one of the five categories is still enabled, the answer is "standalone application".
void KvEngineEvalEnvironment(KvExecutionContext &context, KvNameRef &r_environment) {
    const char *text = g_noUi ? "command line"
                       : (g_securityDisabled & kAllSecurityCategories) == kAllSecurityCategories
                           ? "helper application"
                           : "standalone application";
    Answer(context, KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text), uint32_t(strlen(text)),
                                                r_environment));
}

void KvEngineEvalMachine(KvExecutionContext &context, KvStringRef &r_machine) {
    Answer(context, KvSysGetMachine(r_machine));
}

void KvEngineEvalProcessor(KvExecutionContext &context, KvStringRef &r_processor) {
    Answer(context, KvSysGetProcessorArchitecture(r_processor));
}

void KvEngineEvalSystemVersion(KvExecutionContext &context, KvStringRef &r_version) {
    Answer(context, KvSysGetOSVersion(r_version));
}

void KvEngineEvalCommandNames(KvExecutionContext &context, KvStringRef &r_names) {
    KeywordNames(context, kKvKeywordTableStatements, kKvKeywordKindStatement, r_names);
}

void KvEngineEvalConstantNames(KvExecutionContext &context, KvStringRef &r_names) {
    ListBuilder list('\n');
    for (uint32_t i = 0; i < KvScriptConstantTableCount(); i++)
        list.addCString(KvScriptConstantTableGet(i).name);
    list.finish(context, r_names);
}

void KvEngineEvalFunctionNames(KvExecutionContext &context, KvStringRef &r_names) {
    KeywordNames(context, kKvKeywordTableFactors, kKvKeywordKindFunction, r_names);
}

void KvEngineEvalPropertyNames(KvExecutionContext &context, KvStringRef &r_names) {
    KeywordNames(context, kKvKeywordTableFactors, kKvKeywordKindProperty, r_names);
}

void KvEngineEvalGlobalNames(KvExecutionContext &context, KvStringRef &r_names) {
    ListBuilder list(',');
    // Leaves out message box variables, those without a value and those whose value is empty.
    // Unlike the keyword lists, this one is separated by commas.
    for (KvScriptVariable *global = g_globalVariables; global != nullptr; global = global->next) {
        if (global->isMessageBox || global->value.kind == kKvTaggedValueKindNone)
            continue;
        // The kind is tested first because the slot holds a value reference only for some kinds.
        // Values of other kinds are listed without an emptiness test.
        if (KvTaggedValueHoldsValueRef(global->value.kind) && KvValueIsEmpty(global->value.slot.valueRef))
            continue;
        list.add(KvNameGetString(global->name));
    }
    list.finish(context, r_names);
}

// A running handler takes precedence; the variables of the handler list are used only outside of
// one.
void KvEngineEvalLocalNames(KvExecutionContext &context, KvStringRef &r_names) {
    if (context.handler != nullptr)
        Answer(context, context.handler->listVariables(false, r_names));
    else if (context.handlerList != nullptr)
        Answer(context, context.handlerList->listVariables(r_names));
    else
        r_names = KvRetain(kKvEmptyString);
}

void KvEngineEvalVariableNames(KvExecutionContext &context, KvStringRef &r_names) {
    if (context.handler != nullptr) {
        Answer(context, context.handler->listVariables(true, r_names));
        return;
    }
    KvAutoString locals, globals;
    // Both lists must succeed. Without a handler list both strings stay unset and are replaced by
    // the empty string below, as the format needs two real strings; the newline between them is
    // always there.
    if (context.handlerList != nullptr && (!context.handlerList->listVariables(locals.OutRef()) ||
                                           !context.handlerList->listGlobals(globals.OutRef()))) {
        context.status = kKvEngineStatusError;
        return;
    }
    Answer(context, KvStringFormat(r_names, "%@\n%@", locals ? locals.Get() : kKvEmptyString,
                                   globals ? globals.Get() : kKvEmptyString));
}

// Index 0 is the handler's name and parameters count from 1. With two parameters, 1 and 2 give
// their values, while 3 and -1 give the empty string.
void KvEngineEvalParam(KvExecutionContext &context, int32_t index, KvValueRef &r_value) {
    KvScriptHandler *handler = context.handler;
    // Nothing before the list and nothing beyond it.
    if (handler == nullptr || index < 0 || uint32_t(index) > handler->getParamCount()) {
        r_value = KvValueRetain(kKvEmptyString);
        return;
    }
    KvValueRef value = index == 0 ? handler->getName() : handler->getParameter(uint32_t(index));
    Answer(context, KvValueCopy(value != nullptr ? value : kKvEmptyString, r_value));
}

void KvEngineEvalParamCount(KvExecutionContext &context, int32_t &r_count) {
    r_count = context.handler != nullptr ? int32_t(context.handler->getParamCount()) : 0;
}

// Rebuilds the call as text with each value in quotes: a function gives sum("1","2"), any other
// handler kind gives go "a","b". Without parameters these become sum() and go followed by a space.
void KvEngineEvalParams(KvExecutionContext &context, KvStringRef &r_params) {
    KvScriptHandler *handler = context.handler;
    if (handler == nullptr) {
        r_params = KvRetain(kKvEmptyString);
        return;
    }
    bool function = handler->getKind() == kKvHandlerKindFunction;
    KvAutoString list;
    bool ok = KvStringCreateMutable(0, list.OutRef()) &&
              KvStringAppendFormat(list, function ? "%@(" : "%@ ", handler->getName());
    // Testing ok in the condition stops the loop at the first parameter that cannot be converted
    // or appended.
    for (uint32_t i = 1; ok && i <= handler->getParamCount(); i++) {
        KvAutoString text;
        KvValueRef value = handler->getParameter(i);
        ok = context.coerceToString(value != nullptr ? value : kKvEmptyString, text.OutRef()) &&
             KvStringAppendFormat(list, i == 1 ? "\"%@\"" : ",\"%@\"", text.Get());
    }
    // r_params is filled only if every earlier step worked, so a half-built list does not get out.
    ok = ok && (!function || KvStringAppendNativeChar(list, ')')) && KvStringCopy(list, r_params);
    Answer(context, ok);
}

void KvEngineEvalResult(KvExecutionContext &context, KvValueRef &r_result) {
    KvValueRef result = KvEngineResultGet();
    // With no result set, the answer is the empty string rather than null.
    Answer(context, KvValueCopy(result != nullptr ? result : kKvEmptyString, r_result));
}

void KvEngineEvalSysError(KvExecutionContext &, uint32_t &r_error) {
    r_error = KvSysGetSystemError();
}

void KvEngineEvalInterrupt(KvExecutionContext &, bool &r_interrupt) {
    // Any value other than zero counts as an interrupt, and reading it does not reset it.
    r_interrupt = g_interrupt != 0;
}

void KvEngineEvalFrontScripts(KvExecutionContext &context, KvStringRef &r_list) {
    ScriptListIds(context, g_frontScripts, r_list);
}

void KvEngineEvalBackScripts(KvExecutionContext &context, KvStringRef &r_list) {
    ScriptListIds(context, g_backScripts, r_list);
}

void KvEngineEvalPendingMessages(KvExecutionContext &context, KvStringRef &r_list) {
    // Pending messages are listed by the screen, so without one the list is empty.
    if (g_screen == nullptr) {
        r_list = KvRetain(kKvEmptyString);
        return;
    }
    Answer(context, g_screen->listMessages(context, r_list));
}

void KvEngineEvalMe(KvExecutionContext &context, KvStringRef &r_me) {
    TextOrName(context, context.object, context.partId, true, r_me);
}

// Gives the name whatever the type of the target, whereas KvEngineEvalTargetText prefers the text
// of a field.
void KvEngineEvalTarget(KvExecutionContext &context, KvStringRef &r_target) {
    KvObject *target = Target();
    if (target == nullptr)
        r_target = KvRetain(kKvEmptyString);
    else
        Answer(context, target->formatNameProperty(kKvPropertyIdName, r_target));
}

void KvEngineEvalTargetText(KvExecutionContext &context, KvStringRef &r_target) {
    TextOrName(context, Target(), g_messageTargetPart, false, r_target);
}

void KvInterfaceEvalOwnerOfObject(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                  KvStringRef &r_owner) {
    KvStringRef owner = nullptr;
    KvObjectGetOwner(context, KvPropertyTarget{object, partId, nullptr, 0, 0}, &owner);
    // The owner may have been set even though the call failed, so it is released here. On success
    // the reference passes to the caller without another retain.
    if (context.isFailed()) {
        if (owner != nullptr)
            KvValueRelease(owner);
        return;
    }
    r_owner = owner != nullptr ? owner : KvRetain(kKvEmptyString);
}

void KvEngineEvalCommandName(KvExecutionContext &, KvStringRef &r_name) {
    // The global keeps its own reference, so the caller gets an additional one.
    r_name = KvRetain(g_commandName != nullptr ? g_commandName : kKvEmptyString);
}

void KvEngineEvalCommandArguments(KvExecutionContext &context, KvArrayRef &r_arguments) {
    if (g_commandArguments == nullptr)
        r_arguments = KvRetain(kKvEmptyArray);
    else
        Answer(context, KvArrayCopy(g_commandArguments, r_arguments));
}

// Arguments count from 1. Zero is thrown as an error of its own, while an index past the end gives
// the empty string.
void KvEngineEvalCommandArgument(KvExecutionContext &context, uint32_t index, KvValueRef &r_argument) {
    if (index == 0) {
        context.throwError(kKvEngineErrorCommandArgumentZero);
        return;
    }
    KvValueRef value = nullptr;
    // The limit is checked before the cast, since a larger index would turn negative: 4294967295
    // would become -1.
    if (g_commandArguments == nullptr || index > uint32_t(INT32_MAX) ||
        !KvArrayFetchValueAtIndex(g_commandArguments, int32_t(index), value))
        value = kKvEmptyString;
    // The fetched value still belongs to the array, and the empty string is shared, so both need a
    // retain for the caller.
    r_argument = KvValueRetain(value);
}
