// halvex-mac's dialog glue: the engine's file, folder and colour dialogs
// begin a panel and run the display device's wait until the panel has an
// outcome; and the colour dialog's custom colours.
#include "engine/core/platform_dialogs.h"

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "platform/macos/engine/mac_file_dialogs.h"

namespace {

// Makes panels that finish on their own time look like plain blocking calls. Each dialog begins a
// panel, then Poll alternates between asking for its outcome and letting the screen wait, so
// engine events go on meanwhile. The file and folder dialogs share one begin function and one way
// of cancelling, while the colour dialog has its own. A cancelled dialog still returns true:
// callers tell it from a confirmed one by a null path or by r_chosen.
constexpr double kPollSeconds = 10.0;

// 8-bit channels, black at start.
KvColor s_customColors[kKvPlatformCustomColorCount];

KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// Gives 0, meaning no owner, unless the handle leads to a stack that is open, visible and has a
// window.
uint32_t VisibleWindow(KvObjectHandle *handle) {
    KvStack *stack = AsStack(KvObjectHandleGet(handle));
    if (stack == nullptr || stack->getWindow() == 0 || stack->getOpenCount() == 0 || !stack->isVisible(false))
        return 0;
    return uint32_t(stack->getWindow());
}

// A sheet hangs on the default stack's window, else the top stack's, when
// visible; otherwise the panel is application-modal.
uint32_t Owner(uint32_t flags) {
    if ((flags & kKvPlatformDialogSheet) == 0)
        return 0;
    uint32_t window = VisibleWindow(g_defaultStack);
    return window != 0 ? window : VisibleWindow(g_topStack);
}

// Handlers run while the panel is up; a quit (or no display device to wait
// in) ends the dialog as cancelled.
template <typename End, typename Cancel>
int32_t Poll(End end, Cancel cancel) {
    int32_t state;
    // The outcome is asked for before the first wait, so a panel that is already finished returns
    // at once. Cancelling does not leave the loop: end() is called again and must then report a
    // finished state, so every dialog closes through its own end function. A cancel that left the
    // state running would spin here without waiting.
    while ((state = end()) == kKvDialogStateRunning) {
        if (g_quitFlag || g_screen == nullptr)
            cancel();
        else
            g_screen->wait(kPollSeconds, true, true);
    }
    return state;
}

// Ends the panel as its cancel button would; the next round of Poll then collects the outcome.
void CancelFilePanel() {
    KvStandinSavePanel *panel = KvPlatformGetFileDialogPanel();
    if (panel != nullptr)
        panel->endSheet(kKvStandinPanelCancelButton);
}

// A legacy type list (four-character file types one after another) as one
// entry "||TYPE,TYPE..."; shorter than one type gives none.
bool LegacyTypes(KvStringRef filter, KvStringRef &r_entry) {
    // "TEXTPICT" becomes "||TEXT,PICT". Characters left over after the last full group of four are
    // dropped. A short or null filter is not a failure: it returns true with a null entry.
    r_entry = nullptr;
    uint32_t length = filter != nullptr ? KvStringGetLength(filter) : 0;
    if (length <= 3)
        return true;
    KvAutoString entry;
    if (!KvStringCreateMutable(0, entry.OutRef()) || !KvStringAppendNativeChars(entry, reinterpret_cast<const KvNativeChar *>("||"), 2))
        return false;
    for (uint32_t at = 0; at + 4 <= length; at += 4)
        if ((at != 0 && !KvStringAppendNativeChar(entry, ',')) || !KvStringAppendSubstring(entry, filter, {at, 4}))
            return false;
    r_entry = entry.Take();
    return true;
}

// Both results start null and are set on confirmation alone, when the caller takes over the
// references. The chosen type is handed out just for callers that gave a type list; the legacy
// filter calls get a null r_type.
bool FileDialog(uint32_t kind, KvStringRef title, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                bool typed, KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    r_path = nullptr;
    r_type = nullptr;
    KvPlatformBeginFileDialog(kind, Owner(flags), title, prompt, initial, types, count);
    KvAutoString path, type;
    int32_t state = Poll([&]() {
        return KvPlatformEndFileDialog(kind == kKvFileDialogOpenMultiple, path.OutRef(), type.OutRef());
    }, CancelFilePanel);
    if (state == kKvDialogStateConfirmed) {
        r_path = path.Take();
        if (typed)
            r_type = type.Take();
    }
    return true;
}

// The entry's holder lives until the dialog is over, so the borrowed pointer in types stays valid
// throughout. False means the entry could not be built; no panel was begun and the results are
// untouched.
bool FilterDialog(uint32_t kind, KvStringRef title, KvStringRef prompt, KvStringRef filter, KvStringRef initial,
                  uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    KvAutoString entry;
    if (!LegacyTypes(filter, entry.OutRef()))
        return false;
    KvStringRef types[1] = {entry};
    return FileDialog(kind, title, prompt, types, entry != nullptr ? 1 : 0, false, initial, flags, r_path, r_type);
}

uint32_t OpenKind(uint32_t flags) {
    return (flags & kKvPlatformDialogMultiple) != 0 ? kKvFileDialogOpenMultiple : kKvFileDialogOpen;
}

} // namespace

bool KvPlatformAnswerFile(KvStringRef title, KvStringRef prompt, KvStringRef filter, KvStringRef initial,
                          uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    return FilterDialog(OpenKind(flags), title, prompt, filter, initial, flags, r_path, r_type);
}

// The multiple flag has no effect here, as saving does not go through OpenKind.
bool KvPlatformAskFile(KvStringRef title, KvStringRef prompt, KvStringRef filter, KvStringRef initial,
                       uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    return FilterDialog(kKvFileDialogSave, title, prompt, filter, initial, flags, r_path, r_type);
}

bool KvPlatformAnswerFileWithTypes(KvStringRef title, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                                   KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    return FileDialog(OpenKind(flags), title, prompt, types, count, true, initial, flags, r_path, r_type);
}

bool KvPlatformAskFileWithTypes(KvStringRef title, KvStringRef prompt, const KvStringRef *types, uint32_t count,
                                KvStringRef initial, uint32_t flags, KvStringRef &r_path, KvStringRef &r_type) {
    return FileDialog(kKvFileDialogSave, title, prompt, types, count, true, initial, flags, r_path, r_type);
}

// Has its own end function, which yields no type, but cancels like the file dialogs because the
// same call begins its panel.
bool KvPlatformAnswerFolder(KvStringRef title, KvStringRef prompt, KvStringRef initial, uint32_t flags,
                            KvStringRef &r_path) {
    r_path = nullptr;
    KvPlatformBeginFileDialog(kKvFileDialogFolder, Owner(flags), title, prompt, initial, nullptr, 0);
    KvAutoString path;
    if (Poll([&]() { return KvPlatformEndFolderDialog(path.OutRef()); }, CancelFilePanel) == kKvDialogStateConfirmed)
        r_path = path.Take();
    return true;
}

bool KvPlatformChooseColor(KvStringRef, const KvColor &initial, bool, bool &r_chosen, KvColor &r_color) {
    r_chosen = false;
    // One colour panel: a dialog asked for from a handler that runs while
    // another is up cannot be shown.
    if (KvPlatformColorDialogIsOpen())
        return false;
    KvPlatformBeginColorDialog(initial);
    // The end function writes to a local copy, so r_color keeps the caller's value when the dialog
    // is cancelled.
    KvColor color = initial;
    int32_t state = Poll([&]() { return KvPlatformEndColorDialog(color); }, KvPlatformCancelColorDialog);
    if (state == kKvDialogStateConfirmed) {
        r_chosen = true;
        r_color = color;
    }
    return true;
}

void KvPlatformGetCustomColors(KvColor r_colors[kKvPlatformCustomColorCount]) {
    for (uint32_t i = 0; i < kKvPlatformCustomColorCount; i++)
        r_colors[i] = s_customColors[i];
}

// Takes 16-bit channels and keeps the high byte, so 0x80FF is held as 0x80. The getter hands back
// the 8-bit values as they are held.
void KvPlatformSetCustomColors(const KvColor colors[kKvPlatformCustomColorCount]) {
    for (uint32_t i = 0; i < kKvPlatformCustomColorCount; i++)
        s_customColors[i] = {uint16_t(colors[i].red >> 8), uint16_t(colors[i].green >> 8),
                             uint16_t(colors[i].blue >> 8)};
}
