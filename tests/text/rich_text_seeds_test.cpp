// The fuzz seeds of the RTF and HTML readers, made afresh by their
// generator, read, written in both forms and read again: every one ends
// cleanly and the HTML written is ASCII.
#include "tests/text/rich_text_support.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/kv_data.h"

namespace {

// Checks the readers and writers by round trip on generated seeds. The generator script runs once
// for the suite and fills a temporary folder, which is removed at the end. Each test loads the
// seeds of one reader, reads them into a paragraph list, writes that list as RTF and as HTML, and
// reads its own format back. No particular content is expected, only that each step gives a result
// and that the HTML is ASCII.
class RichTextSeedsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/halvex-rich-text-seeds-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_rich_text_seeds.py' '" + s_folder + "/corpus' '" + s_folder + "/dict'";
        ASSERT_EQ(::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + s_folder + "'";
        ASSERT_EQ(::system(command.c_str()), 0);
    }

    // Returns one string for each file, in whatever order readdir gives. A folder that cannot be
    // opened gives an empty list, which the tests catch by asking for at least ten seeds.
    static std::vector<std::string> Seeds(const std::string &target) {
        std::vector<std::string> seeds;
        std::string folder = s_folder + "/corpus/" + target;
        DIR *dir = opendir(folder.c_str());
        if (dir == nullptr)
            return seeds;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream file(folder + "/" + entry->d_name, std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            seeds.push_back(bytes.str());
        }
        closedir(dir);
        return seeds;
    }

    static bool IsAscii(KvStringRef text) {
        for (char c : Bytes(text)) {
            // char may be signed, and bytes from 128 up would then be negative and pass the test,
            // hence the cast.
            if (uint8_t(c) > 127)
                return false;
        }
        return true;
    }

    // Declared before field, so it is built first and destroyed last: the system interface is
    // finalized only after the field's font name has been released.
    TextConvertSystem system;
    TestDefaults field;
    static inline std::string s_folder;
};

TEST_F(RichTextSeedsTest, RtfSeedsReadWriteAndReadAgain) {
    std::vector<std::string> seeds = Seeds("rtf_reader_fuzz");
    EXPECT_GE(seeds.size(), 10u);
    for (const std::string &seed : seeds) {
        ParagraphList list(KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(seed.data()),
                                             uint32_t(seed.size())));
        ASSERT_NE(list.head, nullptr);
        KvAutoString rtf, html;
        ASSERT_TRUE(KvRtfWrite(list.head, 0, kKvRichTextEnd, field.defaults, rtf.OutRef()));
        ASSERT_TRUE(KvHtmlWrite(list.head, 0, kKvRichTextEnd, true, field.defaults, html.OutRef()));
        EXPECT_TRUE(IsAscii(html));
        std::string bytes = Bytes(rtf);
        ParagraphList again(KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(bytes.data()),
                                              uint32_t(bytes.size())));
        EXPECT_NE(again.head, nullptr);
    }
}

TEST_F(RichTextSeedsTest, HtmlSeedsReadWriteAndReadAgain) {
    std::vector<std::string> seeds = Seeds("html_reader_fuzz");
    EXPECT_GE(seeds.size(), 10u);
    for (const std::string &seed : seeds) {
        KvAutoValue input;
        // The first byte of a seed chooses the form of the input and is not part of it. With 0 the
        // rest is passed as raw data, otherwise as a string of UTF-16 units.
        if (seed[0] == 0) {
            KvDataRef data = nullptr;
            KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(seed.data()) + 1, uint32_t(seed.size() - 1), data);
            input.Reset(KvValueRef(data));
        } else {
            // The division drops an odd last byte, so a seed of 6 bytes gives two units. The bytes
            // are copied because they start at an odd offset and may not be aligned for 16-bit
            // reads.
            std::u16string units((seed.size() - 1) / 2, u'\0');
            memcpy(units.data(), seed.data() + 1, units.size() * 2);
            input.Reset(KvValueRef(Str(units).Take()));
        }
        ParagraphList list(KvHtmlToParagraphs(nullptr, input));
        ASSERT_NE(list.head, nullptr);
        KvAutoString html, rtf;
        // The RTF test passes true here, so the two tests cover both settings of the writer.
        ASSERT_TRUE(KvHtmlWrite(list.head, 0, kKvRichTextEnd, false, field.defaults, html.OutRef()));
        EXPECT_TRUE(IsAscii(html));
        ASSERT_TRUE(KvRtfWrite(list.head, 0, kKvRichTextEnd, field.defaults, rtf.OutRef()));
        ParagraphList again(KvHtmlToParagraphs(nullptr, KvValueRef(html.Get())));
        EXPECT_NE(again.head, nullptr);
    }
}

} // namespace
