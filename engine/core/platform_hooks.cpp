#include "engine/core/platform_hooks.h"

bool (*g_platformFontFamilyOfFaceName)(const char *face, char *r_family, size_t size) = nullptr;
