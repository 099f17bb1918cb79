// The named folders of getSpecialFolder: the players' shared XDG lookup.
#pragma once

#include "platform/shared/xdg_folders.h"

inline bool KvMacFindSpecialFolder(const std::string &name, std::string &r_path) {
    return KvPlatformFindSpecialFolder(name, r_path);
}
