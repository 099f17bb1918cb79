// A packaged project's module section: its resource folder from the
// "<main>/resources" mapping ("./" is the engine's folder), a main module
// that cannot be made usable failing the section, and bodies that are not
// bytecode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/memory_io_handle.h"
#include "engine/core/url_path.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "modules/extensions/capsule_module_section.h"
#include "modules/extensions/loaded_extensions.h"
#include "modules/kv_script.h"
#include "tests/support/engine_system_support.h"
#include "tools/module/module_text.h"

namespace {

// The first module is the main one. The second is a support module, whose name has to begin with
// the main name and a dot, as "test.packed.util" does.
const char kPacked[] = R"(
module test.packed kind library
end module
module test.packed.util
end module
)";

// Each test starts with no mappings and an empty result: TearDown finalizes extensions before the
// script layer they were set up on, then drops the global mappings and clears the engine result.
// The null assignment matters because the released array must not be used by the next test.
class CapsuleModuleSection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptInitialize());
        ASSERT_TRUE(KvExtensionsInitialize());
    }
    void TearDown() override {
        KvExtensionsFinalize();
        KvScriptFinalize();
        KvValueRelease(g_libraryMappings);
        g_libraryMappings = nullptr;
        KvEngineResultClear();
    }

    // ASSERT in this helper leaves only the helper, so a failed store is reported but the calling
    // test goes on.
    static void Map(const std::string &name, const std::string &path) {
        KvAutoString key(MakeString(name)), value(MakeString(path));
        ASSERT_TRUE(KvLibraryMappingStore(key, value));
    }
    // The handle is given the body's bytes and the section length is the body's full size, so the
    // section ends where the data does.
    static bool LoadSection(const std::string &body) {
        KvMemoryIoHandle handle(body.data(), body.size());
        return KvCapsuleLoadModuleSection(uint32_t(body.size()), &handle);
    }
    // Returns the bytecode as a string built from a byte range, which keeps any zero bytes in it.
    static std::string Assembled(const char *text) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(KvModuleAssemble(text, "case.hma", bytes, error)) << error;
        return std::string(bytes.begin(), bytes.end());
    }
    // Keeps two outcomes apart: "<not loaded>" when the module or its folder cannot be looked up,
    // and an empty string when the module is loaded but has no mapping.
    static std::string ResourceFolder() {
        KvScriptModuleRef module = nullptr;
        KvStringRef folder = nullptr;
        if (!KvScriptLookupModule(KvNAME("test.packed"), module) || !KvExtensionGetResourcePath(module, folder))
            return "<not loaded>";
        return Utf8(folder);
    }
};

TEST_F(CapsuleModuleSection, DotSlashResourcesAreInTheEngineFolder) {
    // The mapping's name is in capitals while the module's is not, so this also checks that the
    // lookup ignores case. The "./" gives way to the engine's folder: "./packed/res" becomes
    // "/opt/halvex/bin/packed/res".
    Map("TEST.PACKED/resources", "./packed/res");
    ASSERT_TRUE(LoadSection(Assembled(kPacked))) << ResultText();
    EXPECT_EQ(ResourceFolder(), "/opt/halvex/bin/packed/res");
}

TEST_F(CapsuleModuleSection, OtherMappingsAreTheFolderItself) {
    Map("test.packed/resources", "/srv/packed");
    ASSERT_TRUE(LoadSection(Assembled(kPacked))) << ResultText();
    EXPECT_EQ(ResourceFolder(), "/srv/packed");
}

TEST_F(CapsuleModuleSection, WithoutAMappingThereIsNoFolder) {
    ASSERT_TRUE(LoadSection(Assembled(kPacked))) << ResultText();
    EXPECT_EQ(ResourceFolder(), "");
}

TEST_F(CapsuleModuleSection, FailuresGiveTheirTexts) {
    struct Row {
        const char *what;
        std::string body;
        const char *result;
    };
    // "test.ab" begins with "test.a" but not with "test.a.", so it shows that the dot is part of
    // the check. The bare header gives its length of 4 because a string made from the literal
    // alone would stop at the zero byte.
    const std::vector<Row> rows = {
        {"a main module that is not usable",
         Assembled("module test.lonely kind library\n  use test.nowhere\nend module\n"),
         "test.lonely not usable - dependent module not found test.nowhere"},
        {"a support module without the dot",
         Assembled("module test.a kind library\nend module\nmodule test.ab\nend module\n"),
         "failed to load modules: support modules' names did not begin with 'test.a'"},
        {"a bare header", std::string("OX\x02\x00", 4), "error reading module"},
        {"three bytes: the reader leaves no error", "OX\x02", "out of memory"},
        {"an unknown builtin name", "com.example.nothing", "out of memory"},
    };
    // The rows run one after another in the same engine with no reset between them, so a failed
    // load must leave nothing that changes the next row's text.
    for (const Row &row : rows) {
        EXPECT_FALSE(LoadSection(row.body)) << row.what;
        EXPECT_EQ(ResultText(), row.result) << row.what;
    }
    // No failed section may leave a module behind, so the list is empty after all the rows. The
    // caller owns the list and releases it.
    KvProperListRef names = nullptr;
    ASSERT_TRUE(KvExtensionListLoaded(names));
    EXPECT_EQ(KvProperListGetLength(names), 0u);
    KvValueRelease(names);
}

} // namespace
