// Whole files, folders, file types and file streams of the Windows body.
#include <cstdint>
#include <cstdio>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/system_platform.h"
#include "platform/windows/standin/win_crt.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/system/win_system_body.h"

using kv_win::ThrowFileErrorWithCode;

namespace {

const char kOpenFailed[] = "Failed to open file '%{path}': %{description}";
const char kReadFailed[] = "Failed to read from file '%{path}': %{description}";
const char kWriteFailed[] = "Failed to write to file '%{path}': %{description}";

// Closes a file handle on every path out of a scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle() { Close(); }
    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Gives false only when CloseHandle fails. The handle is forgotten either way, so a second
    // call, or the destructor after an early Close, does nothing and gives true.
    bool Close() {
        bool closed = !Valid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

// A temporary name beside the target: the target's, a dot and six random
// letters, made only when nothing is there.
bool CreateTemporaryBeside(const std::u16string &target, std::u16string &r_path, HANDLE &r_file) {
    static const char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
    // Only a name that is already taken is worth another try; any other failure ends the loop at
    // once, with its last error left for the caller. CREATE_NEW makes the check and the creation
    // one step, so two writers cannot both get the same name.
    for (int attempt = 0; attempt < 100; attempt++) {
        BYTE random[6];
        if (BCryptGenRandom(nullptr, random, sizeof random, 0) != 0)
            return false;
        r_path = target + u".";
        for (BYTE byte : random)
            r_path += kLetters[byte % 36];
        // Share mode 0 keeps others from opening the file while it is being written. It also means
        // the handle must be closed before the file is renamed or deleted by name.
        r_file = CreateFileW(r_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (r_file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return r_file != INVALID_HANDLE_VALUE;
    }
    return false;
}

// The reverse of NativePath, used to name the temporary file in errors the way the engine writes
// paths.
bool EnginePathOfNative(const std::u16string &native, KvStringRef &r_path) {
    KvAuto<KvStringRef> text;
    return kv_win::StringFromWide(native, text.OutRef()) && kv_system_platform::PathFromNative(text.Get(), r_path);
}

} // namespace

namespace kv_system_platform {

// Reads the whole file into one block that the data object then takes over. Each failure after the
// allocation must free the block itself, as only the file handle closes on its own.
bool FileGetContents(KvStringRef path, KvDataRef &r_data) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    FileHandle file(CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return ThrowFileErrorWithCode(kOpenFailed, path, GetLastError());
    DWORD high = 0;
    DWORD low = GetFileSize(file.Get(), &high);
    // 0xFFFFFFFF is both the failure value and a possible low half of a real size, so only the
    // last error tells them apart.
    if (low == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS)
        return ThrowFileErrorWithCode("Failed to get the size of file '%{path}': %{description}", path,
                                      GetLastError());
    // A size of exactly 0xFFFFFFFF is refused too, since the length handed on is 32 bits and the
    // buffer needs one byte more than the file.
    if (high != 0 || low == 0xFFFFFFFFu)
        return kv_system_shared::ThrowFileError("File '%{path}' is too large", path, 0, nullptr);
    // Read to the end, the size being only the first guess: a file may grow.
    void *block = nullptr;
    // The spare byte lets the end be seen without growing. A 10-byte file gets a capacity of 11:
    // the first read brings 10 bytes, the second asks for 1 and gets 0. It also keeps the
    // allocation above zero for an empty file.
    size_t capacity = size_t(low) + 1, length = 0;
    if (!KvMemoryAllocate(capacity, &block))
        return false;
    uint8_t *bytes = static_cast<uint8_t *>(block);
    for (;;) {
        if (length == capacity) {
            void *grown = bytes;
            // Doubling past 32 bits would break the DWORD read size and the final length, so it
            // stops while the doubled capacity still fits. When growing fails, the old block is
            // still held in bytes and is freed here.
            if (capacity > UINT32_MAX / 2 || !KvMemoryReallocate(grown, capacity * 2, &grown)) {
                KvMemoryDeallocate(bytes);
                return kv_system_shared::ThrowFileError("File '%{path}' is too large", path, 0, nullptr);
            }
            bytes = static_cast<uint8_t *>(grown);
            capacity *= 2;
        }
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes + length, DWORD(capacity - length), &read, nullptr)) {
            // Taken before the block is freed, as later calls may change the last error.
            DWORD code = GetLastError();
            KvMemoryDeallocate(bytes);
            return ThrowFileErrorWithCode(kReadFailed, path, code);
        }
        // A successful read of 0 bytes is the end of the file; a short read is not, and the loop
        // goes on.
        if (read == 0)
            break;
        length += read;
    }
    // On success the data object owns the block. On failure it is still ours, so the comma
    // expression frees it and gives false.
    return KvDataCreateWithBytesAndRelease(bytes, uint32_t(length), r_data) || (KvMemoryDeallocate(bytes), false);
}

// Writes a temporary file in the target's own folder and then renames it over the target. The
// target keeps its old contents until the rename, and a failed write or rename deletes the
// temporary file. Being in the same folder matters: the rename is not allowed to fall back to
// copying between volumes.
bool FileSetContents(KvStringRef path, KvDataRef data) {
    std::u16string native, temporary;
    if (!kv_win::NativePath(path, native))
        return false;
    HANDLE created = INVALID_HANDLE_VALUE;
    if (!CreateTemporaryBeside(native, temporary, created))
        return ThrowFileErrorWithCode("Failed to create temporary file for '%{path}': %{description}", path,
                                      GetLastError());
    FileHandle file(created);
    KvAuto<KvStringRef> temporaryPath;
    // The path is converted before anything is written, so that later errors can name the
    // temporary file. If that fails, the file just created must be closed and removed.
    if (!EnginePathOfNative(temporary, temporaryPath.OutRef())) {
        file.Close();
        DeleteFileW(temporary.c_str());
        return false;
    }
    DWORD written = 0;
    uint32_t length = KvDataGetLength(data);
    bool good = WriteFile(file.Get(), KvDataGetBytePtr(data), length, &written, nullptr) && written == length;
    // Saved before Close, which may set another last error.
    DWORD code = GetLastError();
    // Close stands first so that it runs even after a failed write; the other order would skip it
    // and leave the file open for the delete or rename below. A failing close counts as a failed
    // write.
    good = file.Close() && good;
    if (!good) {
        DeleteFileW(temporary.c_str());
        return ThrowFileErrorWithCode(kWriteFailed, temporaryPath.Get(), code);
    }
    // Replaces the target in one step, never by a copy.
    if (!MoveFileExW(temporary.c_str(), native.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved before the delete, which may replace it.
        code = GetLastError();
        DeleteFileW(temporary.c_str());
        return kv_system_shared::ThrowFileRenameError(temporaryPath.Get(), path, int32_t(code));
    }
    return true;
}

bool FileDelete(KvStringRef path) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    if (!DeleteFileW(native.c_str()))
        return ThrowFileErrorWithCode("Failed to delete file %{path}: %{description}", path, GetLastError());
    return true;
}

// Makes only the last folder of the path: a missing parent is an error, and so is a folder that
// already exists.
bool DirectoryCreate(KvStringRef path) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    if (!CreateDirectoryW(native.c_str(), nullptr))
        return ThrowFileErrorWithCode("Failed to create directory %{path}: %{description}", path, GetLastError());
    return true;
}

// RemoveDirectoryW takes only an empty folder, so callers must delete the contents first.
bool DirectoryDelete(KvStringRef path) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    if (!RemoveDirectoryW(native.c_str()))
        return ThrowFileErrorWithCode("Failed to delete directory %{path}: %{description}", path, GetLastError());
    return true;
}

// Lists the bare names, not full paths, in the order the system gives them, without "." and "..".
bool DirectoryGetEntries(KvStringRef path, KvProperListRef &r_entries) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    // The search needs a wildcard after exactly one separator: "C:\a" becomes "C:\a\*" and "C:\"
    // becomes "C:\*".
    std::u16string pattern = native + (native.empty() || native.back() != u'\\' ? u"\\*" : u"*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return ThrowFileErrorWithCode("Failed to get entries of directory %{path}: %{description}", path,
                                      GetLastError());
    KvAuto<KvProperListRef> list;
    bool ok = KvProperListCreateMutable(list.OutRef());
    // The first entry came with FindFirstFileW, so the body runs before FindNextFileW is asked.
    // After a failure the loop only runs out, so that the search handle is still closed below.
    do {
        std::u16string name = found.cFileName;
        if (ok && name != u"." && name != u"..") {
            KvAuto<KvStringRef> entry;
            ok = kv_win::StringFromWide(name, entry.OutRef()) && KvProperListPushElementOntoBack(list.Get(), entry.Get());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok && KvProperListCopy(list.Get(), r_entries);
}

bool FileGetType(KvStringRef path, bool, KvSFileType &r_type) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ThrowFileErrorWithCode("Failed to stat %{path}: %{description}", path, GetLastError());
    // There are only two answers here: whatever is not a directory counts as a regular file.
    r_type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kKvSFileTypeDirectory : kKvSFileTypeRegular;
    return true;
}

// Maps the open flags to a C mode string. Append wins over create-new, and create-new counts only
// together with write. Read, write and create-new give "w+bx", whose x makes the open fail if the
// file exists; write alone gives "wb", which empties an existing file.
bool FileOpenStream(KvStringRef path, KvSFileOpenFlags flags, FILE *&r_stream) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    bool read = (flags & kKvSFileOpenRead) != 0;
    bool write = (flags & kKvSFileOpenWrite) != 0;
    bool append = (flags & kKvSFileOpenAppend) != 0;
    bool createNew = write && (flags & kKvSFileOpenCreateNew) != 0;
    // Binary streams always: text mode would turn LF into CR LF.
    const char16_t *mode = read && write ? (append ? u"a+b" : createNew ? u"w+bx" : u"r+b")
                           : read        ? u"rb"
                           : append      ? u"ab"
                           : createNew   ? u"wbx"
                                         : u"wb";
    // For read and write "r+b" comes first because it keeps the existing contents, which "w+b"
    // would drop; but it cannot create a file, hence the second try.
    FILE *stream = _wfopen(native.c_str(), mode);
    // A read and write stream of a missing file is made.
    if (stream == nullptr && read && write && !append && !createNew)
        stream = _wfopen(native.c_str(), u"w+b");
    if (stream == nullptr)
        return ThrowFileErrorWithCode(kOpenFailed, path, GetLastError());
    r_stream = stream;
    return true;
}

} // namespace kv_system_platform
