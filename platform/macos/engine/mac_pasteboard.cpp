// halvex-mac's platform clipboards over the stand-in pasteboards: items we
// make are written at the outermost unlock, and the pasteboard's items are
// read back only once another application has written there. Types named
// by a tag go out as the pasteboard's type of that tag.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "engine/core/text_codings.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/macos/engine/mac_pasteboard_types.h"
#include "platform/macos/standin/pasteboard_standin.h"

namespace {

// The pasteboard type of each known type; none where the platform has none.
const char *const kTypeStrings[kKvClipboardTypeCount] = {
    "public.utf8-plain-text",
    "public.utf16-external-plain-text",
    nullptr,
    "com.apple.traditional-mac-plain-text",
    nullptr,
    "public.rtf",
    "public.html",
    "public.png",
    "com.compuserve.gif",
    "public.jpeg",
    "public.tiff",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "com.tessmark.ombrelix.objects-1",
    "com.tessmark.ombrelix.text-styled-1",
    "public.file-url",
    nullptr,
    "public.url",
    nullptr,
};

// Gives an empty string when the encoding fails. addRepresentation relies on this: an empty type
// name stays empty through the type lookup and is refused there.
std::string TextOf(KvStringRef string) {
    KvAutoData bytes;
    if (!KvStringEncode(string, kKvTextEncodingUTF8, false, bytes.OutRef()))
        return std::string();
    return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(bytes)), KvDataGetLength(bytes));
}

// The caller owns the string returned. Null means that the bytes could not be wrapped or decoded
// as UTF-8, which addPulled treats as a failure.
KvStringRef StringOf(const std::string &text) {
    KvStringRef string = nullptr;
    KvAutoData bytes;
    if (!KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                               bytes.OutRef()) ||
        !KvStringDecode(bytes, kKvTextEncodingUTF8, false, string))
        return nullptr;
    return string;
}

// Bytes that begin with a URL scheme and its colon.
bool HasScheme(const std::vector<uint8_t> &bytes) {
    size_t at = 0;
    while (at < bytes.size() && (isalpha(bytes[at]) || (at > 0 && (isdigit(bytes[at]) || bytes[at] == '+' ||
                                                                    bytes[at] == '-' || bytes[at] == '.'))))
        at++;
    return at > 0 && at < bytes.size() && bytes[at] == ':';
}

// One type and its data within an item. It retains both values and releases them at the end, so
// callers keep their own references.
class Representation final : public KvPlatformClipboardRepresentation {
public:
    // The engine's type, the pasteboard's type it goes out under, and the
    // data (none when it could not be read).
    Representation(KvStringRef type, std::string pasteboardType, KvDataRef data)
        : m_type(static_cast<KvStringRef>(KvValueRetain(type))), m_pasteboardType(std::move(pasteboardType)),
          m_data(data != nullptr ? static_cast<KvDataRef>(KvValueRetain(data)) : nullptr) {}
    ~Representation() override {
        KvValueRelease(m_type);
        if (m_data != nullptr)
            KvValueRelease(m_data);
    }
    // A borrowed reference, valid while the representation lives; data() below instead returns a
    // new reference that the caller must release.
    KvStringRef typeString() override { return m_type; }
    KvDataRef data() override { return m_data != nullptr ? static_cast<KvDataRef>(KvValueRetain(m_data)) : nullptr; }
    const std::string &pasteboardType() const { return m_pasteboardType; }
    void replaceData(KvDataRef data) {
        KvDataRef old = m_data;
        // Retains the new data before letting go of the old, so passing in the very object already
        // held does not destroy it.
        m_data = static_cast<KvDataRef>(KvValueRetain(data));
        if (old != nullptr)
            KvValueRelease(old);
    }

private:
    KvStringRef m_type;
    std::string m_pasteboardType;
    KvDataRef m_data;
};

// One clipboard item with its representations in the order they were added. The engine fills it
// through addRepresentation, while fromStandin fills it from the pasteboard.
class PasteboardItem final : public KvPlatformClipboardItem {
public:
    uint32_t representationCount() override { return uint32_t(m_reps.size()); }
    KvPlatformClipboardRepresentation *representationAt(uint32_t index) override {
        return index < m_reps.size() ? m_reps[index].get() : nullptr;
    }
    // A type a tag names but no pasteboard type has is refused.
    bool addRepresentation(KvStringRef type, KvDataRef data) override {
        if (type == nullptr || data == nullptr)
            return false;
        // Adding a type a second time replaces the data in place: "public.png" added twice leaves
        // one representation, at its first position, with the later data.
        for (auto &rep : m_reps) {
            if (KvStringIsEqualTo(rep->typeString(), type, kKvCompareExact)) {
                rep->replaceData(data);
                return true;
            }
        }
        // A name without a colon comes back as it is. A name with one is split into tag class and
        // tag and looked up.
        std::string pasteboardType = KvMacPasteboardTypeFromString(TextOf(type));
        if (pasteboardType.empty())
            return false;
        m_reps.push_back(std::make_unique<Representation>(type, pasteboardType, data));
        return true;
    }

    // To and from the stand-in's item.
    KvStandinPasteboardItem toStandin() {
        KvStandinPasteboardItem item;
        for (auto &rep : m_reps) {
            // Takes over the reference that data() returns and drops it at the end of the pass;
            // the bytes have been copied into the vector by then.
            KvAutoData data(rep->data());
            const uint8_t *bytes = KvDataGetBytePtr(data);
            item.types.emplace_back(rep->pasteboardType(), std::vector<uint8_t>(bytes, bytes + KvDataGetLength(data)));
        }
        return item;
    }
    // Another kind of object has one type, its class, with no data. A file
    // URL reads as its path (none when it is no valid URL); data without a
    // scheme is the path already.
    bool fromStandin(const KvStandinPasteboardItem &item) {
        if (!item.objectClass.empty())
            return addPulled(item.objectClass, item.objectClass, std::vector<uint8_t>(), true);
        for (const auto &entry : item.types) {
            std::vector<uint8_t> path;
            bool fileUrl = entry.first == "public.file-url" && HasScheme(entry.second);
            // An invalid URL does not fail the whole item: the type is still listed, with null
            // data.
            bool readable = !fileUrl || KvMacPathOfUrl(entry.second, path);
            if (!addPulled(KvMacPasteboardStringFromType(entry.first), entry.first, fileUrl ? path : entry.second,
                           readable))
                return false;
        }
        return true;
    }

private:
    bool addPulled(const std::string &type, const std::string &pasteboardType, const std::vector<uint8_t> &bytes,
                   bool readable) {
        // The representation retains the name for itself, so this reference can go when the
        // function ends. Types are not checked for duplicates here, unlike in addRepresentation.
        KvAutoString name(StringOf(type));
        KvAutoData data;
        if (name.Get() == nullptr ||
            (readable && !KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef())))
            return false;
        m_reps.push_back(std::make_unique<Representation>(name, pasteboardType, data));
        return true;
    }

    std::vector<std::unique_ptr<Representation>> m_reps;
};

// Keeps the engine's items beside a platform pasteboard. Changes gather in m_items and go out in
// syncToPlatform; syncFromPlatform replaces them when the pasteboard's change count shows that
// someone else has written.
class MacPasteboard final : public KvPlatformClipboard {
public:
    MacPasteboard(KvStandinPasteboard *pasteboard, bool releaseGlobally)
        : m_pasteboard(pasteboard), m_changeCount(pasteboard->changeCount()), m_releaseGlobally(releaseGlobally) {
        // The known type names are made once and kept until destruction; entries without a
        // platform type stay null.
        for (uint32_t index = 0; index < kKvClipboardTypeCount; ++index)
            if (kTypeStrings[index] != nullptr)
                KvStringCreateWithCString(kTypeStrings[index], m_types[index]);
    }
    ~MacPasteboard() override {
        for (KvStringRef type : m_types)
            if (type != nullptr)
                KvValueRelease(type);
        // Only a pasteboard made under a unique name is released; the shared ones outlive this
        // object.
        if (m_releaseGlobally)
            KvStandinPasteboard::release(m_pasteboard);
    }

    uint32_t itemCount() override { return uint32_t(m_items.size()); }
    KvPlatformClipboardItem *itemAt(uint32_t index) override {
        return index < m_items.size() ? m_items[index].get() : nullptr;
    }
    void clear() override {
        // Marked dirty even with no items left, so that the next sync empties the platform's
        // pasteboard as well.
        m_dirty = true;
        m_pulled = false;
        m_items.clear();
    }
    bool ownsContents() override { return m_pasteboard->changeCount() == m_changeCount; }
    bool holdsForeignContents() override { return m_pulled; }
    KvPlatformClipboardItem *makeItem() override { return new PasteboardItem(); }
    bool attachItem(KvPlatformClipboardItem *item) override {
        m_dirty = true;
        // Takes ownership of the item. It must come from makeItem, because the cast to
        // PasteboardItem is not checked.
        m_items.emplace_back(static_cast<PasteboardItem *>(item));
        return true;
    }
    bool syncToPlatform() override {
        // With nothing changed here the pasteboard is left alone, so another application's
        // contents are not wiped by an unlock that made no change.
        if (!m_dirty)
            return true;
        m_changeCount = m_pasteboard->clearContents();
        std::vector<KvStandinPasteboardItem> items;
        for (auto &item : m_items)
            items.push_back(item->toStandin());
        m_pasteboard->writeItems(items);
        // Read again after the write, so that a count moved by our own write is not taken for a
        // foreign one.
        m_changeCount = m_pasteboard->changeCount();
        m_dirty = false;
        return true;
    }
    bool syncFromPlatform() override {
        if (ownsContents())
            return true;
        // Destroys the old items, so pointers obtained earlier from itemAt are no longer valid.
        m_items.clear();
        for (const KvStandinPasteboardItem &source : m_pasteboard->items()) {
            auto item = std::make_unique<PasteboardItem>();
            if (!item->fromStandin(source))
                return false;
            m_items.push_back(std::move(item));
        }
        // m_changeCount is left as it was: ownsContents keeps answering false, and another call
        // reads the items again, until the next write from here.
        m_pulled = true;
        return true;
    }
    // Nothing is held back for a later flush, as syncToPlatform writes the data itself.
    bool flushToPlatform() override { return true; }
    uint32_t maxItemCount() override { return UINT32_MAX; }
    // The string is borrowed from m_types; null stands for an unknown type or one the platform
    // does not have.
    KvStringRef typeStringFor(KvClipboardKnownType type) override {
        return type < kKvClipboardTypeCount ? m_types[type] : nullptr;
    }
    bool encodeFileList(KvStringRef path, KvDataRef &r_data) override {
        KvAutoString encoded, url, slash, plus, space, escapedSpace;
        // The order matters. Slashes are restored first, then each remaining + becomes a space and
        // each space %20. So "%2Fa+b%2Bc" turns into "/a+b%2Bc", "/a b%2Bc" and at last
        // "/a%20b%2Bc"; a real plus sign is already escaped and survives. The string named plus
        // holds "/".
        if (!KvStringUrlEncode(path, true, encoded.OutRef()) || !KvStringMutableCopy(encoded, url.OutRef()) ||
            !KvStringCreateWithCString("%2F", slash.OutRef()) || !KvStringCreateWithCString("/", plus.OutRef()) ||
            !KvStringFindAndReplace(url, slash, plus, kKvCompareCaseless) ||
            !KvStringFindAndReplaceChar(url, '+', ' ', kKvCompareExact) ||
            !KvStringCreateWithCString(" ", space.OutRef()) ||
            !KvStringCreateWithCString("%20", escapedSpace.OutRef()) ||
            !KvStringFindAndReplace(url, space, escapedSpace, kKvCompareExact))
            return false;
        KvAutoString scheme;
        if (!KvStringCreateWithCString("file://", scheme.OutRef()) || !KvStringPrepend(url, scheme))
            return false;
        return KvStringEncode(url, kKvTextEncodingMacRoman, false, r_data);
    }
    // Only a file URL is URL-decoded: other data is the path already, so a
    // path holding "+" or "%" comes back as it went.
    bool decodeFileList(KvDataRef data, KvStringRef &r_path) override {
        static const uint8_t kScheme[] = {'f', 'i', 'l', 'e', ':', '/', '/'};
        uint32_t length = KvDataGetLength(data);
        const uint8_t *bytes = KvDataGetBytePtr(data);
        // The length is tested first, so data shorter than the seven bytes of the prefix is not
        // read past its end.
        if (length < sizeof kScheme || std::string(bytes, bytes + sizeof kScheme) !=
                                           std::string(kScheme, kScheme + sizeof kScheme))
            return KvStringDecode(data, kKvTextEncodingUTF8, false, r_path);
        KvAutoString native, decoded;
        if (!KvStringDecode(data, kKvTextEncodingMacRoman, false, native.OutRef()) ||
            !KvStringUrlDecode(native, true, decoded.OutRef()))
            return false;
        uint32_t total = KvStringGetLength(decoded);
        uint32_t skip = total >= 7 ? 7 : total;
        return KvStringCopySubstring(decoded, KvIndexRange{skip, total - skip}, r_path);
    }

private:
    KvStandinPasteboard *m_pasteboard;
    // The count seen at creation or after our last write; any other value on the pasteboard means
    // that its contents are not ours.
    int64_t m_changeCount;
    std::vector<std::unique_ptr<PasteboardItem>> m_items;
    KvStringRef m_types[kKvClipboardTypeCount] = {};
    bool m_releaseGlobally;
    bool m_dirty = false;
    // Set once items have been read from the pasteboard, and reset by clear().
    bool m_pulled = false;
};

} // namespace

// The caller owns the result, which is null for a kind other than 0, 1 or 2. Kind 1 is a private
// pasteboard, released with the object; 0 and 2 are shared ones found by name.
KvPlatformClipboard *KvPlatformClipboardCreate(uint32_t kind) {
    switch (kind) {
    case 0:
        return new MacPasteboard(KvStandinPasteboard::named(kKvStandinGeneralPasteboard), false);
    case 1:
        return new MacPasteboard(KvStandinPasteboard::withUniqueName(), true);
    case 2:
        return new MacPasteboard(KvStandinPasteboard::named(kKvStandinDragPasteboard), false);
    default:
        return nullptr;
    }
}
