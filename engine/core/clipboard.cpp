/*
 * Moves data between the engine and a platform clipboard through nested locks, a change flag and
 * one private value kept in the process. A put takes the lock, which pulls the platform's contents
 * at the outermost level, clears items that came from outside, adds representations, marks the
 * clipboard changed and unlocks, which pushes. Fetches lock in the same way, then find a
 * representation by the platform's type string. Inner locks neither pull nor push, so methods can
 * call one another within a single exchange. The drag board differs: it holds a standing lock from
 * creation on.
 */
#include "engine/core/clipboard.h"

#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

KvClipboard *g_clipboard = nullptr;
KvClipboard *g_selectionClipboard = nullptr;
KvClipboard *g_dragboard = nullptr;

namespace {

// The text types in the order they are written and read, with their
// encodings.
const struct {
    KvClipboardKnownType type;
    KvTextEncoding encoding;
} kTextTypes[] = {
    {kKvClipboardTypeUtf8Text, kKvTextEncodingUTF8},
    {kKvClipboardTypeUtf16Text, kKvTextEncodingUTF16},
    {kKvClipboardTypeIsoLatin1Text, kKvTextEncodingISO8859_1},
    {kKvClipboardTypeMacRomanText, kKvTextEncodingMacRoman},
    {kKvClipboardTypeWindows1252Text, kKvTextEncodingWindows1252},
};

// The length is tested first, so memcmp does not read past the end of short data.
bool BeginsWith(KvDataRef data, const uint8_t *bytes, uint32_t count) {
    return KvDataGetLength(data) >= count && memcmp(KvDataGetBytePtr(data), bytes, count) == 0;
}

bool IsPng(KvDataRef data) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return BeginsWith(data, kSignature, sizeof kSignature);
}

bool IsGif(KvDataRef data) {
    static const uint8_t k87[] = {'G', 'I', 'F', '8', '7', 'a'};
    static const uint8_t k89[] = {'G', 'I', 'F', '8', '9', 'a'};
    return BeginsWith(data, k87, sizeof k87) || BeginsWith(data, k89, sizeof k89);
}

// No byte is read until the length test has passed. FF D8 FF counts only when DB or E0 follows as
// the fourth byte.
bool IsJpeg(KvDataRef data) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    return KvDataGetLength(data) > 8 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
           (bytes[3] == 0xDB || bytes[3] == 0xE0);
}

bool IsBmp(KvDataRef data) {
    static const uint8_t kSignature[] = {'B', 'M'};
    return BeginsWith(data, kSignature, sizeof kSignature);
}

// The size of a BMP file's info header, after the 14-byte file header.
uint32_t BmpHeaderSize(KvDataRef data) {
    // 18 is the 14-byte file header plus the four bytes of the size field. Shorter data gives 0,
    // which putBmp takes as a plain bitmap.
    if (KvDataGetLength(data) < 18)
        return 0;
    const uint8_t *bytes = KvDataGetBytePtr(data) + 14;
    // The field is little-endian: 7C 00 00 00 gives 124. Each byte is widened before its shift, so
    // a high top byte does not run into the sign bit of an int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Holds the clipboard locked for a scope.
class LockScope {
public:
    explicit LockScope(KvClipboard &clipboard) : m_clipboard(clipboard), m_locked(clipboard.lock()) {}
    // Unlocks even when the pull failed, because lock() raises the count either way. The result of
    // a push made here is dropped.
    ~LockScope() { m_clipboard.unlock(); }
    bool locked() const { return m_locked; }

private:
    KvClipboard &m_clipboard;
    bool m_locked;
};

} // namespace

bool KvPlatformClipboardItem::hasRepresentationOfType(KvStringRef type) {
    return fetchRepresentationOfType(type) != nullptr;
}

KvPlatformClipboardRepresentation *KvPlatformClipboardItem::fetchRepresentationOfType(KvStringRef type) {
    // Callers may pass on what typeStringFor returned, which is null for a type the platform does
    // not have; that counts as not found.
    if (type == nullptr)
        return nullptr;
    uint32_t count = representationCount();
    for (uint32_t index = 0; index < count; ++index) {
        KvPlatformClipboardRepresentation *rep = representationAt(index);
        if (rep != nullptr && KvStringIsEqualTo(rep->typeString(), type, kKvCompareExact))
            return rep;
    }
    return nullptr;
}

// The default conversion hands back the same object with an extra reference, so the caller
// releases the result just as it would a newly made bitmap.
bool KvPlatformClipboard::bmpToPlatform(KvDataRef bmp, KvDataRef &r_data) {
    r_data = KvDataRef(KvValueRetain(bmp));
    return true;
}

bool KvPlatformClipboard::bmpFromPlatform(KvDataRef data, KvDataRef &r_bmp) {
    r_bmp = KvDataRef(KvValueRetain(data));
    return true;
}

KvClipboard::KvClipboard(KvPlatformClipboard *platform, bool dragBoard)
    : m_platform(platform), m_privateValue(nullptr), m_lockCount(0), m_dirty(false), m_dragBoard(dragBoard) {}

// Does not push or flush: changes still pending are lost unless the owner writes them out first,
// as KvClipboardsDestroy does with its flush.
KvClipboard::~KvClipboard() {
    dropPrivateValue();
    delete m_platform;
}

// The private value belongs to the contents this process wrote. Once another application has
// written, it is stale and is dropped before the pull. The drag board keeps its value whoever owns
// the contents.
bool KvClipboard::syncFromPlatform() {
    if (!m_dragBoard && !m_platform->ownsContents())
        dropPrivateValue();
    return m_platform->syncFromPlatform();
}

// Only the step from 0 to 1 pulls, so contents stay stable for nested calls, and skipPull has no
// effect on an inner lock.
bool KvClipboard::lock(bool skipPull) {
    m_lockCount += 1;
    if (m_lockCount == 1 && !skipPull)
        return syncFromPlatform();
    return true;
}

bool KvClipboard::unlock() {
    // A surplus unlock is harmless: without this test the unsigned count would wrap and the
    // clipboard would seem locked for good.
    if (m_lockCount == 0)
        return true;
    m_lockCount -= 1;
    if (m_lockCount == 0 && m_dirty) {
        // The flag is cleared before the write, so a failed write is reported once and another
        // push needs a new change or a forced sync.
        m_dirty = false;
        return m_platform->syncToPlatform();
    }
    return true;
}

// Ignores the lock count, so contents can be pushed in the middle of a lock. Clearing the flag
// keeps the outermost unlock from writing the same contents again.
bool KvClipboard::syncToPlatform(bool force) {
    if (!m_dirty && !force)
        return true;
    m_dirty = false;
    return m_platform->syncToPlatform();
}

// The platform is cleared after lock(), since a pull made by the lock would bring the old items
// back. Inside an outer lock nothing is pushed yet; called unlocked, the empty state is published
// at once.
bool KvClipboard::clear() {
    dropPrivateValue();
    lock();
    m_platform->clear();
    m_dirty = true;
    return unlock();
}

// Unlike clear(), this takes no lock, keeps the private value and leaves m_dirty alone, so it does
// not cause a push by itself.
void KvClipboard::dropForeignContents() {
    if (m_platform->holdsForeignContents())
        m_platform->clear();
}

// A private value counts as content even when the platform has no items. No lock is taken, so the
// answer reflects the last pull.
bool KvClipboard::isEmpty() { return m_platform->itemCount() == 0 && m_privateValue == nullptr; }

void KvClipboard::dropPrivateValue() {
    if (m_privateValue != nullptr)
        KvValueRelease(m_privateValue);
    m_privateValue = nullptr;
}

KvPlatformClipboardItem *KvClipboard::writableItem() {
    KvPlatformClipboardItem *item = m_platform->itemAt(0);
    if (item != nullptr)
        return item;
    item = m_platform->makeItem();
    // attachItem takes the item over even when it refuses, so it must not be deleted here.
    if (item == nullptr || !m_platform->attachItem(item))
        return nullptr;
    // Asks the platform for the item again instead of using the pointer that was given away.
    return m_platform->itemAt(0);
}

// Put steps 1 and 2: the lock is taken and foreign data goes first.
bool KvClipboard::beginPut() {
    // Foreign contents can be judged only after this lock has pulled. The lock is still held on
    // return, so each caller must unlock exactly once on every path.
    lock();
    if (m_platform->holdsForeignContents()) {
        dropPrivateValue();
        clear();
    }
    return true;
}

bool KvClipboard::putSingle(KvClipboardKnownType type, KvDataRef data) {
    beginPut();
    KvPlatformClipboardItem *item = writableItem();
    bool done = false;
    if (item != nullptr) {
        // Set as soon as there is an item, because writableItem may have just attached a new one.
        // The result tells whether the representation was stored; the outcome of the push in
        // unlock() is not part of it.
        m_dirty = true;
        KvStringRef typeString = m_platform->typeStringFor(type);
        done = typeString != nullptr && item->addRepresentation(typeString, data);
    }
    unlock();
    return done;
}

// Stores the text once for each encoding the platform names and skips the others. The first
// failure stops the loop, and representations added before it stay in the item.
bool KvClipboard::putTextInItem(KvPlatformClipboardItem *item, KvStringRef text) {
    for (const auto &entry : kTextTypes) {
        KvStringRef typeString = m_platform->typeStringFor(entry.type);
        if (typeString == nullptr)
            continue;
        KvAutoData data;
        if (!KvStringEncode(text, entry.encoding, false, data.OutRef()) ||
            !item->addRepresentation(typeString, data))
            return false;
    }
    return true;
}

bool KvClipboard::putText(KvStringRef text) {
    beginPut();
    // Styled forms left from an earlier put would no longer match the new text, so they go first.
    // This has to happen before writableItem, since clearing removes the items.
    if (containsStyledTextLike())
        m_platform->clear();
    KvPlatformClipboardItem *item = writableItem();
    bool done = false;
    if (item != nullptr) {
        m_dirty = true;
        done = putTextInItem(item, text);
    }
    unlock();
    return done;
}

// A single-item platform gets the whole list as one representation; elsewhere each path gets its
// own item with a file URL. Either way the list is also added to item 0 as plain text, unless text
// was there already.
bool KvClipboard::putFileList(KvStringRef paths) {
    beginPut();
    bool done = false;
    if (m_platform->maxItemCount() < 2) {
        KvPlatformClipboardItem *item = writableItem();
        KvStringRef type = m_platform->typeStringFor(kKvClipboardTypeFileList);
        KvAutoData data;
        if (item != nullptr && type != nullptr && m_platform->encodeFileList(paths, data.OutRef())) {
            m_dirty = true;
            // Must be asked before putTextInItem runs. Text put earlier under the same ownership
            // is kept rather than replaced by the paths.
            bool hadText = containsText();
            done = item->addRepresentation(type, data) && (hadText || putTextInItem(item, paths));
        }
        unlock();
        return done;
    }
    KvStringRef type = m_platform->typeStringFor(kKvClipboardTypeFileUrl);
    bool hadText = containsText();
    done = type != nullptr;
    uint32_t length = KvStringGetLength(paths);
    uint32_t start = 0, index = 0;
    m_dirty = true;
    // Cuts the list at line feeds: "a\nbc" has length 4, so item 0 gets characters 0 to 1
    // exclusive and item 1 gets 2 to 4; start then becomes 5 and the loop ends. The test is <= so
    // that an empty last piece is still seen and judged below.
    while (done && start <= length) {
        uint32_t end = start;
        while (end < length && KvStringGetCharAtIndex(paths, end) != '\n')
            end += 1;
        // A trailing line feed adds no item: for "a\n" the second pass has start and end both at
        // 2. An entirely empty list still makes one pass, because index is 0.
        if (end == start && end == length && index > 0)
            break;
        KvAutoString path;
        // Items already present are reused by position, so a URL can join a representation of
        // another type in the same item.
        KvPlatformClipboardItem *item = m_platform->itemAt(index);
        if (item == nullptr) {
            item = m_platform->makeItem();
            if (item == nullptr || !m_platform->attachItem(item)) {
                done = false;
                break;
            }
            item = m_platform->itemAt(index);
        }
        KvAutoData data;
        done = item != nullptr && KvStringCopySubstring(paths, KvIndexRange{start, end - start}, path.OutRef()) &&
               m_platform->encodeFileList(path, data.OutRef()) && item->addRepresentation(type, data);
        index += 1;
        start = end + 1;
    }
    if (done && !hadText) {
        KvPlatformClipboardItem *first = m_platform->itemAt(0);
        done = first != nullptr && putTextInItem(first, paths);
    }
    unlock();
    return done;
}

// These wrappers store the bytes as given, without comparing them with the format; only putImage
// looks at signatures.
bool KvClipboard::putObjects(KvDataRef pickle) { return putSingle(kKvClipboardTypeObjects, pickle); }
bool KvClipboard::putRtf(KvDataRef data) { return putSingle(kKvClipboardTypeRtf, data); }
bool KvClipboard::putPng(KvDataRef data) { return putSingle(kKvClipboardTypePng, data); }
bool KvClipboard::putGif(KvDataRef data) { return putSingle(kKvClipboardTypeGif, data); }
bool KvClipboard::putJpeg(KvDataRef data) { return putSingle(kKvClipboardTypeJpeg, data); }
bool KvClipboard::putWindowsMetafile(KvDataRef data) { return putSingle(kKvClipboardTypeWindowsMetafile, data); }
bool KvClipboard::putWindowsEnhancedMetafile(KvDataRef data) {
    return putSingle(kKvClipboardTypeWindowsEnhancedMetafile, data);
}

// A header shorter than version 5's is no version-5 bitmap.
bool KvClipboard::putBmp(KvDataRef data) {
    // A 40-byte header gives the plain type and a 124-byte one the version-5 type. The type and
    // the conversion are both checked before putSingle, so a refusal here leaves the clipboard
    // unchanged.
    KvClipboardKnownType type = BmpHeaderSize(data) < 124 ? kKvClipboardTypeDib : kKvClipboardTypeDibV5;
    if (m_platform->typeStringFor(type) == nullptr)
        return false;
    KvAutoData bitmap;
    return m_platform->bmpToPlatform(data, bitmap.OutRef()) && KvDataGetLength(bitmap) != 0 &&
           putSingle(type, bitmap);
}

// The four signatures differ in their first byte, so at most one can match and the order of the
// tests does not matter.
bool KvClipboard::putImage(KvDataRef data) {
    if (IsPng(data))
        return putPng(data);
    if (IsGif(data))
        return putGif(data);
    if (IsJpeg(data))
        return putJpeg(data);
    if (IsBmp(data))
        return putBmp(data);
    return false;
}

bool KvClipboard::setPrivateValue(KvValueRef value) {
    lock();
    if (m_platform->holdsForeignContents()) {
        dropPrivateValue();
        clear();
    }
    KvValueRef old = m_privateValue;
    // The new value is retained before the old one is released, so setting the value already held
    // cannot free it in between.
    m_privateValue = KvValueRetain(value);
    if (old != nullptr)
        KvValueRelease(old);
    bool done = true;
    // With no items a bare one is attached and marked for pushing, so the platform has something
    // to publish for this value. The value itself is never handed to the platform.
    if (m_platform->itemCount() == 0) {
        KvPlatformClipboardItem *item = m_platform->makeItem();
        done = item != nullptr && m_platform->attachItem(item);
        m_dirty = true;
    }
    unlock();
    return done;
}

bool KvClipboard::fetchPrivateValue(KvValueRef &r_value) {
    // The lock comes before the test because its pull may drop a value made stale by another
    // application. On success the caller owns a reference.
    LockScope scope(*this);
    if (m_privateValue == nullptr)
        return false;
    r_value = KvValueRetain(m_privateValue);
    return true;
}

// Looks only at item 0 and takes no lock, so a caller that needs current contents must hold one.
bool KvClipboard::hasType(KvClipboardKnownType type) {
    KvStringRef typeString = m_platform->typeStringFor(type);
    KvPlatformClipboardItem *item = m_platform->itemAt(0);
    return typeString != nullptr && item != nullptr && item->hasRepresentationOfType(typeString);
}

bool KvClipboard::containsText() {
    LockScope scope(*this);
    for (const auto &entry : kTextTypes)
        if (hasType(entry.type))
            return true;
    return false;
}

bool KvClipboard::containsFileList() { return hasType(kKvClipboardTypeFileUrl) || hasType(kKvClipboardTypeFileList); }

bool KvClipboard::containsObjects() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeObjects);
}

bool KvClipboard::containsRtf() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeRtf);
}

bool KvClipboard::containsHtml() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeHtml);
}

bool KvClipboard::containsStyledText() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeStyledText);
}

bool KvClipboard::containsPng() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypePng);
}

bool KvClipboard::containsGif() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeGif);
}

bool KvClipboard::containsJpeg() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeJpeg);
}

bool KvClipboard::containsBmp() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeDib) || hasType(kKvClipboardTypeDibV5);
}

bool KvClipboard::containsWindowsMetafile() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeWindowsMetafile);
}

bool KvClipboard::containsWindowsEnhancedMetafile() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypeWindowsEnhancedMetafile);
}

// containsBmp locks again, but that is a nested lock, so all four tests see the same contents.
bool KvClipboard::containsImage() {
    LockScope scope(*this);
    return hasType(kKvClipboardTypePng) || hasType(kKvClipboardTypeGif) || hasType(kKvClipboardTypeJpeg) ||
           containsBmp();
}

// Each call locks by itself; a caller that wants one consistent answer should already hold the
// lock, as putText does.
bool KvClipboard::containsStyledTextLike() { return containsStyledText() || containsRtf() || containsHtml(); }

bool KvClipboard::containsTextLike() { return containsText() || containsStyledTextLike() || containsFileList(); }

// Succeeds only with actual data: a representation that is present but unreadable gives false. The
// caller owns the reference returned.
bool KvClipboard::fetchRepresentation(KvClipboardKnownType type, KvDataRef &r_data) {
    LockScope scope(*this);
    KvStringRef typeString = m_platform->typeStringFor(type);
    KvPlatformClipboardItem *item = m_platform->itemAt(0);
    KvPlatformClipboardRepresentation *rep = item != nullptr ? item->fetchRepresentationOfType(typeString) : nullptr;
    if (rep == nullptr)
        return false;
    r_data = rep->data();
    return r_data != nullptr;
}

bool KvClipboard::fetchText(KvStringRef &r_text) {
    LockScope scope(*this);
    KvPlatformClipboardItem *item = m_platform->itemAt(0);
    if (item == nullptr)
        return false;
    // The first type whose data can be read decides. If its bytes cannot be decoded the fetch
    // fails, without trying a later encoding or the file list.
    for (const auto &entry : kTextTypes) {
        KvAutoData data;
        if (!hasType(entry.type) || !fetchRepresentation(entry.type, data.OutRef()))
            continue;
        KvAutoString decoded;
        if (!KvStringDecode(data, entry.encoding, false, decoded.OutRef()))
            return false;
        return KvStringNormalizeLineEndings(decoded, kKvLineEndingLF,
                                            kKvLineEndingOptionParagraphSeparators |
                                                kKvLineEndingOptionLineSeparators,
                                            r_text, nullptr);
    }
    return fetchFileList(r_text);
}

// Joins the paths with line feeds and none at the end, the form putFileList takes. On multi-item
// platforms every item must hold a readable file URL; one that does not fails the whole fetch.
// With no items the result is an empty list.
bool KvClipboard::fetchFileList(KvStringRef &r_paths) {
    LockScope scope(*this);
    if (m_platform->maxItemCount() < 2) {
        KvAutoData data;
        return fetchRepresentation(kKvClipboardTypeFileList, data.OutRef()) &&
               m_platform->decodeFileList(data, r_paths);
    }
    KvStringRef type = m_platform->typeStringFor(kKvClipboardTypeFileUrl);
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    uint32_t count = m_platform->itemCount();
    for (uint32_t index = 0; index < count; ++index) {
        KvPlatformClipboardItem *item = m_platform->itemAt(index);
        KvPlatformClipboardRepresentation *rep = item != nullptr ? item->fetchRepresentationOfType(type) : nullptr;
        if (rep == nullptr)
            return false;
        KvAutoData data(rep->data());
        KvAutoString path;
        if (data.Get() == nullptr || !m_platform->decodeFileList(data, path.OutRef()))
            return false;
        if ((index > 0 && !KvStringAppendChar(list, '\n')) || !KvStringAppend(list, path))
            return false;
    }
    return KvStringCopy(list, r_paths);
}

bool KvClipboard::fetchObjects(KvDataRef &r_pickle) { return fetchRepresentation(kKvClipboardTypeObjects, r_pickle); }
bool KvClipboard::fetchRtf(KvDataRef &r_data) { return fetchRepresentation(kKvClipboardTypeRtf, r_data); }
bool KvClipboard::fetchPng(KvDataRef &r_data) { return fetchRepresentation(kKvClipboardTypePng, r_data); }
bool KvClipboard::fetchGif(KvDataRef &r_data) { return fetchRepresentation(kKvClipboardTypeGif, r_data); }
bool KvClipboard::fetchJpeg(KvDataRef &r_data) { return fetchRepresentation(kKvClipboardTypeJpeg, r_data); }

bool KvClipboard::fetchWindowsMetafile(KvDataRef &r_data) {
    return fetchRepresentation(kKvClipboardTypeWindowsMetafile, r_data);
}
bool KvClipboard::fetchWindowsEnhancedMetafile(KvDataRef &r_data) {
    return fetchRepresentation(kKvClipboardTypeWindowsEnhancedMetafile, r_data);
}

// The version-5 form is preferred; the plain one is read only when that is absent or unreadable.
bool KvClipboard::fetchBmp(KvDataRef &r_data) {
    LockScope scope(*this);
    KvAutoData bitmap;
    if (!fetchRepresentation(kKvClipboardTypeDibV5, bitmap.OutRef()) &&
        !fetchRepresentation(kKvClipboardTypeDib, bitmap.OutRef()))
        return false;
    return m_platform->bmpFromPlatform(bitmap, r_data);
}

bool KvClipboard::fetchImage(KvDataRef &r_data) {
    // Holds one lock over all the attempts, so they read the same contents instead of pulling anew
    // for each format.
    LockScope scope(*this);
    return fetchPng(r_data) || fetchJpeg(r_data) || fetchGif(r_data) || fetchBmp(r_data);
}

bool KvClipboardsCreate(void) {
    KvPlatformClipboard *system = KvPlatformClipboardCreate(0);
    KvPlatformClipboard *selection = KvPlatformClipboardCreate(1);
    KvPlatformClipboard *drag = KvPlatformClipboardCreate(2);
    // All three or none: if one is lacking, the others are deleted and the globals stay null. That
    // is not an error, so users of the globals must allow for null.
    if (system == nullptr || selection == nullptr || drag == nullptr) {
        delete system;
        delete selection;
        delete drag;
        return true;
    }
    g_clipboard = new KvClipboard(system, false);
    g_selectionClipboard = new KvClipboard(selection, false);
    g_dragboard = new KvClipboard(drag, true);
    // The drag board starts locked and empty.
    g_dragboard->lock(true);
    // Runs under the standing lock, so it neither pulls nor pushes. The change stays pending until
    // that lock is released or syncToPlatform is called.
    g_dragboard->clear();
    return true;
}

void KvClipboardsDestroy(void) {
    // Walks the addresses of the globals, so that each pointer itself is reset and a second call
    // does nothing.
    for (KvClipboard **slot : {&g_clipboard, &g_selectionClipboard, &g_dragboard}) {
        // The flush must come before the delete, which also destroys the platform clipboard.
        if (*slot != nullptr)
            (*slot)->flushToPlatform();
        delete *slot;
        *slot = nullptr;
    }
}
