/*
 * Builds enhanced metafiles in memory and walks through their records. CreateEnhMetaFileA ties a
 * recording to a new DC, KvStandinMetafileAppend adds checked records to it, and CloseEnhMetaFile
 * deletes the DC and turns the recording into a metafile by putting a header before the records
 * and an end record after them. EnumEnhMetaFile steps through the bytes by each record's nSize, so
 * the check made on appending is what keeps the walk on record boundaries.
 */
#include "platform/windows/standin/win_gdi_metafile.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/windows/standin/win_gdi_internal.h"

namespace {

// The records without their header, which can be written only once the totals are known. slots
// starts at 1 because slot 0 belongs to the metafile itself.
struct Recording {
    std::vector<uint8_t> bytes;
    DWORD records = 0;
    DWORD slots = 1;
};

struct Metafile {
    std::vector<uint8_t> bytes;
    WORD handles = 1;
};

std::map<HDC, Recording> &Recordings(void) {
    static auto *recordings = new std::map<HDC, Recording>();
    return *recordings;
}

// Metafile handles are their own numbers, as font handles are.
constexpr uintptr_t kFirstMetafile = 0x4D000000;
uintptr_t s_nextMetafile = kFirstMetafile;
std::map<uintptr_t, std::unique_ptr<Metafile>> &Metafiles(void) {
    static auto *metafiles = new std::map<uintptr_t, std::unique_ptr<Metafile>>();
    return *metafiles;
}

Metafile *MetafileOf(HENHMETAFILE handle) {
    auto found = Metafiles().find(reinterpret_cast<uintptr_t>(handle));
    return found != Metafiles().end() ? found->second.get() : nullptr;
}

// Copies without checking; the size must already match the record's nSize.
void Append(Recording &recording, const void *record, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(record);
    recording.bytes.insert(recording.bytes.end(), bytes, bytes + size);
    recording.records++;
}

} // namespace

HDC CreateEnhMetaFileA(HDC, LPCSTR file, const RECT *, LPCSTR) {
    if (file != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HDC dc = KvStandinAddMetafileDc();
    // The entry under this DC is what marks it as recording; appending, slot numbering and closing
    // all look it up.
    Recordings()[dc] = Recording();
    return dc;
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
    auto found = Recordings().find(dc);
    if (found == Recordings().end())
        return nullptr;
    // Moved out before the entry is erased, which would destroy the bytes.
    Recording recording = std::move(found->second);
    Recordings().erase(found);
    DeleteDC(dc);
    EMREOF end = {{EMR_EOF, sizeof(EMREOF)}, 0, sizeof(EMREOF) - sizeof(DWORD), sizeof(EMREOF)};
    Append(recording, &end, sizeof end);
    ENHMETAHEADER header = {};
    header.iType = EMR_HEADER;
    header.nSize = sizeof header;
    header.dSignature = 0x464D4520; // " EMF"
    header.nVersion = 0x10000;
    // The end record is already in the bytes and the count, the header in neither. Two records of
    // 12 bytes give 60 + 24 + 20 = 104 bytes and 2 + 1 + 1 = 4 records.
    header.nBytes = DWORD(sizeof header + recording.bytes.size());
    header.nRecords = recording.records + 1;
    header.nHandles = WORD(recording.slots);
    auto metafile = std::make_unique<Metafile>();
    metafile->handles = header.nHandles;
    metafile->bytes.resize(sizeof header);
    std::memcpy(metafile->bytes.data(), &header, sizeof header);
    metafile->bytes.insert(metafile->bytes.end(), recording.bytes.begin(), recording.bytes.end());
    uintptr_t handle = s_nextMetafile++;
    Metafiles().emplace(handle, std::move(metafile));
    return reinterpret_cast<HENHMETAFILE>(handle);
}

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE handle, ENHMFENUMPROC callback, LPVOID data, const RECT *) {
    Metafile *metafile = MetafileOf(handle);
    if (metafile == nullptr || callback == nullptr)
        return FALSE;
    // A fresh table for each enumeration: handles the callback stores stay for the later records
    // of this walk and are forgotten after it. The objects behind them are the callback's to
    // delete.
    std::vector<HGDIOBJ> table(metafile->handles, nullptr);
    table[0] = handle;
    // The records are the stand-in's own, each a whole multiple of 4 bytes.
    const uint8_t *bytes = metafile->bytes.data();
    for (size_t offset = 0; offset + sizeof(EMR) <= metafile->bytes.size();) {
        const auto *record = reinterpret_cast<const ENHMETARECORD *>(bytes + offset);
        if (callback(dc, reinterpret_cast<HANDLETABLE *>(table.data()), record, int(table.size()),
                     reinterpret_cast<LPARAM>(data)) == 0)
            return FALSE;
        offset += record->nSize;
    }
    return TRUE;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE handle) {
    return Metafiles().erase(reinterpret_cast<uintptr_t>(handle)) != 0 ? TRUE : FALSE;
}

bool KvStandinMetafileAppend(HDC dc, const void *record, size_t size) {
    auto found = Recordings().find(dc);
    // nSize has to equal the size given, because the enumeration advances by it; the minimum of
    // one EMR keeps every step above zero.
    if (found == Recordings().end() || size % 4 != 0 || size < sizeof(EMR) ||
        static_cast<const EMR *>(record)->nSize != size)
        return false;
    Append(found->second, record, size);
    return true;
}

// Slots are handed out in rising order and not reused, even after a delete record. 0 means that
// the DC is not recording.
DWORD KvStandinMetafileNewSlot(HDC dc) {
    auto found = Recordings().find(dc);
    return found != Recordings().end() ? found->second.slots++ : 0;
}
