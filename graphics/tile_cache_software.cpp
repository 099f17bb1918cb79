// The software compositor: placeholder until the stack surface lands.
#include "graphics/tile_cache_internal.h"

bool KvTileCacheSoftwareCompositorConfigure(KvTileCacheRef, KvTileCacheCompositor &) { return false; }
