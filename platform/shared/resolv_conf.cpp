// The name servers of a resolver configuration file.
#include <cctype>
#include <cstdio>

#include "platform/shared/resolv_conf.h"

// A resolver file is a few lines; more is not one.
static constexpr size_t kMaxFileSize = 1 << 20;

// Word n (from 1) of a line, words separated by spaces and tabs.
static std::string Word(const std::string &line, int wanted) {
    // For "nameserver X", word 1 spans 0 to 10 and the search for word 2 resumes at 10. A carriage
    // return separates too, so lines ending in CR LF give clean words. A line with too few words
    // gives an empty string.
    size_t index = 0;
    for (int word = 1;; word++) {
        index = line.find_first_not_of(" \t\r", index);
        if (index == std::string::npos)
            return std::string();
        size_t end = line.find_first_of(" \t\r", index);
        if (end == std::string::npos)
            end = line.size();
        if (word == wanted)
            return line.substr(index, end - index);
        index = end;
    }
}

// Compares without regard to case and over the full length, so "#nameserver" does not match. The
// cast keeps bytes above 0x7F from reaching tolower as negative numbers.
static bool IsNameserver(const std::string &word) {
    static const char kKeyword[] = "nameserver";
    if (word.size() != sizeof kKeyword - 1)
        return false;
    for (size_t index = 0; index < word.size(); index++) {
        if (tolower(static_cast<unsigned char>(word[index])) != kKeyword[index])
            return false;
    }
    return true;
}

std::string KvPlatformReadDnsServers(const std::string &path) {
    std::string contents;
    FILE *file = fopen(path.c_str(), "rb");
    if (file != nullptr) {
        char buffer[4096];
        size_t count;
        // Reading stops once 1 MiB is held, which is 256 full buffers.
        while ((count = fread(buffer, 1, sizeof buffer, file)) > 0 && contents.size() < kMaxFileSize)
            contents.append(buffer, count);
        fclose(file);
    }
    std::string servers;
    size_t start = 0;
    // A file that did not open leaves contents empty, so the loop is skipped. Servers keep the
    // order of the file, and repeated ones stay.
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        if (IsNameserver(Word(line, 1)))
            servers += Word(line, 2) + "\n";
    }
    // Each server brought its own line feed; the last one goes.
    if (!servers.empty())
        servers.pop_back();
    return servers;
}
