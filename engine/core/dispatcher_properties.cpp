// The dispatcher's read-only property table: the text and colour defaults
// every object inherits when neither it nor its owners set a value.
#include "engine/core/dispatcher.h"

#include "engine/core/screen.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "foundation/kv_string.h"

namespace {

// Packs a colour as 0x00RRGGBB by keeping the high byte of each channel, since KvColor channels
// are read here as 16-bit values. {0xFFFF, 0x8080, 0} gives 0xFF, 0x80 and 0x00, so the pixel is
// 0xFF8000.
uint32_t PixelOf(const KvColor &color) {
    return uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 | uint32_t(color.blue >> 8);
}

// Takes the screen's getter as a member pointer, so one null check serves the three pixel getters
// below. With no screen the answer is black whichever getter was asked for, so even the white and
// background pixels read as 0 then. The fallback is static because the function returns a
// reference that must outlive the call.
const KvColor &ScreenColor(const KvColor &(KvScreen::*which)() const) {
    static const KvColor s_black{0, 0, 0};
    return g_screen != nullptr ? (g_screen->*which)() : s_black;
}

// Getters share one signature so that they fit the table's getter slot; what storage points to
// depends on the row's type. For a string row it is a KvStringRef, which receives a string created
// for this read.
void GetTextFont(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvStringCreateWithCString("Helvetica", *static_cast<KvStringRef *>(storage));
}

void GetTextSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = 14;
}

void GetTextHeight(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = 18;
}

void GetTextAlign(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = 0;
}

void GetTextStyle(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<KvTextStyle *>(storage) = kKvTextStylePlain;
}

void GetBlackPixel(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = PixelOf(ScreenColor(&KvScreen::getBlack));
}

void GetWhitePixel(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = PixelOf(ScreenColor(&KvScreen::getWhite));
}

void GetBackgroundPixel(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = PixelOf(ScreenColor(&KvScreen::getLightGray));
}

void GetBlackName(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvStringCreateWithCString("black", *static_cast<KvStringRef *>(storage));
}

void GetWhiteName(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvStringCreateWithCString("white", *static_cast<KvStringRef *>(storage));
}

// Optional values: no pattern is set at the root.
void GetNoPattern(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<void **>(storage) = nullptr;
}

// Fills a row from its four varying parts and fixes the rest at false, null and 0, so a row made
// with it carries a getter and no second function.
#define KV_READ(id, type, info, getter) {id, false, type, info, getter, nullptr, false, false, 0}

constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kUInt16 = kKvPropertyTypeUInt16;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;
// An optional type, so that a row can report having no value; GetNoPattern does so by writing
// null.
constexpr KvPropertyType kPattern = kKvPropertyTypeOptionalUInt32;

// Rows are not in id order (298, 300, 297, 661, ...), so a search of this table must not assume
// sorting. The colour name rows 239 to 246 are repeated in KvDispatcherEffectiveColorName; change
// both together.
const KvPropertyInfo kRows[] = {
    KV_READ(298, kString, nullptr, GetTextFont),
    KV_READ(300, kUInt16, nullptr, GetTextSize),
    KV_READ(297, kKvPropertyTypeEnum, &kKvInterfaceTextAlignEnumInfo, GetTextAlign),
    KV_READ(661, kKvPropertyTypeCustom, &kKvInterfaceTextStyleCustomInfo, GetTextStyle),
    KV_READ(299, kUInt16, nullptr, GetTextHeight),
    KV_READ(231, kUInt32, nullptr, GetBlackPixel),
    KV_READ(232, kUInt32, nullptr, GetBackgroundPixel),
    KV_READ(233, kUInt32, nullptr, GetBlackPixel),
    KV_READ(234, kUInt32, nullptr, GetBlackPixel),
    KV_READ(235, kUInt32, nullptr, GetWhitePixel),
    KV_READ(236, kUInt32, nullptr, GetBlackPixel),
    KV_READ(237, kUInt32, nullptr, GetBlackPixel),
    KV_READ(238, kUInt32, nullptr, GetBlackPixel),
    KV_READ(239, kString, nullptr, GetBlackName),
    KV_READ(240, kString, nullptr, GetWhiteName),
    KV_READ(241, kString, nullptr, GetWhiteName),
    KV_READ(242, kString, nullptr, GetBlackName),
    KV_READ(243, kString, nullptr, GetBlackName),
    KV_READ(244, kString, nullptr, GetBlackName),
    KV_READ(245, kString, nullptr, GetBlackName),
    KV_READ(246, kString, nullptr, GetBlackName),
    KV_READ(248, kPattern, nullptr, GetNoPattern),
    KV_READ(249, kPattern, nullptr, GetNoPattern),
    KV_READ(250, kPattern, nullptr, GetNoPattern),
    KV_READ(251, kPattern, nullptr, GetNoPattern),
    KV_READ(252, kPattern, nullptr, GetNoPattern),
    KV_READ(253, kPattern, nullptr, GetNoPattern),
    KV_READ(254, kPattern, nullptr, GetNoPattern),
    KV_READ(255, kPattern, nullptr, GetNoPattern),
};

#undef KV_READ

} // namespace

// Links to the object table as its first member, then gives the rows. The count comes from the
// array's size, so a new row needs no other change here.
const KvPropertyTable kKvDispatcherPropertyTable = {&kKvObjectPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                                    kRows};

const KvPropertyTable *KvDispatcher::getPropertyTable() {
    return &kKvDispatcherPropertyTable;
}

// Gives the same names as the GetBlackName and GetWhiteName rows but as C literals, so nothing is
// created or released. An id outside 239 to 246, the pixel ids included, gives an empty text
// rather than null.
const char *KvDispatcherEffectiveColorName(uint32_t id) {
    switch (id) {
    case 239:
    case 242:
    case 243:
    case 244:
    case 245:
    case 246:
        return "black";
    case 240:
    case 241:
        return "white";
    default:
        return "";
    }
}
