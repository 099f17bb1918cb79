// Script, behaviour and script introspection properties of every object.
#include <new>

#include "engine/core/tool_state.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/message_path_scripts.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_properties.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

namespace {

// The numbers are what a script status query stores as its answer; 2 is not among the answers
// given here.
enum : uint32_t {
    kScriptStatusCompiled = 0,
    kScriptStatusUncompiled = 1,
    kScriptStatusError = 3,
};

// Handler kinds by their letter in introspection keys.
uint32_t HandlerKindOfLetter(KvUnichar letter) {
    switch (letter) {
    case 'A':
    case 'a':
        return kKvHandlerKindAfter;
    case 'B':
    case 'b':
        return kKvHandlerKindBefore;
    case 'F':
    case 'f':
        return kKvHandlerKindFunction;
    case 'G':
    case 'g':
        return kKvHandlerKindGetProp;
    case 'S':
    case 's':
        return kKvHandlerKindSetProp;
    // Any other letter counts as a message handler, so "M" and "x" select the same kind.
    default:
        return kKvHandlerKindMessage;
    }
}

// The object's handler lines (none without a parsed script).
bool AppendHandlerLines(KvObject *object, bool includePrivate, KvStringRef lines) {
    // The result is not needed: after a failed parse the handlers are null, and the object simply
    // adds no lines. Errors are not reported, as this is just a query.
    object->parseScript(false, false);
    KvParsedScript *script = object->getHandlers();
    if (script == nullptr)
        return true;
    KvAutoString own;
    if (!script->listHandlers(includePrivate, true, own.OutRef()))
        return false;
    if (KvStringIsEmpty(own))
        return true;
    // The line feed goes in only between two non-empty parts, so objects without handlers leave no
    // blank lines.
    if (!KvStringIsEmpty(lines) && !KvStringAppendChar(lines, '\n'))
        return false;
    return KvStringAppend(lines, own);
}

// Splits the text at line feeds into new[] strings.
bool SplitLines(KvStringRef text, KvPropertyList &r_list) {
    // An empty text succeeds and leaves r_list as it was. Otherwise the caller takes over the
    // array and the strings in it. Empty lines are kept: "a", two line feeds and "b" give three
    // elements, the middle one empty, and a line feed at the end gives a last empty element.
    uint32_t length = KvStringGetLength(text);
    if (length == 0)
        return true;
    uint32_t count = 1;
    for (uint32_t i = 0; i < length; i++)
        count += KvStringGetCharAtIndex(text, i) == '\n' ? 1 : 0;
    KvStringRef *elements = new (std::nothrow) KvStringRef[count]();
    if (elements == nullptr)
        return false;
    uint32_t start = 0;
    uint32_t made = 0;
    // Runs one step past the last character, so the end of the text closes the last line just as a
    // line feed would.
    for (uint32_t i = 0; i <= length && made < count; i++) {
        if (i < length && KvStringGetCharAtIndex(text, i) != '\n')
            continue;
        if (!KvStringCopySubstring(text, KvIndexRange{start, i - start}, elements[made])) {
            // Only the strings made so far are released; the array is deleted with them and r_list
            // stays untouched.
            for (uint32_t j = 0; j < made; j++)
                KvValueRelease(elements[j]);
            delete[] elements;
            return false;
        }
        made++;
        start = i + 1;
    }
    r_list.count = made;
    r_list.elements = elements;
    return true;
}

// The handler's own name lists, the script locals, then the handler's
// globals followed by the script's globals it does not name.
bool AppendHandlerVariableLines(KvParsedScript *script, KvScriptHandler *handler, KvAutoString &r_text) {
    // The text is built in the order the lists are shown. With handler globals "gA" and script
    // globals "gA,gB" the last line is "gA,gB", as gA is not repeated.
    KvAutoString own, locals, scriptGlobals;
    if (!handler->listVariables(own.OutRef()) || !script->listVariables(locals.OutRef()) ||
        !script->listGlobals(scriptGlobals.OutRef()) || !KvStringMutableCopy(own, r_text.OutRef()) ||
        !KvStringAppendFormat(r_text, "\n%@\n", locals.Get()))
        return false;
    // Tells whether the globals line is still empty, so the first name goes in without a comma. It
    // carries over from this loop to the next.
    bool first = true;
    for (uint32_t i = 0; i < handler->getGlobalCount(); i++, first = false)
        if (!KvStringAppendFormat(r_text, first ? "%@" : ",%@", handler->getGlobal(i)->name))
            return false;
    uint32_t length = KvStringGetLength(scriptGlobals);
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; i++) {
        if (i < length && KvStringGetCharAtIndex(scriptGlobals, i) != ',')
            continue;
        KvAutoString piece;
        KvAutoName name;
        // Skips empty pieces, so a script without globals adds nothing.
        if (i > start) {
            if (!KvStringCopySubstring(scriptGlobals, KvIndexRange{start, i - start}, piece.OutRef()) ||
                !KvNameCreate(piece, name.OutRef()))
                return false;
            bool named = false;
            // Case is ignored here: a script global "GA" counts as named when the handler has
            // "gA".
            for (uint32_t g = 0; g < handler->getGlobalCount() && !named; g++)
                named = KvNameIsEqualToCaseless(handler->getGlobal(g)->name, name);
            if (!named && !KvStringAppendFormat(r_text, first ? "%@" : ",%@", piece.Get()))
                return false;
            // Stays true while the pieces so far were skipped as already named, and turns false
            // once one has been added.
            first = first && named;
        }
        start = i + 1;
    }
    return true;
}

void StoreHandlerLines(KvExecutionContext &context, KvStringRef lines, void *storage) {
    if (!SplitLines(lines, *static_cast<KvPropertyList *>(storage)))
        context.status = kKvEngineStatusError;
}

} // namespace

// Hands out a retained reference, so the caller must release it. An object without a script gives
// the empty string, not null.
void KvObjectGetScript(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStringRef script = target.object->getScript();
    *static_cast<KvValueRef *>(storage) = KvValueRetain(script != nullptr ? script : kKvEmptyString);
}

// Replaces the script and parses it at once, putting any parse errors in the result instead of
// sending the error message. The old handlers go first, because setScriptText changes only the
// text.
void KvObjectSetScript(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvObject *object = target.object;
    KvStringRef value = *static_cast<KvStringRef *>(storage);
    // Freeing the handlers of a running script would pull them away from under it, so the change
    // is refused before anything is touched.
    if (object->getBusyCount() != 0) {
        context.throwError(kKvScriptErrorScriptRunning);
        return;
    }
    object->freeHandlers();
    object->clearHandlerFlags();
    // Returns before the last character is looked at, which an empty value does not have. Nothing
    // is parsed, and the result is left as it was.
    if (KvStringIsEmpty(value)) {
        object->setScriptText(kKvEmptyString);
        return;
    }
    KvAutoString text;
    // The stored text always ends in a line feed; one is added if the value lacks it.
    uint32_t length = KvStringGetLength(value);
    if (!KvStringMutableCopy(value, text.OutRef()) ||
        (KvStringGetCharAtIndex(value, length - 1) != '\n' && !KvStringAppendChar(text, '\n'))) {
        context.status = kKvEngineStatusError;
        return;
    }
    object->setScriptText(text);
    // An object with id 0 just keeps the text. Its flags are clear and its handlers null, so the
    // first lookup that calls parseScript can parse it.
    if (object->getId() == 0)
        return;
    // Called without reporting, so parse errors stay in g_parseErrors for the code below to copy
    // into the result and clear.
    object->parseScript(false, true);
    if (g_parseErrors != nullptr && !g_parseErrors->isEmpty()) {
        KvAutoString errors;
        if (g_parseErrors->copyText(errors.OutRef()))
            context.storeResult(errors);
        g_parseErrors->clear();
    } else {
        context.clearResult();
    }
}

// Without a behaviour the storage is left as the caller set it. An id of 1003 in stack Lib gives:
// button id 1003 of stack "Lib". With id 0 the stack itself is the behaviour, and the text is:
// stack "Lib".
void KvObjectGetBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvParentScriptUse *use = target.object->getParentScriptUse();
    if (use == nullptr)
        return;
    KvParentScript *record = use->getParent();
    KvStringRef stackName = KvNameGetString(record->getStackName());
    KvStringRef text = nullptr;
    bool made = record->getObjectId() != 0
                    ? KvStringFormat(text, "button id %d of stack \"%@\"", int(record->getObjectId()), stackName)
                    : KvStringFormat(text, "stack \"%@\"", stackName);
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<KvValueRef *>(storage) = text;
}

// Reports the present state without parsing, so asking does not change the answer.
void KvObjectGetScriptStatus(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvObject *object = target.object;
    uint32_t &status = *static_cast<uint32_t *>(storage);
    // Has to be tested first: a failed parse also leaves the handlers null, and would otherwise be
    // taken for a script not parsed yet.
    if ((object->getHandlerFlags() & kKvHandlerFlagParseFailed) != 0)
        status = kScriptStatusError;
    else if (!KvStringIsEmpty(object->getScript()) && object->getHandlers() == nullptr)
        status = kScriptStatusUncompiled;
    else
        status = kScriptStatusCompiled;
}

void KvObjectGetAvailableHandlers(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef()) || !AppendHandlerLines(target.object, true, lines)) {
        context.status = kKvEngineStatusError;
        return;
    }
    StoreHandlerLines(context, lines, storage);
}

// Lists the handlers along the whole message path in path order, with a single set of lines shared
// by all the scripts. An entry without an object adds nothing and does not fail the walk.
void KvObjectGetEffectiveAvailableHandlers(KvExecutionContext &context, const KvPropertyTarget &target,
                                           void *storage) {
    KvStackMessagePathScripts path;
    KvAutoString lines;
    bool made = KvCollectMessagePathScripts(target.object, path) && KvStringCreateMutable(0, lines.OutRef());
    // Private handlers are reachable only from the object's own script.
    made = made && KvDLListEach(path.getHead(), [&](KvMessagePathScript *entry) {
               KvObject *object = entry->getObject();
               return object == nullptr || AppendHandlerLines(object, object == target.object, lines);
           });
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    StoreHandlerLines(context, lines, storage);
}

// Works from the handlers already parsed and does not parse: a script not parsed yet gives the
// empty string. Without an index it gives the script's locals on one line and its globals on the
// next; with one it describes a single handler.
void KvObjectGetAvailableVariables(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvValueRef &result = *static_cast<KvValueRef *>(storage);
    KvParsedScript *script = target.object->getHandlers();
    if (script == nullptr) {
        result = KvValueRetain(kKvEmptyString);
        return;
    }
    KvAutoString text;
    bool made;
    if (target.indexName == nullptr) {
        KvAutoString locals, globals;
        made = script->listVariables(locals.OutRef()) && script->listGlobals(globals.OutRef()) &&
               KvStringFormat(text.OutRef(), "%@\n%@", locals.Get(), globals.Get());
    } else {
        KvStringRef key = KvNameGetString(target.indexName);
        uint32_t comma;
        // The key is a kind letter, a comma and a handler name. For "F,total" the comma is at 1,
        // so the name is the 5 characters from 2 on, "total", and F selects a function. A key
        // without a comma gives the empty string.
        if (!KvStringFirstIndexOfChar(key, ',', 0, kKvCompareExact, comma)) {
            result = KvValueRetain(kKvEmptyString);
            return;
        }
        KvAutoString handlerName;
        KvAutoName name;
        uint32_t length = KvStringGetLength(key);
        KvScriptHandler *handler = nullptr;
        made = KvStringCopySubstring(key, KvIndexRange{comma + 1, length - comma - 1}, handlerName.OutRef()) &&
               KvNameCreate(handlerName, name.OutRef());
        // The search is made only once the name exists. A handler that is not found gives the
        // empty string and no error.
        if (made && KvParsedScriptFindHandler(script, HandlerKindOfLetter(KvStringGetCharAtIndex(key, 0)), name,
                                              handler) != kKvEngineStatusNormal) {
            result = KvValueRetain(kKvEmptyString);
            return;
        }
        made = made && AppendHandlerVariableLines(script, handler, text);
    }
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Passes the text on to the caller, who then has to release it.
    result = text.Take();
}

// The flag spares objects that are no behaviour the search for a record. They get an empty array,
// as does a flagged object for which no record is found.
void KvObjectGetBehaviorUses(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvValueRef &result = *static_cast<KvValueRef *>(storage);
    KvParentScript *record = (target.object->getInternalFlags() & kKvObjectInternalIsBehaviour) != 0
                                 ? KvParentScriptFindByObject(target.object)
                                 : nullptr;
    KvArrayRef users = nullptr;
    bool made = record != nullptr ? record->listUsers(users) : KvArrayCreateMutable(users);
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    result = users;
}
