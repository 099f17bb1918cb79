/*
 * Exercises the engine's lists of open files and open processes through append, find and close.
 * Entries are matched by exact name, and a find takes the latest match. The lists are global, so
 * the file tests close what they appended, and the process test ends with an empty list.
 */
#include "engine/core/open_resources.h"

#include <gtest/gtest.h>

#include "engine/core/memory_io_handle.h"
#include "engine/core/process_list.h"
#include "tests/support/wait_test_support.h"

namespace {

// The caller owns the returned name and releases it, unless it goes into a list entry; the string
// is used up by KvNameCreateAndRelease.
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
    // Set back to a marker value, since a failed find must leave the index as it was.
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
    // The one unread byte is what kept the ended process in the list. Once it is read, the next
    // find drops the entry, so output is used before that call.
    ASSERT_TRUE(output->read(&byte, 1, read));
    EXPECT_FALSE(KvOpenProcessesFind(name, index));
    EXPECT_EQ(KvProcessListCount(), 0u);
    EXPECT_GE(polling.system.processChecks, 2u);
    KvValueRelease(name);
}

} // namespace
