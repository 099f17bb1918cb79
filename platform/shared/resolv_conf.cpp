// The name servers of a resolver configuration file.
#include <cctype>
#include <string>

#include "engine/core/engine_result.h"
#include "engine/core/system_wrappers.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/shared/resolv_conf.h"

// Word n (from 1) of a line, words separated by spaces and tabs.
static std::string Word(const std::string &line, int wanted) {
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

bool KvPlatformReadDnsServers(KvStringRef path, KvListRef &r_list) {
    KvEngineResultClear();
    std::string contents;
    KvAutoData data;
    if (KvSysLoadBinaryFile(path, data.OutRef()))
        contents.assign(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
    KvEngineResultClear();
    std::string servers;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        if (IsNameserver(Word(line, 1)))
            servers += Word(line, 2) + "\n";
    }
    if (!servers.empty())
        servers.pop_back();
    KvAutoList list;
    KvAutoString text;
    if (!KvListCreateMutable('\n', list.OutRef()) || !KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(servers.data()), uint32_t(servers.size()),
                                                                  kKvTextEncodingUTF8, false, text.OutRef()) ||
        !KvListAppend(list, text.Get()))
        return false;
    r_list = list.Take();
    return true;
}
