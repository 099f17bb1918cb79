// The lexer through its token stream, its errors and its searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/text_test_support.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

using text_test::Show;
using text_test::Text;
using text_test::Unicode;

// Brings the script state up before each case and down after it, so nothing a case leaves in the
// shared parse error list depends on the test that ran before it. The Windows case stands outside
// this fixture because it picks its player first and then makes the same pair of calls itself.
class LexerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvScriptStateInitialize()); }
    void TearDown() override { KvScriptStateFinalize(); }
};

// "line:column type text" per token; "EOL" and "END" for the other results.
std::vector<std::string> Dump(const std::u16string &script) {
    KvAutoString text = Unicode(script);
    KvScriptLexer lexer(nullptr, nullptr, text.Get());
    std::vector<std::string> tokens;
    // The bound turns a lexer that stops advancing into a wrong list of at most about 100 results,
    // instead of a test that hangs.
    for (int guard = 0; guard < 100; guard++) {
        uint32_t type = 0;
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerEndOfLine) {
            tokens.push_back("EOL");
            // nextToken reports the end of a line but does not pass it; skipLine does. When
            // nothing follows, skipLine itself answers the end of the script, so "put 1 // note\n"
            // gives "EOL" and "END" from one pass of the loop.
            if (lexer.skipLine() == kKvLexerEndOfScript) {
                tokens.push_back("END");
                break;
            }
            continue;
        }
        if (result == kKvLexerEndOfScript) {
            tokens.push_back("END");
            break;
        }
        if (result == kKvLexerError) {
            tokens.push_back("ERROR");
            break;
        }
        // Copied by its length, not up to a terminator.
        std::u16string token(lexer.getTokenChars(), lexer.getTokenLength());
        // Lines and columns count from 1, and the column of a quoted literal is that of its
        // opening quote: in put "a b" it is 5, though the token text is only a b.
        tokens.push_back(std::to_string(lexer.getLine()) + ":" + std::to_string(lexer.getTokenColumn()) + " " +
                         std::to_string(type) + " " + Show(token));
    }
    return tokens;
}

// The errors gathered so far, as text: the number, the line, the column and, where the error has
// one, the token, separated by commas.
std::string ParseErrors() {
    KvAutoString text;
    EXPECT_TRUE(g_parseErrors->copyText(text.OutRef()));
    return Show(Text(text));
}

TEST_F(LexerTest, TokenDump) {
    struct Case {
        std::u16string script;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {u"put 1 -- note\nx", {"1:1 15 put", "1:5 8 1", "EOL", "2:1 15 x", "END"}},
        {u"put 1 # note", {"1:1 15 put", "1:5 8 1", "END"}},
        {u"put 1 // note\n", {"1:1 15 put", "1:5 8 1", "EOL", "END"}},
        {u"a-b", {"1:1 15 a", "1:2 7 -", "1:3 15 b", "END"}},
        {u"a--b", {"1:1 15 a", "END"}},
        {u"0xFF 1e+5 1.2.3", {"1:1 8 0xFF", "1:6 8 1e+5", "1:11 8 1.2.3", "END"}},
        {u"$# $x", {"1:1 15 $#", "1:4 15 $x"
                    , "END"}},
        {u"don't a?b ?", {"1:1 15 don't", "1:7 15 a?b", "1:11 21 ?", "END"}},
        {u"x <= y <> z +// c", {"1:1 15 x", "1:3 6 <=", "1:6 15 y", "1:8 6 <>", "1:11 15 z", "1:13 6 +//",
                               "1:17 15 c", "END"}},
        {u"a /* one\ntwo */ b", {"1:1 15 a", "2:8 15 b", "END"}},
        {u"a \\ ignored\nb", {"1:1 15 a", "2:1 15 b", "END"}},
        {u"f(x,[y]){}", {"1:1 15 f", "1:2 9 (", "1:3 15 x", "1:4 13 ,", "1:5 11 [", "1:6 15 y", "1:7 12 ]",
                         "1:8 10 )", "1:9 18 {", "1:10 19 }", "END"}},
        {u"put \"a b\" ; go", {"1:1 15 put", "1:5 17 a b", "EOL", "1:13 15 go", "END"}},
        {u"\"\"", {"1:1 17 ", "END"}},
        {u"a\r\nb", {"1:1 15 a", "EOL", "2:1 15 b", "END"}},
        {std::u16string(u"a\0b", 3), {"1:1 15 a", "END"}},
        {u"\u00e9t\u00e9 \u03b1\u03b2", {"1:1 15 \\u00E9t\\u00E9", "1:5 15 \\u03B1\\u03B2", "END"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Dump(c.script), c.tokens) << Show(c.script);
}

TEST_F(LexerTest, UnclosedBlockCommentIsErrorAtItsStart) {
    EXPECT_EQ(Dump(u"put 1\nput /* never\nclosed"), (std::vector<std::string>{"1:1 15 put", "1:5 8 1", "EOL",
                                                                              "2:1 15 put", "ERROR"}));
    EXPECT_EQ(ParseErrors(), "267,2,5");
}

TEST_F(LexerTest, UnterminatedLiteralIsError) {
    EXPECT_EQ(Dump(u"put \"abc\nx"), (std::vector<std::string>{"1:1 15 put", "ERROR"}));
    // The position is the opening quote. The token holds what was read up to the end of the line,
    // so the x on the next line is not part of it.
    EXPECT_EQ(ParseErrors(), "268,1,5,abc");
}

TEST_F(LexerTest, EscapesKeepALiteralOpen) {
    KvAutoString text = Unicode(u"\"a\\\"b\" c");
    KvScriptLexer lexer(nullptr, nullptr, text.Get());
    // Set before the first nextToken, which is the call that reads the literal.
    lexer.setAllowEscapes(true);
    uint32_t type;
    ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
    // The escaped quote does not close the literal, and the backslash stays in the token: the
    // lexer marks where the literal ends but does not resolve the escape.
    EXPECT_EQ(Show(std::u16string(lexer.getTokenChars(), lexer.getTokenLength())), "a\\\"b");
}

TEST_F(LexerTest, UngetMovesBackAtMostTwoTokens) {
    KvAutoString text = Unicode(u"one two three");
    KvScriptLexer lexer(nullptr, nullptr, text.Get());
    uint32_t type;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
    lexer.ungetToken();
    lexer.ungetToken();
    // The third call has no effect. After three tokens, two steps back leave "two" as the next
    // one; a third step would have given "one" at column 1.
    lexer.ungetToken();
    ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
    EXPECT_TRUE(lexer.tokenIs("two"));
    EXPECT_EQ(lexer.getTokenColumn(), 5);
}

// One token and the row it should find in a table. The kind and code are compared only when found
// is true, so the zeros in the other rows are never checked.
struct KeywordCase {
    const char16_t *token;
    uint32_t table;
    bool found;
    uint32_t kind;
    uint32_t code;
};

// Reads a single token and looks it up, since lookupKeyword works on the token the lexer read
// last. A failed ASSERT leaves only this helper, so the caller's loop goes on to its next row.
void ExpectKeyword(const KeywordCase &c) {
    KvAutoString text = Unicode(c.token);
    KvScriptLexer lexer(nullptr, nullptr, text.Get());
    uint32_t type;
    ASSERT_EQ(lexer.nextToken(type), kKvLexerToken) << Show(c.token);
    const KvKeywordRow *row = nullptr;
    KvLexerResult result = lexer.lookupKeyword(c.table, row);
    // Must come before the row is used: the pointer starts null, and a mismatch here returns
    // before it could be followed.
    ASSERT_EQ(result == kKvLexerToken, c.found) << Show(c.token);
    if (c.found) {
        EXPECT_EQ(row->kind, c.kind) << Show(c.token);
        EXPECT_EQ(row->code, c.code) << Show(c.token);
    }
}

TEST_F(LexerTest, KeywordsMatchInAnyCase) {
    // Case is ignored but quotes are not: THE is a keyword, while "the" in quotes is a literal and
    // finds nothing. The whole token has to match, so puts does not find put.
    const KeywordCase cases[] = {
        {u"PUT", kKvKeywordTableStatements, true, 4, 85},
        {u"Put", kKvKeywordTableStatements, true, 4, 85},
        {u"THE", kKvKeywordTableFactors, true, 12, 0},
        {u"\"the\"", kKvKeywordTableFactors, false, 0, 0},
        {u"\"\"", kKvKeywordTableFactors, false, 0, 0},
        {u"cursormovement", kKvKeywordTableFactors, true, 22, 644},
        {u"<=", kKvKeywordTableFactors, true, 18, 15},
        {u"puts", kKvKeywordTableStatements, false, 0, 0},
    };
    for (const KeywordCase &c : cases)
        ExpectKeyword(c);
}

// The three Mac OS Roman operator bytes are found through the native form of
// the token, so each player reads its own bytes.
TEST_F(LexerTest, SingleByteOperatorsOnTheMacPlayer) {
    // The first sign leads to the same kind and code, 18 and 15, as the two-character "<=" above.
    const KeywordCase cases[] = {
        {u"\u2264", kKvKeywordTableFactors, true, 18, 15},
        {u"\u2265", kKvKeywordTableFactors, true, 18, 16},
        {u"\u2260", kKvKeywordTableFactors, true, 18, 19},
    };
    for (const KeywordCase &c : cases)
        ExpectKeyword(c);
}

TEST(LexerWinPlayerTest, SingleByteOperatorsOnTheWindowsPlayer) {
    // Declared before the state is initialised, so the state comes up for the Windows player, and
    // destroyed only after the state has been finalised at the end.
    text_test::PlayerScope win(kKvPlatformRecordWin);
    ASSERT_TRUE(KvScriptStateInitialize());
    // The less-or-equal sign is byte B2 in Mac OS Roman and has no byte in Windows-1252, where B2
    // is the superscript two. So here the superscript finds the operator and the sign itself does
    // not.
    const KeywordCase cases[] = {
        {u"\u2264", kKvKeywordTableFactors, false, 0, 0},
        {u"\u2265", kKvKeywordTableFactors, false, 0, 0},
        {u"\u2260", kKvKeywordTableFactors, false, 0, 0},
        // In Windows-1252 the bytes are these characters.
        {u"\u00b2", kKvKeywordTableFactors, true, 18, 15},
        {u"\u00b3", kKvKeywordTableFactors, true, 18, 16},
    };
    for (const KeywordCase &c : cases)
        ExpectKeyword(c);
    KvScriptStateFinalize();
}

TEST_F(LexerTest, SkipKeywordConsumesOnlyAMatch) {
    KvAutoString text = Unicode(u"of x");
    KvScriptLexer lexer(nullptr, nullptr, text.Get());
    // A keyword of another kind leaves "of" unread, which is why the next call can still take it.
    EXPECT_EQ(lexer.skipKeyword(kKvKeywordTableFactors, kKvKeywordKindIn, 0), kKvLexerNotFound);
    EXPECT_EQ(lexer.skipKeyword(kKvKeywordTableFactors, kKvKeywordKindOf, 8), kKvLexerToken);
    uint32_t type;
    ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
    EXPECT_TRUE(lexer.tokenIs("x"));
    EXPECT_EQ(lexer.nextToken(type), kKvLexerEndOfScript);
    // With no token left the answer is the end of the script, not kKvLexerNotFound, so the two
    // need telling apart.
    EXPECT_EQ(lexer.skipKeyword(kKvKeywordTableFactors, kKvKeywordKindOf, 0), kKvLexerEndOfScript);
}

TEST_F(LexerTest, Constants) {
    struct Case {
        const char16_t *token;
        bool found;
        bool literal;
    };
    // The lookup ignores case, but isLiteralConstant is narrower: done is literal and DONE is not,
    // and some constants, such as empty and quote, are not literal even in lower case.
    const Case cases[] = {
        {u"PI", true, false},    {u"Pi", true, false},   {u"empty", true, false}, {u"EMPTY", true, false},
        {u"done", true, true},   {u"DONE", true, false}, {u"true", true, true},   {u"infinity", true, true},
        {u"up", true, true},     {u"quote", true, false}, {u"nothing", false, false},
    };
    for (const Case &c : cases) {
        KvAutoString text = Unicode(c.token);
        KvScriptLexer lexer(nullptr, nullptr, text.Get());
        uint32_t type;
        ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
        KvValueRef value = nullptr;
        EXPECT_EQ(lexer.lookupConstantValue(value) == kKvLexerToken, c.found) << Show(c.token);
        EXPECT_EQ(lexer.isLiteralConstant(), c.literal) << Show(c.token);
    }
}

} // namespace
