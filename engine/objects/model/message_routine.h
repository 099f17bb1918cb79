// The message routine's helpers: the parameter lists the message forms
// build and the report of an uncaught execution error without a user
// interface. The routine itself is KvObject::message and its companions;
// a handler's run is in handler_run.h.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kv_base.h"

class KvObject;
struct KvMessageParameter;

// A parameter list holding the values in order; null when memory ran out
// (nothing is held then).
KvMessageParameter *KvMessageParameterListMake(const KvValueRef *values, uint32_t count);
// "<engine path>: Script execution error at line L, column C in <name>",
// with the first positioned error of the execution-error list.
std::string KvMessageUncaughtErrorLine(KvObject *object);

// The line a script that fails to parse prints on standard error without a
// user interface: the engine path, the first error's line and column, the
// object's name.
std::string KvMessageScriptParseErrorLine(KvObject *object, uint16_t line, uint16_t column);
