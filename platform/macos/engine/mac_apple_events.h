// Apple events of halvex-mac over the Apple Event Manager stand-in: the
// outgoing sends and evaluations with their wait for the reply, the reply
// and query of the event being handled, and the three handlers the
// application's Apple-event dispatch calls for incoming events.
#pragma once

#include "foundation/kv_base.h"
#include "platform/macos/standin/ae_standin.h"

void KvMacSendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode, bool waitForReply);
void KvMacSetAppleEventReply(KvStringRef value, KvStringRef keyword, bool isError);
void KvMacQueryAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text);
void KvMacEvaluateInProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value);

OSErr KvMacAppleEventHandler(const AppleEvent *event, AppleEvent *reply);
OSErr KvMacOpenDocumentsHandler(const AppleEvent *event, AppleEvent *reply);
OSErr KvMacReplyHandler(const AppleEvent *event, AppleEvent *reply);

// Starts receiving events under the process's name; incoming ones go to
// the handler (the application's dispatch), run from the engine's wait.
bool KvMacAppleEventsListen(AEPreDispatchHandler dispatch);

// How long a send waits for its reply, in seconds of the engine's clock.
void KvMacSetAppleEventReplyTimeout(double seconds);
