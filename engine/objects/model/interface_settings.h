// The engine-wide settings that shape the user interface: the look and feel,
// the backdrop, the colours of highlights, links and selection handles, menu
// bars and the default stack, the tray and application icons, the process
// type and the image settings. Row functions of the engine-wide property
// table; values live in the engine globals.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"

class KvExecutionContext;

// Errors of these settings.
enum : uint16_t {
    kKvInterfaceErrorNoSuchStack = 454,
    kKvInterfaceErrorNoSuchMenuBar = 455,
    kKvInterfaceErrorProcessType = 699,
};

extern const KvPropertyEnumInfo kKvInterfaceLookAndFeelEnumInfo;
extern const KvPropertyEnumInfo kKvInterfacePaintCompressionEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceProcessTypeEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceSelectionModeEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceSystemAppearanceEnumInfo;

// lock colormap and unlock colormap: a flag nothing else reads.
void KvInterfaceExecLockColormap(KvExecutionContext &context);
void KvInterfaceExecUnlockColormap(KvExecutionContext &context);

namespace KvInterfaceSettings {
void getLookAndFeel(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLookAndFeel(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBackdrop(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBackdrop(KvExecutionContext &, const KvPropertyTarget &, void *);

// A colour and the name it was given, stored as they are written; link
// colours and redrawn flags also make every open stack redraw.
void GetNamedColor(const KvColor &color, KvStringRef name, void *storage);
void SetNamedColor(KvColor &r_color, KvStringRef &x_name, void *storage);
void RedrawOpenStacks(void);

template <KvColor *Color, KvStringRef *Name>
void getNamedColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GetNamedColor(*Color, *Name, storage);
}
template <KvColor *Color, KvStringRef *Name>
void setNamedColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetNamedColor(*Color, *Name, storage);
}
template <KvColor *Color, KvStringRef *Name>
void setLinkColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetNamedColor(*Color, *Name, storage);
    RedrawOpenStacks();
}
template <bool *Global>
void setRedrawnFlag(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *Global = *static_cast<bool *>(storage);
    RedrawOpenStacks();
}
void setSelectionHandleColor(KvExecutionContext &, const KvPropertyTarget &, void *);
void setProportionalThumbs(KvExecutionContext &, const KvPropertyTarget &, void *);
void setSelectionMode(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSystemAppearance(KvExecutionContext &, const KvPropertyTarget &, void *);
void getScreenMouseLoc(KvExecutionContext &, const KvPropertyTarget &, void *);
void setScreenMouseLoc(KvExecutionContext &, const KvPropertyTarget &, void *);
void getWindowBoundingRect(KvExecutionContext &, const KvPropertyTarget &, void *);
void setWindowBoundingRect(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDefaultStack(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDefaultStack(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDefaultMenuBar(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDefaultMenuBar(KvExecutionContext &, const KvPropertyTarget &, void *);
void getMenuBar(KvExecutionContext &, const KvPropertyTarget &, void *);
void getEditBackground(KvExecutionContext &, const KvPropertyTarget &, void *);
void setEditBackground(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLockMenus(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLockErrorDialogs(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLockErrorDialogs(KvExecutionContext &, const KvPropertyTarget &, void *);
void setIconMenu(KvExecutionContext &, const KvPropertyTarget &, void *);
void setStatusIcon(KvExecutionContext &, const KvPropertyTarget &, void *);
void setStatusIconMenu(KvExecutionContext &, const KvPropertyTarget &, void *);
void setStatusIconTooltip(KvExecutionContext &, const KvPropertyTarget &, void *);
void getProcessType(KvExecutionContext &, const KvPropertyTarget &, void *);
void setProcessType(KvExecutionContext &, const KvPropertyTarget &, void *);
void setUserModify(KvExecutionContext &, const KvPropertyTarget &, void *);
void getColorDialogColors(KvExecutionContext &, const KvPropertyTarget &, void *);
void setColorDialogColors(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBufferMode(KvExecutionContext &, const KvPropertyTarget &, void *);
void getColormap(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvInterfaceSettings
