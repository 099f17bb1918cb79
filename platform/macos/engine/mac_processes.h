// Helpers of the process slots, shared with their tests.
#pragma once

#include <string>
#include <vector>

// Splits a command line: white space separates arguments, an argument that
// begins with a double quote runs to the next one (removed; no escapes).
// A non-empty second string gives exactly {line, second}.
std::vector<std::string> KvMacSplitCommandLine(const std::string &line, const std::string &second);

// The environment of a child: each variable once, the first definition
// winning.
std::vector<std::string> KvMacChildEnvironment(void);
