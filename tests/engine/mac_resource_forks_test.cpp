// The Resource Manager stand-in below halvex-mac's resource services: the
// AppleDouble sidecar reader and writer, the classic map's reader on
// damaged forks, and the Resource Manager calls the services rest on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/macos/engine/mac_resources.h"
#include "platform/macos/standin/rm_apple_double.h"
#include "platform/macos/standin/rm_resource_map.h"
#include "platform/macos/standin/rm_standin.h"
#include "tests/support/engine_system_support.h"

namespace {

// Builds AppleDouble sidecars and resource maps in memory, overwrites chosen bytes and expects the
// parsers to refuse the result, then runs the Resource Manager and fork calls on real files in a
// scratch folder. The big-endian helpers write the fields that the damage cases later aim at by
// offset. In the fixture's tests the fork of "file" lives in "._file" beside it, so the sidecar's
// inode and the folder's listing show when it was replaced. ResError tells of the latest Resource
// Manager call, so each check has to follow its call directly.
void Put32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
void Set32(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    for (int index = 0; index < 4; index++)
        out[at + size_t(index)] = uint8_t(value >> (24 - 8 * index));
}

// A sidecar of the version with the entries (id, bytes) in the order given.
std::vector<uint8_t> Sidecar(uint32_t version, const std::vector<std::pair<uint32_t, std::string>> &entries) {
    std::vector<uint8_t> out;
    Put32(out, 0x00051607);
    Put32(out, version);
    // The magic and version fill 8 bytes; padding to 24 puts the two-byte entry count at 24 and 25
    // and the first descriptor at 26.
    out.resize(24, ' ');
    out.push_back(0);
    // The high count byte is fixed at 0, so a sidecar built here can hold at most 255 entries.
    out.push_back(uint8_t(entries.size()));
    // Contents start after all the 12-byte descriptors: with two entries that is 26 + 24 = 50. The
    // second loop must append the contents in the same order, or these offsets point at the wrong
    // bytes.
    uint32_t offset = uint32_t(26 + 12 * entries.size());
    for (const auto &entry : entries) {
        Put32(out, entry.first);
        Put32(out, offset);
        Put32(out, uint32_t(entry.second.size()));
        offset += uint32_t(entry.second.size());
    }
    for (const auto &entry : entries)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

TEST(AppleDouble, ReadsBothVersionsInAnyOrderAndRefusesDamage) {
    // Eight bytes of type and creator plus 24 zeros make the 32 bytes of a Finder info entry.
    std::string finder = "TEXTttxt" + std::string(24, '\0');
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        KvAppleDoubleState state;
    };
    std::vector<uint8_t> good = Sidecar(0x00020000, {{9, finder}, {2, "fork"}});
    std::vector<uint8_t> pastEnd = good;
    // Changes the length in the second descriptor, at 26 + 12 + 8 = 46. The fork starts at 50 + 32
    // = 82 and the sidecar is 86 bytes long, so a length of 100 runs past the end.
    Set32(pastEnd, 26 + 12 + 8, 100);
    std::vector<uint8_t> badMagic = good;
    badMagic[3] = 0x08;
    std::vector<uint8_t> tooManyEntries = good;
    // 200 descriptors would need 26 + 2400 bytes, far more than the 86 there are.
    tooManyEntries[25] = 200;
    const Case cases[] = {
        {"version 2", good, KvAppleDoubleState::kRead},
        {"version 1, fork first, another entry between", Sidecar(0x00010000, {{2, "fork"}, {3, "name"}, {9, finder}}),
         KvAppleDoubleState::kRead},
        {"an entry past the end", pastEnd, KvAppleDoubleState::kDamaged},
        {"no AppleDouble magic", badMagic, KvAppleDoubleState::kDamaged},
        {"version 3", Sidecar(0x00030000, {{2, "fork"}}), KvAppleDoubleState::kDamaged},
        {"more entries than bytes", tooManyEntries, KvAppleDoubleState::kDamaged},
        {"two forks", Sidecar(0x00020000, {{2, "fork"}, {2, "more"}}), KvAppleDoubleState::kDamaged},
        {"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20), KvAppleDoubleState::kDamaged},
    };
    for (const Case &c : cases) {
        KvAppleDouble sidecar;
        EXPECT_EQ(KvAppleDoubleParse(c.bytes.data(), c.bytes.size(), sidecar), c.state) << c.name;
        if (c.state == KvAppleDoubleState::kRead) {
            EXPECT_EQ(std::string(sidecar.resourceFork.begin(), sidecar.resourceFork.end()), "fork") << c.name;
            EXPECT_EQ(std::string(sidecar.finderInfo.begin(), sidecar.finderInfo.end()), finder) << c.name;
        }
    }
}

// Mixes the cases the format has to carry: a named and an unnamed resource, empty data, a negative
// id and two types. The offsets in the damage test depend on these exact data lengths and on there
// being two types.
KvResourceMap SampleMap() {
    KvResourceMap map;
    map.types.push_back({0x54455854, {{128, true, "greeting", 0x02, {'h', 'i'}}, {5, false, "", 0x10, {}}}});
    map.types.push_back({0x736E6420, {{-3, true, "beep", 0x60, {1, 2, 3}}}});
    return map;
}

TEST(ResourceMap, ReadsWhatItWritesAndRefusesEveryDamagedOffset) {
    std::vector<uint8_t> fork;
    ASSERT_TRUE(KvResourceMapFormat(SampleMap(), fork));
    KvResourceMap read;
    ASSERT_TRUE(KvResourceMapParse(fork.data(), fork.size(), read));
    ASSERT_EQ(read.types.size(), 2u);
    EXPECT_EQ(read.types[0].resources[0].name, "greeting");
    EXPECT_FALSE(read.types[0].resources[1].hasName);
    EXPECT_EQ(read.types[1].resources[0].id, -3);
    EXPECT_EQ(read.types[1].resources[0].attributes, 0x60);
    EXPECT_EQ(read.types[1].resources[0].data, (std::vector<uint8_t>{1, 2, 3}));

    // The data section starts at 256 and holds each resource as a four-byte length and its bytes:
    // 6, 4 and 7 bytes here, so the map starts at 273.
    size_t map = 256 + 4 + 2 + 4 + 0 + 4 + 3;
    // Bytes 4 to 7 of the fork header hold the map's offset. Were the map elsewhere, the cases
    // below would damage the wrong fields, so the test stops here.
    ASSERT_EQ(fork[4] << 24 | fork[5] << 16 | fork[6] << 8 | fork[7], int(map));
    struct Case {
        const char *name;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Within the map, the type list's offset is at 24 and the type count, stored less one, at 28.
    // Eight-byte type entries start at 30, with the count at +4 and the reference list's offset at
    // +6. Two of them take 16 bytes, so the first reference is at 46, with its name offset at +2
    // and its three-byte data offset at +5.
    const Case cases[] = {
        {"map past the end", 4, {0x7F, 0, 0, 0}},
        {"data longer than the fork", 8, {0, 1, 0, 0}},
        {"type list offset past the map", map + 24, {0xFF, 0xF0}},
        {"more types than the map holds", map + 28, {0x10, 0x00}},
        {"more resources than the map holds", map + 30 + 4, {0x40, 0x00}},
        {"reference list past the map", map + 30 + 6, {0x7F, 0xFF}},
        {"name past the name list", map + 30 + 16 + 2, {0x7F, 0x00}},
        {"data location past the data", map + 30 + 16 + 4 + 1, {0x7F, 0xFF, 0xFF}},
        {"resource length past the data", 256, {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        // Each case damages a fresh copy, so a refusal comes from that one field alone.
        std::vector<uint8_t> damaged = fork;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + long(c.at));
        EXPECT_FALSE(KvResourceMapParse(damaged.data(), damaged.size(), read)) << c.name;
    }
    for (size_t length = 0; length < fork.size(); length += 7)
        EXPECT_FALSE(KvResourceMapParse(fork.data(), length, read)) << "cut at " << length;
}

// A reference takes 12 bytes, so 6000 of them take 72000, more than a 16-bit map offset can reach.
// Names and data are left empty to make the references alone the cause.
TEST(ResourceMap, RefusesMapsTheOffsetsCannotHold) {
    KvResourceMap map;
    map.types.push_back({0x54455854, {}});
    for (int id = 0; id < 6000; id++)
        map.types[0].resources.push_back({int16_t(id), false, "", 0, {}});
    std::vector<uint8_t> fork;
    EXPECT_FALSE(KvResourceMapFormat(map, fork));
}

class ResourceManager : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        WriteText(Path("file"), "data");
        // The file has to exist before a reference to it can be made. A fatal failure here makes
        // GoogleTest skip the test body, so no test runs with ref unset.
        ASSERT_TRUE(FSPathMakeRef(Path("file").c_str(), &ref));
    }
    static void WriteText(const std::string &path, const std::string &text) {
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    // Gives 0 when there is no sidecar. A rename over the sidecar brings in another file's inode,
    // while writing into it in place would keep the old one.
    ino_t SidecarInode() {
        struct stat info;
        return stat(Path("._file").c_str(), &info) == 0 ? info.st_ino : 0;
    }
    FSRef ref;
};

TEST_F(ResourceManager, FilesWithoutForksOpenOnlyOnceCreated) {
    EXPECT_EQ(FSOpenResFile(&ref, fsRdPerm), -1);
    EXPECT_EQ(ResError(), kRmEofErr);
    // The failed open must not have left a sidecar behind.
    EXPECT_EQ(SidecarInode(), 0u);
    FileInfo info{0x54455854, 0x74747874};
    FSCreateResFile(&ref, &info);
    ASSERT_EQ(ResError(), kRmNoErr);
    FileInfo read{};
    ASSERT_EQ(FSGetFinderInfo(&ref, &read), kRmNoErr);
    EXPECT_EQ(read.fileType, info.fileType);
    EXPECT_EQ(read.fileCreator, info.fileCreator);
    // A second create finds the fork there.
    FSCreateResFile(&ref, &info);
    EXPECT_EQ(ResError(), kRmDupFNErr);
    ResFileRefNum file = FSOpenResFile(&ref, fsRdPerm);
    ASSERT_GT(file, 0);
    // Creating writes a valid map without types, so the file opens where it failed before.
    EXPECT_EQ(Count1Types(), 0);
    CloseResFile(file);
}

TEST_F(ResourceManager, ChangesAreWrittenAsTheFileClosesThroughARename) {
    FileInfo info{0x54455854, 0x74747874};
    FSCreateResFile(&ref, &info);
    ino_t before = SidecarInode();
    ResFileRefNum file = FSOpenResFile(&ref, fsRdWrPerm);
    ASSERT_GT(file, 0);
    // Ids are handed out from 128 while the type has none, and the add below moves the next one to
    // 129.
    EXPECT_EQ(Unique1ID(0x54455854), 128);
    Handle data = NewHandle(3);
    memcpy(*data, "abc", 3);
    // A Pascal string: the first byte is the length, 4. The hex escape ends at "n" because that is
    // no hex digit; a name starting with a to f would be swallowed by it.
    const unsigned char name[] = "\x04name";
    // Once added, the handle belongs to the resource file, so the test doesn't dispose of it.
    AddResource(data, 0x54455854, 128, name);
    ASSERT_EQ(ResError(), kRmNoErr);
    EXPECT_EQ(GetResAttrs(data), 0x02);
    EXPECT_EQ(Unique1ID(0x54455854), 129);
    // Until the close the sidecar on disk is the old one.
    EXPECT_EQ(SidecarInode(), before);
    CloseResFile(file);
    ASSERT_EQ(ResError(), kRmNoErr);
    EXPECT_NE(SidecarInode(), before);
    // No temporary file is left beside it.
    int entries = 0;
    DIR *folder = opendir(Folder().c_str());
    while (dirent *entry = readdir(folder))
        entries += entry->d_name[0] != '.' || strncmp(entry->d_name, "._", 2) == 0;
    closedir(folder);
    EXPECT_EQ(entries, 2);

    file = FSOpenResFile(&ref, fsRdPerm);
    Handle found = Get1Resource(0x54455854, 128);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(GetHandleSize(found), 3);
    // The handle's bytes have no terminator, so the length is given.
    EXPECT_EQ(std::string(*found, 3), "abc");
    // A read-only file takes no new resources.
    Handle more = NewHandle(1);
    AddResource(more, 0x54455854, 130, name);
    EXPECT_EQ(ResError(), kRmAddResFailed);
    // The refused add leaves the handle with the caller, who must dispose of it.
    DisposeHandle(more);
    CloseResFile(file);
}

TEST_F(ResourceManager, AFailedWriteLeavesTheOldSidecar) {
    FileInfo info{0x54455854, 0x74747874};
    FSCreateResFile(&ref, &info);
    ResFileRefNum file = FSOpenResFile(&ref, fsRdWrPerm);
    ASSERT_GT(file, 0);
    // Leaves the file with a change to write, so that the close has to attempt the rename.
    AddResource(NewHandle(1), 0x54455854, 1, reinterpret_cast<const unsigned char *>("\x01x"));
    // The sidecar's name is taken by a folder: the rename cannot happen.
    ASSERT_EQ(rename(Path("._file").c_str(), Path("kept").c_str()), 0);
    ASSERT_EQ(mkdir(Path("._file").c_str(), 0700), 0);
    CloseResFile(file);
    EXPECT_EQ(ResError(), kRmIoErr);
    struct stat info2;
    ASSERT_EQ(stat(Path("._file").c_str(), &info2), 0);
    EXPECT_TRUE(S_ISDIR(info2.st_mode));
    int entries = 0;
    DIR *folder = opendir(Folder().c_str());
    // Counts hidden names too, so a temporary file left by the failed write would make six.
    while (readdir(folder) != nullptr)
        entries++;
    closedir(folder);
    EXPECT_EQ(entries, 5); // ".", "..", file, kept, ._file
}

TEST_F(ResourceManager, ForksReadAndWriteAsBytes) {
    HFSUniStr255 name;
    ASSERT_EQ(FSGetResourceForkName(&name), kRmNoErr);
    FSIORefNum fork;
    EXPECT_EQ(FSOpenFork(&ref, name.length, name.unicode, fsRdPerm, &fork), kRmFnfErr);
    ASSERT_EQ(FSCreateResourceFork(&ref, name.length, name.unicode), kRmNoErr);
    EXPECT_EQ(FSCreateResourceFork(&ref, name.length, name.unicode), kRmErrFSForkExists);
    ASSERT_EQ(FSOpenFork(&ref, name.length, name.unicode, fsWrPerm, &fork), kRmNoErr);
    uint32_t written = 0;
    ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 6, "abcdef", &written), kRmNoErr);
    // Cuts "abcdef" to "abcd", which the reads below rely on.
    ASSERT_EQ(FSSetForkSize(fork, fsFromStart, 4), kRmNoErr);
    ASSERT_EQ(FSCloseFork(fork), kRmNoErr);
    ASSERT_EQ(FSOpenFork(&ref, name.length, name.unicode, fsRdPerm, &fork), kRmNoErr);
    int64_t size = 0;
    ASSERT_EQ(FSGetForkSize(fork, &size), kRmNoErr);
    EXPECT_EQ(size, 4);
    char buffer[8] = {};
    uint32_t read = 0;
    // Asks for 8 bytes from offset 2 of 4: the two that exist are delivered and counted, and the
    // end-of-file error comes with them. Callers must use the count even when this error is
    // returned.
    EXPECT_EQ(FSReadFork(fork, fsFromStart, 2, 8, buffer, &read), kRmEofErr);
    EXPECT_EQ(std::string(buffer, read), "cd");
    EXPECT_EQ(FSWriteFork(fork, fsFromStart, 0, 1, "x", &written), kRmWrPermErr);
    EXPECT_EQ(FSCloseFork(fork), kRmNoErr);
    // Four bytes are no resource map.
    EXPECT_EQ(FSOpenResFile(&ref, fsRdPerm), -1);
    // A damaged fork gives the map error, unlike the end-of-file error for a file with no fork at
    // all.
    EXPECT_EQ(ResError(), kRmMapReadErr);
}

TEST_F(ResourceManager, WholeForksCopyInChunksAndOnlyWhenThereIsOne) {
    KvAppleDouble source;
    source.hasResourceFork = true;
    // The bytes step by 7 and wrap at 256, so index 37 holds 259 - 256 = 3.
    for (size_t index = 0; index < 150000; index++)
        source.resourceFork.push_back(uint8_t(index * 7));
    ASSERT_TRUE(KvAppleDoubleStore(Path("file"), source));
    WriteText(Path("copy"), "other data");
    KvAutoString from(MakeString(Path("file"))), to(MakeString(Path("copy"))), none(MakeString(Path("none")));
    KvMacCopyResourceFork(from, to);
    KvAppleDouble copied;
    ASSERT_EQ(KvAppleDoubleLoad(Path("copy"), copied), KvAppleDoubleState::kRead);
    EXPECT_EQ(copied.resourceFork, source.resourceFork);

    // A file without a fork copies nothing: the destination keeps its own.
    WriteText(Path("bare"), "no fork");
    KvAutoString bare(MakeString(Path("bare")));
    KvMacCopyResourceFork(bare, to);
    ASSERT_EQ(KvAppleDoubleLoad(Path("copy"), copied), KvAppleDoubleState::kRead);
    EXPECT_EQ(copied.resourceFork.size(), source.resourceFork.size());
    // The destination has no data file, and the copy must not make a sidecar for it.
    KvMacCopyResourceFork(from, none);
    struct stat info;
    EXPECT_NE(stat(Path("._none").c_str(), &info), 0);
}

} // namespace
