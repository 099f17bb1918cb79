// Starting a Java virtual machine: the JVM library below the Java home is
// loaded at run time and never linked.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/system_java_vm.h"
#include "platform/macos/system/mac_java_vm.h"
#include "platform/macos/system/posix_system.h"

namespace {

// Where Debian installs the default JDK when JAVA_HOME is unset.
const char kDefaultJavaHome[] = "/usr/lib/jvm/default-java";
// The JVM library below a Java home: the current layout, then the older one.
const char *const kJvmLibraryPaths[] = {"%s/lib/server/libjvm.so", "%s/jre/lib/amd64/server/libjvm.so"};
// These 18 characters and a class path of at most 1,005 make 1,023, which with the closing NUL
// fills the 1,024 bytes of option_text exactly.
const char kClassPathOption[] = "-Djava.class.path=";
const char kDefaultClassPath[] = "/usr/lib/java";
// The whole option must stay under 1,024 bytes.
const size_t kClassPathLimit = 1006;

// Filled in two steps: BindLauncher() sets the library, the two entry points and started, then
// KvMacJavaVMStart() sets machine and environment. So started means that the entry points are
// bound, not that a machine runs.
struct JavaVMState {
    KvSLibraryRef library = nullptr;
    JNI_GetDefaultJavaVMInitArgs_t getDefaultInitArgs = nullptr;
    JNI_CreateJavaVM_t createJavaVM = nullptr;
    bool started = false;
    JavaVM *machine = nullptr;
    JNIEnv *environment = nullptr;
};

JavaVMState s_state;

KvSLibraryRef LoadJvmLibrary(const char *java_home) {
    for (const char *pattern : kJvmLibraryPaths) {
        char path[4096];
        // snprintf returns the length it needed, so a path that would be cut short is skipped and
        // the next layout is tried.
        if (snprintf(path, sizeof path, pattern, java_home) >= int(sizeof path))
            continue;
        KvAuto<KvStringRef> library_path;
        if (!KvStringCreateWithCString(path, library_path.OutRef()))
            return nullptr;
        KvSLibraryRef library = nullptr;
        if (KvSLibraryCreateWithPath(library_path.Get(), library))
            return library;
    }
    return nullptr;
}

bool BindLauncher() {
    const char *java_home = getenv("JAVA_HOME");
    if (java_home == nullptr)
        java_home = kDefaultJavaHome;
    KvSLibraryRef library = LoadJvmLibrary(java_home);
    if (library == nullptr)
        return false;
    void *get_default = KvSLibraryLookupSymbol(library, KvSTR("JNI_GetDefaultJavaVMInitArgs"));
    void *create = KvSLibraryLookupSymbol(library, KvSTR("JNI_CreateJavaVM"));
    if (get_default == nullptr || create == nullptr) {
        // Nothing has been stored in s_state yet, so a later start searches again from the
        // beginning.
        KvValueRelease(library);
        return false;
    }
    s_state.library = library;
    s_state.getDefaultInitArgs = reinterpret_cast<JNI_GetDefaultJavaVMInitArgs_t>(get_default);
    s_state.createJavaVM = reinterpret_cast<JNI_CreateJavaVM_t>(create);
    s_state.started = true;
    return true;
}

} // namespace

bool KvMacJavaVMStart() {
    if (s_state.machine != nullptr)
        return true;
    // The binding outlives a failed creation: the next call goes straight to creating the machine.
    if (!s_state.started && !BindLauncher())
        return false;

    JavaVMInitArgs arguments = {};
    // JNI reads the version from the structure, so it must be set before the defaults are
    // requested. The options are filled in afterwards so that they stand.
    arguments.version = JNI_VERSION_1_6;
    s_state.getDefaultInitArgs(&arguments);

    const char *class_path = getenv("CLASSPATH");
    if (class_path == nullptr || strlen(class_path) >= kClassPathLimit)
        class_path = kDefaultClassPath;
    char option_text[1024];
    snprintf(option_text, sizeof option_text, "%s%s", kClassPathOption, class_path);
    // The option only points at option_text, which must therefore live until createJavaVM returns.
    JavaVMOption option = {option_text, nullptr};
    arguments.nOptions = 1;
    arguments.options = &option;
    // With JNI_FALSE an option the machine does not know makes the creation fail.
    arguments.ignoreUnrecognized = JNI_FALSE;

    JavaVM *machine = nullptr;
    void *environment = nullptr;
    if (s_state.createJavaVM(&machine, &environment, &arguments) != JNI_OK)
        return false;
    // Stored only after success, so the getters answer null until a machine exists.
    s_state.machine = machine;
    s_state.environment = static_cast<JNIEnv *>(environment);
    return true;
}

bool KvSJavaVMStart() {
    return KvMacJavaVMStart();
}

JavaVM *KvSJavaVMGetMachine() {
    return s_state.machine;
}

// A JNIEnv belongs to one thread: this one is valid on the thread that created the machine, and
// others must attach through the JavaVM.
JNIEnv *KvSJavaVMGetEnvironment() {
    return s_state.environment;
}
