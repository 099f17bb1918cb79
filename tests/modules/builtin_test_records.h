// Builtin module records for the registry's tests: assembled from text,
// with natives that count their starts and stops.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_record.h"
#include "tools/module/module_text.h"

namespace builtin_test_records {

inline const uint8_t kDamaged[] = {'O', 'X', 2, 0, 0xff, 0xff};

inline int s_starts = 0;
inline int s_stops = 0;
inline bool Start() {
    ++s_starts;
    return true;
}
inline void Stop() {
    ++s_stops;
}

// The bytes live as long as the process: a record outlives every start.
inline KvScriptBuiltinModule Record(const std::string &text, bool (*start)(void) = nullptr,
                                    void (*stop)(void) = nullptr) {
    static std::deque<std::vector<uint8_t>> s_bytes;
    std::vector<uint8_t> &bytes = s_bytes.emplace_back();
    std::string error;
    EXPECT_TRUE(KvModuleAssemble(text, "record.hma", bytes, error)) << error;
    return {nullptr, nullptr, bytes.data(), bytes.size(), start, stop, nullptr, false};
}

// The loaded modules' names in list order, joined by spaces.
inline std::string Listed() {
    std::string names;
    for (KvScriptModuleRef at = KvScriptGetFirstLoadedModule(); at != nullptr; at = KvScriptGetNextLoadedModule(at))
        names += (names.empty() ? "" : " ") + KvStringToStdUtf8(KvNameGetString(KvScriptGetNameOfModule(at)));
    return names;
}

inline bool Usable(const KvScriptBuiltinModule &record) {
    return record.module != nullptr && (record.module->flags & kKvScriptModuleFlagUsable) != 0;
}

} // namespace builtin_test_records
