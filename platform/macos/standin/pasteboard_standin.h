// The pasteboards of the stand-in application, held in the process: the
// general pasteboard, the drag pasteboard and pasteboards of unique names.
// Each has a change count that every clear raises; items hold typed data.
// A test hook plays another application writing to a pasteboard.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KvStandinPasteboardItem {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> types;
    // Another kind of object than an item (the name of its class), as
    // another application may write one; it has no types.
    std::string objectClass = {};
};

class KvStandinPasteboard {
public:
    // The shared pasteboard of the name, made on first use.
    static KvStandinPasteboard *named(const std::string &name);
    // A new pasteboard of a name no other has.
    static KvStandinPasteboard *withUniqueName();
    // Drops a pasteboard made by name (and every pointer to it).
    static void release(KvStandinPasteboard *pasteboard);

    // Empties the pasteboard; the new change count.
    int64_t clearContents();
    void writeItems(const std::vector<KvStandinPasteboardItem> &items);
    const std::vector<KvStandinPasteboardItem> &items() const { return m_items; }
    int64_t changeCount() const { return m_changeCount; }
    const std::string &name() const { return m_name; }

private:
    explicit KvStandinPasteboard(std::string name) : m_name(std::move(name)) {}

    std::string m_name;
    int64_t m_changeCount = 0;
    std::vector<KvStandinPasteboardItem> m_items;
};

extern const char *const kKvStandinGeneralPasteboard;
extern const char *const kKvStandinDragPasteboard;

// Another application replaces the contents of the named pasteboard.
void KvStandinPasteboardWriteAsOtherApplication(const std::string &name,
                                                const std::vector<KvStandinPasteboardItem> &items);
