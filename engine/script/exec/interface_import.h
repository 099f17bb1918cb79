// The import operations behind the import statement: snapshots of the
// screen, a window or an object, image, clip, EPS and HyperCard files, and
// widgets from arrays, each made into a new object of the default stack (or
// the container named). Failures are execution errors on the context: 261
// a window id that is no integer, 262 a file that cannot be opened, 263 an
// import that failed, 264 a default stack that cannot be modified, 636 an
// object snapshot that failed, 679 disk access disabled, 685 privacy
// disabled, 873 a widget array without "$kind" or "$state", 903 no screen
// snapshot, 134 a widget's stack that cannot be modified.
// A new control's long id goes into "it"; a clip joins the default stack's
// clips and leaves "it" alone.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvIoHandle;
class KvObject;

enum : uint16_t {
    kKvImportErrorWindow = 261,
    kKvImportErrorOpen = 262,
    kKvImportErrorFailed = 263,
    kKvImportErrorCantModify = 264,
    kKvImportErrorObjectSnapshot = 636,
    kKvImportErrorWidgetArray = 873,
    kKvImportErrorScreenSnapshot = 903,
    kKvImportErrorWidgetCantModify = 134,
};

// Rectangle and size may be null.
void KvInterfaceExecImportSnapshotOfScreen(KvExecutionContext &context, const KvRectangle *rect, const KvPoint *size);
void KvInterfaceExecImportSnapshotOfWindow(KvExecutionContext &context, const KvRectangle *rect, KvStringRef window,
                                           KvStringRef display, const KvPoint *size);
void KvInterfaceExecImportSnapshotOfObject(KvExecutionContext &context, const KvRectangle *rect, KvObject *object,
                                           bool withEffects, const KvPoint *size);
void KvInterfaceExecImportAudioClip(KvExecutionContext &context, KvStringRef path);
void KvInterfaceExecImportVideoClip(KvExecutionContext &context, KvStringRef path);
void KvInterfaceExecImportEps(KvExecutionContext &context, KvStringRef path);
// The HyperCard stack of the file converted, added to the stacks and opened.
void KvInterfaceExecImportHyperCardStack(KvExecutionContext &context, KvStringRef path);
// maskPath and container may be none.
void KvInterfaceExecImportImage(KvExecutionContext &context, KvStringRef path, KvStringRef maskPath,
                                KvObject *container);
void KvInterfaceExecImportWidgetFromArray(KvExecutionContext &context, KvArrayRef array, KvObject *container);

// Disk permission, a modifiable default stack, then the file opened for
// reading; none with the error on the context.
KvIoHandle *KvInterfaceOpenImportFile(KvExecutionContext &context, KvStringRef path);
