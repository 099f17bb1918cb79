/*
 * Offers stored clipboard representations to other programs through OLE's data object interface.
 * Data enters through store, which keeps names and bytes in two lists matched by index; GetData
 * and QueryGetData both go through find, and GetData then copies the bytes into a new global
 * memory block. The enumerator holds a reference to the object and reads its live list, so types
 * added later are listed too. Writing through SetData and change notifications are turned down.
 */
#include "platform/windows/engine/win_data_object.h"

#include <cstring>
#include <new>

#include "foundation/kv_data.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_clipboard_formats.h"

namespace {

// Folds ASCII letters only; other characters must match exactly.
char16_t Folded(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool SameCaseless(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t index = 0; index < a.size(); index++)
        if (Folded(a[index]) != Folded(b[index]))
            return false;
    return true;
}

// Lists the data object's formats from a position; holds the object.
class KvWinEnumFormatEtc final : public KvComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
  public:
    KvWinEnumFormatEtc(KvWinDataObject *object, size_t position) : m_object(object), m_position(position) {
        // Keeps the object alive for as long as the enumerator; the destructor gives this
        // reference back.
        m_object->AddRef();
    }

    HRESULT Next(DWORD count, FORMATETC *r_formats, DWORD *r_fetched) override {
        // A caller asking for two or more entries must pass a place for the count, since fewer may
        // be filled.
        if (r_formats == nullptr || (count >= 2 && r_fetched == nullptr))
            return S_FALSE;
        // The comparison comes first because the subtraction is unsigned and would wrap past the
        // end.
        size_t remaining = m_position < m_object->typeCount() ? m_object->typeCount() - m_position : 0;
        if (remaining == 0 || count == 0) {
            if (r_fetched != nullptr)
                *r_fetched = 0;
            return S_FALSE;
        }
        // With 3 types, position 1 and a count of 5, two entries are filled and the position ends
        // at 3.
        DWORD filled = DWORD(count < remaining ? count : remaining);
        for (DWORD index = 0; index < filled; index++) {
            UINT format = KvWinClipboardFormatFromName(m_object->typeAt(m_position++));
            r_formats[index] = FORMATETC{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        }
        if (r_fetched != nullptr)
            *r_fetched = filled;
        return S_OK;
    }
    HRESULT Skip(DWORD count) override {
        // Skips all or nothing: when fewer entries remain than asked for, the position stays where
        // it is.
        size_t remaining = m_position < m_object->typeCount() ? m_object->typeCount() - m_position : 0;
        if (remaining < count)
            return S_FALSE;
        m_position += count;
        return S_OK;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position, moves on its own from there and takes its own
    // reference to the object.
    HRESULT Clone(IEnumFORMATETC **r_enum) override {
        if (r_enum == nullptr)
            return E_INVALIDARG;
        *r_enum = new (std::nothrow) KvWinEnumFormatEtc(m_object, m_position);
        return *r_enum != nullptr ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~KvWinEnumFormatEtc() { m_object->Release(); }

    KvWinDataObject *m_object;
    size_t m_position;
};

} // namespace

KvWinDataObject::~KvWinDataObject() {
    for (KvDataRef data : m_data)
        if (data != nullptr)
            KvValueRelease(data);
}

bool KvWinDataObject::store(const std::u16string &type, KvDataRef data) {
    // Retained before the old data is released, so storing the same data again under its name
    // can't free it in between. Null data is kept as an entry without bytes.
    KvDataRef kept = data != nullptr ? static_cast<KvDataRef>(KvValueRetain(data)) : nullptr;
    for (size_t index = 0; index < m_types.size(); index++) {
        if (!SameCaseless(m_types[index], type))
            continue;
        if (m_data[index] != nullptr)
            KvValueRelease(m_data[index]);
        m_data[index] = kept;
        return true;
    }
    // Both lists grow together; an index into one must stay valid for the other.
    m_types.push_back(type);
    m_data.push_back(kept);
    return true;
}

HRESULT KvWinDataObject::find(const FORMATETC *format, size_t &r_index) {
    if (format == nullptr)
        return E_INVALIDARG;
    // A mask test, as a caller may accept several media at once; global memory must be among them.
    if ((format->tymed & TYMED_HGLOBAL) == 0)
        return DV_E_TYMED;
    if (format->lindex != -1)
        return DV_E_LINDEX;
    std::u16string name;
    if (!KvWinClipboardNameFromFormat(format->cfFormat, name))
        return DV_E_FORMATETC;
    for (size_t index = 0; index < m_types.size(); index++) {
        if (SameCaseless(m_types[index], name)) {
            // A type stored without data is still listed by the enumerator, but a request for it
            // is answered as an unknown format.
            if (m_data[index] == nullptr)
                return DV_E_FORMATETC;
            r_index = index;
            return S_OK;
        }
    }
    return DV_E_FORMATETC;
}

HRESULT KvWinDataObject::GetData(FORMATETC *format, STGMEDIUM *r_medium) {
    size_t index = 0;
    HRESULT found = find(format, index);
    if (found != S_OK)
        return found;
    if (r_medium == nullptr)
        return E_INVALIDARG;
    uint32_t length = KvDataGetLength(m_data[index]);
    // Text goes out terminated, as programs reading it expect.
    size_t terminator = format->cfFormat == CF_UNICODETEXT                                 ? 2
                        : format->cfFormat == CF_TEXT || format->cfFormat == CF_OEMTEXT ? 1
                                                                                         : 0;
    // The zeroed extra bytes are the terminator: five UTF-16 characters are 10 bytes, so 12 are
    // allocated and the last two stay 0.
    HGLOBAL memory = GlobalAlloc(terminator != 0 ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE, length + terminator);
    void *bytes = memory != nullptr ? GlobalLock(memory) : nullptr;
    if (bytes == nullptr) {
        if (memory != nullptr)
            GlobalFree(memory);
        return E_OUTOFMEMORY;
    }
    if (length != 0)
        memcpy(bytes, KvDataGetBytePtr(m_data[index]), length);
    GlobalUnlock(memory);
    *r_medium = STGMEDIUM{};
    r_medium->tymed = TYMED_HGLOBAL;
    r_medium->hGlobal = memory;
    // With no releasing object named, the receiver owns the memory block and frees it.
    r_medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT KvWinDataObject::GetDataHere(FORMATETC *, STGMEDIUM *) {
    return DV_E_TYMED;
}

// Makes the same checks as GetData without copying, so the lookup errors agree.
HRESULT KvWinDataObject::QueryGetData(FORMATETC *format) {
    size_t index = 0;
    return find(format, index);
}

HRESULT KvWinDataObject::GetCanonicalFormatEtc(FORMATETC *format, FORMATETC *r_canonical) {
    if (format == nullptr || r_canonical == nullptr)
        return E_INVALIDARG;
    *r_canonical = *format;
    // The bytes don't depend on a target device, so the canonical form names none; the result code
    // says it is otherwise the same format.
    r_canonical->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT KvWinDataObject::SetData(FORMATETC *, STGMEDIUM *, BOOL) {
    return E_NOTIMPL;
}

HRESULT KvWinDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC **r_enum) {
    if (direction != DATADIR_GET)
        return E_NOTIMPL;
    if (r_enum == nullptr)
        return E_INVALIDARG;
    *r_enum = new (std::nothrow) KvWinEnumFormatEtc(this, 0);
    return *r_enum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT KvWinDataObject::DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT KvWinDataObject::DUnadvise(DWORD) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT KvWinDataObject::EnumDAdvise(IEnumSTATDATA **r_enum) {
    // Cleared even though the call fails, so the caller is not left with a stray pointer.
    if (r_enum != nullptr)
        *r_enum = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}
