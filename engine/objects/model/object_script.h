// Object scripts: the text is parsed into handlers on first use, and these
// bits, recomputed at each parse, let the engine skip objects whose scripts
// do not handle the frequent messages. The operations are KvObject's.
#pragma once

#include <cstdint>

// Bumped whenever an object's parsed handlers are made, parsed again or
// freed (deleting an object frees them): a handler that a call site found
// in an object's script is still the one there while the number is the
// same.
extern uint32_t g_scriptHandlersGeneration;

// Bits of handlerFlags: the script handles these messages, or failed.
enum : uint8_t {
    kKvHandlerFlagIdle = 0x1,
    kKvHandlerFlagMouseWithin = 0x2,
    kKvHandlerFlagMouseStillDown = 0x4,
    kKvHandlerFlagParseFailed = 0x8,
    kKvHandlerFlagOpenControl = 0x10,
    kKvHandlerFlagPreOpenControl = 0x20,
    kKvHandlerFlagResizeControl = 0x40,
    kKvHandlerFlagCloseControl = 0x80,
};
