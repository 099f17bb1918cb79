/*
 * Checks stacks kept as plain script text, from bytes to stack and back. Parsing splits the text
 * into a name, an optional behaviour and a body whose line ends become LF, and records the style
 * it found. Formatting is the reverse step: it takes that style, writes UTF-8 with a byte order
 * mark and puts the original line ends back. The later tests join both halves through a stack made
 * from text and saved to a scratch folder, using fake services that must also destroy the stack.
 */
#include "engine/core/script_only_stack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/kv_data.h"
#include "tests/support/stack_file_doubles.h"

namespace {

TEST(ScriptOnlyStackTest, ReadsHeaderAndBodyInEveryLineEndStyle) {
    // The body is expected with LF whatever the input used, and the style records what has to be
    // restored on saving. A final line end is kept if present and not added if absent: the LF case
    // ends in one, the CR LF case does not.
    struct Case {
        const char *label;
        std::string bytes;
        KvTextEncoding encoding;
        const char *name, *behaviour, *body;
        KvLineEndingStyle style;
    } cases[] = {
        {"LF", "script \"Demo\"\non openCard\nend openCard\n", kKvTextEncodingUTF8, "Demo", nullptr,
         "on openCard\nend openCard\n", kKvLineEndingLF},
        {"CR LF", "script \"Demo\"\r\non openCard\r\nend openCard", kKvTextEncodingUTF8, "Demo", nullptr,
         "on openCard\nend openCard", kKvLineEndingCRLF},
        {"CR", "script \"Demo\"\ron openCard\rend openCard", kKvTextEncodingUTF8, "Demo", nullptr,
         "on openCard\nend openCard", kKvLineEndingCR},
        {"blank lines before", "\n\nscript \"Demo\"\non x\nend x", kKvTextEncodingUTF8, "Demo", nullptr,
         "on x\nend x", kKvLineEndingLF},
        {"behaviour", "script \"Child\" with behavior \"Parent\"\non x\nend x", kKvTextEncodingUTF8, "Child",
         "Parent", "on x\nend x", kKvLineEndingLF},
        {"parentscript", "script \"Child\" with parentscript \"Parent\"\n", kKvTextEncodingUTF8, "Child", "Parent",
         "", kKvLineEndingLF},
        {"header alone", "script \"Only\"", kKvTextEncodingUTF8, "Only", nullptr, "", kKvLineEndingLF},
        {"non-ASCII name", "script \"Caf\xC3\xA9\"\n-- \xE2\x82\xAC", kKvTextEncodingUTF8, "Caf\xC3\xA9", nullptr,
         "-- \xE2\x82\xAC", kKvLineEndingLF},
    };
    for (const Case &c : cases) {
        KvScriptOnlyText parsed;
        ASSERT_TRUE(KvScriptOnlyTextParseBytes(c.bytes.data(), uint32_t(c.bytes.size()), c.encoding, parsed))
            << c.label;
        EXPECT_EQ(Utf8(parsed.name), c.name) << c.label;
        // A header without a behaviour clause leaves null, not an empty string, so the two cases
        // need separate checks.
        if (c.behaviour == nullptr) {
            EXPECT_EQ(parsed.behaviour, nullptr) << c.label;
        } else {
            EXPECT_EQ(Utf8(parsed.behaviour), c.behaviour) << c.label;
        }
        EXPECT_EQ(Utf8(parsed.body), c.body) << c.label;
        EXPECT_EQ(parsed.lineEnding, c.style) << c.label;
    }
}

TEST(ScriptOnlyStackTest, RefusesOtherHeaders) {
    // The header must be complete and alone on its line: a quoted name, then nothing or a known
    // clause with its own quoted name. Words after either form make the whole text fail, and so
    // does a missing header.
    const char *texts[] = {
        "",
        "on openCard\nend openCard",
        "script Demo\n",
        "script \"Demo\" extra\n",
        "script \"Demo\" with behavior\n",
        "script \"Demo\" with colour \"X\"\n",
        "script \"Demo\" with behavior \"X\" more\n",
        "stack \"Demo\"\n",
    };
    for (const char *text : texts) {
        KvScriptOnlyText parsed;
        EXPECT_FALSE(KvScriptOnlyTextParseBytes(text, uint32_t(strlen(text)), kKvTextEncodingUTF8, parsed)) << text;
    }
}

TEST(ScriptOnlyStackTest, DecodesByteOrderMarks) {
    // The UTF-16 rows hold zero bytes, so they need an explicit length; otherwise the string would
    // end at the first zero. It is 24: two bytes of mark and eleven units of two bytes for script
    // "A" and its line break.
    struct Case {
        const char *label;
        std::string bytes;
    } cases[] = {
        {"UTF-8", std::string("\xEF\xBB\xBFscript \"A\"\n")},
        {"UTF-16LE", std::string("\xFF\xFEs\0c\0r\0i\0p\0t\0 \0\"\0A\0\"\0\n\0", 24)},
        {"UTF-16BE", std::string("\xFE\xFF\0s\0c\0r\0i\0p\0t\0 \0\"\0A\0\"\0\n", 24)},
        {"none", std::string("script \"A\"\n")},
    };
    for (const Case &c : cases) {
        KvAutoString text;
        ASSERT_TRUE(KvScriptOnlyDecodeFileBytes(c.bytes.data(), uint32_t(c.bytes.size()), text.OutRef())) << c.label;
        // The mark chooses the decoding and is then dropped, so the four inputs give the same
        // text. Without a mark this plain ASCII input decodes to itself.
        EXPECT_EQ(Utf8(text), "script \"A\"\n") << c.label;
    }
}

TEST(ScriptOnlyStackTest, FormatsUtf8WithMarkInTheRecordedStyle) {
    struct Case {
        const char *behaviour;
        KvLineEndingStyle style;
        std::string expected;
    } cases[] = {
        {nullptr, kKvLineEndingLF, "\xEF\xBB\xBFscript \"Caf\xC3\xA9\"\non x\nend x"},
        {nullptr, kKvLineEndingCRLF, "\xEF\xBB\xBFscript \"Caf\xC3\xA9\"\r\non x\r\nend x"},
        {"Base", kKvLineEndingCR, "\xEF\xBB\xBFscript \"Caf\xC3\xA9\" with behavior \"Base\"\ron x\rend x"},
    };
    for (const Case &c : cases) {
        // The script goes in with LF, as a stack holds it; the style passed to the formatter
        // decides what is written. No line end is added after the last line.
        KvAutoString name(MakeString("Caf\xC3\xA9")), script(MakeString("on x\nend x"));
        // Null means no clause is written at all.
        KvAutoString behaviour(c.behaviour != nullptr ? MakeString(c.behaviour) : nullptr);
        KvAutoData bytes;
        ASSERT_TRUE(KvScriptOnlyTextFormat(name, behaviour, script, c.style, bytes.OutRef()));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(bytes)), KvDataGetLength(bytes)),
                  c.expected);
    }
}

class ScriptOnlySaveTest : public ScratchFolderTest {
protected:
    FakeStackServices services;
};

TEST_F(ScriptOnlySaveTest, SavedStackReadsBackWithItsStyleAndBehaviour) {
    // Uses CR LF and a behaviour, so that the round trip would show the loss of either one.
    std::string source = "script \"Round\" with behavior \"Base\"\r\non x\r\n  put 1\r\nend x\r\n";
    KvObject *stack = KvStackCreateFromScriptText(source.data(), uint32_t(source.size()), kKvTextEncodingUTF8);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(StackName(stack), "Round");
    EXPECT_EQ(Utf8(stack->getScript()), "on x\n  put 1\nend x\n");
    EXPECT_EQ(FakeStackServices::Fake(stack)->lineEnding, kKvLineEndingCRLF);
    EXPECT_EQ(Utf8(KvNameGetString(FakeStackServices::Fake(stack)->behaviour)), "Base");

    KvAutoString target(MakeString(Path("round.kv")));
    ASSERT_EQ(KvScriptOnlyStackSave(stack, target), kKvIoStatusNormal) << ResultText();
    // The saved file equals the source byte for byte except for the mark in front, which the
    // source did not have.
    EXPECT_EQ(ReadFile(Path("round.kv")), "\xEF\xBB\xBF" + source);
    EXPECT_EQ(Utf8(FakeStackServices::Fake(stack)->fileName), Path("round.kv"));
    // Just the target may remain in the folder; a helper file left behind by the save would show
    // up here.
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{"round.kv"});
    // Goes through the fake services and is needed on top of the fixture's own clean-up, since the
    // test made the stack itself.
    services.destroyStack(stack);
}

TEST_F(ScriptOnlySaveTest, ReportsUnusableTargets) {
    std::string source = "script \"T\"\n";
    KvObject *stack = KvStackCreateFromScriptText(source.data(), uint32_t(source.size()), kKvTextEncodingUTF8);
    ASSERT_NE(stack, nullptr);
    // Three targets fail in three ways, and the result text tells them apart: no name given, a
    // path that is an existing folder, and a path whose parent folder does not exist.
    EXPECT_EQ(KvScriptOnlyStackSave(stack, nullptr), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorNoFilename);
    // The folder must really exist, or this case would become another path that cannot be opened.
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    KvAutoString folder(MakeString(Path("folder")));
    EXPECT_EQ(KvScriptOnlyStackSave(stack, folder), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorScriptNoPermission);
    KvAutoString missing(MakeString(Path("missing/t.kv")));
    EXPECT_EQ(KvScriptOnlyStackSave(stack, missing), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorScriptOpen);
    services.destroyStack(stack);
}

} // namespace
