/*
 * Implements the shell link object on POSIX file calls. A target and a working folder are held in
 * memory as UTF-8, filled by the setters or by Load, and written out by Save, which needs a target
 * first. One object serves both interfaces: callers get it from KvStandinCreateShellLink and reach
 * the other interface through QueryInterface, with one reference count for both. Paths pass
 * through KvStandinPosixPath before a file call, and failures come back as HRESULTs built from
 * Win32 codes.
 */
#include "platform/windows/standin/win_shell_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/windows/standin/shell_link_file.h"
#include "platform/windows/standin/win_posix.h"

namespace {

constexpr size_t kPathLimit = 32767;

HRESULT Fail(DWORD code) {
    SetLastError(code);
    return HRESULT_FROM_WIN32(code);
}

// Call it straight after the failing call, while errno is still that call's.
HRESULT FailFromErrno() {
    return Fail(KvStandinErrorFromErrno(errno));
}

// Reads at most one byte past the limit, so a longer file shows as damaged.
bool ReadBounded(int descriptor, std::string &r_bytes) {
    char buffer[8192];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        r_bytes.append(buffer, size_t(count));
        if (r_bytes.size() > kKvShellLinkFileLimit)
            return true;
    }
}

bool WriteAll(int descriptor, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A zero count fails as well, since going round again without progress could loop forever.
        if (count <= 0)
            return false;
        done += size_t(count);
    }
    return true;
}

class ShellLink final : public IShellLinkW, public IPersistFile {
  public:
    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override {
        if (r_object == nullptr)
            return E_POINTER;
        // Each base brings its own IUnknown, so the cast has to name one. Answering IUnknown
        // through IShellLinkW from either interface gives the object a single identity pointer.
        if (interfaceId == IID_IUnknown || interfaceId == IID_IShellLinkW)
            *r_object = static_cast<IShellLinkW *>(this);
        else if (interfaceId == IID_IPersistFile)
            *r_object = static_cast<IPersistFile *>(this);
        else {
            *r_object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override {
        // The count is copied out first because m_references is gone after delete this.
        DWORD left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetPath(LPWSTR file, int size, LPVOID, DWORD) override {
        if (file == nullptr || size <= 0)
            return E_INVALIDARG;
        std::u16string target = KvStandinWideFromUtf8(m_fields.target);
        // The size includes the terminator: a target of 10 units needs a size of 11, and with 10
        // it is refused.
        if (target.size() >= size_t(size))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        memcpy(file, target.c_str(), (target.size() + 1) * sizeof(WCHAR));
        // An unset target yields an empty string and 1, which is a success code but not S_OK.
        return target.empty() ? HRESULT(1) : S_OK;
    }
    HRESULT SetPath(LPCWSTR file) override { return SetField(file, m_fields.target); }
    HRESULT SetWorkingDirectory(LPCWSTR folder) override { return SetField(folder, m_fields.folder); }
    HRESULT Resolve(HANDLE, DWORD) override {
        std::u16string target = KvStandinWideFromUtf8(m_fields.target);
        std::string posix;
        struct stat status;
        if (target.empty())
            return Fail(ERROR_FILE_NOT_FOUND);
        if (!KvStandinPosixPath(target.c_str(), posix))
            return HRESULT_FROM_WIN32(GetLastError());
        return stat(posix.c_str(), &status) == 0 ? S_OK : FailFromErrno();
    }

    HRESULT Load(LPCWSTR file, DWORD) override {
        std::string posix, bytes;
        if (file == nullptr)
            return E_INVALIDARG;
        if (!KvStandinPosixPath(file, posix))
            return HRESULT_FROM_WIN32(GetLastError());
        int descriptor = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return FailFromErrno();
        struct stat status;
        // Opening a directory for reading succeeds on Linux, so the type is checked here, on the
        // open descriptor.
        bool isFile = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
        bool read = isFile && ReadBounded(descriptor, bytes);
        // Kept before close, which may overwrite errno. It has meaning only when the read failed.
        int readError = errno;
        close(descriptor);
        if (!isFile)
            return Fail(ERROR_ACCESS_DENIED);
        if (!read)
            return Fail(KvStandinErrorFromErrno(readError));
        // Parsed into a local, so a damaged file leaves the link's present fields as they were.
        KvShellLinkFields fields;
        if (!KvShellLinkParse(bytes, fields))
            return Fail(ERROR_BAD_FORMAT);
        m_fields = fields;
        return S_OK;
    }
    HRESULT Save(LPCWSTR file, BOOL) override {
        std::string posix;
        if (file == nullptr || m_fields.target.empty())
            return E_INVALIDARG;
        if (!KvStandinPosixPath(file, posix))
            return HRESULT_FROM_WIN32(GetLastError());
        int descriptor = open(posix.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor < 0)
            return FailFromErrno();
        bool written = WriteAll(descriptor, KvShellLinkSerialize(m_fields));
        int writeError = errno;
        // Some file systems report a failed write only at close, so its result counts too. An
        // earlier write error keeps its own code.
        if (close(descriptor) != 0 && written) {
            written = false;
            writeError = errno;
        }
        return written ? S_OK : Fail(KvStandinErrorFromErrno(writeError));
    }

  private:
    static HRESULT SetField(LPCWSTR text, std::string &r_field) {
        if (text == nullptr || text[0] == 0)
            return E_INVALIDARG;
        std::u16string wide = text;
        // Counted in UTF-16 units without the terminator: 32767 pass, 32768 are refused and the
        // field keeps its old value.
        if (wide.size() > kPathLimit)
            return Fail(ERROR_FILENAME_EXCED_RANGE);
        r_field = KvStandinUtf8FromWide(wide);
        return S_OK;
    }

    DWORD m_references = 1;
    KvShellLinkFields m_fields;
};

} // namespace

HRESULT KvStandinCreateShellLink(const GUID &interfaceId, LPVOID *r_object) {
    ShellLink *link = new (std::nothrow) ShellLink;
    if (link == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = link->QueryInterface(interfaceId, r_object);
    // Gives up the creator's reference. With a known interface the count goes 1, 2, 1 and the
    // caller owns the object; with a refused one it goes 1, 0 and the object is deleted.
    link->Release();
    return result;
}
