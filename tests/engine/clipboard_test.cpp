// The engine clipboard over halvex-mac's stand-in pasteboard and over a
// single-item test clipboard with Windows types: nested locks, text in
// every form the platform names, file lists, images, data another
// application wrote, the private value and a failed pull.
#include "engine/core/clipboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/macos/standin/pasteboard_standin.h"

namespace {

std::string Utf8(KvStringRef string) {
    KvAutoData bytes;
    if (string == nullptr || !KvStringEncode(string, kKvTextEncodingUTF8, false, bytes.OutRef()))
        return "<none>";
    // The length is passed explicitly, so zero bytes inside the text survive.
    return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(bytes)), KvDataGetLength(bytes));
}

// Returns a new string that the caller owns, which is why the tests hand the result straight to a
// KvAutoString or a KvAutoValue. If the decoding stores nothing, the result stays null.
KvStringRef Text(const std::string &text) {
    KvStringRef string = nullptr;
    KvAutoData bytes(nullptr);
    KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), bytes.OutRef());
    KvStringDecode(bytes, kKvTextEncodingUTF8, false, string);
    return string;
}

// Ownership is as for Text(): the result goes straight into a KvAutoData. No terminator is added
// to the bytes.
KvDataRef Bytes(const std::string &text) {
    KvDataRef data = nullptr;
    KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), data);
    return data;
}

std::vector<uint8_t> Raw(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Keeps the item's own order, so a comparison checks the order in which the types are offered as
// well as which ones are there.
std::vector<std::string> TypesOf(const KvStandinPasteboardItem &item) {
    std::vector<std::string> types;
    for (const auto &entry : item.types)
        types.push_back(entry.first);
    return types;
}

// Finds the pasteboard by name, so a test can look at what was written without asking the
// clipboard under test.
KvStandinPasteboard *General() { return KvStandinPasteboard::named(kKvStandinGeneralPasteboard); }

class MacClipboardTest : public ::testing::Test {
protected:
    // The pasteboard is looked up by name and not made for each test, so it is emptied before the
    // clipboard is created. Tests that watch the change count compare it with a value read
    // beforehand, not with a fixed number.
    void SetUp() override {
        General()->clearContents();
        clipboard = std::make_unique<KvClipboard>(KvPlatformClipboardCreate(0), false);
    }

    std::string fetchText() {
        KvAutoString text;
        return clipboard->fetchText(text.OutRef()) ? Utf8(text) : "<failed>";
    }
    std::string fetchFiles() {
        KvAutoString text;
        return clipboard->fetchFileList(text.OutRef()) ? Utf8(text) : "<failed>";
    }

    std::unique_ptr<KvClipboard> clipboard;
};

// The lock depth runs 1, 2, 1, 0. Text put at depth 2 must stay unpublished at the inner unlock
// and raise the change count by exactly one at depth 0. Publishing at each unlock would show other
// applications half-finished contents.
TEST_F(MacClipboardTest, NestedLocksPublishOnceAtTheOutermostUnlock) {
    int64_t before = General()->changeCount();
    ASSERT_TRUE(clipboard->lock());
    ASSERT_TRUE(clipboard->lock());
    KvAutoString text(Text("one"));
    ASSERT_TRUE(clipboard->putText(text));
    ASSERT_TRUE(clipboard->unlock());
    EXPECT_EQ(General()->changeCount(), before);
    ASSERT_TRUE(clipboard->unlock());
    EXPECT_EQ(General()->changeCount(), before + 1);
    // Nothing changed: no write.
    clipboard->lock();
    clipboard->unlock();
    EXPECT_EQ(General()->changeCount(), before + 1);
    EXPECT_TRUE(clipboard->ownsContents());
}

TEST_F(MacClipboardTest, TextGoesOutInEveryNamedFormAndComesBackWithLineFeeds) {
    KvAutoString text(Text("caf\xC3\xA9\r\nnext"));
    // The test holds no lock here, so the put has to publish by itself before the items are read.
    ASSERT_TRUE(clipboard->putText(text));
    ASSERT_EQ(General()->items().size(), 1u);
    EXPECT_EQ(TypesOf(General()->items()[0]),
              (std::vector<std::string>{"public.utf8-plain-text", "public.utf16-external-plain-text",
                                        "com.apple.traditional-mac-plain-text"}));
    // The pair "\r\n" counts as one line end, so two characters went out and a single "\n" comes
    // back.
    EXPECT_EQ(fetchText(), "caf\xC3\xA9\nnext");
    EXPECT_TRUE(clipboard->containsText());
    EXPECT_FALSE(clipboard->containsObjects());
}

// Our text and private value are in place before the other application replaces the pasteboard.
// From then on a fetch must give its data, and a later put must start afresh instead of adding to
// it.
TEST_F(MacClipboardTest, AnotherApplicationsDataIsReadAndNeverMixedWithOurs) {
    KvAutoString mine(Text("mine"));
    KvAutoValue privateValue(Text("private"));
    ASSERT_TRUE(clipboard->putText(mine));
    ASSERT_TRUE(clipboard->setPrivateValue(privateValue));
    KvStandinPasteboardWriteAsOtherApplication(
        kKvStandinGeneralPasteboard, {KvStandinPasteboardItem{{{"public.utf8-plain-text", Raw("theirs\r")},
                                                               {"public.rtf", Raw("{\\rtf1 theirs}")}}}});
    EXPECT_FALSE(clipboard->ownsContents());
    // A lone "\r" is a line end as well and comes back as "\n".
    EXPECT_EQ(fetchText(), "theirs\n");
    // The first lock after their write dropped what only we held.
    EXPECT_FALSE(clipboard->containsPrivateValue());
    EXPECT_TRUE(clipboard->containsRtf());
    KvAutoData pickle(Bytes("objects"));
    ASSERT_TRUE(clipboard->putObjects(pickle));
    // Had the put been merged into the foreign item, its text and RTF types would still be listed
    // beside the objects type.
    ASSERT_EQ(General()->items().size(), 1u);
    EXPECT_EQ(TypesOf(General()->items()[0]), std::vector<std::string>{"com.tessmark.ombrelix.objects-1"});
    EXPECT_TRUE(clipboard->ownsContents());
}

// RTF left beside newer plain text would be stale: a reader that prefers styled text would paste
// "x" although "plain" was put last.
TEST_F(MacClipboardTest, PlainTextOverStyledTextDropsTheStyledForms) {
    KvAutoData rtf(Bytes("{\\rtf1 x}"));
    ASSERT_TRUE(clipboard->putRtf(rtf));
    KvAutoString text(Text("plain"));
    ASSERT_TRUE(clipboard->putText(text));
    EXPECT_FALSE(clipboard->containsRtf());
    EXPECT_EQ(fetchText(), "plain");
}

TEST_F(MacClipboardTest, FileListsAreOneFileUrlPerItemAndRoundTrip) {
    // The first path has a space, a plus sign and a literal "%20", the second has letters outside
    // ASCII. Each needs care when a path is turned into a URL and back.
    const std::string paths = "/tmp/a b/c+d%20e.txt\n/tmp/\xC3\xA9t\xC3\xA9";
    KvAutoString list(Text(paths));
    ASSERT_TRUE(clipboard->putFileList(list));
    ASSERT_EQ(General()->items().size(), 2u);
    const auto &first = General()->items()[0].types[0];
    EXPECT_EQ(first.first, "public.file-url");
    // The space becomes %20 and the plus %2B. The percent sign is itself escaped as %25, so the
    // "%20" in the file name becomes "%2520" and decodes to "%20" again, not to a space.
    EXPECT_EQ(std::string(first.second.begin(), first.second.end()), "file:///tmp/a%20b/c%2Bd%2520e.txt");
    EXPECT_EQ(fetchFiles(), paths);
    // Without text of their own the paths are the text too.
    EXPECT_EQ(fetchText(), paths);
    // A path given as it is (no file URL) is read as UTF-8 and kept.
    KvStandinPasteboardWriteAsOtherApplication(kKvStandinGeneralPasteboard,
                                               {KvStandinPasteboardItem{{{"public.file-url", Raw("/x+y%z")}}}});
    // No percent decoding is applied here, so "%z", which is not a valid escape, comes through as
    // it stands.
    EXPECT_EQ(fetchFiles(), "/x+y%z");
    // One item without a file URL fails the whole list.
    KvStandinPasteboardWriteAsOtherApplication(
        kKvStandinGeneralPasteboard, {KvStandinPasteboardItem{{{"public.file-url", Raw("file:///a")}}},
                                      KvStandinPasteboardItem{{{"public.utf8-plain-text", Raw("b")}}}});
    // The good path of the first item is not returned by itself, so a caller cannot take part of a
    // selection for the whole.
    EXPECT_EQ(fetchFiles(), "<failed>");
}

// Images are told apart by their leading bytes. Data with no known signature must be refused
// before anything is written, so the change count stays put and the clipboard stays empty.
TEST_F(MacClipboardTest, ImagesBySignature) {
    KvAutoData unknown(Bytes("not an image"));
    int64_t before = General()->changeCount();
    EXPECT_FALSE(clipboard->putImage(unknown));
    EXPECT_EQ(General()->changeCount(), before);
    EXPECT_TRUE(clipboard->isEmpty());
    // Only the signatures are real: the dots are filler, so these tests need no image that could
    // be decoded.
    KvAutoData gif(Bytes("GIF89a......"));
    KvAutoData png(Bytes("\x89PNG\r\n\x1a\n...."));
    ASSERT_TRUE(clipboard->putImage(gif));
    ASSERT_TRUE(clipboard->putImage(png));
    EXPECT_TRUE(clipboard->containsImage());
    KvAutoData fetched;
    ASSERT_TRUE(clipboard->fetchImage(fetched.OutRef()));
    // After both puts the fetch gives the PNG, the later of the two, byte for byte.
    EXPECT_TRUE(KvDataIsEqualTo(fetched, png));
}

TEST_F(MacClipboardTest, APrivateValueAloneIsNotEmpty) {
    EXPECT_TRUE(clipboard->isEmpty());
    KvAutoValue value(Text("v"));
    ASSERT_TRUE(clipboard->setPrivateValue(value));
    EXPECT_FALSE(clipboard->isEmpty());
    KvAutoValue back;
    ASSERT_TRUE(clipboard->fetchPrivateValue(back.OutRef()));
    // The pointers are compared, not the contents: the private value comes back as the same
    // object, not as an equal copy.
    EXPECT_EQ(back.Get(), value.Get());
    ASSERT_TRUE(clipboard->clear());
    EXPECT_TRUE(clipboard->isEmpty());
}

// On the general pasteboard a foreign write makes the next lock drop the private value. A drag
// board must keep it through the same sequence, even when the other application writes no items at
// all.
TEST(DragBoard, KeepsItsPrivateValueWhenAnotherApplicationWrites) {
    KvClipboard drag(KvPlatformClipboardCreate(2), true);
    drag.lock(true);
    drag.clear();
    KvAutoValue value(Text("dragged"));
    ASSERT_TRUE(drag.setPrivateValue(value));
    drag.unlock();
    KvStandinPasteboardWriteAsOtherApplication(kKvStandinDragPasteboard, {});
    drag.lock();
    EXPECT_TRUE(drag.containsPrivateValue());
    drag.unlock();
}

// A single-item clipboard with the Windows types, whose pull can be made
// to fail.
class TestRepresentation : public KvPlatformClipboardRepresentation {
public:
    // Holds its own references to both values, released in the destructor, so the caller may drop
    // its references after adding them.
    TestRepresentation(KvStringRef type, KvDataRef data)
        : type(static_cast<KvStringRef>(KvValueRetain(type))), bytes(static_cast<KvDataRef>(KvValueRetain(data))) {}
    ~TestRepresentation() override {
        KvValueRelease(type);
        KvValueRelease(bytes);
    }
    KvStringRef typeString() override { return type; }
    // Hands out a new reference that the caller must release, whereas typeString() lends the one
    // held here. Mixing up the two would leak the data or release the type too often.
    KvDataRef data() override { return static_cast<KvDataRef>(KvValueRetain(bytes)); }
    KvStringRef type;
    KvDataRef bytes;
};

class TestItem : public KvPlatformClipboardItem {
public:
    uint32_t representationCount() override { return uint32_t(reps.size()); }
    // An index past the end gives null.
    KvPlatformClipboardRepresentation *representationAt(uint32_t index) override {
        return index < reps.size() ? reps[index].get() : nullptr;
    }
    // Appends without looking for an existing entry of the same type, so the list shows exactly
    // what was added and in what order.
    bool addRepresentation(KvStringRef type, KvDataRef data) override {
        reps.push_back(std::make_unique<TestRepresentation>(type, data));
        return true;
    }
    std::vector<std::unique_ptr<TestRepresentation>> reps;
};

// Holds at most one item in memory and counts pushes instead of writing anywhere. It reports the
// contents as its own at all times, so the foreign-data path stays out of these tests.
class SingleItemClipboard : public KvPlatformClipboard {
public:
    // Each name sits at the index of its known type. A null entry leaves types[index] null, which
    // typeStringFor() then returns for a type that has no name here.
    SingleItemClipboard() {
        // CF_TEXT is left out: Windows-1252 is only the Windows player's
        // native encoding, which this player cannot write.
        const char *names[kKvClipboardTypeCount] = {nullptr, "CF_UNICODETEXT", nullptr, nullptr, nullptr,
                                                    "Rich Text Format", "HTML Format", "PNG", "GIF", "JFIF"};
        names[kKvClipboardTypeObjects] = "com.tessmark.zorandal.objects/1";
        names[kKvClipboardTypeFileList] = "CF_HDROP";
        for (uint32_t index = 0; index < kKvClipboardTypeCount; ++index)
            if (names[index] != nullptr)
                KvStringCreateWithCString(names[index], types[index]);
    }
    ~SingleItemClipboard() override {
        for (KvStringRef type : types)
            if (type != nullptr)
                KvValueRelease(type);
    }
    uint32_t itemCount() override { return item ? 1 : 0; }
    KvPlatformClipboardItem *itemAt(uint32_t index) override { return index == 0 ? item.get() : nullptr; }
    void clear() override { item.reset(); }
    bool ownsContents() override { return true; }
    bool holdsForeignContents() override { return false; }
    KvPlatformClipboardItem *makeItem() override { return new TestItem(); }
    // Takes ownership and frees the item attached before. The cast holds because makeItem()
    // creates nothing but TestItem objects.
    bool attachItem(KvPlatformClipboardItem *made) override {
        item.reset(static_cast<TestItem *>(made));
        return true;
    }
    bool syncToPlatform() override {
        pushes += 1;
        return true;
    }
    // Setting pullFails makes the next pull report failure while the item stays untouched.
    bool syncFromPlatform() override { return !pullFails; }
    bool flushToPlatform() override { return true; }
    uint32_t maxItemCount() override { return 1; }
    KvStringRef typeStringFor(KvClipboardKnownType type) override { return types[type]; }
    // The list is written as plain UTF-16 text and decodeFileList() reads the same form, so the
    // two must change together.
    bool encodeFileList(KvStringRef paths, KvDataRef &r_data) override {
        return KvStringEncode(paths, kKvTextEncodingUTF16, false, r_data);
    }
    bool decodeFileList(KvDataRef data, KvStringRef &r_paths) override {
        return KvStringDecode(data, kKvTextEncodingUTF16, false, r_paths);
    }

    std::unique_ptr<TestItem> item;
    KvStringRef types[kKvClipboardTypeCount] = {};
    int pushes = 0;
    bool pullFails = false;
};

TEST(SingleItemClipboardTest, TextAndFileListsUseTheWindowsForms) {
    // The raw pointer is kept to inspect the platform side while the clipboard uses it. The test
    // does not delete it.
    SingleItemClipboard *platform = new SingleItemClipboard();
    KvClipboard clipboard(platform, false);
    KvAutoString paths(Text("C:\\a\nC:\\b"));
    ASSERT_TRUE(clipboard.putFileList(paths));
    ASSERT_NE(platform->item, nullptr);
    std::vector<std::string> types;
    for (auto &rep : platform->item->reps)
        types.push_back(Utf8(rep->type));
    // With one item allowed, both paths share a single representation instead of taking an item
    // each. The paths follow as text in the one text type that has a name here.
    EXPECT_EQ(types, (std::vector<std::string>{"CF_HDROP", "CF_UNICODETEXT"}));
    KvAutoString back;
    ASSERT_TRUE(clipboard.fetchFileList(back.OutRef()));
    EXPECT_EQ(Utf8(back), "C:\\a\nC:\\b");
    // The put pushed once, and the fetch added no push.
    EXPECT_EQ(platform->pushes, 1);
}

// A lock that returns false still counts, so the caller owes an unlock either way. If a failed
// lock were not counted, code that pairs the two calls would release a lock held further out.
TEST(SingleItemClipboardTest, AFailedPullKeepsTheLockCountedUntilItsUnlock) {
    SingleItemClipboard *platform = new SingleItemClipboard();
    KvClipboard clipboard(platform, false);
    platform->pullFails = true;
    EXPECT_FALSE(clipboard.lock());
    EXPECT_TRUE(clipboard.isLocked());
    EXPECT_TRUE(clipboard.unlock());
    EXPECT_FALSE(clipboard.isLocked());
    // An unlock with no lock does not go below zero.
    EXPECT_TRUE(clipboard.unlock());
    EXPECT_FALSE(clipboard.isLocked());
}

} // namespace
