/*
 * Writes small test objects into pickled bytes and reads them back, to check which versions a
 * block holds and what damage does to a read. Pickle runs the writer from creation to finish, and
 * ReadAll moves the objects read from a linked list into a vector. Both reach the objects through
 * a PickleObjects instance that registers itself in a global, so a test that reads or writes
 * successfully needs one alive. Its live count shows whether a failed read left objects behind.
 */
#include "engine/core/object_pickle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "foundation/kv_data.h"
#include "tests/support/stack_file_doubles.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// Record: tag 8, the section's version as a word (another word reads as
// damage), the object's payload byte.
class PickledObject : public KvObject {
public:
    explicit PickledObject(uint8_t payload = 0) : payload(payload) {}
    bool visitSelf(KvObjectVisitor *) override { return true; }
    uint8_t payload;
    // Tells the pickler the oldest version that can hold this object, which helps to decide
    // between a block of several sections and a block of one.
    uint32_t minimumVersion = kKvStackFileVersion2400;
    uint32_t loadedVersion = 0;
    KvObject *attachedTo = nullptr;
};

class PickleObjects : public KvObjectPickleObjects {
public:
    uint32_t live = 0;
    // Construction registers the instance and destruction resets the global to null, so there
    // should be one at a time.
    PickleObjects() { g_objectPickleObjects = this; }
    ~PickleObjects() override { g_objectPickleObjects = nullptr; }

    static PickledObject *Of(KvObject *object) { return static_cast<PickledObject *>(object); }
    uint32_t getMinimumVersion(KvObject *object) override { return Of(object)->minimumVersion; }
    bool collectFonts(KvObject *, uint32_t, KvStackFileContext &) override { return true; }
    // The record takes six bytes: the tag, four for the version and the payload. A write runs only
    // if those before it succeeded, so the first failure is what the caller sees.
    KvIoStatus save(KvObject *object, uint32_t, KvIoHandle *handle, uint32_t version,
                    KvStackFileContext &) override {
        KvIoStatus status = KvIoWriteUInt8(kKvObjectTagButton, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt32(version, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt8(Of(object)->payload, handle);
        return status;
    }
    KvObject *createForTag(uint8_t tag) override {
        if (tag != kKvObjectTagButton)
            return nullptr;
        // Objects are counted where they are made, and destroy takes them off again. A tag other
        // than that of a button makes nothing and leaves the count alone.
        live++;
        return new PickledObject();
    }
    // The tag is already consumed when this runs, so reading starts at the version. A version
    // other than that of the section counts as an error, which gives the tests a way to damage one
    // section by changing one byte.
    KvIoStatus load(KvObject *object, uint8_t, KvIoHandle *handle, uint32_t version,
                    KvStackFileContext &) override {
        uint32_t stored;
        KvIoStatus status = KvIoReadUInt32(stored, handle);
        if (status == kKvIoStatusNormal && stored != version)
            status = kKvIoStatusError;
        if (status == kKvIoStatusNormal)
            status = KvIoReadUInt8(Of(object)->payload, handle);
        Of(object)->loadedVersion = version;
        return status;
    }
    void attachFieldTexts(KvObject *object, KvObject *target) override { Of(object)->attachedTo = target; }
    void destroy(KvObject *object) override {
        live--;
        delete object;
    }
};

Bytes Pickle(bool multiVersion, std::vector<PickledObject *> objects) {
    KvObjectPickle *writer = KvObjectPickleCreate(multiVersion);
    for (PickledObject *object : objects)
        KvObjectPickleWrite(writer, object, 0);
    KvAutoData data;
    EXPECT_TRUE(KvObjectPickleFinish(writer, data.OutRef()));
    const uint8_t *bytes = KvDataGetBytePtr(data);
    // The bytes are copied because the data is released when the function returns.
    return Bytes(bytes, bytes + KvDataGetLength(data));
}

// The caller owns the objects returned and passes them to destroy. Each object is unlinked before
// it is stored, and removal moves the list head on until it is null. A read that fails is expected
// to leave the list empty.
std::vector<PickledObject *> ReadAll(PickleObjects &objects, const Bytes &bytes, KvObject *target, bool &r_ok) {
    KvObject *list = nullptr;
    r_ok = KvObjectPickleReadBytes(bytes.data(), uint32_t(bytes.size()), target, list);
    std::vector<PickledObject *> read;
    while (list != nullptr) {
        KvObject *object = list;
        KvDLListRemove(object, list);
        read.push_back(PickleObjects::Of(object));
    }
    (void)objects;
    return read;
}

// A section has three bytes before the record, the first of them the charset, then the six bytes
// of the record and one end byte.
const uint32_t kSectionLength = 10;

TEST(ObjectPickleTest, BlockFormDependsOnTheWriterAndTheObject) {
    PickleObjects objects;
    struct Case {
        bool multiVersion;
        uint32_t minimum;
        const char *header;
        uint32_t sections;
        uint32_t readVersion;
    } cases[] = {
        {true, 7000, "ZORA2700", 3, 7000},
        {true, 2400, "ZORA2700", 3, 7000},
        {true, 8000, "ZORA8100", 1, 8100},
        {false, 2400, "ZORA8100", 1, 8100},
    };
    // A multi-version writer gives three sections as long as the object allows an older version,
    // and a single 8100 section when its minimum is 8000. A plain writer gives a single section
    // even for a minimum of 2400.
    for (const Case &c : cases) {
        PickledObject object(0x42);
        object.minimumVersion = c.minimum;
        Bytes bytes = Pickle(c.multiVersion, {&object});
        // The header takes 12 bytes: eight of text and four for the length of what follows,
        // highest byte first. Three sections make 12 + 30 = 42 bytes and one makes 22.
        ASSERT_EQ(bytes.size(), 12 + c.sections * kSectionLength) << c.header;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), c.header);
        EXPECT_EQ((Bytes{bytes[8], bytes[9], bytes[10], bytes[11]}), (Bytes{0, 0, 0, uint8_t(c.sections * 10)}));
        EXPECT_EQ(bytes[12], 1) << "charset byte of halvex-mac";
        PickledObject target;
        bool ok;
        std::vector<PickledObject *> read = ReadAll(objects, bytes, &target, ok);
        ASSERT_TRUE(ok) << c.header;
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->payload, 0x42);
        EXPECT_EQ(read[0]->loadedVersion, c.readVersion);
        EXPECT_EQ(read[0]->attachedTo, &target);
        objects.destroy(read[0]);
    }
    EXPECT_EQ(objects.live, 0u);
}

TEST(ObjectPickleTest, DamagedLaterSectionKeepsTheNewestThatReads) {
    PickleObjects objects;
    PickledObject object(7);
    Bytes bytes = Pickle(true, {&object});
    // The offset is 12 + 20 + 7 = 39, a byte of the version stored in the third section. That
    // section no longer loads, so the reader falls back to the second, version 5500.
    bytes[12 + 2 * kSectionLength + 7] ^= 0xFF;
    bool ok;
    std::vector<PickledObject *> read = ReadAll(objects, bytes, nullptr, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->loadedVersion, 5500u);
    objects.destroy(read[0]);
    // A zero count shows that the object made for the damaged section was destroyed too.
    EXPECT_EQ(objects.live, 0u);
}

TEST(ObjectPickleTest, ReadsSeveralBlocksInOrder) {
    PickleObjects objects;
    PickledObject first(1), second(2);
    // The second object gets a block with one section, while the first gets three, so the reader
    // has to step over blocks of different lengths.
    second.minimumVersion = 8100;
    Bytes bytes = Pickle(true, {&first, &second});
    bool ok;
    std::vector<PickledObject *> read = ReadAll(objects, bytes, nullptr, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->payload, 1);
    EXPECT_EQ(read[1]->payload, 2);
    for (PickledObject *object : read)
        objects.destroy(object);
}

TEST(ObjectPickleTest, DamagedDataGivesNothing) {
    PickleObjects objects;
    PickledObject first(1), second(2);
    // Two blocks of 22 bytes each. The damaged cases are cut from this data, with offsets counted
    // from the layout: the header ends at 12 and the tag of the first record is at 15.
    Bytes good = Pickle(false, {&first, &second});
    struct Case {
        const char *label;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"length beyond the data", Concat({Bytes(good.begin(), good.begin() + 8), {0, 0, 1, 0}, Repeat(0, 10)})},
        {"second block cut", Bytes(good.begin(), good.end() - 1)},
        {"fewer than 12 bytes left", Concat({good, Bytes{'Z', 'O', 'R', 'A'}})},
        {"version too old", Concat({Bytes{'Z', 'O', 'R', 'A', '2', '4', '0', '0', 0, 0, 0, 0}})},
        {"version too new", Concat({Bytes{'Z', 'O', 'R', 'A', '8', '2', '0', '0', 0, 0, 0, 0}})},
        {"not a header", Repeat('x', 20)},
        {"unknown tag", Concat({Bytes(good.begin(), good.begin() + 12 + 3), {99}, Bytes(good.begin() + 16, good.end())})},
        {"missing end byte", Concat({Bytes(good.begin(), good.begin() + 11), {9},
                                     Bytes(good.begin() + 12, good.begin() + 21)})},
    };
    for (const Case &c : cases) {
        bool ok;
        std::vector<PickledObject *> read = ReadAll(objects, c.bytes, nullptr, ok);
        EXPECT_FALSE(ok) << c.label;
        EXPECT_TRUE(read.empty()) << c.label;
        // Where the second block is damaged, the first has already given an object. The read must
        // give that one up as well, so neither the list nor the count keeps a trace of it.
        EXPECT_EQ(objects.live, 0u) << c.label;
    }
}

TEST(ObjectPickleTest, FailedWriteGivesNoData) {
    // No PickleObjects exists in this test, so the writer can't reach the object. The failure
    // shows up at the finish and not at the write.
    KvObjectPickle *writer = KvObjectPickleCreate(true);
    PickledObject object;
    KvObjectPickleWrite(writer, &object, 0);
    KvAutoData data;
    EXPECT_FALSE(KvObjectPickleFinish(writer, data.OutRef()));
}

} // namespace
