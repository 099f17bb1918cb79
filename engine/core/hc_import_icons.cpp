// Icon ids of imported parts: the stack's own icons keep their ids, stock
// icons map onto the engine's built-in ones.
#include "engine/core/hc_import.h"

namespace {

struct StockIcon {
    uint16_t stockId;
    uint32_t engineId;
};

// Searched in order, the first match wins.
const StockIcon kStockIcons[] = {
    {24694, 330}, {2002, 361}, {1000, 344}, {1001, 344}, {1002, 379}, {6464, 601},
};

// What a stock icon outside the table shows.
constexpr uint32_t kUnknownStockIcon = 330;

}  // namespace

uint32_t KvHyperCardReader::findIcon(uint16_t id) const {
    if (id == 0)
        return 0;
    for (const KvHyperCardBitmap &icon : icons)
        if (icon.id == id)
            return id;
    for (const StockIcon &stock : kStockIcons)
        if (stock.stockId == id)
            return stock.engineId;
    return kUnknownStockIcon;
}
