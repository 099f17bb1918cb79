// The script side of the clipboard: copying and cutting objects onto it,
// the "clipboard" function's kind, the clipboard lock commands, and the
// drag and drop functions.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

// Objects with the id of the card each is seen through; cut deletes them
// only after the clipboard took them. Error 1 when no pickle is made.
void KvPasteboardExecCopyObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects,
                                 const std::vector<uint32_t> &partIds, bool cut);
// The paint selection of the image being painted, else the selected objects.
void KvPasteboardExecCopySelection(KvExecutionContext &context, bool cut);
// The selected objects only.
void KvPasteboardExecCopyObjectSelection(KvExecutionContext &context, bool cut);
// "text", "image", "files", "private", "objects" or "empty".
void KvPasteboardEvalClipboardKind(KvExecutionContext &context, KvNameRef &r_kind);
// The lock is counted whatever the pull gave; unlock balances it and does
// nothing without a lock.
void KvPasteboardExecLockClipboard(KvExecutionContext &context);
void KvPasteboardExecUnlockClipboard(KvExecutionContext &context);

// The long id of the object a drag started from, or is over; empty when
// there is none.
void KvPasteboardEvalDragSource(KvExecutionContext &context, KvStringRef &r_text);
void KvPasteboardEvalDragDestination(KvExecutionContext &context, KvStringRef &r_text);
// "char N to N-1 of field M": the drop position in the drop field; empty
// without one.
void KvPasteboardEvalDropChunk(KvExecutionContext &context, KvStringRef &r_text);
