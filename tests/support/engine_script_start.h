// Starts the whole engine on a script-only stack, as a player started as
// "PROGRAM FILE" would be: the script goes to a fresh /tmp/PREFIX-XXXXXX.kv,
// which r_path names (even when start-up fails) for the caller to delete.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_lifecycle.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

inline bool KvTestStartEngineOnScript(const std::string &script, const std::string &prefix,
                                      const std::string &program, std::string &r_path) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX.kv";
    int descriptor = mkstemps(pattern.data(), 3);
    if (descriptor < 0)
        return false;
    bool written = write(descriptor, script.data(), script.size()) == ssize_t(script.size());
    close(descriptor);
    r_path = pattern;
    if (!written)
        return false;
    std::vector<KvStringRef> arguments;
    bool made = true;
    for (const std::string &text : {program, r_path}) {
        KvStringRef string = nullptr;
        made = made && KvStringCreateWithCString(text.c_str(), string);
        if (string != nullptr)
            arguments.push_back(string);
    }
    KvStringRef none[] = {nullptr};
    KvEngineStartRecord record = {int32_t(arguments.size()), arguments.data(), none, nullptr, nullptr};
    bool started = made && KvEngineInitialize(record);
    for (KvStringRef string : arguments)
        KvValueRelease(string);
    return started;
}
