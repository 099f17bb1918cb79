// The Apple Event Manager stand-in between players: the socket and its
// folder, delivery in order with malformed messages dropped, sockets and
// folders of others never used, and the send's wait for a reply that never
// comes, on a shortened deadline.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "platform/macos/engine/mac_apple_events.h"
#include "platform/macos/standin/ae_standin.h"
#include "tests/support/system_test_support.h"

namespace {

// The listener thread outlives the cases and may still deliver at exit:
// what it touches is never destroyed.
std::mutex &s_lock = *new std::mutex;
// Signalled by Record after each text it stores, and waited on in WaitForTexts; both hold s_lock.
std::condition_variable &s_arrived = *new std::condition_variable;
// Grows over all the cases and is never emptied, so a case has to count from the size it finds at
// its start.
std::vector<std::string> &s_texts = *new std::vector<std::string>;
// PostNow hands this to each arriving event as its cancel argument; true means the event is
// dropped and gets no reply.
bool s_cancelAll = false;
// The time in seconds that TestClock reports. Only ClockScreen's wait moves it.
double s_now = 1000;

OSErr Record(const AppleEvent *event, AppleEvent *) {
    AEDesc text;
    std::string got = AEGetParamDesc(event, KvFourCC("----"), KvFourCC("utf8"), &text) == kAENoErr
                          ? std::string(text.data.begin(), text.data.end())
                          : "<none>";
    std::lock_guard<std::mutex> hold(s_lock);
    s_texts.push_back(got);
    s_arrived.notify_all();
    return kAENoErr;
}

// Runs what arrives on the listener's thread at once, or drops it.
void PostNow(void (*run)(void *, bool), void *context, bool) {
    run(context, s_cancelAll);
}

// False after ten seconds without enough texts. The condition is tested under the lock before
// waiting, so texts that came in earlier count too.
bool WaitForTexts(size_t count) {
    std::unique_lock<std::mutex> hold(s_lock);
    return s_arrived.wait_for(hold, std::chrono::seconds(10), [&] { return s_texts.size() >= count; });
}

// Valid only once SetUpTestSuite has set XDG_RUNTIME_DIR.
std::string Folder() {
    return std::string(getenv("XDG_RUNTIME_DIR")) + "/halvex-apple-events";
}

// One listener per process: every case shares it.
class AppleEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp puts the final name in place of the X's.
        char pattern[] = "/tmp/halvex-apple-events-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_runtime = pattern;
        // Has to come before the install, which makes the listener's socket in a folder below this
        // one.
        setenv("XDG_RUNTIME_DIR", pattern, 1);
        ASSERT_TRUE(AEInstallPreDispatch(Record, PostNow, "events-test"));
    }
    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + s_runtime + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // Finds this process by its listener name and packs its serial number as an address: four zero
    // bytes, then the process id with its high byte first, so id 0x1234 ends in 00 00 12 34. If
    // the name is not listed the descriptor returned is empty.
    static AEDesc Self() {
        ProcessSerialNumber process = {0, 0};
        while (GetNextProcess(&process) == kAENoErr) {
            ProcessInfoRec info;
            if (GetProcessInformation(&process, &info) == kAENoErr && info.processName == "events-test") {
                uint32_t pid = process.lowLongOfPSN;
                uint8_t bytes[8] = {0, 0, 0, 0, uint8_t(pid >> 24), uint8_t(pid >> 16), uint8_t(pid >> 8),
                                    uint8_t(pid)};
                AEDesc address;
                AECreateDesc(KvFourCC("psn "), bytes, 8, &address);
                return address;
            }
        }
        return AEDesc();
    }
    // Sends the text to this same process through the ordinary calls, asking for no reply, so it
    // returns without waiting for Record to run.
    static void Send(const std::string &text) {
        AEDesc address = Self();
        AppleEvent event;
        AECreateAppleEvent(KvFourCC("misc"), KvFourCC("dosc"), &address, kAutoGenerateReturnID, 0, &event);
        AEPutParamPtr(&event, KvFourCC("----"), KvFourCC("utf8"), text.data(), text.size());
        ASSERT_EQ(AESend(&event, kAENoReply), kAENoErr);
    }
    // Writes bytes straight to the listener's socket, past AESend, so that a message can be
    // malformed. Closing the socket ends the stream, which is how a message cut short shows
    // itself.
    static void SendRaw(const std::string &bytes) {
        std::string path = Folder() + "/events-test." + std::to_string(getpid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path.c_str());
        int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(descriptor);
    }
    static std::string s_runtime;
};

std::string AppleEvents::s_runtime;

TEST_F(AppleEvents, TheSocketIsThisUsersAloneAndFindsItsProcess) {
    struct stat info;
    ASSERT_EQ(stat(Folder().c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((Folder() + "/events-test." + std::to_string(getpid())).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Eight bytes mean that Self found the process; not finding it gives an empty descriptor.
    EXPECT_EQ(Self().data.size(), 8u);
}

TEST_F(AppleEvents, EventsArriveInOrderAndMalformedOnesAreDropped) {
    size_t before;
    {
        // Held only for the read. Record needs the same lock on the listener's thread, so keeping
        // it while sending would stop every delivery.
        std::lock_guard<std::mutex> hold(s_lock);
        before = s_texts.size();
    }
    Send("first");
    // The first four bytes give the length of the rest, high byte first: 8 covers HXAE, one flag
    // byte and xyz. The string's own length is passed as well, because the bytes contain zeros.
    SendRaw(std::string("\x00\x00\x00\x08HXAE\x02xyz", 12));   // an unknown flag
    // Announces 0x40, or 64, bytes and sends only 4 of them.
    SendRaw(std::string("\x00\x00\x00\x40" "HXAE", 8));         // cut short
    SendRaw(std::string("\x7F\xFF\xFF\xFF", 4));               // larger than any event
    SendRaw(std::string("\x00\x00\x00\x0DHXAE\x00\x00\x00\x00\x00\x00\x00\x00", 17)); // no class or id
    Send("second");
    ASSERT_TRUE(WaitForTexts(before + 2));
    std::lock_guard<std::mutex> hold(s_lock);
    // "second" was sent last, so a malformed message taken for an event would show as an extra
    // text or in the wrong place.
    ASSERT_EQ(s_texts.size(), before + 2);
    EXPECT_EQ(s_texts[before], "first");
    EXPECT_EQ(s_texts[before + 1], "second");
}

TEST_F(AppleEvents, SocketsAndFoldersOfOthersAreNeverUsed) {
    // A socket another user owns, of a process that runs.
    std::string fake = Folder() + "/Fake.1";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, fake.c_str());
    int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Only root can give the socket to another user. Otherwise it stays this user's own, its
    // process id 1 belongs to a running process, and the listing rightly shows it once.
    if (getuid() == 0)
        ASSERT_EQ(chown(fake.c_str(), 65534, 65534), 0);
    ProcessSerialNumber process = {0, 0};
    int found = 0;
    while (GetNextProcess(&process) == kAENoErr) {
        ProcessInfoRec info;
        if (GetProcessInformation(&process, &info) == kAENoErr && info.processName == "Fake")
            found++;
    }
    EXPECT_EQ(found, getuid() == 0 ? 0 : 1);
    close(descriptor);
    // Closing a bound socket leaves its file behind, and the name would stay in the folder the
    // other cases share.
    unlink(fake.c_str());

    // A folder others may enter lists nothing.
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    // The walk keeps its place in this variable, so zeros are needed to start it from the
    // beginning.
    process = {0, 0};
    EXPECT_EQ(GetNextProcess(&process), kAEProcNotFound);
    // The folder is shared, so with the wider mode the later cases would not find their own
    // process.
    ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
    process = {0, 0};
    EXPECT_EQ(GetNextProcess(&process), kAENoErr);
}

double TestClock() {
    return s_now;
}

// Each wait moves the clock on by its length.
class ClockScreen : public KvScreen {
public:
    ClockScreen() : KvScreen(TestClock) {}
    bool wait(double duration, bool, bool) override {
        waits++;
        s_now += duration;
        return false;
    }
    int waits = 0;
};

TEST_F(AppleEvents, ASendWhoseReplyNeverComesTimesOut) {
    ClockScreen screen;
    KvScreen *previous = g_screen;
    g_screen = &screen;
    // The event does reach this process, but PostNow cancels it, so the sender is left waiting.
    s_cancelAll = true;
    KvMacSetAppleEventReplyTimeout(2);
    // The program is named in capitals, while the listener is "events-test": the name is matched
    // without regard to case.
    KvAutoString message(MakeString("anything")), program(MakeString("EVENTS-TEST"));
    KvMacSendAppleEvent(message, program, nullptr, true);
    KvValueRef result = KvEngineResultGet();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(result)), "timeout");
    // The clock moves only inside wait, so two seconds spread over eight to ten waits make each
    // about 0.2 to 0.25 seconds, and no real time is spent.
    EXPECT_GE(screen.waits, 8);
    EXPECT_LE(screen.waits, 10);

    KvAutoString nobody(MakeString("nobody"));
    KvMacSendAppleEvent(message, nobody, nullptr, true);
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(KvEngineResultGet())), "no such program");
    KvMacSetAppleEventReplyTimeout(60);
    s_cancelAll = false;
    // The screen is a local of this test, so the global must stop pointing to it before the test
    // returns.
    g_screen = previous;
    KvEngineResultClear();
}

// Asks about the event being handled. A null keyword stays a null string, and then the number
// alone chooses the answer.
std::string Query(const char *keyword, uint16_t what) {
    KvAutoString key(keyword != nullptr ? MakeString(keyword) : nullptr), text;
    KvMacQueryAppleEvent(key, what, text.OutRef());
    return Utf8(text);
}

TEST_F(AppleEvents, TheEventBeingHandledAnswersByTypeAndKeyword) {
    EXPECT_EQ(Query(nullptr, 3), "No current Apple event");
    AEDesc address;
    AppleEvent event;
    AECreateAppleEvent(KvFourCC("abcd"), KvFourCC("efgh"), &address, 7, 0, &event);
    // Numbers in an event have their high byte first: FF FB is 65531, which as a signed 16-bit
    // value is 65531 - 65536 = -5.
    uint8_t minusFive[2] = {0xFF, 0xFB}, twelve[4] = {0, 0, 0, 12}, yes[1] = {1};
    double half = 2.5;
    uint64_t bits;
    memcpy(&bits, &half, 8);
    uint8_t real[8];
    // Takes the double's bits from the top, shifting by 56 for the first byte and by 0 for the
    // last, so the order does not depend on the host's.
    for (int index = 0; index < 8; index++)
        real[index] = uint8_t(bits >> (56 - 8 * index));
    AEPutParamPtr(&event, KvFourCC("shrt"), KvFourCC("shor"), minusFive, 2);
    AEPutParamPtr(&event, KvFourCC("kind"), KvFourCC("type"), "TEXT", 4);
    AEPutParamPtr(&event, KvFourCC("numb"), KvFourCC("magn"), twelve, 4);
    AEPutParamPtr(&event, KvFourCC("flag"), KvFourCC("bool"), yes, 1);
    AEPutParamPtr(&event, KvFourCC("real"), KvFourCC("doub"), real, 8);
    AEPutParamPtr(&event, KvFourCC("what"), KvFourCC("wxyz"), "?", 1);
    AEPutParamPtr(&event, KvFourCC("----"), KvFourCC("utf8"), "caf\xC3\xA9", 5);
    // No default stack here: the handler takes the event and answers
    // that nothing handled it.
    EXPECT_EQ(KvMacAppleEventHandler(&event, nullptr), errAEEventNotHandled);
    // Without a keyword, 2 gives the event's class, 3 its direct object, 4 its id and 6 its return
    // id, the 7 passed at creation. A double comes back padded on the left, and a type with no
    // conversion is named in the answer.
    struct Case {
        const char *keyword;
        uint16_t what;
        const char *text;
    } cases[] = {
        {"shrt", 3, "-5"},         {"kind", 3, "TEXT"},   {"numb", 3, "12"},     {"flag", 3, "true"},
        {"real", 3, "         2.5"}, {"what", 3, "unknown type wxyz"}, {"gone", 3, "not found"},
        {"keyevcl", 3, "abcd"},    {nullptr, 3, "caf\xC3\xA9"}, {nullptr, 2, "abcd"}, {nullptr, 4, "efgh"},
        {nullptr, 6, "7"},         {nullptr, 7, ""},      {nullptr, 9, "not found"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Query(c.keyword, c.what), c.text) << (c.keyword ? c.keyword : "none") << " " << c.what;

    // An 'odoc' answers its files, one a line.
    AppleEvent open;
    AECreateAppleEvent(KvFourCC("aevt"), KvFourCC("odoc"), &address, 8, 0, &open);
    AEDesc list, first, second;
    list.descriptorType = KvFourCC("list");
    AECreateDesc(KvFourCC("alis"), "/a/one.kv", 9, &first);
    AECreateDesc(KvFourCC("alis"), "/b/two.kv", 9, &second);
    list.items = {first, second};
    AEPutParamDesc(&open, KvFourCC("----"), &list);
    // Handling a second event replaces the first as the one that queries answer for.
    KvMacAppleEventHandler(&open, nullptr);
    EXPECT_EQ(Query(nullptr, 3), "/a/one.kv\n/b/two.kv");
}

} // namespace
