// Fibers and the locale texts of the stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/windows/standin/win_fibers.h"
#include "platform/windows/standin/win_locale.h"

namespace {

// Holds the test thread's own fiber for Worker's way back, so it must be set before the first
// switch to a worker.
LPVOID s_main;
int s_steps;

// Deep enough to use real stack: the fiber's stack holds it.
int Recurse(int depth) {
    // The volatile write keeps each frame real: 1001 calls of 256 bytes or more pass 256,000
    // bytes, above the 65536 first asked for but inside the 1 MiB reserve.
    volatile char frame[256];
    frame[0] = char(depth);
    return depth == 0 ? frame[0] : Recurse(depth - 1) + 1;
}

// Loops forever because a fiber procedure that returns ends its thread on Windows. Each switch
// back in resumes after SwitchToFiber with the locals intact.
void Worker(LPVOID parameter) {
    for (;;) {
        // Recurse(1000) gives 1000, so a turn adds just the parameter's value; three turns with 2
        // make 6.
        s_steps += *static_cast<int *>(parameter) + Recurse(1000) - 1000;
        SwitchToFiber(s_main);
    }
}

} // namespace

TEST(StandinFibers, SwitchBackAndForthThenDelete) {
    s_main = ConvertThreadToFiber(nullptr);
    ASSERT_NE(s_main, nullptr);
    EXPECT_EQ(ConvertThreadToFiber(nullptr), s_main);
    int increment = 2;
    LPVOID worker = CreateFiberEx(65536, 1 << 20, 0, Worker, &increment);
    ASSERT_NE(worker, nullptr);
    s_steps = 0;
    for (int pass = 0; pass < 3; pass++)
        SwitchToFiber(worker);
    EXPECT_EQ(s_steps, 6);
    EXPECT_EQ(GetCurrentFiber(), s_main);
    DeleteFiber(worker);
}

TEST(StandinFibers, ReservesBeyondTheLimitAreRefused) {
    KvStandinSetFiberReserveLimit(4 << 20);
    // Worker would read through the null parameter, so these fibers are created but never switched
    // to.
    EXPECT_EQ(CreateFiberEx(65536, 8 << 20, 0, Worker, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // A reserve equal to the limit is still accepted.
    LPVOID fits = CreateFiberEx(65536, 4 << 20, 0, Worker, nullptr);
    EXPECT_NE(fits, nullptr);
    DeleteFiber(fits);
    KvStandinSetFiberReserveLimit(size_t(1) << 30);
}

TEST(StandinLocale, CLocaleGivesUsEnglish) {
    setenv("LC_ALL", "C", 1);
    // Day names count from Monday and months from January, so + 6 is Sunday and + 8 is September.
    struct Case {
        LCTYPE item;
        const char16_t *text;
    } cases[] = {
        {LOCALE_SDAYNAME1 + 6, u"Sunday"},      {LOCALE_SABBREVDAYNAME1, u"Mon"},
        {LOCALE_SMONTHNAME1 + 11, u"December"}, {LOCALE_SABBREVMONTHNAME1 + 8, u"Sep"},
        {LOCALE_SSHORTDATE, u"M/d/yyyy"},       {LOCALE_SLONGDATE, u"dddd, MMMM d, yyyy"},
        {LOCALE_STIMEFORMAT, u"h:mm:ss tt"},    {LOCALE_SSHORTTIME, u"h:mm tt"},
        {LOCALE_S1159, u"AM"},                  {LOCALE_S2359, u"PM"},
    };
    for (const Case &c : cases) {
        WCHAR buffer[64];
        // A null buffer of size 0 asks for the length, terminator included: "Mon" gives 4.
        int size = GetLocaleInfoW(LOCALE_USER_DEFAULT, c.item, nullptr, 0);
        ASSERT_EQ(size, int(std::u16string(c.text).size()) + 1);
        ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, c.item, buffer, size), size);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    unsetenv("LC_ALL");
}

TEST(StandinLocale, OtherLocalesComeFromIcuInWindowsLetters) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    WCHAR buffer[64];
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + 2, buffer, 64), 0);
    EXPECT_EQ(std::u16string(buffer), u"M\u00e4rz");
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME1, buffer, 64), 0);
    EXPECT_EQ(std::u16string(buffer), u"Montag");
    // 1031 is 0x0407, German in Germany; the 1033 of the C locale is 0x0409, US English.
    EXPECT_EQ(GetUserDefaultLCID(), 1031u);
    unsetenv("LC_ALL");
    EXPECT_EQ(KvStandinWindowsPatternFromIcu(u"EEEE, d. MMMM y"), u"dddd, d. MMMM yyyy");
    EXPECT_EQ(KvStandinWindowsPatternFromIcu(u"h:mm:ss a"), u"h:mm:ss tt");
    EXPECT_EQ(KvStandinWindowsPatternFromIcu(u"dd.MM.yy 'um' HH:mm"), u"dd.MM.yy 'um' HH:mm");
}

TEST(StandinLocale, VersionAndCodePages) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    // Five DWORDs make 20 bytes and the 128-character service pack text brings them to 148.
    EXPECT_EQ(sizeof info, 148u);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetConsoleOutputCP(), 65001u);
}
