// Records the interface operations take from the statements that fill
// them: each is a named value type whose release routine frees what the
// record owns (never the record itself).
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// How the interface library knows a record type.
struct KvInterfaceValueType {
    const char *name;
    uint32_t size;
    void (*finalize)(KvExecutionContext &context, void *record);
};

// --- image export palettes ("Interface.ImagePaletteSettings") --------------

enum : uint32_t {
    kKvImagePaletteNone = 0,
    kKvImagePaletteOptimized = 2,
    kKvImagePaletteCustom = 3,
};

enum : uint16_t {
    kKvImagePaletteErrorNoColors = 705,
    kKvImagePaletteErrorColorCount = 706,
};

struct KvImagePaletteSettings {
    uint32_t kind;
    union {
        // kind 2
        struct {
            uint32_t count;
        } optimized;
        // kind 3: a block of KvMemoryAllocate the settings own
        struct {
            KvColor *colors;
            uint32_t count;
        } custom;
    };
};

// Kind 0; what the settings held is not freed.
void KvImagePaletteSettingsClear(KvExecutionContext &context, KvImagePaletteSettings &r_settings);
// Kind 2 with the count (256 when none is given); a count outside 1-256
// throws 706 and leaves the settings alone.
void KvImagePaletteSettingsSetColorCount(KvExecutionContext &context, const uint32_t *count,
                                         KvImagePaletteSettings &x_settings);
// Kind 3 with the colours, which the settings take over; no colours throws
// 705 and leaves the settings alone (the caller keeps the block).
void KvImagePaletteSettingsSetColors(KvExecutionContext &context, KvColor *colors, uint32_t count,
                                     KvImagePaletteSettings &x_settings);
// Frees the colours of kind 3.
void KvImagePaletteSettingsFinalize(KvExecutionContext &context, KvImagePaletteSettings &x_settings);

extern const KvInterfaceValueType kKvImagePaletteSettingsType;

// --- visual effects ("Interface.VisualEffect", "...VisualEffectArgument") --

struct KvVisualEffectArgument;
struct KvVisualEffectRequest;

// Releases the name and the second text, the key and value of each
// argument, and the argument array.
void KvVisualEffectFinalize(KvExecutionContext &context, KvVisualEffectRequest &x_effect);
// Releases the key and the value.
void KvVisualEffectArgumentFinalize(KvExecutionContext &context, KvVisualEffectArgument &x_argument);

extern const KvInterfaceValueType kKvVisualEffectType;
extern const KvInterfaceValueType kKvVisualEffectArgumentType;
