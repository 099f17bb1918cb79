/*
 * Carries out the breakpoint, debugdo and assert statements and moves the debugger's properties in
 * and out of untyped storage. setDebugContext, getDebugContext and debugdo share
 * g_debugContextIndex, a zero-based index into g_executionContextStack. The index can outlive the
 * context it named, so it is compared with the current depth before the stack is read through it.
 * debugdo and getExecutionContexts hold a stack entry for the calling context while they work.
 * Failures are reported through the context's status, though some getters answer with an empty
 * string instead.
 */
#include "engine/script/exec/debugging_exec.h"

#include <new>

#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/debugger_text.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/object_text.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/statements/message_statements.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint32_t kBreakpointStatementCode = 8;

// The storage must point to one KvValueRef; nothing here checks it. Getters overwrite that slot,
// and setters read it as a string.
KvValueRef &AsValue(void *storage) {
    return *static_cast<KvValueRef *>(storage);
}

// The slot gets its own reference, so a getter's KvAutoString may release its one on return. Null
// becomes the empty string. The slot's earlier content is overwritten without a release.
void GiveString(void *storage, KvStringRef string) {
    AsValue(storage) = KvValueRetain(string != nullptr ? string : kKvEmptyString);
}

// At the context limit the old position stays. debugdo calls this before it makes its stack entry,
// so the depth tested does not yet reflect that entry.
void StorePosition(KvExecutionContext &context, uint16_t line, uint16_t column) {
    if (g_executionContextStackDepth < kKvDebuggerContextLimit) {
        context.line = line;
        context.column = column;
    }
}

// The object, the handler's name (when there is one), the line and, with
// parentScript, the behaviour's object.
bool DescribeContext(const KvExecutionContext &entry, bool withBehaviour, KvStringRef list) {
    KvAutoString longId, behaviourId, line;
    if (entry.object == nullptr || !entry.object->getLongId(longId.OutRef()) ||
        !KvStringFormat(line.OutRef(), "%d", entry.line))
        return false;
    // Four is the most a line can hold. The fields are packed, so without a handler the line
    // number moves up to second place. They borrow from the KvAutoStrings above, which must live
    // until the line is appended.
    KvStringRef fields[4];
    uint32_t count = 0;
    fields[count++] = longId;
    if (entry.handler != nullptr)
        fields[count++] = KvNameGetString(entry.handler->getName());
    fields[count++] = line;
    // The behaviour is optional: if its object or long id cannot be had, the field is left out and
    // the line still counts as described. A missing id for the main object fails the whole call.
    if (withBehaviour && entry.parentScript != nullptr) {
        KvObject *behaviour = static_cast<KvParentScriptUse *>(entry.parentScript)->getParent()->getObject();
        if (behaviour != nullptr && behaviour->getLongId(behaviourId.OutRef()))
            fields[count++] = behaviourId;
    }
    return KvDebuggerAppendLine(list, fields, count);
}

} // namespace

// Null means either a code that is not handled here or a failed allocation, since the new does not
// throw.
KvStatementNode *KvDebuggingStatementCreate(uint32_t code) {
    return code == kBreakpointStatementCode ? new (std::nothrow) KvBreakpointStatement() : nullptr;
}

// Nothing is read from the lexer except the position, which exec later hands to debugBreak.
uint32_t KvBreakpointStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    return 1;
}

void KvBreakpointStatement::exec(KvExecutionContext &context) {
    context.debugBreak(line, column);
}

void KvDebuggingExecDebugDo(KvExecutionContext &context, KvStringRef text, uint16_t line, uint16_t column) {
    StorePosition(context, line, column);
    KvExecutionContextStackEntry entry(context);
    uint16_t depth = g_executionContextStackDepth;
    // With no context on the stack there is nowhere to run the text, and depth - 1 below would
    // wrap round to 65535.
    if (depth == 0)
        return;
    // An index left from a deeper stack falls back to the top entry: at depth 3, an index of 7
    // becomes 2.
    if (g_debugContextIndex >= depth)
        g_debugContextIndex = uint16_t(depth - 1);
    KvExecutionContext &target = *g_executionContextStack[g_debugContextIndex];
    target.executeText(text, line, column);
    // Whatever status the text left is dropped, so an error in debugged text does not stop the
    // handler it ran in.
    target.status = kKvEngineStatusNormal;
}

void KvEngineExecAssert(KvExecutionContext &context, int32_t kind, bool evaluated, bool value, uint16_t line,
                        uint16_t column) {
    bool passed;
    switch (kind) {
    // Success and failure look only at whether the expression evaluated; its value is ignored.
    case kKvAssertSuccess:
        passed = evaluated;
        break;
    case kKvAssertFailure:
        passed = !evaluated;
        break;
    default:
        if (!evaluated) {
            // The evaluation's own error stands.
            context.status = kKvEngineStatusError;
            return;
        }
        // Any other kind passes on a true value, so only kKvAssertFalse inverts the test.
        passed = kind == kKvAssertFalse ? !value : value;
        break;
    }
    // An expected failure leaves nothing behind for a later error line.
    g_executionErrors->clear();
    if (passed)
        return;
    KvAutoString lineText, columnText, longId;
    // The message carries the place as text and goes to the context's object, so a context without
    // an object, or without a long id for it, becomes an error instead.
    if (!KvFormatUnsigned(line, lineText.OutRef()) || !KvFormatUnsigned(column, columnText.OutRef()) ||
        context.object == nullptr || !context.object->getLongId(longId.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Code that runs outside a handler reports the empty name, which keeps the message's four
    // values in their places.
    KvNameRef handlerName = context.handler != nullptr ? context.handler->getName() : kKvEmptyName;
    KvObject::messageWithValues4(context.object, g_assertErrorName, handlerName, lineText, columnText, longId);
}

namespace KvDebugging {

void getBreakpoints(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvAutoString text;
    KvDebuggerGetBreakpoints(text.OutRef());
    GiveString(storage, text);
}

void setBreakpoints(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvDebuggerSetBreakpoints(context, static_cast<KvStringRef>(AsValue(storage)));
}

void getWatchedVariables(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvAutoString text;
    KvDebuggerGetWatches(text.OutRef());
    GiveString(storage, text);
}

void setWatchedVariables(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvDebuggerSetWatches(context, static_cast<KvStringRef>(AsValue(storage)));
}

// A context that has returned is never read: an index at or above the
// depth reads as none.
void getDebugContext(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvAutoString list;
    // The index is checked before the stack is touched. A list that cannot be created also reads
    // as empty, without an error status.
    if (g_debugContextIndex == kKvNoDebugContext || g_debugContextIndex >= g_executionContextStackDepth ||
        !KvStringCreateMutable(0, list.OutRef())) {
        GiveString(storage, nullptr);
        return;
    }
    if (!DescribeContext(*g_executionContextStack[g_debugContextIndex], false, list)) {
        context.status = kKvEngineStatusError;
        return;
    }
    GiveString(storage, list);
}

// Accepts a one-based number or an object reference and line joined by a comma. Text without a
// comma is taken as the number.
void setDebugContext(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef text = static_cast<KvStringRef>(AsValue(storage));
    uint32_t length = KvStringGetLength(text);
    uint32_t comma = length;
    // The search runs from the end, so commas inside the object reference survive: "a,b,12" splits
    // at index 3 into "a,b" and "12".
    for (uint32_t i = length; i > 0; i--)
        if (KvStringGetCharAtIndex(text, i - 1) == ',') {
            comma = i - 1;
            break;
        }
    // A comma that was found is at most at length - 1, so equality means there was none.
    if (comma == length) {
        int32_t number = 0;
        bool isNumber = context.coerceToInteger(text, number);
        // Text that is not a number is no error here; it just clears the choice, so any status the
        // coercion set is undone.
        context.status = kKvEngineStatusNormal;
        // With depth 4, "3" selects index 2, while "0" and "5" select none.
        g_debugContextIndex = isNumber && number >= 1 && number <= g_executionContextStackDepth
                                  ? uint16_t(number - 1)
                                  : kKvNoDebugContext;
        return;
    }
    KvAutoString reference, lineText;
    if (!KvStringCopySubstring(text, KvIndexRange{0, comma}, reference.OutRef()) ||
        !KvStringCopySubstring(text, KvIndexRange{comma + 1, length - comma - 1}, lineText.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvObject *object = KvResolveChunkFromString(context, reference);
    int32_t line = 0;
    if (object == nullptr || !context.coerceToInteger(lineText, line)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The scan starts at the bottom of the stack, so when a handler recurses on the same line the
    // outermost entry wins. Without a match the earlier choice stays.
    for (uint16_t i = 0; i < g_executionContextStackDepth; i++)
        if (g_executionContextStack[i]->object == object && g_executionContextStack[i]->line == line) {
            g_debugContextIndex = i;
            return;
        }
}

void getExecutionContexts(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvExecutionContextStackEntry entry(context);
    KvAutoString list;
    bool made = KvStringCreateMutable(0, list.OutRef());
    // The first context that cannot be described ends the loop, and the result is then empty
    // rather than a partial list.
    for (uint16_t i = 0; made && i < g_executionContextStackDepth; i++)
        made = DescribeContext(*g_executionContextStack[i], true, list);
    GiveString(storage, made ? list.Get() : nullptr);
}

} // namespace KvDebugging
