/*
 * Answers the existence and containment tests by handing the lookup to the system layer, the table
 * of open processes or the chunk's own resolver. The negated file, folder and process forms run
 * the positive test first and invert its answer only while the context has not failed. The object
 * and rectangle forms invert plainly, because their positive tests refuse no permission.
 */
#include "engine/script/exec/existence_ops.h"

#include "engine/core/open_resources.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"

namespace {

void Exists(KvExecutionContext &context, KvStringRef path, bool wantFile, bool &r_result) {
    r_result = false;
    if (!context.checkDiskPermission())
        return;
    r_result = KvSysFileOrFolderExists(path, wantFile);
}

} // namespace

void KvFilesEvalThereIsAFile(KvExecutionContext &context, KvStringRef path, bool &r_result) {
    Exists(context, path, true, r_result);
}

void KvFilesEvalThereIsNoFile(KvExecutionContext &context, KvStringRef path, bool &r_result) {
    Exists(context, path, true, r_result);
    // After a refused permission r_result is false here, and a bare negation would report the file
    // as absent without having looked.
    r_result = !context.isFailed() && !r_result;
}

void KvFilesEvalThereIsAFolder(KvExecutionContext &context, KvStringRef path, bool &r_result) {
    Exists(context, path, false, r_result);
}

void KvFilesEvalThereIsNoFolder(KvExecutionContext &context, KvStringRef path, bool &r_result) {
    Exists(context, path, false, r_result);
    r_result = !context.isFailed() && !r_result;
}

void KvFilesEvalThereIsAProcess(KvExecutionContext &context, KvStringRef name, bool &r_result) {
    r_result = false;
    if (!context.checkProcessPermission())
        return;
    KvAutoName process;
    if (!KvNameCreate(name, process.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The find call needs somewhere to put the position; only its yes or no is used.
    uint32_t index = 0;
    r_result = KvOpenProcessesFind(process, index);
}

void KvFilesEvalThereIsNoProcess(KvExecutionContext &context, KvStringRef name, bool &r_result) {
    KvFilesEvalThereIsAProcess(context, name, r_result);
    r_result = !context.isFailed() && !r_result;
}

// The answer rests on the pointer alone, so it must start as null: a chunk that resolves to
// nothing leaves no other sign.
void KvInterfaceEvalExists(KvExecutionContext &context, KvChunk &object, bool &r_result) {
    KvObject *found = nullptr;
    uint32_t partId = 0;
    object.resolveToObjectQuietly(context, found, partId);
    r_result = found != nullptr;
}

void KvInterfaceEvalDoesNotExist(KvExecutionContext &context, KvChunk &object, bool &r_result) {
    KvInterfaceEvalExists(context, object, r_result);
    r_result = !r_result;
}

void KvInterfaceEvalIsWithin(KvExecutionContext &, const KvPoint &point, const KvRectangle &rectangle,
                             bool &r_result) {
    // In 32 bits: a rectangle reaching past the 16-bit range still holds its edge points.
    int32_t x = point.x;
    int32_t y = point.y;
    // With x 10 and width 5 the columns 10 to 14 are inside and 15 is not. A zero width or height
    // therefore holds no point.
    r_result = x >= rectangle.x && x < int32_t(rectangle.x) + rectangle.width && y >= rectangle.y &&
               y < int32_t(rectangle.y) + rectangle.height;
}

void KvInterfaceEvalIsNotWithin(KvExecutionContext &context, const KvPoint &point, const KvRectangle &rectangle,
                                bool &r_result) {
    KvInterfaceEvalIsWithin(context, point, rectangle, r_result);
    r_result = !r_result;
}
