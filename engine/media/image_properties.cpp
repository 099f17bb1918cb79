// The image's property table, chained to the control table, and the content
// properties behind it: "filename", "text", "imagedata", "maskdata" and
// "alphadata".
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Exposes an image's state to scripts through a table of getters and setters that cast an untyped
// storage pointer and pass the work to KvImage. The methods at the end turn the picture into bytes
// and bytes back into a picture. Pixel and alpha writes share one path: refuse while the picture
// is busy, take a bitmap to change, edit it, hand it to setBitmap, call contentChanged and free
// it. Pixel and alpha reads size a zeroed buffer from m_rect, then open the image, lock its
// bitmap, copy, unlock and close.
KvImage *ImageOf(const KvPropertyTarget &target) { return static_cast<KvImage *>(target.object); }

// These casts are unchecked, so the accessor used must agree with the type in the property's row
// of kRows: GetSize writes through Unsigned because row 355 says kUInt32. Enum values go through
// Unsigned as well.
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
KvValueRef &Value(void *storage) { return *static_cast<KvValueRef *>(storage); }

// Keeps a failure that is already recorded instead of overwriting it with the general error.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// SetResizeQuality clamps to 2, the last value here, and the info below states a count of 3, so a
// new entry means changing all three.
const KvPropertyEnumElement kResizeQuality[] = {{"normal", 0, false}, {"good", 1, false}, {"best", 2, false}};
const KvPropertyEnumInfo kResizeQualityInfo = {"Interface.ImageResizeQuality", 3, kResizeQuality};

// --- flags ---

template <uint32_t kBit> void GetBit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = target.object->getFlag(kBit);
}

// changeFlags takes the new bits and the mask of bits to touch: true passes kBit with kBit, false
// passes 0 with kBit. The redraw needs both a true return and kRedraw, which the dither row leaves
// off.
template <uint32_t kBit, bool kRedraw>
void SetBit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvImage *image = ImageOf(target);
    if (image->changeFlags(Boolean(storage) ? kBit : 0u, kBit) && kRedraw)
        image->redrawAll();
}

// --- hot spot ---

void GetXHot(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ImageOf(target)->getHotX();
}
void SetXHot(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvImage *image = ImageOf(target);
    image->setHotSpot(Integer(storage), image->getHotY());
}
void GetYHot(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ImageOf(target)->getHotY();
}
void SetYHot(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvImage *image = ImageOf(target);
    image->setHotSpot(image->getHotX(), Integer(storage));
}
void GetHotSpot(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<KvPoint *>(storage) = KvPoint{ImageOf(target)->getHotX(), ImageOf(target)->getHotY()};
}
void SetHotSpot(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    const KvPoint &point = *static_cast<const KvPoint *>(storage);
    ImageOf(target)->setHotSpot(point.x, point.y);
}

// --- content ---

void GetFileName(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvImage *image = ImageOf(target);
    // The name counts only while the file-name flag is set; otherwise the property reads as the
    // empty string. The retain gives the caller a reference of its own.
    KvStringRef name = image->getFlag(kKvImageFlagFileName) ? image->getFileName() : kKvEmptyString;
    Value(storage) = KvValueRetain(name != nullptr ? name : kKvEmptyString);
}
void SetFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ImageOf(target)->setFileNameProperty(context, static_cast<KvStringRef>(Value(storage)));
}

// Rows 509 and 510 read as 0 and take a value without effect; their setter is not null, unlike
// that of row 355.
void GetZero(KvExecutionContext &, const KvPropertyTarget &, void *storage) { Integer(storage) = 0; }
void SetIgnored(KvExecutionContext &, const KvPropertyTarget &, void *) {}

void GetSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ImageOf(target)->getStoredSize();
}

void GetCurrentFrame(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ImageOf(target)->getCurrentFrame() + 1;
}
void SetCurrentFrame(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Scripts count frames from 1, the image from 0: a script's 3 becomes 2 and its 0 becomes -1.
    // The subtraction is done in 64 bits because INT32_MIN - 1 overflows in 32; the clamp brings
    // that case back to INT32_MIN.
    ImageOf(target)->setCurrentFrame(int32_t(std::max<int64_t>(int64_t(Integer(storage)) - 1, INT32_MIN)));
}
void GetFrameCount(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t count = ImageOf(target)->getFrameCount();
    // A picture of one frame reports 0, so the result is either 0 or at least 2.
    Unsigned(storage) = count > 1 ? count : 0;
}
void GetRepeatCount(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ImageOf(target)->getRepeatCount();
}
void SetRepeatCount(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ImageOf(target)->setRepeatCount(Integer(storage));
}

template <bool kHeight> void GetFormatted(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t w = 0, h = 0;
    if (!ImageOf(target)->getPictureGeometry(w, h))
        w = h = 0;
    Unsigned(storage) = kHeight ? h : w;
}

// getData answers an image without bytes with empty data, so false means the data could not be
// created, and the script gets an error. The new reference passes to the caller without a further
// retain.
void GetText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvDataRef data = nullptr;
    if (!ImageOf(target)->getData(data))
        return Fail(context);
    Value(storage) = data;
}
void SetText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ImageOf(target)->setTextData(context, static_cast<KvDataRef>(Value(storage)));
}

void GetImageData(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Unlike GetText, a failure here sets no error status and leaves storage untouched.
    KvDataRef data = nullptr;
    // A picture whose pixels cannot be had gives no value.
    if (ImageOf(target)->getPixelData(data))
        Value(storage) = data;
}
void SetImageData(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ImageOf(target)->setPixelData(context, static_cast<KvDataRef>(Value(storage)));
}
template <bool kMask> void GetAlphaData(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvDataRef data = nullptr;
    if (ImageOf(target)->getAlphaData(kMask, data))
        Value(storage) = data;
}
template <bool kMask> void SetAlphaData(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvImage *image = ImageOf(target);
    image->setAlphaData(context, kMask, static_cast<KvDataRef>(Value(storage)));
    if (!kMask)
        image->redrawAll();
}

void GetResizeQuality(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ImageOf(target)->getResizeQuality();
}
void SetResizeQuality(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Clamped before the narrowing cast, since 256 would otherwise become 0 as a uint8_t.
    ImageOf(target)->setResizeQuality(uint8_t(std::min<uint32_t>(Unsigned(storage), 2)));
}

void GetPaintCompression(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvCachedImageRep *rep = ImageOf(target)->getRep();
    const char *text = "rle";
    // An image without a rep is looked up as compression 0; a kind with no case here keeps "rle".
    switch (rep != nullptr ? rep->getCompression() : 0) {
    case kKvImageCompressionPng: text = "png"; break;
    case kKvImageCompressionJpeg: text = "jpeg"; break;
    case kKvImageCompressionGif: text = "gif"; break;
    case kKvImageCompressionDrawing: text = "pict"; break;
    default: break;
    }
    KvStringRef string = nullptr;
    if (!KvStringCreateWithCString(text, string))
        return Fail(context);
    Value(storage) = string;
}

void GetAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ImageOf(target)->getAngle();
}
void SetAngle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ImageOf(target)->setAngle(Integer(storage));
}

void GetCenterRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // storage holds a pointer to the rectangle to fill, and nulling that pointer says there is no
    // value. The setter below takes storage as the rectangle itself.
    void *&slot = *static_cast<void **>(storage);
    KvRectangle rectangle{};
    if (!ImageOf(target)->getCenterRect(rectangle)) {
        slot = nullptr;
        return;
    }
    *static_cast<KvRectangle *>(slot) = rectangle;
}
void SetCenterRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ImageOf(target)->setCenterRect(static_cast<const KvRectangle *>(storage));
}

void GetMetadata(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoArray array;
    if (!KvImageRepGetMetadataArray(ImageOf(target)->getRep(), array.OutRef()))
        return Fail(context);
    if (target.indexName == nullptr || KvNameIsEmpty(target.indexName)) {
        Value(storage) = array.Take();
        return;
    }
    // The element belongs to the array, which is released when this function returns, so it needs
    // a reference of its own. A key that is not found gives the empty array, not an error.
    KvValueRef element = nullptr;
    if (KvArrayFetchValue(array, false, target.indexName, element) && element != nullptr) {
        Value(storage) = KvValueRetain(element);
        return;
    }
    Value(storage) = KvValueRetain(kKvEmptyArray);
}

void GetMagnify(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = ImageOf(target)->isMagnified();
}
// On, centred on the image; off, closing the palette.
void SetMagnify(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvImage *image = ImageOf(target);
    if (Boolean(storage))
        image->startMagnify(image->getRect().width / 2, image->getRect().height / 2);
    else
        image->endMagnify(true);
}

// A setter with two template arguments must stand in parentheses in the rows, because the
// preprocessor splits macro arguments at a comma inside angle brackets.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kInt32 = kKvPropertyTypeInt32;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;

// Row 595 appears twice, the second time written out because its eighth field is true, which the
// macro cannot express. Both reach GetMetadata, which decides by target.indexName whether to give
// the whole array or one element.
const KvPropertyInfo kRows[] = {
    KV_ROW(507, kInt32, nullptr, GetXHot, SetXHot),
    KV_ROW(508, kInt32, nullptr, GetYHot, SetYHot),
    KV_ROW(506, kKvPropertyTypePoint, nullptr, GetHotSpot, SetHotSpot),
    KV_ROW(310, kKvPropertyTypeString, nullptr, GetFileName, SetFileName),
    KV_ROW(344, kBool, nullptr, GetBit<kKvImageFlagAlwaysBuffer>, (SetBit<kKvImageFlagAlwaysBuffer, true>)),
    KV_ROW(509, kInt32, nullptr, GetZero, SetIgnored),
    KV_ROW(510, kInt32, nullptr, GetZero, SetIgnored),
    KV_ROW(514, kBool, nullptr, GetBit<kKvImageFlagDontDither>, (SetBit<kKvImageFlagDontDither, false>)),
    KV_ROW(505, kBool, nullptr, GetMagnify, SetMagnify),
    KV_ROW(355, kUInt32, nullptr, GetSize, nullptr),
    KV_ROW(515, kInt32, nullptr, GetCurrentFrame, SetCurrentFrame),
    KV_ROW(516, kUInt32, nullptr, GetFrameCount, nullptr),
    KV_ROW(518, kBool, nullptr, GetBit<kKvImageFlagPalindrome>, (SetBit<kKvImageFlagPalindrome, true>)),
    KV_ROW(519, kBool, nullptr, GetBit<kKvImageFlagConstantMask>, (SetBit<kKvImageFlagConstantMask, true>)),
    KV_ROW(517, kInt32, nullptr, GetRepeatCount, SetRepeatCount),
    KV_ROW(562, kUInt32, nullptr, GetFormatted<true>, nullptr),
    KV_ROW(561, kUInt32, nullptr, GetFormatted<false>, nullptr),
    KV_ROW(572, kKvPropertyTypeData, nullptr, GetText, SetText),
    KV_ROW(512, kKvPropertyTypeData, nullptr, GetImageData, SetImageData),
    KV_ROW(513, kKvPropertyTypeData, nullptr, GetAlphaData<true>, SetAlphaData<true>),
    KV_ROW(511, kKvPropertyTypeData, nullptr, GetAlphaData<false>, SetAlphaData<false>),
    KV_ROW(521, kKvPropertyTypeEnum, &kResizeQualityInfo, GetResizeQuality, SetResizeQuality),
    KV_ROW(166, kKvPropertyTypeString, nullptr, GetPaintCompression, nullptr),
    KV_ROW(445, kInt32, nullptr, GetAngle, SetAngle),
    KV_ROW(646, kKvPropertyTypeOptionalRectangle, nullptr, GetCenterRect, SetCenterRect),
    KV_ROW(595, kKvPropertyTypeArray, nullptr, GetMetadata, nullptr),
    {595, false, kKvPropertyTypeArray, nullptr, GetMetadata, nullptr, false, true, 0},
};

#undef KV_ROW

} // namespace

const KvPropertyTable kKvImagePropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                               kRows};

const KvPropertyTable *KvImage::getPropertyTable() { return &kKvImagePropertyTable; }

// --- the content properties -------------------------------------------------

namespace {

KvDataRef EmptyData() {
    KvDataRef data = nullptr;
    KvDataCreateWithBytes(nullptr, 0, data);
    return data;
}

const char kCouldNotOpen[] = "could not open image";

// A bitmap of the rectangle's size to change: the display pixels, or opaque
// black without a picture.
// While the picture records a paint step it cannot be replaced.
bool RefusedWhileBusy(KvExecutionContext &context, KvImage *image) {
    constexpr uint16_t kErrorImageBusy = 895;
    if (image->getRep() == nullptr || !image->getRep()->isBusy())
        return false;
    context.throwError(kErrorImageBusy);
    return true;
}

// The caller frees r_bitmap. The black start matters because setPixelData keeps each pixel's alpha
// and setAlphaData its colour: pixels written to an empty image come out opaque, and alpha written
// to one shows black.
bool StartingBitmap(KvImage *image, KvImageBitmap *&r_bitmap) {
    if (image->getRep() != nullptr)
        return image->copyBitmap(false, r_bitmap);
    KvRectangle rect = image->getRect();
    if (!KvImageBitmapCreate(rect.width, rect.height, r_bitmap))
        return false;
    KvImageBitmapFill(r_bitmap, 0xFF000000);
    return true;
}

} // namespace

void KvImage::setFileNameProperty(KvExecutionContext &context, KvStringRef name) {
    KvStringRef current = m_fileName != nullptr ? m_fileName : kKvEmptyString;
    // Setting the same name again returns early and leaves the result alone, with one exception:
    // an empty name on an image whose rep is still of the file kind goes on to setFileName.
    bool bothEmpty = KvStringIsEmpty(name) && KvStringIsEmpty(current);
    if (KvStringIsEqualTo(name, current, kKvCompareExact) &&
        !(bothEmpty && m_rep != nullptr && m_rep->getKind() == kKvImageRepKindFile))
        return;
    // A file that cannot be opened is reported in the result, not thrown, and contentChanged runs
    // either way. An empty name clears the result even when setFileName returns false.
    bool made = setFileName(name);
    contentChanged();
    if (made || KvStringIsEmpty(name))
        context.clearResult();
    else
        context.storeResultCString(kCouldNotOpen);
}

uint32_t KvImage::getStoredSize() {
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (!KvImageRepGetBytes(m_rep, bytes, length))
        return 0;
    const KvImageCompressed *record = KvImageRepGetCompressed(m_rep);
    // A record with no single data block can hold one block per colour, so their sizes are added
    // up: planes of 40, 40 and 20 bytes give 100. The sum is 64-bit and capped so that it cannot
    // wrap.
    if (record != nullptr && record->data_size == 0) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < record->colour_count && record->plane_sizes != nullptr; i++)
            sum += record->plane_sizes[i];
        return uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
    }
    return length;
}

bool KvImage::getData(KvDataRef &r_data) {
    commitEditing();
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    // A file-name image gives empty data even when its rep has bytes; so does an image whose bytes
    // cannot be had.
    if (getFlag(kKvImageFlagFileName) || !KvImageRepGetBytes(m_rep, bytes, length)) {
        r_data = EmptyData();
        return r_data != nullptr;
    }
    return KvDataCreateWithBytes(bytes, length, r_data);
}

void KvImage::setTextData(KvExecutionContext &, KvDataRef data) {
    uint32_t length = data != nullptr ? KvDataGetLength(data) : 0;
    if (length > 0) {
        KvIoHandle *stream = KvIoHandleCreateForReading(KvDataGetBytePtr(data), length);
        if (stream == nullptr)
            return;
        KvPoint hot{1, 1};
        KvStringRef name = nullptr;
        KvImageCompressed *record = nullptr;
        KvImageBitmap *bitmap = nullptr;
        // The import yields a compressed record or a plain bitmap, and the choice below takes
        // whichever came. The hot spot and name passed to it are dropped.
        bool imported = KvImageImport(stream, nullptr, hot, name, record, bitmap);
        KvIoHandleClose(stream);
        KvValueRelease(name);
        // A failed import changes nothing and reports nothing.
        if (!imported)
            return;
        bool done = record != nullptr ? setCompressed(record) : setBitmap(bitmap, false);
        // Both are freed on success and failure alike, so setCompressed and setBitmap must not
        // keep these pointers.
        KvImageCompressedFree(record);
        KvImageBitmapFree(bitmap);
        if (!done)
            return;
    } else if (!getFlag(kKvImageFlagFileName)) {
        // Empty text removes a stored picture. A file-name image skips this and keeps its picture,
        // though contentChanged still runs.
        replaceContentFlags(0);
        setRep(nullptr);
    }
    contentChanged();
}

bool KvImage::getPixelData(KvDataRef &r_data) {
    // Multiplied in 64 bits, because the byte count must fit a 32-bit length: 40000 by 30000
    // pixels would need 4800000000 bytes and is refused.
    uint64_t count = uint64_t(m_rect.width) * m_rect.height;
    if (!KvImageSizeIsWithinCap(m_rect.width, m_rect.height) || count * 4 > UINT32_MAX)
        return false;
    KvDataRef data = nullptr;
    if (!KvDataCreateMutable(uint32_t(count * 4), data))
        return false;
    uint8_t *bytes = KvDataGetMutableBytePtr(data);
    // The bitmap may be smaller than the rectangle, or there may be no rep; bytes that no pixel
    // covers stay 0.
    std::memset(bytes, 0, size_t(count * 4));
    if (m_rep != nullptr) {
        // The flag is forced on while the image is opened and locked, and cleared afterwards only
        // if it was clear before, so an object that was locked stays locked.
        bool locked = getFlag(kKvObjectFlagLockLocation);
        m_flags |= kKvObjectFlagLockLocation;
        openImage();
        KvImageBitmap *bitmap = nullptr;
        bool done = lockBitmap(false, true, nullptr, bitmap);
        if (done) {
            for (uint32_t y = 0; y < std::min<uint32_t>(bitmap->height, m_rect.height); y++)
                for (uint32_t x = 0; x < std::min<uint32_t>(bitmap->width, m_rect.width); x++) {
                    uint32_t pixel = bitmap->data[size_t(y) * (bitmap->stride / 4) + x];
                    uint8_t *to = bytes + (size_t(y) * m_rect.width + x) * 4;
                    // Written as alpha, red, green, blue whatever the machine's byte order:
                    // 0xFF112233 becomes FF 11 22 33.
                    to[0] = uint8_t(pixel >> 24);
                    to[1] = uint8_t(pixel >> 16);
                    to[2] = uint8_t(pixel >> 8);
                    to[3] = uint8_t(pixel);
                }
            unlockBitmap(bitmap);
        }
        if (!locked)
            m_flags &= ~uint32_t(kKvObjectFlagLockLocation);
        closeImage();
        if (!done) {
            KvValueRelease(data);
            return false;
        }
    }
    r_data = data;
    return true;
}

void KvImage::setPixelData(KvExecutionContext &context, KvDataRef data) {
    if (RefusedWhileBusy(context, this))
        return;
    uint32_t length = data != nullptr ? KvDataGetLength(data) : 0;
    if (length == 0)
        return;
    KvImageBitmap *bitmap = nullptr;
    if (!StartingBitmap(this, bitmap))
        return Fail(context);
    // A picture 0 pixels high has no rows to take.
    if (bitmap->height > 0) {
        const uint8_t *bytes = KvDataGetBytePtr(data);
        // Each row takes an equal share of the data. For a bitmap 10 wide and 4 high, 100 bytes
        // give 25 per row, hence 6 whole pixels, with rows starting at 0, 25, 50 and 75; 200 bytes
        // give 50, cut to 40, and the last 40 bytes go unused.
        uint64_t share = std::min<uint64_t>(length / bitmap->height, uint64_t(bitmap->width) * 4);
        // Whole 4-byte groups only: a part of one is never read.
        uint32_t pixels = uint32_t(share / 4);
        for (uint32_t y = 0; y < bitmap->height; y++) {
            const uint8_t *row = bytes + size_t(y) * size_t(share);
            uint32_t *target = bitmap->data + size_t(y) * (bitmap->stride / 4);
            for (uint32_t x = 0; x < pixels; x++) {
                const uint8_t *p = row + size_t(x) * 4;
                // p[0], the alpha place in what getPixelData produces, is ignored and the bitmap's
                // own alpha kept.
                target[x] = (target[x] & 0xFF000000) | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            }
        }
        setBitmap(bitmap, false);
        contentChanged();
    }
    KvImageBitmapFree(bitmap);
}

// One byte per pixel in row order. With mask an alpha of 128 reads as 255 and only 0 stays 0;
// without it 128 reads as 128.
bool KvImage::getAlphaData(bool mask, KvDataRef &r_data) {
    uint64_t count = uint64_t(m_rect.width) * m_rect.height;
    if (!KvImageSizeIsWithinCap(m_rect.width, m_rect.height))
        return false;
    KvDataRef data = nullptr;
    if (!KvDataCreateMutable(uint32_t(count), data))
        return false;
    uint8_t *bytes = KvDataGetMutableBytePtr(data);
    std::memset(bytes, 0, size_t(count));
    if (m_rep != nullptr) {
        bool locked = getFlag(kKvObjectFlagLockLocation);
        m_flags |= kKvObjectFlagLockLocation;
        openImage();
        KvImageBitmap *bitmap = nullptr;
        bool done = lockBitmap(false, true, nullptr, bitmap);
        if (done) {
            for (uint32_t y = 0; y < std::min<uint32_t>(bitmap->height, m_rect.height); y++)
                for (uint32_t x = 0; x < std::min<uint32_t>(bitmap->width, m_rect.width); x++) {
                    uint8_t alpha = uint8_t(bitmap->data[size_t(y) * (bitmap->stride / 4) + x] >> 24);
                    bytes[size_t(y) * m_rect.width + x] = mask && alpha != 0 ? 255 : alpha;
                }
            unlockBitmap(bitmap);
        }
        if (!locked)
            m_flags &= ~uint32_t(kKvObjectFlagLockLocation);
        closeImage();
        if (!done) {
            KvValueRelease(data);
            return false;
        }
    }
    r_data = data;
    return true;
}

void KvImage::setAlphaData(KvExecutionContext &context, bool mask, KvDataRef data) {
    if (RefusedWhileBusy(context, this))
        return;
    uint32_t length = data != nullptr ? KvDataGetLength(data) : 0;
    if (length == 0)
        return;
    KvImageBitmap *bitmap = nullptr;
    if (!StartingBitmap(this, bitmap))
        return Fail(context);
    if (bitmap->height > 0) {
        const uint8_t *bytes = KvDataGetBytePtr(data);
        // For a bitmap 10 wide and 4 high, 100 bytes give 25 per row, cut to 10. Fewer bytes than
        // rows give a share of 0, which leaves the pixels as they were.
        uint32_t share = std::min<uint32_t>(length / bitmap->height, bitmap->width);
        for (uint32_t y = 0; y < bitmap->height; y++) {
            const uint8_t *row = bytes + size_t(y) * share;
            uint32_t *target = bitmap->data + size_t(y) * (bitmap->stride / 4);
            for (uint32_t x = 0; x < share; x++) {
                // Only the top byte changes: alpha 0x80 turns 0xFF112233 into 0x80112233. As a
                // mask, 0x80 counts as set and gives 255.
                uint32_t alpha = mask ? (row[x] != 0 ? 255 : 0) : row[x];
                target[x] = (target[x] & 0x00FFFFFF) | alpha << 24;
            }
        }
        // Alpha has changed, so the bitmap's transparency is looked at again before setBitmap
        // takes it; setPixelData keeps alpha and makes no such call.
        KvImageBitmapCheckTransparency(bitmap);
        setBitmap(bitmap, false);
        contentChanged();
    }
    KvImageBitmapFree(bitmap);
}
