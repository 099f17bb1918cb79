// Object scripts: the text is parsed into handlers on first use, and these
// bits, recomputed at each parse, let the engine skip objects whose scripts
// do not handle the frequent messages. The operations are KvObject's.
#pragma once

#include <cstdint>

// The route's number: bumped through KvMessageRoutesChanged
// (message_route.h) whenever an object's parsed handlers are made, parsed
// again or freed (deleting an object frees them), and by whatever else
// decides which handler a call reaches first. The route a call site kept,
// and the handler it found in an object's script, hold while the number
// is the same.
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
