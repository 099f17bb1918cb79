// Helpers for the system layer's suites: owned references, strings to and
// from std::string, the pending error's message and type name, and a
// scratch folder removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

// The converter hands back a buffer with a byte count, and the copy uses that count, so a zero
// byte inside the text does not cut it short. A failed conversion gives a marker text and not a
// test failure, so it shows up in whatever comparison follows.
inline std::string Utf8(KvStringRef string) {
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUTF8(string, bytes, count))
        return "<unconvertible>";
    std::string text(bytes, count);
    // The buffer belongs to this function once the conversion succeeds; the text has its own copy
    // by now.
    KvMemoryDeallocate(bytes);
    return text;
}

// The caller owns the returned reference and must release it; the file helpers below do so by
// wrapping it in KvAuto. A failed creation is recorded without stopping the test.
inline KvStringRef MakeString(const std::string &text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                        kKvTextEncodingUTF8, false, string));
    return string;
}

// The pending error, caught: its message and the name of its type.
struct CaughtError {
    bool caught = false;
    std::string message;
    std::string type_name;
};

// With nothing to catch, caught stays false and both strings stay empty.
inline CaughtError CatchError() {
    CaughtError result;
    KvErrorRef error = nullptr;
    if (!KvErrorCatch(error))
        return result;
    result.caught = true;
    result.message = Utf8(KvErrorGetMessage(error));
    KvTypeInfoRef type = KvValueGetTypeInfo(error);
    // Only a named type has a name to read; for other types type_name stays empty.
    if (KvTypeInfoIsNamed(type))
        result.type_name = Utf8(KvNameGetString(KvNamedTypeInfoGetName(type)));
    // Released last, because the message and the type are both reached through the error.
    KvValueRelease(error);
    return result;
}

// A fresh folder under the temporary folder, removed with its contents.
class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/halvex-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // Permissions come back first, because a folder a test made read-only could not be emptied
        // by rm.
        std::string command = "chmod -R u+rwx '" + m_folder + "' && rm -rf '" + m_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string Path(const std::string &name) const { return m_folder + "/" + name; }
    const std::string &Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// Whole files and folder listings through the system layer, in a scratch
// folder.
class SystemFilesTest : public ScratchFolderTest {
protected:
    // Failing to build the data fails the test, but a failed write is only returned, so a test can
    // expect it.
    bool Write(const std::string &path, const std::string &bytes) {
        KvAuto<KvStringRef> target(MakeString(path));
        KvAuto<KvDataRef> data;
        EXPECT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()),
                                          data.OutRef()));
        return KvSFileSetContents(target, data);
    }
    // On failure r_bytes keeps its former content.
    bool Read(const std::string &path, std::string &r_bytes) {
        KvAuto<KvStringRef> source(MakeString(path));
        KvAuto<KvDataRef> data;
        if (!KvSFileGetContents(source, data.OutRef()))
            return false;
        r_bytes.assign(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
        return true;
    }
    // The folder's entry names, sorted.
    std::vector<std::string> Entries(const std::string &path) {
        KvAuto<KvStringRef> folder(MakeString(path));
        KvAuto<KvProperListRef> list;
        EXPECT_TRUE(KvSFileGetDirectoryEntries(folder, list.OutRef()));
        std::vector<std::string> names;
        // A failed listing can leave the list null; the check then ends the loop at once.
        for (uint32_t index = 0; list.Get() != nullptr && index < KvProperListGetLength(list); index++)
            names.push_back(Utf8(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, index))));
        // Sorting lets tests compare against a fixed list whatever order the folder is read in.
        std::sort(names.begin(), names.end());
        return names;
    }
};
