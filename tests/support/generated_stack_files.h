// A suite over the stack files the fixture generator (tests/fixtures/
// make_stack_files.py) writes into a fresh folder once per suite: load them
// through the stack-file frame, save them back and compare bytes. Suites
// including it get HALVEX_TEST_PYTHON and HALVEX_TEST_FIXTURE_FOLDER from
// tests/CMakeLists.txt.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_services.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/script_object_support.h"

class GeneratedStackFilesTest : public ObjectModelTest {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/halvex-stack-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_stack_files.py' '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        KvStackServicesInstall();
        g_dispatcher = new KvDispatcher();
    }
    void TearDown() override {
        for (KvObject *stack : m_loaded)
            g_stackFileStacks->destroyStack(stack);
        delete g_dispatcher;
        g_dispatcher = nullptr;
        KvStackServicesRemove();
        ObjectModelTest::TearDown();
    }

    static std::string FixtureFolder() { return HALVEX_TEST_FIXTURE_FOLDER; }
    static std::string Path(const std::string &name) { return s_folder + "/" + name; }

    // Reads the bytes through the stack-file frame; null with the error text.
    KvStack *LoadBytes(const std::string &bytes, std::string *r_error = nullptr) {
        KvIoHandle *handle = KvIoHandleCreateForReading(bytes.data(), bytes.size());
        KvObject *stack = nullptr;
        const char *error = "";
        KvStackFileReadResult result = KvStackFileReadBinary(handle, nullptr, nullptr, stack, error);
        KvIoHandleClose(handle);
        if (r_error != nullptr)
            *r_error = result == kKvStackFileReadStack ? "" : error;
        if (result != kKvStackFileReadStack)
            return nullptr;
        m_loaded.push_back(stack);
        return static_cast<KvStack *>(stack);
    }
    // A generated file by name.
    KvStack *Load(const std::string &name, std::string *r_error = nullptr) {
        return LoadBytes(ReadFile(Path(name)), r_error);
    }

    // The bytes of the stack saved as a file of that version.
    static std::string Save(KvStack *stack, uint32_t version) {
        std::string target = Path("saved.kvb");
        KvAutoString path(MakeString(target));
        if (KvStackFileSaveBinary(stack, path, version) != kKvIoStatusNormal)
            return "<save failed: " + ResultText() + ">";
        return ReadFile(target);
    }

    // The generated files "<prefix>cut_*" (as many as expected) and every
    // prefix of the whole file from the first record's head fail as
    // corrupted, without a crash or a leak.
    void ExpectCutRecordsFail(const std::string &prefix, size_t expectedCutFiles, const std::string &wholeFile,
                              const std::string &recordHead) {
        std::vector<std::string> names;
        DIR *folder = opendir(s_folder.c_str());
        ASSERT_NE(folder, nullptr);
        while (dirent *entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix + "cut_", 0) == 0)
                names.push_back(name);
        }
        closedir(folder);
        EXPECT_EQ(names.size(), expectedCutFiles);
        for (const std::string &name : names) {
            SCOPED_TRACE(name);
            std::string error;
            EXPECT_EQ(Load(name, &error), nullptr);
            EXPECT_EQ(error, kKvStackErrorCorrupted);
        }
        std::string whole = ReadFile(Path(wholeFile));
        size_t start = whole.find(recordHead);
        ASSERT_NE(start, std::string::npos);
        for (size_t length = start; length < whole.size(); length++)
            EXPECT_EQ(LoadBytes(whole.substr(0, length)), nullptr) << length;
    }

    static std::string Name(KvObject *object) { return TextOf(KvNameGetString(object->getName())); }

    std::vector<KvObject *> m_loaded;
    static inline std::string s_folder;
};
