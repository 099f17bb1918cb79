// The name servers of a resolver configuration file (resolv.conf form).
#pragma once

#include <string>

// The servers one a line (no line feed after the last); empty when the file
// is missing or names none.
std::string KvPlatformReadDnsServers(const std::string &path);
