/*
 * Reads and writes the sidecar file that carries a file's resource fork and Finder information.
 * Loading derives the sidecar's path, reads the file whole into memory and hands the bytes to the
 * parser, which checks each entry's range before copying it out. Storing formats the bytes in
 * memory, writes them to a temporary file and renames that over the target. Numbers are big-endian
 * in the file whatever the machine's own order. Failures come back as a state or false, with no
 * further detail.
 */
#include "platform/macos/standin/rm_apple_double.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/stack_file_format.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"

namespace {

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion1 = 0x00010000;
constexpr uint32_t kVersion2 = 0x00020000;
constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 12;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr size_t kFinderInfoSize = 32;
// A sidecar is read whole; forks past this are taken for damage.
constexpr off_t kLargestSidecar = off_t(1) << 31;

// Each byte is widened before its shift, as a plain int could overflow at 24 bits. The caller
// makes sure that four bytes are there.
uint32_t ReadU32(const uint8_t *at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// Takes the size from fstat once and fills exactly that many bytes. An empty file succeeds here
// with no bytes and is turned down later by the parser's size check.
bool ReadWhole(int descriptor, std::vector<uint8_t> &r_bytes) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= kLargestSidecar)
        return false;
    r_bytes.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < r_bytes.size()) {
        ssize_t got = read(descriptor, r_bytes.data() + done, r_bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size fstat gave, so a file cut short while being
        // read fails instead of leaving zeros at the tail.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// A write may take only part of the bytes, so the loop goes on from where the last one stopped.
bool WriteWhole(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

// Named as a stack save names its temporary, so that the one a write
// killed half way leaves is cleared by a later write once its process is
// gone.
bool TemporaryPathFor(const std::string &target, std::string &r_temporary) {
    KvAutoString path, temporary;
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(target.data()), uint32_t(target.size()),
                                 kKvTextEncodingUTF8, false, path.OutRef()) ||
        !KvStackFileMakeTemporaryPath(path, temporary.OutRef()) ||
        !KvStringConvertToUTF8(temporary, bytes, count)) {
        KvErrorReset();
        return false;
    }
    // The converted bytes are copied before their buffer is freed; the buffer belongs to this
    // function once the conversion succeeds.
    r_temporary.assign(bytes, count);
    KvMemoryDeallocate(bytes);
    return true;
}

} // namespace

std::string KvAppleDoublePathFor(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "._" + path;
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

// The result is emptied first, but a sidecar found damaged at a later entry may leave earlier
// entries filled in, so callers go by the state. Entries with other ids are range checked and then
// skipped.
KvAppleDoubleState KvAppleDoubleParse(const uint8_t *bytes, size_t size, KvAppleDouble &r_sidecar) {
    r_sidecar = KvAppleDouble();
    if (size < kHeaderSize || ReadU32(bytes) != kMagic)
        return KvAppleDoubleState::kDamaged;
    uint32_t version = ReadU32(bytes + 4);
    if (version != kVersion1 && version != kVersion2)
        return KvAppleDoubleState::kDamaged;
    size_t count = size_t(bytes[24]) << 8 | bytes[25];
    // Dividing the room left avoids a product to overflow: 50 bytes leave 24 after the header,
    // enough for two entries. The size check above keeps the subtraction from wrapping.
    if (count > (size - kHeaderSize) / kEntrySize)
        return KvAppleDoubleState::kDamaged;
    bool sawFinderInfo = false;
    for (size_t index = 0; index < count; index++) {
        const uint8_t *entry = bytes + kHeaderSize + index * kEntrySize;
        uint32_t id = ReadU32(entry), offset = ReadU32(entry + 4), length = ReadU32(entry + 8);
        // Compared without adding offset and length, whose 32-bit sum could wrap. In 82 bytes, an
        // entry at 50 may have a length of 32 but not 33.
        if (offset > size || length > size - offset)
            return KvAppleDoubleState::kDamaged;
        if (id == kEntryResourceFork) {
            if (r_sidecar.hasResourceFork)
                return KvAppleDoubleState::kDamaged;
            r_sidecar.hasResourceFork = true;
            r_sidecar.resourceFork.assign(bytes + offset, bytes + offset + length);
        } else if (id == kEntryFinderInfo) {
            if (sawFinderInfo)
                return KvAppleDoubleState::kDamaged;
            sawFinderInfo = true;
            r_sidecar.finderInfo.assign(bytes + offset, bytes + offset + length);
        }
    }
    return KvAppleDoubleState::kRead;
}

// Both entries are written even when there is no fork, so such a sidecar reads back with a fork of
// zero length. Short Finder information is padded with zeros to 32 bytes; longer is kept whole.
std::vector<uint8_t> KvAppleDoubleFormat(const KvAppleDouble &sidecar) {
    std::vector<uint8_t> finderInfo = sidecar.finderInfo;
    if (finderInfo.size() < kFinderInfoSize)
        finderInfo.resize(kFinderInfoSize, 0);
    std::vector<uint8_t> out;
    PutU32(out, kMagic);
    PutU32(out, kVersion2);
    // Fills bytes 8 to 23, which the parser skips, so that the entry count lands at byte 24.
    out.resize(out.size() + 16, 0);
    out.push_back(0);
    out.push_back(2);
    // The contents follow the two entries directly: 26 + 2 * 12 = 50 for the Finder information,
    // and 50 + 32 = 82 for the fork when the former has its least size.
    uint32_t finderOffset = uint32_t(kHeaderSize + 2 * kEntrySize);
    uint32_t forkOffset = finderOffset + uint32_t(finderInfo.size());
    PutU32(out, kEntryFinderInfo);
    PutU32(out, finderOffset);
    PutU32(out, uint32_t(finderInfo.size()));
    PutU32(out, kEntryResourceFork);
    PutU32(out, forkOffset);
    PutU32(out, uint32_t(sidecar.resourceFork.size()));
    out.insert(out.end(), finderInfo.begin(), finderInfo.end());
    out.insert(out.end(), sidecar.resourceFork.begin(), sidecar.resourceFork.end());
    return out;
}

KvAppleDoubleState KvAppleDoubleLoad(const std::string &path, KvAppleDouble &r_sidecar) {
    r_sidecar = KvAppleDouble();
    int descriptor = open(KvAppleDoublePathFor(path).c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file counts as absent. Any other failure to open is reported as damage, so
    // that a sidecar that exists but can't be opened isn't mistaken for none.
    if (descriptor < 0)
        return errno == ENOENT ? KvAppleDoubleState::kAbsent : KvAppleDoubleState::kDamaged;
    std::vector<uint8_t> bytes;
    bool read = ReadWhole(descriptor, bytes);
    close(descriptor);
    if (!read)
        return KvAppleDoubleState::kDamaged;
    return KvAppleDoubleParse(bytes.data(), bytes.size(), r_sidecar);
}

bool KvAppleDoubleStore(const std::string &path, const KvAppleDouble &sidecar) {
    std::string target = KvAppleDoublePathFor(path);
    std::string temporary;
    if (!TemporaryPathFor(target, temporary))
        return false;
    // A new file gets 0666 less the umask, as any the program makes.
    int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    // The data is synced before the rename, so that the target's name doesn't come to stand for
    // contents that never reached the disk.
    bool written = WriteWhole(descriptor, KvAppleDoubleFormat(sidecar)) && fsync(descriptor) == 0;
    // The close comes first in the condition so that it runs even after a failed write; its own
    // failure also counts as a failed write.
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
