/*
 * Runs the script operations that reach outside the engine by checking the arguments and access
 * rights here and leaving the work to the KvSys wrappers. The two request operations finish by
 * putting the answer into "it", while the language list goes back through an out parameter. The
 * replies and requests ignore what the wrapper returns, so they never set an error status here.
 */
#include "engine/script/exec/program_message_exec.h"

#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// "it" gets the text, or empty when the host gave none.
void StoreTextInIt(KvExecutionContext &context, KvStringRef text) {
    context.storeInIt(text != nullptr ? static_cast<KvValueRef>(text) : kKvEmptyString);
}

} // namespace

void KvEngineExecDoAsAlternateLanguage(KvExecutionContext &context, KvStringRef script, KvStringRef language) {
    if (!context.checkDoAlternatePermission())
        return;
    KvSysDoAlternateLanguage(script, language);
}

void KvEngineEvalAlternateLanguages(KvExecutionContext &context, KvStringRef &r_list) {
    // Reads the flag directly instead of calling the permission check, so a script that lists
    // languages while access is disabled gets an empty string and no error.
    if ((g_securityDisabled & kKvSecurityDoAlternate) != 0) {
        r_list = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return;
    }
    KvAutoList list;
    if (!KvSysListAlternateLanguages(list.OutRef()) || !KvListCopyAsString(list, r_list)) {
        context.status = kKvEngineStatusError;
        return;
    }
}

void KvEngineExecSendToProgram(KvExecutionContext &context, KvStringRef message, KvStringRef program,
                               KvStringRef eventType, bool wantReply) {
    // Tested before the permission, so a malformed type throws even where sending is denied. Null
    // passes as no type given; "aevtodoc" passes with eight characters, "aevt" throws with four.
    if (eventType != nullptr && KvStringGetLength(eventType) != kKvProgramEventTypeLength) {
        context.throwError(kKvExecErrorSend);
        return;
    }
    if (!context.checkProcessPermission())
        return;
    if (!KvSysSendAppleEvent(message, program, eventType, wantReply))
        context.status = kKvEngineStatusError;
}

void KvEngineExecReply(KvExecutionContext &, KvStringRef text, KvStringRef keyword) {
    KvSysReplyAppleEvent(text, keyword, false);
}

void KvEngineExecReplyError(KvExecutionContext &, KvStringRef text) {
    KvSysReplyAppleEvent(text, nullptr, true);
}

void KvEngineExecRequestAppleEvent(KvExecutionContext &context, uint16_t item, KvStringRef keyword) {
    KvAutoString text;
    // With no answer the text stays null and "it" becomes empty, so an earlier value of "it" does
    // not survive the request.
    KvSysRequestAppleEvent(keyword, item, text.OutRef());
    StoreTextInIt(context, text);
}

void KvEngineExecRequestFromProgram(KvExecutionContext &context, KvStringRef expression, KvStringRef program) {
    KvAutoString value;
    KvSysRequestProgram(expression, program, value.OutRef());
    StoreTextInIt(context, value);
}
