// The edit keys a stack takes when its card does not: delete, copy, cut,
// paste and undo. Each acts on the paint selection of the image being
// painted first, else on the selected objects.
#pragma once

#include <cstdint>

class KvStack;

// True when the key (with the engine's modifier state) is an edit key and
// was carried out.
bool KvStackDoEditKey(KvStack *stack, uint32_t keyCode);
