// Share modes between handles and processes: each handle of a regular file
// holds open-file-description read locks on bytes far past any real data,
// one for each access it has and one for each sharing it denies, on a
// descriptor of its own. An opening that meets a lock it conflicts with
// fails with ERROR_SHARING_VIOLATION, as does deleting a file whose open
// handles do not share deletion (no handle made here shares it).
#pragma once

#include <string>

#include "platform/windows/standin/win_types.h"

// The lock descriptor for a new handle (-1 when the file cannot be read for
// locking: the handle then holds no share mode); false on a conflict.
bool KvStandinShareModeAcquire(const std::string &path, DWORD access, DWORD share, int &r_lockDescriptor);
// Whether some handle denies deletion of the file.
bool KvStandinShareModeDeletionDenied(const std::string &path);
