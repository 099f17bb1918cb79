// Engine-wide state of the object model that the message routine and the
// handlers share. Engine thread only.
#pragma once

#include <cstdint>

#include "engine/objects/model/object_handle.h"

// The object receiving the current message, and its part (0 for a whole
// object); handle retained, none when clear.
extern KvObjectHandle *g_messageTarget;
extern uint32_t g_messageTargetPart;
// Set when a handler run ends with pass.
extern bool g_handlerPassed;
// "messageHandled" and "messageNotHandled" are sent while set.
extern bool g_messageNotifications;
// Raised when a watched object changes.
extern bool g_objectsChanged;
// Raised when a behaviour link was made by name and awaits resolution.
extern bool g_behavioursNeedResolving;

// Makes the object the target (part 0 unless given); the previous target
// is answered, retained, for KvMessageTargetRestore.
struct KvMessageTargetState {
    KvObjectHandle *target;
    uint32_t part;
};
KvMessageTargetState KvMessageTargetSet(KvObject *object, uint32_t part);
void KvMessageTargetRestore(KvMessageTargetState &x_saved);
// Releases what the state holds (engine close).
void KvObjectStateFinalize(void);
