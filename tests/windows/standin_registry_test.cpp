// The stand-in's file-backed registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/windows/standin/registry_file.h"
#include "platform/windows/standin/win_registry.h"

namespace {

class StandinRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kv_registry_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        setenv("HALVEX_WIN_REGISTRY", (m_folder + "/registry").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HALVEX_WIN_REGISTRY");
        // Takes the whole folder, and with it the copy kept of a damaged file.
        system(("rm -rf " + m_folder).c_str());
    }
    // Reads the file as raw bytes; a file that is not there gives an empty string.
    std::string FileText() const {
        std::ifstream in(m_folder + "/registry", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_folder;
};

// Creates the key along with the parents missing from its path. The caller closes the handle. A
// failure is reported here and does not stop the test.
HKEY Create(HKEY root, const char16_t *path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
}

} // namespace

TEST_F(StandinRegistry, ValuesPersistAndNamesAreCaseless) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Halvex\\Test");
    const char16_t text[] = u"hello";
    // The size is in bytes and takes in the NUL: six units, so 12 bytes.
    ASSERT_EQ(RegSetValueExW(key, u"Greeting", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Another handle, in other case, reads it back from the file.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\halvex\\test", 0, KEY_READ, &again), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no data buffer the call gives just the type and the size.
    ASSERT_EQ(RegQueryValueExW(again, u"greeting", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, DWORD(sizeof text));
    BYTE small[4];
    DWORD smallSize = sizeof small;
    // 4 bytes cannot hold 12, so the call fails but still reports the size needed, and a caller
    // can try again with a larger buffer.
    EXPECT_EQ(RegQueryValueExW(again, u"greeting", nullptr, &type, small, &smallSize), LSTATUS(ERROR_MORE_DATA));
    EXPECT_EQ(smallSize, DWORD(sizeof text));
    char16_t back[8] = {};
    DWORD backSize = sizeof back;
    ASSERT_EQ(RegQueryValueExW(again, u"GREETING", nullptr, &type, reinterpret_cast<BYTE *>(back), &backSize),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(back), u"hello");
    EXPECT_EQ(RegDeleteValueW(again, u"Greeting"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(again, u"Greeting", nullptr, &type, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
    RegCloseKey(again);
    // rfind from position 0 can match at the very start only, so this checks that the file begins
    // with the header.
    EXPECT_EQ(FileText().rfind("halvex-registry 1\n", 0), 0u);
}

TEST_F(StandinRegistry, KeysListSortedAndDeleteWithTheirSubkeys) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Soft\\beta"));
    // Also makes Alpha itself, the parent of Deep.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Soft\\Alpha\\Deep"));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Soft\\gamma"));
    HKEY soft = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Soft", 0, KEY_READ, &soft), ERROR_SUCCESS);
    DWORD count = 0, longest = 0;
    ASSERT_EQ(RegQueryInfoKeyA(soft, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // Direct subkeys are counted, not Deep. The longest name is 5 characters, without its NUL.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(longest, 5u);
    std::string names;
    char name[16];
    for (DWORD index = 0;; index++) {
        // Set again on each turn, because the call replaces the buffer's size with the length of
        // the name.
        DWORD size = sizeof name;
        LSTATUS status = RegEnumKeyExA(soft, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == LSTATUS(ERROR_NO_MORE_ITEMS))
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        names += std::string(name) + ",";
    }
    // Sorted without regard to case and not in the order of creation; the names keep the case they
    // were created with.
    EXPECT_EQ(names, "Alpha,beta,gamma,");
    EXPECT_EQ(SHDeleteKeyW(soft, u"alpha"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Soft\\Alpha\\Deep", 0, KEY_READ, &gone),
              LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SHDeleteKeyW(soft, u"alpha"), LSTATUS(ERROR_FILE_NOT_FOUND));
    RegCloseKey(soft);
    // Roots are separate trees in the one file.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Soft", 0, KEY_READ, &gone), LSTATUS(ERROR_FILE_NOT_FOUND));
}

TEST_F(StandinRegistry, ADamagedFileReadsEmptyAndIsKept) {
    {
        // The inner block closes the stream, so the bytes are in the file before the registry
        // reads it.
        std::ofstream out(m_folder + "/registry", std::ios::binary);
        // The record promises a name of 99999 bytes and 5 follow.
        out << "halvex-registry 1\nK 99999\nshort";
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Anything", 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(access((m_folder + "/registry.damaged").c_str(), F_OK), 0);
    // After the damaged file is set aside, new keys can be written and found again.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Fresh"));
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"fresh", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A key record is K, the length of its path and the path. A value record is V, its type, the
// lengths of name and data, and then both run together. "V 1 1 1" with "ab" is thus type 1, name
// "a" and data "b".
TEST(RegistryFile, ReaderRefusesMalformedRecords) {
    // The last three have a type too large for 32 bits, a path length far beyond the text, and a
    // record letter that is not known.
    const char *bad[] = {
        "",                                         // no header
        "halvex-registry 2\n",                      // another version
        "halvex-registry 1\nV 1 1 1\nab\n",         // a value before any key
        "halvex-registry 1\nK 3\nA\\B",             // no closing line feed
        "halvex-registry 1\nK 2\nA\\\n",            // an empty key name
        "halvex-registry 1\nK 1\nA\nV 1 1 9\nab\n", // data past the end
        "halvex-registry 1\nK 1\nA\nV 99999999999 0 0\n\n",
        "halvex-registry 1\nK 1234567890123456789\nA\n",
        "halvex-registry 1\nX 1\nA\n",
    };
    for (const char *text : bad) {
        KvRegistryKey root;
        EXPECT_FALSE(KvRegistryParse(text, root)) << text;
        // A refused text leaves no keys behind, even where valid records came before the bad one,
        // as with "K 1" and A ahead of a value that runs past the end.
        EXPECT_TRUE(root.subkeys.empty());
    }
    KvRegistryKey root;
    // The path HKCU\Ab comes before its parent, which the reader has to create; the later record
    // for HKCU then names a key that exists.
    std::string good = "halvex-registry 1\nK 7\nHKCU\\Ab\nV 4 1 4\nn\x01\x02\x03\x04\nK 4\nHKCU\n";
    ASSERT_TRUE(KvRegistryParse(good, root));
    ASSERT_NE(root.find("hkcu"), nullptr);
    ASSERT_NE(root.find("hkcu")->find("AB"), nullptr);
    EXPECT_EQ(root.find("hkcu")->find("AB")->values.at("n").data, std::string("\x01\x02\x03\x04", 4));
    // Written out, a parent comes before its subkeys whatever the order read, and names keep their
    // case.
    EXPECT_EQ(KvRegistrySerialize(root), "halvex-registry 1\nK 4\nHKCU\nK 7\nHKCU\\Ab\nV 4 1 4\nn\x01\x02\x03\x04\n");
}
