// The system and date modules' handlers, under each player's record.
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/kv_system.h"
#include "foundation/platform_record.h"
#include "modules/library/system_handlers.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

// Installs a player's record for one test; halvex-mac's comes back after.
class RecordScope {
public:
    // The record is global state, so it affects every handler called until the scope ends.
    explicit RecordScope(const KvPlatformRecord &record) { KvPlatformRecordInstall(record); }
    // Always installs the mac record, whichever was in place before. Scopes should therefore
    // follow one another and not nest, or the end of the inner one would leave mac in force for
    // the rest of the outer.
    ~RecordScope() { KvPlatformRecordInstall(kKvPlatformRecordMac); }
};

// Sets TZ for one test and puts the old one back.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone) {
        const char *old = getenv("TZ");
        // Remembers whether TZ was set at all, since an unset TZ and an empty one are different
        // settings to restore.
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        // The old value was copied first, because changing the environment may invalidate the
        // pointer that getenv returned.
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; localtime_r is not bound to do so by itself.
        tzset();
    }
    ~TimeZoneScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        // Needed after either branch, or later tests would go on using this test's zone.
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

class SystemHandlers : public HandlerTest {};

TEST_F(SystemHandlers, TheOperatingSystemComesFromThePlayersRecord) {
    struct {
        const KvPlatformRecord &record;
        const char *name;
    } cases[] = {{kKvPlatformRecordMac, "mac"}, {kKvPlatformRecordWin, "windows"}};
    for (const auto &row : cases) {
        // Lives for one pass, so each row runs under its own record and mac is back before the
        // next row installs another.
        RecordScope scope(row.record);
        KvAutoString name;
        KvSystemExecGetOperatingSystem(name.OutRef());
        ASSERT_TRUE(name);
        EXPECT_EQ(row.name, AsciiOf(name));
        KvAutoString architecture;
        KvSystemExecGetArchitecture(architecture.OutRef());
        ASSERT_TRUE(architecture);
        // The architecture is the same under both records, unlike the name.
        EXPECT_EQ("x86_64", AsciiOf(architecture));
    }
}

TEST_F(SystemHandlers, TheCommandLineIsWhatStartUpStored) {
    ASSERT_TRUE(KvSCommandLineSetName(Text("halvex-mac")));
    KvAutoProperList stored = ListOf({Text("-ui"), Text("stack file.kv")});
    ASSERT_TRUE(KvSCommandLineSetArguments(stored));
    KvAutoString name;
    KvSystemExecGetCommandName(name.OutRef());
    ASSERT_TRUE(name);
    EXPECT_EQ("halvex-mac", AsciiOf(name));
    KvAutoProperList arguments;
    KvSystemExecGetCommandArguments(arguments.OutRef());
    ASSERT_TRUE(arguments);
    // Compares the contents, so the handler may return either the stored list or a copy.
    EXPECT_TRUE(KvProperListIsEqualTo(stored, arguments));
}

TEST_F(SystemHandlers, TheLastSystemErrorIsReadAndReset) {
    // Set directly, with no library call before the handler reads it that could change errno.
    errno = ENOENT;
    uint32_t code = 0;
    KvSystemEvalErrorCode(code);
    EXPECT_EQ(uint32_t(ENOENT), code);
    KvAutoString description;
    KvSystemEvalErrorDescription(description.OutRef());
    ASSERT_TRUE(description);
    // The C library's own message for ENOENT.
    EXPECT_EQ("No such file or directory", AsciiOf(description));

    KvSErrorReset();
    KvSystemEvalErrorCode(code);
    // After the reset the code is 0 and the description is empty, not a message saying that all
    // went well.
    EXPECT_EQ(0u, code);
    KvSystemEvalErrorDescription(description.OutRef());
    ASSERT_TRUE(description);
    EXPECT_EQ("", AsciiOf(description));
}

class DateHandlers : public HandlerTest {};

std::vector<int32_t> Fields(KvProperListRef list) {
    std::vector<int32_t> fields;
    for (uint32_t i = 0; i < KvProperListGetLength(list); i++) {
        // The cast is unchecked: every element must be a number, and the next line then requires
        // it to be an integer.
        auto number = static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, i));
        EXPECT_TRUE(KvNumberIsInteger(number));
        fields.push_back(KvNumberFetchAsInteger(number));
    }
    return fields;
}

std::vector<int32_t> Expected(time_t when, bool local, int32_t offset) {
    tm broken = {};
    if (local)
        localtime_r(&when, &broken);
    else
        gmtime_r(&when, &broken);
    // A tm counts years from 1900 and months from 0, so February 2024 is stored as 124 and 1 and
    // becomes 2024 and 2. The offset is passed through as given, because each player states it
    // differently.
    return {broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday, broken.tm_hour,
            broken.tm_min,         broken.tm_sec,     offset};
}

// The list read between two clock readings matches one of them.
void ExpectDate(void (*handler)(KvProperListRef &), bool local, int32_t offset) {
    // The clock may tick to the next second while the handler runs, so readings are taken on both
    // sides of the call.
    time_t before = time(nullptr);
    KvAutoProperList list;
    handler(list.OutRef());
    time_t after = time(nullptr);
    ASSERT_TRUE(list);
    // Must stop the test on a wrong length, since the failure message below reads all seven
    // fields.
    ASSERT_EQ(7u, KvProperListGetLength(list));
    std::vector<int32_t> fields = Fields(list);
    EXPECT_TRUE(fields == Expected(before, local, offset) || fields == Expected(after, local, offset))
        << fields[0] << "-" << fields[1] << "-" << fields[2] << " " << fields[3] << ":" << fields[4] << ":"
        << fields[5] << " " << fields[6];
}

TEST_F(DateHandlers, TheLocalOffsetFollowsEachPlayersConvention) {
    // In a POSIX TZ value the sign is reversed: -5:30 means east of Greenwich. Five and a half
    // hours are 5 * 3600 + 30 * 60 = 19800 seconds.
    TimeZoneScope zone("XST-5:30");
    {
        RecordScope scope(kKvPlatformRecordMac);
        ExpectDate(KvDateExecGetLocalDate, true, 19800);
    }
    {
        RecordScope scope(kKvPlatformRecordWin);
        // The same zone with the sign turned round: here east is negative.
        ExpectDate(KvDateExecGetLocalDate, true, -19800);
    }
    ExpectDate(KvDateExecGetUniversalDate, false, 0);
}

TEST_F(DateHandlers, DaylightSavingCountsOnlyInTheMacOffset) {
    // Daylight saving all year round: one hour more east, the bias unchanged.
    TimeZoneScope zone("XST-5:30XDT-6:30,J1/0,J365/23:59:59");
    {
        RecordScope scope(kKvPlatformRecordMac);
        // Daylight time is 6:30 east, so the offset is 6 * 3600 + 30 * 60 = 23400.
        ExpectDate(KvDateExecGetLocalDate, true, 23400);
    }
    {
        RecordScope scope(kKvPlatformRecordWin);
        // The offset stays at the standard 5:30, while the hour and the other clock fields still
        // include daylight saving, as localtime_r gives them.
        ExpectDate(KvDateExecGetLocalDate, true, -19800);
    }
}

TEST_F(DateHandlers, UniversalTimeFollowsTheClockWhateverTheZone) {
    // One zone at Greenwich, one east and one west of it. A zone leaking into the result would be
    // off by 19800 or 32400 seconds, far beyond the tolerance below.
    for (const char *zone : {"UTC0", "XST-5:30", "YST+9"}) {
        SCOPED_TRACE(zone);
        TimeZoneScope scope(zone);
        double first = 0;
        KvDateExecGetUniversalTime(first);
        // time() gives whole seconds while the handler's result may carry a fraction, hence a
        // tolerance of one second.
        EXPECT_LE(std::fabs(first - double(time(nullptr))), 1.0);
        double previous = first;
        for (int i = 0; i < 100; i++) {
            double next = 0;
            KvDateExecGetUniversalTime(next);
            // Two readings may be equal when the clock has not moved between them, but none may go
            // back.
            EXPECT_GE(next, previous);
            previous = next;
        }
        ExpectDate(KvDateExecGetUniversalDate, false, 0);
    }
}

} // namespace
