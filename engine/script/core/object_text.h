// Objects named by text at run time (a breakpoint's or a watch's object,
// the debugContext): the text is parsed as an object chunk and resolved in
// the context without adding to the parse or execution error lists, and
// with the context's status as it was.
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
struct KvChunkObject;

// The object and part the whole text names; false when the text is no
// chunk or names no object (the record is then untouched).
bool KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text, KvChunkObject &r_object);
// The object alone, or null.
KvObject *KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text);
