// The default target of module code.
#include "modules/engine/kv_engine_target.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"

bool KvEngineGetDefaultTarget(KvObject *&r_target) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card == nullptr)
        return KvErrorThrowGeneric(KvSTR("no default stack"));
    r_target = card;
    return true;
}
