/*
 * Defines the hook pointers, which start as null, so callers must test them.
 */
#include "engine/core/platform_hooks.h"

bool (*g_platformFontFamilyOfFaceName)(const char *face, char *r_family, size_t size) = nullptr;
bool (*g_platformWindowBackgroundPattern)(uint32_t mode, bool active, KvPattern *&r_pattern) = nullptr;
