// The named folders of getSpecialFolder, found through the XDG user folders.
#pragma once

#include <string>

// The folder for a name of the table (any case) or a four-character folder
// type; false when the name is neither. Folders of the user's own domain are
// created when missing, as a request by name asks.
bool KvPlatformFindSpecialFolder(const std::string &name, std::string &r_path);
