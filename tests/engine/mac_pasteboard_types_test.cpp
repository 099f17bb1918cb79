// halvex-mac's pasteboard types: raw types named by a tag, dynamic types read
// back as their tags, another application's objects that are not items, and
// its file URLs read as paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_pasteboard_types.h"
#include "platform/macos/standin/pasteboard_standin.h"

namespace {

std::string Utf8(KvStringRef string) {
    KvAutoData bytes;
    if (string == nullptr || !KvStringEncode(string, kKvTextEncodingUTF8, false, bytes.OutRef()))
        return "<none>";
    return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(bytes)), KvDataGetLength(bytes));
}

// The new string's reference goes to the caller, which has to release it; the tests hand it to a
// KvAutoString. A failed create leaves the null from the line above.
KvStringRef Text(const std::string &text) {
    KvStringRef string = nullptr;
    KvStringCreateWithCString(text.c_str(), string);
    return string;
}

// The bytes carry no terminating zero, so the lengths are exactly those of the text.
std::vector<uint8_t> Raw(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The board is looked up by its name, which makes it the same board the clipboard under test
// writes to and reads from.
KvStandinPasteboard *General() {
    return KvStandinPasteboard::named(kKvStandinGeneralPasteboard);
}

class MacPasteboardTypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The named board is shared between the tests, so what an earlier one left on it is
        // cleared before the clipboard is made.
        General()->clearContents();
        platform = KvPlatformClipboardCreate(0);
        clipboard = std::make_unique<KvClipboard>(platform, false);
    }

    // The raw types of item 0 after a pull.
    std::vector<std::string> pulledTypes() {
        std::vector<std::string> types;
        // The items are read between lock and unlock, since the lock is what pulls the board's
        // current contents into the platform clipboard.
        EXPECT_TRUE(clipboard->lock());
        KvPlatformClipboardItem *item = platform->itemAt(0);
        // With no item 0 the loop ends at once and the list stays empty, so an empty board fails
        // the caller's comparison instead of crashing here.
        for (uint32_t index = 0; item != nullptr && index < item->representationCount(); index++)
            types.push_back(Utf8(item->representationAt(index)->typeString()));
        clipboard->unlock();
        return types;
    }

    KvPlatformClipboard *platform = nullptr;
    std::unique_ptr<KvClipboard> clipboard;
};

TEST(MacPasteboardTypes, TagsNameTypesAndDynamicTypesGiveTheirTagsBack) {
    struct Case {
        const char *raw;
        // A null type stands for a dynamic type, of which only the "dyn." prefix is checked; an
        // empty one means the string is refused.
        const char *type;
        const char *readBack;
    } cases[] = {
        {"public.png", "public.png", "public.png"},
        {"public.mime-type:image/png", "public.png", "public.png"},
        {"public.filename-extension:jpeg", "public.jpeg", "public.jpeg"},
        {"public.mime-type:image/webp", nullptr, "public.mime-type:image/webp"},
        {"com.apple.ostype:abcd", nullptr, "com.apple.ostype:abcd"},
        {"com.apple.nspboard-type:NSStringPboardType", nullptr, "com.apple.nspboard-type:NSStringPboardType"},
        {"no.such-class:x", "", ""},
        {"public.mime-type:", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        std::string type = KvMacPasteboardTypeFromString(c.raw);
        if (c.type != nullptr) {
            EXPECT_EQ(type, c.type);
        } else {
            EXPECT_EQ(type.compare(0, 4, "dyn."), 0) << type;
        }
        // A refused string has no type to read back, so the readBack column is not looked at for
        // those rows.
        if (!type.empty()) {
            EXPECT_EQ(KvMacPasteboardStringFromType(type), c.readBack);
        }
    }
    // A dynamic type that holds no readable tag comes back unchanged rather than empty.
    EXPECT_EQ(KvMacPasteboardStringFromType("dyn.unknown"), "dyn.unknown");
}

TEST(MacPasteboardTypes, UrlsReadAsThePathsTheyName) {
    struct Case {
        const char *url;
        bool valid;
        const char *path;
    } cases[] = {
        {"file:///Users/a%20b/c.txt", true, "/Users/a b/c.txt"},
        {"file://localhost/tmp/x%2By%25", true, "/tmp/x+y%"},
        {"file:///caf%C3%A9", true, "/caf\xC3\xA9"},
        {"http://host/p?q#f", true, "/p"},
        {"file:///a b", false, ""},
        {"file:///bad%2", false, ""},
        {"file:///bad%zz", false, ""},
        {"/no/scheme", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<uint8_t> path;
        ASSERT_EQ(KvMacPathOfUrl(Raw(c.url), path), c.valid);
        if (c.valid) {
            // The path is compared as bytes: %C3%A9 becomes the two bytes C3 A9, not one
            // character.
            EXPECT_EQ(std::string(path.begin(), path.end()), c.path);
        }
    }
}

TEST_F(MacPasteboardTypesTest, ATagTypeGoesOutAsItsDynamicTypeAndReadsBackByItsTag) {
    ASSERT_TRUE(clipboard->lock());
    KvAutoString webp(Text("public.mime-type:image/webp")), refused(Text("no.such-class:x"));
    KvAutoData bytes;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("RIFF"), 4, bytes.OutRef()));
    KvPlatformClipboardItem *item = platform->makeItem();
    // The item is attached while it is still empty; the representations added afterwards still
    // reach the board.
    ASSERT_TRUE(platform->attachItem(item));
    EXPECT_TRUE(item->addRepresentation(webp, bytes));
    // A tag of an unknown class has no type, so adding it fails. The single type counted on the
    // board below shows that the refusal leaves nothing behind.
    EXPECT_FALSE(item->addRepresentation(refused, bytes));
    // The change is marked before the unlock, because the unlock is what puts the items on the
    // general board.
    clipboard->markChanged();
    ASSERT_TRUE(clipboard->unlock());
    ASSERT_EQ(General()->items().size(), 1u);
    ASSERT_EQ(General()->items()[0].types.size(), 1u);
    const std::string &written = General()->items()[0].types[0].first;
    EXPECT_EQ(written, KvMacPasteboardTypeFromString("public.mime-type:image/webp"));
    // Another application's copy under that type reads by the tag.
    KvStandinPasteboardWriteAsOtherApplication(kKvStandinGeneralPasteboard, {{{{written, Raw("RIFF")}}, ""}});
    EXPECT_EQ(pulledTypes(), std::vector<std::string>{"public.mime-type:image/webp"});
}

TEST_F(MacPasteboardTypesTest, AnObjectThatIsNoItemHasItsClassAsItsOneType) {
    KvStandinPasteboardItem url;
    // Only the class is set and the list of types stays empty, so the one type reported can only
    // come from the class name.
    url.objectClass = "NSURL";
    KvStandinPasteboardWriteAsOtherApplication(kKvStandinGeneralPasteboard,
                                                {url, {{{"public.utf8-plain-text", Raw("t")}}, ""}});
    EXPECT_EQ(pulledTypes(), std::vector<std::string>{"NSURL"});
    ASSERT_TRUE(clipboard->lock());
    KvAutoData data(platform->itemAt(0)->representationAt(0)->data());
    // The class type has data of length zero, which is different from having no data at all.
    ASSERT_NE(data.Get(), nullptr);
    EXPECT_EQ(KvDataGetLength(data), 0u);
    // The ordinary text item after the URL object is still counted, so one foreign object does not
    // hide the rest.
    EXPECT_EQ(platform->itemCount(), 2u);
    clipboard->unlock();
}

TEST_F(MacPasteboardTypesTest, AnotherApplicationsFileUrlsReadAsTheirPaths) {
    KvStandinPasteboardWriteAsOtherApplication(
        kKvStandinGeneralPasteboard,
        {{{{"public.file-url", Raw("file:///tmp/a%20b/c%2Bd%25.txt")}}, ""}, {{{"public.file-url", Raw("file:///e")}}, ""}});
    KvAutoString paths;
    // The paths of all items are joined by line feeds in board order. Escapes are decoded once:
    // d%25.txt becomes d%.txt.
    ASSERT_TRUE(clipboard->fetchFileList(paths.OutRef()));
    EXPECT_EQ(Utf8(paths), "/tmp/a b/c+d%.txt\n/e");
    // One that is no valid URL has no data, so the list cannot be read.
    KvStandinPasteboardWriteAsOtherApplication(kKvStandinGeneralPasteboard,
                                                {{{{"public.file-url", Raw("file:///bad%zz")}}, ""}});
    KvAutoString none;
    EXPECT_FALSE(clipboard->fetchFileList(none.OutRef()));
}

} // namespace
