// Whether a string holds a whole stack (a binary stack file, a script-only
// stack's text, or the shell-script stack header) and the stack built from
// such a string.
#pragma once

#include "foundation/kv_base.h"

class KvStack;

bool KvInterfaceStringIsStackData(KvStringRef text);
// The text as native bytes read by the dispatcher as a stack file with no
// name or path; none when it does not hold a stack.
KvStack *KvInterfaceLoadStackFromData(KvStringRef text);
