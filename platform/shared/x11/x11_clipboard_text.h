// The text forms the X clipboard speaks, for the adapters: UTF-8 against
// Latin-1 (STRING), and text/uri-list against paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False when the text holds a character Latin-1 has not (or is no UTF-8).
bool KvX11Utf8ToLatin1(const std::string &utf8, std::string &r_latin1);
std::string KvX11Latin1ToUtf8(const std::string &latin1);
// file:// URLs with everything but unreserved characters and "/"
// percent-encoded, lines ended by CR LF.
std::string KvX11UriListOfPaths(const std::vector<std::string> &paths);
// The URIs of a list (comments and blank lines left out), and the path of
// a file URL (false for any other).
std::vector<std::string> KvX11UrisOfList(const std::string &list);
bool KvX11PathOfFileUri(const std::string &uri, std::string &r_path);
