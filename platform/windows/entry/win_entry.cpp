/*
 * Takes the player from process start to its exit code. KvWinMain sets up the libraries, turns the
 * command line and environment into strings, starts the engine on one fiber and then runs the main
 * loop on one fiber after another. Each fiber hands control back by switching to s_mainFiber,
 * since a fiber function that returned would end the thread. A change of g_stackLimit ends the
 * current loop fiber, and KvWinMain makes the next with the new size; g_quitFlag ends the chain.
 */
#include "platform/windows/entry/win_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/main_loop.h"
#include "engine/core/recursion_guard.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/script_settings.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "modules/kv_script.h"
#include "platform/windows/engine/win_directshow_player.h"
#include "platform/windows/engine/win_single_instance.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/entry/win_browser_factories.h"
#include "platform/windows/standin/win_command_line.h"
#include "platform/windows/standin/win_fibers.h"
#include "platform/windows/standin/win_shell.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_WIN_ENTRY_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_WIN_ENTRY_LEAK_CHECKED 1
#endif

namespace {

#ifdef KV_WIN_ENTRY_LEAK_CHECKED
constexpr bool kFreesEverythingAtQuit = true;
#else
constexpr bool kFreesEverythingAtQuit = false;
#endif

constexpr uint32_t kCommitSize = 65536;
constexpr uint32_t kLowestStack = 65536;
constexpr uint32_t kStackStep = 1048576;

// KvWinMain's own fiber, set by ConvertThreadToFiber before any other fiber runs, because both
// fiber functions end by switching to it.
LPVOID s_mainFiber = nullptr;

bool MakeString(const std::u16string &text, KvStringRef &r_string) {
    return KvStringCreateWithChars(text.data(), uint32_t(text.size()), r_string);
}

void ReleaseStrings(std::vector<KvStringRef> &x_strings) {
    for (KvStringRef string : x_strings)
        KvValueRelease(string);
    x_strings.clear();
}

} // namespace

std::u16string KvWinCommandLineTail(const std::u16string &commandLine) {
    size_t at = 0;
    if (!commandLine.empty() && commandLine[0] == u'"') {
        at = commandLine.find(u'"', 1);
        // An opening quote without a closing one takes the whole line as the program name, which
        // leaves an empty tail.
        at = at == std::u16string::npos ? commandLine.size() : at;
    } else {
        while (at < commandLine.size() && !iswspace(wint_t(commandLine[at])))
            at++;
    }
    if (at < commandLine.size()) {
        // Steps over the closing quote or the first blank, then over further blanks: "a b.exe"  x
        // y, with the name in quotes, gives x y.
        at++;
        while (at < commandLine.size() && iswspace(wint_t(commandLine[at])))
            at++;
    }
    return commandLine.substr(at < commandLine.size() ? at : commandLine.size());
}

uint32_t KvWinMainLoopStackSize(uint32_t requested) {
    return requested < kLowestStack ? kLowestStack : requested;
}

// The size is passed by reference so that the caller learns what was really made: a raised or
// lowered value replaces the one asked for.
LPVOID KvWinCreateMainLoopFiber(uint32_t &x_size) {
    x_size = KvWinMainLoopStackSize(x_size);
    LPVOID fiber = CreateFiberEx(kCommitSize, x_size, 0, KvWinMainLoopFiberMain, nullptr);
    // A size the system refuses is lowered a megabyte at a time.
    while (fiber == nullptr && x_size >= kStackStep) {
        x_size -= kStackStep;
        // Sizes under a megabyte are not tried here. A refused 2500000 is tried again at 1451424;
        // if that fails too, 402848 is left and the result is null.
        if (x_size >= kStackStep)
            fiber = CreateFiberEx(kCommitSize, x_size, 0, KvWinMainLoopFiberMain, nullptr);
    }
    return fiber;
}

void KvWinInitFiberMain(void *parameter) {
    auto *block = static_cast<KvWinStartupBlock *>(parameter);
    KvEngineStartRecord record = {block->argumentCount, block->arguments, block->environment, nullptr, nullptr};
    // The block lives on KvWinMain's stack, which stays in place while its fiber is suspended, so
    // the result can be read there after the switch.
    block->succeeded = KvEngineInitialize(record);
    SwitchToFiber(s_mainFiber);
}

void KvWinMainLoopFiberMain(void *) {
    // Each fiber has a stack of its own, so the base must be taken here, on the new one, before
    // the recursion guard is updated from it.
    g_nativeStackBase = uintptr_t(__builtin_frame_address(0));
    KvRecursionGuardUpdate();
    // At least one pass even after a quit during start-up: the pass ends
    // the abort the quit raised, so closing sends its messages.
    do
        KvMainLoopStep();
    while (g_stackLimit == g_effectiveStackLimit && !g_quitFlag);
    SwitchToFiber(s_mainFiber);
}

void KvWinReportStartupFailure(void) {
    KvStringRef title = nullptr, message = nullptr;
    KvStandaloneInitializationError(title, message);
    char *titleText = nullptr, *messageText = nullptr;
    uint32_t length = 0;
    // A failed conversion leaves a null pointer, so the fallback words below are printed instead.
    if (title == nullptr || !KvStringConvertToUTF8(title, titleText, length))
        titleText = nullptr;
    if (message == nullptr || !KvStringConvertToUTF8(message, messageText, length))
        messageText = nullptr;
    if (g_noUi) {
        fprintf(stderr, "ERROR: %s: %s\n", titleText != nullptr ? titleText : "Initialization Error",
                messageText != nullptr ? messageText : "unknown reason");
    } else {
        std::u16string wideTitle, wideMessage;
        KvWinWideOf(title, wideTitle);
        KvWinWideOf(message, wideMessage);
        MessageBoxW(nullptr, wideMessage.c_str(), wideTitle.c_str(), 0);
    }
    fflush(stderr);
    exit(-1);
}

int KvWinMain(HINSTANCE, HINSTANCE, const char *commandLine, int) {
    std::string narrow = commandLine != nullptr ? commandLine : "";
    // The helper start is 15 fixed characters and 8 more, 23 in all. It is tested before any
    // set-up, so the helper process runs none of the player's start-up.
    if (narrow.size() == 23 && narrow.compare(0, 15, "-elevated-slave") == 0)
        return KvWinElevatedHelperMain();

    KvStandaloneAttachConsole();
    SetErrorMode(1); // SEM_FAILCRITICALERRORS

    std::u16string line = GetCommandLineW();
    // The module path, in a buffer grown until it fits.
    std::u16string modulePath(261, u'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, modulePath.data(), DWORD(modulePath.size()));
        // A path that does not fit returns the full buffer size, so only a smaller length means
        // success. The buffer goes from 261 to 521 characters, and so on.
        if (length < modulePath.size()) {
            modulePath.resize(length);
            break;
        }
        modulePath.resize(modulePath.size() + 260);
    }
    // This swaps the two slashes in both directions, while the command line below only has its
    // backslashes turned into slashes.
    for (char16_t &c : modulePath)
        c = c == u'/' ? u'\\' : c == u'\\' ? u'/' : c;
    for (char16_t &c : line)
        c = c == u'\\' ? u'/' : c;

    KvPlatformRecordInstall(kKvPlatformRecordWin);
    KvWinBrowserFactoriesInstall();
    KvWinInitializePlayer();
    if (!KvInitialize() || !KvSInitialize() || !KvScriptInitialize())
        exit(-1);
    if (!MakeString(KvWinCommandLineTail(line), g_commandLineTail))
        exit(-1);
    KvWinInstallRelaunchHandOver();

    int count = 0;
    LPWSTR *split = CommandLineToArgvW(line.c_str(), &count);
    if (split == nullptr || count < 1)
        exit(-1);
    std::vector<KvStringRef> arguments(size_t(count), nullptr);
    // Argument 0 is the module path found above, not the program name as typed, so the loop over
    // the split line begins at 1.
    if (!MakeString(modulePath, arguments[0]))
        exit(-1);
    for (int index = 1; index < count; index++) {
        if (!MakeString(split[index], arguments[size_t(index)]))
            exit(-1);
    }
    LocalFree(split);

    std::vector<KvStringRef> environment;
    LPWSTR block = GetEnvironmentStringsW();
    // The block is a run of null-terminated strings closed by an empty one; the added 1 steps over
    // each terminator.
    for (LPWSTR entry = block; entry != nullptr && *entry != 0;) {
        std::u16string text(entry);
        KvStringRef string = nullptr;
        if (!MakeString(text, string))
            exit(-1);
        environment.push_back(string);
        entry += text.size() + 1;
    }
    environment.push_back(nullptr);
    FreeEnvironmentStringsW(block);

    OleInitialize(nullptr);
    // The text-services manager: the stand-in makes no such class, and its
    // failure is ignored.
    LPVOID threadManager = nullptr;
    CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, &threadManager);

    // The thread must become a fiber before it can switch to another, and this gives the other
    // fibers their way back.
    s_mainFiber = ConvertThreadToFiber(nullptr);
    KvWinStartupBlock startup = {count, arguments.data(), environment.data(), false};
    LPVOID initFiber = CreateFiberEx(kCommitSize, g_effectiveStackLimit, 0, KvWinInitFiberMain, &startup);
    if (initFiber == nullptr)
        exit(-1);
    SwitchToFiber(initFiber);
    DeleteFiber(initFiber);
    if (!startup.succeeded)
        KvWinReportStartupFailure();

    // Runs at least once, even if start-up already asked to quit. A loop fiber that comes back
    // with g_quitFlag clear left because the stack limit changed, so another is made.
    do {
        LPVOID loopFiber = KvWinCreateMainLoopFiber(g_stackLimit);
        if (loopFiber == nullptr)
            exit(-1);
        // Taken after the fiber is made, since making it may have altered g_stackLimit. The two
        // must be equal here, or the new fiber would leave after one pass.
        g_effectiveStackLimit = g_stackLimit;
        // Keeps 64 KiB of the stack beyond the recursion limit: a 1048576-byte stack allows at
        // most 983040. The subtraction cannot wrap, as no fiber is made smaller than 64 KiB.
        if (g_recursionLimit > g_effectiveStackLimit - kLowestStack)
            g_recursionLimit = g_effectiveStackLimit - kLowestStack;
        KvRecursionGuardUpdate();
        SwitchToFiber(loopFiber);
        DeleteFiber(loopFiber);
    } while (!g_quitFlag);

    // The frame itself, never a local the sanitizer may keep off the stack.
    g_nativeStackBase = uintptr_t(__builtin_frame_address(0));
    KvRecursionGuardUpdate();
    int exitCode = KvEngineClose();
    // What is left is memory alone: a release player leaves it to the
    // process's end, as halvex-mac does; a leak-checked build frees it all,
    // so that its check sees only what was really lost.
    if (!kFreesEverythingAtQuit) {
        fflush(stdout);
        exit(exitCode);
    }

    KvValueRelease(g_commandLineTail);
    g_commandLineTail = nullptr;
    ReleaseStrings(arguments);
    // Removes the closing null, so that only real strings are released.
    environment.pop_back();
    ReleaseStrings(environment);
    KvWinFinalizePlayer();
    // The three libraries end in the reverse of their starting order, after the strings made
    // through them are released.
    KvScriptFinalize();
    KvSFinalize();
    KvFinalize();
    return exitCode;
}
