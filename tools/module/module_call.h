// `halvex-module call`: steps run against a module's instance, and the
// lines a failure prints.
#pragma once

#include <string>
#include <vector>

#include "modules/kv_script.h"

// "error: TYPE: MESSAGE" for an error value.
std::string KvModuleErrorLine(KvErrorRef error);

// One step: `NAME(V, ...)`, `get P` or `set P V`, V in the module text's
// value syntax. It owns its values.
struct KvModuleCallStep {
    KvModuleCallStep() = default;
    KvModuleCallStep(const KvModuleCallStep &) = delete;
    KvModuleCallStep &operator=(const KvModuleCallStep &) = delete;
    ~KvModuleCallStep();

    enum class Kind { Call, Get, Set } kind = Kind::Call;
    std::string name;
    std::vector<KvValueRef> values;
};

// Parses a step; false with a message for a malformed one.
bool KvModuleParseCallStep(const std::string &text, KvModuleCallStep &r_step, std::string &r_error);

// Runs the step `repeat` times on the instance and prints the outcome of
// the last run: the result and out arguments, or the error line and its
// backtrace. False when that run failed.
bool KvModuleRunCallStep(KvScriptInstanceRef instance, const KvModuleCallStep &step, uint32_t repeat);
