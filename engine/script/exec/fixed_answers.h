// Functions kept for old scripts whose answer never changes: the menus and
// the effects list are empty, and the old encryption always fails.
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;

void KvLegacyEvalMenus(KvExecutionContext &context, KvStringRef &r_menus);
// The name of the button whose menu is open; empty when none is.
void KvLegacyEvalMenuButton(KvExecutionContext &context, KvStringRef &r_name);
void KvMultimediaEvalQtEffects(KvExecutionContext &context, KvStringRef &r_effects);
// Status error, no code and nothing given.
void KvSecurityEvalKvEncrypt(KvExecutionContext &context, KvStringRef text, KvStringRef &r_encrypted);
