/*
 * Checks how environment entries and argument variables reach the engine's globals. Each
 * environment test builds a null-ended array of strings, hands it to KvEngineLoadEnvironment and
 * reads the result back from g_environment through Lookup. The argument test appends to
 * g_argumentStrings and reads the list directly. Both globals outlive a single test, so each
 * environment test loads its own entries first and the argument test measures from the length it
 * finds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_lifecycle.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// A null-ended environment built from C strings.
class Environment {
public:
    explicit Environment(const std::vector<const char *> &entries) {
        for (const char *entry : entries) {
            KvStringRef string = nullptr;
            EXPECT_TRUE(KvStringCreateWithCString(entry, string));
            m_entries.push_back(string);
        }
        // The loader gets no count, so this null is its only sign of where the entries end.
        m_entries.push_back(nullptr);
    }
    ~Environment() {
        for (KvStringRef string : m_entries)
            KvValueRelease(string);
    }
    KvStringRef *get() { return m_entries.data(); }

private:
    std::vector<KvStringRef> m_entries;
};

// Returns false and leaves r_value alone when the name has no entry, which keeps a missing name
// apart from one whose value is empty.
bool Lookup(const char *name, std::string &r_value) {
    KvAutoName key;
    KvValueRef value = nullptr;
    if (!KvNameCreateWithNativeChars(name, uint32_t(strlen(name)), key.OutRef()) ||
        !KvArrayFetchValue(g_environment, true, key, value))
        return false;
    // One zeroed element more than the length keeps the text terminated for the assignment below.
    // An empty value gives a one-element buffer and a range of length 0.
    std::vector<char> chars(KvStringGetLength(static_cast<KvStringRef>(value)) + 1, 0);
    KvStringGetNativeChars(static_cast<KvStringRef>(value), {0, uint32_t(chars.size() - 1)}, chars.data());
    r_value = chars.data();
    return true;
}

TEST(EngineEnvironment, EntriesBecomeNamesAndValues) {
    Environment environment({"FOO=bar", "FOO=second", "EMPTY=", "X=a=b", "BARE", "bare=kept", "foo=lower"});
    ASSERT_TRUE(KvEngineLoadEnvironment(environment.get()));
    struct Case {
        const char *name;
        const char *value;
    } cases[] = {
        {"FOO", "bar"},      // the first definition wins
        {"foo", "lower"},    // keys keep their case
        {"EMPTY", ""},
        {"X", "a=b"},        // split at the first "="
        {"BARE", ""},        // an entry without "=" has an empty value
        {"bare", "kept"},
    };
    for (const Case &entry : cases) {
        std::string value;
        ASSERT_TRUE(Lookup(entry.name, value)) << entry.name;
        EXPECT_EQ(value, entry.value) << entry.name;
    }
    // Seven entries with FOO given twice leave six keys.
    EXPECT_EQ(KvArrayGetCount(g_environment), 6u);
}

TEST(EngineEnvironment, BareEntryDoesNotReplaceDefinedName) {
    // The bare entry comes first, yet the later definition supplies the value, so "first
    // definition wins" does not count a bare entry as a definition.
    Environment environment({"NAME", "NAME=value"});
    ASSERT_TRUE(KvEngineLoadEnvironment(environment.get()));
    std::string value;
    ASSERT_TRUE(Lookup("NAME", value));
    EXPECT_EQ(value, "value");
}

TEST(EngineEnvironment, NoEnvironmentClearsTheArray) {
    Environment environment({"A=1"});
    // Loading one entry first makes the null below the result of clearing, not of a fresh start.
    ASSERT_TRUE(KvEngineLoadEnvironment(environment.get()));
    ASSERT_TRUE(KvEngineLoadEnvironment(nullptr));
    EXPECT_EQ(g_environment, nullptr);
}

TEST(EngineArguments, EachVariableAppendsInOrder) {
    // Other code in the process may have added arguments already, so positions are relative: with
    // before at 0 the length becomes 2 and the second string sits at index 1.
    uint32_t before = g_argumentStrings != nullptr ? KvProperListGetLength(g_argumentStrings) : 0;
    KvAutoString first, second;
    ASSERT_TRUE(KvStringCreateWithCString("t.kv", first.OutRef()));
    ASSERT_TRUE(KvStringCreateWithCString("b c", second.OutRef()));
    ASSERT_TRUE(KvEngineAddArgumentVariable(first));
    ASSERT_TRUE(KvEngineAddArgumentVariable(second));
    ASSERT_EQ(KvProperListGetLength(g_argumentStrings), before + 2);
    EXPECT_TRUE(KvStringIsEqualTo(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(g_argumentStrings, before + 1)),
                                  second, kKvCompareExact));
}

} // namespace
