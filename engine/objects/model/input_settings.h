// The engine-wide settings of input timing and idle processing, the lock
// switches and the cursors. Row functions of the engine-wide property table.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"

class KvExecutionContext;

// Errors of these settings.
enum : uint16_t {
    kKvInputErrorNoCursorImage = 451,
};

// What writing an id makes of the cursor: the id remembered and the entry
// shown. Ids past the built-in table name images, searched from the object
// running the script: the image's cursor replaces the image cursor of
// "cursor" (or of "defaultcursor") and its entry is shown. Without such an
// image the arrow (29) still takes the table's second entry; any other id
// fails.
struct KvCursorChoice {
    uint32_t id;
    uint32_t entry;
};
class KvObject;
bool KvInputChooseCursor(KvObject *near, uint32_t id, bool defaultCursor, KvCursorChoice &r_choice);

namespace KvInputSettings {
void getIdleRate(KvExecutionContext &, const KvPropertyTarget &, void *);
void setIdleRate(KvExecutionContext &, const KvPropertyTarget &, void *);
void getIdleTicks(KvExecutionContext &, const KvPropertyTarget &, void *);
void setIdleTicks(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDragSpeed(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDragSpeed(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLockMoves(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLockMoves(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLockScreen(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLockScreen(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLockCursor(KvExecutionContext &, const KvPropertyTarget &, void *);
void getCursor(KvExecutionContext &, const KvPropertyTarget &, void *);
void setCursor(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDefaultCursor(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDefaultCursor(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvInputSettings
