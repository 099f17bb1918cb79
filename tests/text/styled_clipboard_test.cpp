// Styled text through pickles and the clipboard: the holder's record, the
// forms a styled put offers and the order a fetch takes them in, RTF and
// HTML from other programs keeping their characters, and a field's copy
// and paste keeping run attributes.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "engine/core/engine_templates.h"
#include "engine/core/object_pickle.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack_services.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/styled_text.h"
#include "engine/text/styled_text_pickle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/standin/pasteboard_standin.h"
#include "tests/support/control_edit_support.h"

namespace {

// Returns a new reference for the caller to release; callers here hand it to a KvAutoString. The
// result starts as null, which is what remains if the decoding sets nothing.
KvStringRef Utf8Text(const std::string &text) {
    KvAutoData bytes;
    KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), bytes.OutRef());
    KvStringRef string = nullptr;
    KvStringDecode(bytes, kKvTextEncodingUTF8, false, string);
    return string;
}

std::string KvStringToStdUtf8(KvStringRef string) {
    KvAutoData bytes;
    if (string == nullptr || !KvStringEncode(string, kKvTextEncodingUTF8, false, bytes.OutRef()))
        return "<none>";
    return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(bytes)), KvDataGetLength(bytes));
}

std::vector<uint8_t> Raw(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

KvStandinPasteboard *General() { return KvStandinPasteboard::named(kKvStandinGeneralPasteboard); }

// The type of the pickle form. The tests use it both to check what a copy offers and to place a
// pickle on the pasteboard by hand.
constexpr const char *kStyledType = "com.tessmark.ombrelix.text-styled-1";
// Runs and paragraphs with every attribute the clipboard's forms carry.
constexpr const char *kStyledHtml =
    "<p align=\"center\" leftindent=\"10\">plain <b>bold</b> <font face=\"Times\" size=\"18\" "
    "color=\"#FF0000\">red</font></p><p><a href=\"http://x/\">link</a> <span metadata=\"m\">meta</span>"
    "<sup>up</sup></p><ol type=\"1\"><li>one</li><li>two</li></ol>";

// RTF names code pages, which the platform's system interface converts.
struct CodepageSystem {
    // The interface is a global, so one such object may exist at a time.
    CodepageSystem() { KvSysCreateSystemInterface(); }
    // Finalizing comes before the delete because it runs on the live object, and clearing the
    // global keeps later code from reaching the freed one.
    ~CodepageSystem() {
        g_systemInterface->finalize();
        delete g_systemInterface;
        g_systemInterface = nullptr;
    }
    // A copy would finalize and delete the same global a second time.
    CodepageSystem(const CodepageSystem &) = delete;
    CodepageSystem &operator=(const CodepageSystem &) = delete;
};

// Two fields on one card, Source and Target, with a clipboard over the general pasteboard between
// them. Tests fill the source from HTML and copy it, or write types as another program would, then
// paste or fetch for the target and compare the result as text or HTML.
class StyledClipboardTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvStackServicesInstall();
        // The pasteboard is reached by name and not owned by the fixture, so what an earlier test
        // left there has to go before the clipboard is created.
        General()->clearContents();
        g_clipboard = new KvClipboard(KvPlatformClipboardCreate(0), false);
        // Registered as the global field template as well. TearDown clears that global before
        // deleting the field.
        templateField = new KvField();
        g_templates.field = templateField;
        stack->open();
        source = make("Source");
        target = make("Target");
    }
    // Undoes SetUp with the base last, because the stack and card belong to it. The globals are
    // cleared here so that nothing points to deleted objects when the next test starts.
    void TearDown() override {
        // The active field is a global handle that a selection in a test can leave set, so it is
        // cleared before the fields go away.
        KvObjectHandleClear(g_activeField);
        delete g_clipboard;
        g_clipboard = nullptr;
        g_templates.field = nullptr;
        delete templateField;
        KvStackServicesRemove();
        ControlEditFixture::TearDown();
    }
    // The field joins both the stack's controls and the card's, with an id from the stack so that
    // the two fields differ. It is opened last, once its name, id, rectangle and owner are set.
    KvField *make(const char *name) {
        auto *made = new KvField();
        made->setNameFromCString(name);
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->applyRect({10, 10, 300, 200});
        made->setOwner(card);
        made->open();
        return made;
    }
    static void setHtml(KvField *field, const std::string &html) {
        KvAutoString text(Utf8Text(html));
        // A failed ASSERT leaves this helper and not the test, so the test carries on and reports
        // further mismatches after it.
        ASSERT_TRUE(field->setHtmlText(0, KvValueRef(text.Get())));
    }
    static std::string html(KvField *field) {
        KvAutoData data;
        EXPECT_TRUE(field->exportAsHtmlText(0u, 0, kKvRichTextEnd, false, data.OutRef()));
        return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
    }
    // For lists that belong to no field, such as copies and the holder's paragraphs. Plain
    // defaults stand in for a field's, so two results can be compared only if both come from here.
    static std::string htmlOf(KvParagraph *list) {
        KvRichTextDefaults defaults;
        KvAutoString text;
        EXPECT_TRUE(KvHtmlWrite(list, 0, kKvRichTextEnd, false, defaults, text.OutRef()));
        return KvStringToStdUtf8(text);
    }
    // The text of what a paste into the target would get.
    std::string fetched() {
        // The fetched list belongs to the caller, hence the delete once the text has been
        // exported. Paragraphs are joined by a line feed in that text.
        KvParagraph *list = g_clipboard->fetchParagraphs(target);
        KvAutoString text;
        EXPECT_TRUE(target->exportParagraphsAsFormattedText(list, 0, kKvRichTextEnd, text.OutRef()));
        KvParagraphListDelete(list);
        return KvStringToStdUtf8(text);
    }
    // Puts all types into one pasteboard item, in the order given. Writing as another application
    // makes the fetch rely on the pasteboard's contents and not on what this clipboard put there
    // itself.
    static void writeForeign(const std::vector<std::pair<std::string, std::string>> &types) {
        KvStandinPasteboardItem item;
        for (const auto &entry : types)
            item.types.emplace_back(entry.first, Raw(entry.second));
        KvStandinPasteboardWriteAsOtherApplication(kKvStandinGeneralPasteboard, {item});
    }

    // As a member it is created before SetUp and destroyed after TearDown, so code pages can be
    // converted for as long as the clipboard exists.
    CodepageSystem system;
    KvField *templateField = nullptr;
    KvField *source = nullptr;
    KvField *target = nullptr;
};

TEST_F(StyledClipboardTest, APickleCarriesEveryRunAndParagraphAttribute) {
    setHtml(source, kStyledHtml);
    KvParagraph *copies = nullptr;
    // Copies each paragraph over its full length into a separate list, leaving the source field's
    // own paragraphs where they are.
    KvParagraphEach(source->getParagraphs(), [&](KvParagraph *p) { KvDLListAppend(p->copyRange(0, p->getLength()), copies); });
    // Taken before the pickle is made, so the comparison does not depend on the copies afterwards.
    std::string before = htmlOf(copies);
    KvAutoData pickle(KvStyledTextPickleFromParagraphs(copies, nullptr));
    ASSERT_NE(pickle.Get(), nullptr);
    KvParagraph *back = KvStyledTextPickleToParagraphs(pickle, target);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(htmlOf(back), before);
    EXPECT_EQ(back->getParent(), target) << "the paragraphs go to the new owner";
    KvParagraphListDelete(back);
    // No pickle gives no paragraphs, not an empty one.
    EXPECT_EQ(KvStyledTextPickleToParagraphs(nullptr, target), nullptr);
}

TEST_F(StyledClipboardTest, TheHolderStopsAtAByteThatStartsNoParagraphAndLeavesIt) {
    setHtml(source, "<p>one</p><p align=\"right\">two</p>");
    KvIoHandle *writer = KvIoHandleCreateForWriting();
    KvStackFileContext context;
    // The paragraphs are saved one after another with no count and no end mark, so the holder has
    // to recognise the end by the next byte.
    KvParagraphEach(source->getParagraphs(), [&](KvParagraph *p) { p->save(writer, nullptr, 8100, context); });
    KvIoWriteUInt8(0x42, writer);
    void *buffer = nullptr;
    uint32_t length = 0;
    // The buffer passes to the test here, which frees it at the end, after the second reader is
    // closed.
    ASSERT_EQ(KvIoHandleTakeBuffer(writer, buffer, length), kKvIoStatusNormal);
    KvIoHandle *reader = KvIoHandleCreateForReading(buffer, length);
    KvStyledText holder;
    EXPECT_EQ(holder.load(reader, 8100, context), kKvIoStatusNormal);
    uint8_t next = 0;
    // Reading 0x42 now proves that load looked at the byte and left it for whatever follows the
    // text in the stream.
    EXPECT_EQ(KvIoReadUInt8(next, reader), kKvIoStatusNormal);
    EXPECT_EQ(next, 0x42);
    ASSERT_NE(holder.getParagraphs(), nullptr);
    EXPECT_EQ(htmlOf(holder.getParagraphs()), "<p>one</p>\n<p align=\"right\">two</p>");
    // Cut inside the second paragraph: the holder keeps nothing.
    KvIoHandleClose(reader);
    // Four bytes less removes the 0x42 and the last three bytes of the second paragraph. The first
    // paragraph is complete in the stream, yet the failed load must not leave it in the holder.
    reader = KvIoHandleCreateForReading(buffer, length - 4);
    KvStyledText cut;
    EXPECT_NE(cut.load(reader, 8100, context), kKvIoStatusNormal);
    EXPECT_EQ(cut.getParagraphs(), nullptr);
    KvIoHandleClose(reader);
    free(buffer);
}

TEST_F(StyledClipboardTest, AStyledPutOffersThePickleRtfHtmlAndText) {
    setHtml(source, kStyledHtml);
    // The end is exclusive: 0 to 5 is "plain" without the space after it. The selection ends
    // before the bold run, but the paragraph's alignment and indent still go along, as the HTML
    // below shows.
    source->selectRange(0, 5, false, false);
    source->copySelection();
    ASSERT_EQ(General()->items().size(), 1u);
    std::vector<std::string> types;
    for (const auto &entry : General()->items()[0].types)
        types.push_back(entry.first);
    // The order matters: the list runs from the richest form to the plainest.
    EXPECT_EQ(types, (std::vector<std::string>{kStyledType, "public.rtf", "public.html", "public.utf8-plain-text",
                                               "public.utf16-external-plain-text",
                                               "com.apple.traditional-mac-plain-text"}));
    KvAutoString text;
    ASSERT_TRUE(g_clipboard->fetchText(text.OutRef()));
    EXPECT_EQ(KvStringToStdUtf8(text), "plain");
    KvAutoData rtf;
    ASSERT_TRUE(g_clipboard->fetchRtf(rtf.OutRef()));
    // Eleven characters cover the opening, "{\rtf1\mac " with its space, which shows the form is
    // written in the Mac character set.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(rtf)), 11), "{\\rtf1\\mac ");
    KvAutoString htmlText;
    ASSERT_TRUE(g_clipboard->fetchHtml(htmlText.OutRef()));
    EXPECT_EQ(KvStringToStdUtf8(htmlText), "<p align=\"center\" leftindent=\"10\">plain</p>");
}

TEST_F(StyledClipboardTest, AFetchTakesThePickleThenRtfThenHtmlThenText) {
    // Each form carries a different text, so the result names the form that was used. The poorer
    // forms come first in the item, so a fetch that simply took the first type would fail.
    const struct {
        const char *label;
        std::vector<std::pair<std::string, std::string>> types;
        const char *text;
    } cases[] = {
        {"rtf first", {{"public.utf8-plain-text", "T"}, {"public.html", "<p>H</p>"}, {"public.rtf", "{\\rtf1 R}"}}, "R"},
        {"html before text", {{"public.utf8-plain-text", "T"}, {"public.html", "<p>H</p>"}}, "H"},
        {"text last", {{"public.utf8-plain-text", "T1\nT2"}}, "T1\nT2"},
    };
    for (const auto &c : cases) {
        writeForeign(c.types);
        EXPECT_EQ(fetched(), c.text) << c.label;
    }
    // A pickle wins over everything beside it.
    KvAutoString mine(Utf8Text("mine"));
    KvAutoData pickle(KvStyledTextPickleFromText(mine));
    ASSERT_NE(pickle.Get(), nullptr);
    // Built with an explicit length because a pickle is binary and may contain zero bytes.
    std::string bytes(reinterpret_cast<const char *>(KvDataGetBytePtr(pickle)), KvDataGetLength(pickle));
    // RTF is placed ahead of the pickle for the same reason: it must lose by rank, not by
    // position.
    writeForeign({{"public.rtf", "{\\rtf1 R}"}, {kStyledType, bytes}});
    EXPECT_EQ(fetched(), "mine");
    writeForeign({});
    EXPECT_EQ(g_clipboard->fetchParagraphs(target), nullptr) << "nothing to paste";
}

TEST_F(StyledClipboardTest, RtfAndHtmlFromOtherProgramsKeepTheirCharacters) {
    const struct {
        const char *type;
        const char *data;
        // The first two rows spell the same é and € in different bytes, E9 80 under \ansi and 8E
        // DB under \mac, so a reader that ignored the declared set would fail one of them.
        const char *text;
    } cases[] = {
        {"public.rtf", "{\\rtf1\\ansi \\'e9\\'80}", "\xc3\xa9\xe2\x82\xac"},
        {"public.rtf", "{\\rtf1\\mac \\'8e\\'db}", "\xc3\xa9\xe2\x82\xac"},
        {"public.rtf", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "caf\xc3\xa9"},
        // UTF-8 on the clipboard: a meta naming utf-8 decodes nothing twice.
        {"public.html", "<meta charset=\"utf-8\"><p>caf\xc3\xa9 \xc5\x82</p>", "caf\xc3\xa9 \xc5\x82"},
        {"public.html", "<p>\xe2\x82\xac&amp;</p>", "\xe2\x82\xac&"},
    };
    for (const auto &c : cases) {
        writeForeign({{c.type, c.data}});
        EXPECT_EQ(fetched(), c.text) << c.data;
        KvAutoString html;
        // The field's HTML must be available from either form, so for the RTF rows it has to come
        // from a conversion.
        ASSERT_TRUE(g_clipboard->fetchHtmlText(html.OutRef())) << c.data;
    }
}

TEST_F(StyledClipboardTest, CopyAndPasteKeepRunAttributes) {
    setHtml(source, kStyledHtml);
    std::string whole = html(source);
    source->selectRange(0, kKvRichTextEnd, false, false);
    source->copySelection();
    // An empty selection at 0 is an insertion point. Since the target starts empty, equal HTML
    // also means that the paste adds no extra paragraph.
    target->selectRange(0, 0, false, false);
    ASSERT_TRUE(target->pasteClipboard());
    EXPECT_EQ(html(target), whole);
    // A cut of a styled middle part pastes it with its styles.
    setHtml(source, "<p>a<b>bold</b>z</p>");
    // The text is "aboldz", so 1 to 5 is exactly the bold run. The cut must join a and z in one
    // paragraph without leaving an empty run.
    source->selectRange(1, 5, false, false);
    source->cutSelection();
    EXPECT_EQ(html(source), "<p>az</p>");
    setHtml(target, "<p>xy</p>");
    // Pasting between x and y must not split the paragraph, and the y after it must not turn bold.
    target->selectRange(1, 1, false, false);
    ASSERT_TRUE(target->pasteClipboard());
    EXPECT_EQ(html(target), "<p>x<b>bold</b>y</p>");
}

} // namespace
