#include "engine/core/open_resources.h"

#include <gtest/gtest.h>

#include "engine/core/memory_io_handle.h"
#include "engine/core/process_list.h"
#include "engine/core/screen.h"
#include "engine/script/core/predefined_names.h"
#include "tests/support/wait_test_support.h"

namespace {

KvNameRef Name(const char *text) {
    KvNameRef name = nullptr;
    KvStringRef string = MakeString(text);
    EXPECT_TRUE(KvNameCreateAndRelease(string, name));
    return name;
}

TEST(OpenResourcesTest, FilesWhoseNamesDifferInCaseAreTwoEntries) {
    ASSERT_TRUE(KvOpenFilesAppend({Name("Log.txt"), new KvMemoryIoHandle("a", 1), nullptr, 3, 1}));
    ASSERT_TRUE(KvOpenFilesAppend({Name("log.txt"), nullptr, new KvMemoryIoHandle(), 4, 1}));
    KvNameRef lower = Name("log.txt");
    KvNameRef upper = Name("Log.txt");
    uint32_t index = 99;
    EXPECT_TRUE(KvNameArrayFindLast(g_openFiles, g_openFileCount, upper, index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(KvOpenFilesClose(lower));
    EXPECT_EQ(g_openFileCount, 1);
    EXPECT_FALSE(KvOpenFilesClose(lower));
    EXPECT_TRUE(KvOpenFilesClose(upper));
    EXPECT_EQ(g_openFileCount, 0);
    KvValueRelease(lower);
    KvValueRelease(upper);
}

TEST(OpenResourcesTest, FindingAFileTakesTheLatestOfItsExactName) {
    ASSERT_TRUE(KvOpenFilesAppend({Name("data"), new KvMemoryIoHandle("a", 1), nullptr, 3, 1}));
    ASSERT_TRUE(KvOpenFilesAppend({Name("data"), new KvMemoryIoHandle("b", 1), nullptr, 3, 1}));
    KvNameRef data = Name("data");
    KvNameRef other = Name("Data");
    uint32_t index = 99;
    EXPECT_TRUE(KvOpenFilesFind(data, index));
    EXPECT_EQ(index, 1u);
    index = 99;
    EXPECT_FALSE(KvOpenFilesFind(other, index));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(KvOpenFilesClose(data));
    EXPECT_TRUE(KvOpenFilesClose(data));
    EXPECT_FALSE(KvOpenFilesFind(data, index));
    EXPECT_EQ(index, 99u);
    KvValueRelease(data);
    KvValueRelease(other);
}

TEST(OpenResourcesTest, EndedProcessStaysUntilItsOutputIsRead) {
    ScopedPollingSystem polling;
    KvMemoryIoHandle *output = new KvMemoryIoHandle("x", 1);
    ASSERT_TRUE(KvProcessListAppend({Name("worker"), kKvProcessModeRead, 0, output, nullptr, 0, {0, 0}, 0}));
    KvNameRef name = Name("worker");
    uint32_t index = 99;
    EXPECT_TRUE(KvOpenProcessesFind(name, index));
    EXPECT_EQ(index, 0u);
    char byte;
    uint32_t read = 0;
    ASSERT_TRUE(output->read(&byte, 1, read));
    EXPECT_FALSE(KvOpenProcessesFind(name, index));
    EXPECT_EQ(KvProcessListCount(), 0u);
    EXPECT_GE(polling.system.processChecks, 2u);
    KvValueRelease(name);
}

class TestSocket : public KvNetSocket {
public:
    TestSocket(const char *name, KvObject *owner, double now, int &closes)
        : KvNetSocket(Name(name), owner, now), m_closes(closes) {}
    void closeAndNotify() override {
        m_closes++;
        state = 0;
    }

private:
    int &m_closes;
};

class SocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvPredefinedNamesInitialize()); }
    static void TearDownTestSuite() { KvPredefinedNamesFinalize(); }
    void SetUp() override { g_screen = &screen; }
    void TearDown() override {
        KvSocketsCloseAll();
        g_screen = nullptr;
    }

    ScopedPollingSystem polling;
    KvScreen screen;
    int closes = 0;
};

TEST_F(SocketTest, LateReadGetsOneTimeoutPerInterval) {
    RecordingObject owner;
    double now = 1000;
    auto *socket = new TestSocket("host:80", &owner, now, closes);
    socket->datagram = true;
    socket->readPending = true;
    socket->readDueTime = now + 10;
    ASSERT_TRUE(KvSocketsAppend(socket));
    EXPECT_DOUBLE_EQ(KvSocketsPoll(now), now + 10);
    EXPECT_EQ(screen.getPendingMessages().count(), 0u);
    KvSocketsPoll(now + 11);
    KvSocketsPoll(now + 15);
    EXPECT_EQ(screen.getPendingMessages().count(), 1u);
    KvSocketsPoll(now + 22);
    EXPECT_EQ(screen.getPendingMessages().count(), 2u);
    EXPECT_EQ(Utf8(KvNameGetString(screen.getPendingMessages().at(0).message)), "socketTimeout");
    screen.cancelMessage(&owner, nullptr, nullptr);
}

TEST_F(SocketTest, ClosedIdleSocketsAreDroppedAndFoundWithoutCase) {
    double now = 5;
    auto *closed = new TestSocket("gone", nullptr, now, closes);
    closed->state = 0;
    ASSERT_TRUE(KvSocketsAppend(closed));
    ASSERT_TRUE(KvSocketsAppend(new TestSocket("Host:25", nullptr, now, closes)));
    KvSocketsPoll(now);
    EXPECT_EQ(g_openSocketCount, 1);
    KvNameRef name = Name("host:25");
    uint16_t index = 9;
    EXPECT_TRUE(KvSocketsFind(name, index));
    EXPECT_EQ(index, 0);
    KvValueRelease(name);
}

TEST_F(SocketTest, DeletingAnObjectClosesItsAndOrphanedSockets) {
    RecordingObject owner, other;
    auto *orphanOwner = new RecordingObject;
    double now = polling.system.getCurrentTime();
    ASSERT_TRUE(KvSocketsAppend(new TestSocket("mine", &owner, now, closes)));
    ASSERT_TRUE(KvSocketsAppend(new TestSocket("theirs", &other, now, closes)));
    ASSERT_TRUE(KvSocketsAppend(new TestSocket("orphan", orphanOwner, now, closes)));
    delete orphanOwner;
    KvSocketsCloseOwnedBy(&owner);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(g_openSockets[1]->state, kKvSocketStateOpen);
    // The next poll drops the closed ones; the living owner's socket stays.
    KvSocketsCloseOwnedBy(nullptr);
    EXPECT_EQ(closes, 2);
    ASSERT_EQ(g_openSocketCount, 1);
    EXPECT_EQ(Utf8(KvNameGetString(g_openSockets[0]->name)), "theirs");
}

} // namespace
