// The popup menu any object can show: a menu stack opened for it, which
// takes the pointer, the presses and the keys until the menu closes.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvObject;
class KvStack;

// The menu stack showing for an object, or none.
KvStack *KvObjectPopupMenuStack();
// Space, Return and Enter pick the current item, Escape closes, a mnemonic
// activates its item; false for keys the menu does not take.
bool KvObjectPopupMenuTakesKey(KvObject *object, KvStringRef text, uint32_t key);
