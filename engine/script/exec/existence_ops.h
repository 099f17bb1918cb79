// The tests behind "there is" and "is within": whether a file, folder,
// process or object exists, and whether a point lies within a rectangle.
// Each answers through r_result; a refused permission leaves the context in
// the error state (679 disk, 681 process) and r_result false.
#pragma once

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvChunk;

// The path is resolved as the file operations resolve theirs.
void KvFilesEvalThereIsAFile(KvExecutionContext &context, KvStringRef path, bool &r_result);
void KvFilesEvalThereIsNoFile(KvExecutionContext &context, KvStringRef path, bool &r_result);
void KvFilesEvalThereIsAFolder(KvExecutionContext &context, KvStringRef path, bool &r_result);
void KvFilesEvalThereIsNoFolder(KvExecutionContext &context, KvStringRef path, bool &r_result);
// Among the processes the engine opened, after reaping finished ones.
void KvFilesEvalThereIsAProcess(KvExecutionContext &context, KvStringRef name, bool &r_result);
void KvFilesEvalThereIsNoProcess(KvExecutionContext &context, KvStringRef name, bool &r_result);

// Resolves the chunk with error reporting suppressed; the context's status
// is normal afterwards.
void KvInterfaceEvalExists(KvExecutionContext &context, KvChunk &object, bool &r_result);
void KvInterfaceEvalDoesNotExist(KvExecutionContext &context, KvChunk &object, bool &r_result);

// Right and bottom edges are outside.
void KvInterfaceEvalIsWithin(KvExecutionContext &context, const KvPoint &point, const KvRectangle &rectangle,
                             bool &r_result);
void KvInterfaceEvalIsNotWithin(KvExecutionContext &context, const KvPoint &point, const KvRectangle &rectangle,
                                bool &r_result);
