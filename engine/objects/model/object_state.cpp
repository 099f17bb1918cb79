/*
 * Holds the object model's shared globals and swaps the message target in pairs: setting hands the
 * old handle to the caller, and restoring clears the current one and puts the saved one back.
 */
#include "engine/objects/model/object_state.h"

KvObjectHandle *g_messageTarget = nullptr;
uint32_t g_messageTargetPart = 0;
bool g_handlerPassed = false;
bool g_messageNotifications = false;
bool g_objectsChanged = false;
bool g_behavioursNeedResolving = false;

KvMessageTargetState KvMessageTargetSet(KvObject *object, uint32_t part) {
    KvMessageTargetState saved = {g_messageTarget, g_messageTargetPart};
    // The old handle now belongs to saved, so the assign must start from null.
    g_messageTarget = nullptr;
    KvObjectHandleAssign(g_messageTarget, object);
    g_messageTargetPart = part;
    return saved;
}

void KvMessageTargetRestore(KvMessageTargetState &x_saved) {
    KvObjectHandleClear(g_messageTarget);
    g_messageTarget = x_saved.target;
    g_messageTargetPart = x_saved.part;
    x_saved.target = nullptr;
}

void KvObjectStateFinalize(void) {
    KvObjectHandleClear(g_messageTarget);
    g_messageTargetPart = 0;
}
