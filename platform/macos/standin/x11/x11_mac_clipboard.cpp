/*
 * Converts between pasteboard items and X selection contents, which are pairs of a target name and
 * bytes. Going out, the first item supplies text, rows of a fixed table and other MIME types,
 * while the file URLs of all items are joined into one URI list. Coming in, the same targets are
 * looked up again and the list is split into one item per file. The clipboard class publishes and
 * fetches through these two conversions, and the drag code uses the incoming one.
 */
#include "platform/macos/standin/x11/x11_mac_clipboard.h"

#include <string>

#include "platform/macos/standin/pasteboard_types_standin.h"
#include "platform/shared/x11/x11_clipboard_text.h"

namespace {

const char *const kUtf8Text = "public.utf8-plain-text";
const char *const kFileUrl = "public.file-url";

// Pasteboard types whose bytes go out as they are.
const struct {
    const char *pasteboardType;
    const char *target;
} kSameBytes[] = {
    {"public.rtf", "text/rtf"},     {"public.html", "text/html"}, {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},  {"com.compuserve.gif", "image/gif"}, {"public.tiff", "image/tiff"},
};

// A MIME type no row names: the target of a type of that tag.
bool IsOtherMimeType(const std::string &target) {
    // Names without a slash, such as UTF8_STRING or an empty tag, are not MIME types. Text and URI
    // lists have their own conversions, so they are refused here; the prefix test also covers
    // forms such as "text/plain;charset=utf-8".
    if (target.find('/') == std::string::npos || target == "text/uri-list" ||
        target.compare(0, 10, "text/plain") == 0)
        return false;
    for (const auto &row : kSameBytes)
        if (target == row.target)
            return false;
    return true;
}

std::vector<uint8_t> BytesOf(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string TextOf(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The result points into contents, so it is valid only while contents is unchanged.
const std::vector<uint8_t> *Find(const KvX11ClipboardContents &contents, const char *target) {
    for (const auto &entry : contents)
        if (entry.first == target)
            return &entry.second;
    return nullptr;
}

} // namespace

KvX11ClipboardContents KvX11MacContentsOfItems(const std::vector<KvStandinPasteboardItem> &items) {
    KvX11ClipboardContents contents;
    std::string uriList;
    for (size_t index = 0; index < items.size(); index++) {
        for (const auto &type : items[index].types) {
            if (type.first == kFileUrl) {
                // Each URI ends in CRLF, as the uri-list format requires. This comes before the
                // index test, so two items with one file URL each give a list of two lines.
                uriList += TextOf(type.second) + "\r\n";
                continue;
            }
            // Only the first item's other forms go out: X has one of each.
            if (index != 0)
                continue;
            if (type.first == kUtf8Text) {
                contents.emplace_back("UTF8_STRING", type.second);
                contents.emplace_back("text/plain;charset=utf-8", type.second);
                std::string latin1;
                // STRING is Latin-1 by X convention, so it is offered only when the conversion
                // succeeds; the UTF-8 targets are there either way.
                if (KvX11Utf8ToLatin1(TextOf(type.second), latin1))
                    contents.emplace_back("STRING", BytesOf(latin1));
                continue;
            }
            bool known = false;
            for (const auto &row : kSameBytes) {
                if (type.first == row.pasteboardType) {
                    contents.emplace_back(row.target, type.second);
                    known = true;
                }
            }
            // Other types go out under their MIME type.
            std::string mime = KvStandinTypePreferredTag(type.first, kKvStandinTagClassMimeType);
            // IsOtherMimeType also refuses the targets in the table, so a type whose tag is
            // "image/png" but which is not in a row cannot add a second entry for that target.
            if (!known && IsOtherMimeType(mime))
                contents.emplace_back(mime, type.second);
        }
    }
    if (!uriList.empty())
        contents.emplace_back("text/uri-list", BytesOf(uriList));
    return contents;
}

std::vector<KvStandinPasteboardItem> KvX11MacItemsOfContents(const KvX11ClipboardContents &contents) {
    std::vector<KvStandinPasteboardItem> items;
    KvStandinPasteboardItem first;
    // The UTF-8 targets are tried before STRING, since Latin-1 can hold far fewer characters. Only
    // one of them is used, so the item gets a single text type.
    const std::vector<uint8_t> *text = Find(contents, "UTF8_STRING");
    if (text == nullptr)
        text = Find(contents, "text/plain;charset=utf-8");
    if (text != nullptr) {
        first.types.emplace_back(kUtf8Text, *text);
    } else if (const std::vector<uint8_t> *latin1 = Find(contents, "STRING")) {
        first.types.emplace_back(kUtf8Text, BytesOf(KvX11Latin1ToUtf8(TextOf(*latin1))));
    }
    for (const auto &row : kSameBytes)
        if (const std::vector<uint8_t> *bytes = Find(contents, row.target))
            first.types.emplace_back(row.pasteboardType, *bytes);
    for (const auto &entry : contents)
        if (IsOtherMimeType(entry.first))
            first.types.emplace_back(
                KvStandinTypeIdentifierForTag(kKvStandinTagClassMimeType, entry.first, kKvStandinTypeData),
                entry.second);
    std::vector<std::string> uris;
    if (const std::vector<uint8_t> *list = Find(contents, "text/uri-list"))
        uris = KvX11UrisOfList(TextOf(*list));
    // Some peers send spaces and percent signs as they are: each file URL
    // is written again from its path.
    for (std::string &uri : uris) {
        std::string path;
        if (KvX11PathOfFileUri(uri, path)) {
            uri = KvX11UriListOfPaths({path});
            // Takes off the two-character line end that the list form puts after the URI. A URI
            // that yields no path, such as a web address, skips this and stays as it came.
            uri.resize(uri.size() - 2);
        }
    }
    for (size_t index = 0; index < uris.size(); index++) {
        if (index == 0) {
            // The first URI joins the item that holds the text and other forms. With three URIs,
            // items receives the second and third here, and the first item is then inserted ahead
            // of them, which keeps the list's order.
            first.types.emplace_back(kFileUrl, BytesOf(uris[0]));
            continue;
        }
        KvStandinPasteboardItem item;
        item.types.emplace_back(kFileUrl, BytesOf(uris[index]));
        items.push_back(std::move(item));
    }
    // An item without types is not added, so contents with nothing convertible give an empty
    // result.
    if (!first.types.empty())
        items.insert(items.begin(), std::move(first));
    return items;
}

void KvX11MacClipboard::written(const std::vector<KvStandinPasteboardItem> &items) {
    m_clipboard.publish(KvX11MacContentsOfItems(items));
}

std::vector<KvStandinPasteboardItem> KvX11MacClipboard::read() {
    KvX11ClipboardContents contents;
    if (!m_clipboard.fetch(contents))
        return std::vector<KvStandinPasteboardItem>();
    return KvX11MacItemsOfContents(contents);
}
