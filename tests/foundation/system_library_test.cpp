// Library values, symbol lookup, the architecture and the Java start.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "foundation/kv_data.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_system.h"
#include "foundation/system_java_vm.h"
#include "tests/support/system_test_support.h"

namespace {

// Loads shared libraries by path, by bare name, by folder and by an address inside them, and
// checks the symbols and paths that come back. The helpers turn plain strings into library values
// and symbol addresses, giving nullptr on failure, so tests that care about the kind of failure
// look at the pending error as well. The last test starts a Java machine, first with a home that
// cannot work and then with a real one.
typedef int (*AnswerFunction)();

// On success the caller owns the library and hands it to a KvAuto. A nullptr does not say whether
// an error is pending.
KvSLibraryRef Load(const std::string &path) {
    KvAuto<KvStringRef> text(MakeString(path));
    KvSLibraryRef library = nullptr;
    return KvSLibraryCreateWithPath(text, library) ? library : nullptr;
}

void *Lookup(KvSLibraryRef library, const std::string &name) {
    KvAuto<KvStringRef> text(MakeString(name));
    return KvSLibraryLookupSymbol(library, text);
}

std::string ProgramPath() {
    char buffer[PATH_MAX];
    // readlink does not terminate what it writes, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

TEST(SystemLibrary, LoadsByPathAndFindsExportedFunctions) {
    KvAuto<KvSLibraryRef> library(Load(HALVEX_TEST_LIBRARY_PATH));
    ASSERT_NE(library.Get(), nullptr);
    auto answer = reinterpret_cast<AnswerFunction>(Lookup(library, "halvex_fixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    KvAuto<KvStringRef> path;
    ASSERT_TRUE(KvSLibraryCopyPath(library, path.OutRef()));
    EXPECT_EQ(Utf8(path), HALVEX_TEST_LIBRARY_PATH);
    EXPECT_EQ(KvValueGetTypeInfo(library.Get()), KvSLibraryTypeInfo());
}

TEST(SystemLibrary, MissingSymbolsAndLibrariesAnswerWithNothingPending) {
    KvAuto<KvSLibraryRef> library(Load(HALVEX_TEST_LIBRARY_PATH));
    ASSERT_NE(library.Get(), nullptr);
    EXPECT_EQ(Lookup(library, "halvex_fixture_missing"), nullptr);
    // A NUL would otherwise find the symbol named by the text before it.
    EXPECT_EQ(Lookup(library, std::string("halvex_fixture_answer\0x", 23)), nullptr);
    EXPECT_EQ(Load("/nonexistent/libnothing.so"), nullptr);
    // This must be checked before the next load. A symbol or library that is not found is a plain
    // answer without an error, while a path holding a NUL raises one.
    EXPECT_FALSE(KvErrorIsPending());

    EXPECT_EQ(Load(std::string("lib\0m.so.6", 10)), nullptr);
    EXPECT_EQ(CatchError().type_name, "ombrelix.lang.InvalidFilenameError");
}

TEST(SystemLibrary, LoadsByNameThroughTheLoaderSearch) {
    // A name without a slash makes the system loader search its usual places.
    KvAuto<KvSLibraryRef> library(Load("libm.so.6"));
    ASSERT_NE(library.Get(), nullptr);
    EXPECT_NE(Lookup(library, "cos"), nullptr);
}

TEST(SystemLibrary, ValuesOfOneModuleAreEqual) {
    KvAuto<KvSLibraryRef> first(Load(HALVEX_TEST_LIBRARY_PATH));
    KvAuto<KvSLibraryRef> second(Load(HALVEX_TEST_LIBRARY_PATH));
    KvAuto<KvSLibraryRef> other(Load("libm.so.6"));
    ASSERT_TRUE(first.Get() && second.Get() && other.Get());
    EXPECT_TRUE(KvValueIsEqualTo(first.Get(), second.Get()));
    // Values that compare equal must also hash alike, even though they came from separate loads.
    EXPECT_EQ(KvValueHash(first.Get()), KvValueHash(second.Get()));
    EXPECT_FALSE(KvValueIsEqualTo(first.Get(), other.Get()));

    // Any address inside a module identifies it, so a function found through the first value leads
    // back to an equal one.
    auto answer = reinterpret_cast<const void *>(Lookup(first, "halvex_fixture_answer"));
    KvAuto<KvSLibraryRef> by_address;
    ASSERT_TRUE(KvSLibraryCreateWithAddress(answer, by_address.OutRef()));
    EXPECT_TRUE(KvValueIsEqualTo(first.Get(), by_address.Get()));
}

TEST(SystemLibrary, TheProgramIsFoundByAnAddressInsideIt) {
    KvAuto<KvSLibraryRef> program;
    ASSERT_TRUE(KvSLibraryCreateWithAddress(reinterpret_cast<const void *>(&KvSRandomReal), program.OutRef()));
    // Symbol lookup sees exported names, so the test program has to be linked with its own
    // functions in the dynamic symbol table.
    EXPECT_EQ(Lookup(program, "KvSRandomReal"), reinterpret_cast<void *>(&KvSRandomReal));
    EXPECT_EQ(Lookup(program, "KvSFileGetContents"), reinterpret_cast<void *>(&KvSFileGetContents));
    KvAuto<KvStringRef> path;
    ASSERT_TRUE(KvSLibraryCopyNativePath(program, path.OutRef()));
    EXPECT_EQ(Utf8(path), ProgramPath());
}

// Tests of one suite must share a fixture class, so those that need a scratch folder get a suite
// of their own.
class SystemLibraryFolderTest : public ScratchFolderTest {};

TEST_F(SystemLibraryFolderTest, FrameworkFolderOpensTheExecutableNamedAfterIt) {
    KvAuto<KvStringRef> fixture(MakeString(HALVEX_TEST_LIBRARY_PATH));
    KvAuto<KvDataRef> bytes;
    ASSERT_TRUE(KvSFileGetContents(fixture, bytes.OutRef()));
    // The capitals show that the extension is matched without regard to case. Taking it off gives
    // the name to open inside: Fixture.FRAMEWORK leads to Fixture.FRAMEWORK/Fixture.
    KvAuto<KvStringRef> framework(MakeString(Path("Fixture.FRAMEWORK")));
    ASSERT_TRUE(KvSFileCreateDirectory(framework));
    KvAuto<KvStringRef> executable(MakeString(Path("Fixture.FRAMEWORK/Fixture")));
    ASSERT_TRUE(KvSFileSetContents(executable, bytes));

    KvAuto<KvSLibraryRef> library(Load(Path("Fixture.FRAMEWORK")));
    ASSERT_NE(library.Get(), nullptr);
    EXPECT_NE(Lookup(library, "halvex_fixture_answer"), nullptr);
}

TEST(SystemLibraryInfo, ArchitectureIsX86_64) {
    KvAuto<KvStringRef> architecture;
    ASSERT_TRUE(KvSInfoGetArchitecture(architecture.OutRef()));
    EXPECT_EQ(Utf8(architecture), "x86_64");
}

#if defined(__SANITIZE_ADDRESS__)
// Some compilers announce the sanitizer with this macro and others through __has_feature. That
// second test is nested because a compiler without __has_feature could not parse the call.
const bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif

// The JDK this machine runs "java" from, when there is one.
std::string InstalledJavaHome() {
    char resolved[PATH_MAX];
    // Resolves the whole chain of links, so the folders above the result belong to the real
    // installation.
    if (realpath("/usr/bin/java", resolved) == nullptr)
        return std::string();
    std::string home = resolved;
    // Drops the program and then its folder: /opt/jdk/bin/java becomes /opt/jdk/bin and then
    // /opt/jdk.
    for (int level = 0; level < 2; level++) {
        size_t slash = home.rfind('/');
        if (slash == std::string::npos)
            return std::string();
        home.erase(slash);
    }
    return home;
}

// One test, in order: a machine that once started stays started. Starting a
// real JVM is skipped under AddressSanitizer, where it does not run reliably.
TEST_F(SystemLibraryFolderTest, JavaStartFailsWithoutAJdkAndStartsWithOne) {
    const char *saved = getenv("JAVA_HOME");
    // Copied at once, because changing the environment may invalidate the pointer from getenv.
    std::string saved_home = saved != nullptr ? saved : "";
    setenv("JAVA_HOME", Folder().c_str(), 1);
    // A failed start leaves no error and no machine, and it must not prevent the later start from
    // succeeding.
    EXPECT_FALSE(KvSJavaVMStart());
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(KvSJavaVMGetMachine(), nullptr);

    std::string home = InstalledJavaHome();
    // The check stands here so that the failing half still runs on machines that skip the rest.
    if (kSanitized || home.empty()) {
        if (saved != nullptr)
            setenv("JAVA_HOME", saved_home.c_str(), 1);
        else
            unsetenv("JAVA_HOME");
        GTEST_SKIP() << (kSanitized ? "a real JVM is not started under AddressSanitizer" : "no JDK installed");
    }
    setenv("JAVA_HOME", home.c_str(), 1);
    EXPECT_TRUE(KvSJavaVMStart());
    EXPECT_NE(KvSJavaVMGetMachine(), nullptr);
    EXPECT_NE(KvSJavaVMGetEnvironment(), nullptr);
    // Starting again while the machine runs counts as success.
    EXPECT_TRUE(KvSJavaVMStart());
}

} // namespace
