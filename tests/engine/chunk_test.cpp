// Chunk expressions through the chunk API: reading chunks of values, putting
// into and deleting chunks of variables, the parse errors of malformed
// chunks, counting and the chunk iterators.
#include "engine/script/core/chunk_node.h"

#include <string>
#include <vector>

#include "engine/script/core/chunk_iterator.h"
#include "engine/script/core/chunk_marking.h"
#include "engine/script/core/lexer.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::FirstCode;
using expression_test::MakeText;

// Runs chunk expressions from source text to a result, in two ways. Read evaluates a whole
// expression and compares its text, while ParseChunk builds a single chunk that a test inspects or
// that Put and Delete apply to a variable. The variables are globals set through SetVariable and
// read back through VariableText. Parse errors gather in the shared g_parseErrors, which
// ParseChunk clears first, and execution leaves its state in the shared context, whose status the
// helpers reset before they run a chunk.
class ChunkTest : public expression_test::ExpressionTest {
protected:
    void SetVariable(const char *name, const std::u16string &value) {
        text_test::Str text = text_test::Unicode(value);
        // A failed ASSERT leaves this helper only. The calling test goes on.
        ASSERT_TRUE(Global(name)->setValue(text));
    }

    // The value is copied out and then converted, so a variable that holds something other than a
    // string is still compared as text.
    std::u16string VariableText(const char *name) {
        KvAutoValue value;
        EXPECT_TRUE(Global(name)->copyValue(value.OutRef()));
        KvAutoString text;
        EXPECT_TRUE(context.coerceToString(value, text.OutRef()));
        return text_test::Text(text);
    }

    // The evaluated expression as UTF-16, or "error N".
    std::u16string Read(const std::string &expression) {
        // The first evaluation detects errors, which come back as text with a known beginning. The
        // second one gets the value as UTF-16. The expression thus runs twice and should have no
        // side effects.
        std::string result = Evaluate(expression);
        if (result.rfind("parse error", 0) == 0 || result.rfind("execution error", 0) == 0)
            return std::u16string(result.begin(), result.end());
        KvAutoString source(MakeText(expression));
        KvAutoValue value;
        // The status is reset so that nothing left by an earlier run affects this one.
        context.status = kKvEngineStatusNormal;
        EXPECT_TRUE(context.evaluateText(source, value.OutRef()));
        KvAutoString text;
        EXPECT_TRUE(context.coerceToString(value, text.OutRef()));
        return text_test::Text(text);
    }

    // Parses a chunk (a destination when asked); null and the first parse
    // error code on failure.
    KvChunk *ParseChunk(const std::string &text, bool destination, std::string *r_code = nullptr) {
        // Without clearing, FirstCode could report the error of an earlier parse.
        g_parseErrors->clear();
        KvAutoString source(MakeText(text));
        KvScriptLexer lexer(context, source);
        // Whether the chunk is a destination is fixed before parsing, because it changes what the
        // parser accepts and how it stores the container.
        KvChunk *chunk = new KvChunk(destination);
        // One means success. On failure the partly built chunk is deleted here, while on success
        // the caller owns it. Text left over after the chunk is not checked.
        if (chunk->parse(lexer) != 1) {
            if (r_code != nullptr)
                *r_code = FirstCode(g_parseErrors);
            delete chunk;
            return nullptr;
        }
        return chunk;
    }

    // Puts a value into, before or after a destination chunk.
    bool Put(const std::string &destination, const char *value, uint32_t preposition) {
        KvChunk *chunk = ParseChunk(destination, true);
        // False covers a parse failure as well as a failed store, so a caller cannot tell them
        // apart from the result.
        if (chunk == nullptr)
            return false;
        context.status = kKvEngineStatusNormal;
        KvAutoString text(MakeText(value));
        // The result is kept in a variable so that the chunk can be deleted before returning.
        bool stored = chunk->set(context, preposition, text);
        delete chunk;
        return stored;
    }

    bool Delete(const std::string &destination) {
        KvChunk *chunk = ParseChunk(destination, true);
        if (chunk == nullptr)
            return false;
        context.status = kKvEngineStatusNormal;
        // Like Put, this returns false both when the text does not parse and when the deletion
        // fails.
        bool deleted = chunk->deleteText(context);
        delete chunk;
        return deleted;
    }
};

TEST_F(ChunkTest, ReadsTextUnitsOfValues) {
    SetVariable("tLines", u"l1\nl2\nl3");
    // Leading spaces do not make an empty word, and a quoted run is one word that keeps its quotes
    // and inner space. So word 1 is the quoted text and word 2 is c.
    SetVariable("tQuoted", u"  \"a b\" c");
    // Paragraphs end at U+2029 as well as at a newline, so this text has three.
    SetVariable("tParagraphs", u"p1\u2029p2\np3");
    // The e and its combining accent are one char but two codepoints. Char 2 is therefore f, while
    // codepoint 2 is the accent.
    SetVariable("tAccent", u"e\u0301fg");
    SetVariable("tEmpty", u"");
    // The quoted string is one token, which makes into the third.
    SetVariable("tScript", u"put \"a b\" into y");
    // Negative numbers count from the end: items 1 to -2 of three are items 1 to 2. Units past the
    // end, number 0 and reversed ranges give empty text, but a range from 0 to 1 gives unit 1. The
    // middle is half the count, rounded down, plus one: the third of four chars, the second of
    // three items. Nested chunks narrow from the outside in, so word 2 of a line with one word is
    // empty, and so is any char of it.
    const struct {
        const char *expression;
        std::u16string value;
    } cases[] = {
        {"item 2 of \"a,b,c\"", u"b"},
        {"item -1 of \"a,b,c\"", u"c"},
        {"item 1 to -2 of \"a,b,c\"", u"a,b"},
        {"item 5 of \"a,b,c\"", u""},
        {"line -1 of tLines", u"l3"},
        {"line 0 to 1 of tLines", u"l1"},
        {"line 0 of tLines", u""},
        {"line 3 to 2 of tLines", u""},
        {"line 2 to 3 of tLines", u"l2\nl3"},
        {"the last line of tLines", u"l3"},
        {"word 1 of tQuoted", u"\"a b\""},
        {"word 2 of tQuoted", u"c"},
        {"word 1 of (\"  \" & quote & \"a b\" & quote & \" c\")", u"\"a b\""},
        {"word 2 to 3 of \"a b c d\"", u"b c"},
        {"middle char of \"abcd\"", u"c"},
        {"middle item of \"a,b,c\"", u"b"},
        {"last char of tEmpty", u""},
        {"char 2 to 4 of \"abcdef\"", u"bcd"},
        {"char -2 of \"abcdef\"", u"e"},
        {"char 2 of tAccent", u"f"},
        {"codepoint 2 of tAccent", u"\u0301"},
        {"codeunit 3 of \"abc\"", u"c"},
        {"byte 2 of \"abc\"", u"b"},
        {"paragraph 2 of tParagraphs", u"p2"},
        {"paragraph 3 of tParagraphs", u"p3"},
        {"token 2 of \"put x into y\"", u"x"},
        {"token 3 of tScript", u"into"},
        {"char 2 of word 2 of line 2 of tLines", u""},
        {"char 2 of line 2 of tLines", u"2"},
        // The chunk takes one factor as its container.
        {"item 2 of line 1 of \"a,b\" & return & \"c\"", u"b\nc"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(Read(entry.expression), entry.value) << entry.expression;
}

TEST_F(ChunkTest, ItemsFollowTheItemDelimiter) {
    text_test::Str semicolon = text_test::Native(";");
    context.setItemDelimiter(semicolon);
    // With the semicolon as delimiter the comma text is a single item, so item 2 is empty.
    EXPECT_EQ(Read("item 2 of \"a,b,c\""), u"");
    EXPECT_EQ(Read("item 2 of \"a;b;c\""), u"b");
}

TEST_F(ChunkTest, OrdinalsThatNameNoUnitFail) {
    // These expressions parse. The failure comes at execution, which is why the result is an
    // execution error and not a parse error.
    EXPECT_EQ(Evaluate("next char of \"abc\""), "execution error 810");
    EXPECT_EQ(Evaluate("prev item of \"a,b\""), "execution error 810");
}

TEST_F(ChunkTest, MalformedChunksGiveTheirParseErrors) {
    // Code 37 covers both a larger unit inside a smaller one and the same unit given twice. An
    // ordinal cannot begin a range, which gives 39. The literal container is refused because the
    // row asks for a destination: the same kind of text is readable in the tests above.
    const struct {
        const char *text;
        bool destination;
        const char *code;
    } cases[] = {
        {"line 1 of word 3 of x", false, "37"},
        {"char 1 of char 2 of x", false, "37"},
        {"first word to 3 of x", false, "39"},
        {"line 2 of", false, "41"},
        {"target(", false, "36"},
        {"line 2 of \"literal\"", true, "35"},
        {"line 2 into x", false, "38"},
        {"owner field 1", false, "297"},
    };
    for (const auto &entry : cases) {
        // The code starts empty, so a chunk that parses unexpectedly fails both checks below.
        std::string code;
        KvChunk *chunk = ParseChunk(entry.text, entry.destination, &code);
        EXPECT_EQ(chunk, nullptr) << entry.text;
        // This does nothing for the expected null, and frees the chunk if the parse succeeded
        // after all.
        delete chunk;
        EXPECT_EQ(code, entry.code) << entry.text;
    }
}

TEST_F(ChunkTest, ParsesPartsIntoTheirSlots) {
    // The three units go to three separate slots, and x becomes the container. The last chunk type
    // is the smallest unit named, here the character.
    KvChunk *ranged = ParseChunk("char 2 to 4 of word 3 of line 1 of x", false);
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(ranged->characters->entryKind, kKvChunkRange);
    EXPECT_NE(ranged->words, nullptr);
    EXPECT_NE(ranged->lines, nullptr);
    // When reading, a container such as x is kept as an expression. As a destination it becomes a
    // variable, as the test of new locals below shows.
    EXPECT_EQ(ranged->sourceKind, kKvChunkSourceExpression);
    EXPECT_EQ(ranged->getLastChunkType(), kKvChunkCharacter);
    delete ranged;

    // Objects of the same kind are chained through next in one slot, here two stacks and then the
    // end of the list.
    KvChunk *stacks = ParseChunk("stack \"a\" of stack \"b\"", false);
    ASSERT_NE(stacks, nullptr);
    ASSERT_NE(stacks->stacks, nullptr);
    ASSERT_NE(stacks->stacks->next, nullptr);
    EXPECT_EQ(stacks->stacks->next->next, nullptr);
    delete stacks;

    // Here card only qualifies the field. It is stored in the control's qualifying type, and the
    // card slot stays empty.
    KvChunk *cardField = ParseChunk("card field 1", false);
    ASSERT_NE(cardField, nullptr);
    ASSERT_NE(cardField->controls, nullptr);
    EXPECT_EQ(cardField->controls->objectType, kKvChunkField);
    EXPECT_EQ(cardField->controls->qualifyingType, kKvChunkCard);
    EXPECT_EQ(cardField->card, nullptr);
    delete cardField;

    // A card after "of" is a container of its own and does fill the card slot, unlike the
    // qualifier above.
    KvChunk *byId = ParseChunk("button id 7 of card 2", false);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->controls->entryKind, kKvChunkById);
    EXPECT_NE(byId->card, nullptr);
    delete byId;

    // The property form and the function form must give the same source kind.
    for (const char *text : {"the target", "target()"}) {
        KvChunk *target = ParseChunk(text, false);
        ASSERT_NE(target, nullptr) << text;
        EXPECT_EQ(target->sourceKind, kKvChunkSourceTarget) << text;
        delete target;
    }

    // A document term is reported and not kept.
    KvChunk *document = ParseChunk("document 1", false);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->hasNoObjectParts());
    EXPECT_EQ(document->url, nullptr);
    delete document;

    KvChunk *marked = ParseChunk("marked card 2", false);
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->markedCards);
    delete marked;
}

TEST_F(ChunkTest, DestinationsMakeLocalsUnlessVariablesAreExplicit) {
    // The name tNew is not known before this. Parsing it as a destination succeeds and gives a
    // variable source.
    KvChunk *chunk = ParseChunk("line 3 of tNew", true);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->sourceKind, kKvChunkSourceVariable);
    EXPECT_TRUE(chunk->isVariableTextChunk());
    delete chunk;

    // The flag is set after the first parse, which relies on it being off. From here on an unknown
    // name is a parse error instead of a new local.
    g_explicitVariables = true;
    std::string code;
    EXPECT_EQ(ParseChunk("line 3 of tOther", true, &code), nullptr);
    EXPECT_EQ(code, "44");
}

TEST_F(ChunkTest, PutsIntoBeforeAndAfterChunksOfVariables) {
    const struct {
        std::u16string initial;
        const char *destination;
        uint32_t preposition;
        std::u16string result;
    } cases[] = {
        {u"a", "line 3 of x", kKvChunkPutInto, u"a\n\nz"},
        {u"", "line 2 of x", kKvChunkPutInto, u"\nz"},
        {u"a", "item 3 of x", kKvChunkPutInto, u"a,,z"},
        {u"a\nb", "item 2 of line 2 of x", kKvChunkPutInto, u"a\nb,z"},
        {u"a,b,c", "item 2 of x", kKvChunkPutInto, u"a,z,c"},
        {u"a,b,c", "item 2 of x", kKvChunkPutBefore, u"a,zb,c"},
        {u"a,b,c", "item 2 of x", kKvChunkPutAfter, u"a,bz,c"},
        {u"one two", "word 2 of x", kKvChunkPutInto, u"one z"},
        {u"abc", "char 2 of x", kKvChunkPutInto, u"azc"},
        {u"abc", "last char of x", kKvChunkPutInto, u"abz"},
        {u"abc", "x", kKvChunkPutAfter, u"abcz"},
        {u"abc", "x", kKvChunkPutBefore, u"zabc"},
    };
    for (const auto &entry : cases) {
        // The variable is set anew for each row, because Put changes it in place.
        SetVariable("x", entry.initial);
        EXPECT_TRUE(Put(entry.destination, "z", entry.preposition)) << entry.destination;
        EXPECT_EQ(VariableText("x"), entry.result) << entry.destination;
    }
}

TEST_F(ChunkTest, DeletesChunksWithTheirDelimiters) {
    const struct {
        std::u16string initial;
        const char *destination;
        std::u16string result;
    } cases[] = {
        {u"a\nb\nc", "line 2 of x", u"a\nc"},
        {u"a\nb\nc", "line 3 of x", u"a\nb"},
        {u"a\nb\nc", "line 1 of x", u"b\nc"},
        {u"a,b,c", "item 2 of x", u"a,c"},
        {u"a b c", "word 2 of x", u"a c"},
        {u"a b c", "word 3 of x", u"a b"},
        {u"abc", "char 2 of x", u"ac"},
        {u"a\nb,c", "item 2 of line 2 of x", u"a\nb"},
        {u"a", "line 4 of x", u"a"},
    };
    for (const auto &entry : cases) {
        SetVariable("x", entry.initial);
        EXPECT_TRUE(Delete(entry.destination)) << entry.destination;
        EXPECT_EQ(VariableText("x"), entry.result) << entry.destination;
    }
}

TEST_F(ChunkTest, ElementChunksCannotBeReadOrStored) {
    SetVariable("x", u"a");
    EXPECT_EQ(Evaluate("element 1 of x"), "execution error 94");
    // Putting fails too, so an element chunk works in neither direction even though x exists and
    // holds a value.
    EXPECT_FALSE(Put("element 1 of x", "z", kKvChunkPutInto));
}

TEST_F(ChunkTest, CountsAndIteratesUnits) {
    // A trailing newline ends a line without starting another, so "a" and a newline count as one,
    // and empty text has no lines. The accented text has two characters but three codepoints.
    const struct {
        std::u16string text;
        int32_t unit;
        uint32_t count;
    } counts[] = {
        {u"a,b,c", kKvChunkItem, 3}, {u"a\n", kKvChunkLine, 1},      {u"", kKvChunkLine, 0},
        {u"put x into y", kKvChunkToken, 4}, {u"e\u0301f", kKvChunkCharacter, 2}, {u"e\u0301f", kKvChunkCodepoint, 3},
        {u"p1\u2029p2", kKvChunkParagraph, 2},
    };
    for (const auto &entry : counts) {
        text_test::Str text = text_test::Unicode(entry.text);
        EXPECT_EQ(KvChunkCountUnitsOfText(context, text, entry.unit), entry.count);
    }

    text_test::Str script = text_test::Native("put \"a b\" into y");
    // The caller owns the iterator and deletes it after the walk.
    KvTextChunkIterator *tokens = KvChunkIteratorCreate(context, kKvChunkToken, script, nullptr);
    ASSERT_NE(tokens, nullptr);
    std::vector<std::u16string> seen;
    // The iterator starts before the first unit, so it must be advanced before a chunk is read.
    // The false result ends the loop.
    while (KvChunkIteratorAdvance(context, *tokens)) {
        // The range is an offset and a length within the full text, not within the rest. The
        // quoted token starts at 4 and is 5 long, quotes included.
        KvIndexRange chunk = tokens->GetChunk();
        std::u16string all = text_test::Text(script);
        seen.push_back(all.substr(chunk.offset, chunk.length));
    }
    delete tokens;
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"put", u"\"a b\"", u"into", u"y"}));
}

} // namespace

namespace {

// Parses whole lists of chunks, such as the targets of a command, and reduces the outcome to a
// count or an error code that a table can compare.
class ChunkListTest : public expression_test::ExpressionTest {
protected:
    // The number of chunks read, or "error N".
    std::string ParseList(const char *text, bool destination) {
        // Old errors are dropped so that the code returned belongs to this list.
        g_parseErrors->clear();
        KvAutoString source(expression_test::MakeText(text));
        KvScriptLexer lexer(context, source);
        KvChunk *first = nullptr;
        bool parsed = KvParseChunkList(lexer, destination, first);
        // The chunks are counted before the list is deleted, as the links go with it.
        uint32_t count = 0;
        for (KvChunk *chunk = first; chunk != nullptr; chunk = chunk->next)
            count++;
        // The list is deleted on both outcomes, so chunks read before an error are freed too. The
        // pointer is passed by reference and must come back null.
        KvChunkListDelete(first);
        EXPECT_EQ(first, nullptr);
        if (!parsed)
            return "error " + expression_test::FirstCode(g_parseErrors);
        return std::to_string(count);
    }
};

TEST_F(ChunkListTest, ChunksJoinedByAndEndAtToElseOrTheLineEnd) {
    // Empty text is a valid list of no chunks. The word to ends the list, so card 3 behind it is
    // not counted. A chunk must follow and, which gives 391 when it is missing, and other text
    // after a finished chunk gives 398.
    const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"", "0"},
        {"line 1 of x", "1"},
        {"line 1 of x and word 2 of y and char 3 of z", "3"},
        {"button 1 and button 2 to card 3", "2"},
        {"line 1 of x and", "error 391"},
        // The chunk's own error comes first.
        {"line 1 of", "error 41"},
        {"button 1 x", "error 398"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(ParseList(entry.text, true), entry.result) << entry.text;
}

} // namespace
