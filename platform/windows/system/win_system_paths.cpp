// Native paths and errors of the Windows body: "\" separators, the system's
// last error and its text.
#include <cstring>

#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "foundation/system_platform.h"
#include "platform/windows/standin/win_crt.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/system/win_system_body.h"

namespace {

// "/" and "\" exchanged, as both directions do.
std::u16string Swapped(const std::u16string &text) {
    // Exchanging both ways, rather than replacing one, makes the function its own inverse: "a/b"
    // becomes "a\b" and back, and no two paths merge into one.
    std::u16string out = text;
    for (char16_t &c : out)
        c = c == u'/' ? u'\\' : c == u'\\' ? u'/' : c;
    return out;
}

// Copies up to the first NUL, so a string with a NUL inside comes out shorter than its length;
// NativePath relies on this.
bool WideOf(KvStringRef string, std::u16string &r_text) {
    KvUnichar *chars = nullptr;
    if (!KvStringConvertToWString(string, chars))
        return false;
    r_text = chars;
    KvMemoryDeallocate(chars);
    return true;
}

} // namespace

namespace kv_win {

bool NativePath(KvStringRef path, std::u16string &r_native) {
    if (KvStringIsEmpty(path))
        return kv_system_shared::ThrowInvalidPath(path);
    std::u16string text;
    if (!WideOf(path, text))
        return false;
    // A shorter copy means there was a NUL inside: a string of 3 units with a NUL in the middle
    // gives a text of 1. Passing it on would name a different file from the one asked for.
    if (text.size() != KvStringGetLength(path))
        return kv_system_shared::ThrowInvalidPath(path);
    r_native = Swapped(text);
    return true;
}

bool StringFromWide(const std::u16string &text, KvStringRef &r_string) {
    return KvStringCreateWithChars(text.data(), uint32_t(text.size()), r_string);
}

// Always gives false, so callers can return it directly. The code is a parameter because looking
// up its text may change the last error.
bool ThrowFileErrorWithCode(const char *message_template, KvStringRef path, uint32_t code) {
    KvStringRef description = nullptr;
    kv_system_platform::ErrorCopyText(int32_t(code), description);
    kv_system_shared::ThrowFileError(message_template, path, int32_t(code), description);
    KvValueRelease(description);
    return false;
}

} // namespace kv_win

namespace kv_system_platform {

int32_t ErrorGetCode() {
    return int32_t(GetLastError());
}

void ErrorReset() {
    SetLastError(ERROR_SUCCESS);
}

// Inserts are ignored because some system texts hold placeholders such as %1, for which there are
// no arguments here. When the system has no text for the code, the length is 0 and the result is
// an empty string.
bool ErrorCopyText(int32_t code, KvStringRef &r_text) {
    WCHAR buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                                  buffer, 512, nullptr);
    // The system ends its texts with a line break.
    while (length > 0 && (buffer[length - 1] == u'\n' || buffer[length - 1] == u'\r'))
        length--;
    return KvStringCreateWithChars(buffer, length, r_text);
}

bool PathToNative(KvStringRef path, KvStringRef &r_native) {
    std::u16string native;
    return kv_win::NativePath(path, native) && kv_win::StringFromWide(native, r_native);
}

// Unlike NativePath, this accepts an empty string and does not check for a NUL inside.
bool PathFromNative(KvStringRef native, KvStringRef &r_path) {
    std::u16string text;
    if (!WideOf(native, text))
        return false;
    return kv_win::StringFromWide(Swapped(text), r_path);
}

// Absolute means a drive with a separator, as in "C:\a", or a share, as in "\\host\x". "C:a" and
// "\a" are not, since they depend on the current folder or drive. An empty path throws as well as
// giving false.
bool PathIsAbsolute(KvStringRef path) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    bool drive = native.size() >= 3 && native[1] == u':' && native[2] == u'\\';
    bool share = native.size() >= 2 && native[0] == u'\\' && native[1] == u'\\';
    return drive || share;
}

bool GetCurrentDirectory(KvStringRef &r_path) {
    // Asked with no buffer, the system gives the size with the ending NUL; the second call gives
    // the length without it. For "C:\a" these are 5 and 4.
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::u16string buffer(size, u'\0');
    DWORD length = size > 0 ? GetCurrentDirectoryW(size, buffer.data()) : 0;
    // A length not below the size means that the folder changed to a longer one between the two
    // calls and the buffer was not filled.
    if (length == 0 || length >= size)
        return kv_win::ThrowFileErrorWithCode("Failed to get current working directory: %{description}",
                                              kKvEmptyString, GetLastError());
    buffer.resize(length);
    KvStringRef native = nullptr;
    bool made = kv_win::StringFromWide(buffer, native) && PathFromNative(native, r_path);
    KvValueRelease(native);
    return made;
}

} // namespace kv_system_platform
