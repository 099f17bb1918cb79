// What the engine core uses of objects: the object base class with its weak
// handles, and the parameter lists that messages carry.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/objects/model/object.h"
#include "foundation/kv_base.h"

struct KvVariableTarget;

// How a message ended; its values are the execution context's status codes.
enum KvEngineStatus : uint32_t;

// Object type codes below this are stacks, cards and clips: they move by
// their window rectangle rather than their control rectangle.
constexpr uint32_t kKvObjectTypeFirstControl = 48;

// One parameter of a message: a list owned by whoever holds its head.
struct KvMessageParameter {
    KvMessageParameter *next;
    // Retained; null passes an empty parameter, or the real below.
    KvValueRef value;
    // Borrowed: the caller's container, for a handler that takes the
    // parameter by reference; none when only the value is passed.
    KvVariableTarget *reference;
    // A handler call passes a real as it is (value null), so that no number
    // value is made only for the handler to take the real out again.
    // Handlers bind the real; other readers box it first.
    bool isReal;
    double real;
};

// A parameter holding a new reference to the value; null when memory ran out.
KvMessageParameter *KvMessageParameterCreate(KvValueRef value);
// Gives each real passed as it is a number value (held by the parameter),
// for readers that take only values; false when memory ran out.
bool KvMessageParameterListBoxReals(KvMessageParameter *list);
void KvMessageParameterListFree(KvMessageParameter *list);
