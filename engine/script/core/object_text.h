// Objects named by text at run time (a breakpoint's or a watch's object,
// the debugContext): the text is parsed as an object chunk and resolved in
// the context without adding to the parse or execution error lists, and
// with the context's status as it was.
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
struct KvChunkObject;

enum KvChunkResolution { kKvChunkResolved, kKvChunkNotAChunk, kKvChunkNoObject };

// The object and part the whole text names, or why there is none (the
// record is then untouched).
KvChunkResolution KvResolveChunkFromStringWhy(KvExecutionContext &context, KvStringRef text,
                                              KvChunkObject &r_object);
// False when the text is no chunk or names no object.
bool KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text, KvChunkObject &r_object);
// The object alone, or null.
KvObject *KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text);
