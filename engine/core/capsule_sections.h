// What the standalone start-up keeps while a capsule is read, and the
// sections whose effect belongs to the capsule itself (end, prologue,
// checksum, banner, the ignored kinds and unknown types). The sections that
// load stacks, modules, externals, scripts and library mappings are the
// start-up's; it asks here first. Failures put their message in the engine
// result and answer false.
#pragma once

#include <cstdint>

#include "engine/core/capsule_reader.h"
#include "foundation/kv_base.h"

class KvStack;

struct KvCapsuleStartupState {
    bool endSeen = false;
    uint32_t bannerSeconds = 0;
    uint32_t reservedPrologueWord = 0;
    // Owned (malloc), the gzip-compressed banner stack.
    uint8_t *bannerBytes = nullptr;
    uint32_t bannerLength = 0;
    KvStack *mainStack = nullptr;
};

// Frees the banner bytes.
void KvCapsuleStartupStateFinalize(KvCapsuleStartupState &x_state);

// Acts on a section of the capsule's own kinds and sets r_handled; leaves
// r_handled false (answering true) for the kinds the start-up acts on. Every
// section after the end section fails, whatever its kind.
bool KvCapsuleHandleOwnSection(KvCapsuleStartupState &x_state, const uint8_t digest[kKvCapsuleDigestSize],
                               uint32_t type, uint32_t length, KvIoHandle *handle, bool &r_handled);

// The whole body in memory the caller frees (free); null when it cannot be
// read, r_outOfMemory telling why.
uint8_t *KvCapsuleReadBody(uint32_t length, KvIoHandle *handle, bool &r_outOfMemory);

// The text of an external, start-up script or library mapping body: its
// bytes up to the first NUL (or all of them) in the native encoding. False
// when the body cannot be read.
bool KvCapsuleReadTextBody(uint32_t length, KvIoHandle *handle, KvStringRef &r_text);
