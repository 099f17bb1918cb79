// The socket layer under the script statements: the list and its poll, the
// service table and host:port texts, name look-ups through a resolver of
// the test's own (no test asks DNS), a full list, closing while a look-up
// or a blocking read runs, and the sockets' end at engine close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/engine_result.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/services/sockets/host_resolution.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/services/sockets/socket_open.h"
#include "engine/services/sockets/socket_readiness.h"
#include "foundation/kv_data.h"
#include "platform/macos/engine/mac_socket_select.h"
#include "tests/support/wait_test_support.h"

namespace {

// Each caller wraps the result in a KvAutoName, which takes care of the reference. A failed
// creation is reported and yields whatever the call left in the name.
KvNameRef Name(const std::string &text) {
    KvNameRef name = nullptr;
    EXPECT_TRUE(KvNameCreateAndRelease(MakeString(text), name));
    return name;
}

// Gives an empty text both when no result is set and when the result is not a string, so the
// tables can use an empty text for the cases that should report nothing.
std::string ResultText() {
    KvValueRef result = KvEngineResultGet();
    return result != nullptr && KvValueGetTypeCode(result) == kKvValueTypeCodeString
               ? Utf8(static_cast<KvStringRef>(result))
               : std::string();
}

std::string Dotted(const sockaddr_in &address) {
    char text[32];
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Names the test's resolver knows; "gated.test" answers only once the gate
// opens, so a test can act while the look-up runs.
struct FakeDns {
    // Guards the open flag, which the test changes on its thread while a look-up reads it on
    // another.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    // Counts look-ups that have their answer, failed ones included. It is atomic because tests
    // read it without taking the mutex.
    std::atomic<int> finished{0};

    // Holds back look-ups of gated.test that reach the gate from now on, so it has to be called
    // before the socket is opened.
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void release() {
        {
            // The flag changes under the mutex, so a look-up cannot test it, miss the notification
            // and then sleep for good. The notification itself needs no lock and is sent after the
            // block.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};
// Shared by all tests in this file and static, so a worker that outlives its test still finds the
// mutex and the gate. TearDown opens the gate for whoever left it closed.
FakeDns s_dns;

// The port stays 0. A text that is not a dotted address leaves the address itself at zero as well,
// which FakeResolveName uses to tell names from numbers.
sockaddr_in Address(const char *dotted) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &address.sin_addr);
    return address;
}

// Stands in for DNS and ignores the service and the socket type. Tried in turn are the gated name,
// a dotted address, which resolves to itself, and alpha.test with two addresses; anything else
// leaves the list empty and fails.
bool FakeResolveName(const char *host, const char *, int, std::vector<sockaddr_in> &r_addresses) {
    std::string name = host;
    if (name == "gated.test") {
        std::unique_lock<std::mutex> lock(s_dns.mutex);
        // The wait tests the flag before sleeping and after each wake-up, so an open gate costs
        // nothing and a spurious wake-up does not let the look-up through.
        s_dns.opened.wait(lock, [] { return s_dns.open; });
        r_addresses.push_back(Address("127.0.0.1"));
    } else if (Address(host).sin_addr.s_addr != 0) {
        r_addresses.push_back(Address(host));
    } else if (name == "alpha.test") {
        r_addresses.push_back(Address("10.0.0.1"));
        r_addresses.push_back(Address("10.0.0.2"));
    }
    // Counted before the function returns, so a test that sees the new count knows the answer
    // exists but not yet that it has been handed over.
    s_dns.finished++;
    return !r_addresses.empty();
}

// Gives the same name for any address, so a test through it shows that the resolver was asked, not
// which address it was given.
bool FakeAddressToName(const sockaddr_in &, std::string &r_name) {
    r_name = "alpha.test";
    return true;
}

const KvNetworkResolver kFakeResolver = {FakeResolveName, FakeAddressToName};

class SocketsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvPredefinedNamesInitialize()); }
    static void TearDownTestSuite() { KvPredefinedNamesFinalize(); }
    // The screen has to exist before the sockets are used, since waits run through it and messages
    // are collected in it. Clearing the result keeps a text from an earlier test out of this one.
    void SetUp() override {
        screen = new KvScreen();
        g_screen = screen;
        KvNetworkSetResolver(&kFakeResolver);
        KvMacSocketSelectInstall();
        KvExecutionContextInit(context, &owner, nullptr, nullptr);
        KvEngineResultClear();
    }
    // The sockets go first, while the screen and the owner still exist; then the readiness source
    // and the resolver are taken out. The gate is opened so that no look-up stays blocked after a
    // test that ended early, and the screen goes last.
    void TearDown() override {
        KvSocketsFinalize();
        KvSocketsSetReadiness(nullptr);
        KvNetworkSetResolver(nullptr);
        s_dns.release();
        closeScreen();
        KvEngineResultClear();
    }
    // May be called twice: a test can close the screen itself, and TearDown then finds nothing to
    // do. The global pointer is cleared before the deletion, so it does not point at a screen
    // being destroyed.
    void closeScreen() {
        if (screen == nullptr)
            return;
        g_screen = nullptr;
        delete screen;
        screen = nullptr;
    }
    // Runs the engine's wait until the condition holds (at most 5 s).
    template <typename Condition>
    bool waitFor(Condition condition) {
        // The condition is tested on this thread between short waits, so it can read sockets and
        // messages without a lock while the engine is not running. A condition that already holds
        // returns true without running the engine at all.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            screen->wait(0.05, false, true);
        }
        return true;
    }
    // Copies the names and leaves the list untouched, so messages add up over a test; one that
    // wants to look at a single step has to clear the list first.
    std::vector<std::string> pendingMessages() {
        std::vector<std::string> names;
        KvPendingMessageList &messages = screen->getPendingMessages();
        for (uint32_t index = 0; index < messages.count(); index++)
            names.push_back(Utf8(KvNameGetString(messages.at(index).message)));
        return names;
    }

    ScopedPollingSystem polling;
    KvScreen *screen = nullptr;
    // A member of the fixture, so it is destroyed after TearDown has finalized the sockets that
    // name it as their owner.
    RecordingObject owner;
    KvExecutionContext context{};
};

// The host may be empty as long as a port follows, as in :80, while a colon with nothing after it
// is an error. Service names are matched by exact case, so https gives 443 and HTTPS fails;
// numbers must fit a port, which rules out 99999 and -1.
TEST_F(SocketsTest, ServiceNamesAndHostPortTexts) {
    struct Case {
        const char *text;
        bool parses;
        const char *host;
        bool hasPort;
        uint16_t port;
        const char *result;
    } cases[] = {
        {"example", true, "example", false, 0, ""},
        {"example:https", true, "example", true, 443, ""},
        {"example:swat", true, "example", true, 901, ""},
        {"example:echo", true, "example", true, 7, ""},
        {"example:8080", true, "example", true, 8080, ""},
        {":80", true, "", true, 80, ""},
        {"example:HTTPS", false, "", false, 0, "not a valid port"},
        {"example:99999", false, "", false, 0, "not a valid port"},
        {"example:-1", false, "", false, 0, "not a valid port"},
        {"example:", false, "", false, 0, "not a valid port"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, the error text of one case would still be there when the next one is
        // checked.
        KvEngineResultClear();
        std::string host;
        bool hasPort = false;
        uint16_t port = 0;
        ASSERT_EQ(KvNetworkParseHostPort(c.text, host, hasPort, port), c.parses);
        EXPECT_EQ(ResultText(), c.result);
        if (!c.parses)
            continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(hasPort, c.hasPort);
        // The port is compared only when the text had one; without one, hasPort being false is the
        // whole answer.
        if (c.hasPort)
            EXPECT_EQ(port, c.port);
    }
}

// The part after the bar is an id and takes no part in the look-up. alpha.test has two addresses
// and the first is used. An empty host fails even though :80 is a text the parser accepts.
TEST_F(SocketsTest, NamesResolveThroughTheResolverOnPort80ByDefault) {
    struct Case {
        const char *name;
        bool found;
        const char *address;
    } cases[] = {
        {"alpha.test", true, "10.0.0.1:80"},
        {"alpha.test:81|an id", true, "10.0.0.1:81"},
        {"127.0.0.1:25", true, "127.0.0.1:25"},
        {":80", false, ""},
        {"unknown.test", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sockaddr_in address{};
        ASSERT_EQ(KvNetworkResolveAddress(c.name, address, nullptr, nullptr), c.found);
        if (c.found)
            EXPECT_EQ(Dotted(address), c.address);
    }
    std::string name;
    // Port and id may be present in a reverse look-up too and must not make it fail.
    EXPECT_TRUE(KvNetworkHostAddressToName("10.0.0.1:80|x", name));
    EXPECT_EQ(name, "alpha.test");
}

struct Reports {
    std::vector<std::string> lines;
};

bool Record(void *state, bool ok, bool last, const sockaddr_in *address, bool cancelled) {
    Reports *reports = static_cast<Reports *>(state);
    reports->lines.push_back(std::string(ok ? Dotted(*address) : "failed") + (last ? " last" : "") +
                             (cancelled ? " cancelled" : ""));
    return true;
}

TEST_F(SocketsTest, BackgroundLookUpsReportEveryAddressOnTheEngineThread) {
    Reports found, missing;
    ASSERT_TRUE(KvNetworkResolveName("alpha.test", nullptr, SOCK_STREAM, false, Record, &found));
    ASSERT_TRUE(KvNetworkResolveName("unknown.test", nullptr, SOCK_STREAM, false, Record, &missing));
    // Nothing may arrive before the engine waits, however fast the worker was: reports run on this
    // thread, inside waitFor, and that is why the lines need no lock.
    EXPECT_TRUE(found.lines.empty());
    // The two look-ups may finish in either order, so both are awaited together. The ports read 0
    // below because no service was asked for and the resolver sets none.
    ASSERT_TRUE(waitFor([&] { return found.lines.size() == 2 && missing.lines.size() == 1; }));
    EXPECT_EQ(found.lines, (std::vector<std::string>{"10.0.0.1:0", "10.0.0.2:0 last"}));
    EXPECT_EQ(missing.lines, (std::vector<std::string>{"failed last"}));
}

TEST_F(SocketsTest, ASocketClosedWhileItsNameResolvesGoesSilently) {
    // Closed before the socket opens, so the look-up is certain to be still running when the close
    // is requested.
    s_dns.close();
    KvAutoName name(Name("gated.test:9|x"));
    KvNetSocket *socket = KvNetSocketOpen(name, nullptr, false, &owner, KvNAME("connected"), false, false, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(socket));
    EXPECT_EQ(socket->lookupState, kKvSocketLookupResolving);
    socket->requestClose();
    // This poll handles the requested close but must keep the socket in the list, because the
    // running look-up still reports to it. After the report only the state changes, and the next
    // poll removes the socket without a message to its owner.
    KvSocketsPoll(KvSysGetCurrentTime());
    ASSERT_EQ(g_openSocketCount, 1) << "listed until the look-up reports";
    s_dns.release();
    ASSERT_TRUE(waitFor([&] { return socket->lookupState == kKvSocketLookupClosedWhileResolving; }));
    KvSocketsPoll(KvSysGetCurrentTime());
    EXPECT_EQ(g_openSocketCount, 0);
    EXPECT_TRUE(pendingMessages().empty());
}

// The first pass ends the sockets but keeps the screen; the second deletes the screen as well. In
// both, the answer arrives when the socket that asked for it is gone.
TEST_F(SocketsTest, ALookUpThatAnswersAfterEngineCloseTouchesNothing) {
    for (bool queueStopped : {false, true}) {
        SCOPED_TRACE(queueStopped ? "the queue stopped too" : "the sockets went");
        if (screen == nullptr)
            SetUp();
        s_dns.close();
        // Read while the gate is closed, so a later difference shows that the held look-up has
        // finished.
        int finished = s_dns.finished;
        KvAutoName name(Name("gated.test:9"));
        KvNetSocket *socket =
            KvNetSocketOpen(name, nullptr, false, &owner, KvNAME("connected"), false, false, nullptr);
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(KvNetSocketRegister(socket));
        // The worker is still blocked at the gate, which opens only further down. Finalizing
        // therefore has to return without waiting for it, or the test would hang here.
        KvSocketsFinalize();
        if (queueStopped)
            closeScreen();
        s_dns.release();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Sleeps instead of using waitFor, because the second pass has no screen left to wait
        // with.
        while (s_dns.finished == finished && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Let the worker hand its answer over (or drop it).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Runs the engine once more, so that a late answer in the queue is really delivered with
        // its socket gone.
        if (!queueStopped)
            screen->wait(0.05, false, true);
        EXPECT_EQ(g_openSocketCount, 0);
    }
}

// Busy sockets stay listed: the poll leaves them alone. The select sets
// are made once the list is full, not at every socket.
void FillTheList() {
    KvSocketsSetReadiness(nullptr);
    KvAutoName filler(Name("filler"));
    // Relies on each registration raising the count. The sockets have no descriptor, so filling
    // the list opens nothing in the system, and sockets a test registered earlier keep their
    // places.
    while (g_openSocketCount < kKvSocketListLimit) {
        KvNetSocket *socket =
            new KvNetSocket(filler, nullptr, nullptr, nullptr, false, kKvNoDescriptor, false, false, false);
        socket->busy = true;
        ASSERT_TRUE(KvNetSocketRegister(socket));
    }
    KvMacSocketSelectInstall();
    KvSocketsReadinessChanged();
}

TEST_F(SocketsTest, AFullListRefusesNewSockets) {
    FillTheList();
    KvAutoName filler(Name("filler"));
    // May live on the stack because the refused registration leaves it with the test; a socket
    // that the list accepts is created with new.
    KvNetSocket extra(filler, nullptr, nullptr, nullptr, false, kKvNoDescriptor, false, false, false);
    EXPECT_FALSE(KvNetSocketRegister(&extra));
    KvEngineResultClear();
    // Opening fails by itself when the list is full, before any registration, and leaves its error
    // text. The same goes for the connecting socket below.
    EXPECT_EQ(KvNetSocketOpenListener(0, &owner, KvNAME("x"), false, false), nullptr);
    EXPECT_EQ(ResultText(), "can't create socket");
    KvAutoName client(Name("127.0.0.1:9"));
    KvEngineResultClear();
    EXPECT_EQ(KvNetSocketOpen(client, nullptr, false, &owner, nullptr, false, false, nullptr), nullptr);
    EXPECT_EQ(ResultText(), "can't create socket");
}

TEST_F(SocketsTest, ConnectionsAndSendersTheListCannotHoldAreDropped) {
    // Port 0 lets the system choose a free port. The listener's name is that port as text, which
    // is how the addresses below find it. Both sockets must be opened before the list is filled,
    // since they would be refused afterwards.
    KvNetSocket *listener = KvNetSocketOpenListener(0, &owner, KvNAME("accepted"), false, false);
    KvNetSocket *receiver = KvNetSocketOpenListener(0, &owner, KvNAME("arrived"), true, false);
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(listener));
    ASSERT_TRUE(KvNetSocketRegister(receiver));
    FillTheList();
    sockaddr_in target = Address("127.0.0.1");
    target.sin_port = htons(uint16_t(std::stoi(Utf8(KvNameGetString(listener->name)))));
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // Succeeds although nobody has accepted yet: the system completes the connection from the
    // listener's queue. The engine comes to it only in the waits below.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&target), sizeof target), 0);
    target.sin_port = htons(uint16_t(std::stoi(Utf8(KvNameGetString(receiver->name)))));
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr *>(&target), sizeof target), 2);
    // The connection is closed at once: the client reads its end.
    char byte;
    // Bounds the reader's recv to five seconds. On a time-out recv returns -1, so ended stays
    // false and the thread still finishes.
    struct timeval limit = {5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::atomic<bool> ended{false};
    // The read blocks, so it needs a thread of its own; this thread has to run the engine, which
    // accepts the connection and drops it. A return of 0 means that the other side closed.
    std::thread reader([&] { ended = recv(client, &byte, 1, 0) == 0; });
    ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    reader.join();
    // Gives the datagram time to be handled too. Neither a socket for its sender nor one for the
    // connection may be added, so the count stays at the limit and no message is sent.
    screen->wait(0.1, false, false);
    EXPECT_EQ(g_openSocketCount, kKvSocketListLimit);
    EXPECT_TRUE(pendingMessages().empty());
    close(client);
    close(sender);
}

TEST_F(SocketsTest, AConnectionForAListenerWhoseOwnerIsGoneIsClosed) {
    KvNetSocket *listener = KvNetSocketOpenListener(0, &owner, KvNAME("accepted"), false, false);
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(listener));
    // As if the owner went without closing its sockets.
    KvObjectHandleClear(listener->owner);
    sockaddr_in target = Address("127.0.0.1");
    target.sin_port = htons(uint16_t(std::stoi(Utf8(KvNameGetString(listener->name)))));
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&target), sizeof target), 0);
    struct timeval limit = {5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::atomic<bool> ended{false};
    // As in the test before, the blocking read runs beside the engine's wait, and a result of 0
    // stands for the closed connection.
    std::thread reader([&] {
        char byte;
        ended = recv(client, &byte, 1, 0) == 0;
    });
    ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    reader.join();
    // The listener itself stays listed; what it accepted was closed and never joined the list.
    EXPECT_EQ(g_openSocketCount, 1);
    close(client);
}

TEST_F(SocketsTest, AFailedConnectEndsInSocketErrorNotInTheConnectMessage) {
    KvNetSocket *listener = KvNetSocketOpenListener(0, &owner, KvNAME("x"), false, false);
    ASSERT_NE(listener, nullptr);
    std::string port = Utf8(KvNameGetString(listener->name));
    // Leaves a port that was free a moment ago and has no listener, so the connect is refused. The
    // listener was not registered, so the test deletes it itself.
    delete listener;
    KvAutoName name(Name("127.0.0.1:" + port));
    KvNetSocket *socket = KvNetSocketOpen(name, nullptr, false, &owner, KvNAME("connected"), false, false, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(socket));
    ASSERT_TRUE(waitFor([&] { return !pendingMessages().empty(); }));
    // The owner hears of the failure once, and the connected message given at opening is not sent.
    EXPECT_EQ(pendingMessages(), (std::vector<std::string>{"socketError"}));
    EXPECT_FALSE(socket->connected);
}

TEST_F(SocketsTest, ACloseWhileABlockingReadWaitsEndsTheReadOnce) {
    KvNetSocket *listener = KvNetSocketOpenListener(0, &owner, KvNAME("accepted"), false, false);
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(listener));
    KvAutoName name(Name("127.0.0.1:" + Utf8(KvNameGetString(listener->name))));
    KvNetSocket *socket = KvNetSocketOpen(name, nullptr, false, &owner, nullptr, false, false, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(socket));
    // The close comes from the engine thread while the read waits there.
    std::thread closer([socket] {
        // Gives the read below time to start waiting before the close arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The closing thread must not touch the socket itself. It queues the request, and the
        // blocked read, which keeps the engine's notifications running, carries it out on the
        // engine thread.
        KvNotifyPush([](void *state) { static_cast<KvNetSocket *>(state)->requestClose(); }, socket, false, false);
    });
    KvDataRef data = nullptr;
    // The close ends the wait with a false result, no data and the text eof.
    EXPECT_FALSE(socket->read(context, 4, nullptr, 0, nullptr, data));
    closer.join();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(ResultText(), "eof");
    // The request must be out of the socket's list once the read has returned, or a later poll
    // could still find it.
    EXPECT_EQ(socket->reads, nullptr);
}

TEST_F(SocketsTest, ABufferPastFourGigabytesEndsInOutOfMemory) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    KvAutoName name(Name("full"));
    // The socket is built by hand around one end of the pair, with no listener or look-up
    // involved. That end then belongs to the socket, so the test closes just the other one.
    auto *socket = new KvNetSocket(name, nullptr, &owner, nullptr, false, ends[0], false, false, false);
    socket->connected = true;
    ASSERT_TRUE(KvNetSocketRegister(socket));
    // As if 4 GiB were buffered already: the next byte cannot join them.
    socket->length = UINT32_MAX;
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    socket->receive();
    ASSERT_NE(socket->errorText, nullptr);
    EXPECT_STREQ(socket->errorText, "Out of memory");
    // The failure closes the descriptor, and the owner gets a single socketError.
    EXPECT_EQ(socket->descriptor, kKvNoDescriptor);
    EXPECT_EQ(pendingMessages(), (std::vector<std::string>{"socketError"}));
    // Takes the made-up length back before the socket is torn down, since no bytes stand behind
    // it.
    socket->length = 0;
    close(ends[1]);
}

// Linux lists one entry per thread of the process in this folder; the entries for the folder
// itself and its parent start with a dot and are skipped. Where the folder cannot be opened the
// count is 0.
uint32_t ThreadCount() {
    uint32_t count = 0;
    if (DIR *folder = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(folder))
            if (entry->d_name[0] != '.')
                count++;
        closedir(folder);
    }
    return count;
}

TEST_F(SocketsTest, EngineCloseDestroysEverySocketSilentlyAndStopsTheSelectThread) {
    // Taken before the first socket is registered, so the select thread is not part of it and
    // shows up later as one more.
    uint32_t before = ThreadCount();
    KvNetSocket *listener = KvNetSocketOpenListener(0, &owner, KvNAME("accepted"), false, false);
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(listener));
    KvAutoName name(Name("127.0.0.1:" + Utf8(KvNameGetString(listener->name))));
    KvNetSocket *client = KvNetSocketOpen(name, nullptr, false, &owner, KvNAME("connected"), false, false, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(KvNetSocketRegister(client));
    // Three sockets: the listener, the client, and the connection the listener accepted.
    ASSERT_TRUE(waitFor([&] { return g_openSocketCount == 3; })) << "the listener accepted";
    // A thread that resolved the client's address may still be ending.
    EXPECT_TRUE(waitFor([&] { return ThreadCount() == before + 1; })) << "the select thread alone: " << ThreadCount();
    // Accepting and connecting have left messages. They are cleared so that the check after the
    // close sees only what the close itself would send.
    screen->getPendingMessages().clear();
    KvSocketsFinalize();
    EXPECT_EQ(g_openSocketCount, 0);
    EXPECT_EQ(g_openSockets, nullptr);
    EXPECT_TRUE(pendingMessages().empty());
    // Compared at once and without a wait, so the select thread must have ended by the time
    // KvSocketsFinalize returns.
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(SocketsTest, LateRequestsTimeOutOncePerIntervalAndFindingIgnoresCase) {
    KvAutoName name(Name("Host:80|A"));
    auto *socket = new KvNetSocket(name, nullptr, &owner, nullptr, true, kKvNoDescriptor, false, false, false);
    socket->length = 1; // buffered bytes keep a closed socket listed
    socket->buffer = static_cast<uint8_t *>(malloc(1));
    socket->reads = new KvNetSocketReadRequest{};
    double now = KvSysGetCurrentTime();
    socket->reads->deadline = now + 10;
    ASSERT_TRUE(KvNetSocketRegister(socket));
    // The poll returns the time at which it is next needed, here the deadline of the one request.
    // All times are passed in, so the test moves the clock forward without sleeping.
    EXPECT_DOUBLE_EQ(KvSocketsPoll(now), now + 10);
    // One second past the deadline, which gives the first message. At 15 seconds the next interval
    // has not passed and nothing is added; at 22 seconds it has, and the second message follows.
    KvSocketsPoll(now + 11);
    KvSocketsPoll(now + 15);
    EXPECT_EQ(pendingMessages(), (std::vector<std::string>{"socketTimeout"}));
    KvSocketsPoll(now + 22);
    EXPECT_EQ(pendingMessages().size(), 2u);
    KvAutoName lower(Name("host:80|a"));
    // Starts at a value the search cannot return with one socket listed, so the 0 below must have
    // been written by it. Host and id both differ in case from the listed name.
    uint16_t index = 9;
    EXPECT_TRUE(KvSocketsFind(lower, index));
    EXPECT_EQ(index, 0);
}

TEST_F(SocketsTest, DeletingAnOwnerClosesItsSocketsAndTheOrphans) {
    RecordingObject other;
    auto *orphanOwner = new RecordingObject;
    struct Made {
        const char *name;
        KvObject *owner;
    } made[] = {{"mine", &owner}, {"theirs", &other}, {"orphan", orphanOwner}};
    for (const Made &m : made) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        // With the far end closed at once, a read on the kept end meets the end of the stream.
        close(ends[1]);
        KvAutoName name(Name(m.name));
        ASSERT_TRUE(KvNetSocketRegister(
            new KvNetSocket(name, nullptr, m.owner, nullptr, false, ends[0], false, false, false)));
    }
    // Deleted while its socket is still listed, which leaves the socket without an owner.
    delete orphanOwner;
    // Marks the sockets of this owner and the ownerless one for closing; the poll that follows
    // removes them. The socket of the other owner stays in the list, now at index 0, and one
    // socketClosed is the only message.
    KvSocketsCloseOwnedBy(&owner);
    KvSocketsPoll(KvSysGetCurrentTime());
    ASSERT_EQ(g_openSocketCount, 1);
    EXPECT_EQ(Utf8(KvNameGetString(g_openSockets[0]->name)), "theirs");
    EXPECT_EQ(pendingMessages(), (std::vector<std::string>{"socketClosed"}));
}

} // namespace
