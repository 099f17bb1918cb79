// The stand-in's shell link: its file form, the bounded reader over damaged
// files, and the class made through CoCreateInstance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/windows/standin/shell_link_file.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_shell.h"

namespace {

// Gives each test a new folder for its link files and targets. The tests name a file in it by its
// Windows path for the shell link calls and by its Linux path when they prepare or inspect it
// directly.
class StandinShellLink : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_shell_link_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { system(("rm -rf " + m_folder).c_str()); }

    std::u16string WinPath(const std::string &name) const { return KvStandinWindowsPath(m_folder + "/" + name); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // when this returns.
    void WriteFile(const std::string &name, const std::string &bytes) const {
        std::ofstream(m_folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string FileText(const std::string &name) const {
        std::ifstream in(m_folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_folder;
};

// A new link with both of its interfaces.
struct Link {
    // The second interface is asked of the first, so both belong to one object: what file loads,
    // link then shows.
    Link() {
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<LPVOID *>(&link)),
                  S_OK);
        EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<LPVOID *>(&file)), S_OK);
    }
    // Each interface holds a reference of its own, so both are released.
    ~Link() {
        file->Release();
        link->Release();
    }
    // Returns a text that is no path when GetPath fails, so a comparison in a test fails with a
    // readable message.
    std::u16string Path() {
        WCHAR buffer[260];
        return link->GetPath(buffer, 260, nullptr, SLGP_SHORTPATH) == S_OK ? buffer : u"(failed)";
    }

    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
};

// A std::string and not a literal, so that the cases can join their records to it with +.
const std::string kHeader = "halvex-link 1\n";

} // namespace

// Each record is a letter, a length in bytes and the text with a line feed after it. The length
// decides where the text ends, so a name may hold a line feed: the last target is 3 + 2 + 2 = 7
// bytes, with two for the accented letter.
TEST(StandinShellLinkFile, ValidFilesReadAndWriteBack) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string target, folder;
    } cases[] = {
        {"target only", kHeader + "T 3\nC:\\\n", "C:\\", ""},
        {"with a folder", kHeader + "T 8\nC:\\a\\b.c\nF 4\nC:\\a\n", "C:\\a\\b.c", "C:\\a"},
        {"UTF-8 and a line feed in the name", kHeader + "T 7\nC:\\\xC3\xA9\n.\n", "C:\\\xC3\xA9\n.", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvShellLinkFields fields;
        ASSERT_TRUE(KvShellLinkParse(c.bytes, fields));
        EXPECT_EQ(fields.target, c.target);
        EXPECT_EQ(fields.folder, c.folder);
        // The same bytes come back, so a link without a folder is written without an F record.
        EXPECT_EQ(KvShellLinkSerialize(fields), c.bytes);
    }
}

TEST(StandinShellLinkFile, DamagedFilesFailCleanly) {
    std::string good = kHeader + "T 8\nC:\\a\\b.c\nF 4\nC:\\a\n";
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another header", "halvex-link 2\nT 3\nC:\\\n"},
        {"header only", kHeader},
        {"no target", kHeader + "F 3\nC:\\\n"},
        {"an empty target", kHeader + "T 0\n\n"},
        {"a count past the end", kHeader + "T 99\nC:\\\n"},
        {"a huge count", kHeader + "T 99999999999999999999\nC:\\\n"},
        {"a count without digits", kHeader + "T x\nC:\\\n"},
        {"no line feed after the text", kHeader + "T 3\nC:\\x"},
        {"a NUL in the target", kHeader + std::string("T 3\nC:\0\n", 8)},
        {"invalid UTF-8", kHeader + "T 4\nC:\\\xFF\n"},
        {"an unknown record", kHeader + "T 3\nC:\\\nX 1\na\n"},
        {"a second folder", good + "F 3\nC:\\\n"},
        {"longer than the limit", kHeader + "T 3\nC:\\\n" + std::string(kKvShellLinkFileLimit, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvShellLinkFields fields;
        EXPECT_FALSE(KvShellLinkParse(c.bytes, fields));
    }
    // Every truncation of a good file fails but the one that ends with the
    // target's record, a link without a folder.
    size_t targetOnly = good.find("F 4");
    // Stops one short of the full size, as the whole file is valid.
    for (size_t length = 0; length < good.size(); length++) {
        KvShellLinkFields fields;
        EXPECT_EQ(KvShellLinkParse(good.substr(0, length), fields), length == targetOnly) << length;
    }
}

TEST(StandinShellLinkClass, OnlyTheShellLinkIsMade) {
    // Starts as a value that is not null, to show that a failed call clears the pointer and does
    // not leave it alone.
    LPVOID object = reinterpret_cast<LPVOID>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // The class is known here but the interface is not one it has, which gives a different error
    // from an unknown class.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Any address that is not null will do as the outer object, since aggregation is refused.
    int outer = 0;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, &outer, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
              CLASS_E_NOAGGREGATION);
}

TEST_F(StandinShellLink, SavedLinksLoadAndResolve) {
    WriteFile("doc.txt", "x");
    std::u16string target = WinPath("doc.txt");
    {
        // This link is gone before the second one is made, so what the second one shows can have
        // come from the file alone.
        Link link;
        EXPECT_EQ(link.file->Save(WinPath("doc.lnk").c_str(), TRUE), E_INVALIDARG); // no target yet
        ASSERT_EQ(link.link->SetPath(target.c_str()), S_OK);
        ASSERT_EQ(link.link->SetWorkingDirectory(KvStandinWindowsPath(m_folder).c_str()), S_OK);
        ASSERT_EQ(link.file->Save(WinPath("doc.lnk").c_str(), TRUE), S_OK);
    }
    KvShellLinkFields fields;
    ASSERT_TRUE(KvShellLinkParse(FileText("doc.lnk"), fields));
    // The file holds the target as UTF-8 in its Windows form, not as a Linux path.
    EXPECT_EQ(fields.target, KvStandinUtf8FromWide(target));

    Link link;
    ASSERT_EQ(link.file->Load(WinPath("doc.lnk").c_str(), 0), S_OK);
    EXPECT_EQ(link.link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH | SLR_UPDATE), S_OK);
    EXPECT_EQ(link.Path(), target);
    // The buffer holds the path and its NUL or nothing is given.
    std::u16string buffer(target.size(), u'?');
    EXPECT_EQ(link.link->GetPath(buffer.data(), int(target.size()), nullptr, 0),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    // A target that has gone no longer resolves.
    unlink((m_folder + "/doc.txt").c_str());
    EXPECT_EQ(link.link->Resolve(nullptr, SLR_NO_UI), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Load must replace the link's fields only once the file has been read and accepted. One link goes
// through all the cases, so its path is checked after each failure.
TEST_F(StandinShellLink, LoadFailuresKeepTheLinkAsItWas) {
    // The record promises 40 bytes and has 3, as a file cut off while being written would.
    WriteFile("damaged.lnk", kHeader + "T 40\nC:\\");
    // One byte over the limit. The content is no valid link either, and both give
    // ERROR_BAD_FORMAT.
    WriteFile("big.lnk", std::string(kKvShellLinkFileLimit + 1, 'x'));
    mkdir((m_folder + "/folder.lnk").c_str(), 0777);
    struct Case {
        const char *name;
        std::u16string path;
        DWORD error;
    } cases[] = {
        {"missing", WinPath("missing.lnk"), ERROR_FILE_NOT_FOUND},
        {"truncated", WinPath("damaged.lnk"), ERROR_BAD_FORMAT},
        {"too big", WinPath("big.lnk"), ERROR_BAD_FORMAT},
        {"a folder", WinPath("folder.lnk"), ERROR_ACCESS_DENIED},
        {"another drive", u"D:\\a.lnk", ERROR_PATH_NOT_FOUND},
    };
    Link link;
    // Set without saving, and not a file that any case names, so the checks below can tell it from
    // a path taken from a failed load.
    ASSERT_EQ(link.link->SetPath(u"C:\\kept"), S_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link.file->Load(c.path.c_str(), 0), HRESULT_FROM_WIN32(c.error));
        // The same code is left as the last error, for callers that look there and not at the
        // HRESULT.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(link.Path(), u"C:\\kept");
    }
}
