// The lookup steps behind object chunks (button 2 of card 3 of stack "x",
// me, the target, the owner of ...): each finds one kind of object by an
// ordinal, an id or a name (or number) given as an evaluated value.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvCard;
class KvObject;
class KvStack;

// A stack related to the given one (itself, its main stack or substacks)
// by id or name, then any open stack of that name.
KvStack *KvResolveStackById(KvStack *from, uint32_t id);
KvStack *KvResolveStackByName(KvStack *from, KvValueRef name);

// The card an object is on: a card itself, a control's stack's current
// card, a stack's current card; null when there is none.
KvCard *KvResolveCardOf(KvObject *object);

// The template object of a chunk source kind (7-18); none for another kind.
KvObject *KvResolveTemplateObject(uint32_t sourceKind);
// The object a function names (the focusedObject, the mouseControl ...);
// none when there is none.
KvObject *KvResolveFunctionObject(uint32_t functionCode);

// Fields, buttons, images and clips: the objects that have a text.
bool KvObjectTypeHasText(uint32_t type);

// True for the type codes of controls (48 groups to 60 fields).
bool KvObjectTypeIsControl(uint32_t type);
