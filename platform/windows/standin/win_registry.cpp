/*
 * Answers the registry calls from a key tree that is loaded from the file for one call and dropped
 * at its end. A handle therefore carries a path of names, not a pointer into the tree. A call
 * turns the handle into a path, opens a Session, which takes the lock and parses the file, and
 * walks the tree with Find. A call that changes something runs save before its session ends and
 * lets go of the lock. Maps are keyed by the folded name, while the entry itself keeps the
 * spelling it was given.
 */
#include "platform/windows/standin/win_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/windows/standin/registry_file.h"
#include "platform/windows/standin/win_code_pages.h"
#include "platform/windows/standin/win_handles.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// Parts in a path, the root's name included.
constexpr size_t kMaxDepth = 512;
// 64 MiB; a larger file counts as damaged.
constexpr size_t kMaxFileSize = 64u << 20;

// Indexed by a root handle's value less 0x80000000, so the order must follow the HKEY_ constants:
// HKEY_USERS, 0x80000003, is entry 3.
const char *const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

// What an opened HKEY points to. It outlives the deletion of its key and works again once a key of
// the same path is created.
struct OpenKey : KvStandinObject {
    std::vector<std::string> path; // the root's name first
};

// An empty HALVEX_WIN_REGISTRY counts as unset. XDG_CONFIG_HOME is used only when absolute;
// failing that the folder is .config under HOME, or under /tmp without a HOME.
std::string RegistryFile() {
    const char *named = getenv("HALVEX_WIN_REGISTRY");
    if (named != nullptr && named[0] != 0)
        return named;
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string folder = config != nullptr && config[0] == '/' ? config : std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/.config";
    return folder + "/halvex-win/registry";
}

// Makes the parent folders from the top down, since mkdir makes one level at a time: /a/b/registry
// gives /a, then /a/b. The last part, the file itself, is left out. Results are ignored because
// mkdir also fails for a folder that exists.
void MakeFolders(const std::string &file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), 0700);
}

// The registry loaded under its lock for one operation, saved on request.
class Session {
public:
    // The lock comes before the read: a change is a read, an edit and a rewrite, and two that
    // overlapped would lose one of the edits.
    Session() : m_file(RegistryFile()) {
        MakeFolders(m_file);
        // The lock has a file of its own because save renames a new file over the registry; a lock
        // on the replaced file would not hold off those who open the new one.
        m_lock = open((m_file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Blocks until the other session ends. A second Session opened by a thread that still has
        // one would therefore wait forever.
        if (m_lock >= 0)
            flock(m_lock, LOCK_EX);
        std::string bytes;
        FILE *in = fopen(m_file.c_str(), "rb");
        if (in != nullptr) {
            char buffer[65536];
            size_t count;
            // Stops once the limit is passed, which leaves bytes longer than kMaxFileSize for the
            // test below to see.
            while ((count = fread(buffer, 1, sizeof buffer, in)) > 0 && bytes.size() <= kMaxFileSize)
                bytes.append(buffer, count);
            fclose(in);
        }
        // A damaged file reads as an empty registry and is replaced on the
        // next change; the damaged copy is kept beside it.
        if (!bytes.empty() && (bytes.size() > kMaxFileSize || !KvRegistryParse(bytes, m_root)))
            rename(m_file.c_str(), (m_file + ".damaged").c_str());
    }
    // Closing the descriptor drops the lock.
    ~Session() {
        if (m_lock >= 0)
            close(m_lock);
    }

    KvRegistryKey &root() { return m_root; }

    // The old file stays in place until the rename, so a failed write costs the change but not the
    // registry.
    LSTATUS save() {
        std::string temporary = m_file + ".new";
        std::string bytes = KvRegistrySerialize(m_root);
        FILE *out = fopen(temporary.c_str(), "wb");
        bool good = out != nullptr && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // fclose writes out what is still buffered, so a full disk may show only here.
        if (out != nullptr && fclose(out) != 0)
            good = false;
        if (!good || rename(temporary.c_str(), m_file.c_str()) != 0) {
            unlink(temporary.c_str());
            return LSTATUS(ERROR_ACCESS_DENIED);
        }
        return ERROR_SUCCESS;
    }

private:
    std::string m_file;
    int m_lock = -1;
    KvRegistryKey m_root;
};

bool PathOfHandle(HKEY key, std::vector<std::string> &r_path) {
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    // Root handles are plain numbers, so they must be sorted out before the dynamic_cast, which
    // reads the object behind the pointer.
    if (value >= 0x80000000u && value < 0x80000000u + sizeof kRootNames / sizeof kRootNames[0]) {
        r_path = {kRootNames[value - 0x80000000u]};
        return true;
    }
    auto *open = key != nullptr ? dynamic_cast<OpenKey *>(static_cast<KvStandinObject *>(key)) : nullptr;
    if (open == nullptr)
        return false;
    r_path = open->path;
    return true;
}

// The handle's path with the subkey's parts added; empty parts are skipped
// as Windows skips doubled separators.
LSTATUS FullPath(HKEY key, LPCWSTR subKey, std::vector<std::string> &r_path) {
    if (!PathOfHandle(key, r_path))
        return LSTATUS(ERROR_INVALID_HANDLE);
    std::string text = subKey != nullptr ? KvStandinUtf8FromWide(subKey) : std::string();
    size_t start = 0;
    // With <= an empty text passes once and adds nothing, so a null or empty subkey names the
    // handle's own key. The text Software\\App under HKEY_CURRENT_USER gives the three parts
    // HKEY_CURRENT_USER, Software and App.
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            r_path.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return r_path.size() > kMaxDepth ? LSTATUS(ERROR_INVALID_PARAMETER) : LSTATUS(ERROR_SUCCESS);
}

// A root key always exists.
KvRegistryKey *Find(KvRegistryKey &root, const std::vector<std::string> &path, bool create) {
    // The result points into the session's tree and must not be used after the session ends. It is
    // null when a part is missing and create is false.
    KvRegistryKey *key = &root;
    // Even a lookup adds the root to the tree, but that reaches the file only if the session is
    // saved.
    for (size_t index = 0; key != nullptr && index < path.size(); index++)
        key = create || index == 0 ? key->findOrAdd(path[index]) : key->find(path[index]);
    return key;
}

// The caller owns the handle and frees it through RegCloseKey.
HKEY NewHandle(const std::vector<std::string> &path) {
    auto *open = new OpenKey();
    open->path = path;
    return open;
}

} // namespace


namespace {

// The key a handle names, in the session's tree.
LSTATUS FindOpenKey(HKEY key, Session &session, KvRegistryKey *&r_found) {
    std::vector<std::string> path;
    LSTATUS status = FullPath(key, nullptr, path);
    if (status != ERROR_SUCCESS)
        return status;
    r_found = Find(session.root(), path, false);
    // The handle itself is good here, but its path is gone from the file, which another handle or
    // process may have changed since it was opened.
    return r_found != nullptr ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_KEY_DELETED);
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD, HKEY *r_key) {
    std::vector<std::string> path;
    // The path is worked out before the session starts, so a bad handle costs no lock and no file
    // read.
    LSTATUS status = FullPath(key, subKey, path);
    if (status != ERROR_SUCCESS)
        return status;
    Session session;
    if (Find(session.root(), path, false) == nullptr)
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    *r_key = NewHandle(path);
    return ERROR_SUCCESS;
}

// Missing parents are created along with the key. The file is rewritten only when the key is new,
// and a failed save hands out no handle.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD, SECURITY_ATTRIBUTES *, HKEY *r_key,
                        DWORD *r_disposition) {
    std::vector<std::string> path;
    LSTATUS status = FullPath(key, subKey, path);
    if (status != ERROR_SUCCESS)
        return status;
    Session session;
    bool existed = Find(session.root(), path, false) != nullptr;
    if (!existed) {
        Find(session.root(), path, true);
        status = session.save();
        if (status != ERROR_SUCCESS)
            return status;
    }
    if (r_disposition != nullptr)
        *r_disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *r_key = NewHandle(path);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    auto *open = key != nullptr ? dynamic_cast<OpenKey *>(static_cast<KvStandinObject *>(key)) : nullptr;
    // Closing a root succeeds and does nothing, as no object stands behind it; null is an invalid
    // handle.
    if (open == nullptr) {
        std::vector<std::string> path;
        return PathOfHandle(key, path) ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_INVALID_HANDLE);
    }
    delete open;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD *, DWORD *r_type, BYTE *data, DWORD *x_size) {
    Session session;
    KvRegistryKey *found = nullptr;
    LSTATUS status = FindOpenKey(key, session, found);
    if (status != ERROR_SUCCESS)
        return status;
    auto value = found->values.find(KvRegistryFoldName(KvStandinUtf8FromWide(name)));
    if (value == found->values.end())
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    // Set before the sizes are looked at, so a size query or a short buffer still learns the type.
    if (r_type != nullptr)
        *r_type = value->second.type;
    DWORD size = DWORD(value->second.data.size());
    // Without x_size a caller can ask for the type alone; a data buffer of unknown size is
    // refused.
    if (x_size == nullptr)
        return data == nullptr ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_INVALID_PARAMETER);
    // Null data is a size query and succeeds. A 4-byte value with room for 2 sets x_size to 4 and
    // copies nothing.
    if (data != nullptr && *x_size < size) {
        *x_size = size;
        return LSTATUS(ERROR_MORE_DATA);
    }
    if (data != nullptr)
        memcpy(data, value->second.data.data(), size);
    *x_size = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE *data, DWORD size) {
    std::vector<std::string> path;
    LSTATUS status = FullPath(key, nullptr, path);
    if (status != ERROR_SUCCESS)
        return status;
    // A path of one part is a root itself, which takes no values here.
    if (path.size() < 2)
        return LSTATUS(ERROR_ACCESS_DENIED);
    Session session;
    KvRegistryKey *found = Find(session.root(), path, false);
    if (found == nullptr)
        return LSTATUS(ERROR_KEY_DELETED);
    KvRegistryValue value;
    value.name = KvStandinUtf8FromWide(name);
    value.type = type;
    // Null data stores an empty value, whatever size says.
    if (data != nullptr)
        value.data.assign(reinterpret_cast<const char *>(data), size);
    // Replaces type, data and spelling together: setting PATH over Path leaves one value, now
    // spelled PATH.
    found->values[KvRegistryFoldName(value.name)] = value;
    return session.save();
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    Session session;
    KvRegistryKey *found = nullptr;
    LSTATUS status = FindOpenKey(key, session, found);
    if (status != ERROR_SUCCESS)
        return status;
    if (found->values.erase(KvRegistryFoldName(KvStandinUtf8FromWide(name))) == 0)
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    return session.save();
}

LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::vector<std::string> path;
    LSTATUS status = FullPath(key, subKey, path);
    if (status != ERROR_SUCCESS)
        return status;
    // A root has no parent to be erased from.
    if (path.size() < 2)
        return LSTATUS(ERROR_ACCESS_DENIED);
    Session session;
    // The key is erased from its parent's map, and its subtree goes with it. Handles open on it
    // stay allocated and must still be closed.
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    KvRegistryKey *parent = Find(session.root(), parentPath, false);
    if (parent == nullptr || parent->subkeys.erase(KvRegistryFoldName(path.back())) == 0)
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    return session.save();
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR, DWORD *, DWORD *, DWORD *r_subKeys, DWORD *r_maxSubKeyLength, DWORD *,
                         DWORD *r_values, DWORD *, DWORD *, DWORD *, FILETIME *) {
    Session session;
    KvRegistryKey *found = nullptr;
    LSTATUS status = FindOpenKey(key, session, found);
    if (status != ERROR_SUCCESS)
        return status;
    // The length leaves out the closing NUL: for names of 3 and 8 bytes it is 8, and RegEnumKeyExA
    // then needs a buffer of 9.
    DWORD longest = 0;
    for (const auto &entry : found->subkeys)
        longest = entry.second->name.size() > longest ? DWORD(entry.second->name.size()) : longest;
    if (r_subKeys != nullptr)
        *r_subKeys = DWORD(found->subkeys.size());
    if (r_maxSubKeyLength != nullptr)
        *r_maxSubKeyLength = longest;
    if (r_values != nullptr)
        *r_values = DWORD(found->values.size());
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD *x_nameSize, DWORD *, LPSTR, DWORD *, FILETIME *) {
    Session session;
    KvRegistryKey *found = nullptr;
    LSTATUS status = FindOpenKey(key, session, found);
    if (status != ERROR_SUCCESS)
        return status;
    if (index >= found->subkeys.size())
        return LSTATUS(ERROR_NO_MORE_ITEMS);
    // The index counts into the tree as it is at this call. Deleting subkey 0 moves subkey 1 into
    // its place, so a loop that deletes as it goes has to ask for index 0 again.
    auto entry = found->subkeys.begin();
    std::advance(entry, index);
    const std::string &text = entry->second->name;
    // Room for the closing NUL is required, hence <=. The size is left unchanged on this failure.
    if (x_nameSize == nullptr || *x_nameSize <= text.size())
        return LSTATUS(ERROR_MORE_DATA);
    memcpy(name, text.c_str(), text.size() + 1);
    *x_nameSize = DWORD(text.size());
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, HKEY *r_key) {
    std::u16string wide;
    if (subKey != nullptr) {
        int length = int(strlen(subKey));
        wide.resize(size_t(length));
        // A code page 1252 byte becomes one UTF-16 unit, so any other count means the conversion
        // failed.
        if (length > 0 && MultiByteToWideChar(1252, 0, subKey, length, wide.data(), length) != length)
            return LSTATUS(ERROR_INVALID_PARAMETER);
    }
    return RegOpenKeyExW(key, subKey != nullptr ? wide.c_str() : nullptr, options, access, r_key);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD *x_nameSize, DWORD *, DWORD *r_type, BYTE *data,
                      DWORD *x_dataSize) {
    Session session;
    KvRegistryKey *found = nullptr;
    LSTATUS status = FindOpenKey(key, session, found);
    if (status != ERROR_SUCCESS)
        return status;
    if (index >= found->values.size())
        return LSTATUS(ERROR_NO_MORE_ITEMS);
    auto entry = found->values.begin();
    std::advance(entry, index);
    const KvRegistryValue &value = entry->second;
    std::u16string wideName = KvStandinWideFromUtf8(value.name);
    // Code page 1252 needs one byte for a character, so twice the UTF-16 length is ample.
    std::string ansiName(wideName.size() * 2, '\0');
    int nameLength = wideName.empty() ? 0
                                      : WideCharToMultiByte(1252, 0, wideName.data(), int(wideName.size()),
                                                            ansiName.data(), int(ansiName.size()), nullptr, nullptr);
    // A failed conversion returns 0 and leaves the name empty.
    ansiName.resize(size_t(std::max(nameLength, 0)));
    std::string bytes = value.data;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
        // Text is kept as the UTF-16 bytes it was set with.
        std::u16string wide(bytes.size() / 2, u'\0');
        std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
        // The text Hi with its NUL is 6 stored bytes, so 3 units, and comes out as 3 bytes. An odd
        // last byte was dropped by the halving above.
        bytes.assign(wide.size() * 2, '\0');
        int length = wide.empty() ? 0
                                  : WideCharToMultiByte(1252, 0, wide.data(), int(wide.size()), bytes.data(),
                                                        int(bytes.size()), nullptr, nullptr);
        bytes.resize(size_t(std::max(length, 0)));
    }
    // Both sizes are tested before anything is written, so on ERROR_MORE_DATA the caller's
    // buffers, type and sizes are as they were.
    if (x_nameSize == nullptr || *x_nameSize <= ansiName.size())
        return LSTATUS(ERROR_MORE_DATA);
    if (data != nullptr && (x_dataSize == nullptr || *x_dataSize < bytes.size()))
        return LSTATUS(ERROR_MORE_DATA);
    memcpy(name, ansiName.c_str(), ansiName.size() + 1);
    *x_nameSize = DWORD(ansiName.size());
    if (r_type != nullptr)
        *r_type = value.type;
    if (data != nullptr)
        memcpy(data, bytes.data(), bytes.size());
    // With null data this is how a caller learns the size to allocate.
    if (x_dataSize != nullptr)
        *x_dataSize = DWORD(bytes.size());
    return ERROR_SUCCESS;
}
