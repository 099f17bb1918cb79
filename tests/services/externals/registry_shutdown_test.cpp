// The process-wide registry: one object per library whatever the number of
// loads, no object for a library that is no usable external, a refused
// initialisation tried again, and nothing left once everything is unloaded
// (the suites run under LeakSanitizer).
#include <gtest/gtest.h>

#include <string>

#include "engine/services/externals/external_library.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

KvExternalLibrary *Load(const char *plugin) {
    std::string path = std::string(HALVEX_TEST_EXTERNAL_PLUGINS) + "/" + plugin + ".so";
    KvAutoString name;
    if (!KvStringCreateWithCString(path.c_str(), name.OutRef()))
        return nullptr;
    return KvExternalLoad(name);
}

TEST(ExternalRegistryTest, LibrariesAreSharedRefusedOrRetriedAndAllUnload) {
    KvExternalLibrary *first = Load("oldplug");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName(), "oldplug");
    EXPECT_EQ(Load("oldplug"), first);
    EXPECT_EQ(first->m_references, 2);
    KvExternalRelease(first);
    KvExternalRelease(first);
    EXPECT_EQ(first->m_references, 0);
    // Still listed: the next load takes it up again.
    EXPECT_EQ(Load("oldplug"), first);
    KvExternalRelease(first);

    for (const char *unusable : {"neitherplug", "nulldescribe", "nulltable", "nosuchplugin"})
        EXPECT_EQ(Load(unusable), nullptr) << unusable;

    EXPECT_EQ(Load("refuser"), nullptr);
    KvExternalLibrary *retried = Load("refuser");
    ASSERT_NE(retried, nullptr);
    KvExternalRelease(retried);

    KvExternalLibrary *both = Load("bothplug");
    ASSERT_NE(both, nullptr);
    EXPECT_STREQ(both->getName(), "bothplug");
    KvExternalRelease(both);

    KvExternalsUnloadAll();
}

} // namespace
