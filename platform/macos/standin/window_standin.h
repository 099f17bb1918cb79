// The window layer of the application stand-in: numbered windows with an
// offscreen store in place of the window server. Each window has a content
// frame in points (top-left origin), a backing scale (1, or what
// HALVEX_STANDIN_BACKING_SCALE asks for, for tests), a visible and a key
// state, and a backing store of device pixels that drawing goes into and
// snapshots read. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "graphics/memory_stack_surface.h"

// A new hidden window; 0 when it cannot be made.
uint32_t KvStandinWindowCreate(const KvRectangle &contentFrame);
void KvStandinWindowDestroy(uint32_t number);
bool KvStandinWindowExists(uint32_t number);

bool KvStandinWindowGetContentFrame(uint32_t number, KvRectangle &r_frame);
// A new size gives a fresh (cleared) store.
bool KvStandinWindowSetContentFrame(uint32_t number, const KvRectangle &frame);
float KvStandinWindowGetBackingScale(uint32_t number);

void KvStandinWindowSetVisible(uint32_t number, bool visible);
bool KvStandinWindowIsVisible(uint32_t number);
// The key window gets the keys; 0 when none.
void KvStandinWindowMakeKey(uint32_t number);
uint32_t KvStandinWindowGetKey(void);

// The store (device pixels, premultiplied, opaque); null without a window.
KvMemoryStackSurface *KvStandinWindowGetBackingStore(uint32_t number);
