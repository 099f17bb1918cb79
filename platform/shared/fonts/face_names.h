// The one table of face names the players ask for and the installed family
// standing in for each, marked per player: on halvex-mac a marked name is a
// substitute found when no installed face has that name; on halvex-win a
// marked name counts as an installed face, on its family's file.
#pragma once

#include <cstdint>
#include <string>

enum KvFaceNamePlayer : uint8_t {
    kKvFaceNameMac = 1,
    kKvFaceNameWindows = 2,
};

struct KvFaceName {
    const char *name;
    const char *family;
    uint8_t players;
};

// The family standing in for a name (compared caselessly) for the player,
// or null.
const char *KvFaceNameFind(const std::string &name, KvFaceNamePlayer player);
// The whole table, in order.
const KvFaceName *KvFaceNameTable(size_t &r_count);

// Characters a face lacks come from the first of these that has them.
extern const char *const kKvFallbackFamilies[];
extern const size_t kKvFallbackFamilyCount;
