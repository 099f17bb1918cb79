// The registered clipboard formats and the process's OLE clipboard: one
// data object held, a copy of its data kept at a flush.
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/standin/win_ole.h"
#include "platform/windows/standin/win_ole_data_object.h"

namespace {

// An id is this base plus the name's index in s_formatNames, so names must not be removed or
// reordered once registered. The upper end is the largest value a 16-bit CLIPFORMAT can carry.
constexpr UINT kFirstRegisteredFormat = 0xC000;
constexpr UINT kLastRegisteredFormat = 0xFFFF;

std::mutex s_formatLock;
std::vector<std::u16string> s_formatNames;

// Folds ASCII letters alone; other letters must match exactly.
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

// Owns one reference to the object while it is set.
IDataObject *s_held = nullptr;
bool s_failSets = false;
bool s_failGets = false;
KvStandinClipboardSystem *s_system = nullptr;
// The system's count of others' writes when we last wrote or read.
uint64_t s_otherWritesSeen = 0;

bool TakenByOther() {
    return s_system != nullptr && s_system->otherWrites() != s_otherWritesSeen;
}

// Takes the new reference before dropping the old one, so setting the object already held cannot
// destroy it. s_held is changed before the Release, so code run by that release sees the new
// state.
void Hold(IDataObject *object) {
    if (object != nullptr)
        object->AddRef();
    IDataObject *old = s_held;
    s_held = object;
    if (old != nullptr)
        old->Release();
}

} // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (name == nullptr || name[0] == 0)
        return 0;
    std::u16string text(name);
    // Held over both the search and the insertion, so two threads registering the same new name
    // get one id.
    std::lock_guard<std::mutex> hold(s_formatLock);
    for (size_t index = 0; index < s_formatNames.size(); index++)
        if (SameCaseless(s_formatNames[index], text))
            return UINT(kFirstRegisteredFormat + index);
    // With 0x4000 names stored the next id would be 0x10000, past the range, so registration fails
    // with 0.
    if (kFirstRegisteredFormat + s_formatNames.size() > kLastRegisteredFormat)
        return 0;
    s_formatNames.push_back(text);
    return UINT(kFirstRegisteredFormat + s_formatNames.size() - 1);
}

int GetClipboardFormatNameW(UINT format, LPWSTR r_name, int size) {
    std::lock_guard<std::mutex> hold(s_formatLock);
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= s_formatNames.size() ||
        r_name == nullptr || size <= 0)
        return 0;
    const std::u16string &name = s_formatNames[format - kFirstRegisteredFormat];
    // One unit is kept for the terminator: size 5 copies at most 4 characters and answers at most
    // 4.
    size_t count = name.size() < size_t(size - 1) ? name.size() : size_t(size - 1);
    name.copy(reinterpret_cast<char16_t *>(r_name), count);
    r_name[count] = 0;
    return int(count);
}

HRESULT OleSetClipboard(IDataObject *object) {
    if (s_failSets)
        return CLIPBRD_E_CANT_OPEN;
    Hold(object);
    if (s_system != nullptr) {
        // The system answers others from a copy taken now.
        std::vector<KvStandinTransferEntry> entries;
        // A failed copy may leave some entries behind; clearing them gives the system an empty
        // clipboard and not part of one. The object stays held here either way.
        if (object != nullptr && !KvStandinCopyDataObject(object, entries))
            entries.clear();
        // Marks the others' writes so far as seen, so that TakenByOther does not discard the
        // object just set.
        s_otherWritesSeen = s_system->otherWrites();
        s_system->written(entries);
    }
    return S_OK;
}

HRESULT OleGetClipboard(IDataObject **r_object) {
    if (r_object == nullptr)
        return E_INVALIDARG;
    *r_object = nullptr;
    if (s_failGets)
        return CLIPBRD_E_CANT_OPEN;
    if (TakenByOther()) {
        // The count is taken before the read. A write arriving in between then still differs from
        // it, and the next call reads again.
        s_otherWritesSeen = s_system->otherWrites();
        KvStandinDataObject *foreign = KvStandinDataObject::create(s_system->read());
        if (foreign == nullptr)
            return E_OUTOFMEMORY;
        Hold(foreign);
        // Hold took its own reference, so the one from create is given back and the clipboard
        // keeps exactly one.
        foreign->Release();
    }
    if (s_held != nullptr) {
        s_held->AddRef();
        *r_object = s_held;
        return S_OK;
    }
    *r_object = KvStandinDataObject::create({});
    return *r_object != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT OleIsCurrentClipboard(IDataObject *object) {
    // Once another program has written, the answer is S_FALSE even though s_held still points to
    // the object.
    return object != nullptr && object == s_held && !TakenByOther() ? S_OK : S_FALSE;
}

HRESULT OleFlushClipboard(void) {
    if (s_held == nullptr)
        return S_OK;
    // The copy is finished before s_held changes, so a failure leaves the held object in place.
    std::vector<KvStandinTransferEntry> entries;
    if (!KvStandinCopyDataObject(s_held, entries))
        return E_FAIL;
    KvStandinDataObject *copy = KvStandinDataObject::create(std::move(entries));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    IDataObject *old = s_held;
    // The reference from create becomes the clipboard's own. Going through Hold would add a second
    // one that nobody drops.
    s_held = copy;
    old->Release();
    return S_OK;
}

void KvStandinOleSetClipboardSystem(KvStandinClipboardSystem *system) {
    s_system = system;
    // Starting from 0 means that a system which already counts writes by others is read at the
    // next OleGetClipboard.
    s_otherWritesSeen = 0;
}

void KvStandinOleFailClipboardSets(bool fail) {
    s_failSets = fail;
}

void KvStandinOleFailClipboardGets(bool fail) {
    s_failGets = fail;
}

void KvStandinOleClipboardReset(void) {
    s_failSets = false;
    s_failGets = false;
    // Empties the clipboard before the release. The registered names and the attached system stay.
    IDataObject *old = s_held;
    s_held = nullptr;
    if (old != nullptr)
        old->Release();
}
