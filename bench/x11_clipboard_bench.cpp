// A 32 MB image/png on the CLIPBOARD selection read by `xclip -o` (an
// Xvfb of the benchmark's own): offered by the player's pasteboard against
// the same bytes offered by another xclip, in turns in one run. The
// player's should take at most 1.5 times as long. Without Xvfb or xclip
// each one is skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/macos/standin/pasteboard_standin.h"
#include "platform/macos/standin/x11/x11_bridge.h"
#include "platform/shared/x11/x11_clipboard.h"
#include "tests/support/private_xvfb.h"

// Two owners of the CLIPBOARD selection are timed through the same reader. Ready() has TheServer()
// build the shared X server, bridge and image on first use, and turns a failed setup into a skip.
// OfferFromPlayer() then takes the selection in this process, or OfferFromXclip() hands it to a
// child, and SecondsToRead() times a fresh xclip that writes it to out.png. An offer stays in
// place until the other side takes over, so it must come before the reads it is measured by.
// StopServer() undoes the setup at exit.
extern char **environ;

namespace {

// 32 shifted left by 20 is 33,554,432 bytes; the throughput counters use this figure too.
constexpr size_t kImageBytes = size_t(32) << 20;

struct Server {
    KvPrivateXvfb xvfb;
    std::string folder;
    std::vector<uint8_t> image;
    // Null means the setup succeeded, so every early return in TheServer() has to leave a reason
    // here.
    const char *failure = nullptr;
};

void StopServer();

// The name goes into the shell command unquoted, so pass plain literals only. The shell's `command
// -v` exits with 0 when it finds the tool.
bool HasTool(const char *tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

Server &TheServer() {
    // The lambda runs once, on the first call, and its outcome is kept: a failed setup is not
    // tried again by the later benchmarks.
    static Server server = [] {
        Server started;
        if (!HasTool("xclip") || !HasTool("Xvfb")) {
            started.failure = "no xclip or Xvfb";
            return started;
        }
        if (!KvPrivateXvfbStart("640x480x24", started.xvfb, started.failure))
            return started;
        // The pasteboards must outlive the stop at exit.
        KvStandinPasteboard::named(kKvStandinGeneralPasteboard);
        if (!KvX11BridgeStart() || KvX11ClipboardShared() == nullptr) {
            started.failure = "the bridge did not start";
            return started;
        }
        // mkdtemp rewrites the six X's in place, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/x11_clipboard_bench.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            started.failure = "no folder";
            return started;
        }
        // Set only once the folder exists; StopServer() takes an empty name to mean there is
        // nothing to delete.
        started.folder = folder;
        static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        started.image.assign(kSignature, kSignature + sizeof kSignature);
        // A xorshift generator with a fixed seed, so each run offers the same bytes. The seed must
        // not be zero, because zero shifted and xored stays zero.
        uint32_t noise = 2463534242u;
        while (started.image.size() < kImageBytes) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Keeps the low 8 bits of each 32-bit state, one byte a round, until signature and
            // noise together reach kImageBytes.
            started.image.push_back(uint8_t(noise));
        }
        FILE *file = fopen((started.folder + "/in.png").c_str(), "wb");
        if (file == nullptr || fwrite(started.image.data(), 1, started.image.size(), file) != started.image.size()) {
            started.failure = "the image was not written";
        }
        if (file != nullptr)
            fclose(file);
        return started;
    }();
    // Registered once the server is made, so the stop runs before it goes.
    static bool stopsAtExit = std::atexit(StopServer) == 0;
    (void)stopsAtExit;
    return server;
}

void StopServer() {
    Server &server = TheServer();
    // The reverse of the setup: the bridge stops while its X server is still there.
    KvX11BridgeStop();
    KvPrivateXvfbStop(server.xvfb);
    if (!server.folder.empty()) {
        unlink((server.folder + "/in.png").c_str());
        unlink((server.folder + "/out.png").c_str());
        // rmdir removes only an empty folder, so both files are unlinked first.
        rmdir(server.folder.c_str());
    }
}

bool Ready(benchmark::State &state) {
    Server &server = TheServer();
    if (server.failure == nullptr)
        return true;
    state.SkipWithError(server.failure);
    return false;
}

// Runs xclip with the arguments, its output in the file; true when it
// ended well.
bool RunXclip(const std::vector<const char *> &arguments, const std::string &output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp wants a null-terminated array of char pointers; the casts only drop const.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("xclip"));
    for (const char *argument : arguments)
        argv.push_back(const_cast<char *>(argument));
    argv.push_back(nullptr);
    pid_t child = 0;
    // No display argument is passed, so xclip finds its X server through the environment handed
    // over here.
    int spawned = posix_spawnp(&child, "xclip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The child's id means something only when the spawn returned 0. With `-i`, xclip goes on
    // serving the selection from a background process, so this wait ends while the offer stands.
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The seconds `xclip -o` takes to read the image, or a negative number
// when it read something else.
double SecondsToRead() {
    Server &server = TheServer();
    std::string out = server.folder + "/out.png";
    // The time covers starting xclip, the transfer and writing the file, the same for both owners.
    auto start = std::chrono::steady_clock::now();
    bool read = RunXclip({"-selection", "clipboard", "-o", "-t", "image/png"}, out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct stat info{};
    // The file's size is what decides: a short or missing output gives -1.
    return read && stat(out.c_str(), &info) == 0 && size_t(info.st_size) == server.image.size() ? seconds : -1;
}

void OfferFromPlayer() {
    KvStandinPasteboardItem item;
    // The item carries the macOS type name, while the reader asks for image/png.
    item.types.emplace_back("public.png", TheServer().image);
    KvStandinPasteboard *general = KvStandinPasteboard::named(kKvStandinGeneralPasteboard);
    general->clearContents();
    general->writeItems({item});
}

// Another xclip owns the selection with the image (once it has taken it).
bool OfferFromXclip() {
    // Read before xclip starts, so that a loss during its start still shows as a change.
    uint64_t losses = KvX11ClipboardShared()->losses();
    std::string in = TheServer().folder + "/in.png";
    if (!RunXclip({"-selection", "clipboard", "-t", "image/png", "-i", in.c_str()}, "/dev/null"))
        return false;
    // Waits in steps of 5 ms, at most 1000 of them, so about five seconds before giving up.
    for (int tries = 0; tries < 1000 && KvX11ClipboardShared()->losses() == losses; tries++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return KvX11ClipboardShared()->losses() != losses;
}

void BM_X11ClipboardPlayerToXclip(benchmark::State &state) {
    if (!Ready(state))
        return;
    // Offered once, outside the timed loop; each iteration then reads the same offer again.
    OfferFromPlayer();
    for (auto _ : state)
        if (SecondsToRead() < 0)
            state.SkipWithError("xclip read something else");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_X11ClipboardPlayerToXclip)->Unit(benchmark::kMillisecond);

void BM_X11ClipboardXclipToXclip(benchmark::State &state) {
    if (!Ready(state))
        return;
    if (!OfferFromXclip()) {
        state.SkipWithError("xclip did not take the clipboard");
        return;
    }
    for (auto _ : state)
        if (SecondsToRead() < 0)
            state.SkipWithError("xclip read something else");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_X11ClipboardXclipToXclip)->Unit(benchmark::kMillisecond);

// Both in one run, in turns, so the machine's load weighs on both alike.
void BM_X11ClipboardRatio(benchmark::State &state) {
    if (!Ready(state))
        return;
    double player = 0, xclip = 0;
    for (auto _ : state) {
        OfferFromPlayer();
        double ours = SecondsToRead();
        if (!OfferFromXclip()) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        double theirs = SecondsToRead();
        if (ours < 0 || theirs < 0) {
            state.SkipWithError("xclip read something else");
            return;
        }
        player += ours;
        xclip += theirs;
    }
    // Ratio of the summed times: 0.9 s against 0.6 s gives 1.5, which still passes, as only more
    // than 1.5 fails.
    double ratio = xclip > 0 ? player / xclip : 0;
    state.counters["ratio"] = ratio;
    if (ratio > 1.5)
        state.SkipWithError("the player's transfer takes more than 1.5 times xclip's");
}
// The count is fixed at three rounds, each of which changes the owner twice and moves the image
// twice.
BENCHMARK(BM_X11ClipboardRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
