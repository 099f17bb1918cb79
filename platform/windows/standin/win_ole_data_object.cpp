// Another program's data object and the streams it hands out.
#include "platform/windows/standin/win_ole_data_object.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A stream over bytes, reading as the entry says.
class MemoryStream final : public KvComObject<IStream, IID_IStream> {
  public:
    // Copies the entry, so the stream stays valid after its data object is gone.
    explicit MemoryStream(const KvStandinTransferEntry &entry) : m_entry(entry) {}

    // Gives at most readChunk bytes a call when that is set. With 10 bytes and a chunk of 4, reads
    // of 10 give 4 and S_FALSE, 4 and S_FALSE, then 2 and S_OK. With stopsShort the same 10 bytes
    // end after 5, although Stat still reports 10 unless the entry claims another size.
    HRESULT Read(void *buffer, DWORD count, DWORD *r_read) override {
        size_t end = m_entry.stopsShort ? m_entry.bytes.size() / 2 : m_entry.bytes.size();
        // Seek may place the position past the end; the test keeps the subtraction from wrapping.
        size_t left = m_position < end ? end - m_position : 0;
        size_t take = std::min<size_t>(count, left);
        if (m_entry.readChunk != 0)
            take = std::min<size_t>(take, m_entry.readChunk);
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (take != 0)
            memcpy(buffer, m_entry.bytes.data() + m_position, take);
        m_position += take;
        if (r_read != nullptr)
            *r_read = DWORD(take);
        // More follows while a chunk stopped short of the end.
        return m_position < end && take == m_entry.readChunk ? S_FALSE : S_OK;
    }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG *r_position) override {
        LONGLONG base = origin == STREAM_SEEK_SET ? 0
                        : origin == STREAM_SEEK_CUR ? LONGLONG(m_position)
                                                    : LONGLONG(m_entry.bytes.size());
        // A target before the start is refused and leaves the position as it was. A target past
        // the end is accepted, and reads from there give nothing.
        if (base + move < 0)
            return E_INVALIDARG;
        m_position = size_t(base + move);
        if (r_position != nullptr)
            *r_position = m_position;
        return S_OK;
    }
    HRESULT Stat(STATSTG *r_stat, DWORD) override {
        if (r_stat == nullptr)
            return E_POINTER;
        *r_stat = STATSTG{};
        // The claimed size can differ from the real one, so a reader that relies on it gets fewer
        // or more bytes than announced. The name stays null whatever the flags ask.
        r_stat->cbSize = m_entry.claimsSize ? m_entry.claimedSize : m_entry.bytes.size();
        return S_OK;
    }

  private:
    ~MemoryStream() = default;
    KvStandinTransferEntry m_entry;
    size_t m_position = 0;
};

// Lists the object's formats, each as the entry offers it.
class EntryEnumerator final : public KvComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
  public:
    // The reference keeps the object alive while the enumerator reads its entries in place; the
    // destructor gives it back.
    EntryEnumerator(KvStandinDataObject *object, size_t position) : m_object(object), m_position(position) {
        m_object->AddRef();
    }
    // Fills up to count formats and moves on, so r_formats must have room for count. With three
    // entries, two calls for 2 give 2 with S_OK, then 1 with S_FALSE.
    HRESULT Next(DWORD count, FORMATETC *r_formats, DWORD *r_fetched) override {
        const auto &entries = m_object->entries();
        DWORD fetched = 0;
        while (fetched < count && m_position < entries.size()) {
            const KvStandinTransferEntry &entry = entries[m_position++];
            r_formats[fetched++] = FORMATETC{entry.format, nullptr, DVASPECT_CONTENT, -1, entry.tymed};
        }
        if (r_fetched != nullptr)
            *r_fetched = fetched;
        return fetched == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(DWORD count) override {
        // Stops at the end of the list, however large the count.
        m_position = std::min(m_position + count, m_object->entries().size());
        return S_OK;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC **r_enum) override {
        if (r_enum == nullptr)
            return E_INVALIDARG;
        *r_enum = new (std::nothrow) EntryEnumerator(m_object, m_position);
        return *r_enum != nullptr ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~EntryEnumerator() { m_object->Release(); }
    KvStandinDataObject *m_object;
    size_t m_position;
};

// The whole of a medium's bytes; false for other media or short streams.
bool ReadMedium(const STGMEDIUM &medium, std::vector<uint8_t> &r_bytes) {
    if (medium.tymed == TYMED_HGLOBAL) {
        const uint8_t *bytes = static_cast<const uint8_t *>(GlobalLock(medium.hGlobal));
        if (bytes == nullptr)
            return false;
        // The bytes are copied while the lock is held, up to the size of the block.
        r_bytes.assign(bytes, bytes + GlobalSize(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
        return true;
    }
    if (medium.tymed != TYMED_ISTREAM || medium.pstm == nullptr)
        return false;
    STATSTG stat{};
    // The stream may have been left anywhere, so it is rewound first. Sizes above 32 bits are
    // refused because Read counts in a DWORD.
    if (medium.pstm->Seek(0, STREAM_SEEK_SET, nullptr) != S_OK || medium.pstm->Stat(&stat, STATFLAG_NONAME) != S_OK ||
        stat.cbSize > UINT32_MAX)
        return false;
    r_bytes.resize(size_t(stat.cbSize));
    DWORD read = 0;
    // One Read must deliver everything. A stream that hands out chunks, or ends before its stated
    // size, counts as unreadable; an empty one succeeds with no bytes.
    return medium.pstm->Read(r_bytes.data(), DWORD(stat.cbSize), &read) == S_OK && read == stat.cbSize;
}

} // namespace

// Null when memory runs out; otherwise the caller gets the first reference.
KvStandinDataObject *KvStandinDataObject::create(std::vector<KvStandinTransferEntry> entries) {
    return new (std::nothrow) KvStandinDataObject(std::move(entries));
}

const KvStandinTransferEntry *KvStandinDataObject::find(const FORMATETC *format) const {
    if (format == nullptr)
        return nullptr;
    // Matches the format id alone, not the aspect, index or medium asked for. Among duplicates the
    // first entry wins.
    for (const KvStandinTransferEntry &entry : m_entries)
        if (entry.format == format->cfFormat)
            return &entry;
    return nullptr;
}

// Hands out the data in the entry's own medium, whatever medium the caller asked for. The medium
// is cleared first, so no release object is set and ReleaseStgMedium frees the storage on the
// caller's behalf.
HRESULT KvStandinDataObject::GetData(FORMATETC *format, STGMEDIUM *r_medium) {
    if (format == nullptr || r_medium == nullptr)
        return E_INVALIDARG;
    const KvStandinTransferEntry *entry = find(format);
    if (entry == nullptr)
        return DV_E_FORMATETC;
    *r_medium = STGMEDIUM{};
    r_medium->tymed = entry->tymed;
    if (entry->tymed == TYMED_HGLOBAL) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, entry->bytes.size());
        // A failed allocation is caught here too, as locking gives no bytes for a handle that is
        // not a block.
        void *bytes = GlobalLock(memory);
        if (bytes == nullptr) {
            GlobalFree(memory);
            return E_OUTOFMEMORY;
        }
        if (!entry->bytes.empty())
            memcpy(bytes, entry->bytes.data(), entry->bytes.size());
        GlobalUnlock(memory);
        r_medium->hGlobal = memory;
    } else if (entry->tymed == TYMED_ISTREAM) {
        r_medium->pstm = new (std::nothrow) MemoryStream(*entry);
        if (r_medium->pstm == nullptr)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT KvStandinDataObject::QueryGetData(FORMATETC *format) {
    return find(format) != nullptr ? S_OK : DV_E_FORMATETC;
}

HRESULT KvStandinDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC **r_enum) {
    if (r_enum == nullptr)
        return E_INVALIDARG;
    *r_enum = nullptr;
    // Formats are listed for reading alone. failsEnumeration gives the same answer, so that
    // callers can be run against an object that cannot list its formats.
    if (direction != DATADIR_GET || failsEnumeration)
        return E_NOTIMPL;
    *r_enum = new (std::nothrow) EntryEnumerator(this, 0);
    return *r_enum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Asks for each listed format in turn and appends what could be read to r_entries, which is not
// cleared first. The result is false just when the enumeration cannot start; a format whose data
// fails is left out and the rest still copied.
bool KvStandinCopyDataObject(IDataObject *object, std::vector<KvStandinTransferEntry> &r_entries) {
    IEnumFORMATETC *formats = nullptr;
    if (object == nullptr || object->EnumFormatEtc(DATADIR_GET, &formats) != S_OK || formats == nullptr)
        return false;
    FORMATETC format;
    DWORD fetched = 0;
    while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1) {
        // Replaces the listed medium with the two kinds that ReadMedium understands.
        format.tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
        STGMEDIUM medium{};
        KvStandinTransferEntry entry;
        entry.format = format.cfFormat;
        if (object->GetData(&format, &medium) == S_OK) {
            if (ReadMedium(medium, entry.bytes))
                r_entries.push_back(std::move(entry));
            // Runs for each successful GetData, also when the bytes could not be read, since the
            // medium belongs to this function by then.
            ReleaseStgMedium(&medium);
        }
    }
    formats->Release();
    return true;
}
