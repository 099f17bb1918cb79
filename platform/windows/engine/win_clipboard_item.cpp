/*
 * Keeps a clipboard item as a list of representations, either added by our program or listed by
 * another program's data object. Our own data goes both into that list and into a local data
 * object, and some types bring a companion format with them. Foreign formats are only listed at
 * first: the bytes are fetched when a representation is asked for its data, copied out of global
 * memory or a stream, and then kept. Foreign representations borrow the item's object pointer, so
 * they must not outlive the item.
 */
#include "platform/windows/engine/win_clipboard_item.h"

#include <cstring>

#include "engine/media/image_import.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_clipboard.h"
#include "platform/windows/engine/win_clipboard_formats.h"
#include "platform/windows/engine/win_clipboard_transfer.h"
#include "platform/windows/engine/win_data_object.h"
#include "platform/windows/engine/win_system.h"

namespace {

constexpr DWORD kStreamChunk = 65536;

bool Failed(HRESULT result) {
    return result < 0;
}

// A stream's bytes from its start, only when all of its size is read.
bool ReadStream(IStream *stream, std::vector<uint8_t> &r_bytes) {
    STATSTG stat{};
    if (stream == nullptr || Failed(stream->Seek(0, STREAM_SEEK_SET, nullptr)) ||
        Failed(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize > UINT32_MAX)
        return false;
    // Grown as bytes arrive: the size is the other program's claim. A
    // read that gives nothing ends it.
    r_bytes.clear();
    // A size of 100000 asks for 65536 bytes and then 34464. A short read only makes the next round
    // ask again from where it stopped.
    while (r_bytes.size() < stat.cbSize) {
        size_t have = r_bytes.size();
        DWORD want = DWORD(stat.cbSize - have < kStreamChunk ? stat.cbSize - have : kStreamChunk);
        r_bytes.resize(have + want);
        DWORD read = 0;
        // A count above what was asked for would make the resize below present bytes the stream
        // never wrote.
        if (Failed(stream->Read(r_bytes.data() + have, want, &read)) || read > want)
            return false;
        r_bytes.resize(have + read);
        if (read == 0)
            break;
    }
    // Ending early on an empty read leaves fewer bytes than the stated size, so a truncated stream
    // counts as a failure.
    return r_bytes.size() == stat.cbSize;
}

// Copies the bytes out, so the caller can release the medium straight afterwards. Media other than
// global memory and streams are refused.
bool ReadMedium(const STGMEDIUM &medium, std::vector<uint8_t> &r_bytes) {
    if (medium.tymed == TYMED_HGLOBAL) {
        size_t size = GlobalSize(medium.hGlobal);
        const uint8_t *bytes = static_cast<const uint8_t *>(GlobalLock(medium.hGlobal));
        if (bytes == nullptr || size > UINT32_MAX) {
            if (bytes != nullptr)
                GlobalUnlock(medium.hGlobal);
            return false;
        }
        r_bytes.assign(bytes, bytes + size);
        GlobalUnlock(medium.hGlobal);
        return true;
    }
    if (medium.tymed == TYMED_ISTREAM)
        return ReadStream(medium.pstm, r_bytes);
    return false;
}

// Text comes with its terminator, which the engine's text has not.
void DropTerminator(CLIPFORMAT format, std::vector<uint8_t> &x_bytes) {
    // Removes one terminator at most: the UTF-16 bytes 41 00 00 00 become 41 00. Other formats
    // keep their trailing zeros, which may be data.
    if (format == CF_UNICODETEXT && x_bytes.size() >= 2 && x_bytes[x_bytes.size() - 1] == 0 &&
        x_bytes[x_bytes.size() - 2] == 0)
        x_bytes.resize(x_bytes.size() - 2);
    else if ((format == CF_TEXT || format == CF_OEMTEXT) && !x_bytes.empty() && x_bytes.back() == 0)
        x_bytes.pop_back();
}

UINT FormatOf(KvStringRef type) {
    std::u16string wide;
    return KvWinWideOf(type, wide) ? KvWinClipboardFormatFromName(wide) : 0;
}

bool DataOfBytes(const std::vector<uint8_t> &bytes, KvDataRef &r_data) {
    return KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), r_data);
}

// Writes the number low byte first whatever the host's order: 1033 becomes 09 04 00 00.
bool DataOfNumber(uint32_t value, KvDataRef &r_data) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return KvDataCreateWithBytes(bytes, 4, r_data);
}

} // namespace

// m_read starts true and there is no object, so data() only ever hands out what was given here.
KvWinClipboardItemRep::KvWinClipboardItemRep(KvStringRef type, KvDataRef data)
    : m_type(static_cast<KvStringRef>(KvValueRetain(type))), m_data(static_cast<KvDataRef>(KvValueRetain(data))),
      m_read(true) {}

// The object gets no reference of its own here; the item that owns this representation holds it.
KvWinClipboardItemRep::KvWinClipboardItemRep(IDataObject *object, const FORMATETC &format)
    : m_object(object), m_format(format) {}

KvWinClipboardItemRep::~KvWinClipboardItemRep() {
    if (m_type != nullptr)
        KvValueRelease(m_type);
    if (m_data != nullptr)
        KvValueRelease(m_data);
}

// A foreign format's name is looked up on the first call and kept, with the empty string standing
// in when there is none. The result is borrowed, unlike that of data(), which carries a reference
// for the caller.
KvStringRef KvWinClipboardItemRep::typeString() {
    if (m_type == nullptr) {
        std::u16string name;
        if (!KvWinClipboardNameFromFormat(m_format.cfFormat, name) || !KvWinStringOf(name, m_type))
            m_type = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    }
    return m_type;
}

// m_read is set only once the bytes are held, so a failed fetch gives null and the next call tries
// again. The caller releases what it gets.
KvDataRef KvWinClipboardItemRep::data() {
    if (!m_read && m_object != nullptr) {
        FORMATETC format = m_format;
        STGMEDIUM medium{};
        std::vector<uint8_t> bytes;
        if (!Failed(m_object->GetData(&format, &medium))) {
            bool whole = ReadMedium(medium, bytes);
            // Needed whether or not the read succeeded, since a successful GetData leaves the
            // medium to us.
            ReleaseStgMedium(&medium);
            if (whole) {
                DropTerminator(m_format.cfFormat, bytes);
                m_read = DataOfBytes(bytes, m_data);
            }
        }
    }
    return m_data != nullptr ? static_cast<KvDataRef>(KvValueRetain(m_data)) : nullptr;
}

// The new data is retained before the old is released, so passing the data already held does not
// destroy it.
void KvWinClipboardItemRep::replaceData(KvDataRef data) {
    KvDataRef old = m_data;
    m_data = static_cast<KvDataRef>(KvValueRetain(data));
    if (old != nullptr)
        KvValueRelease(old);
}

KvWinClipboardItem::KvWinClipboardItem(KvWinRawClipboard &owner)
    : m_owner(owner), m_external(false), m_local(new KvWinDataObject()) {}

KvWinClipboardItem::KvWinClipboardItem(KvWinRawClipboard &owner, IDataObject *foreign)
    : m_owner(owner), m_external(true), m_foreign(foreign) {}

// The representations go first because foreign ones point at the object released below.
KvWinClipboardItem::~KvWinClipboardItem() {
    m_reps.clear();
    if (m_local != nullptr)
        m_local->Release();
    if (m_foreign != nullptr)
        m_foreign->Release();
}

IDataObject *KvWinClipboardItem::object() const {
    return m_local != nullptr ? static_cast<IDataObject *>(m_local) : m_foreign;
}

// Appends without clearing, so a second call would list each format twice. With no foreign object
// the list stays empty and that counts as success.
bool KvWinClipboardItem::listForeignFormats() {
    if (m_foreign == nullptr)
        return true;
    IEnumFORMATETC *formats = nullptr;
    if (Failed(m_foreign->EnumFormatEtc(DATADIR_GET, &formats)) || formats == nullptr)
        return false;
    FORMATETC format;
    DWORD fetched = 0;
    while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1)
        m_reps.push_back(std::make_unique<KvWinClipboardItemRep>(m_foreign, format));
    formats->Release();
    return true;
}

KvPlatformClipboardRepresentation *KvWinClipboardItem::representationAt(uint32_t index) {
    return index < m_reps.size() ? m_reps[index].get() : nullptr;
}

// The checks come before markChanged, so a refused call neither marks the clipboard nor touches
// the list.
bool KvWinClipboardItem::addOne(KvStringRef type, KvDataRef data) {
    std::u16string wide;
    if (m_external || m_local == nullptr || type == nullptr || data == nullptr || !KvWinWideOf(type, wide))
        return false;
    m_owner.markChanged();
    bool replaced = false;
    for (auto &rep : m_reps) {
        // Types match without regard to case, so adding "png" after "PNG" replaces the data and
        // keeps the first spelling.
        if (KvStringIsEqualTo(rep->typeString(), type, kKvCompareCaseless)) {
            rep->replaceData(data);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_reps.push_back(std::make_unique<KvWinClipboardItemRep>(type, data));
    return m_local->store(wide, data);
}

bool KvWinClipboardItem::hasNamed(const char *type) {
    for (auto &rep : m_reps)
        if (KvStringIsEqualToCString(rep->typeString(), type, kKvCompareCaseless))
            return true;
    return false;
}

bool KvWinClipboardItem::addNamed(const char *type, KvDataRef data) {
    KvAutoString name;
    return KvStringCreateWithCString(type, name.OutRef()) && addOne(name, data);
}

// Programs that take only bitmaps get one made from the picture.
bool KvWinClipboardItem::addBitmapOfPicture(KvDataRef data) {
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    if (!KvImageDecodeFramesFromBytes(KvDataGetBytePtr(data), KvDataGetLength(data), frames, count))
        return false;
    bool added = false;
    // Only the first frame is used, so an animated picture gives a still bitmap.
    if (count != 0 && frames[0].image != nullptr) {
        const KvImageBitmap *image = frames[0].image;
        KvAutoData bitmap;
        // The pixels are copied into the new block here, before the frames that own them are
        // freed.
        added = DataOfBytes(KvWinDibV5FromPixels(image->width, image->height, image->stride, image->data),
                            bitmap.OutRef()) &&
                addNamed("CF_DIBV5", bitmap);
    }
    KvImageFramesFree(frames, count);
    return added;
}

// Companions go through addNamed and addOne, not back through this method, so one addition cannot
// set off a chain of others.
bool KvWinClipboardItem::addRepresentation(KvStringRef type, KvDataRef data) {
    if (!addOne(type, data))
        return false;
    UINT format = FormatOf(type);
    // Windows uses the locale to convert between narrow and wide text. One that is already present
    // is kept.
    if (format == CF_TEXT && !hasNamed("CF_LOCALE")) {
        KvAutoData locale;
        return DataOfNumber(1033, locale.OutRef()) && addNamed("CF_LOCALE", locale);
    }
    // A program pasting files reads this format to choose between copying and moving them.
    if (format == CF_HDROP && !hasNamed("Preferred DropEffect")) {
        KvAutoData effect;
        return DataOfNumber(1, effect.OutRef()) && addNamed("Preferred DropEffect", effect);
    }
    std::u16string name;
    // Going from the id back to a name settles the spelling, so the comparison can be exact even
    // if the caller wrote a table name in another case.
    if (KvWinClipboardNameFromFormat(format, name) && (name == u"PNG" || name == u"GIF" || name == u"JFIF"))
        return addBitmapOfPicture(data);
    return true;
}
