// The enumeration names, typed once.
#include "modules/canvas/canvas_names.h"

#include <cstring>
#include <new>

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// The blend modes fill 28 of the graphics library's 54 slots.
const char *const kBlendModes[54] = {"clear",
                                     "copy",
                                     "source over",
                                     "source in",
                                     "source out",
                                     "source atop",
                                     "destination over",
                                     "destination in",
                                     "destination out",
                                     "destination atop",
                                     "xor",
                                     "plus darker",
                                     "plus lighter",
                                     "multiply",
                                     "screen",
                                     "overlay",
                                     "darken",
                                     "lighten",
                                     "color dodge",
                                     "color burn",
                                     "soft light",
                                     "hard light",
                                     "difference",
                                     "exclusion",
                                     "hue",
                                     "saturation",
                                     "color",
                                     "luminosity"};
// In this table and those below, a text's position is the index that lookups give out, so
// reordering or inserting an entry changes what existing indices mean.
const char *const kEffectKinds[] = {"color overlay", "inner shadow", "outer shadow", "inner glow", "outer glow"};
const char *const kEffectProperties[] = {"color",    "blend mode", "size",     "spread",
                                         "distance", "angle",      "knockout", "source"};
const char *const kEffectSources[] = {"edge", "center"};
const char *const kGradientKinds[] = {"linear", "radial", "conical", "diamond", "spiral", "xy", "sqrtxy"};
const char *const kFillRules[] = {"non zero", "even odd"};
const char *const kImageResizeQualities[] = {"none", "low", "medium", "high"};
const char *const kJoinStyles[] = {"bevel", "round", "miter"};
const char *const kCapStyles[] = {"butt", "round", "square"};

// Pairs a table with its length, since the tables differ in size and a plain pointer does not
// carry it.
struct TableRow {
    const char *const *texts;
    uint32_t size;
};

// Taking the array by reference lets the compiler deduce the length, so a text added to a table
// needs no count changed. kCapStyles gives 3, and kBlendModes gives 54 with its empty slots
// included.
template <size_t kSize> constexpr TableRow Row(const char *const (&texts)[kSize]) {
    return {texts, uint32_t(kSize)};
}

// Indexed by KvCanvasNameTable, so the rows must stand in the order of that enumeration.
const TableRow kTables[kKvCanvasNameTableCount] = {
    Row(kBlendModes), Row(kEffectKinds),          Row(kEffectProperties), Row(kEffectSources), Row(kGradientKinds),
    Row(kFillRules),  Row(kImageResizeQualities), Row(kJoinStyles),       Row(kCapStyles),
};

// A null entry means that the table has not been made or has been released. Within a made table, a
// null name marks an index without a text.
KvNameRef *s_names[kKvCanvasNameTableCount] = {};

} // namespace

bool KvCanvasNamesCreate(void) {
    for (uint32_t table = 0; table < kKvCanvasNameTableCount; table++) {
        const TableRow &row = kTables[table];
        // The trailing parentheses set all names to null. Without them, a release after a partial
        // failure would read uninitialized references.
        s_names[table] = new (std::nothrow) KvNameRef[row.size]();
        if (s_names[table] == nullptr) {
            // Frees the tables made in earlier rounds and skips those still null, so a failed
            // start leaves nothing behind.
            KvCanvasNamesRelease();
            return KvErrorThrowOutOfMemory();
        }
        for (uint32_t index = 0; index < row.size; index++) {
            const char *text = row.texts[index];
            // A null text is not an error: for the blend modes, indices 28 to 53 are passed over
            // and keep their null names.
            if (text != nullptr && !KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text),
                                                                uint32_t(strlen(text)), s_names[table][index])) {
                KvCanvasNamesRelease();
                return false;
            }
        }
    }
    return true;
}

void KvCanvasNamesRelease(void) {
    for (uint32_t table = 0; table < kKvCanvasNameTableCount; table++) {
        if (s_names[table] == nullptr)
            continue;
        // Walks all slots, not just the named ones, so the 26 unnamed blend modes reach
        // KvValueRelease as null.
        for (uint32_t index = 0; index < kTables[table].size; index++)
            KvValueRelease(s_names[table][index]);
        delete[] s_names[table];
        // Null makes a repeated release skip this table and makes lookups find nothing until the
        // names are created again.
        s_names[table] = nullptr;
    }
}

uint32_t KvCanvasNameTableGetSize(KvCanvasNameTable table) {
    // Read from the constant table, so it answers even before the names are made. For the blend
    // modes it is 54, not 28, and a caller walking the indices must expect null names.
    return kTables[table].size;
}

KvNameRef KvCanvasNameTableGetName(KvCanvasNameTable table, uint32_t index) {
    // Null therefore has three causes: the table is not made, the index is past its end, or the
    // slot has no text.
    if (s_names[table] == nullptr || index >= kTables[table].size)
        return nullptr;
    return s_names[table][index];
}

bool KvCanvasNameTableLookup(KvCanvasNameTable table, KvStringRef string, uint32_t &r_index) {
    if (s_names[table] == nullptr)
        return false;
    for (uint32_t index = 0; index < kTables[table].size; index++) {
        KvNameRef name = s_names[table][index];
        // Unnamed slots are skipped before their string is read. Looking up "Source Over" among
        // the blend modes gives 2. When nothing matches, r_index is left as it was.
        if (name != nullptr && KvStringIsEqualTo(KvNameGetString(name), string, kKvCompareCaselessNormalized)) {
            r_index = index;
            return true;
        }
    }
    return false;
}
