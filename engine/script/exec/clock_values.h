// The clock as script values: the system time in seconds, milliseconds and
// ticks (sixtieths of a second), whole or with the fraction ("long" forms).
// All are reals.
#pragma once

class KvExecutionContext;

// Rounded down to a whole number.
void KvDateTimeEvalSeconds(KvExecutionContext &context, double &r_seconds);
void KvDateTimeEvalMilliseconds(KvExecutionContext &context, double &r_milliseconds);
void KvDateTimeEvalTicks(KvExecutionContext &context, double &r_ticks);
// With the fraction.
void KvDateTimeEvalLongSeconds(KvExecutionContext &context, double &r_seconds);
void KvDateTimeEvalLongMilliseconds(KvExecutionContext &context, double &r_milliseconds);
void KvDateTimeEvalLongTicks(KvExecutionContext &context, double &r_ticks);
