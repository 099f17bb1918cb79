// halvex-module: assembles module text into module files, and dumps and
// reads module files through the runtime.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "modules/kv_script.h"
#include "foundation/kv_stream.h"
#include "tools/module/module_call.h"
#include "tools/module/module_info.h"
#include "tools/module/module_text.h"

namespace {

// Exit status when the runtime reports an error for a module or a step. kStatusUsage covers bad
// arguments, unreadable or unwritable files, text that does not assemble, and a runtime that does
// not start.
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

const char *const kUsage =
    "usage: halvex-module assemble IN... [-o OUT]\n"
    "       halvex-module dump IN\n"
    "       halvex-module read IN...\n"
    "       halvex-module link IN...\n"
    "       halvex-module describe IN...\n"
    "       halvex-module info IN...\n"
    "       halvex-module call IN... [--repeat N] -- STEP...\n"
    "       halvex-module builtins [NAME...]\n"
    "IN is module text (.hma) or a module file (.hmb); a STEP is NAME(V, ...), get P or set P V.\n";

// Thrown from any depth to abandon the command; main prints the message to stderr and exits with
// kStatusUsage.
struct UsageError {
    std::string message;
};

bool EndsWith(const std::string &text, const char *suffix) {
    size_t length = std::strlen(suffix);
    // The size test comes first, because text.size() - length would wrap for a text shorter than
    // the suffix.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The bytes of a module file, or of module text assembled in memory.
std::vector<uint8_t> LoadInput(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError{"halvex-module: cannot read " + path};
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name alone decides: only a path ending in ".hma" is assembled, and other input is passed
    // on byte for byte, to be judged by whoever reads it.
    if (!EndsWith(path, ".hma"))
        return std::vector<uint8_t>(contents.begin(), contents.end());
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KvModuleAssemble(contents, path, bytes, error))
        throw UsageError{error};
    return bytes;
}

// The pending error's line; the error is cleared.
void PrintPendingError() {
    KvAutoError error;
    // Prints a line in this case too, since callers may already have written "name: " and rely on
    // this to finish the line.
    if (!KvErrorCatch(error.OutRef())) {
        std::printf("error: no error pending\n");
        return;
    }
    std::printf("%s\n", KvModuleErrorLine(error).c_str());
}

// The directory is cut before the dot is searched, so dots in directory names do not count.
// "src/a.b.hma" gives "a.b", and ".hma" stays whole because its only dot is at position 0.
std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = leaf.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
}

// Joins the bytes of all inputs, in the order given, into one module file. Inputs ending in ".hmb"
// can be mixed in, since LoadInput returns their bytes unchanged.
int Assemble(const std::vector<std::string> &arguments) {
    std::vector<std::string> inputs;
    std::string output;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-o") {
            // Refuses an -o without a name and a second -o.
            if (i + 1 >= arguments.size() || !output.empty())
                throw UsageError{kUsage};
            output = arguments[++i];
        } else {
            inputs.push_back(arguments[i]);
        }
    }
    if (inputs.empty())
        throw UsageError{kUsage};
    // Named after the first input but placed in the current directory: "src/x.hma" gives "x.hmb".
    if (output.empty())
        output = BaseName(inputs[0]) + ".hmb";
    std::vector<uint8_t> bytes;
    // Every input is loaded before the output is opened, so a bad input does not truncate an
    // existing file.
    for (const std::string &input : inputs) {
        std::vector<uint8_t> more = LoadInput(input);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    // Tested after close, so that a failure while flushing the last bytes is caught as well.
    if (!file)
        throw UsageError{"halvex-module: cannot write " + output};
    return 0;
}

int Dump(const std::vector<std::string> &arguments) {
    if (arguments.size() != 1)
        throw UsageError{kUsage};
    std::vector<uint8_t> bytes = LoadInput(arguments[0]);
    std::string text;
    bool dumped = KvModuleDump(bytes.data(), bytes.size(), text);
    // Text produced before a failure is still printed, ahead of the error line.
    std::fputs(text.c_str(), stdout);
    if (dumped)
        return 0;
    PrintPendingError();
    return kStatusFailed;
}

// The modules of every input, kept loaded until the end so that a later
// file meets the names of the earlier ones.
class LoadedModules {
public:
    LoadedModules() = default;
    // Copying is ruled out because the destructor releases the arrays, and a copy would release
    // them a second time.
    LoadedModules(const LoadedModules &) = delete;
    LoadedModules &operator=(const LoadedModules &) = delete;
    ~LoadedModules() {
        for (auto &[modules, count] : m_files)
            KvScriptReleaseModuleArray(modules, count);
    }

    // Reads each input; a failure prints its error line and the next input
    // is read. False when any failed.
    bool Read(const std::vector<std::string> &paths, bool printNames) {
        // All files are loaded first, so an unreadable path throws before any module is created or
        // any name printed.
        std::vector<std::vector<uint8_t>> inputs;
        for (const std::string &path : paths)
            inputs.push_back(LoadInput(path));
        bool all = true;
        for (const std::vector<uint8_t> &bytes : inputs) {
            KvAutoData data;
            KvScriptModuleRef *modules = nullptr;
            uint32_t count = 0;
            // If the data object cannot be made, the second call is skipped and modules and count
            // keep their null and zero.
            bool read = KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()) &&
                        KvScriptCreateModulesFromData(data, modules, count);
            // Recorded before read is looked at, so the destructor covers every input and
            // m_files.back() stands for the last input even when that one failed.
            m_files.emplace_back(modules, count);
            for (uint32_t i = 0; printNames && i < count; ++i)
                std::printf("%s\n", NameOf(modules[i]).c_str());
            if (!read) {
                PrintPendingError();
                all = false;
            }
        }
        return all;
    }

    // A flat list in input order, then in order within each file. The references still belong to
    // this object and must not be used after it is gone.
    std::vector<KvScriptModuleRef> All() const {
        std::vector<KvScriptModuleRef> all;
        for (const auto &[modules, count] : m_files)
            all.insert(all.end(), modules, modules + count);
        return all;
    }
    // Only the modules of the final input; the result is empty when that input yielded none.
    std::vector<KvScriptModuleRef> OfLastInput() const {
        if (m_files.empty())
            return {};
        return std::vector<KvScriptModuleRef>(m_files.back().first, m_files.back().first + m_files.back().second);
    }

    static std::string NameOf(KvScriptModuleRef module) {
        return KvStringToStdUtf8(KvNameGetString(KvScriptGetNameOfModule(module)));
    }

private:
    std::vector<std::pair<KvScriptModuleRef *, uint32_t>> m_files;
};

int Read(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        throw UsageError{kUsage};
    LoadedModules loaded;
    return loaded.Read(arguments, true) ? 0 : kStatusFailed;
}

// Links every module read, in read order; a line each.
bool LinkAll(const LoadedModules &loaded, bool printLinked) {
    // Goes on after a failure, so one run reports every module that does not link.
    bool all = true;
    for (KvScriptModuleRef module : loaded.All()) {
        if (KvScriptLinkModule(module)) {
            if (printLinked)
                std::printf("%s: linked\n", LoadedModules::NameOf(module).c_str());
            continue;
        }
        // The name goes out without a newline; PrintPendingError completes the line.
        std::printf("%s: ", LoadedModules::NameOf(module).c_str());
        PrintPendingError();
        all = false;
    }
    return all;
}

int Link(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        throw UsageError{kUsage};
    LoadedModules loaded;
    bool read = loaded.Read(arguments, false);
    // LinkAll stands on the left so that it runs even when reading failed; the modules that did
    // load are still linked and reported.
    return LinkAll(loaded, true) && read ? 0 : kStatusFailed;
}

std::vector<KvScriptModuleRef> BuiltinModules() {
    std::vector<KvScriptModuleRef> modules;
    KvScriptForEachBuiltinModule(
        [](void *context, KvScriptModuleRef module) {
            // The lambda captures nothing, so the vector reaches it through the context pointer.
            static_cast<std::vector<KvScriptModuleRef> *>(context)->push_back(module);
            return true;
        },
        &modules);
    return modules;
}

// Collects the description in a memory stream and prints it only once it is complete. On false
// nothing has been printed, and the caller reports the pending error.
bool DescribeModule(KvScriptModuleRef module) {
    KvAutoStream stream;
    void *bytes = nullptr;
    size_t length = 0;
    if (!KvMemoryOutputStreamCreate(stream.OutRef()) || !KvScriptDescribeModule(module, stream) ||
        !KvMemoryOutputStreamFinish(stream, bytes, length))
        return false;
    // Written by length, so the buffer needs no ending NUL.
    std::fwrite(bytes, 1, length, stdout);
    // After the finish call the buffer belongs to this function and has to be freed here.
    KvMemoryDeallocate(bytes);
    return true;
}

int Describe(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        throw UsageError{kUsage};
    LoadedModules loaded;
    bool all = loaded.Read(arguments, false);
    // Describes modules as read, without linking them first, and carries on after one that fails.
    for (KvScriptModuleRef module : loaded.All())
        if (!DescribeModule(module)) {
            PrintPendingError();
            all = false;
        }
    return all ? 0 : kStatusFailed;
}

int Info(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        throw UsageError{kUsage};
    LoadedModules loaded;
    bool read = loaded.Read(arguments, false);
    bool linked = LinkAll(loaded, false);
    // The earlier inputs are there for the last one to link against; only the last one's modules
    // are shown. The text is printed even when reading or linking failed, and the status tells of
    // it.
    for (KvScriptModuleRef module : loaded.OfLastInput())
        std::fputs(KvModuleInfoText(module).c_str(), stdout);
    return read && linked ? 0 : kStatusFailed;
}

// The steps' values are read before any module, so that a malformed step
// is a usage error whatever the modules do.
int Call(const std::vector<std::string> &arguments) {
    std::vector<std::string> inputs, texts;
    uint32_t repeat = 1;
    size_t i = 0;
    // Stops at the first "--"; later ones are taken as steps. For "a.hma --repeat 3 -- f()" the
    // inputs are a.hma, repeat is 3 and the only step is f().
    for (; i < arguments.size() && arguments[i] != "--"; ++i) {
        if (arguments[i] != "--repeat") {
            inputs.push_back(arguments[i]);
            continue;
        }
        if (i + 1 >= arguments.size())
            throw UsageError{kUsage};
        char *end = nullptr;
        unsigned long count = std::strtoul(arguments[++i].c_str(), &end, 10);
        // An empty count parses as 0 and is refused with it; "3x" is refused because parsing stops
        // at the x.
        if (*end != '\0' || count == 0 || count > UINT32_MAX)
            throw UsageError{"halvex-module: --repeat takes a count from 1"};
        repeat = uint32_t(count);
    }
    // i reaches the end only when there was no "--". An empty list after "--" is accepted and just
    // creates the instance.
    if (inputs.empty() || i == arguments.size())
        throw UsageError{kUsage};
    texts.assign(arguments.begin() + long(i) + 1, arguments.end());
    std::vector<KvModuleCallStep> steps(texts.size());
    for (size_t s = 0; s < texts.size(); ++s) {
        std::string error;
        if (!KvModuleParseCallStep(texts[s], steps[s], error))
            throw UsageError{"halvex-module: step '" + texts[s] + "': " + error};
    }
    LoadedModules loaded;
    bool all = loaded.Read(inputs, false);
    std::vector<KvScriptModuleRef> modules = loaded.All();
    KvScriptInstanceRef instance = nullptr;
    // Only the first module is linked here and given an instance; the steps run on that one. With
    // no modules nothing was tried, so the branch below prints no error.
    if (modules.empty() || !KvScriptLinkModule(modules[0]) || !KvScriptCreateInstanceOfModule(modules[0], instance)) {
        if (!modules.empty())
            PrintPendingError();
        return kStatusFailed;
    }
    // The step is on the left of && so that it runs even after an earlier failure; the other way
    // round, the first failure would skip the rest.
    for (const KvModuleCallStep &step : steps)
        all = KvModuleRunCallStep(instance, step, repeat) && all;
    // Released by hand while its module is still loaded, since loaded frees the modules when this
    // function returns.
    KvScriptReleaseInstance(instance);
    return all ? 0 : kStatusFailed;
}

// Without names, a line per builtin module in registry order: usable, or
// why linking fails (tried again, so that its error is there to print).
// With names, their interface texts.
int Builtins(const std::vector<std::string> &arguments) {
    std::vector<KvScriptModuleRef> modules = BuiltinModules();
    bool all = true;
    if (arguments.empty()) {
        for (KvScriptModuleRef module : modules) {
            std::printf("%s: ", LoadedModules::NameOf(module).c_str());
            if (KvScriptLinkModule(module)) {
                std::printf("usable\n");
                continue;
            }
            PrintPendingError();
            all = false;
        }
        return all ? 0 : kStatusFailed;
    }
    for (const std::string &name : arguments) {
        KvScriptModuleRef found = nullptr;
        // Names are matched without regard to case, and the search does not stop at a hit, so the
        // last of several matches is used.
        for (KvScriptModuleRef module : modules)
            if (strcasecmp(LoadedModules::NameOf(module).c_str(), name.c_str()) == 0)
                found = module;
        if (found == nullptr) {
            std::printf("%s: not a builtin module\n", name.c_str());
            all = false;
        } else if (!DescribeModule(found)) {
            PrintPendingError();
            all = false;
        }
    }
    return all ? 0 : kStatusFailed;
}

int Run(const std::string &command, const std::vector<std::string> &arguments) {
    if (command == "builtins")
        return Builtins(arguments);
    if (command == "assemble")
        return Assemble(arguments);
    if (command == "dump")
        return Dump(arguments);
    if (command == "read")
        return Read(arguments);
    if (command == "link")
        return Link(arguments);
    if (command == "describe")
        return Describe(arguments);
    if (command == "info")
        return Info(arguments);
    if (command == "call")
        return Call(arguments);
    // An unknown command is treated like a malformed one: the usage text and kStatusUsage.
    throw UsageError{kUsage};
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kStatusUsage;
    }
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvSInitialize() || !KvScriptInitialize()) {
        std::fputs("halvex-module: the runtime did not start\n", stderr);
        return kStatusUsage;
    }
    int status = 0;
    try {
        // argv[1] is the command and the rest its arguments; with argc 2 the range is empty.
        status = Run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const UsageError &error) {
        // Flushed before writing to stderr, so that results already printed come before the
        // message when both go to the same place.
        std::fflush(stdout);
        std::fputs(error.message.c_str(), stderr);
        // kUsage brings its own newline, while the other messages do not.
        if (!error.message.empty() && error.message.back() != '\n')
            std::fputc('\n', stderr);
        status = kStatusUsage;
    }
    std::fflush(stdout);
    // By now every LoadedModules object has been destroyed, by return or by unwinding, so no
    // module is released after the runtime is down. The three layers are shut down in the reverse
    // order of their start.
    KvScriptFinalize();
    KvSFinalize();
    KvFinalize();
    return status;
}
