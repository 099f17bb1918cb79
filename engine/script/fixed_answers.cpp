/*
 * Answers three built-in functions without real work: two return a retained empty string, and the
 * third fails the context and leaves its output untouched.
 */
#include "engine/script/fixed_answers.h"

#include "engine/script/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

void KvLegacyEvalMenus(KvExecutionContext &, KvStringRef &r_menus) {
    r_menus = KvRetain(kKvEmptyString);
}

void KvMultimediaEvalQtEffects(KvExecutionContext &, KvStringRef &r_effects) {
    r_effects = KvRetain(kKvEmptyString);
}

void KvSecurityEvalKvEncrypt(KvExecutionContext &context, KvStringRef, KvStringRef &) {
    context.status = kKvEngineStatusError;
}
