// The sound a visual effect names, started as the effect begins.
#pragma once

#include "foundation/kv_base.h"

class KvStack;

// Stops the clip sounding and makes the named one (the stack's clip of that
// name, else the file of that name imported for one play) the playing clip,
// sounding from its first poll a quarter second later; nothing when neither
// gives a clip.
void KvAudioClipStartEffectSound(KvStack *stack, KvStringRef name);
