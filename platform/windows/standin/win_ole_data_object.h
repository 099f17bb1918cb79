// Another program's data object, as the stand-in's clipboard keeps after a
// flush and as tests offer to the Windows layer: formats with their bytes,
// each given as global memory or as a stream over them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/windows/standin/win_ole.h"

struct KvStandinTransferEntry {
    CLIPFORMAT format = 0;
    DWORD tymed = TYMED_HGLOBAL;
    std::vector<uint8_t> bytes;
    // Streams: the size Stat reports (none: the bytes' size), the bytes one
    // Read gives (0: all), and a stream that stops before its size.
    bool claimsSize = false;
    ULONGLONG claimedSize = 0;
    DWORD readChunk = 0;
    bool stopsShort = false;
};

class KvStandinDataObject final : public KvComObject<IDataObject, IID_IDataObject> {
  public:
    // One reference for the caller.
    static KvStandinDataObject *create(std::vector<KvStandinTransferEntry> entries);

    HRESULT GetData(FORMATETC *format, STGMEDIUM *r_medium) override;
    HRESULT GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC *format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC **r_enum) override;
    HRESULT DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

    // A program whose object cannot list its formats.
    bool failsEnumeration = false;
    const std::vector<KvStandinTransferEntry> &entries() const { return m_entries; }

  private:
    explicit KvStandinDataObject(std::vector<KvStandinTransferEntry> entries) : m_entries(std::move(entries)) {}
    ~KvStandinDataObject() override = default;
    const KvStandinTransferEntry *find(const FORMATETC *format) const;

    std::vector<KvStandinTransferEntry> m_entries;
};

// Every format an object lists with its bytes, read as the stand-in's
// clipboard reads them at a flush; false when the object cannot list them.
bool KvStandinCopyDataObject(IDataObject *object, std::vector<KvStandinTransferEntry> &r_entries);

// The system's clipboard the OLE clipboard lives on when there is one:
// told of each object set (its formats copied), asked how many times
// others wrote, and read after.
class KvStandinClipboardSystem {
  public:
    virtual ~KvStandinClipboardSystem() = default;
    virtual void written(const std::vector<KvStandinTransferEntry> &entries) = 0;
    virtual uint64_t otherWrites() = 0;
    virtual std::vector<KvStandinTransferEntry> read() = 0;
};

// The OLE clipboard lives on the system from now on (none: in the process
// again).
void KvStandinOleSetClipboardSystem(KvStandinClipboardSystem *system);
