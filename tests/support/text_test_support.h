// Helpers for the text suites: string holders, construction from literals in
// either storage form, reading a string back as UTF-16, and running a test
// under the other player's platform record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/platform_record.h"

namespace text_test {

using Str = KvAutoString;

// Native text from bytes in the native set.
inline Str Native(const std::string &bytes) {
    Str string;
    EXPECT_TRUE(KvStringCreateWithNativeChars(bytes.data(), uint32_t(bytes.size()), string.OutRef()));
    return string;
}

// Native storage when every unit allows it, else UTF-16.
inline Str Chars(const std::u16string &units) {
    Str string;
    EXPECT_TRUE(KvStringCreateWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

// Always UTF-16 storage.
inline Str Unicode(const std::u16string &units) {
    Str string;
    EXPECT_TRUE(KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

inline Str MutableOf(KvStringRef source) {
    Str string;
    EXPECT_TRUE(KvStringMutableCopy(source, string.OutRef()));
    return string;
}

inline std::u16string Text(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, 0xFFFFFFFFu}, units.data());
    return units;
}

// Printable form of UTF-16 text for test traces: ASCII as is, the rest as
// \uXXXX escapes.
inline std::string Show(const std::u16string &units) {
    std::string shown;
    for (char16_t unit : units) {
        if (unit >= 0x20 && unit < 0x7F) {
            shown += char(unit);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04X", unsigned(unit));
            shown += escape;
        }
    }
    return shown;
}

// Restarts the foundation on the given player's record for one scope.
class PlayerScope {
public:
    explicit PlayerScope(const KvPlatformRecord &record) { Restart(record); }
    ~PlayerScope() { Restart(kKvPlatformRecordMac); }
    PlayerScope(const PlayerScope &) = delete;
    PlayerScope &operator=(const PlayerScope &) = delete;

private:
    static void Restart(const KvPlatformRecord &record) {
        KvFinalize();
        KvPlatformRecordInstall(record);
        EXPECT_TRUE(KvInitialize());
    }
};

} // namespace text_test
