// halvex-win's files, folders and paths: opening, the path forms, folder
// operations, attributes, special folders and volumes.
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <sys/stat.h>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "platform/windows/engine/win_file_handle.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_processes.h"
#include "platform/windows/standin/win_shell.h"

namespace {

// Compares code unit by code unit after towupper. This is a prefix test only; callers that need
// the whole text to match compare the sizes as well.
bool StartsCaseless(const std::u16string &text, const char16_t *prefix) {
    size_t length = std::char_traits<char16_t>::length(prefix);
    if (text.size() < length)
        return false;
    for (size_t index = 0; index < length; index++) {
        if (towupper(wint_t(text[index])) != towupper(wint_t(prefix[index])))
            return false;
    }
    return true;
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Device names resolveNativePath keeps as they are.
bool IsDeviceName(const std::u16string &path) {
    if (path.size() <= 3 || path.back() != u':')
        return false;
    if (StartsCaseless(path, u"CON") || StartsCaseless(path, u"PRN") || StartsCaseless(path, u"AUX") ||
        StartsCaseless(path, u"NUL"))
        return path.size() == 4;
    if (StartsCaseless(path, u"COM") || StartsCaseless(path, u"LPT")) {
        if (path.size() < 5)
            return false;
        // Checks the characters between the three letters and the colon, so "COM12:" passes and
        // "COMx:" does not. The size test before it rules out "COM:", which has no digit at all.
        for (size_t index = 3; index + 1 < path.size(); index++) {
            if (path[index] < u'0' || path[index] > u'9')
                return false;
        }
        return true;
    }
    return false;
}

// The text of a size-query-then-fill call.
template <typename Call>
bool QueryText(Call call, std::u16string &r_text) {
    // Asked with no buffer, these calls return the size including the closing null; asked with
    // one, they return the length without it. For "C:\tmp" that is 7, then 6. A length that is not
    // below the size means the text grew between the two calls and did not fit, so the query fails
    // and r_text stays as it was.
    DWORD size = call(nullptr, 0);
    if (size == 0)
        return false;
    std::u16string buffer(size, u'\0');
    DWORD length = call(buffer.data(), size);
    if (length == 0 || length >= size)
        return false;
    buffer.resize(length);
    r_text = buffer;
    return true;
}

// FILETIME counts units of 100 ns, so dividing by 10000000 gives whole seconds: 25000000 units
// past the offset become 2. Times before the offset give 0, because the unsigned subtraction would
// wrap to a huge value.
uint32_t SecondsOf(const FILETIME &time) {
    uint64_t units = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return units < 116444736000000000ull ? 0 : uint32_t((units - 116444736000000000ull) / 10000000ull);
}

// An existence test's path: a trailing separator dropped but for a drive root.
bool AttributesForTest(KvStringRef path, DWORD &r_attributes) {
    std::u16string text;
    if (!KvWinWideOf(path, text) || text.empty())
        return false;
    // "C:\tmp\" is tested as "C:\tmp", but "C:\" stays whole, since "C:" alone means the current
    // folder of that drive and not its root.
    if (IsSeparator(text.back()) && !(text.size() == 3 && text[1] == u':'))
        text.pop_back();
    r_attributes = GetFileAttributesW(text.c_str());
    return r_attributes != INVALID_FILE_ATTRIBUTES;
}

// Matches the whole name without regard to case and leaves r_csidl alone when nothing fits. Note
// that "system" leads to the Windows folder.
bool CsidlOfName(const std::u16string &name, int &r_csidl) {
    static const struct {
        const char16_t *name;
        int csidl;
    } kFolders[] = {{u"desktop", CSIDL_DESKTOP}, {u"fonts", CSIDL_FONTS},     {u"documents", CSIDL_PERSONAL},
                    {u"start", CSIDL_STARTMENU}, {u"system", CSIDL_WINDOWS}, {u"home", CSIDL_PROFILE},
                    {u"support", CSIDL_APPDATA}};
    for (const auto &folder : kFolders) {
        if (name.size() == std::char_traits<char16_t>::length(folder.name) && StartsCaseless(name, folder.name)) {
            r_csidl = folder.csidl;
            return true;
        }
    }
    return false;
}

// Accepts plain digits only, with no sign or spaces. The limit of nine digits keeps the value at
// 999999999 or less, so the multiplication cannot overflow an int.
bool ParseInteger(const std::u16string &text, int &r_value) {
    if (text.empty() || text.size() > 9)
        return false;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + int(c - u'0');
    }
    r_value = value;
    return true;
}

} // namespace

// Creates just the last folder of the path; CreateDirectoryW fails if the parent is missing or the
// name is taken.
bool KvWinSystem::createFolder(KvStringRef path) {
    std::u16string text;
    return KvWinWideOf(path, text) && CreateDirectoryW(text.c_str(), nullptr);
}

bool KvWinSystem::deleteFolder(KvStringRef path) {
    std::u16string text;
    return KvWinWideOf(path, text) && RemoveDirectoryW(text.c_str());
}

bool KvWinSystem::deleteFile(KvStringRef path) {
    std::u16string text;
    return KvWinWideOf(path, text) && DeleteFileW(text.c_str());
}

// An existing target makes the move fail, as no replace flag is given. The copy flag lets a file
// move to another volume by copy and delete, and write-through holds the return until the move has
// reached the disk.
bool KvWinSystem::renameFile(KvStringRef from, KvStringRef to) {
    std::u16string source, target;
    return KvWinWideOf(from, source) && KvWinWideOf(to, target) &&
           MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH | MOVEFILE_COPY_ALLOWED);
}

// The backup is the file itself under another name, so the original path is vacant afterwards.
// unbackupFile reverses this and fails while something stands at the original path.
bool KvWinSystem::backupFile(KvStringRef file, KvStringRef backup) {
    return renameFile(file, backup);
}

bool KvWinSystem::unbackupFile(KvStringRef backup, KvStringRef file) {
    return renameFile(backup, file);
}

bool KvWinSystem::createAlias(KvStringRef target, KvStringRef alias) {
    std::u16string targetText, aliasText;
    IShellLinkW *link = nullptr;
    // Both conversions come before the shell link is created, so this early return has no object
    // to release. CoCreateInstance needs COM to be initialized on the calling thread.
    if (!KvWinWideOf(target, targetText) || !KvWinWideOf(alias, aliasText) ||
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<LPVOID *>(&link)) < 0)
        return false;
    link->SetPath(targetText.c_str());
    // The working folder is the part before the last backslash: "C:\apps\tool.exe" gives
    // "C:\apps". A target without a backslash leaves it unset.
    size_t slash = targetText.rfind(u'\\');
    if (slash != std::u16string::npos)
        link->SetWorkingDirectory(targetText.substr(0, slash).c_str());
    IPersistFile *file = nullptr;
    bool saved = link->QueryInterface(IID_IPersistFile, reinterpret_cast<LPVOID *>(&file)) >= 0 &&
                 file->Save(aliasText.c_str(), TRUE) >= 0;
    if (file != nullptr)
        file->Release();
    link->Release();
    return saved;
}

bool KvWinSystem::resolveAlias(KvStringRef alias, KvStringRef &r_target) {
    KvAutoString resolved;
    std::u16string aliasText;
    if (!resolvePath(alias, resolved.OutRef()) || !KvWinWideOf(resolved, aliasText))
        return false;
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    WCHAR target[260];
    // Each step runs only if the one before succeeded. Both pointers start as null, so the cleanup
    // below releases just what was obtained. SLR_NO_UI keeps a missing target from raising a
    // dialog, while SLR_UPDATE allows the link file itself to be rewritten if its target has
    // moved.
    bool found = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<LPVOID *>(&link)) >= 0 &&
                 link->QueryInterface(IID_IPersistFile, reinterpret_cast<LPVOID *>(&file)) >= 0 &&
                 file->Load(aliasText.c_str(), 0) >= 0 &&
                 link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH | SLR_UPDATE) >= 0 &&
                 link->GetPath(target, 260, nullptr, SLGP_SHORTPATH) >= 0;
    if (file != nullptr)
        file->Release();
    if (link != nullptr)
        link->Release();
    KvAutoString native;
    // target is filled only when found is true, so that test must stay first.
    if (found && KvWinStringOf(target, native.OutRef()) && pathFromNative(native, r_target))
        return true;
    setErrno(int32_t(GetLastError()));
    KvEngineResultSetCString("can't get");
    return false;
}

bool KvWinSystem::getCurrentFolder(KvStringRef &r_path) {
    std::u16string folder;
    // The lambda swaps the arguments, because GetCurrentDirectoryW takes the size before the
    // buffer. The result keeps its backslashes; it does not go through pathFromNative.
    return QueryText([](LPWSTR buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); }, folder) &&
           KvWinStringOf(folder, r_path);
}

// The current folder belongs to the whole process, so changing it also changes what
// resolveNativePath makes of relative paths.
bool KvWinSystem::setCurrentFolder(KvStringRef path) {
    std::u16string text;
    return KvWinWideOf(path, text) && SetCurrentDirectoryW(text.c_str());
}

// Looks for the fixed names first, then for a CSIDL given as a number or by name. An unknown or
// unavailable folder yields the empty string and not a failure, so callers must look at the text
// as well as the result.
bool KvWinSystem::getSpecialFolder(KvNameRef name, KvStringRef &r_path) {
    std::u16string key, found;
    if (!KvWinWideOf(KvNameGetString(name), key))
        return false;
    bool have = false;
    if (key.size() == 9 && StartsCaseless(key, u"temporary")) {
        have = QueryText([](LPWSTR buffer, DWORD size) { return GetTempPathW(size, buffer); }, found);
    } else if ((key.size() == 6 && StartsCaseless(key, u"engine")) ||
               (key.size() == 9 && StartsCaseless(key, u"resources"))) {
        std::u16string engine;
        KvWinWideOf(g_enginePath, engine);
        // The engine path is cut at its last slash and then turned to the native form:
        // "C:/apps/engine.exe" becomes "C:/apps" and then "C:\apps".
        size_t slash = engine.rfind(u'/');
        KvAutoString folder, native;
        have = KvWinStringOf(slash == std::u16string::npos ? engine : engine.substr(0, slash), folder.OutRef()) &&
               pathToNative(folder, native.OutRef()) && KvWinWideOf(native, found);
    } else {
        int csidl = 0;
        LPITEMIDLIST list = nullptr;
        WCHAR buffer[260];
        // Digits are tried before names, so a key such as "26" is passed on as that CSIDL.
        if ((ParseInteger(key, csidl) || CsidlOfName(key, csidl)) &&
            SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list) >= 0) {
            have = SHGetPathFromIDListW(list, buffer);
            // The shell allocates the item list and leaves it to the caller to free, whether or
            // not a path could be made from it.
            CoTaskMemFree(list);
            if (have)
                found = buffer;
        }
    }
    if (!have)
        return KvStringCopy(kKvEmptyString, r_path);
    KvAutoString text, longer;
    if (!KvWinStringOf(found, text.OutRef()))
        return false;
    // The long form is preferred, but it can be had only for a path that exists; otherwise the
    // text is returned as found.
    if (longFilePath(text, longer.OutRef()))
        return KvStringCopy(longer, r_path);
    return KvStringCopy(text, r_path);
}

double KvWinSystem::getFreeDiskSpace() {
    DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
    if (!GetDiskFreeSpaceA(nullptr, &sectors, &bytes, &freeClusters, &total))
        return 0;
    // A null root means the drive of the current folder. 8 sectors of 512 bytes and 1000 free
    // clusters give 4096000 bytes. Converting before multiplying avoids overflow in 32-bit
    // arithmetic.
    return double(sectors) * double(bytes) * double(freeClusters);
}

bool KvWinSystem::listSerialDevices(KvListRef &r_list) {
    return KvListCreateMutable('\n', r_list);
}

bool KvWinSystem::listVolumes(KvListRef &r_list) {
    char drives[256];
    DWORD length = GetLogicalDriveStringsA(sizeof drives, drives);
    std::string text;
    // The drives arrive as null-terminated roots, "C:\" and "D:\", and come out as "C:" and "D:"
    // with a newline between them. If the buffer is too small, the call returns the size it needs,
    // so the index is also held below the buffer's size.
    for (DWORD index = 0; index < length && index < sizeof drives; index++) {
        if (drives[index] == '\\')
            continue;
        text += drives[index] == 0 ? '\n' : drives[index];
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    KvAutoList list;
    KvAutoString volumes;
    if (!KvListCreateMutable('\n', list.OutRef()) || !KvWinStringOfUtf8(text.c_str(), volumes.OutRef()) ||
        !KvListAppend(list, volumes.Get()))
        return false;
    // The caller's list is set only after every step has succeeded.
    r_list = list.Take();
    return true;
}

bool KvWinSystem::fileExists(KvStringRef path) {
    DWORD attributes = 0;
    return AttributesForTest(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool KvWinSystem::folderExists(KvStringRef path) {
    DWORD attributes = 0;
    return AttributesForTest(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder answers true just as a read-only file does; a path whose attributes cannot be had
// answers false.
bool KvWinSystem::isFileReadOnly(KvStringRef path) {
    std::u16string text;
    if (!KvWinWideOf(path, text))
        return false;
    DWORD attributes = GetFileAttributesW(text.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
}

bool KvWinSystem::setFilePermissions(KvStringRef path, uint16_t mode) {
    std::u16string text;
    if (!KvWinWideOf(path, text))
        return false;
    DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // Windows has a single read-only flag, so any write bit clears it: 0644 & 0222 is 0200, which
    // makes the file writable, while 0444 sets the flag. Attributes of 1 are the read-only flag
    // alone; clearing it would leave 0, so the normal attribute is used instead. That attribute is
    // valid only by itself, hence its removal before read-only is added.
    if ((mode & 0222) != 0)
        attributes = attributes > 1 ? attributes & ~DWORD(FILE_ATTRIBUTE_READONLY) : DWORD(FILE_ATTRIBUTE_NORMAL);
    else
        attributes = (attributes & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesW(text.c_str(), attributes);
}

int32_t KvWinSystem::setUmask(int32_t mask) {
    return int32_t(umask(mode_t(mask)));
}

KvIoHandle *KvWinSystem::openFile(KvStringRef path, uint32_t mode) {
    return openFileEx(path, mode, false);
}

KvIoHandle *KvWinSystem::openFileEx(KvStringRef path, uint32_t mode, bool mapAllowed) {
    std::u16string text;
    if (!KvWinWideOf(path, text))
        return nullptr;
    // "COM3:" becomes "\\.\COM3", the device namespace form, which also makes the test below treat
    // it as a device.
    if (StartsCaseless(text, u"COM") && !text.empty() && text.back() == u':')
        text = u"\\\\.\\" + text.substr(0, text.size() - 1);
    // Devices: the stand-in has none, so their opening fails.
    bool device = text.compare(0, 4, u"\\\\.\\") == 0;
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
    // Modes 1 and 4 empty an existing file, 2 and 3 keep its contents and create it if missing, 0
    // needs it to exist, and any other value fails if it does.
    switch (mode) {
    case 0: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case 1: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case 2: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case 3: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case 4: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    default: access = GENERIC_WRITE; disposition = CREATE_NEW; break;
    }
    // A device is opened without sharing and must already exist, whatever the mode says; the mode
    // still decides the access.
    if (device) {
        share = 0;
        disposition = OPEN_EXISTING;
    }
    HANDLE file = CreateFileW(text.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // The view is read-only, so only a handle opened purely for reading can be replaced by one.
    if (mapAllowed && access == GENERIC_READ) {
        DWORD high = 0;
        DWORD low = GetFileSize(file, &high);
        // A file of 4 GiB or more keeps its plain handle: the view's length
        // would be cut to the low 32 bits.
        if (high == 0 && low != 0 && low != 0xFFFFFFFFu) {
            // An empty file cannot be mapped, which is why a length of 0 does not get here. Zero
            // for both maximum sizes maps the file at its current length.
            HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
            LPVOID view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
            if (view != nullptr) {
                // The mapping keeps the file open by itself. From here the new handle owns the
                // mapping and the view, and its close releases them.
                CloseHandle(file);
                return new KvWinMappedFileHandle(mapping, view, low);
            }
            // A failed mapping is not an error: the file is still open and is served through a
            // plain handle below.
            if (mapping != nullptr)
                CloseHandle(mapping);
        }
    }
    return new KvWinFileHandle(file, false);
}

KvIoHandle *KvWinSystem::openStdFile(int32_t which, uint32_t) {
    HANDLE handle = GetStdHandle(DWORD(which));
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // The handle is marked as a pipe, so reads take what is waiting and tell stays at 0. Closing
    // the object closes the process's standard handle as well.
    return new KvWinFileHandle(handle, true);
}

// Mapping is allowed here, so an ordinary file opened with mode 0 may come back as a memory view.
KvIoHandle *KvWinSystem::openDevice(KvStringRef path, uint32_t mode) {
    return openFileEx(path, mode, true);
}

bool KvWinSystem::getTemporaryFileName(KvStringRef &r_path) {
    // A fresh name in the temporary folder: "tmp" and a unique part.
    std::u16string folder;
    if (!QueryText([](LPWSTR buffer, DWORD size) { return GetTempPathW(size, buffer); }, folder))
        return KvStringCopy(kKvEmptyString, r_path);
    // The name brings its own separator, so those at the end of the folder are dropped.
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    KvAutoString native, engineFolder, longer;
    if (!KvWinStringOf(folder, native.OutRef()) || !pathFromNative(native, engineFolder.OutRef()))
        return KvStringCopy(kKvEmptyString, r_path);
    static uint32_t s_counter = 0;
    char name[64];
    for (int attempt = 0; attempt < 1000; attempt++) {
        // The counter lives on between calls, so names differ even if no file was made from the
        // last one. Process 0x1a2c with counter 1 gives "/tmp1a2c1".
        snprintf(name, sizeof name, "/tmp%x%x", unsigned(GetCurrentProcessId()), unsigned(++s_counter));
        // The test uses the native form with a backslash, while the result is built from the
        // engine form and the name's own slash. No file is created, so the name is known to be
        // free only at this moment.
        std::u16string candidate = folder + u"\\" + std::u16string(name + 1, name + strlen(name));
        if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES)
            return KvStringFormat(r_path, "%@%s", engineFolder.Get(), name);
    }
    return KvStringCopy(kKvEmptyString, r_path);
}

bool KvWinSystem::listFolderEntries(KvStringRef folder, KvSystemListFolderEntriesCallback callback, void *context) {
    KvAutoString current;
    if (folder == nullptr) {
        if (!getCurrentFolder(current.OutRef()))
            return false;
        folder = current;
    }
    std::u16string pattern;
    if (!KvWinWideOf(folder, pattern))
        return false;
    // "C:\tmp" is searched as "C:\tmp\*" and "C:\" as "C:\*", without doubling the separator.
    pattern += !pattern.empty() && pattern.back() == u'\\' ? u"*" : u"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        std::u16string name = found.cFileName;
        // Only the folder itself is left out; ".." does reach the callback.
        if (name == u".")
            continue;
        KvAutoString text;
        if (!KvWinStringOf(name, text.OutRef()))
            KvStringCopy(kKvEmptyString, text.OutRef());
        KvSystemFolderEntry entry = {};
        // text lasts for one pass of the loop, so the entry is meant for use during the callback.
        entry.name = text;
        entry.dataSize = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.creationTime = SecondsOf(found.ftCreationTime);
        entry.modificationTime = SecondsOf(found.ftLastWriteTime);
        entry.accessTime = SecondsOf(found.ftLastAccessTime);
        // There are no Unix permissions to report, so they are made up from the read-only flag.
        entry.permissions = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0555 : 0777;
        entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        callback(context, entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool KvWinSystem::pathToNative(KvStringRef path, KvStringRef &r_native) {
    std::u16string text;
    if (!KvWinWideOf(path, text))
        return false;
    // The two separators are exchanged, not merged, so that pathFromNative can undo it: "a/b\c"
    // becomes "a\b/c" and back.
    for (char16_t &c : text)
        c = c == u'/' ? u'\\' : c == u'\\' ? u'/' : c;
    // From 259 characters on, the path gets the prefix that lifts the usual length limit.
    // "\\server\share" becomes "\\?\UNC\server\share", and paths already starting with "\\?" or
    // "\\." are left alone. The tests look for backslashes, so they must follow the exchange.
    if (text.size() > 258) {
        if (text.compare(0, 2, u"\\\\") != 0)
            text = u"\\\\?\\" + text;
        else if (text[2] != u'?' && text[2] != u'.')
            text = u"\\\\?\\UNC\\" + text.substr(2);
    }
    return KvWinStringOf(text, r_native);
}

bool KvWinSystem::pathFromNative(KvStringRef native, KvStringRef &r_path) {
    std::u16string text;
    if (!KvWinWideOf(native, text))
        return false;
    // The UNC prefix also begins with "\\?\", so it has to be tested first. Its 8 characters give
    // way to "\\". Both tests expect native separators and therefore come before the exchange.
    if (StartsCaseless(text, u"\\\\?\\UNC\\"))
        text = u"\\\\" + text.substr(8);
    else if (text.compare(0, 4, u"\\\\?\\") == 0)
        text = text.substr(4);
    for (char16_t &c : text)
        c = c == u'/' ? u'\\' : c == u'\\' ? u'/' : c;
    return KvWinStringOf(text, r_path);
}

bool KvWinSystem::resolvePath(KvStringRef path, KvStringRef &r_resolved) {
    return resolveNativePath(path, r_resolved);
}

bool KvWinSystem::resolveNativePath(KvStringRef path, KvStringRef &r_resolved) {
    std::u16string text, current;
    if (!KvWinWideOf(path, text))
        return false;
    if (text.empty())
        return getCurrentFolder(r_resolved);
    KvAutoString folder;
    if (!getCurrentFolder(folder.OutRef()) || !KvWinWideOf(folder, current))
        return false;
    // A lone separator leaves c1 at 0, so it counts as a rooted path and not as the start of a
    // network path. With "D:\work" current, "\tmp" becomes "D:\tmp".
    char16_t c0 = text[0], c1 = text.size() > 1 ? text[1] : 0;
    if (IsSeparator(c0) && c1 != c0)
        return KvWinStringOf(std::u16string(1, current.empty() ? u'C' : current[0]) + u":" + text, r_resolved);
    bool drive = ((c0 >= u'A' && c0 <= u'Z') || (c0 >= u'a' && c0 <= u'z')) && c1 == u':';
    // Paths with a drive letter, network paths and device names are returned unchanged; nothing
    // here collapses "..".
    if (drive || (IsSeparator(c0) && c1 == c0) || IsDeviceName(text))
        return KvStringCopy(path, r_resolved);
    return KvWinStringOf(current + u"\\" + text, r_resolved);
}

bool KvWinSystem::longFilePath(KvStringRef path, KvStringRef &r_long) {
    KvAutoString resolved;
    std::u16string text, longer;
    if (!resolveNativePath(path, resolved.OutRef()) || !KvWinWideOf(resolved, text))
        return false;
    // GetLongPathNameW fails for a path that does not exist, so this also serves as an existence
    // check. The error is read at once, before another call can replace it.
    if (!QueryText([&](LPWSTR buffer, DWORD size) { return GetLongPathNameW(text.c_str(), buffer, size); }, longer)) {
        setErrno(int32_t(GetLastError()));
        return false;
    }
    if (!longer.empty() && longer.back() == u'\\')
        longer.pop_back();
    return KvWinStringOf(longer, r_long);
}

bool KvWinSystem::shortFilePath(KvStringRef path, KvStringRef &r_short) {
    KvAutoString resolved;
    std::u16string text, shorter;
    if (!resolveNativePath(path, resolved.OutRef()) || !KvWinWideOf(resolved, text))
        return false;
    if (!QueryText([&](LPWSTR buffer, DWORD size) { return GetShortPathNameW(text.c_str(), buffer, size); },
                   shorter)) {
        setErrno(int32_t(GetLastError()));
        return false;
    }
    // Unlike longFilePath, this keeps a trailing backslash.
    return KvWinStringOf(shorter, r_short);
}
