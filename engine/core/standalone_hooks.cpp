/*
 * Gives shared engine code the standalone mode's behaviour: start-up texts, the refusal to save
 * the running stack, console attachment, dialog ownership, display forwarding and stack-file byte
 * transfer. The functions keep no state of their own; they read engine globals such as
 * g_objectServices, g_screen and the default and top stack handles on each call, so answers follow
 * the engine's current state. Where the screen or the object services are absent, the hooks that
 * use them do nothing or give a neutral answer. Display calls that concern a stack turn it into a
 * window through WindowOf.
 */
#include "engine/core/standalone_hooks.h"

#include <cstring>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/object_services.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object_interface.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// Execution error raised by statements this mode does not offer.
constexpr uint16_t kUnsupportedStatementError = 702;
// Longest piece of a stack-file string read at once, so that a corrupt
// length fails at the end of the input instead of allocating it.
constexpr uint32_t kStringReadChunk = 65536;

bool MakeString(const char *text, KvStringRef &r_string) {
    return KvStringCreateWithCString(text, r_string);
}

// Gives 0, meaning no window, for a null stack or before object services exist; the callers pass
// that 0 on without a test of their own.
KvWindowId WindowOf(KvObject *stack) {
    if (stack == nullptr || g_objectServices == nullptr)
        return 0;
    return g_objectServices->getStackWindow(stack);
}

} // namespace

bool KvStandaloneInitializationError(KvStringRef &r_title, KvStringRef &r_reason) {
    if (!MakeString("Initialization Error", r_title))
        return false;
    KvValueRef result = KvEngineResultGet();
    // The engine result may hold a value of another type, so the type code is checked before the
    // cast to a string.
    bool ok = result != nullptr && KvValueGetTypeCode(result) == kKvValueTypeCodeString
                  ? KvStringCopy(static_cast<KvStringRef>(result), r_reason)
                  : MakeString("unknown reason", r_reason);
    // The caller gets both strings or neither: a title without a reason is released and nulled
    // here.
    if (!ok) {
        KvValueRelease(r_title);
        r_title = nullptr;
    }
    return ok;
}

bool KvStandaloneEnvironmentName(KvStringRef &r_name) {
    // Tested first, so running without a user interface decides the name even in secure mode.
    if (g_noUi)
        return MakeString("command line", r_name);
    return MakeString(g_secureMode ? "helper application" : "standalone application", r_name);
}

bool KvStandaloneResourcesFolder(KvStringRef &r_path) {
    return KvSysGetSpecialFolder(KvNAME("resources"), r_path);
}

bool KvStandaloneRelaunchQuery(KvStringRef &r_name) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr || !stack->hasHandler(KvNAME("relaunch")))
        return false;
    return stack->getShortName(r_name);
}

KvIoStatus KvStandaloneCheckSave(KvObject *stack, KvStringRef) {
    KvObject *mainStack = g_objectServices != nullptr ? g_objectServices->getMainStack() : nullptr;
    // The null test matters: without object services mainStack is null too, and a null stack would
    // compare equal to it and be refused.
    if (stack == nullptr || stack != mainStack)
        return kKvIoStatusNormal;
    KvEngineResultSetCString("can't save into standalone");
    return kKvIoStatusError;
}

void KvStandaloneAttachConsole(void) {
    // Only the Windows system has the console call; elsewhere there is no
    // such library to look for.
    if (std::strcmp(KvPlatformRecordGet().platform, "Win32") != 0)
        return;
    // All three start null because the shared clean-up below runs whichever step stopped the
    // chain.
    KvStringRef path = nullptr;
    KvStringRef symbol = nullptr;
    KvSLibraryRef library = nullptr;
    if (MakeString("kernel32.dll", path) && MakeString("AttachConsole", symbol) &&
        KvSLibraryCreateWithPath(path, library)) {
        typedef int (*AttachConsoleFunction)(uint32_t process);
        void *address = KvSLibraryLookupSymbol(library, symbol);
        // UINT32_MAX is the Windows value ATTACH_PARENT_PROCESS. The answer is ignored, since a
        // parent without a console is no reason to stop.
        if (address != nullptr)
            reinterpret_cast<AttachConsoleFunction>(address)(UINT32_MAX);
    }
    // Clears an error left by a failed library or symbol look-up, so that this optional step does
    // not show up as a later failure.
    KvErrorReset();
    KvValueRelease(library);
    KvValueRelease(symbol);
    KvValueRelease(path);
}

bool KvStandaloneDpiAware(KvStringRef manifestSetting) {
    if (manifestSetting == nullptr)
        return false;
    KvStringRef expected = nullptr;
    if (!MakeString("true", expected))
        return false;
    bool aware = KvStringIsEqualTo(manifestSetting, expected, kKvCompareExact);
    KvValueRelease(expected);
    return aware;
}

KvWindowId KvGetDialogParentWindow(void) {
    KvWindowId window = WindowOf(KvObjectHandleGet(g_defaultStack));
    // Also reached when the default stack exists but has no window yet.
    if (window == 0)
        window = WindowOf(KvObjectHandleGet(g_topStack));
    return window;
}

int32_t KvStandaloneUnsupported(void) {
    if (g_objectServices != nullptr)
        g_objectServices->recordExecutionError(kUnsupportedStatementError);
    return 0;
}

// The stack is not used: input-method activation applies to the screen as a whole, unlike the
// calls below that name a window.
void KvStandaloneActivateIme(KvObject *, bool active) {
    if (g_screen != nullptr)
        g_screen->activateIME(active);
}

void KvStandaloneClearIme(KvObject *stack) {
    if (g_screen != nullptr)
        g_screen->clearIME(WindowOf(stack));
}

void KvStandaloneSetInputFocus(KvObject *stack) {
    if (g_screen != nullptr)
        g_screen->setInputFocus(WindowOf(stack));
}

void KvStandaloneSetCursor(KvObject *stack, KvCursor *cursor) {
    if (g_screen != nullptr)
        g_screen->setCursor(WindowOf(stack), cursor);
}

// Without a screen the answer is false and r_rect is left unwritten.
bool KvStandaloneGetWindowGeometry(KvObject *stack, KvRectangle &r_rect) {
    return g_screen != nullptr && g_screen->getWindowGeometry(WindowOf(stack), r_rect);
}

void KvStandaloneResetCursors(void) {
    if (g_screen != nullptr)
        g_screen->resetCursors();
}

KvIoStatus KvStandaloneWriteBytes(KvIoHandle *handle, const void *bytes, uint32_t count) {
    return KvIoHandleWrite(bytes, 1, count, handle);
}

KvIoStatus KvStandaloneReadBytes(KvIoHandle *handle, void *buffer, uint32_t count) {
    return KvIoHandleRead(buffer, count, handle);
}

KvIoStatus KvStandaloneReadString(KvIoHandle *handle, uint32_t count, KvStringRef &r_string) {
    std::vector<uint8_t> bytes;
    // Memory grows only as input arrives. A count of 150000 is read as 65536, 65536 and 18928
    // bytes; a count of 0 reads nothing and makes an empty string.
    while (bytes.size() < count) {
        uint32_t piece = count - uint32_t(bytes.size());
        if (piece > kStringReadChunk)
            piece = kStringReadChunk;
        size_t used = bytes.size();
        bytes.resize(used + piece);
        KvIoStatus status = KvIoHandleRead(bytes.data() + used, piece, handle);
        // Every status but normal, the end of input included, becomes an error, because the
        // announced length was not met.
        if (status != kKvIoStatusNormal)
            return kKvIoStatusError;
    }
    if (!KvStringCreateWithBytes(bytes.data(), count, kKvTextEncodingUTF8, false, r_string))
        return kKvIoStatusError;
    return kKvIoStatusNormal;
}

bool KvModeAnswer(KvModeQuestion question) {
    // There is no default case, so a compiler can warn when a new question is added without an
    // answer. Values outside the enum reach the final false.
    switch (question) {
    case kKvModeStoreArgumentZero:
    case kKvModeKeepCommandArguments:
    case kKvModeLoadEnvironment:
    case kKvModeAllowInterfaceAction:
    case kKvModeAllowModalLoop:
    case kKvModeFeedEntropyFromWindowMessages:
    case kKvModeAllowSetDpiAwareness:
        return true;
    case kKvModeOpenArgumentsAsStacks:
    case kKvModeOverrideSecurity:
    case kKvModeSuggestBackupFile:
    case kKvModeLegacyArrayExtraFlag:
    case kKvModeStackKeyIsEditingShortcut:
        return false;
    }
    return false;
}

bool KvModeObjectFlag(bool flag) {
    return flag;
}

// Even though it fails, r_result receives its own reference to the empty string, which the caller
// has to release.
bool KvModeEncrypt(KvStringRef, KvStringRef &r_result) {
    r_result = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return false;
}

void KvModeNotify(KvModeNotification) {}
