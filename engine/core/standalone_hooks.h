// The mode hooks: wherever the running mode of the engine changes what
// shared code does, that code asks one of these. This is the standalone
// mode, the one both players run.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "foundation/kv_base.h"

class KvObject;

// The report shown when start-up fails: the title, and the text of the
// result (else "unknown reason"). New references.
bool KvStandaloneInitializationError(KvStringRef &r_title, KvStringRef &r_reason);
// "command line" without a user interface, else "helper application" in
// secure mode, else "standalone application". A new reference.
bool KvStandaloneEnvironmentName(KvStringRef &r_name);
// The platform's "resources" special folder.
bool KvStandaloneResourcesFolder(KvStringRef &r_path);
// True when the default stack or its message path handles "relaunch"; gives
// the default stack's name (a new reference).
bool KvStandaloneRelaunchQuery(KvStringRef &r_name);
// Refuses (status 2, "can't save into standalone" in the result) to save
// the stack the standalone was started with; any other stack may be saved.
KvIoStatus KvStandaloneCheckSave(KvObject *stack, KvStringRef path);
// Attaches to the parent process's console where the system offers it.
void KvStandaloneAttachConsole(void);
// The manifest's "dpiAware" setting, as the platform read it, is exactly
// "true".
bool KvStandaloneDpiAware(KvStringRef manifestSetting);
// The owner of print and file dialogs: the default stack's window, else
// the topmost stack window's; 0 when neither exists.
KvWindowId KvGetDialogParentWindow(void);
// Records execution error 702 and answers 0: the statement does nothing.
int32_t KvStandaloneUnsupported(void);

// Forwarding to the display device.
void KvStandaloneActivateIme(KvObject *stack, bool active);
void KvStandaloneClearIme(KvObject *stack);
void KvStandaloneSetInputFocus(KvObject *stack);
void KvStandaloneSetCursor(KvObject *stack, KvCursor *cursor);
bool KvStandaloneGetWindowGeometry(KvObject *stack, KvRectangle &r_rect);
void KvStandaloneResetCursors(void);

// Stack-file bytes pass unchanged; a string of n bytes is read as UTF-8.
KvIoStatus KvStandaloneWriteBytes(KvIoHandle *handle, const void *bytes, uint32_t count);
KvIoStatus KvStandaloneReadBytes(KvIoHandle *handle, void *buffer, uint32_t count);
KvIoStatus KvStandaloneReadString(KvIoHandle *handle, uint32_t count, KvStringRef &r_string);

// Questions the mode answers with a constant.
enum KvModeQuestion : uint32_t {
    kKvModeStoreArgumentZero,
    kKvModeKeepCommandArguments,
    kKvModeLoadEnvironment,
    kKvModeOpenArgumentsAsStacks,
    // Realising windows and their alpha, opening and uniconifying stacks,
    // cursors, button menus, tool tips, drags, pointer grabs, the backdrop,
    // mouse clicks, printing, the file dialogs, freeing cursors at close.
    kKvModeAllowInterfaceAction,
    kKvModeAllowModalLoop,
    kKvModeFeedEntropyFromWindowMessages,
    kKvModeAllowSetDpiAwareness,
    // Network look-ups, sockets and externals the security settings forbid.
    kKvModeOverrideSecurity,
    kKvModeSuggestBackupFile,
    kKvModeLegacyArrayExtraFlag,
    kKvModeStackKeyIsEditingShortcut,
};
bool KvModeAnswer(KvModeQuestion question);
// An object flag as the mode reports it.
bool KvModeObjectFlag(bool flag);
// "kvencrypt" is not offered: fails, with an empty result.
bool KvModeEncrypt(KvStringRef text, KvStringRef &r_result);

// What the mode is told of; the standalone mode takes no action.
enum KvModeNotification : uint32_t {
    kKvModeNotifyMenuOpened,
    kKvModeNotifyMenuClosed,
    kKvModeNotifyStackLoaded,
    kKvModeNotifyStackWindowTakenOver,
    kKvModeNotifyStackWindowReshaped,
    kKvModeNotifyModalLoopFinished,
    kKvModeNotifyToolTipShown,
    kKvModeNotifyToolTipHidden,
    kKvModeNotifyWaitPass,
    kKvModeNotifyEngineClose,
    kKvModeNotifyWindowsEntry,
    kKvModeNotifyFileDialogOpening,
    kKvModeNotifyFileDialogReturned,
    kKvModeNotifyPrintData,
    kKvModeNotifyInternalTimer,
};
void KvModeNotify(KvModeNotification notification);
