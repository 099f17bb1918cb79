// The extensions' library resolver over two copies of a small library: a
// mapping for "<module>/<library>" beats one for the library alone, "./"
// paths are the engine's folder, and without a mapping the name loads as
// given.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/url_path.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "modules/extensions/library_resolver.h"
#include "modules/kv_script.h"
#include "tests/support/engine_system_support.h"
#include "tools/module/module_text.h"

namespace {

// Finds out which library a name resolves to by calling a symbol in the loaded library and
// comparing the number it returns: 1 for the first copy, 2 for the second. The fixture assembles a
// small module named test.resolving, and each case stores mappings with Map and then asks Answer
// to resolve, call and unload. The mapping table and the engine folder are globals that outlive a
// case, so TearDown drops the one and puts the other back before the scratch folder goes.
class LibraryResolver : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(KvModuleAssemble("module test.resolving kind library\nend module\n", "case.hma", bytes, error))
            << error;
        KvAutoData data;
        ASSERT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        ASSERT_TRUE(KvScriptCreateModuleFromData(data, m_module));
    }
    void TearDown() override {
        KvScriptReleaseModule(m_module);
        // Release and null belong together: a later case would otherwise reach a released table
        // through the global.
        KvValueRelease(g_libraryMappings);
        g_libraryMappings = nullptr;
        KvAutoString folder(MakeString("/opt/halvex/bin"));
        KvSystemGlobalSetString(g_engineFolder, folder);
        ScratchFolderTest::TearDown();
    }

    static void Map(const std::string &name, const std::string &path) {
        KvAutoString key(MakeString(name)), value(MakeString(path));
        ASSERT_TRUE(KvLibraryMappingStore(key, value));
    }
    // The answer of the library resolved for the name; 0 when none loads.
    int Answer(const std::string &library) {
        KvAutoString name(MakeString(library));
        KvSLibraryRef loaded = nullptr;
        if (!KvExtensionResolveLibrary(m_module, name, loaded))
            return 0;
        // 0 already means that nothing loaded, so a library without the symbol gives -1. The call
        // has to come before the unload, since the function's code lives in the library.
        auto answer = reinterpret_cast<int (*)()>(KvLibraryLookupSymbolWithCString(loaded, "halvex_resolver_answer"));
        int result = answer != nullptr ? answer() : -1;
        KvLibraryUnload(loaded);
        return result;
    }

    KvScriptModuleRef m_module = nullptr;
};

TEST_F(LibraryResolver, ModuleKeyBeatsLibraryKey) {
    Map("shapes", HALVEX_RESOLVER_SECOND);
    EXPECT_EQ(Answer("shapes"), 2);
    // The plain "shapes" key stays in the table, so turning from 2 to 1 shows precedence and not a
    // replaced entry.
    Map("test.resolving/shapes", HALVEX_RESOLVER_FIRST);
    EXPECT_EQ(Answer("shapes"), 1);
    // A key for another module is not this module's.
    Map("test.other/colours", HALVEX_RESOLVER_FIRST);
    Map("colours", HALVEX_RESOLVER_SECOND);
    EXPECT_EQ(Answer("colours"), 2);
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(LibraryResolver, DotSlashMappingsAreInTheEngineFolder) {
    // The link gives the library a name inside the scratch folder, so "./first.so" can be found
    // only once it is joined to g_engineFolder.
    ASSERT_EQ(symlink(HALVEX_RESOLVER_FIRST, Path("first.so").c_str()), 0);
    KvAutoString folder(MakeString(Folder()));
    KvSystemGlobalSetString(g_engineFolder, folder);
    Map("TEST.RESOLVING/shapes", "./first.so");
    EXPECT_EQ(Answer("shapes"), 1);
    EXPECT_EQ(Answer("SHAPES"), 1) << "keys are caseless";
}

TEST_F(LibraryResolver, WithoutAMappingTheNameLoadsAsGiven) {
    EXPECT_EQ(Answer(HALVEX_RESOLVER_SECOND), 2);
    EXPECT_EQ(Answer("/nonexistent/library.so"), 0);
    // The store itself succeeds with an empty path; it is the lookup that treats it as no mapping,
    // and then no library called "empty" loads.
    Map("empty", "");
    EXPECT_EQ(Answer("empty"), 0) << "an empty mapping is none";
    EXPECT_FALSE(KvErrorIsPending());
}

} // namespace
