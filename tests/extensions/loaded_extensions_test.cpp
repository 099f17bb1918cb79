// The engine's list of loaded extensions from the inside: resource folders,
// what keeps an extension in use, a library unloaded while a dependent
// module still calls it, and a start, load and finish that leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "modules/extensions/library_calls.h"
#include "modules/extensions/loaded_extensions.h"
#include "modules/kv_script.h"
#include "tests/support/engine_system_support.h"
#include "tools/module/module_text.h"

namespace {

// Loads small assembled modules as extensions and checks what loading, unloading, library calls
// and finishing leave in the engine's list. The texts give a base library, a dependent that calls
// into it, and a widget. Load and Unload work through the fixture's context and return its result
// as text: empty for success, otherwise the error, so a case simply compares strings. The list and
// the loaded modules are shared by the process, which is why the fixture starts and finishes both
// systems around each case.
const char kBase[] = R"(
module test.base kind library
  type any is foreign "KvAnyTypeInfo"
  export handler baseValue() returns any
    LoadConstant r0, "from the base"
    Return r0
  end handler
end module
)";

// Its handler only passes on what baseValue returns, so the answer "from the base" proves that the
// base module's code still ran.
const char kDependent[] = R"(
module test.dependent kind library
  use test.base
  import handler baseValue from test.base
  type any is foreign "KvAnyTypeInfo"
  export handler dependentValue() returns any
    Call baseValue, r0
    Return r0
  end handler
end module
)";

const char kWidget[] = R"(
module test.gadget kind widget
end module
)";

class LoadedExtensions : public ::testing::Test {
protected:
    void SetUp() override {
        // The script system comes up before the extension list and goes down after it, because the
        // list holds modules that belong to the script system.
        ASSERT_TRUE(KvScriptInitialize());
        ASSERT_TRUE(KvExtensionsInitialize());
        KvExecutionContextInit(m_context, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        KvExtensionsFinalize();
        // Checked between the two finalizers: the extension list must have let go of its modules
        // while the script system is still there to be asked.
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr) << "every module went with its extension";
        KvScriptFinalize();
        KvEngineResultClear();
    }

    // Loads the text's modules as one extension; the result's text.
    std::string Load(const char *text, const char *resourceFolder = nullptr) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(KvModuleAssemble(text, "case.hma", bytes, error)) << error;
        KvAutoData data;
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        KvAutoString folder(resourceFolder != nullptr ? MakeString(resourceFolder) : nullptr);
        // The outcome is read from the result text, so a failed load shows up as a message in the
        // calling case.
        KvExtensionLoadFromData(m_context, data, folder);
        return ResultText();
    }
    std::string Unload(const char *name) {
        KvAutoString text(MakeString(name));
        KvExtensionUnload(m_context, text);
        return ResultText();
    }
    // Callers don't release what they get; a case that needs its own hold on the module retains it
    // explicitly.
    static KvScriptModuleRef Module(const char *name) {
        KvScriptModuleRef module = nullptr;
        EXPECT_TRUE(KvScriptLookupModule(KvNAME(name), module)) << name;
        return module;
    }

    KvExecutionContext m_context{};
};

TEST_F(LoadedExtensions, ResourceFoldersByModule) {
    ASSERT_EQ(Load(kBase, "/tmp/./resources"), "");
    ASSERT_EQ(Load(kWidget), "");
    KvStringRef folder = nullptr;
    ASSERT_TRUE(KvExtensionGetResourcePath(Module("test.base"), folder));
    EXPECT_EQ(Utf8(folder), "/tmp/resources") << "the full path";
    ASSERT_TRUE(KvExtensionGetResourcePath(Module("test.gadget"), folder));
    EXPECT_EQ(Utf8(folder), "") << "none recorded";

    KvScriptModuleRef gadget = Module("test.gadget");
    // This extra count stands for any outside user of the module. Unload refuses while it is held
    // and succeeds as soon as it is given back.
    KvScriptRetainModule(gadget);
    ASSERT_EQ(Unload("test.gadget"), "module in use") << "held here";
    KvScriptReleaseModule(gadget);
    ASSERT_EQ(Unload("test.gadget"), "");
    EXPECT_FALSE(KvExtensionGetResourcePath(gadget, folder)) << "not loaded";
}

TEST_F(LoadedExtensions, AWidgetWhoseInstanceIsHeldIsInUse) {
    ASSERT_EQ(Load(kWidget), "");
    KvScriptInstanceRef instance = nullptr;
    // The instance alone keeps the widget in use here; the case takes no count on the module
    // itself. The capitals in the unload below also show that names are matched without case.
    ASSERT_TRUE(KvScriptCreateInstanceOfModule(Module("test.gadget"), instance));
    EXPECT_EQ(Unload("TEST.GADGET"), "module in use");
    KvScriptReleaseInstance(instance);
    EXPECT_EQ(Unload("TEST.GADGET"), "");
    EXPECT_EQ(Unload("test.gadget"), "module not loaded");
}

TEST_F(LoadedExtensions, ALibraryADependentHoldsStillAnswersThroughIt) {
    ASSERT_EQ(Load(kBase), "");
    ASSERT_EQ(Load(kDependent), "");
    // Two extensions are loaded and the one that is depended on goes first, so the list drops from
    // 2 to 1 while the dependent keeps the base module's code alive.
    ASSERT_EQ(Unload("test.base"), "") << "only the library's own count is checked";
    KvProperListRef names = nullptr;
    ASSERT_TRUE(KvExtensionListLoaded(names));
    EXPECT_EQ(KvProperListGetLength(names), 1u);
    KvValueRelease(names);

    // The unloaded library no longer offers its handler to scripts, although the dependent can
    // still call it.
    EXPECT_EQ(KvExtensionHandleLibraryCall(KvNAME("baseValue"), nullptr), kKvEngineStatusNotHandled);
    EXPECT_EQ(KvExtensionHandleLibraryCall(KvNAME("DependentValue"), nullptr), kKvEngineStatusNormal);
    EXPECT_EQ(ResultText(), "from the base");
}

TEST_F(LoadedExtensions, StartLoadAndFinishLeaveNothing) {
    ASSERT_EQ(Load(kBase, "/tmp"), "");
    ASSERT_EQ(Load(kDependent), "");
    ASSERT_EQ(Load(kWidget), "");
    EXPECT_EQ(KvExtensionHandleLibraryCall(KvNAME("dependentValue"), nullptr), kKvEngineStatusNormal);
    // Finishes with three extensions still loaded, one depending on another, so finalizing alone
    // has to release them all.
    KvExtensionsFinalize();
    EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
    // The restart also gives the finalize in TearDown a matching start.
    ASSERT_TRUE(KvExtensionsInitialize());
    KvProperListRef names = nullptr;
    ASSERT_TRUE(KvExtensionListLoaded(names));
    EXPECT_EQ(KvProperListGetLength(names), 0u) << "a new start is empty";
    KvValueRelease(names);
    EXPECT_EQ(KvExtensionHandleLibraryCall(KvNAME("dependentValue"), nullptr), kKvEngineStatusNotHandled);
}

} // namespace
