// The module reader and the module list, over modules assembled from text.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "modules/kv_script.h"
#include "tools/module/module_text.h"

namespace {

std::vector<uint8_t> Assembled(const std::string &text) {
    std::vector<uint8_t> bytes;
    std::string error;
    // Even the texts the reader is meant to refuse must assemble, so that a refusal below comes
    // from the reader and not from the assembler.
    EXPECT_TRUE(KvModuleAssemble(text, "case.hma", bytes, error)) << error;
    return bytes;
}

// The caller owns the returned reference; the tests hand it to a KvAutoData.
KvDataRef DataOf(const std::vector<uint8_t> &bytes) {
    KvDataRef data = nullptr;
    EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data));
    return data;
}

// The name goes in without quotes, so it has to be a plain word.
std::string Named(const char *name) {
    return std::string("module ") + name + "\nend module\n";
}

std::string Utf8(KvStringRef string) {
    char *utf8 = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvStringConvertToUTF8(string, utf8, count));
    std::string text(utf8, count);
    KvMemoryDeallocate(utf8);
    return text;
}

// Walks the loaded modules from the first one on and joins their names with spaces. With nothing
// loaded the result is empty, which tests use to check that no module was left behind.
std::string Listed() {
    std::string names;
    for (KvScriptModuleRef module = KvScriptGetFirstLoadedModule(); module != nullptr;
         module = KvScriptGetNextLoadedModule(module))
        names += (names.empty() ? "" : " ") + Utf8(KvNameGetString(KvScriptGetNameOfModule(module)));
    return names;
}

// The pending error's reason, cleared.
std::string Reason() {
    KvAutoError error;
    if (!KvErrorCatch(error.OutRef()))
        return "(none)";
    return Utf8(KvErrorGetMessage(error));
}

// The data is released on return while the module lives on. On success the caller owns one
// reference to the module.
bool ReadOne(const std::string &text, KvScriptModuleRef &r_module) {
    KvAutoData data(DataOf(Assembled(text)));
    return KvScriptCreateModuleFromData(data, r_module);
}

TEST(ModuleReader, OneModuleFromDataIgnoresTrailingBytes) {
    KvAutoData data(DataOf(Assembled(Named("t") + "bytes <01 02 03>\n")));
    KvScriptModuleRef module = nullptr;
    ASSERT_TRUE(KvScriptCreateModuleFromData(data, module));
    EXPECT_EQ(KvScriptGetRetainCountOfModule(module), 1u);
    // Must come before the second read: the same data holds the same name, and a module t still
    // loaded would be refused as a duplicate.
    KvScriptReleaseModule(module);

    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(KvScriptCreateModulesFromData(data, modules, count));
    // The module before the trailing bytes was read and is handed over even though the call fails,
    // so the caller has to release the array in that case too.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Reason(), "(none)");
    KvScriptReleaseModuleArray(modules, count);
}

// One to three bytes after a module: the next header is cut short, which
// the stream reports without an error of its own.
TEST(ModuleReader, TrailingBytesFailWithoutAnError) {
    for (const char *trailing : {"<4f>", "<4f 58>", "<4f 58 02>"}) {
        KvAutoData data(DataOf(Assembled(Named("t") + "bytes " + trailing + "\n")));
        KvScriptModuleRef *modules = nullptr;
        uint32_t count = 0;
        EXPECT_FALSE(KvScriptCreateModulesFromData(data, modules, count)) << trailing;
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(Reason(), "(none)");
        KvScriptReleaseModuleArray(modules, count);
    }
    // With no bytes at all the data simply ends where a module could begin, which is a success
    // with zero modules, unlike a header that is cut short.
    KvAutoData empty(DataOf({}));
    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvScriptCreateModulesFromData(empty, modules, count));
    EXPECT_EQ(count, 0u);
    KvScriptReleaseModuleArray(modules, count);
}

TEST(ModuleReader, ListIsNewestFirstAndHoldsNoReference) {
    KvScriptModuleRef first = nullptr, second = nullptr;
    ASSERT_TRUE(ReadOne(Named("one"), first));
    ASSERT_TRUE(ReadOne(Named("two"), second));
    EXPECT_EQ(Listed(), "two one");
    // The module is on the list, yet the only reference is the one the read returned.
    EXPECT_EQ(KvScriptGetRetainCountOfModule(first), 1u);

    // A refused duplicate is destroyed without unlinking the loaded ones.
    KvScriptModuleRef refused = nullptr;
    // Differs from the loaded module only in letter case, which is enough to be a duplicate.
    EXPECT_FALSE(ReadOne(Named("ONE"), refused));
    EXPECT_EQ(Reason(), "module already loaded");
    EXPECT_EQ(Listed(), "two one");

    KvScriptModuleRef found = nullptr;
    EXPECT_TRUE(KvScriptLookupModule(KvNAME("Two"), found));
    EXPECT_EQ(found, second);

    // Retain returns the module it was given, so the pair cancels out. The module leaves the list
    // only with the last release, on the next one.
    KvScriptReleaseModule(KvScriptRetainModule(first));
    EXPECT_EQ(Listed(), "two one");
    KvScriptReleaseModule(first);
    EXPECT_EQ(Listed(), "two");
    // After the last release the name reads again.
    ASSERT_TRUE(ReadOne(Named("One"), first));
    // A module read again goes to the front like a new one, and the list shows the name as now
    // spelled.
    EXPECT_EQ(Listed(), "One two");
    KvScriptReleaseModule(first);
    KvScriptReleaseModule(second);
    EXPECT_EQ(Listed(), "");
    KvScriptReleaseModule(nullptr);
}

// Bytes after the header that the module schema refuses.
TEST(ModuleReader, RefusedRecordsAreErrorsReadingModule) {
    // The malformed text is tried as a module name, a file name and a dependency name, so the
    // check must cover more than the module's own name.
    const char *const cases[] = {
        "module t\n definition 0 = raw 0 <>\nend module\n",
        "module t\n definition 0 = raw 11 <00>\nend module\n",
        "module t\n type 0 = raw 6 <00>\nend module\n",
        "bytes <4f 58 02 00 00 05 74>\n",
        "module \"a\\xc0\\xafb\"\nend module\n",     // overlong form
        "module \"\\xed\\xa0\\x80\"\nend module\n",    // a surrogate
        "module \"\\xf4\\x90\\x80\\x80\"\nend module\n", // past U+10FFFF
        "module \"a\\x80\"\nend module\n",             // a stray continuation byte
        "module \"a\\xe2\\x82\"\nend module\n",         // a sequence cut short
        "module t\n file 0 = \"\\xff\"\nend module\n",
        "module t\n use \"\\xc1\\x81\"\nend module\n",
    };
    for (const char *text : cases) {
        KvScriptModuleRef module = nullptr;
        EXPECT_FALSE(ReadOne(text, module)) << text;
        EXPECT_EQ(Reason(), "error reading module") << text;
    }
    // A module refused halfway must not stay on the loaded list.
    EXPECT_EQ(Listed(), "");
}

TEST(ModuleReader, WellFormedNamesRead) {
    KvScriptModuleRef module = nullptr;
    // The last character is U+10FFFF, the highest there is; the next one up is among the refused
    // names above.
    ASSERT_TRUE(ReadOne("module \"\\xc3\\xa9\\xf0\\x9f\\x98\\x80\\xf4\\x8f\\xbf\\xbf\"\nend module\n", module));
    KvStringRef name = KvNameGetString(KvScriptGetNameOfModule(module));
    EXPECT_EQ(KvStringGetLength(name), 5u); // é, a surrogate pair, and another
    KvScriptReleaseModule(module);
}

// Every stored index lies inside its table; types refer to lower types.
TEST(ModuleReader, IndicesOutsideTheirTablesAreRefused) {
    struct Case {
        // Placed between the header and the end of a module named t.
        const char *body;
        bool reads;
    };
    // Several cases come in pairs around a limit. Type 1 may be optional 0, but type 0 may not, as
    // it would refer to itself. A defined type also needs a definition whose type is lower: type 1
    // = defined 0 reads when definition 0 is type 0, but not when it is type 1. Property indices
    // count from one, with 0 for none: with a single definition 1 reads and 2 is refused. Two
    // definitions with only one name are accepted.
    const Case cases[] = {
        {"type 0 = defined 0\n definition 0 = external 0\n import 0 = type x from 0\n use d", true},
        {"type 0 = defined 1\n definition 0 = type 0", false},
        {"type 0 = foreign \"x\"\n type 1 = defined 0\n definition 0 = type 1", false},
        {"type 0 = foreign \"x\"\n type 1 = defined 0\n definition 0 = type 0", true},
        {"type 0 = optional 0", false},
        {"type 0 = foreign \"x\"\n type 1 = optional 0", true},
        {"type 0 = foreign \"x\"\n type 1 = handler (in 1) returns 0", false},
        {"type 0 = foreign \"x\"\n type 1 = handler (in 0) returns 1", false},
        {"type 0 = foreign \"x\"\n type 1 = record (a 1)", false},
        {"export x = 0", false},
        {"import 0 = type x from 0", false},
        {"definition 0 = external 0", false},
        {"definition 0 = type 0", false},
        {"definition 0 = constant 0", false},
        {"value 0 = 1\n definition 0 = constant 0", true},
        {"definition 0 = variable 0", false},
        {"type 0 = foreign \"x\"\n definition 0 = handler 0 locals (1) names () code 0 0", false},
        {"type 0 = foreign \"x\"\n definition 0 = foreign_handler 1 \"x\"", false},
        {"definition 0 = property 1 0", true},
        {"definition 0 = property 2 0", false},
        {"definition 0 = property 0 2", false},
        {"definition 0 = event 0", false},
        {"definition 0 = syntax 0 methods (0 (7, 9))", true},
        {"definition 0 = syntax 0 methods (1 ())", false},
        {"definition 0 = group (1)", false},
        {"file 0 = f\n position 0 1 0", false},
        {"file 0 = f\n position 0 0 0", true},
        {"definition 0 = group ()\n definition 1 = group ()\n name 0 = only_one", true},
    };
    for (const Case &c : cases) {
        // Starts as null in each round, so the release at the end has nothing to drop when the
        // read was refused.
        KvScriptModuleRef module = nullptr;
        bool read = ReadOne(std::string("module t\n ") + c.body + "\nend module\n", module);
        EXPECT_EQ(read, c.reads) << c.body;
        if (!read)
            EXPECT_EQ(Reason(), "error reading module") << c.body;
        // The cases share the name t, so a module left loaded would make the next good case fail
        // as a duplicate.
        KvScriptReleaseModule(module);
    }
}

std::vector<std::string> TestModuleTexts() {
    std::vector<std::string> texts;
    DIR *folder = opendir(HALVEX_MODULE_CASES);
    // A folder that cannot be opened gives no entries and so an empty result; the count at the end
    // of the test that uses it turns that into a failure.
    for (dirent *entry = folder != nullptr ? readdir(folder) : nullptr; entry != nullptr; entry = readdir(folder)) {
        std::string name = entry->d_name;
        // The length test keeps the subtraction from wrapping on short names, and it also skips a
        // file called just ".hma".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hma") == 0) {
            std::ifstream file(std::string(HALVEX_MODULE_CASES) + "/" + name);
            texts.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        }
    }
    if (folder != nullptr)
        closedir(folder);
    return texts;
}

TEST(ModuleReader, EveryProperPrefixFails) {
    std::vector<std::string> texts = TestModuleTexts();
    size_t checked = 0;
    for (const std::string &text : texts) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!KvModuleAssemble(text, "case.hma", bytes, error))
            continue;
        // Files of one module that reads.
        KvAutoData whole(DataOf(bytes));
        KvScriptModuleRef *modules = nullptr;
        uint32_t count = 0;
        bool read = KvScriptCreateModulesFromData(whole, modules, count);
        // The whole module has to be gone before its prefixes are tried. Otherwise a prefix could
        // be refused because the name is loaded, and the test would pass for the wrong reason.
        KvScriptReleaseModuleArray(modules, count);
        KvErrorReset();
        // With several modules, a prefix that covers the first would read well, because the reader
        // of one module ignores what follows it.
        if (!read || count != 1)
            continue;
        ++checked;
        // Starts at length 0: empty data is a failure when one module is asked for, though it is
        // fine for the reader of many.
        for (size_t length = 0; length < bytes.size(); ++length) {
            KvAutoData data;
            ASSERT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(length), data.OutRef()));
            KvScriptModuleRef module = nullptr;
            EXPECT_FALSE(KvScriptCreateModuleFromData(data, module)) << length;
            // Some of these failures throw an error and some do not, so whatever is pending is
            // cleared without being checked.
            KvErrorReset();
        }
    }
    // Keeps the test from passing with nothing checked, as it would if the folder were missing or
    // its files were skipped.
    EXPECT_GE(checked, 2u);
    EXPECT_EQ(Listed(), "");
}

} // namespace
