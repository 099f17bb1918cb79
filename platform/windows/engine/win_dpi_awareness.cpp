/*
 * Asks the system about DPI awareness through functions found by name at run time, so the program
 * still starts where they do not exist. Small accessors look each function up and cache the
 * pointer. The wrappers test it before calling and fail when it is null. The manifest check reads
 * a setting as UTF-16, turns it into an engine string and hands that to the standalone hook for
 * the verdict.
 */
#include "platform/windows/engine/win_dpi_awareness.h"

#include "engine/core/standalone_hooks.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/windows/standin/win_activation_context.h"
#include "platform/windows/standin/win_modules.h"

namespace {

typedef BOOL (*QuerySettingsFunction)(DWORD, HANDLE, LPCWSTR, LPCWSTR, LPWSTR, SIZE_T, SIZE_T *);
typedef BOOL (*AwarenessFunction)(void);

// GetModuleHandleA finds only modules already loaded and adds no reference, so there is nothing to
// free here.
FARPROC Lookup(const char *library, const char *name) {
    HINSTANCE module = GetModuleHandleA(library);
    return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

QuerySettingsFunction QuerySettings() {
    // A static local runs the lookup once; a null result is kept as well, so a missing function is
    // not searched for again.
    static QuerySettingsFunction s_function =
        reinterpret_cast<QuerySettingsFunction>(Lookup("kernel32.dll", "QueryActCtxSettingsW"));
    return s_function;
}

AwarenessFunction SetAware() {
    static AwarenessFunction s_function = reinterpret_cast<AwarenessFunction>(Lookup("user32.dll", "SetProcessDPIAware"));
    return s_function;
}

AwarenessFunction IsAware() {
    static AwarenessFunction s_function = reinterpret_cast<AwarenessFunction>(Lookup("user32.dll", "IsProcessDPIAware"));
    return s_function;
}

} // namespace

bool KvWinQueryManifestSetting(const char16_t *name, std::u16string &r_value) {
    QuerySettingsFunction query = QuerySettings();
    SIZE_T needed = 0;
    if (query == nullptr || name == nullptr)
        return false;
    // The first call passes no buffer and is there to learn the length, so
    // ERROR_INSUFFICIENT_BUFFER is the expected failure and any other ends the query.
    if (!query(0, nullptr, nullptr, name, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::u16string value(needed, u'\0');
    if (needed == 0 || !query(0, nullptr, nullptr, name, value.data(), needed, &needed) || needed == 0)
        return false;
    // The length counts the terminating null: "true" comes back as 5 and is cut to 4 characters.
    // The zero test above keeps this subtraction from wrapping.
    value.resize(needed - 1);
    r_value = value;
    return true;
}

bool KvWinSetProcessDpiAware(void) {
    AwarenessFunction set = SetAware();
    return set != nullptr && set() != FALSE;
}

bool KvWinIsProcessDpiAware(bool &r_aware) {
    AwarenessFunction is = IsAware();
    if (is == nullptr)
        return false;
    r_aware = is() != FALSE;
    return true;
}

bool KvModeIsDpiAware(void) {
    std::u16string value;
    KvStringRef setting = nullptr;
    if (!KvWinQueryManifestSetting(u"dpiAware", value) ||
        !KvStringCreateWithChars(value.data(), uint32_t(value.size()), setting))
        return false;
    bool aware = KvStandaloneDpiAware(setting);
    KvValueRelease(setting);
    return aware;
}
