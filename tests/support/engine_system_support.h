// Helpers for the engine's system-boundary suites: the system interface
// started once per process without a user interface, the engine result as
// text, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "foundation/kv_number.h"
#include "tests/support/system_test_support.h"
#include "tests/support/test_file_selection.h"

class EngineSystemEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_noUi = true;
        KvAutoString path(MakeString("/opt/halvex/bin/halvex-mac"));
        KvSystemGlobalSetString(g_enginePath, path);
        KvAutoString folder(MakeString("/opt/halvex/bin"));
        KvSystemGlobalSetString(g_engineFolder, folder);
        KvSysInitialize();
    }
    void TearDown() override {
        KvSysKillAllProcesses();
        KvSysFinalize();
        KvEngineResultClear();
        for (KvStringRef *global : {&g_enginePath, &g_engineFolder, &g_shellCommand, &g_serialControlString})
            KvSystemGlobalSetString(*global, nullptr);
    }
};

// Started in the processes that run the including file's tests.
[[maybe_unused]] static const bool kEngineSystemEnvironment = TestAtFileStart(__BASE_FILE__, [] {
    ::testing::AddGlobalTestEnvironment(new EngineSystemEnvironment);
});

// The result as text: "" when none, numbers in their integer form.
inline std::string ResultText(void) {
    KvValueRef result = KvEngineResultGet();
    if (result == nullptr)
        return "";
    if (KvValueGetTypeCode(result) == kKvValueTypeCodeNumber)
        return std::to_string(KvNumberFetchAsInteger(static_cast<KvNumberRef>(result)));
    if (KvValueGetTypeCode(result) == kKvValueTypeCodeString)
        return Utf8(static_cast<KvStringRef>(result));
    return "<other>";
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
