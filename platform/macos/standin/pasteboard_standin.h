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

// The system's clipboard the general pasteboard lives on when there is one:
// told of each write, asked how many times others wrote, and read after.
class KvStandinPasteboardSystem {
public:
    virtual ~KvStandinPasteboardSystem() = default;
    virtual void written(const std::vector<KvStandinPasteboardItem> &items) = 0;
    virtual uint64_t otherWrites() = 0;
    virtual std::vector<KvStandinPasteboardItem> read() = 0;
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
    const std::vector<KvStandinPasteboardItem> &items();
    int64_t changeCount();
    const std::string &name() const { return m_name; }

private:
    explicit KvStandinPasteboard(std::string name) : m_name(std::move(name)) {}

    std::string m_name;
    int64_t m_changeCount = 0;
    std::vector<KvStandinPasteboardItem> m_items;
    // The general pasteboard's system, and what of it we have seen.
    KvStandinPasteboardSystem *m_system = nullptr;
    uint64_t m_otherWritesSeen = 0;
    bool m_stale = false;

    friend void KvStandinPasteboardSetSystem(KvStandinPasteboardSystem *system);
};

// The general pasteboard lives on the system from now on (none: in the
// process again).
void KvStandinPasteboardSetSystem(KvStandinPasteboardSystem *system);

extern const char *const kKvStandinGeneralPasteboard;
extern const char *const kKvStandinDragPasteboard;

// Another application replaces the contents of the named pasteboard.
void KvStandinPasteboardWriteAsOtherApplication(const std::string &name,
                                                const std::vector<KvStandinPasteboardItem> &items);
