/*
 * Checks how a stack name is turned into a file stem and in which places a stack file is looked
 * for. The stem cases are a plain table of inputs and results. The search test builds a small tree
 * of one-byte files in a scratch folder, points three environment variables at parts of it through
 * ScopedVariable, and compares the path that was opened.
 */
#include "engine/core/stack_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/stack_file_doubles.h"

namespace {

// Each replaced character gives exactly one underscore and runs are not merged: the five
// characters after z in the third row become five underscores.
TEST(StackSearchTest, FileStemOfAStackName) {
    struct Case {
        const char *name, *stem;
    } cases[] = {
        {"My Stack", "my_stack"},
        {"A*B?C<D>E/F\\G", "a_b_c_d_e_f_g"},
        {"(x)[y]{z}|'`\"", "_x__y__z_____"},
        {"Tab\tLine\nReturn\r", "tab_line_return_"},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        KvAutoString name(MakeString(c.name)), stem;
        ASSERT_TRUE(KvStackSearchFileStem(name, stem.OutRef()));
        EXPECT_EQ(Utf8(stem), c.stem) << c.name;
    }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const std::string &value) : m_name(name) {
        const char *old = getenv(name);
        // An unset variable and one set to "" are different states, so this is remembered apart
        // from the text. The old text is copied because setenv may invalidate the pointer from
        // getenv.
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char *m_name;
    bool m_had;
    std::string m_old;
};

class StackSearchFileTest : public ScratchCurrentFolderTest {
protected:
    // The path that opened, or "" when none did.
    std::string Find(const std::string &path) {
        KvAutoString given(MakeString(path)), opened;
        KvIoHandle *handle = nullptr;
        if (!KvStackSearchOpenFile(given, handle, opened.OutRef()))
            return "";
        KvIoHandleClose(handle);
        return Utf8(opened);
    }
};

TEST_F(StackSearchFileTest, SearchesTheCandidatesInOrder) {
    ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("home/stacks").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("home/components").c_str(), 0755), 0);
    WriteFile(Path("here.kv"), "x");
    WriteFile(Path("bin/onpath.kv"), "x");
    WriteFile(Path("home/stacks/inhome.kv"), "x");
    WriteFile(Path("home/components/part.kv"), "x");
    ScopedVariable kvPath("KvPATH", "/nonexistent:" + Path("nothing"));
    // The missing folder and the empty entry between the colons must not stop the search before it
    // gets to bin.
    ScopedVariable path("PATH", "/nonexistent::" + Path("bin"));
    // The trailing slash must not be doubled in the paths found below.
    ScopedVariable home("HOME", Path("home") + "/");

    EXPECT_EQ(Find(Path("here.kv")), Path("here.kv"));
    // The folder does not exist, so the bare file name is tried in the current folder.
    EXPECT_EQ(Find("/elsewhere/here.kv"), Path("here.kv"));
    EXPECT_EQ(Find("onpath.kv"), Path("bin") + "/onpath.kv");
    EXPECT_EQ(Find("inhome.kv"), Path("home") + "/stacks/inhome.kv");
    EXPECT_EQ(Find("part.kv"), Path("home") + "/components/part.kv");
    EXPECT_EQ(Find("absent.kv"), "");
    EXPECT_EQ(Find(""), "");
}

} // namespace
