#include "engine/script/exec/fixed_answers.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

void KvLegacyEvalMenus(KvExecutionContext &, KvStringRef &r_menus) {
    r_menus = KvRetain(kKvEmptyString);
}

void KvLegacyEvalMenuButton(KvExecutionContext &, KvStringRef &r_name) {
    KvObject *button = KvObjectHandleGet(g_openMenuButton);
    KvNameRef name = button != nullptr ? button->getName() : nullptr;
    r_name = KvRetain(name != nullptr ? KvNameGetString(name) : kKvEmptyString);
}

void KvMultimediaEvalQtEffects(KvExecutionContext &, KvStringRef &r_effects) {
    r_effects = KvRetain(kKvEmptyString);
}

void KvSecurityEvalKvEncrypt(KvExecutionContext &context, KvStringRef, KvStringRef &) {
    context.status = kKvEngineStatusError;
}
