// Kernel objects behind the stand-in's handles. A HANDLE is a pointer to
// one; CloseHandle deletes it.
#pragma once

#include <sys/types.h>

#include "platform/windows/standin/win_types.h"

struct KvStandinObject {
    virtual ~KvStandinObject() = default;
};

// A file, device or pipe end over a descriptor.
struct KvStandinFile : KvStandinObject {
    explicit KvStandinFile(int descriptor, bool isPipe, bool owned = true)
        : fd(descriptor), pipe(isPipe), ownsDescriptor(owned) {}
    ~KvStandinFile() override;
    int fd;
    bool pipe;
    bool ownsDescriptor;
    bool inheritable = false;
    // The share-mode locks' own descriptor (win_share_modes.h), or -1.
    int lockFd = -1;
};

// A child process.
struct KvStandinProcess : KvStandinObject {
    pid_t pid = 0;
    bool ended = false;
    DWORD exitCode = 0;
};

// The file object behind a handle, or null (ERROR_INVALID_HANDLE).
KvStandinFile *KvStandinFileOf(HANDLE handle);
