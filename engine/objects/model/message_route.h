// What decides the route of a handler call, for the call sites that keep the
// handler their call reached first. Engine thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_script.h"

class KvObject;

// Everything that can change which handler a call reaches first bumps the
// number here: scripts parsed or freed, an owner or behaviour set, an object
// opened or closed, the front scripts changed, the dynamic path or card.
inline void KvMessageRoutesChanged(void) {
    g_scriptHandlersGeneration += 1;
}

// A stack on the dynamic path sends its messages to the dynamic card first.
inline void KvDynamicPathSet(bool on) {
    if (g_dynamicPath == on)
        return;
    g_dynamicPath = on;
    KvMessageRoutesChanged();
}

inline void KvDynamicCardSet(KvObject *card) {
    if (KvObjectHandleGet(g_dynamicCard) != card)
        KvMessageRoutesChanged();
    KvObjectHandleAssign(g_dynamicCard, card);
}
