// Engine paths, URLs and library loading.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/url_path.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "tests/support/engine_system_support.h"

namespace {

// Failure is only recorded here and does not stop the test, so the rest of a table still runs
// after one bad path.
std::string Normalized(const std::string &path) {
    KvAutoString in(MakeString(path)), out;
    EXPECT_TRUE(KvPathNormalize(in, out.OutRef()));
    return Utf8(out);
}

// At the root a ".." has nothing to remove and is dropped, so "/a/../../b" gives "/b", but a
// relative path keeps it, as in "../../x". Leading double slashes stay because they name a server,
// while later runs shrink to one. A ".." at the very end without a slash after it is kept.
TEST(PathNormalize, FoldsDotsAndSlashes) {
    const std::pair<const char *, const char *> cases[] = {
        {"/a/b/../../c", "/c"}, {"/../x", "/x"},   {"a/../b", "b"},         {"../../x", "../../x"},
        {"/a/./b", "/a/b"},     {"//srv//x", "//srv/x"}, {"/a/b/..", "/a/b/.."}, {"/a/../../b", "/b"},
        {"a/./../b", "b"},      {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Normalized(c.first), c.second) << c.first;
}

// Separators on both sides of the joint collapse into one, so "a" and "//b" give "a/b". A bare
// drive such as "C:" already counts as ending in a separator, giving "C:x", and an empty side adds
// none.
TEST(PathAppend, KeepsExactlyOneSeparator) {
    const std::vector<std::vector<const char *>> cases = {
        {"a", "b", "a/b"}, {"a/", "/b", "a/b"}, {"a", "//b", "a/b"}, {"C:", "x", "C:x"},
        {"", "x", "x"},    {"a", "", "a"},      {"/", "x", "/x"},
    };
    for (const auto &c : cases) {
        KvAutoString base(MakeString(c[0])), relative(MakeString(c[1])), out;
        ASSERT_TRUE(KvPathAppend(base, relative, out.OutRef()));
        EXPECT_EQ(Utf8(out), c[2]) << c[0] << " + " << c[1];
    }
}

TEST(PathTests, AbsoluteFormsAndSeparators) {
    struct Case {
        const char *path;
        bool slash, drive, endsWithSeparator;
    };
    // "C:" ends with a separator although it holds no slash, which is the rule the append test
    // relies on. Either a leading slash or a drive letter makes a path absolute.
    const Case cases[] = {
        {"/x", true, false, false}, {"C:/x", false, true, false}, {"C:", false, true, true},
        {"a/", false, false, true}, {"a", false, false, false},   {"", false, false, false},
    };
    for (const Case &c : cases) {
        KvAutoString path(MakeString(c.path));
        EXPECT_EQ(KvPathBeginsWithSlash(path), c.slash) << c.path;
        EXPECT_EQ(KvPathHasDriveLetter(path), c.drive) << c.path;
        EXPECT_EQ(KvPathIsAbsolute(path), c.slash || c.drive) << c.path;
        EXPECT_EQ(KvPathEndsWithSeparator(path), c.endsWithSeparator) << c.path;
    }
}

// With the platform flag a root is kept whole: "C:/" keeps its slash, and "//srv/share" is all
// folder with an empty leaf. Elsewhere the run of slashes at the split disappears, so "C:/a//b"
// gives "C:/a" and "b". A plain name has an empty folder, but "/name" has "/".
TEST(PathSplit, PlainAndPlatformRoots) {
    struct Case {
        const char *path;
        bool platform;
        const char *folder, *leaf;
    };
    const Case cases[] = {
        {"C:/", true, "C:/", ""},
        {"C:x", true, "C:", "x"},
        {"C:/a//b", true, "C:/a", "b"},
        {"//srv/share/f", true, "//srv/share", "f"},
        {"//srv/share", true, "//srv/share", ""},
        {"//srv/share//f", true, "//srv/share", "f"},
        {"name", false, "", "name"},
        {"/name", false, "/", "name"},
        {"a//b", false, "a", "b"},
        {"/usr/bin/", false, "/usr/bin", ""},
    };
    for (const Case &c : cases) {
        KvAutoString path(MakeString(c.path));
        // The split hands back references that the caller owns, so both are released at the end of
        // each case.
        KvStringRef folder = nullptr, leaf = nullptr;
        ASSERT_TRUE(KvPathSplit(path, &folder, &leaf, c.platform));
        EXPECT_EQ(Utf8(folder), c.folder) << c.path;
        EXPECT_EQ(Utf8(leaf), c.leaf) << c.path;
        KvValueRelease(folder);
        KvValueRelease(leaf);
    }
    KvAutoString path(MakeString("/a/b")), leaf;
    // A null folder pointer is allowed for a caller that wants the leaf alone.
    ASSERT_TRUE(KvPathSplitPlain(path, nullptr, leaf.Out()));
    EXPECT_EQ(Utf8(leaf), "b");
}

TEST(PathSwap, TradesSlashesBothWays) {
    KvAutoString path(MakeString("a/b\\c")), out;
    ASSERT_TRUE(KvPathSwapSeparators(path, out.OutRef()));
    EXPECT_EQ(Utf8(out), "a\\b/c");
    // The C version swaps in place, so the text must be a writable array and not a pointer to a
    // literal.
    char text[] = "x\\y/z";
    KvCPathSwapSeparators(text);
    EXPECT_STREQ(text, "x/y\\z");
}

TEST(PathResolve, MakesRelativePathsAbsoluteAndNormal) {
    KvAutoString current;
    ASSERT_TRUE(KvSysGetCurrentFolder(current.OutRef()));
    KvAutoString relative(MakeString("a/./b/../c")), resolved;
    ASSERT_TRUE(KvSysResolvePathFully(relative, resolved.OutRef()));
    std::string folder = Utf8(current);
    // When the tests run in the root folder its "/" is left out of the expected text, which would
    // otherwise begin with two slashes.
    EXPECT_EQ(Utf8(resolved), (folder == "/" ? "" : folder) + "/a/c");
}

TEST(Url, SchemesAndNetworkPrefixes) {
    // A single letter before the colon is taken for a drive, so "C:/x" and "x:" have no scheme. A
    // leading digit or a space rules one out too, while a bare word such as "abc" passes without a
    // colon.
    const std::pair<const char *, bool> schemes[] = {
        {"http://x", true}, {"abc", true},   {"C:/x", false}, {"x:", false},
        {"1abc:x", false},  {"a b:x", false}, {"", false},    {"mailto:me", true},
    };
    for (const auto &c : schemes) {
        KvAutoString text(MakeString(c.first));
        EXPECT_EQ(KvUrlHasScheme(text), c.second) << c.first;
    }
    const std::pair<const char *, bool> networks[] = {
        {"HTTP://x", true}, {"https://y", true}, {"ftp://z", true}, {"file:/x", false}, {"gopher://g", false},
    };
    for (const auto &c : networks) {
        KvAutoString text(MakeString(c.first));
        EXPECT_EQ(KvUrlIsNetwork(text), c.second) << c.first;
    }
}

// Reading and writing URLs leaves its outcome in the engine's global result, so that is cleared
// after each test before the scratch folder's own teardown.
class UrlFiles : public ScratchFolderTest {
protected:
    void TearDown() override {
        KvEngineResultClear();
        ScratchFolderTest::TearDown();
    }
};

TEST_F(UrlFiles, FilePrefixesReadAndWriteWithoutRegardToCase) {
    KvAutoString put(MakeString("file:" + Path("t.txt")));
    KvAutoString text(MakeString("one\ntwo"));
    ASSERT_TRUE(KvUrlPutContents(nullptr, put, text));
    // A text file is written with carriage returns in place of line feeds, and reading it back
    // turns them into line feeds again. The string a script sees is therefore the same, but the
    // bytes on disk are not.
    EXPECT_EQ(ReadFile(Path("t.txt")), "one\rtwo");

    KvAutoString get(MakeString("FILE:" + Path("t.txt")));
    KvAutoValue value;
    ASSERT_TRUE(KvUrlGetContents(nullptr, get, value.OutRef()));
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(value.Get())), "one\ntwo");

    KvAutoString binary(MakeString("binfile:" + Path("b.bin")));
    KvAutoData data;
    // The four bytes hold a zero, both line end characters and 0xFF, the values a text conversion
    // would damage. The length is given because the leading zero would end a C string at once.
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("\x00\r\n\xFF"), 4, data.OutRef()));
    ASSERT_TRUE(KvUrlPutContents(nullptr, binary, data));
    EXPECT_EQ(ReadFile(Path("b.bin")), std::string("\x00\r\n\xFF", 4));
    ASSERT_TRUE(KvUrlGetContents(nullptr, binary, value.OutRef()));
    // The type is checked with a stopping assertion first, because the next line casts the value
    // to data.
    ASSERT_EQ(KvValueGetTypeCode(value), kKvValueTypeCodeData);
    EXPECT_TRUE(KvDataIsEqualTo(static_cast<KvDataRef>(value.Get()), data));
}

TEST_F(UrlFiles, InvalidUrlsSetTheResultAndGiveTheEmptyString) {
    for (const char *url : {"file:", "C:/x", "no scheme here"}) {
        KvAutoString text(MakeString(url));
        KvAutoValue value;
        KvEngineResultClear();
        EXPECT_FALSE(KvUrlGetContents(nullptr, text, value.OutRef()));
        EXPECT_EQ(ResultText(), std::string("invalid URL: ") + url);
        // A failed read still hands back a value, the empty string and not null, so a caller can
        // use it without a test of its own.
        ASSERT_NE(value.Get(), nullptr);
        EXPECT_EQ(Utf8(static_cast<KvStringRef>(value.Get())), "");
    }
    // This URL is well formed and only its file is absent, so the result names the file and not
    // the URL.
    KvAutoString missing(MakeString("file:" + Path("missing")));
    KvAutoValue value;
    EXPECT_FALSE(KvUrlGetContents(nullptr, missing, value.OutRef()));
    EXPECT_EQ(ResultText(), "can't open file");
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(value.Get())), "");
}

// Records what the URL operations send to scripts.
struct SentMessages {
    std::vector<std::string> log;
    // Starts as true so that false afterwards proves two things: the message was sent, and
    // messages were unlocked while it was.
    bool lockSeen = true;
    bool fail = false;
    int errors = 0;
} s_sent;

// Plays the part of the script handler: it logs the message with its parameters, notes the lock as
// it stands during the call, and answers through g_urlResult. The fail switch affects only the
// returned value, so a failing message is logged like any other.
bool RecordMessage(KvExecutionContext *, const char *message, const KvValueRef *parameters, uint32_t count) {
    std::string entry = message;
    for (uint32_t index = 0; index < count; index++) {
        entry += " " + Utf8(static_cast<KvStringRef>(parameters[index]));
    }
    s_sent.log.push_back(entry);
    s_sent.lockSeen = g_lockMessages;
    KvAutoString response(MakeString("page"));
    // The global owns its reference, so the old one is released first. The new string is retained
    // because the local holder lets go of it on return.
    KvValueRelease(g_urlResult);
    g_urlResult = KvValueRetain(response);
    return !s_sent.fail;
}

void RecordError(KvExecutionContext *) {
    s_sent.errors++;
}

const KvUrlScriptBridge kRecordingBridge = {RecordMessage, RecordError};

TEST(UrlMessages, NetworkUrlsGoToScriptsWithMessagesUnlocked) {
    g_urlScriptBridge = &kRecordingBridge;
    g_lockMessages = true;
    KvAutoString url(MakeString("http://example.invalid/x"));
    KvAutoValue value;
    EXPECT_TRUE(KvUrlGetContents(nullptr, url, value.OutRef()));
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(value.Get())), "page");
    EXPECT_FALSE(s_sent.lockSeen);
    // The lock is lifted only while the message is out. The caller's own setting is back once the
    // call returns.
    EXPECT_TRUE(g_lockMessages);

    KvAutoString body(MakeString("data"));
    // Set only after the read has succeeded, so the one error counted belongs to the write.
    s_sent.fail = true;
    EXPECT_FALSE(KvUrlPutContents(nullptr, url, body));
    EXPECT_EQ(s_sent.errors, 1);
    ASSERT_EQ(s_sent.log.size(), 2u);
    EXPECT_EQ(s_sent.log[0], "getURL http://example.invalid/x");
    // The write passes the contents first and the URL second, and it is logged even though it was
    // made to fail.
    EXPECT_EQ(s_sent.log[1], "putURL data http://example.invalid/x");
    // The lock, the bridge and the URL result are globals, so they are emptied by hand. This is a
    // plain test without a fixture to do it.
    g_lockMessages = false;
    g_urlScriptBridge = nullptr;
    KvValueRelease(g_urlResult);
    g_urlResult = nullptr;
}

// zlib's development link, present wherever the build is.
const char kZlibFolder[] = "/usr/lib/x86_64-linux-gnu";

class LibraryLoading : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        // A library only the engine's folder holds.
        ASSERT_EQ(symlink((std::string(kZlibFolder) + "/libz.so.1").c_str(), Path("halvexzip.so").c_str()), 0);
    }
    // The mappings and the engine folder are globals that the tests point into the scratch folder,
    // so both are put back before that folder goes.
    void TearDown() override {
        KvValueRelease(g_libraryMappings);
        g_libraryMappings = nullptr;
        KvAutoString folder(MakeString("/opt/halvex/bin"));
        KvSystemGlobalSetString(g_engineFolder, folder);
        ScratchFolderTest::TearDown();
    }
    // Takes over the library it is given: it looks up one symbol to show that the load was real
    // and then unloads it, so a caller must not use the handle afterwards. A load that finds
    // nothing must also leave no pending error.
    static void Expect(KvSLibraryRef library, bool loads, const std::string &what) {
        EXPECT_EQ(library != nullptr, loads) << what;
        if (library != nullptr) {
            EXPECT_NE(KvLibraryLookupSymbolWithCString(library, "zlibVersion"), nullptr) << what;
        }
        KvLibraryUnload(library);
        EXPECT_FALSE(KvErrorIsPending()) << what;
    }
};

TEST_F(LibraryLoading, SuffixIsAddedOnlyWithoutADotInTheLeaf) {
    // Both names lead to the same file: "halvexzip" has no dot and gets the suffix added, while
    // "halvexzip.so" has one and is used as it is.
    KvAutoString bare(MakeString(Path("halvexzip"))), full(MakeString(Path("halvexzip.so")));
    Expect(KvLibraryLoad(bare), true, "bare name");
    Expect(KvLibraryLoad(full), true, "full name");
    KvAutoString dotted(MakeString(Folder() + "/x.y/halvexzip"));
    Expect(KvLibraryLoad(dotted), false, "dot before the last slash");
    Expect(KvLibraryLoadWithCString("/nonexistent/lib"), false, "missing");
}

TEST_F(LibraryLoading, DotSlashNamesUseTheMappingsThenTheEngineFolder) {
    // The engine folder does not yet point at the scratch folder, so the library there must not be
    // found. Once it does, the same bare name loads.
    Expect(KvLibraryLoadWithCString("halvexzip"), false, "beside another engine folder");
    KvAutoString folder(MakeString(Folder()));
    KvSystemGlobalSetString(g_engineFolder, folder);
    Expect(KvLibraryLoadWithCString("halvexzip"), true, "./ fallback");
    KvAutoString dotSlash(MakeString("./halvexzip")), resolved;
    ASSERT_TRUE(KvLibraryResolvePath(dotSlash, resolved.OutRef()));
    EXPECT_EQ(Utf8(resolved), Path("halvexzip"));

    KvAutoString nowhere(MakeString("/nowhere"));
    // The engine folder now leads nowhere, so the load of "./zed" below can succeed only through
    // the mapping.
    KvSystemGlobalSetString(g_engineFolder, nowhere);
    // The mapping's key is the name without its "./", and its value is the full path of the file
    // to load.
    KvNameRef key = KvNAME("zed");
    KvValueRef value = MakeString(Path("halvexzip.so"));
    ASSERT_TRUE(KvArrayCreate(false, &key, &value, 1, g_libraryMappings));
    // The mapping is still used after this release, so the array has to keep a reference of its
    // own.
    KvValueRelease(value);
    KvAutoString mapped(MakeString("./zed"));
    Expect(KvLibraryLoad(mapped), true, "mapped");
    Expect(KvLibraryLoadWithCString("halvexzip"), false, "unmapped beside a missing engine folder");

    // Loaded again because Expect has already unloaded the library it was given.
    KvSLibraryRef library = KvLibraryLoad(mapped);
    ASSERT_NE(library, nullptr);
    char *native = KvLibraryCopyNativePathAsCString(library);
    ASSERT_NE(native, nullptr);
    // The module the mapping named, wherever its link leads.
    EXPECT_EQ(native[0], '/');
    EXPECT_NE(std::string(native).find("z"), std::string::npos);
    // The path is a copy that belongs to the caller, and it is given back with free.
    free(native);
    KvLibraryUnload(library);
    // Unloading null is allowed, which Expect relies on when a load was meant to fail.
    KvLibraryUnload(nullptr);
}

} // namespace
