// halvex-win's entry: the process start, the start-up fibers and the chain
// of main-loop fibers whose stack size scripts can change.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kv_base.h"
#include "platform/windows/standin/win_types.h"

// The argument block of the initialisation fiber.
struct KvWinStartupBlock {
    int32_t argumentCount;
    KvStringRef *arguments;   // 0 is the module path
    KvStringRef *environment; // null-terminated
    bool succeeded;
};

// The process entry: the exit code.
int KvWinMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int show);
void KvWinInitFiberMain(void *block);
void KvWinMainLoopFiberMain(void *unused);
// Reports a failed engine start-up and ends the process.
[[noreturn]] void KvWinReportStartupFailure(void);

// The command-line tail: what follows the program name (quoted or up to the
// first blank) and the blanks after it.
std::u16string KvWinCommandLineTail(const std::u16string &commandLine);
// The stack size a main-loop fiber is made with: at least 64 KiB.
uint32_t KvWinMainLoopStackSize(uint32_t requested);
// A main-loop fiber of about that size: a size refused is lowered a
// megabyte at a time and left as made; null when none can be made.
LPVOID KvWinCreateMainLoopFiber(uint32_t &x_size);
