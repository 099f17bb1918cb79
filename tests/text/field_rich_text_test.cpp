// A field's text as RTF and HTML: the field's own settings are the writers'
// defaults, both forms set the text back, and an HTML set is refused while
// another text setter of the field runs.
#include <string>

#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/text/field.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"
#include "tests/support/control_edit_support.h"

namespace {

// A field on an open editing fixture, with short helpers that export its whole text or set it from
// HTML.
class FieldRichTextTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        // The system interface is a global that the base fixture does not clean up here, so
        // TearDown finalizes it, deletes it and clears the pointer before the base goes.
        KvSysCreateSystemInterface();
        field = new KvField();
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->setOwner(card);
    }
    void TearDown() override {
        g_systemInterface->finalize();
        delete g_systemInterface;
        g_systemInterface = nullptr;
        ControlEditFixture::TearDown();
    }
    // The range from 0 to the end marker covers the whole text. The characters are copied by
    // length while the exported string is still alive.
    std::string rtf() {
        KvAutoString text;
        EXPECT_TRUE(field->exportAsRtfText(0u, 0, kKvRichTextEnd, text.OutRef()));
        uint32_t length = 0;
        const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(text, length);
        return std::string(chars, length);
    }
    // With effective set, the export also writes what the text merely inherits from the field;
    // without it, just what the text sets itself.
    std::string html(bool effective = false) {
        KvAutoData data;
        EXPECT_TRUE(field->exportAsHtmlText(0u, 0, kKvRichTextEnd, effective, data.OutRef()));
        return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
    }
    // The result tells whether the field accepted the text, so a test can expect a refusal too.
    bool setHtml(const char *text) {
        KvAutoString string;
        KvStringCreateWithCString(text, string.OutRef());
        return field->setHtmlText(0, KvValueRef(string.Get()));
    }

    KvField *field = nullptr;
};

TEST_F(FieldRichTextTest, TheFieldsOwnSettingsAreTheDefaults) {
    KvAutoString font;
    KvStringCreateWithCString("Times", font.OutRef());
    ASSERT_TRUE(field->setFontAttributes(font, 16, 0x55));
    ASSERT_TRUE(setHtml("<p>x</p>"));
    // RTF counts sizes in half points: 24 is 12 points, three quarters of the field's 16. The
    // colour table opens with an empty entry 0, which is why black is number 1.
    EXPECT_EQ(rtf(), "{\\rtf1\\mac {\\fonttbl{\\f0\\fnil \\fcharset77 Times;}}\n{\\colortbl;\\red0\\green0\\blue0;}\n"
                     "\\pard \\f0 \\fs24 \\cf1 x\n}");
    EXPECT_EQ(html(), "<p>x</p>");
    EXPECT_NE(html(true).find("<font face=\"Times\" size=\"16\""), std::string::npos) << html(true);
}

TEST_F(FieldRichTextTest, TheWindowsPlayerWritesAnsiAndReadsItBack) {
    // The platform record is global, and the native character set has to be loaded again after it
    // changes, here and when the Mac record is put back below.
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    kv_string::LoadNativeCharset();
    ASSERT_TRUE(setHtml("<p>caf&eacute;</p>"));
    std::string text = rtf();
    EXPECT_EQ(text.rfind("{\\rtf1\\ansi ", 0), 0u) << text;
    // E9 is the code of the accented letter in the Windows character set, so this shows that the
    // reloaded table was used.
    EXPECT_NE(text.find("caf\\'E9"), std::string::npos) << text;
    KvAutoString back;
    KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), back.OutRef());
    ASSERT_TRUE(field->setRtfText(0, back));
    // RTF gives every run the effective attributes it was written with.
    EXPECT_EQ(html(), "<p><font face=\"Helvetica\" size=\"14\" color=\"#000000\">caf&eacute;</font></p>");
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    kv_string::LoadNativeCharset();
}

TEST_F(FieldRichTextTest, AnHtmlSetWaitsForAnotherTextSetter) {
    ASSERT_TRUE(setHtml("<p>kept</p>"));
    // The second argument is the mask of bits to change and the first their new values. Setting
    // the mark by hand stands in for another setter that is still running, and passing 0 with the
    // same mask clears it.
    field->changeState(kKvFieldStateSettingText, kKvFieldStateSettingText);
    EXPECT_FALSE(setHtml("<p>lost</p>"));
    field->changeState(0, kKvFieldStateSettingText);
    // The refused set must leave the earlier text as it was.
    EXPECT_EQ(html(), "<p>kept</p>");
    EXPECT_TRUE(setHtml("<p>new</p>"));
    EXPECT_EQ(html(), "<p>new</p>") << "the setter clears its mark";
}

} // namespace
