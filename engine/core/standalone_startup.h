// The standalone start-up, the last step of engine open: loads the
// application from the player's capsule or from the stack file named on the
// command line, shows the banner, sends "startUp" and opens the main stack.
#pragma once

#include <cstdint>

#include "engine/core/capsule_reader.h"
#include "foundation/kv_base.h"

class KvDispatcher;

// 0 on success, 2 on failure with the reason (if any) in the result.
uint32_t KvStandaloneStartup(KvDispatcher *dispatcher);

// The capsule reader's callback during start-up; context is the
// KvCapsuleStartupState.
bool KvCapsuleSectionCallback(void *context, const uint8_t digest[kKvCapsuleDigestSize], uint32_t type,
                              uint32_t length, KvIoHandle *handle);

// The engine's project area: the bytes of the ELF section ".project" of the
// engine file (borrowed, valid until the process ends); an empty area when
// the file has none. False when the file cannot be read as a 64-bit ELF file.
bool KvStandaloneGetProjectArea(const uint8_t *&r_bytes, uint32_t &r_length);
// The project area's length word L: 0 for no capsule.
int32_t KvStandaloneProjectWord(const uint8_t *area, uint32_t length);
