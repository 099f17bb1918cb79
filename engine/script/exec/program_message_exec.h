// The operations that hand script text to another language of the host and
// exchange messages with other programs. Failures of the host go to the
// result as texts ("alternate language not found", "not supported"); only
// the security categories and a malformed event type throw.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Event types are four characters of class and four of id.
constexpr uint32_t kKvProgramEventTypeLength = 8;

// Runs the script in the language (doalternate access, else 697).
void KvEngineExecDoAsAlternateLanguage(KvExecutionContext &context, KvStringRef script, KvStringRef language);
// The host's languages one a line; empty while doalternate is disabled.
void KvEngineEvalAlternateLanguages(KvExecutionContext &context, KvStringRef &r_list);

// An event type other than eight characters throws 529; process access
// (681) is needed to send.
void KvEngineExecSendToProgram(KvExecutionContext &context, KvStringRef message, KvStringRef program,
                               KvStringRef eventType, bool wantReply);
// Replies to the program message being handled (the keyword may be null).
void KvEngineExecReply(KvExecutionContext &context, KvStringRef text, KvStringRef keyword);
void KvEngineExecReplyError(KvExecutionContext &context, KvStringRef text);
// The item (the codes of the appleEvent keyword table) or the data of the
// keyword of the program message being handled goes into "it".
void KvEngineExecRequestAppleEvent(KvExecutionContext &context, uint16_t item, KvStringRef keyword);
// The program's answer to the expression goes into "it".
void KvEngineExecRequestFromProgram(KvExecutionContext &context, KvStringRef expression, KvStringRef program);
