// The HyperCard stacks the fixture generator (tests/fixtures/
// make_hc_stacks.py) writes, once per process into a fresh folder, and
// their bytes by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Made on first use, removed when the process ends.
class HcFixtures {
public:
    HcFixtures() {
        char pattern[] = "/tmp/halvex-hc-stacks-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        m_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_hc_stacks.py' '" + m_folder + "'";
        m_made = system(command.c_str()) == 0;
    }
    ~HcFixtures() {
        if (m_folder.empty())
            return;
        std::string command = "rm -rf '" + m_folder + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", m_folder.c_str());
    }
    HcFixtures(const HcFixtures &) = delete;
    HcFixtures &operator=(const HcFixtures &) = delete;
    const std::string &folder() const { return m_folder; }
    bool made() const { return m_made; }

private:
    std::string m_folder;
    bool m_made = false;
};

inline const HcFixtures &HcFixtureFiles() {
    static const HcFixtures fixtures;
    return fixtures;
}

inline const std::string &HcFixtureFolder() {
    return HcFixtureFiles().folder();
}

inline std::string HcFixtureBytes(const std::string &name) {
    std::ifstream in(HcFixtureFolder() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
