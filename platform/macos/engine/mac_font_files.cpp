#include "platform/macos/engine/mac_font_files.h"

// Placeholder bodies until the font stand-in lands: every file is refused.

bool KvMacFontRegisterFile(KvStringRef, bool) {
    return false;
}

bool KvMacFontUnregisterFile(KvStringRef, bool) {
    return false;
}

bool KvMacFontLoadFile(KvStringRef path, bool globally, void *&r_handle) {
    if (!KvMacFontRegisterFile(path, globally))
        return false;
    r_handle = nullptr;
    return true;
}

bool KvMacFontUnloadFile(KvStringRef path, bool globally, void *) {
    return KvMacFontUnregisterFile(path, globally);
}
