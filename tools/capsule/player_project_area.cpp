/*
 * Finds the ".project" section of a 64-bit ELF player, reads its leading length word, and writes a
 * copy of the player that carries a capsule. Reading loads the whole file and checks each offset
 * against its size before use. Placing first reads the existing area, which decides both where the
 * capsule goes and whether objcopy must update the section or add it. New files are built under
 * temporary names beside their targets and renamed at the end. Errors travel as a false result
 * with a message in r_error.
 */
#include "tools/capsule/player_project_area.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char **environ;

namespace {

// An array and not a pointer, so that sizeof counts the ending NUL: 9 bytes.
const char kSectionName[] = ".project";

bool Fail(std::string &r_error, const std::string &message) {
    r_error = message;
    return false;
}

bool ReadWholeFile(const std::string &path, KvCapsuleBytes &r_bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    r_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Subtracts instead of adding, because offset + size can wrap: offset 2^64-1 with size 2 would add
// up to 1 and seem to fit.
bool FitsIn(uint64_t offset, uint64_t size, uint64_t total) {
    return offset <= total && size <= total - offset;
}

// The section named kSectionName; found false when there is none.
bool FindProjectSection(const KvCapsuleBytes &file, Elf64_Shdr &r_section, bool &r_found, std::string &r_error) {
    r_found = false;
    Elf64_Ehdr header;
    if (file.size() < sizeof header || memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return Fail(r_error, "not an ELF file");
    // Copied out, since the byte buffer promises no alignment for an ELF structure.
    memcpy(&header, file.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return Fail(r_error, "not a 64-bit little-endian ELF file");
    // A file without a section table is valid here; it just has no project area.
    if (header.e_shnum == 0)
        return true;
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
        !FitsIn(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), file.size()))
        return Fail(r_error, "damaged ELF section table");
    auto section = [&](uint32_t index) {
        Elf64_Shdr entry;
        memcpy(&entry, file.data() + header.e_shoff + uint64_t(index) * sizeof entry, sizeof entry);
        return entry;
    };
    Elf64_Shdr names = section(header.e_shstrndx);
    if (!FitsIn(names.sh_offset, names.sh_size, file.size()))
        return Fail(r_error, "damaged ELF section names");
    for (uint32_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr entry = section(index);
        // The comparison includes the NUL, so ".project2" does not match. The size test before it
        // makes sure that 9 bytes are left in the name table.
        if (entry.sh_name >= names.sh_size ||
            names.sh_size - entry.sh_name < sizeof kSectionName ||
            memcmp(file.data() + names.sh_offset + entry.sh_name, kSectionName, sizeof kSectionName) != 0)
            continue;
        // A SHT_NOBITS section takes up no bytes in the file, so its offset and size are not held
        // against the file size.
        if (entry.sh_type != SHT_NOBITS && !FitsIn(entry.sh_offset, entry.sh_size, file.size()))
            return Fail(r_error, "damaged ELF section .project");
        r_section = entry;
        r_found = true;
        return true;
    }
    return true;
}

// Reserves a name by creating an empty file, which the caller must rename or unlink. It sits in
// the same directory as path, since rename cannot cross file systems. An empty result means
// failure.
std::string TemporaryNameBeside(const std::string &path, std::string &r_error) {
    std::string name = path + ".XXXXXX";
    int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        r_error = "cannot create a file beside " + path + ": " + strerror(errno);
        return std::string();
    }
    close(descriptor);
    return name;
}

bool WriteBytes(const std::string &path, const KvCapsuleBytes &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    return !file.fail();
}

// Written to a temporary file and renamed over path, mode 0666 less the umask.
bool WriteFileAtomically(const std::string &path, const KvCapsuleBytes &bytes, std::string &r_error) {
    std::string temporary = TemporaryNameBeside(path, r_error);
    if (temporary.empty())
        return false;
    // The umask can only be read by setting it, so it is put back at once. The chmod below needs
    // it because mkstemp creates files with mode 0600.
    mode_t mask = umask(0);
    umask(mask);
    if (!WriteBytes(temporary, bytes) || chmod(temporary.c_str(), 0666 & ~mask) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return Fail(r_error, "cannot write " + path + ": " + strerror(errno));
    }
    return true;
}

bool RunObjcopy(const std::vector<std::string> &arguments, std::string &r_error) {
    std::vector<char *> argv;
    // These pointers reach into the strings of arguments, which outlive the spawn call.
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not used here.
    if (spawned != 0)
        return Fail(r_error, std::string("cannot run objcopy: ") + strerror(spawned));
    int status = 0;
    // A signal can interrupt the wait; only other errors mean that the child's status is lost.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Fail(r_error, std::string("lost objcopy: ") + strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(r_error, "objcopy failed");
    return true;
}

KvCapsuleBytes LittleEndianWord(int32_t word) {
    uint32_t value = uint32_t(word);
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Copies player to output with its project area replaced by area.
bool WritePlayer(const std::string &player, const std::string &output, const KvCapsuleBytes &area,
                 bool hasArea, std::string &r_error) {
    struct stat playerStatus;
    if (stat(player.c_str(), &playerStatus) != 0)
        return Fail(r_error, "cannot read " + player + ": " + strerror(errno));
    // Two temporary files are needed: one hands the new section bytes to objcopy, the other
    // receives its result.
    std::string areaFile = TemporaryNameBeside(output, r_error);
    if (areaFile.empty())
        return false;
    std::string packed = TemporaryNameBeside(output, r_error);
    if (packed.empty()) {
        unlink(areaFile.c_str());
        return false;
    }
    // Fail returns false, so "step || Fail(...)" records the message and leaves written false,
    // which skips the steps after it.
    bool written = WriteBytes(areaFile, area) ||
                   Fail(r_error, "cannot write " + areaFile + ": " + strerror(errno));
    // Whether the section exists picks the option: --update-section replaces the contents of one
    // that is there, --add-section creates it.
    written = written && RunObjcopy({"objcopy", hasArea ? "--update-section" : "--add-section",
                                     std::string(kSectionName) + "=" + areaFile, "--set-section-flags",
                                     std::string(kSectionName) + "=contents,readonly", "--set-section-alignment",
                                     std::string(kSectionName) + "=4", player, packed},
                                    r_error);
    // The player's permission bits, including execute, replace the 0600 of the temporary file
    // before the rename makes it visible as output.
    written = written && ((chmod(packed.c_str(), playerStatus.st_mode & 07777) == 0 &&
                           rename(packed.c_str(), output.c_str()) == 0) ||
                          Fail(r_error, "cannot write " + output + ": " + strerror(errno)));
    unlink(areaFile.c_str());
    if (!written)
        unlink(packed.c_str());
    return written;
}

// Reads the length word; an area shorter than four bytes, or a missing one, counts as 0, which
// means no capsule.
int32_t WordOf(const KvCapsuleBytes &area) {
    if (area.size() < 4)
        return 0;
    return int32_t(uint32_t(area[0]) | (uint32_t(area[1]) << 8) | (uint32_t(area[2]) << 16) |
                   (uint32_t(area[3]) << 24));
}

}  // namespace

bool KvPlayerReadProjectArea(const std::string &player, KvCapsuleBytes &r_area, bool &r_found,
                             std::string &r_error) {
    KvCapsuleBytes file;
    if (!ReadWholeFile(player, file))
        return Fail(r_error, "cannot read " + player);
    Elf64_Shdr section;
    if (!FindProjectSection(file, section, r_found, r_error)) {
        r_error = player + ": " + r_error;
        return false;
    }
    r_area.clear();
    if (!r_found)
        return true;
    // Such a section reads as zeros at run time, so zeros stand in for it and its word is 0.
    if (section.sh_type == SHT_NOBITS)
        r_area.assign(section.sh_size, 0);
    else
        r_area.assign(file.begin() + section.sh_offset, file.begin() + section.sh_offset + section.sh_size);
    return true;
}

bool KvPlayerReadProjectWord(const std::string &player, int32_t &r_word, std::string &r_error) {
    KvCapsuleBytes area;
    bool found = false;
    if (!KvPlayerReadProjectArea(player, area, found, r_error))
        return false;
    r_word = WordOf(area);
    return true;
}

bool KvPlayerPlaceCapsule(const std::string &player, const std::string &output, const KvCapsuleBytes &capsule,
                          bool useDatFile, std::string &r_error) {
    KvCapsuleBytes area;
    bool hasArea = false;
    if (!KvPlayerReadProjectArea(player, area, hasArea, r_error))
        return false;
    // A player already marked with a negative word keeps using a .dat file, even when the caller
    // did not ask for one.
    if (useDatFile || WordOf(area) < 0) {
        // The .dat file goes first, so that a player with word -1 is not put in place when its
        // capsule could not be written.
        if (!WriteFileAtomically(output + ".dat", capsule, r_error))
            return false;
        return WritePlayer(player, output, LittleEndianWord(-1), hasArea, r_error);
    }
    // The word must hold the capsule size plus its own four bytes as a positive int32.
    if (capsule.size() > uint64_t(INT32_MAX) - 4)
        return Fail(r_error, "the capsule is too large for a project area");
    // The word counts itself: a 100-byte capsule gives 104, and the capsule is bytes 4 to 103.
    KvCapsuleBytes placed = LittleEndianWord(int32_t(capsule.size() + 4));
    placed.insert(placed.end(), capsule.begin(), capsule.end());
    while (placed.size() % 4 != 0)
        placed.push_back(0);
    return WritePlayer(player, output, placed, hasArea, r_error);
}
