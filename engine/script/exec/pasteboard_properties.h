// The clipboard and drag arrays scripts read and write: "clipboarddata" and
// "dragdata" by the legacy format names, "fullclipboarddata" and
// "fulldragdata" by format, "rawclipboarddata" and "rawdragdata" by the
// platform's type strings; their key lists and the "among the keys" tests;
// and the drag settings.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
struct KvPropertyEnumInfo;
struct KvPropertyTarget;

// The arrays, numbered as the keys function and "is among" name them.
enum : uint32_t {
    kKvPasteboardDragData = 1,
    kKvPasteboardClipboardData = 2,
    kKvPasteboardRawClipboardData = 3,
    kKvPasteboardRawDragData = 4,
    kKvPasteboardFullClipboardData = 5,
    kKvPasteboardFullDragData = 6,
};

enum : uint16_t {
    kKvPasteboardErrorFormat = 874,
    kKvPasteboardErrorRawItem = 875,
    kKvPasteboardErrorRawNotLocked = 876,
    kKvPasteboardErrorRawForeign = 878,
};

// Format codes by name: "rtf" and "html" are the styled forms with the
// legacy flag and the raw representations without; 0 for any other name.
uint32_t KvClipboardFormatFromName(KvStringRef name, bool legacy);

// One key a line.
void KvPasteboardEvalKeys(KvExecutionContext &context, uint32_t which, KvStringRef &r_keys);
void KvPasteboardEvalIsAmongKeys(KvExecutionContext &context, uint32_t which, KvStringRef key, bool &r_among);

// Property accessors (the whole array and one element, for each board).
void KvPasteboardGetClipboardData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetClipboardData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetClipboardDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetClipboardDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetDragData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetDragData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetDragDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetDragDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetFullClipboardData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetFullClipboardData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetFullClipboardDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetFullClipboardDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetFullDragData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetFullDragData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetFullDragDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetFullDragDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetRawClipboardData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetRawClipboardData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetRawClipboardDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetRawClipboardDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetRawDragData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetRawDragData(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetRawDragDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetRawDragDataElement(KvExecutionContext &, const KvPropertyTarget &, void *);

// Drag settings.
void KvPasteboardGetAcceptDrop(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetAcceptDrop(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetDragImage(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetDragImage(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetDragAction(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetDragAction(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetAllowableDragActions(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetAllowableDragActions(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardGetDragImageOffset(KvExecutionContext &, const KvPropertyTarget &, void *);
void KvPasteboardSetDragImageOffset(KvExecutionContext &, const KvPropertyTarget &, void *);

// "none", "move", "copy", "link"; the set of the last three.
extern const KvPropertyEnumInfo kKvPasteboardDragActionEnumInfo;
extern const KvPropertyEnumInfo kKvPasteboardAllowableDragActionsSetInfo;

// The drag state these read and write.
extern uint32_t g_dragAction;
extern uint32_t g_allowableDragActions;
extern uint32_t g_dragImage;
extern KvPoint g_dragImageOffset;
