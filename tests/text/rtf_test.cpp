// RTF: the writer's exact shapes, paragraph lists read back from it, other
// programs' RTF, and malformed or hostile input that must end cleanly.
#include "tests/text/rich_text_support.h"

namespace {

class RtfTest : public ::testing::Test {
protected:
    TestSystemInterface system;
    TestDefaults field;

    std::string write(KvParagraph *list, int32_t start = 0, int32_t end = kKvRichTextEnd) {
        KvAutoString rtf;
        EXPECT_TRUE(KvRtfWrite(list, start, end, field.defaults, rtf.OutRef()));
        return Bytes(rtf);
    }
    std::string read(const std::string &rtf) {
        ParagraphList list(KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(rtf.data()),
                                             uint32_t(rtf.size())));
        return Describe(list.head, field.defaults);
    }
    std::string roundTrip(KvParagraph *list) { return read(write(list)); }
};

TEST_F(RtfTest, WritesHeaderTablesAndNativeText) {
    ParagraphList list;
    list.add(u"\u00E9{a\\b}\u000B");
    EXPECT_EQ(write(list.head), "{\\rtf1\\mac {\\fonttbl{\\f0\\fnil \\fcharset77 Helvetica;}}\n"
                                "{\\colortbl;\\red0\\green0\\blue0;}\n"
                                "\\pard \\f0 \\fs18 \\cf1 \\'8E\\'7Ba\\'5Cb\\'7D\\line \n}");
}
}
