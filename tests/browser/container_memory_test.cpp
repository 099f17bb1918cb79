// Lists and dictionaries under allocation hooks: every block freed, a
// failure at any allocation leaving the container as it was, and sizes
// whose byte count would not fit in 32 bits refused before allocating.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/kv_error.h"
#include "tests/browser/counting_allocator.h"
#include "foundation/c_strings.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Checks lists and dictionaries through an allocator that counts blocks and can fail a chosen
// call. The fixture installs it around each test and expects no live block at the end, so a leak
// fails the test that caused it. Describe and DescribeValue call each other to turn a nested
// container into text, and the failure tests compare that text and the block count before and
// after an operation. String copies are made to fail differently, by a size limit of
// AddressSanitizer, so this macro records whether the sanitizer is on and one test is skipped
// without it.
#define BROWSER_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature; defining the macro
// twice with the same value is allowed.
#define BROWSER_TEST_ASAN 1
#endif

#ifdef BROWSER_TEST_ASAN
// Large requests fail instead of ending the program, so a string copy can
// be made to fail (every suite of this program runs with these).
extern "C" const char *__asan_default_options() {
    // The sanitizer's runtime asks for this string at start-up. The 64 MB limit lies below the 96
    // MiB of UncopyableString, and the first option turns a refused request into a null pointer.
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}
#endif

namespace {

// Declared ahead because DescribeValue calls these for nested containers and they call it for
// their elements.
std::string Describe(KvBrowserListRef list);
std::string Describe(KvBrowserDictionaryRef dictionary);

// The value's kind and contents, through the exported getters.
template <typename Container, typename Key>
std::string DescribeValue(Container container, Key key, KvBrowserValueType type) {
    // None of these is given a value here, so type must be the one just read from the same
    // element: it picks the getter that fills the variable returned.
    bool flag;
    int32_t number;
    double real;
    char *text;
    KvBrowserListRef list;
    KvBrowserDictionaryRef dictionary;
    // Key is an index for a list and a string for a dictionary; the getter's first two arguments
    // are the same in every case below.
    auto get = [&](auto getter, auto *out) { return getter(container, key, out); };
    switch (type) {
    case kKvBrowserValueTypeNone:
        return "none";
    case kKvBrowserValueTypeBoolean:
        // The choice has to be made at compile time: the list getters do not accept a dictionary
        // and a string key, and the discarded branch is not instantiated.
        if constexpr (std::is_same_v<Container, KvBrowserListRef>)
            get(KvBrowserListGetBoolean, &flag);
        else
            get(KvBrowserDictionaryGetBoolean, &flag);
        return flag ? "true" : "false";
    case kKvBrowserValueTypeInteger:
        if constexpr (std::is_same_v<Container, KvBrowserListRef>)
            get(KvBrowserListGetInteger, &number);
        else
            get(KvBrowserDictionaryGetInteger, &number);
        return std::to_string(number);
    case kKvBrowserValueTypeDouble:
        if constexpr (std::is_same_v<Container, KvBrowserListRef>)
            get(KvBrowserListGetDouble, &real);
        else
            get(KvBrowserDictionaryGetDouble, &real);
        return std::to_string(real);
    case kKvBrowserValueTypeUTF8String: {
        bool got;
        if constexpr (std::is_same_v<Container, KvBrowserListRef>)
            got = get(KvBrowserListGetUTF8String, &text);
        else
            got = get(KvBrowserDictionaryGetUTF8String, &text);
        // Unlike the other kinds, a string is handed out as a copy, so this getter can fail on a
        // correct type and the result has to be deleted.
        if (!got)
            return "?";
        std::string quoted = "\"" + std::string(text) + "\"";
        KvCStringDelete(text);
        return quoted;
    }
    case kKvBrowserValueTypeList:
        if constexpr (std::is_same_v<Container, KvBrowserListRef>)
            get(KvBrowserListGetList, &list);
        else
            get(KvBrowserDictionaryGetList, &list);
        // The getter adds no reference, so the nested list is not released here.
        return Describe(list);
    case kKvBrowserValueTypeDictionary:
        if constexpr (std::is_same_v<Container, KvBrowserListRef>)
            get(KvBrowserListGetDictionary, &dictionary);
        else
            get(KvBrowserDictionaryGetDictionary, &dictionary);
        return Describe(dictionary);
    }
    return "?";
}

// A list of 1, "a" and an unset element reads [1,"a",none].
std::string Describe(KvBrowserListRef list) {
    uint32_t size = 0;
    KvBrowserListGetSize(list, &size);
    std::string text = "[";
    for (uint32_t index = 0; index < size; index++) {
        KvBrowserValueType type = kKvBrowserValueTypeNone;
        KvBrowserListGetType(list, index, &type);
        text += (index > 0 ? "," : "") + DescribeValue(list, index, type);
    }
    return text + "]";
}

// Entries appear in the order of GetKeys, which makes the text comparable: a set to 1 and then b
// set to "two" read {a:1,b:"two"}.
std::string Describe(KvBrowserDictionaryRef dictionary) {
    char **keys = nullptr;
    uint32_t count = 0;
    KvBrowserDictionaryGetKeys(dictionary, &keys, &count);
    std::string text = "{";
    for (uint32_t index = 0; index < count; index++) {
        KvBrowserValueType type = kKvBrowserValueTypeNone;
        KvBrowserDictionaryGetType(dictionary, keys[index], &type);
        text += (index > 0 ? "," : "") + std::string(keys[index]) + ":" + DescribeValue(dictionary, keys[index], type);
    }
    return text + "}";
}

class ContainerMemory : public ::testing::Test {
protected:
    void SetUp() override { m_allocator.install(); }
    void TearDown() override {
        // Counted while the hooks are still installed, and after the test body has released its
        // containers.
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << "a block was not freed";
        m_allocator.uninstall();
    }

    CountingAllocator m_allocator;
};

TEST_F(ContainerMemory, ReleasingTheOutermostContainerFreesEveryBlock) {
    KvBrowserListRef list = nullptr, inner = nullptr;
    KvBrowserDictionaryRef dictionary = nullptr, nested = nullptr;
    ASSERT_TRUE(KvBrowserListCreate(&list, 2));
    ASSERT_TRUE(KvBrowserListCreate(&inner, 0));
    ASSERT_TRUE(KvBrowserDictionaryCreate(&dictionary, 1));
    ASSERT_TRUE(KvBrowserDictionaryCreate(&nested, 0));
    ASSERT_TRUE(KvBrowserListAppendUTF8String(inner, "deep"));
    // inner is stored here and again in the outer list, so it has two holders besides the test and
    // must survive until both are gone.
    ASSERT_TRUE(KvBrowserDictionarySetList(nested, "inner", inner));
    ASSERT_TRUE(KvBrowserDictionarySetDictionary(dictionary, "nested", nested));
    ASSERT_TRUE(KvBrowserDictionarySetDouble(dictionary, "x", 1.5));
    ASSERT_TRUE(KvBrowserListSetDictionary(list, 0, dictionary));
    ASSERT_TRUE(KvBrowserListSetUTF8String(list, 1, "top"));
    ASSERT_TRUE(KvBrowserListAppendList(list, inner));
    // Drops the test's own references; from here the three containers live through list alone, as
    // the text below shows.
    KvBrowserListRelease(inner);
    KvBrowserDictionaryRelease(nested);
    KvBrowserDictionaryRelease(dictionary);
    EXPECT_EQ(Describe(list), "[{nested:{inner:[\"deep\"]},x:1.500000},\"top\",[\"deep\"]]");
    // Makes the zero in TearDown meaningful: it would also hold if the hooks had seen no blocks.
    EXPECT_GT(m_allocator.liveBlocks(), 6u);
    KvBrowserListRelease(list);
}

// An operation on a container made by set_up, run with each of its
// allocations failing in turn: until it succeeds, each failure must leave
// the container as it was and hold no new block.
struct FailingOperation {
    const char *name;
    // Runs before a failure is armed.
    std::function<KvBrowserListRef()> setUp;
    // Returns whether the operation succeeded, and releases whatever it made itself in both cases,
    // since the caller compares block counts.
    std::function<bool(KvBrowserListRef)> run;
    // The text Describe must give once the operation succeeds.
    const char *after;
};

const FailingOperation kOperations[] = {
    {"list append of a string",
     [] {
         KvBrowserListRef list = nullptr;
         KvBrowserListCreate(&list, 0);
         KvBrowserListAppendInteger(list, 1);
         KvBrowserListAppendUTF8String(list, "a");
         return list;
     },
     [](KvBrowserListRef list) { return KvBrowserListAppendUTF8String(list, "b"); }, "[1,\"a\",\"b\"]"},
    {"list append of a new list",
     [] {
         KvBrowserListRef list = nullptr;
         KvBrowserListCreate(&list, 1);
         return list;
     },
     [](KvBrowserListRef list) {
         // Allocations here come from two calls. If the create fails there is nothing to release;
         // after it, inner is released whether or not the append worked, leaving the outer list as
         // its holder on success.
         KvBrowserListRef inner = nullptr;
         if (!KvBrowserListCreate(&inner, 2))
             return false;
         bool appended = KvBrowserListAppendList(list, inner);
         KvBrowserListRelease(inner);
         return appended;
     },
     "[none,[none,none]]"},
    {"dictionary set of a new key",
     [] {
         KvBrowserListRef list = nullptr;
         KvBrowserDictionaryRef dictionary = nullptr;
         KvBrowserListCreate(&list, 0);
         // Made with a size of 1, which "a" uses up, so adding "b" goes beyond the size asked for.
         KvBrowserDictionaryCreate(&dictionary, 1);
         KvBrowserDictionarySetInteger(dictionary, "a", 1);
         KvBrowserListAppendDictionary(list, dictionary);
         KvBrowserDictionaryRelease(dictionary);
         return list;
     },
     [](KvBrowserListRef list) {
         KvBrowserDictionaryRef dictionary = nullptr;
         // Reaches the dictionary through the list because run receives just the list; the handle
         // is borrowed and not released.
         KvBrowserListGetDictionary(list, 0, &dictionary);
         return KvBrowserDictionarySetUTF8String(dictionary, "b", "two");
     },
     "[{a:1,b:\"two\"}]"},
    {"dictionary made and stored",
     [] {
         KvBrowserListRef list = nullptr;
         KvBrowserListCreate(&list, 1);
         // Gives the element an old value that must survive every failed attempt: the text stays
         // [true] until the dictionary is stored.
         KvBrowserListSetBoolean(list, 0, true);
         return list;
     },
     [](KvBrowserListRef list) {
         KvBrowserDictionaryRef dictionary = nullptr;
         if (!KvBrowserDictionaryCreate(&dictionary, 2))
             return false;
         bool stored = KvBrowserListSetDictionary(list, 0, dictionary);
         KvBrowserDictionaryRelease(dictionary);
         return stored;
     },
     "[{}]"},
};

TEST_F(ContainerMemory, AFailedAllocationLeavesTheContainerAsItWas) {
    for (const FailingOperation &operation : kOperations) {
        SCOPED_TRACE(operation.name);
        bool succeeded = false;
        // Each round fails a later allocation until the operation no longer reaches the failing
        // one. With three allocations, rounds 1 to 3 fail and round 4 succeeds. The bound of 20
        // stops an operation that never succeeds, which the check after the loop then reports.
        for (unsigned failing = 1; !succeeded && failing < 20; failing++) {
            SCOPED_TRACE(failing);
            // A new container each round, so that one failure cannot influence the next.
            KvBrowserListRef list = operation.setUp();
            std::string before = Describe(list);
            // Taken before the failure is armed, so that the operation's own blocks are what the
            // comparison sees.
            size_t blocks = m_allocator.liveBlocks();
            m_allocator.failCall(failing);
            succeeded = operation.run(list);
            // Disarmed first, so that the Describe calls below cannot run into the failure.
            m_allocator.failNone();
            if (succeeded) {
                EXPECT_EQ(Describe(list), operation.after);
            } else {
                EXPECT_EQ(Describe(list), before);
                EXPECT_EQ(m_allocator.liveBlocks(), blocks);
            }
            KvBrowserListRelease(list);
        }
        EXPECT_TRUE(succeeded);
    }
}

TEST_F(ContainerMemory, ACreateThatCannotAllocateGivesNothing) {
    for (unsigned failing = 1; failing <= 3; failing++) {
        SCOPED_TRACE(failing);
        // A non-null marker that is compared but never dereferenced; it shows that a failed create
        // does not write its output.
        KvBrowserListRef list = reinterpret_cast<KvBrowserListRef>(this);
        KvBrowserDictionaryRef dictionary = reinterpret_cast<KvBrowserDictionaryRef>(this);
        m_allocator.failCall(failing);
        // A list is expected to fail for its first and second allocation, a dictionary also for
        // its third, so the list sits out the last round.
        if (failing <= 2) {
            EXPECT_FALSE(KvBrowserListCreate(&list, 4));
        }
        // Armed again so that the count starts afresh for the dictionary.
        m_allocator.failCall(failing);
        EXPECT_FALSE(KvBrowserDictionaryCreate(&dictionary, 4));
        m_allocator.failNone();
        EXPECT_EQ(list, reinterpret_cast<KvBrowserListRef>(this));
        EXPECT_EQ(dictionary, reinterpret_cast<KvBrowserDictionaryRef>(this));
        EXPECT_EQ(m_allocator.liveBlocks(), 0u);
    }
}

TEST_F(ContainerMemory, SizesOf2To28ElementsOrMoreAreRefusedBeforeAllocating) {
    // At 16 bytes an element, 2^28 elements take 2^32 bytes, the first size that 32 bits cannot
    // hold; the other sizes are larger still.
    const uint32_t sizes[] = {uint32_t(1) << 28, (uint32_t(1) << 28) + 1, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        KvBrowserListRef list = nullptr;
        KvBrowserDictionaryRef dictionary = nullptr;
        EXPECT_FALSE(KvBrowserListCreate(&list, size));
        EXPECT_FALSE(KvBrowserDictionaryCreate(&dictionary, size));
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(dictionary, nullptr);
    }
    // Shows that the refusals came from the size alone and not from an allocation that failed.
    EXPECT_EQ(m_allocator.calls(), 0u);
    // One element fewer is asked for in full, not wrapped: the array
    // allocation (failed here) asks for 4 GiB less 16 bytes.
    KvBrowserListRef list = nullptr;
    // The second call is the element array, after the list itself. Failing it lets the test see
    // the requested size without reserving that memory.
    m_allocator.failCall(2);
    EXPECT_FALSE(KvBrowserListCreate(&list, (uint32_t(1) << 28) - 1));
    m_allocator.failNone();
    // 268435455 elements of 16 bytes are 4294967280 bytes, still below 2^32.
    EXPECT_EQ(m_allocator.lastSize(), ((size_t(1) << 28) - 1) * 16);
}

// A string the C heap refuses to copy: larger than the sanitizer's
// allocation limit, in pages of its own.
class UncopyableString {
public:
    UncopyableString() {
        // Mapped directly because the heap's limit would refuse this block as well.
        m_block = static_cast<char *>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (m_block == MAP_FAILED) {
            // mmap reports failure with MAP_FAILED, which is not null; storing null lets the
            // destructor and the test check for one value.
            m_block = nullptr;
            return;
        }
        // No zero byte may come before the last one, or a copy would be short enough to succeed.
        memset(m_block, 'x', kSize - 1);
        m_block[kSize - 1] = '\0';
    }
    ~UncopyableString() {
        if (m_block != nullptr)
            munmap(m_block, kSize);
    }
    const char *text() const { return m_block; }

private:
    // 96 MiB is 100663296 bytes.
    static constexpr size_t kSize = size_t(96) << 20;
    char *m_block;
};

TEST_F(ContainerMemory, AValueThatCannotBeCopiedLeavesItsNewKeyWithTypeNone) {
#ifndef BROWSER_TEST_ASAN
    GTEST_SKIP() << "only the sanitizer's allocation limit makes a string copy fail";
#else
    UncopyableString huge;
    ASSERT_NE(huge.text(), nullptr);
    KvBrowserDictionaryRef dictionary = nullptr;
    KvBrowserListRef list = nullptr;
    ASSERT_TRUE(KvBrowserDictionaryCreate(&dictionary, 0));
    ASSERT_TRUE(KvBrowserListCreate(&list, 1));
    ASSERT_TRUE(KvBrowserDictionarySetInteger(dictionary, "kept", 1));
    ASSERT_TRUE(KvBrowserListSetInteger(list, 0, 5));

    // The key is added before its value is copied, so the failed copy leaves "new" behind with
    // type none.
    EXPECT_FALSE(KvBrowserDictionarySetUTF8String(dictionary, "new", huge.text()));
    // An entry that already exists keeps its old value, here 1.
    EXPECT_FALSE(KvBrowserDictionarySetUTF8String(dictionary, "kept", huge.text()));
    EXPECT_FALSE(KvBrowserListSetUTF8String(list, 0, huge.text()));
    // Unlike the dictionary, the list gains nothing from a failed append: it still reads [5].
    EXPECT_FALSE(KvBrowserListAppendUTF8String(list, huge.text()));
    KvErrorReset();
    EXPECT_EQ(Describe(dictionary), "{kept:1,new:none}");
    EXPECT_EQ(Describe(list), "[5]");
    KvBrowserListRelease(list);
    KvBrowserDictionaryRelease(dictionary);
#endif
}

} // namespace
