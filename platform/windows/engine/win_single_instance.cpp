// The single-instance hand-off: a second launch of the same executable with
// a main stack of the same name gives its command line to the running
// instance, found through per-user pid files that their owners hold open.
#include "platform/windows/engine/win_single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "foundation/kv_md5.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_shell.h"

KvStringRef g_commandLineTail = nullptr;

namespace {

// Marks the WM_COPYDATA message as a hand-off; sender and receiver must agree on it.
constexpr uintptr_t kRelaunchData = 1027;
// In milliseconds, about 12 days: in practice the sender waits until the other instance answers.
constexpr UINT kSendTimeout = 1073741824u;
// Bytes 0 to 15 identify the executable, 16 to 31 the stack name, 32 the start time, 36 the
// process id and 40 to 47 the window; the last eight stay zero.
constexpr size_t kRecordSize = 56;

// A record read from a pid file, with a process handle that may be null and that
// KvWinGetInstanceFolder closes.
struct Instance {
    uint8_t record[kRecordSize];
    HANDLE process;
};

// Kept open for the life of the process: the open handle is what marks this instance as running.
HANDLE s_pidFile = nullptr;
std::u16string s_pidPath;

// Low byte first: 0x12345678 is stored as 78 56 34 12. Get32 reads the same order.
void Put32(uint8_t *at, uint32_t value) {
    for (int index = 0; index < 4; index++)
        at[index] = uint8_t(value >> (8 * index));
}

uint32_t Get32(const uint8_t *at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Md5(const void *bytes, size_t count, uint8_t *r_digest) {
    KvMd5Context context;
    KvMd5Init(context);
    KvMd5Update(context, bytes, count);
    KvMd5Final(context, r_digest);
}

// Finds or makes the per-user folder of the pid files, under the local application data or,
// failing that, the roaming one.
bool LockFolder(std::u16string &r_folder) {
    LPITEMIDLIST list = nullptr;
    if (SHGetFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, &list) != 0 &&
        SHGetFolderLocation(nullptr, CSIDL_APPDATA, nullptr, 0, &list) != 0)
        return false;
    WCHAR path[MAX_PATH * 4] = {};
    bool found = SHGetPathFromIDListW(list, path) != 0;
    CoTaskMemFree(list);
    if (!found)
        return false;
    r_folder = path;
    r_folder += u"\\._Ombrelix_.";
    // The result is ignored, since the folder usually exists already; the attributes below decide.
    CreateDirectoryW(r_folder.c_str(), nullptr);
    // The second test is needed because INVALID_FILE_ATTRIBUTES has every bit set, so a missing
    // folder would pass the directory test.
    return (GetFileAttributesW(r_folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           GetFileAttributesW(r_folder.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// This instance's record: the executable's identity, the stack name's
// digest, the start time, the process and its hidden window.
bool MakeRecord(KvStringRef stackName, uint8_t *r_record) {
    // Bytes that are not written below must be equal in all instances, because the first 32 become
    // part of the file name.
    memset(r_record, 0, kRecordSize);
    std::u16string module(4096, u'\0');
    DWORD length = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    // A length equal to the buffer size means that the path was cut off.
    if (length == 0 || length >= module.size())
        return false;
    module.resize(length);
    HANDLE file = CreateFileW(module.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information)) {
        Put32(r_record, information.dwVolumeSerialNumber);
        Put32(r_record + 4, information.nFileIndexHigh);
        Put32(r_record + 8, information.nFileIndexLow);
    } else {
        // Without a file identity, the digest of the path fills the same 16 bytes.
        std::string path = KvStandinUtf8FromWide(module);
        Md5(path.data(), path.size(), r_record);
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    KvNativeChar *native = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(stackName, native, count))
        return false;
    Md5(native, count, r_record + 16);
    KvMemoryDeallocate(native);
    Put32(r_record + 32, timeGetTime());
    Put32(r_record + 36, GetCurrentProcessId());
    KvWinScreen *screen = KvWinGetScreen();
    uint64_t window = screen != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(screen->hiddenWindow())) : 0;
    for (int index = 0; index < 8; index++)
        r_record[40 + index] = uint8_t(window >> (8 * index));
    return true;
}

// Spells the first 32 bytes as 64 hex digits. Each snprintf writes eight digits and a terminator,
// which the next word overwrites; the last terminator takes the 65th place.
std::u16string IdentityText(const uint8_t *record) {
    char text[8 * 8 + 1];
    for (int word = 0; word < 8; word++)
        snprintf(text + 8 * word, 9, "%08x", Get32(record + 4 * word));
    return KvStandinWideFromUtf8(text);
}

// The live instances of the identity: a pid file its owner still holds
// cannot be deleted; one that can was left by an ended instance.
std::vector<Instance> LiveInstances(const std::u16string &folder, const uint8_t *record) {
    std::vector<Instance> live;
    WIN32_FIND_DATAW found;
    // The eight question marks stand for the process id in hex, so one search finds every instance
    // of this identity.
    std::u16string pattern = folder + u"\\._" + IdentityText(record) + u"_????????.pid";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return live;
    do {
        std::u16string path = folder + u"\\" + found.cFileName;
        // Sharing for writing is required, because the owner still has the file open for writing.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        Instance instance = {};
        DWORD read = 0;
        bool complete = ReadFile(file, instance.record, kRecordSize, &read, nullptr) && read == kRecordSize;
        // Closed before the deletion test, as this handle would itself keep the file from being
        // deleted.
        CloseHandle(file);
        if (!complete || DeleteFileW(path.c_str()))
            continue;
        instance.process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, Get32(instance.record + 36));
        live.push_back(instance);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return live;
}

// Sends the command line to the instance's hidden window and waits for its reply. True means that
// it accepted; no window, a failed send or a zero reply means that it did not.
bool Offer(const Instance &instance) {
    uint64_t window = 0;
    for (int index = 0; index < 8; index++)
        window |= uint64_t(instance.record[40 + index]) << (8 * index);
    if (window == 0)
        return false;
    std::u16string tail;
    KvWinWideOf(g_commandLineTail, tail);
    // The size is in bytes without a terminator: five units are sent as 10.
    COPYDATASTRUCT copy = {kRelaunchData, DWORD(2 * tail.size()), tail.data()};
    KvWinScreen *screen = KvWinGetScreen();
    WPARAM own = screen != nullptr ? reinterpret_cast<WPARAM>(screen->hiddenWindow()) : 0;
    uintptr_t reply = 0;
    HWND target = reinterpret_cast<HWND>(uintptr_t(window));
    if (SendMessageTimeoutA(target, WM_COPYDATA, own, reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, kSendTimeout,
                            &reply) == 0 ||
        reply == 0)
        return false;
    HWND raise = reinterpret_cast<HWND>(reply);
    // A reply of 1 is acceptance alone; another nonzero value is taken as the window to bring
    // forward.
    if (reply != 1 && IsWindowVisible(raise))
        SetForegroundWindow(raise);
    return true;
}

// Runs at exit. The handle has to be closed first, since it blocks the deletion.
void RemovePidFile(void) {
    if (s_pidFile == nullptr)
        return;
    CloseHandle(s_pidFile);
    s_pidFile = nullptr;
    DeleteFileW(s_pidPath.c_str());
}

} // namespace

// Offers the launch to the live instances in turn until one accepts, and otherwise registers this
// one. Failures also answer false, so the launch then goes on as a normal start.
bool KvWinGetInstanceFolder(KvStringRef stackName) {
    std::u16string folder;
    uint8_t record[kRecordSize];
    if (!LockFolder(folder) || !MakeRecord(stackName, record))
        return false;
    std::vector<Instance> live = LiveInstances(folder, record);
    bool taken = false;
    for (const Instance &instance : live)
        if (!taken && Offer(instance))
            taken = true;
    // Handles are closed for all instances, including those that were never offered the launch.
    for (const Instance &instance : live)
        if (instance.process != nullptr)
            CloseHandle(instance.process);
    if (taken)
        return true;
    char process[16];
    // Eight digits, to fit the search pattern: process 4660 gives "_00001234.pid".
    snprintf(process, sizeof process, "_%08x.pid", GetCurrentProcessId());
    s_pidPath = folder + u"\\._" + IdentityText(record) + KvStandinWideFromUtf8(process);
    // Other instances may read the file but not delete it, as delete sharing is not granted.
    HANDLE file = CreateFileW(s_pidPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, record, kRecordSize, &written, nullptr);
    // Registers the exit handler only while no pid file is held, so a repeated call does not add
    // it twice.
    if (s_pidFile == nullptr)
        atexit(RemovePidFile);
    s_pidFile = file;
    return false;
}

void KvWinInstallRelaunchHandOver(void) {
    g_relaunchHandOver = KvWinGetInstanceFolder;
}
