// Services a platform lends the engine at fixed points of shared code; a
// hook is null where the platform lends none, and the engine then goes on
// without it. The platform installs them as its system interface starts.
#pragma once

#include <cstddef>
#include <cstdint>

struct KvPattern;

// The family of a face name (native text, zero-ended) into the buffer of
// the size as native text; false keeps the name as given.
extern bool (*g_platformFontFamilyOfFaceName)(const char *face, char *r_family, size_t size);
// The window background of the platform's theme for a stack of the window
// mode, active or not: a pattern the platform keeps (not released by the
// caller); false when it has none.
extern bool (*g_platformWindowBackgroundPattern)(uint32_t mode, bool active, KvPattern *&r_pattern);
