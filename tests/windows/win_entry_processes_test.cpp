// halvex-win's command-line tail, its main-loop stack floor and the
// quoting of a document handed to its program.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/engine/win_system.h"
#include "platform/windows/entry/win_entry.h"
#include "platform/windows/standin/win_command_line.h"
#include "platform/windows/standin/win_fibers.h"
#include "platform/windows/standin/win_posix.h"

// A program name in quotes ends at the closing quote, so the space in "Program Files" does not
// split it. If the quote is never closed, the whole line is the name and the tail is empty. Blanks
// between name and tail are dropped.
TEST(WinEntry, CommandLineTailSkipsTheProgramName) {
    struct Case {
        const char16_t *line;
        const char16_t *tail;
    } cases[] = {
        {u"halvex-win -ui a.kv", u"-ui a.kv"},
        {u"\"C:\\Program Files\\h.exe\"   -ui x", u"-ui x"},
        {u"\"C:\\unclosed -ui", u""},
        {u"halvex-win", u""},
        {u"halvex-win \t ", u""},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvWinCommandLineTail(c.line), c.tail) << KvStandinUtf8FromWide(c.line);
}

// 65535 is one byte below the floor and is raised to it, while 8 MB passes unchanged.
TEST(WinEntry, MainLoopStackHasAFloor) {
    EXPECT_EQ(KvWinMainLoopStackSize(0), 65536u);
    EXPECT_EQ(KvWinMainLoopStackSize(65535), 65536u);
    EXPECT_EQ(KvWinMainLoopStackSize(8 << 20), uint32_t(8 << 20));
}

TEST(WinEntry, RefusedStackSizesAreLoweredAMegabyteAtATime) {
    constexpr uint32_t kMegabyte = 1048576;
    struct Case {
        size_t limit;
        uint32_t requested;
        bool made;
        uint32_t size;
    } cases[] = {
        {64 * kMegabyte, 8 * kMegabyte, true, 8 * kMegabyte},
        {8 * kMegabyte, 10 * kMegabyte + 5, true, 8 * kMegabyte + 5 - kMegabyte},
        {8 * kMegabyte, 12 * kMegabyte, true, 8 * kMegabyte},
        {4 * kMegabyte, 1000, true, 65536},
        {512 * 1024, 3 * kMegabyte, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        KvStandinSetFiberReserveLimit(c.limit);
        // The size goes in as the wish and comes back as what was made. With a limit of 8 MB, a
        // wish of 10 MB and 5 bytes is refused, as are 9 MB and 5 and 8 MB and 5, so 7 MB and 5
        // bytes is made. With a limit of 512 KB, 3, 2 and 1 MB all fail and there is no fiber.
        uint32_t size = c.requested;
        LPVOID fiber = KvWinCreateMainLoopFiber(size);
        EXPECT_EQ(fiber != nullptr, c.made);
        if (fiber != nullptr) {
            EXPECT_EQ(size, c.size);
            DeleteFiber(fiber);
        }
    }
    // The limit outlives this test, so it is raised to 1 GB for those after it.
    KvStandinSetFiberReserveLimit(size_t(1) << 30);
}

TEST(WinProcesses, DocumentsReachTheProgramAsOneArgument) {
    // A quote or a closing backslash once split the document or ran it
    // into the next argument.
    const char16_t *documents[] = {u"plain.txt",       u"two words.txt", u"say \"hi\".txt",
                                   u"C:\\folder\\",    u"a\\\\b",        u"\\\"",
                                   u"trailing\\\\\\"};
    for (const char16_t *document : documents) {
        // Splitting the line again by Windows' own rules must give two arguments: the program and
        // the unchanged document.
        std::u16string line = u"prog " + KvWinQuoteDocument(document);
        int count = 0;
        LPWSTR *split = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(split, nullptr);
        ASSERT_EQ(count, 2) << KvStandinUtf8FromWide(line);
        EXPECT_EQ(std::u16string(split[1]), document);
        LocalFree(split);
    }
    // What needed no escape keeps the old form.
    EXPECT_EQ(KvWinQuoteDocument(u"C:\\x y\\z.txt"), u"\"C:\\x y\\z.txt\"");
}
