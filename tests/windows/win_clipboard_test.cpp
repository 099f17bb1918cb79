// halvex-win's clipboards over the stand-in's OLE clipboard: what other
// programs read of what the engine puts there, what the engine reads of
// theirs, the data object's errors and enumeration, publishing that fails,
// drops wrapped on the drag board, and the transfer forms' decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "engine/core/system_interface.h"
#include "engine/media/image_import.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_clipboard.h"
#include "platform/windows/engine/win_clipboard_formats.h"
#include "platform/windows/engine/win_clipboard_item.h"
#include "platform/windows/engine/win_clipboard_transfer.h"
#include "platform/windows/engine/win_data_object.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_ole.h"
#include "platform/windows/standin/win_ole_data_object.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Utf8(KvStringRef string) {
    KvAutoData bytes;
    if (string == nullptr || !KvStringEncode(string, kKvTextEncodingUTF8, false, bytes.OutRef()))
        return "<none>";
    return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(bytes)), KvDataGetLength(bytes));
}

// The caller owns the string returned and has to release it, which the tests do by putting it
// straight into a KvAutoString.
KvStringRef Text(const std::string &text) {
    KvAutoData bytes;
    KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), bytes.OutRef());
    KvStringRef string = nullptr;
    KvStringDecode(bytes, kKvTextEncodingUTF8, false, string);
    return string;
}

// As with Text, the caller owns the result and holds it in a KvAutoData.
KvDataRef Data(const Bytes &bytes) {
    KvDataRef data = nullptr;
    KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data);
    return data;
}

Bytes BytesOf(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

Bytes BytesOf(KvDataRef data) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    return Bytes(bytes, bytes + KvDataGetLength(data));
}

// Writes the low byte first, so U+00E9 becomes E9 00. No terminator is added: callers that expect
// one append u'\0' to the text or two zero bytes to the result.
Bytes Wide(const std::u16string &text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

// Doesn't check the range, so callers assert the size first or know it: at + 4 may not exceed
// bytes.size(). The bytes 09 04 00 00 give 0x0409.
uint32_t Le32(const Bytes &bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Widens the name one char at a time, which is right only for ASCII names.
UINT FormatNamed(const char *name) {
    std::u16string wide(name, name + strlen(name));
    return KvWinClipboardFormatFromName(wide);
}

// The defaults describe the request that the engine's data object grants: the whole content
// (lindex -1) in global memory. The lookup test varies one argument at a time to provoke the
// errors.
FORMATETC Asking(UINT format, DWORD tymed = TYMED_HGLOBAL, LONG lindex = -1) {
    return FORMATETC{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, lindex, tymed};
}

// What another program receives for the format from the OLE clipboard.
bool OtherProgramReads(const char *format, Bytes &r_bytes) {
    // Goes through OleGetClipboard and GetData rather than the engine's own classes, so it sees
    // the bytes as they leave the data object. On failure r_bytes keeps what it held before, which
    // is why callers assert the result before comparing.
    IDataObject *object = nullptr;
    if (OleGetClipboard(&object) != S_OK)
        return false;
    FORMATETC asking = Asking(FormatNamed(format));
    STGMEDIUM medium{};
    bool read = object->GetData(&asking, &medium) == S_OK && medium.tymed == TYMED_HGLOBAL;
    if (read) {
        const uint8_t *bytes = static_cast<const uint8_t *>(GlobalLock(medium.hGlobal));
        // Takes the block's full size, so terminators count and have to appear in the expected
        // bytes.
        r_bytes.assign(bytes, bytes + GlobalSize(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
        // The receiver owns the medium and frees it, but only after the bytes have been copied and
        // the block unlocked.
        ReleaseStgMedium(&medium);
    }
    object->Release();
    return read;
}

// Lists the type names of the first item in their stored order, which the tests compare too. With
// no item the list is empty.
std::vector<std::string> TypesOf(KvPlatformClipboard *platform) {
    std::vector<std::string> types;
    KvPlatformClipboardItem *item = platform->itemAt(0);
    for (uint32_t index = 0; item != nullptr && index < item->representationCount(); index++)
        types.push_back(Utf8(item->representationAt(index)->typeString()));
    return types;
}

// A missing item, a missing type and data that can't be read all give an empty result, so this
// can't tell them from data of no length. The reference that data() returns is released by the
// KvAutoData.
Bytes RepresentationBytes(KvPlatformClipboard *platform, const char *type) {
    KvPlatformClipboardItem *item = platform->itemAt(0);
    KvAutoString name(Text(type));
    KvPlatformClipboardRepresentation *rep = item != nullptr ? item->fetchRepresentationOfType(name) : nullptr;
    KvAutoData data(rep != nullptr ? rep->data() : nullptr);
    return data.Get() != nullptr ? BytesOf(data) : Bytes{};
}

// Describes one format that the other program's object will offer. The tymed picks the medium it
// is delivered in; tests that need a misbehaving stream set further fields on the result.
KvStandinTransferEntry Entry(UINT format, Bytes bytes, DWORD tymed = TYMED_HGLOBAL) {
    KvStandinTransferEntry entry;
    entry.format = CLIPFORMAT(format);
    entry.bytes = std::move(bytes);
    entry.tymed = tymed;
    return entry;
}

// Another program copies: its object becomes the clipboard's.
void OtherProgramCopies(std::vector<KvStandinTransferEntry> entries, bool failsEnumeration = false) {
    // create gives this function a reference of its own. The clipboard takes another in
    // OleSetClipboard, so releasing ours at the end leaves the object alive exactly as long as the
    // clipboard holds it.
    KvStandinDataObject *object = KvStandinDataObject::create(std::move(entries));
    object->failsEnumeration = failsEnumeration;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    object->Release();
}

// A PNG of a 2 x 3 picture whose rows differ.
Bytes SmallPng() {
    KvImageBitmap *bitmap = nullptr;
    EXPECT_TRUE(KvImageBitmapCreate(2, 3, bitmap));
    // The stride is in bytes and is divided by 4 to index 32-bit pixels. Red carries the row and
    // blue the column, so x = 1, y = 2 is 0xFF800001 and a flipped or shifted picture can be told
    // from the right one.
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 2; x++)
            bitmap->data[y * (bitmap->stride / 4) + x] = 0xFF000000u | (y * 0x40u) << 16 | x;
    KvAutoData png;
    EXPECT_TRUE(KvImageBitmapEncodePng(bitmap, png.OutRef()));
    KvImageBitmapFree(bitmap);
    return BytesOf(png);
}

class WinClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KvStandinOleClipboardReset();
        KvStandinFailGlobalAllocs(false);
        g_systemInterface = &system;
        platform = new KvWinOleClipboard();
        clipboard = std::make_unique<KvClipboard>(platform, false);
    }
    void TearDown() override {
        clipboard.reset();
        KvStandinOleClipboardReset();
        KvStandinFailGlobalAllocs(false);
        g_systemInterface = nullptr;
    }

    // Our own data object, as the OLE clipboard holds it.
    IDataObject *held() {
        // Returns a borrowed pointer: the reference from OleGetClipboard is given back at once, so
        // the object lives only as long as something else, here the clipboard, holds it. Callers
        // must not release it on this account.
        IDataObject *object = nullptr;
        EXPECT_EQ(OleGetClipboard(&object), S_OK);
        object->Release();
        return object;
    }

    KvWinSystem system;
    KvWinOleClipboard *platform = nullptr;
    std::unique_ptr<KvClipboard> clipboard;
};

TEST_F(WinClipboardTest, TextGoesOutInBothEncodingsWithItsLocaleAndTerminated) {
    KvAutoString text(Text("caf\xC3\xA9"));
    ASSERT_TRUE(clipboard->putText(text));
    EXPECT_EQ(TypesOf(platform), (std::vector<std::string>{"CF_UNICODETEXT", "CF_TEXT", "CF_LOCALE"}));
    EXPECT_TRUE(platform->ownsContents());
    Bytes bytes;
    ASSERT_TRUE(OtherProgramReads("CF_TEXT", bytes));
    // The single-byte form holds the accented letter as E9 where the UTF-8 input had two bytes,
    // and one zero byte ends it.
    EXPECT_EQ(bytes, (Bytes{'c', 'a', 'f', 0xE9, 0}));
    ASSERT_TRUE(OtherProgramReads("CF_UNICODETEXT", bytes));
    EXPECT_EQ(bytes, Wide(std::u16string(u"caf\u00E9") + u'\0'));
    ASSERT_TRUE(OtherProgramReads("CF_LOCALE", bytes));
    // A 32-bit value stored low byte first, 0x0409.
    EXPECT_EQ(bytes, (Bytes{0x09, 0x04, 0, 0}));
    KvAutoString back;
    ASSERT_TRUE(clipboard->fetchText(back.OutRef()));
    // The terminator that went out with the text is gone again when it is read back.
    EXPECT_EQ(Utf8(back), "caf\xC3\xA9");
}

TEST_F(WinClipboardTest, APictureAlsoGoesOutAsABottomUpVersion5Bitmap) {
    KvAutoData png(Data(SmallPng()));
    ASSERT_TRUE(clipboard->putPng(png));
    EXPECT_EQ(TypesOf(platform), (std::vector<std::string>{"PNG", "CF_DIBV5"}));
    Bytes dib;
    ASSERT_TRUE(OtherProgramReads("CF_DIBV5", dib));
    // A 124-byte header and 2 x 3 pixels of 4 bytes, 148 in all. Rows of 32-bit pixels need no
    // padding, and no colour table or separate masks come in between.
    ASSERT_EQ(dib.size(), 124u + 2 * 3 * 4);
    // The offsets are those of the version 5 header: its size at 0, width at 4, height at 8, bits
    // per pixel at 14, alpha mask at 52 and colour space at 56. A positive height is what marks
    // the rows as running from the bottom up.
    EXPECT_EQ(Le32(dib, 0), 124u);
    EXPECT_EQ(Le32(dib, 4), 2u);
    EXPECT_EQ(int32_t(Le32(dib, 8)), 3);
    EXPECT_EQ(Le32(dib, 14), 32u);
    EXPECT_EQ(Le32(dib, 52), 0xFF000000u);
    EXPECT_EQ(Le32(dib, 56), 0x57696E20u);
    // The last row comes first.
    EXPECT_EQ(Le32(dib, 124), 0xFF800000u);
    EXPECT_EQ(Le32(dib, 124 + 4), 0xFF800001u);
    // A row is 2 x 4 = 8 bytes, so 16 bytes on is the third row stored, which is the picture's top
    // one with no red.
    EXPECT_EQ(Le32(dib, 124 + 16), 0xFF000000u);

    // Data that is no picture stays, but the put fails.
    KvAutoData junk(Data(BytesOf("\x89PNG not really")));
    // The return value reports that the data didn't decode, not that nothing was stored: the PNG
    // representation holds the bytes all the same.
    EXPECT_FALSE(clipboard->putPng(junk));
    EXPECT_EQ(RepresentationBytes(platform, "PNG"), BytesOf("\x89PNG not really"));
}

TEST_F(WinClipboardTest, AFileListIsOneDropFilesBlockWithItsDropEffectAndComesBack) {
    KvAutoString paths(Text("C:/a b/x.txt\nC:/y"));
    ASSERT_TRUE(clipboard->putFileList(paths));
    EXPECT_EQ(TypesOf(platform), (std::vector<std::string>{"CF_HDROP", "Preferred DropEffect", "CF_UNICODETEXT",
                                                           "CF_TEXT", "CF_LOCALE"}));
    Bytes drop;
    ASSERT_TRUE(OtherProgramReads("CF_HDROP", drop));
    // The 20-byte header of a drop block: the first field is the offset of the names, 20, and the
    // flag at byte 16 says that they are wide.
    Bytes expected = {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Slashes become backslashes on the way out. A NUL ends each name, and one more ends the list.
    Bytes names = Wide(std::u16string(u"C:\\a b\\x.txt") + u'\0' + u"C:\\y" + u'\0' + u'\0');
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(drop, expected);
    Bytes effect;
    ASSERT_TRUE(OtherProgramReads("Preferred DropEffect", effect));
    // The value 1 is the copy effect, so a program that pastes the files is asked to copy them
    // rather than move them.
    EXPECT_EQ(effect, (Bytes{1, 0, 0, 0}));
    KvAutoString back;
    ASSERT_TRUE(clipboard->fetchFileList(back.OutRef()));
    // Reading turns the backslashes into slashes again and joins the names with line feeds, giving
    // the text that was put.
    EXPECT_EQ(Utf8(back), "C:/a b/x.txt\nC:/y");
}

TEST_F(WinClipboardTest, HtmlIsFramedAndReadBackAsTheWholeDocument) {
    KvAutoString html(Text("<b>x</b>"));
    ASSERT_TRUE(clipboard->putHtml(html));
    Bytes framed = RepresentationBytes(platform, "HTML Format");
    std::string text(framed.begin(), framed.end());
    // The offsets count bytes from the start of the block. The five header lines take 13 + 22 + 20
    // + 26 + 24 = 105 bytes, where the document starts. The opening tags and comment take 33 more,
    // so the fragment runs from 138 to 146, and the document ends at 179. Padding the numbers to
    // ten digits keeps the header's length the same whatever they are.
    EXPECT_EQ(text, "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000179\r\nStartFragment:0000000138\r\n"
                    "EndFragment:0000000146\r\n<html><body><!--StartFragment --><b>x</b><!--EndFragment -->"
                    "</body></html>");
    KvAutoString back;
    ASSERT_TRUE(clipboard->fetchHtml(back.OutRef()));
    // Reading goes by StartHTML and EndHTML, not by the fragment's offsets, so the wrapping added
    // when the text was put is part of the result.
    EXPECT_EQ(Utf8(back), "<html><body><!--StartFragment --><b>x</b><!--EndFragment --></body></html>");
}

TEST_F(WinClipboardTest, OneItemOnlyAndRawTypesAddedToIt) {
    KvAutoString text(Text("a"));
    ASSERT_TRUE(clipboard->putText(text));
    // The text put above already made the one item that this clipboard can have, so no second can
    // be made.
    EXPECT_EQ(platform->makeItem(), nullptr);
    // Another item is refused (and taken over).
    EXPECT_FALSE(platform->attachItem(new KvWinClipboardItem(*platform)));
    // A second put of a type replaces its data, whatever the case of its name.
    KvAutoString lower(Text("cf_unicodetext"));
    KvAutoData replacement(Data(Wide(u"b")));
    ASSERT_TRUE(platform->itemAt(0)->addRepresentation(lower, replacement));
    // The replaced type keeps its place at the front and its original spelling, and no fourth
    // entry appears for the lower-case name.
    EXPECT_EQ(TypesOf(platform), (std::vector<std::string>{"CF_UNICODETEXT", "CF_TEXT", "CF_LOCALE"}));
    Bytes bytes;
    ASSERT_TRUE(OtherProgramReads("CF_UNICODETEXT", bytes));
    // The replacement was only the two bytes of "b". Another program still receives a terminated
    // string, so raw data gets its terminator on the way out too.
    EXPECT_EQ(bytes, (Bytes{'b', 0, 0, 0}));
}

TEST_F(WinClipboardTest, FormatNamesReadBackAsTheirNamesOrNumbers) {
    struct Case {
        UINT format;
        const char *name;
    } cases[] = {
        {CF_UNICODETEXT, "CF_UNICODETEXT"}, {CF_HDROP, "CF_HDROP"},   {CF_LOCALE, "CF_LOCALE"},
        {CF_DSPENHMETAFILE, "CF_DSPENHMETAFILE"}, {FormatNamed("image/webp"), "image/webp"},
        {FormatNamed("rich text format"), "Rich Text Format"}, {0x0200, "512"},
    };
    // Format 0x0200 has no name and reads back as its decimal number, 512. The lower-case request
    // for rich text comes back as "Rich Text Format", so the spelling returned need not be the one
    // asked with.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string name;
        ASSERT_TRUE(KvWinClipboardNameFromFormat(c.format, name));
        EXPECT_EQ(std::string(name.begin(), name.end()), c.name);
    }
    // Registered names ignore case, and their numbers start at 0xC000, clear of the predefined and
    // private formats.
    EXPECT_EQ(FormatNamed("IMAGE/WEBP"), FormatNamed("image/webp"));
    EXPECT_GE(FormatNamed("image/webp"), 0xC000u);
    // An empty name gives 0, which is no format, and 0 in turn has no name.
    EXPECT_EQ(FormatNamed(""), 0u);
    std::u16string none;
    EXPECT_FALSE(KvWinClipboardNameFromFormat(0, none));
    // A registered name longer than the first buffer.
    std::string longName(300, 'n');
    std::u16string longWide;
    EXPECT_TRUE(KvWinClipboardNameFromFormat(FormatNamed(longName.c_str()), longWide));
    EXPECT_EQ(longWide.size(), 300u);
}

TEST_F(WinClipboardTest, DataObjectLookupErrors) {
    KvAutoString text(Text("a"));
    ASSERT_TRUE(clipboard->putText(text));
    IDataObject *object = held();
    UINT html = FormatNamed("HTML Format");
    // Each row changes one thing in a request that would otherwise succeed, so its error can come
    // only from that. The tymed is a set of bits: a request that includes TYMED_HGLOBAL succeeds
    // whatever else it allows, and one with only a stream fails.
    struct Case {
        const char *name;
        bool null;
        FORMATETC format;
        bool failAllocs;
        HRESULT get, query;
    } cases[] = {
        {"present", false, Asking(CF_UNICODETEXT), false, S_OK, S_OK},
        {"no format", true, Asking(CF_TEXT), false, E_INVALIDARG, E_INVALIDARG},
        {"a stream only", false, Asking(CF_TEXT, TYMED_ISTREAM), false, DV_E_TYMED, DV_E_TYMED},
        {"any medium", false, Asking(CF_TEXT, TYMED_HGLOBAL | TYMED_ISTREAM), false, S_OK, S_OK},
        {"lindex 0", false, Asking(CF_TEXT, TYMED_HGLOBAL, 0), false, DV_E_LINDEX, DV_E_LINDEX},
        {"absent", false, Asking(html), false, DV_E_FORMATETC, DV_E_FORMATETC},
        {"format 0", false, Asking(0), false, DV_E_FORMATETC, DV_E_FORMATETC},
        {"no memory", false, Asking(CF_TEXT), true, E_OUTOFMEMORY, S_OK},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only GetData has to allocate, so with allocations failing it runs out of memory while
        // QueryGetData still answers S_OK. The switch goes off again at the end of the pass,
        // before the next row.
        KvStandinFailGlobalAllocs(c.failAllocs);
        STGMEDIUM medium{};
        HRESULT got = object->GetData(c.null ? nullptr : &c.format, &medium);
        EXPECT_EQ(got, c.get);
        if (got == S_OK)
            ReleaseStgMedium(&medium);
        EXPECT_EQ(object->QueryGetData(c.null ? nullptr : &c.format), c.query);
        KvStandinFailGlobalAllocs(false);
    }
    FORMATETC format = Asking(CF_TEXT);
    STGMEDIUM medium{};
    EXPECT_EQ(object->GetDataHere(&format, &medium), DV_E_TYMED);
    EXPECT_EQ(object->SetData(&format, &medium, TRUE), E_NOTIMPL);
    DWORD connection = 0;
    EXPECT_EQ(object->DAdvise(&format, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(object->DUnadvise(0), OLE_E_ADVISENOTSUPPORTED);
    // Starts as a pointer that isn't null, so the check below proves that the method clears it
    // even though it refuses.
    IEnumSTATDATA *advises = reinterpret_cast<IEnumSTATDATA *>(&format);
    EXPECT_EQ(object->EnumDAdvise(&advises), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(advises, nullptr);
    FORMATETC canonical{};
    // A target device that isn't null is put into the request, to show that the canonical format
    // drops it and isn't a plain copy.
    format.ptd = reinterpret_cast<DVTARGETDEVICE *>(&medium);
    EXPECT_EQ(object->GetCanonicalFormatEtc(&format, &canonical), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(canonical.cfFormat, CF_TEXT);
    EXPECT_EQ(canonical.ptd, nullptr);
    IEnumFORMATETC *setters = nullptr;
    EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &setters), E_NOTIMPL);
    void *asked = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IStream, &asked), E_NOINTERFACE);
    // This adds a reference, which the Release at the end gives back; the pointer from held()
    // carries none of its own.
    EXPECT_EQ(object->QueryInterface(IID_IDataObject, &asked), S_OK);
    EXPECT_EQ(asked, object);
    object->Release();
}

TEST_F(WinClipboardTest, TheFormatEnumeratorsNextSkipResetAndClone) {
    KvAutoString text(Text("a"));
    ASSERT_TRUE(clipboard->putText(text));
    IEnumFORMATETC *formats = nullptr;
    ASSERT_EQ(held()->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC got[4] = {};
    DWORD fetched = 99;
    // Neither refused call moves the position: the next one still gets CF_UNICODETEXT, the first
    // format. Asking for more than one without a count pointer is refused because the caller
    // couldn't learn how many came.
    EXPECT_EQ(formats->Next(1, nullptr, &fetched), S_FALSE);
    EXPECT_EQ(formats->Next(2, got, nullptr), S_FALSE);
    // One without a count pointer is allowed.
    EXPECT_EQ(formats->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_UNICODETEXT);
    EXPECT_EQ(got[0].lindex, -1);
    EXPECT_EQ(got[0].tymed, DWORD(TYMED_HGLOBAL));
    EXPECT_EQ(got[0].dwAspect, DWORD(DVASPECT_CONTENT));
    IEnumFORMATETC *clone = nullptr;
    EXPECT_EQ(formats->Clone(nullptr), E_INVALIDARG);
    // Taken after one format was read, so the clone starts at the second of three.
    ASSERT_EQ(formats->Clone(&clone), S_OK);
    // Asking for more than remain gives what remains.
    EXPECT_EQ(formats->Next(4, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].cfFormat, CF_TEXT);
    EXPECT_EQ(got[1].cfFormat, CF_LOCALE);
    // At the end the count is set to 0, not left at the 2 of the call before.
    EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The clone kept its own position.
    EXPECT_EQ(clone->Skip(3), S_FALSE);
    EXPECT_EQ(clone->Skip(1), S_OK);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_LOCALE);
    // The clone is now at the end, where skipping nothing still succeeds.
    EXPECT_EQ(clone->Skip(0), S_OK);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_UNICODETEXT);
    // The enumerators keep the object: it outlives the clipboard's item.
    clipboard->clear();
    // After the reset and one read the clone stands at index 1, so CF_TEXT is due, though the
    // clipboard has been cleared.
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_TEXT);
    clone->Release();
    formats->Release();
}

TEST_F(WinClipboardTest, ARefusedPublishStaysChangedUntilOneSucceeds) {
    KvStandinOleFailClipboardSets(true);
    // Holding the lock over the put leaves the publishing to unlock, so that is the call whose
    // result shows the refusal.
    ASSERT_TRUE(clipboard->lock());
    KvAutoString text(Text("kept"));
    clipboard->putText(text);
    EXPECT_FALSE(clipboard->unlock());
    EXPECT_TRUE(platform->isChanged());
    EXPECT_FALSE(platform->ownsContents());
    KvStandinOleFailClipboardSets(false);
    // No second put is needed: the text stayed in the item, and the changed flag says that it
    // still has to go out.
    EXPECT_TRUE(platform->syncToPlatform());
    EXPECT_FALSE(platform->isChanged());
    EXPECT_TRUE(platform->ownsContents());
    Bytes bytes;
    ASSERT_TRUE(OtherProgramReads("CF_TEXT", bytes));
    // The length of 5 takes in the literal's closing NUL, which belongs to the text on the
    // clipboard.
    EXPECT_EQ(bytes, BytesOf(std::string("kept", 5)));
    // A failed pull leaves no item.
    OtherProgramCopies({Entry(CF_TEXT, BytesOf("x"))});
    KvStandinOleFailClipboardGets(true);
    EXPECT_FALSE(platform->syncFromPlatform());
    // The engine's own earlier text is gone as well: once the pull has failed, there is no item
    // that could pass for the current contents.
    EXPECT_EQ(platform->itemCount(), 0u);
}

TEST_F(WinClipboardTest, AnotherProgramsDataReadsInEveryMediumItOffers) {
    KvStandinTransferEntry chunked = Entry(FormatNamed("Rich Text Format"), BytesOf("{\\rtf1 chunks}"), TYMED_ISTREAM);
    // The stream hands over 3 bytes at a time, so the 15 bytes take several reads, and a reader
    // that stopped after the first would return only a piece.
    chunked.readChunk = 3;
    KvStandinTransferEntry shortStream = Entry(FormatNamed("PNG"), BytesOf("abcdefgh"), TYMED_ISTREAM);
    // A stream that ends before its announced size counts as unreadable; the part that did arrive
    // isn't passed on.
    shortStream.stopsShort = true;
    KvStandinTransferEntry huge = Entry(FormatNamed("GIF"), BytesOf("GIF89a"), TYMED_ISTREAM);
    huge.claimsSize = true;
    // Claims 8 GiB, more than a 32-bit length can hold, for 6 bytes of data. The claim alone has
    // to make the read fail.
    huge.claimedSize = ULONGLONG(1) << 33;
    KvStandinTransferEntry file = Entry(FormatNamed("JFIF"), BytesOf("jpeg"), TYMED_FILE);
    Bytes utf16 = Wide(u"one\r\ntwo");
    utf16.insert(utf16.end(), {0, 0});
    OtherProgramCopies({Entry(CF_UNICODETEXT, utf16), Entry(CF_TEXT, BytesOf(std::string("ansi", 5))),
                        Entry(FormatNamed("image/webp"), BytesOf("RIFF")), chunked, shortStream, huge, file,
                        Entry(0x0200, BytesOf("private"))});
    KvAutoString text;
    ASSERT_TRUE(clipboard->fetchText(text.OutRef()));
    // The wide text wins over CF_TEXT, the line end becomes a single line feed, and the terminator
    // is dropped.
    EXPECT_EQ(Utf8(text), "one\ntwo");
    EXPECT_TRUE(platform->holdsForeignContents());
    // The list shows what the other object offers, including PNG, GIF and JFIF, whose data turns
    // out to be unreadable below. Being listed is no promise of data.
    EXPECT_EQ(TypesOf(platform), (std::vector<std::string>{"CF_UNICODETEXT", "CF_TEXT", "image/webp",
                                                           "Rich Text Format", "PNG", "GIF", "JFIF", "512"}));
    struct Case {
        const char *type;
        bool present;
        std::string bytes;
    } cases[] = {
        {"CF_TEXT", true, "ansi"},
        {"image/webp", true, "RIFF"},
        {"Rich Text Format", true, "{\\rtf1 chunks}"},
        {"PNG", false, ""},
        {"GIF", false, ""},
        {"JFIF", false, ""},
        {"512", true, "private"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        KvAutoString type(Text(c.type));
        // The representation is used without a null check because the types were listed just
        // above. A type whose data can't be had still has a representation, and its data() is
        // null.
        KvAutoData data(platform->itemAt(0)->fetchRepresentationOfType(type)->data());
        EXPECT_EQ(data.Get() != nullptr, c.present);
        if (data.Get() != nullptr) {
            EXPECT_EQ(BytesOf(data), BytesOf(c.bytes));
        }
    }
    // Nothing can be added to another program's item; a put replaces it.
    KvAutoString type(Text("CF_TEXT"));
    KvAutoData data(Data(BytesOf("x")));
    EXPECT_FALSE(platform->itemAt(0)->addRepresentation(type, data));
    KvAutoString mine(Text("mine"));
    ASSERT_TRUE(clipboard->putText(mine));
    // The put replaces the whole foreign item: none of the other program's types survive beside
    // the three text ones.
    EXPECT_FALSE(platform->holdsForeignContents());
    EXPECT_EQ(TypesOf(platform), (std::vector<std::string>{"CF_UNICODETEXT", "CF_TEXT", "CF_LOCALE"}));
}

TEST_F(WinClipboardTest, AnotherProgramsCopyTakesThePrivateValueAndUnlistableDataIsLeftAlone) {
    KvAutoString value(Text("private"));
    ASSERT_TRUE(clipboard->setPrivateValue(value));
    // The private value is looked up between lock and unlock, here and again after the other
    // program's copy.
    ASSERT_TRUE(clipboard->lock());
    EXPECT_TRUE(clipboard->containsPrivateValue());
    ASSERT_TRUE(clipboard->unlock());
    // The true makes the object fail when its formats are enumerated, so the engine can't tell
    // what it offers.
    OtherProgramCopies({Entry(CF_TEXT, BytesOf("theirs"))}, true);
    EXPECT_FALSE(platform->ownsContents());
    ASSERT_TRUE(clipboard->lock());
    EXPECT_FALSE(clipboard->containsPrivateValue());
    EXPECT_EQ(platform->itemCount(), 0u);
    // Staying unchanged matters: a changed clipboard would be published at unlock and overwrite
    // the other program's data with nothing.
    EXPECT_FALSE(platform->isChanged());
    ASSERT_TRUE(clipboard->unlock());
    // Their object is still the clipboard's.
    IDataObject *object = held();
    // The engine's own data object is of another class, so the cast tells whose object the
    // clipboard holds.
    EXPECT_NE(dynamic_cast<KvStandinDataObject *>(object), nullptr);
}

TEST_F(WinClipboardTest, AFlushKeepsTheDataAfterTheEngineHasGone) {
    KvAutoString text(Text("stays"));
    ASSERT_TRUE(clipboard->putText(text));
    // Has to come before the reset: the flush is what leaves the data with OLE, independent of the
    // engine's object.
    EXPECT_TRUE(clipboard->flushToPlatform());
    clipboard.reset();
    Bytes bytes;
    ASSERT_TRUE(OtherProgramReads("CF_UNICODETEXT", bytes));
    EXPECT_EQ(bytes, Wide(std::u16string(u"stays") + u'\0'));
}

TEST_F(WinClipboardTest, DropsAreWrappedOnTheDragBoard) {
    KvWinLocalClipboard board;
    EXPECT_FALSE(board.ownsContents());
    KvStandinDataObject *dropped = KvStandinDataObject::create({Entry(CF_TEXT, BytesOf("dropped"))});
    // The steps run in order on one board, each starting from the state the last one left.
    // sameItem compares the item before and after the call: an unchanged object keeps its item,
    // while a new one or its departure replaces it. After a drop has left, an empty item remains
    // and still counts as foreign, unlike at the start, where null makes no item.
    struct Step {
        const char *name;
        IDataObject *object;
        bool external;
        uint32_t items, representations;
        bool sameItem;
    } steps[] = {
        {"none while nothing is there", nullptr, false, 0, 0, true},
        {"a drop", dropped, true, 1, 1, false},
        {"the same drop", dropped, true, 1, 1, true},
        {"the drop leaves", nullptr, true, 1, 0, false},
        {"none again", nullptr, true, 1, 0, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        KvPlatformClipboardItem *before = board.itemAt(0);
        EXPECT_TRUE(board.setDataObject(step.object));
        EXPECT_EQ(board.holdsForeignContents(), step.external);
        EXPECT_EQ(board.itemCount(), step.items);
        EXPECT_EQ(board.itemAt(0) == before, step.sameItem);
        if (board.itemAt(0) != nullptr) {
            EXPECT_EQ(board.itemAt(0)->representationCount(), step.representations);
        }
        if (step.object == dropped) {
            EXPECT_EQ(RepresentationBytes(&board, "CF_TEXT"), BytesOf("dropped"));
        }
    }
    // Our reference from create is kept to the end, because the steps compare against the pointer
    // and pass it in twice.
    dropped->Release();
}

// A BMP file with an info header of the size, of 2 x 1 pixels at 32 bits.
Bytes BmpFile(uint32_t headerSize) {
    Bytes file = {'B', 'M'};
    auto put32 = [&file](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(value >> shift));
    };
    // The file header is 14 bytes and the two pixels take 8, so with a 40-byte header the file is
    // 62 bytes long and its pixels start at 54.
    put32(14 + headerSize + 8);
    put32(0);
    put32(14 + headerSize);
    Bytes header(headerSize, 0);
    // One byte is enough for the sizes used, the largest being 124. The fields after it are width,
    // height, planes and bits per pixel, whose remaining bytes stay zero.
    header[0] = uint8_t(headerSize);
    header[4] = 2;
    header[8] = 1;
    header[12] = 1;
    header[14] = 32;
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), {1, 2, 3, 255, 4, 5, 6, 255});
    return file;
}

// The same without its file header: a packed bitmap.
Bytes Dib(uint32_t headerSize) {
    // Drops exactly the file header, which the clipboard formats don't carry.
    Bytes file = BmpFile(headerSize);
    return Bytes(file.begin() + 14, file.end());
}

TEST_F(WinClipboardTest, BitmapsGoByTheirHeaderAndComeBackAsTheSameFile) {
    // Only the 124-byte header goes out as CF_DIBV5; the 108-byte one is still a CF_DIB.
    struct Case {
        uint32_t header;
        const char *type;
    } cases[] = {{40, "CF_DIB"}, {108, "CF_DIB"}, {124, "CF_DIBV5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        // Removes the last pass's bitmap, so the list of types can show only the one put now.
        clipboard->clear();
        KvAutoData bmp(Data(BmpFile(c.header)));
        ASSERT_TRUE(clipboard->putImage(bmp));
        EXPECT_EQ(TypesOf(platform), std::vector<std::string>{c.type});
        Bytes dib;
        ASSERT_TRUE(OtherProgramReads(c.type, dib));
        EXPECT_EQ(dib, Dib(c.header));
        KvAutoData back;
        ASSERT_TRUE(clipboard->fetchBmp(back.OutRef()));
        // The file header was dropped on the way out and is computed anew here, so getting the
        // same file back also checks its size and pixel offset.
        EXPECT_EQ(BytesOf(back), BmpFile(c.header));
        EXPECT_TRUE(clipboard->containsImage());
    }
    // Another program's plain bitmap reads with its own pixel offset, and
    // the version-5 one is preferred.
    Bytes plain = Dib(40), five = Dib(124);
    OtherProgramCopies({Entry(CF_DIB, plain)});
    KvAutoData read;
    ASSERT_TRUE(clipboard->fetchImage(read.OutRef()));
    EXPECT_EQ(BytesOf(read), BmpFile(40));
    // The version 5 bitmap is offered second here, so taking it is a choice by format and not by
    // order.
    OtherProgramCopies({Entry(CF_DIB, plain), Entry(CF_DIBV5, five)});
    KvAutoData preferred;
    ASSERT_TRUE(clipboard->fetchBmp(preferred.OutRef()));
    EXPECT_EQ(BytesOf(preferred), BmpFile(124));
    // A header longer than the data reads as nothing.
    OtherProgramCopies({Entry(CF_DIB, Bytes(plain.begin(), plain.begin() + 20))});
    KvAutoData none;
    EXPECT_FALSE(clipboard->fetchBmp(none.OutRef()));
}

TEST(WinClipboardTransfer, BitmapsGetTheirPixelOffsetFromTheHeader) {
    // Builds a zeroed bitmap with only the fields that decide the pixel offset. Compression and
    // the colour count lie at 16 and 32 and are left out for headers too short to have them; the
    // 12-byte header keeps its bit count at 10 instead of 14.
    auto header = [](uint32_t size, uint16_t bits, uint32_t compression, uint32_t colours, size_t total) {
        Bytes bytes(total, 0);
        bytes[0] = uint8_t(size);
        bytes[14] = uint8_t(bits);
        if (size >= 36) {
            bytes[16] = uint8_t(compression);
            bytes[32] = uint8_t(colours);
            bytes[33] = uint8_t(colours >> 8);
        }
        if (size == 12)
            bytes[10] = uint8_t(bits);
        return bytes;
    };
    // The offset is 14 plus the header, any masks behind it and the colour table. Compression 3
    // adds three 4-byte masks to a 40-byte header, 14 + 40 + 12 = 66, and 6 adds four, giving 70;
    // a 108-byte header holds them itself. A colour count of 0 at 8 bits means 256 entries of 4
    // bytes, 1024. The 12-byte header's entries take 3 bytes, so 1 bit gives 14 + 12 + 6 = 32.
    struct Case {
        const char *name;
        Bytes dib;
        bool decodes;
        uint32_t offset;
    } cases[] = {
        {"version 5, 32 bits", header(124, 32, 0, 0, 124 + 16), true, 138},
        {"version 1, 24 bits", header(40, 24, 0, 0, 40 + 12), true, 54},
        {"version 1 with bit fields", header(40, 16, 3, 0, 40 + 12 + 8), true, 66},
        {"version 1 with alpha bit fields", header(40, 32, 6, 0, 40 + 16 + 4), true, 70},
        {"version 4 holds its masks", header(108, 16, 3, 0, 108 + 4), true, 122},
        {"8 bits, a full colour table", header(40, 8, 0, 0, 40 + 1024 + 4), true, 14 + 40 + 1024},
        {"8 bits, 2 colours used", header(40, 8, 0, 2, 40 + 8 + 4), true, 14 + 40 + 8},
        {"core header, 1 bit", header(12, 1, 0, 0, 12 + 6 + 4), true, 14 + 12 + 6},
        {"header past the data", header(124, 32, 0, 0, 100), false, 0},
        {"colours past the data", header(40, 8, 0, 0, 40 + 100), false, 0},
        {"header too short", header(8, 32, 0, 0, 40), false, 0},
        {"three bytes", Bytes{40, 0, 0}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        ASSERT_EQ(KvWinDecodeBmp(c.dib.data(), c.dib.size(), file), c.decodes);
        if (!c.decodes)
            continue;
        ASSERT_EQ(file.size(), c.dib.size() + 14);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Le32(file, 2), uint32_t(file.size()));
        EXPECT_EQ(Le32(file, 6), 0u);
        EXPECT_EQ(Le32(file, 10), c.offset);
        // Encoding undoes decoding: taking the file header off again gives the bytes the case
        // began with.
        EXPECT_EQ(KvWinEncodeBmp(file.data(), file.size()), c.dib);
    }
    // A file header with nothing behind it leaves no bitmap to hand out.
    Bytes fourteen(14, 'B');
    EXPECT_TRUE(KvWinEncodeBmp(fourteen.data(), fourteen.size()).empty());
}

TEST(WinClipboardTransfer, FileListsStopAtTheirDataEnd) {
    // Builds a drop block from its 20-byte header: the offset of the names in the first bytes and
    // the wide flag at 16. Only the offset's low two bytes are written, which the largest used,
    // 400, fits.
    auto block = [](uint32_t start, bool wide, const Bytes &names) {
        Bytes bytes = {uint8_t(start), uint8_t(start >> 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       uint8_t(wide), 0, 0, 0};
        bytes.insert(bytes.end(), names.begin(), names.end());
        return bytes;
    };
    // The text behind the double NUL must not be read as a third name.
    Bytes wideNames = Wide(std::u16string(u"a") + u'\0' + u"\u00E9b" + u'\0' + u'\0' + u"after");
    // Names start where the header says, so an offset of 24 passes over the four bytes of "skip".
    // The data's end closes a name that has no NUL, and half a wide character left there is
    // ignored. An offset at or past the end, or a header one byte short of 20, gives no names.
    struct Case {
        const char *name;
        Bytes data;
        std::vector<std::u16string> names;
    } cases[] = {
        {"wide names", block(20, true, wideNames), {u"a", u"\u00E9b"}},
        {"narrow names", block(20, false, BytesOf(std::string("x\0\xE9\0\0", 5))), {u"x", u"\u00E9"}},
        {"no closing NULs", block(20, true, Wide(u"open")), {u"open"}},
        {"an odd last byte", block(20, true, Bytes{'o', 0, 'k', 0, 'x'}), {u"ok"}},
        {"names further on", block(24, false, BytesOf(std::string("skipname\0\0", 10))), {u"name"}},
        {"names past the end", block(400, true, wideNames), {}},
        {"names at the end", block(20, true, Bytes{}), {}},
        {"a short header", Bytes(19, 0), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KvWinDecodeFileList(c.data.data(), c.data.size()).names, c.names);
    }
    EXPECT_TRUE(KvWinDecodeFileList(nullptr, 0).names.empty());
}

TEST(WinClipboardTransfer, HtmlOffsetsAreHeldInsideTheData) {
    // The offsets count from the first byte of the data. In the first case the two lines take 14 +
    // 12 = 26 bytes, so 26 to 32 is exactly "<html>". An end past the data is cut back: in "abc"
    // the text starts at 27 and stops at 30, not 999. A field counts only with a number and a line
    // end, and only before the first tag; without both fields the result is empty.
    struct Case {
        const char *name;
        std::string data;
        std::string html;
    } cases[] = {
        {"the whole document", "StartHTML:26\r\nEndHTML:32\r\n<html>", "<html>"},
        {"keys in any case, lone line ends", "starthtml:24\nENDHTML:28\r<p>x</p>", "<p>x"},
        {"no EndHTML", "StartHTML:10\r\n<html>", ""},
        {"no StartHTML", "EndHTML:10\r\n<html>", ""},
        {"a negative start counts as 0", "StartHTML:-5\r\nEndHTML:4\r\n", "Star"},
        {"a negative end gives nothing", "StartHTML:0\r\nEndHTML:-4\r\n", ""},
        {"an end past the data stops there", "StartHTML:27\r\nEndHTML:999\r\nabc", "abc"},
        {"a start past the end gives nothing", "StartHTML:99\r\nEndHTML:999\r\nabc", ""},
        {"the header ends at a tag", "StartHTML:0\r\n<b>EndHTML:5\r\n", ""},
        {"a field without a line end", "StartHTML:0\r\nEndHTML:5", ""},
        {"no number", "StartHTML:x\r\nEndHTML:5\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes html = KvWinDecodeHtml(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size());
        EXPECT_EQ(std::string(html.begin(), html.end()), c.html);
    }
}

} // namespace
