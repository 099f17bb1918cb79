// The program's own data object: the representations of a clipboard item
// offered to other programs (the OLE clipboard, a drag), each a format name
// with its bytes. Engine thread only.
#pragma once

#include <string>
#include <vector>

#include "foundation/kv_base.h"
#include "platform/windows/standin/win_ole.h"

class KvWinDataObject final : public KvComObject<IDataObject, IID_IDataObject> {
  public:
    // One reference for the caller.
    KvWinDataObject() = default;

    // Replaces the data of a type of the same name (caseless), else adds it.
    bool store(const std::u16string &type, KvDataRef data);

    HRESULT GetData(FORMATETC *format, STGMEDIUM *r_medium) override;
    HRESULT GetDataHere(FORMATETC *format, STGMEDIUM *x_medium) override;
    HRESULT QueryGetData(FORMATETC *format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC *format, FORMATETC *r_canonical) override;
    HRESULT SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC **r_enum) override;
    HRESULT DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *r_connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA **r_enum) override;

    size_t typeCount() const { return m_types.size(); }
    const std::u16string &typeAt(size_t index) const { return m_types[index]; }

  private:
    ~KvWinDataObject() override;
    // The index of the format's data, or a lookup error.
    HRESULT find(const FORMATETC *format, size_t &r_index);

    std::vector<std::u16string> m_types;
    std::vector<KvDataRef> m_data;
};
