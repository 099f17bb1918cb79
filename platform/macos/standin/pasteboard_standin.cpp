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

void KvStandinPasteboard::release(KvStandinPasteboard *pasteboard) {
    if (pasteboard != nullptr)
        Pasteboards().erase(pasteboard->name());
}

int64_t KvStandinPasteboard::clearContents() {
    m_items.clear();
    return ++m_changeCount;
}

void KvStandinPasteboard::writeItems(const std::vector<KvStandinPasteboardItem> &items) {
    m_items.insert(m_items.end(), items.begin(), items.end());
}

void KvStandinPasteboardWriteAsOtherApplication(const std::string &name,
                                                const std::vector<KvStandinPasteboardItem> &items) {
    KvStandinPasteboard *pasteboard = KvStandinPasteboard::named(name);
    pasteboard->clearContents();
    pasteboard->writeItems(items);
}
