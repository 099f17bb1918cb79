/*
 * Narrows a test run to the tests defined in one source file and runs the start work registered
 * for the files whose tests are chosen. Registrations come first and are kept by file stem;
 * selection then walks the suites and tests known to GoogleTest, compares stems and rewrites the
 * library's filter. Start functions run last, once nothing can refuse the selection. The matching
 * helpers follow the library's filter rules, so a filter already given can be combined with the
 * requested file.
 */
#include "tests/support/test_file_selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct FileStart {
    std::string stem;
    void (*start)(void);
};

// Filled during static initialisation, before main.
std::vector<FileStart> &FileStarts() {
    // Built on first use, so a registration from another file's static initialisation finds it
    // ready whatever the order of initialisation.
    static std::vector<FileStart> starts;
    return starts;
}

// "tests/engine/stack_record_test.cpp" -> "stack_record_test".
std::string Stem(const char *path) {
    const char *slash = std::strrchr(path, '/');
    std::string leaf = slash != nullptr ? slash + 1 : path;
    size_t dot = leaf.rfind('.');
    return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

// The wildcard match of the test filter: '*' any run, '?' one character.
bool GlobMatches(const char *pattern, const char *name) {
    // star is the last '*' seen and resume the place in the name where its run ends. On a mismatch
    // the run grows by one character: "*ab" against "aab" fails at the second 'a', restarts "ab"
    // from there and matches.
    const char *star = nullptr, *resume = nullptr;
    while (*name != '\0') {
        // A '*' in the pattern is kept out of the literal comparison, so it acts as a wildcard
        // even when the name holds a '*' there.
        if (*pattern == '?' || (*pattern != '*' && *pattern == *name)) {
            pattern++;
            name++;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; any other remainder means the name was too short.
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

bool AnyMatches(const std::string &patterns, const std::string &name) {
    size_t start = 0;
    // "A.*:B.*" has size 7: the pieces start at 0 and 4, and the next start, 8, ends the loop.
    while (start <= patterns.size()) {
        size_t end = patterns.find(':', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (GlobMatches(patterns.substr(start, end - start).c_str(), name.c_str()))
            return true;
        start = end + 1;
    }
    return false;
}

// The filter as the test library reads it: positive patterns, then after
// a '-' the negative ones; no positive pattern means every test.
bool FilterMatches(const std::string &filter, const std::string &name) {
    size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    if (positive.empty())
        positive = "*";
    if (!AnyMatches(positive, name))
        return false;
    return dash == std::string::npos || !AnyMatches(filter.substr(dash + 1), name);
}

} // namespace

bool TestAtFileStart(const char *file, void (*start)(void)) {
    FileStarts().push_back({Stem(file), start});
    return true;
}

bool TestSelectSourceFile(int argc, char **argv) {
    std::string source;
    for (int i = 1; i < argc; i++) {
        // An empty stem is refused like an unknown argument. If the option is repeated, the last
        // one counts.
        if (std::strncmp(argv[i], "--source=", 9) == 0 && argv[i][9] != '\0') {
            source = argv[i] + 9;
        } else {
            fprintf(stderr, "unknown argument \"%s\" (one file's tests: --source=<file name without .cpp>)\n",
                    argv[i]);
            return false;
        }
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool filtered = filter != "*";
    ::testing::UnitTest *unit = ::testing::UnitTest::GetInstance();
    std::set<std::string> files;
    std::vector<std::string> chosen;
    bool any = false;
    for (int s = 0; s < unit->total_test_suite_count(); s++) {
        const ::testing::TestSuite *suite = unit->GetTestSuite(s);
        const std::string suiteName = suite->name();
        std::set<std::string> suiteFiles;
        std::vector<std::string> names;
        bool ours = false;
        for (int t = 0; t < suite->total_test_count(); t++) {
            const ::testing::TestInfo *test = suite->GetTestInfo(t);
            std::string stem = Stem(test->file());
            // Recorded before the source check, so a suite spread over several files is noticed
            // below.
            suiteFiles.insert(stem);
            if (!source.empty() && stem != source)
                continue;
            // Set before the filter is applied, so a file whose tests are all filtered out is not
            // reported as having none.
            ours = true;
            std::string name = suiteName + "." + test->name();
            if (filtered && !FilterMatches(filter, name))
                continue;
            files.insert(stem);
            names.push_back(name);
        }
        if (source.empty() || !ours)
            continue;
        any = true;
        if (suiteFiles.size() > 1) {
            fprintf(stderr, "suite %s has tests in", suiteName.c_str());
            for (const std::string &stem : suiteFiles)
                fprintf(stderr, " %s.cpp", stem.c_str());
            fprintf(stderr, ": give each file suites of its own\n");
            return false;
        }
        // Under a filter the exact names are listed, since "Suite.*" would bring back the tests it
        // excluded.
        if (filtered)
            chosen.insert(chosen.end(), names.begin(), names.end());
        else
            chosen.push_back(suiteName + ".*");
    }
    if (!source.empty()) {
        if (!any) {
            fprintf(stderr, "no tests are defined in %s.cpp\n", source.c_str());
            return false;
        }
        std::string narrowed;
        for (const std::string &name : chosen)
            narrowed += (narrowed.empty() ? "" : ":") + name;
        // "-*" excludes every test, which is the right result when the filter and the file share
        // none.
        GTEST_FLAG_SET(filter, narrowed.empty() ? std::string("-*") : narrowed);
    }
    // Without a source argument this still covers each file that has a test passing the filter.
    for (const FileStart &start : FileStarts())
        if (files.count(start.stem) != 0)
            start.start();
    return true;
}
