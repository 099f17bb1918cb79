// Fibers: each a ucontext on a stack of its own, mapped with a guard page
// below it; every switch is told to AddressSanitizer.
#pragma once

#include <cstddef>

#include "platform/windows/standin/win_types.h"

typedef void (*LPFIBER_START_ROUTINE)(LPVOID parameter);

LPVOID ConvertThreadToFiber(LPVOID parameter);
// The reserve is the stack's size (the commit is taken as a minimum); null
// with ERROR_NOT_ENOUGH_MEMORY when the stack cannot be had or exceeds the
// stand-in's limit.
LPVOID CreateFiberEx(size_t commitSize, size_t reserveSize, DWORD flags, LPFIBER_START_ROUTINE start,
                     LPVOID parameter);
void SwitchToFiber(LPVOID fiber);
// Never the running fiber.
void DeleteFiber(LPVOID fiber);
LPVOID GetCurrentFiber(void);

// The largest reserve CreateFiberEx grants (1 GiB unless set); tests lower it
// to see refused sizes handled.
void KvStandinSetFiberReserveLimit(size_t bytes);
