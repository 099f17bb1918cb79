/*
 * Keeps named pasteboards in one process-wide map, made on first request and owned by the map
 * until released. The general one can be tied to a system object that carries writes to and from
 * other applications. Their writes are noticed by polling: changeCount() compares write counters
 * and marks the held items stale, and items() then reads the new ones when somebody asks.
 */
#include "platform/macos/standin/pasteboard_standin.h"

#include <map>
#include <memory>

const char *const kKvStandinGeneralPasteboard = "Apple CFPasteboard general";
const char *const kKvStandinDragPasteboard = "Apple CFPasteboard drag";

namespace {

std::map<std::string, std::unique_ptr<KvStandinPasteboard>> &Pasteboards() {
    static std::map<std::string, std::unique_ptr<KvStandinPasteboard>> pasteboards;
    return pasteboards;
}

uint64_t s_uniqueCounter = 0;

} // namespace

KvStandinPasteboard *KvStandinPasteboard::named(const std::string &name) {
    auto &all = Pasteboards();
    auto found = all.find(name);
    if (found != all.end())
        return found->second.get();
    KvStandinPasteboard *made = new KvStandinPasteboard(name);
    all.emplace(name, std::unique_ptr<KvStandinPasteboard>(made));
    return made;
}

KvStandinPasteboard *KvStandinPasteboard::withUniqueName() {
    std::string name;
    do
        name = "Standin unique pasteboard " + std::to_string(++s_uniqueCounter);
    while (Pasteboards().count(name) != 0);
    return named(name);
}

// Destroys the pasteboard with its items, so pointers to it end here. Asking for the name again
// makes an empty one.
void KvStandinPasteboard::release(KvStandinPasteboard *pasteboard) {
    if (pasteboard != nullptr)
        Pasteboards().erase(pasteboard->name());
}

// Can raise the count twice: at 5 with an unseen write by others, changeCount() makes it 6 and the
// clear returns 7. Noting that write first also stops a later items() from reading it over the
// cleared list.
int64_t KvStandinPasteboard::clearContents() {
    // Others' writes so far are replaced, not read later.
    changeCount();
    m_items.clear();
    m_stale = false;
    if (m_system != nullptr)
        m_system->written(m_items);
    return ++m_changeCount;
}

// Leaves the count alone apart from writes by others noticed on the way; clearContents() is what
// counts a change of owner's contents.
void KvStandinPasteboard::writeItems(const std::vector<KvStandinPasteboardItem> &items) {
    // Added to what others wrote, as in the process.
    this->items();
    m_items.insert(m_items.end(), items.begin(), items.end());
    if (m_system != nullptr)
        m_system->written(m_items);
}

int64_t KvStandinPasteboard::changeCount() {
    if (m_system != nullptr) {
        uint64_t writes = m_system->otherWrites();
        // Compares for difference only, so several writes between two calls count as one change:
        // going from 2 to 5 adds 1.
        if (writes != m_otherWritesSeen) {
            m_otherWritesSeen = writes;
            m_stale = true;
            m_changeCount++;
        }
    }
    return m_changeCount;
}

const std::vector<KvStandinPasteboardItem> &KvStandinPasteboard::items() {
    changeCount();
    // Only changeCount() sets the flag, and only with a system present;
    // KvStandinPasteboardSetSystem() clears it, so m_system is not null here.
    if (m_stale) {
        m_stale = false;
        m_items = m_system->read();
    }
    return m_items;
}

void KvStandinPasteboardSetSystem(KvStandinPasteboardSystem *system) {
    KvStandinPasteboard *general = KvStandinPasteboard::named(kKvStandinGeneralPasteboard);
    general->m_system = system;
    general->m_stale = false;
    // Starting from 0 makes a system that already reports writes count as changed at once, so the
    // next items() reads from it.
    general->m_otherWritesSeen = 0;
    general->changeCount();
}

void KvStandinPasteboardWriteAsOtherApplication(const std::string &name,
                                                const std::vector<KvStandinPasteboardItem> &items) {
    KvStandinPasteboard *pasteboard = KvStandinPasteboard::named(name);
    pasteboard->clearContents();
    pasteboard->writeItems(items);
}
