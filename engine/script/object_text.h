// Objects named by text at run time (a breakpoint's or a watch's object,
// the debugContext): the text is parsed as an object chunk and resolved in
// the context without recording errors.
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

// The object the whole text names, or null.
KvObject *KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text);
