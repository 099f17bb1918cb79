// Script values (untyped) into module types and back, for library calls and
// the bridges. The script-to-module direction is
// KvExecutionContext::convertToTypeInfo (the context's octal setting and
// number format apply).
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;

// In place (x_value owns a reference); a value that does not fit raises the
// generic error "cannot convert value".
bool KvExtensionConvertFromScriptType(KvExecutionContext &context, KvTypeInfoRef type, KvValueRef &x_value);
// A module value as scripts see it: lists and records become arrays,
// foreign values are imported; what has no script form raises the generic
// error "unrepresentable value".
bool KvExtensionConvertToScriptType(KvExecutionContext &context, KvValueRef &x_value);
