/*
 * Fills and releases the records that interface statements pass to operations, and describes each
 * record type by name, size and release routine. Generic code holding only a void pointer goes
 * through the descriptor's routine, which casts the record and calls the typed finalizer. The
 * palette setters write into a union and free nothing, so settings that own a colour block must be
 * finalized before they are cleared or filled again.
 */
#include "engine/script/exec/interface_value_types.h"

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint32_t kDefaultColorCount = 256;

// The cast is unchecked, so a record must be released through the descriptor of its own type.
void FinalizePaletteRecord(KvExecutionContext &context, void *record) {
    KvImagePaletteSettingsFinalize(context, *static_cast<KvImagePaletteSettings *>(record));
}
void FinalizeEffectRecord(KvExecutionContext &context, void *record) {
    KvVisualEffectFinalize(context, *static_cast<KvVisualEffectRequest *>(record));
}
void FinalizeArgumentRecord(KvExecutionContext &context, void *record) {
    KvVisualEffectArgumentFinalize(context, *static_cast<KvVisualEffectArgument *>(record));
}

} // namespace

const KvInterfaceValueType kKvImagePaletteSettingsType = {"Interface.ImagePaletteSettings",
                                                          uint32_t(sizeof(KvImagePaletteSettings)),
                                                          FinalizePaletteRecord};
const KvInterfaceValueType kKvVisualEffectType = {"Interface.VisualEffect", uint32_t(sizeof(KvVisualEffectRequest)),
                                                  FinalizeEffectRecord};
const KvInterfaceValueType kKvVisualEffectArgumentType = {
    "Interface.VisualEffectArgument", uint32_t(sizeof(KvVisualEffectArgument)), FinalizeArgumentRecord};

void KvImagePaletteSettingsClear(KvExecutionContext &, KvImagePaletteSettings &r_settings) {
    r_settings.kind = kKvImagePaletteNone;
}

void KvImagePaletteSettingsSetColorCount(KvExecutionContext &context, const uint32_t *count,
                                         KvImagePaletteSettings &x_settings) {
    // A null pointer means no count was given and becomes 256. A given count of 0 is not treated
    // as missing: it fails the range test, as 257 does.
    uint32_t colors = count != nullptr ? *count : kDefaultColorCount;
    if (colors < 1 || colors > kDefaultColorCount) {
        context.throwError(kKvImagePaletteErrorColorCount);
        return;
    }
    x_settings.kind = kKvImagePaletteOptimized;
    x_settings.optimized.count = colors;
}

void KvImagePaletteSettingsSetColors(KvExecutionContext &context, KvColor *colors, uint32_t count,
                                     KvImagePaletteSettings &x_settings) {
    // Tested before anything is stored, so on an error the block still belongs to the caller.
    // After success the pointer itself is kept, not a copy, and the caller must not free it.
    if (count == 0) {
        context.throwError(kKvImagePaletteErrorNoColors);
        return;
    }
    x_settings.kind = kKvImagePaletteCustom;
    x_settings.custom.colors = colors;
    x_settings.custom.count = count;
}

void KvImagePaletteSettingsFinalize(KvExecutionContext &, KvImagePaletteSettings &x_settings) {
    // Only the custom kind owns memory. For the optimized kind the same union bytes hold a count,
    // which must not be freed as a pointer.
    if (x_settings.kind != kKvImagePaletteCustom)
        return;
    KvMemoryDeallocate(x_settings.custom.colors);
    x_settings.custom.colors = nullptr;
    x_settings.custom.count = 0;
}

void KvVisualEffectFinalize(KvExecutionContext &, KvVisualEffectRequest &x_effect) { x_effect.releaseContents(); }

void KvVisualEffectArgumentFinalize(KvExecutionContext &, KvVisualEffectArgument &x_argument) {
    KvValueRelease(x_argument.name);
    KvValueRelease(x_argument.value);
    // Cleared so that the argument keeps no pointers to values it has given up.
    x_argument.name = nullptr;
    x_argument.value = nullptr;
}
