// The captured command line and its setters and getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_proper_list.h"
#include "foundation/kv_system.h"
#include "tests/support/system_test_support.h"

namespace {

// Checks that a captured argv comes back through the getters as a name and a separate argument
// list, and that the setters replace what the getters give. The helpers fetch the stored values as
// UTF-8 strings, so the tests can compare them whole. None of these calls takes a handle, so the
// tests share one stored command line, and each test captures or sets what it is about to read.
std::vector<std::string> Arguments() {
    KvAuto<KvProperListRef> list;
    EXPECT_TRUE(KvSCommandLineGetArguments(list.OutRef()));
    std::vector<std::string> texts;
    for (uint32_t index = 0; index < KvProperListGetLength(list); index++)
        texts.push_back(Utf8(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, index))));
    return texts;
}

std::string Name() {
    KvAuto<KvStringRef> name;
    EXPECT_TRUE(KvSCommandLineGetName(name.OutRef()));
    return Utf8(name);
}

TEST(SystemCommandLine, CaptureSplitsNameFromArgumentsAndDecodesUtf8) {
    struct Case {
        std::vector<const char *> argv;
        std::string name;
        std::vector<std::string> arguments;
    };
    // An empty argv is accepted and gives an empty name, not a failure. The first entry goes to
    // the name and is left out of the argument list.
    const Case cases[] = {
        {{}, "", {}},
        {{"/usr/bin/halvex"}, "/usr/bin/halvex", {}},
        {{"halvex", "-ui", "caf\xC3\xA9.kv"}, "halvex", {"-ui", "caf\xC3\xA9.kv"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each capture has to replace the one before it, since the cases run against the same
        // stored state.
        ASSERT_TRUE(KvSCommandLineCapture(uint32_t(c.argv.size()), c.argv.data()));
        EXPECT_EQ(Name(), c.name);
        EXPECT_EQ(Arguments(), c.arguments);
    }
}

TEST(SystemCommandLine, DecodedArgumentKeepsItsCharacters) {
    const char *argv[] = {"halvex", "\xE2\x82\xAC"};
    ASSERT_TRUE(KvSCommandLineCapture(2, argv));
    KvAuto<KvProperListRef> list;
    ASSERT_TRUE(KvSCommandLineGetArguments(list.OutRef()));
    KvStringRef euro = static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, 0));
    // The three bytes E2 82 AC decode to the single unit U+20AC. A length of 3 would mean the
    // bytes had been widened one by one.
    ASSERT_EQ(KvStringGetLength(euro), 1u);
    EXPECT_EQ(KvStringGetCharAtIndex(euro, 0), u'\u20AC');
}

TEST(SystemCommandLine, SettersStoreWhatGettersGive) {
    KvAuto<KvStringRef> name(MakeString("engine"));
    KvAuto<KvStringRef> file(MakeString("/stacks/home.kv"));
    ASSERT_TRUE(KvSCommandLineSetName(name));
    ASSERT_TRUE(KvSCommandLineSetFilename(file));
    EXPECT_EQ(Name(), "engine");
    KvAuto<KvStringRef> got_file;
    ASSERT_TRUE(KvSCommandLineGetFilename(got_file.OutRef()));
    EXPECT_EQ(Utf8(got_file), "/stacks/home.kv");

    KvAuto<KvProperListRef> list;
    ASSERT_TRUE(KvProperListCreateMutable(list.OutRef()));
    ASSERT_TRUE(KvProperListPushElementOntoBack(list, file.Get()));
    ASSERT_TRUE(KvSCommandLineSetArguments(list));
    // A later change to the caller's list does not reach the stored one.
    ASSERT_TRUE(KvProperListPushElementOntoBack(list, name.Get()));
    EXPECT_EQ(Arguments(), std::vector<std::string>{"/stacks/home.kv"});
}

} // namespace
