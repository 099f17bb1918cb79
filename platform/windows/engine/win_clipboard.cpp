/*
 * Keeps one clipboard item, with one flag for changes still to be published and one for contents
 * that came from another program. Outgoing, makeItem creates the item, attachItem marks the change
 * and syncToPlatform gives the item's data object to OLE. Incoming, syncFromPlatform and
 * setDataObject both pass an object to wrapForeign, which puts it in the item's place. The
 * conversion methods translate between the engine's data and the bytes that Windows programs
 * exchange, and do not touch the item.
 */
#include "platform/windows/engine/win_clipboard.h"

#include <new>

#include "engine/core/system_interface.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_clipboard_formats.h"
#include "platform/windows/engine/win_clipboard_item.h"
#include "platform/windows/engine/win_clipboard_transfer.h"
#include "platform/windows/engine/win_data_object.h"
#include "platform/windows/engine/win_system.h"

namespace {

bool DataOfBytes(const std::vector<uint8_t> &bytes, KvDataRef &r_data) {
    return KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), r_data);
}

// A name of a file list as the program's native text.
bool NativeNameOf(const std::u16string &name, bool wide, KvStringRef &r_native) {
    if (wide)
        return KvWinStringOf(name, r_native);
    // Each unit of a narrow list's name is cut to one byte and read as Windows-1252, so 0xE9
    // becomes e with an acute accent.
    std::vector<uint8_t> bytes(name.begin(), name.end());
    KvAutoData data;
    return DataOfBytes(bytes, data.OutRef()) && KvStringDecode(data, kKvTextEncodingWindows1252, false, r_native);
}

} // namespace

// Types without a name in the format table keep a null string, which typeStringFor then returns.
KvWinRawClipboard::KvWinRawClipboard() {
    for (uint32_t index = 0; index < kKvClipboardTypeCount; index++) {
        const char *name = KvWinClipboardKnownTypeName(index);
        if (name != nullptr)
            KvStringCreateWithCString(name, m_types[index]);
    }
}

KvWinRawClipboard::~KvWinRawClipboard() {
    // The item was built with a reference to this clipboard, so it goes before the type strings
    // are released.
    m_item.reset();
    for (KvStringRef type : m_types)
        if (type != nullptr)
            KvValueRelease(type);
}

uint32_t KvWinRawClipboard::itemCount() {
    return m_item != nullptr ? 1 : 0;
}

KvPlatformClipboardItem *KvWinRawClipboard::itemAt(uint32_t index) {
    return index == 0 ? m_item.get() : nullptr;
}

// Counts as a change: the next syncToPlatform of the OLE clipboard publishes a null object, which
// empties it.
void KvWinRawClipboard::clear() {
    m_changed = true;
    m_external = false;
    m_item.reset();
}

// Gives null while an item exists, so a caller that wants a new one must clear first. The
// clipboard keeps ownership of the item returned.
KvPlatformClipboardItem *KvWinRawClipboard::makeItem() {
    if (m_item != nullptr)
        return nullptr;
    m_item.reset(new (std::nothrow) KvWinClipboardItem(*this));
    if (m_item == nullptr)
        return nullptr;
    m_external = false;
    itemMade(m_item.get());
    return m_item.get();
}

// Takes ownership of a stray item too: one that is not the current item is deleted, and its
// pointer is dead after false. For the current item this only records the change.
bool KvWinRawClipboard::attachItem(KvPlatformClipboardItem *item) {
    if (item == nullptr || item != m_item.get()) {
        delete item;
        return false;
    }
    m_changed = true;
    return true;
}

// Takes over one reference to the object, and releases it itself if no item can be allocated. True
// does not promise an item: an object whose formats cannot be listed leaves the clipboard empty.
bool KvWinRawClipboard::wrapForeign(IDataObject *object) {
    m_item.reset(new (std::nothrow) KvWinClipboardItem(*this, object));
    if (m_item == nullptr) {
        if (object != nullptr)
            object->Release();
        return false;
    }
    m_external = true;
    // An object that cannot list its formats leaves nothing to read; what
    // it holds is the other program's, so nothing is published for it.
    if (!m_item->listForeignFormats()) {
        m_item.reset();
        m_external = false;
    }
    return true;
}

// An object that is already wrapped is left alone, and so is our own item when null is given; null
// drops only foreign contents.
bool KvWinRawClipboard::setDataObject(IDataObject *object) {
    if (m_item != nullptr && m_item->isExternal() && m_item->object() == object)
        return true;
    if (!m_external && object == nullptr)
        return true;
    clear();
    // wrapForeign uses up a reference, and the caller keeps its own.
    if (object != nullptr)
        object->AddRef();
    return wrapForeign(object);
}

// The string stays owned by the clipboard, and lives until its destructor.
KvStringRef KvWinRawClipboard::typeStringFor(KvClipboardKnownType type) {
    return type < kKvClipboardTypeCount ? m_types[type] : nullptr;
}

// Each path goes out native, as the decoder reads it back and as other
// programs expect it.
bool KvWinRawClipboard::encodeFileList(KvStringRef paths, KvDataRef &r_data) {
    std::u16string lines;
    uint32_t length = KvStringGetLength(paths);
    // Using <= lets the last path through even when it is empty. For "a\nb", of length 3, start is
    // 0, then 2, then 4, which ends the loop; an empty string gives one empty path.
    for (uint32_t start = 0; g_systemInterface != nullptr && start <= length;) {
        uint32_t end = start;
        while (end < length && KvStringGetCharAtIndex(paths, end) != '\n')
            end++;
        KvAutoString path, native;
        std::u16string wide;
        // One path that cannot be converted fails the whole list, so no partial list goes out.
        if (!KvStringCopySubstring(paths, KvIndexRange{start, end - start}, path.OutRef()) ||
            !g_systemInterface->pathToNative(path, native.OutRef()) || !KvWinWideOf(native, wide))
            return false;
        if (start != 0)
            lines.push_back(u'\n');
        lines += wide;
        start = end + 1;
    }
    return g_systemInterface != nullptr && DataOfBytes(KvWinEncodeFileList(lines), r_data);
}

bool KvWinRawClipboard::decodeFileList(KvDataRef data, KvStringRef &r_paths) {
    KvWinTransferredFileList list = KvWinDecodeFileList(KvDataGetBytePtr(data), KvDataGetLength(data));
    KvAutoString joined;
    if (g_systemInterface == nullptr || !KvStringCreateMutable(0, joined.OutRef()))
        return false;
    // The reverse of encodeFileList: names become engine paths joined by newlines, with none after
    // the last. A list without names gives an empty string, and one bad name fails the call.
    for (const std::u16string &name : list.names) {
        KvAutoString native, path;
        if (!NativeNameOf(name, list.wide, native.OutRef()) ||
            !g_systemInterface->pathFromNative(native, path.OutRef()) ||
            (KvStringGetLength(joined) != 0 && !KvStringAppendChar(joined, '\n')) || !KvStringAppend(joined, path))
            return false;
    }
    return KvStringCopy(joined, r_paths);
}

bool KvWinRawClipboard::wrapHtml(KvDataRef html, KvDataRef &r_data) {
    return DataOfBytes(KvWinEncodeHtmlFragment(KvDataGetBytePtr(html), KvDataGetLength(html)), r_data);
}

bool KvWinRawClipboard::unwrapHtml(KvDataRef data, KvDataRef &r_html) {
    return DataOfBytes(KvWinDecodeHtml(KvDataGetBytePtr(data), KvDataGetLength(data)), r_html);
}

bool KvWinRawClipboard::bmpToPlatform(KvDataRef bmp, KvDataRef &r_data) {
    return DataOfBytes(KvWinEncodeBmp(KvDataGetBytePtr(bmp), KvDataGetLength(bmp)), r_data);
}

bool KvWinRawClipboard::bmpFromPlatform(KvDataRef data, KvDataRef &r_bmp) {
    std::vector<uint8_t> file;
    return KvWinDecodeBmp(KvDataGetBytePtr(data), KvDataGetLength(data), file) && DataOfBytes(file, r_bmp);
}

// True as well when there is no object to compare, which is why syncFromPlatform tests m_item
// first.
bool KvWinOleClipboard::ownsContents() {
    IDataObject *object = m_item != nullptr ? m_item->object() : nullptr;
    return object == nullptr || OleIsCurrentClipboard(object) == S_OK;
}

// Published while still new, so that ownsContents holds for the item; otherwise the next
// syncFromPlatform would drop it before it is filled.
void KvWinOleClipboard::itemMade(KvWinClipboardItem *item) {
    OleSetClipboard(item->object());
}

bool KvWinOleClipboard::syncToPlatform() {
    if (!m_changed)
        return true;
    // A refused publish stays changed, so the next one tries again.
    if (OleSetClipboard(m_item != nullptr ? m_item->object() : nullptr) != S_OK)
        return false;
    m_changed = false;
    return true;
}

bool KvWinOleClipboard::syncFromPlatform() {
    // Our own item is kept while it is still the current one, instead of being fetched back as a
    // foreign object.
    if (m_item != nullptr && ownsContents())
        return true;
    m_item.reset();
    m_external = false;
    IDataObject *object = nullptr;
    if (OleGetClipboard(&object) != S_OK || object == nullptr)
        return false;
    // The reference from OleGetClipboard passes to wrapForeign, so there is no Release here.
    return wrapForeign(object);
}

// Makes OLE render the published data into the clipboard, where it outlives this process.
bool KvWinOleClipboard::flushToPlatform() {
    return OleFlushClipboard() == S_OK;
}

// The caller owns the result, which is null for an unknown kind or when memory runs out.
KvPlatformClipboard *KvPlatformClipboardCreate(uint32_t kind) {
    switch (kind) {
    case 0:
        return new (std::nothrow) KvWinOleClipboard();
    case 1:
    case 2:
        return new (std::nothrow) KvWinLocalClipboard();
    default:
        return nullptr;
    }
}
