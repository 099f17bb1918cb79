// The platform's own file, folder and colour dialogs, which the answer and
// ask statements show when a selector global asks for them and the display
// device has the feature. Each player's platform layer defines them. They
// block in the engine's wait until the user is done. False: the dialog could
// not be shown at all (nothing was asked); a cancelled dialog answers true
// with no path or with chosen false.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

enum : uint32_t {
    kKvPlatformDialogSheet = 1u << 0,
    kKvPlatformDialogMultiple = 1u << 1,
};

constexpr uint32_t kKvPlatformCustomColorCount = 16;

// Open (answer) and save (ask) dialogs. The filter is a legacy type list
// (four-character file types one after another). r_path: none when
// cancelled, paths joined by line feeds for several files; r_type: the
// chosen type's label or none. Both are new references.
bool KvPlatformAnswerFile(KvStringRef title, KvStringRef prompt, KvStringRef filter, KvStringRef initial,
                          uint32_t flags, KvStringRef &r_path, KvStringRef &r_type);
bool KvPlatformAskFile(KvStringRef title, KvStringRef prompt, KvStringRef filter, KvStringRef initial,
                       uint32_t flags, KvStringRef &r_path, KvStringRef &r_type);
// Types: entries "label|extensions|file types".
bool KvPlatformAnswerFileWithTypes(KvStringRef title, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                                   KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type);
bool KvPlatformAskFileWithTypes(KvStringRef title, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                                KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type);
bool KvPlatformAnswerFolder(KvStringRef title, KvStringRef prompt, KvStringRef initial, uint32_t flags,
                            KvStringRef &r_path);
// Colours with 16-bit channels. False also while another colour dialog is
// open: there is one colour panel.
bool KvPlatformChooseColor(KvStringRef title, const KvColor &initial, bool sheet, bool &r_chosen, KvColor &r_color);

// The colour dialog's custom colours: get gives 8-bit channel values, set
// keeps the high byte of each 16-bit channel.
void KvPlatformGetCustomColors(KvColor r_colors[kKvPlatformCustomColorCount]);
void KvPlatformSetCustomColors(const KvColor colors[kKvPlatformCustomColorCount]);
