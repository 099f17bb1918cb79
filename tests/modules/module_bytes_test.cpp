// Module text against bytes worked out by hand from the file format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/module/module_text.h"

namespace {

std::vector<uint8_t> Hex(const std::string &text) {
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        bytes.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> Assembled(const std::string &text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(KvModuleAssemble(text, "case.hma", bytes, error)) << error;
    return bytes;
}

std::string ReadCase(const char *name) {
    std::ifstream file(std::string(HALVEX_MODULE_CASES) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ModuleBytes, EmptyModuleIsSeventeenBytes) {
    EXPECT_EQ(Assembled("module t\nend module\n"), Hex("4f 58 02 00 00 01 74 00 00 00 00 00 00 00 00 00 00"));
}

TEST(ModuleBytes, EveryFieldTypeAndDefinitionKind) {
    const char *expected =
        "4f 58 02 00  02  01 6d"
        "  01 03 64 65 70 03"                                   // use dep 3
        "  0a 00  06 ac 02  07 02  0b 40 04 00 00 00 00 00 00"  // null, 300, -2, 2.5
        "  0d 02 61 62  0c 01 6e  0e 02 01 02  10 02 01 02"     // "ab", name "n", data, [true, false]
        "  0f 01 01 61 04  13 17"                               // {"a": 1}, optional number
        "  07 01 01 66  02 00"                                  // foreign "f", optional 0
        "  03 03 00 00 01 01 02 00 00 03 01 61 01 62 01 63"     // handler (in 0, out 1, inout 0) returns 0
        "  04 01 01 78 00  05 00 00 00  00 01  00 00"           // record, foreign handler, defined x2
        "  01 01 68 04"                                         // export h 4
        "  01 00 05 01 67"                                      // import handler g from 0
        "  0a 02 00  01 00  03 01  04 01"                       // type, external, constant, variable
        "  05 02 01 00 01 01 6c 00 05 01"                       // handler
        "  06 04 06 63 3a 70 75 74 73"                          // foreign handler "c:puts"
        "  07 04 00  08 02  09 02 01 04 02 00 07  0a 01 04"     // property, event, syntax, group
        "  05 23 00 01 15 00"                                   // LoadConstant 0 1; Return 0
        "  0a 01 74 01 78 01 63 01 76 01 68 01 66 01 70 01 65 01 73 01 67"
        "  01 05 6d 2e 73 72 63"
        "  01 00 00 07";
    EXPECT_EQ(Assembled(ReadCase("every_field.hma")), Hex(expected));
}

TEST(ModuleBytes, NamedForms) {
    const char *expected =
        "4f 58 02 00  00  01 63"
        "  01 01 62 00"                                         // use b
        "  02 0d 01 6b  06 07"                                  // "k" pooled once, 7
        "  04 00 00  02 00"                                     // n, optional n
        "  03 02 00 00 02 01 00 02 01 78 01 79"                 // (in x as n, inout y as optional n) returns n
        "  05 01 00 00 00 01 01 61"                             // foreign (in a as n) returns n
        "  02 01 68 01  05 74 77 69 63 65 01"                   // export h, export h as twice
        "  01 00 02 01 6e"                                      // import type n from b
        "  04 01 00"                                            // its external definition
        "  05 02 01 00 01 01 74 00 0d 00"                       // handler h: local t, code 0-13
        "  03 01  06 03 05 63 3a 61 62 73"                      // constant k2, foreign handler f
        "  0d 21 00 16 23 02 00 23 01 00 10 13 15 02"           // the body; jumps +11 and -9
        "  04 01 6e 01 68 02 6b 32 01 66"                       // the definitions' names
        "  01 01 73  01 00 00 02";                              // file "s", line 2 at 0
    EXPECT_EQ(Assembled(ReadCase("handler_forms.hma")), Hex(expected));
}

TEST(ModuleBytes, NamesNoneKeepsTheNamesTableEmpty) {
    std::vector<uint8_t> named = Assembled("module t\n group g ()\nend module\n");
    std::vector<uint8_t> unnamed = Assembled("module t\n group g ()\n names none\nend module\n");
    EXPECT_EQ(named, Hex("4f 58 02 00 00 01 74 00 00 00 00 00 01 0a 00 00 01 01 67 00 00"));
    EXPECT_EQ(unnamed, Hex("4f 58 02 00 00 01 74 00 00 00 00 00 01 0a 00 00 00 00 00"));
}

// Exports named like the words that open a definition dump quoted, so the
// dump assembles back to the same bytes.
TEST(ModuleBytes, ExportsNamedLikeDefinitionWordsRoundTrip) {
    for (const char *name : {"event", "unsafe", "group", "handler"}) {
        std::vector<uint8_t> bytes =
            Assembled(std::string("module t\n group g ()\n export \"") + name + "\" = 0\nend module\n");
        std::string text;
        ASSERT_TRUE(KvModuleDump(bytes.data(), bytes.size(), text)) << name;
        EXPECT_NE(text.find(std::string("export \"") + name + "\" = 0"), std::string::npos) << text;
        EXPECT_EQ(Assembled(text), bytes) << text;
    }
}

// A forward jump over more than 63 bytes takes a two-byte operand, which
// moves the label it jumps to: the layout settles in a second round.
TEST(ModuleBytes, JumpSizesSettle) {
    std::string text = "module t\n handler h() returns #0\n Goto end\n";
    for (int i = 0; i < 31; ++i)
        text += " CopyRegister r0, r1\n"; // three bytes each
    text += " end:\n Return\n end handler\nend module\n";
    std::vector<uint8_t> bytes = Assembled(text);
    // Goto 96 bytes ahead: zigzag 192 = c0 01; the code is 3 + 93 + 1 bytes.
    const std::vector<uint8_t> start = Hex("10 c0 01 24 00 01");
    auto found = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
    ASSERT_NE(found, bytes.end());
    EXPECT_EQ(*(found + 96), 0x05);
}

// The instruction encoding: the count in the high nibble up to 14, then
// 0xF0 and the count less 15; operands as varints.
TEST(ModuleBytes, InstructionEncodings) {
    struct Case {
        const char *instruction;
        const char *bytes;
    };
    std::string fourteen = "op 13", fifteen = "MakeList", many = "op 15";
    for (int i = 0; i < 14; ++i)
        fourteen += " 1";
    for (int i = 0; i < 15; ++i)
        fifteen += " 0";
    for (int i = 0; i < 270; ++i)
        many += " 0";
    std::string fourteenBytes = "ed", fifteenBytes = "fa 00", manyBytes = "ff ff";
    for (int i = 0; i < 14; ++i)
        fourteenBytes += " 01";
    for (int i = 0; i < 15; ++i)
        fifteenBytes += " 00";
    for (int i = 0; i < 270; ++i)
        manyBytes += " 00";
    const Case cases[] = {
        {"Return", "05"},
        {"Goto 1", "10 01"},
        {"CallIndirect 128 300", "27 80 01 ac 02"},
        {"ResetRegisters 4294967295", "1c ff ff ff ff 0f"},
        {fourteen.c_str(), fourteenBytes.c_str()},
        {fifteen.c_str(), fifteenBytes.c_str()},
        {many.c_str(), manyBytes.c_str()},
        {"bytes <80 00>", "80 00"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> code = Hex(c.bytes);
        std::vector<uint8_t> expected = Hex("4f 58 02 00 00 01 74 00 00 00 00 00 00");
        expected.push_back(uint8_t(code.size()));
        if (code.size() >= 128)
            expected.back() |= 0x80, expected.push_back(uint8_t(code.size() >> 7));
        expected.insert(expected.end(), code.begin(), code.end());
        for (int i = 0; i < 3; ++i)
            expected.push_back(0);
        std::string text = std::string("module t\nbytecode\n") + c.instruction + "\nend bytecode\nend module\n";
        EXPECT_EQ(Assembled(text), expected) << c.instruction;
    }
}

TEST(ModuleBytes, TextErrorsNameTheirLine) {
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"module t\n  value 0 = 1\n  value 1 = )\nend module\n", "case.hma:3: expected a value, found ')'"},
        {"module t\n", "case.hma:1: missing 'end module'"},
        {"module t\nbytecode\nop 16\nend bytecode\nend module\n", "case.hma:3: an opcode is 0 to 15"},
        {"modul t\n", "case.hma:1: expected 'module', 'header' or 'bytes'"},
        {"module t\n  definition 0 = unknown\nend module\n", "case.hma:2: definition kind 0 has no text form; use 'raw'"},
        {"module t\n  value 1 = 1\nend module\n", "case.hma:2: entry 1 out of order: the next is 0"},
        {"module t\n  handler h() returns nothing\n  end handler\nend module\n", "case.hma:2: no definition named 'nothing'"},
        {"module t\n  handler h() returns #0\n    Goto nowhere\n  end handler\nend module\n",
         "case.hma:3: 'nowhere' is no register, label or definition"},
        {"module t\n  handler h() returns #0\nend module\n", "case.hma:2: missing 'end handler'"},
        {"module \"t\n", "case.hma:1: unterminated string"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(KvModuleAssemble(c.text, "case.hma", bytes, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
