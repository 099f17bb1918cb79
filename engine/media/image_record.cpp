// The image's stack-file record: the control record (whose colour table
// carries the picture's palette, the image's own colours moving to the
// extension block), the file name or the stored picture, hot spot and
// angle; and the image's part of the extension block (resize quality, own
// colours, centre rectangle).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/object_stream.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "engine/objects/model/object_record.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Writes an image into a stack file and reads it back, with save and load as mirror images: the
// same flags and colour count decide on both sides which blocks follow the control record. While
// saving, the object's colours are set aside so the colour table can carry the picture's palette,
// and m_heldColours lets saveExtended write them. While loading, loadExtended fills m_heldColours,
// load copies the palette from the table into the picture's record, and AdoptHeld then gives the
// image its own colours. A change to one side needs the same change in the other.
constexpr uint8_t kImageTag = 14;
constexpr uint32_t kVersionLegacyPalette = 1400;
constexpr uint8_t kInkBlend = 29;
constexpr uint8_t kInkLegacyBlend = 18;
constexpr uint8_t kLegacyBlendBit = 0x80;
// Extension header flags.
constexpr uint32_t kExtensionColours = 4;
constexpr uint32_t kExtensionCentre = 8;
// Flags that mean the picture is stored as one data block whatever its colour count; save and load
// both test them, so the set must stay the same for both.
constexpr uint32_t kStoredKinds = kKvImageFlagTrueColour | kKvImageFlagGif | kKvImageFlagJpeg | kKvImageFlagDrawing;

// Reads a 32-bit size and that many bytes. r_bytes and r_size are set only on success, and the
// caller then owns a malloc block. An empty block still yields a non-null pointer, which load has
// to allow for with the mask.
KvIoStatus ReadBlock(KvIoHandle *handle, const KvStackFileReadState &state, uint8_t *&r_bytes, uint32_t &r_size) {
    uint32_t size = 0;
    KvIoStatus status = KvIoReadUInt32(size, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // The size comes from the file, so it is tested against what the handle can hold before memory
    // is asked for.
    if (!state.CanHold(handle, size))
        return kKvIoStatusError;
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(size == 0 ? 1 : size));
    if (bytes == nullptr)
        return kKvIoStatusError;
    if (size > 0 && (status = KvIoReadBytes(bytes, size, handle)) != kKvIoStatusNormal) {
        std::free(bytes);
        return status;
    }
    r_bytes = bytes;
    r_size = size;
    return kKvIoStatusNormal;
}

// An empty block is just its size, 4 zero bytes, so bytes may be null when size is 0.
KvIoStatus WriteBlock(const uint8_t *bytes, uint32_t size, KvIoHandle *handle) {
    KvIoStatus status = KvIoWriteUInt32(size, handle);
    if (status == kKvIoStatusNormal && size > 0)
        status = KvIoWriteBytes(bytes, size, handle);
    return status;
}

uint32_t MeasureHeld(const KvImageHeldColours &held, bool utf8) {
    // Must equal what saveExtended writes: 6 bytes per colour, 4 for count and mask, 4 per pattern
    // id, 2 for the pattern count, then the names. Two colours and one pattern make 12 + 4 + 4 + 2
    // = 22 before the names.
    uint32_t length = 6u * held.count + 4 + 4u * held.pattern_count + 2;
    for (uint16_t i = 0; i < held.count; i++)
        length += KvObjectOutputStream::measureString(held.names[i] != nullptr ? held.names[i] : kKvEmptyString, utf8);
    return length;
}

} // namespace

// Releases names up to count, so count may be set only once names has been allocated.
void KvImageHeldColoursFree(KvImageHeldColours *held) {
    if (held == nullptr)
        return;
    for (uint16_t i = 0; i < held->count; i++)
        KvValueRelease(held->names[i]);
    KvMemoryDeallocate(held->colours);
    KvMemoryDeallocate(held->names);
    KvMemoryDeallocate(held->patterns);
    KvMemoryDelete(held);
}

// Lets the record code reach the object's colour table.
struct KvImageRecordAccess {
    // The object's table moves into a held record and the table becomes the
    // palette (or nothing); Restore puts everything back.
    struct Swap {
        KvColor *colours;
        KvStringRef *names;
        KvObjectPattern *patterns;
        uint16_t mask, count, pattern_count;
    };

    // palette and noNames supply the memory the image points at until Restore, so they must
    // outlive that span and nothing may free the table meanwhile. The held patterns stay null
    // here; save fills them in as bare ids. Without a record the table is left empty.
    static void SetAside(KvImage &image, const KvImageCompressed *record, Swap &r_swap,
                         std::vector<KvColor> &palette, std::vector<KvStringRef> &noNames,
                         KvImageHeldColours &r_held) {
        r_swap = Swap{image.m_colors,       image.m_colorNames, image.m_patterns, image.m_colorPatternMask,
                      image.m_colorCount,   image.m_patternCount};
        r_held.count = image.m_colorCount;
        r_held.mask = image.m_colorPatternMask;
        r_held.colours = image.m_colors;
        r_held.names = image.m_colorNames;
        r_held.pattern_count = image.m_patternCount;
        r_held.patterns = nullptr;
        image.m_colors = nullptr;
        image.m_colorNames = nullptr;
        image.m_patterns = nullptr;
        image.m_colorPatternMask = 0;
        image.m_colorCount = 0;
        image.m_patternCount = 0;
        if (record != nullptr && record->colour_count > 0) {
            uint32_t count = std::min<uint32_t>(record->colour_count, 256);
            palette.assign(record->colours, record->colours + count);
            noNames.assign(count, nullptr);
            image.m_colors = palette.data();
            image.m_colorNames = noNames.data();
            image.m_colorCount = uint16_t(count);
            // One bit per colour for at most 7 colours: 3 colours give 0b111, 16 give 0x7F.
            image.m_colorPatternMask = uint16_t((1u << std::min<uint32_t>(count, 7)) - 1);
        }
    }

    static void Restore(KvImage &image, const Swap &swap) {
        image.m_colors = swap.colours;
        image.m_colorNames = swap.names;
        image.m_patterns = swap.patterns;
        image.m_colorPatternMask = swap.mask;
        image.m_colorCount = swap.count;
        image.m_patternCount = swap.pattern_count;
    }

    static bool HasOwnColours(const KvImage &image) { return image.m_colorCount > 0 || image.m_patternCount > 0; }
    static uint16_t ColourCount(const KvImage &image) { return image.m_colorCount; }
    static const KvColor *Colours(const KvImage &image) { return image.m_colors; }
    static const KvObjectPattern *Patterns(const KvImage &image) { return image.m_patterns; }

    // The record's colour table goes (it held the picture's palette); the
    // held colours, when any, become the object's.
    static bool AdoptHeld(KvImage &image) {
        for (uint16_t i = 0; i < image.m_colorCount; i++)
            KvValueRelease(image.m_colorNames[i]);
        KvMemoryDeallocate(image.m_colors);
        KvMemoryDeallocate(image.m_colorNames);
        KvMemoryDeallocate(image.m_patterns);
        image.m_colors = nullptr;
        image.m_colorNames = nullptr;
        image.m_patterns = nullptr;
        image.m_colorCount = image.m_patternCount = 0;
        image.m_colorPatternMask = 0;
        KvImageHeldColours *held = image.m_heldColours;
        // Detached at once because held is taken apart and deleted below.
        image.m_heldColours = nullptr;
        if (held == nullptr)
            return true;
        // The arrays change owner without a copy, so only the pattern ids, whose entries need
        // another type, and the struct itself are freed at the end.
        image.m_colors = held->colours;
        image.m_colorNames = held->names;
        image.m_colorCount = held->count;
        image.m_colorPatternMask = held->mask;
        bool done = true;
        if (held->pattern_count > 0) {
            void *block = nullptr;
            // Each id is paired with a null second member. If this allocation fails the colours
            // stay adopted, held is still freed, and load reports an error.
            if (KvMemoryAllocate(sizeof(KvObjectPattern) * held->pattern_count, &block)) {
                image.m_patterns = static_cast<KvObjectPattern *>(block);
                for (uint16_t i = 0; i < held->pattern_count; i++)
                    image.m_patterns[i] = KvObjectPattern{held->patterns[i], nullptr};
                image.m_patternCount = held->pattern_count;
            } else {
                done = false;
            }
        }
        KvMemoryDeallocate(held->patterns);
        KvMemoryDelete(held);
        return done;
    }
};

KvIoStatus KvImage::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                         KvStackFileContext &context) {
    commitEditing();
    KvIoStatus status = KvIoWriteUInt8(kImageTag, handle);
    if (status != kKvIoStatusNormal)
        return status;
    const KvImageCompressed *record = getFlag(kKvImageFlagFileName) ? nullptr : KvImageRepGetCompressed(m_rep);
    bool ownColours = KvImageRecordAccess::HasOwnColours(*this);
    // Must be decided before the control record is written, since load reads the width and height
    // only when this flag is in the record. It is set before the flags are copied below, so it
    // stays on after the save.
    if (record != nullptr && (record->width != m_rect.width || record->height != m_rect.height))
        m_flags |= kKvImageFlagStoredSize;
    KvRectangle centre{};
    bool extension = getCenterRect(centre) || ownColours || m_resizeQuality != 0 || forceExtended;

    // The adjustments below are undone once the control record is out.
    KvImageRecordAccess::Swap swap{};
    std::vector<KvColor> palette;
    std::vector<KvStringRef> noNames;
    KvImageHeldColours held{};
    // Needed even without a record: own colours left in the table would be taken for a palette,
    // and load would expect picture blocks for them.
    bool swapped = ownColours || record != nullptr;
    if (swapped)
        KvImageRecordAccess::SetAside(*this, record, swap, palette, noNames, held);
    std::vector<uint32_t> patternIds;
    if (swapped) {
        for (uint16_t i = 0; i < held.pattern_count; i++)
            patternIds.push_back(swap.patterns[i].id);
        held.patterns = patternIds.data();
        m_heldColours = ownColours ? &held : nullptr;
    }
    uint32_t flags = m_flags;
    uint8_t ink = m_ink;
    // Older records hold the opacity in the ink byte: opacity 70 is level 30, written as 0x80 + 30
    // = 0x9E, and load turns that back into 70. Level 50 is the exception and becomes ink 18,
    // without the high bit.
    if (version < kKvRecordVersionExtension && m_ink == kInkBlend) {
        uint32_t level = 100u - std::min<uint32_t>(m_opacity, 100);
        m_ink = level == 50 ? kInkLegacyBlend : uint8_t(kLegacyBlendBit + level);
    }
    // Only for the record being written: the other content flags are left out, so load finds just
    // the file name. The copy in flags restores them.
    if (getFlag(kKvImageFlagFileName))
        m_flags &= ~uint32_t(kKvImageFlagContentMask & ~kKvImageFlagFileName);
    status = saveObjectRecord(handle, false, extension, version, context);
    // All of this is put back before status is looked at. Returning first on an error would leave
    // the image pointing into palette and held, which die with this function.
    m_flags = flags;
    m_ink = ink;
    m_heldColours = nullptr;
    if (swapped)
        KvImageRecordAccess::Restore(*this, swap);
    if (status != kKvIoStatusNormal)
        return status;

    bool unicode = version >= kKvRecordVersionUnicode;
    if (getFlag(kKvImageFlagFileName)) {
        status = KvIoWriteString(m_fileName != nullptr ? m_fileName : kKvEmptyString, handle, unicode, 2);
    } else {
        const uint8_t *bytes = nullptr;
        uint32_t length = 0;
        if (KvImageRepGetBytes(m_rep, bytes, length)) {
            uint32_t maskSize = 0;
            const uint8_t *mask = nullptr;
            // The blocks follow what the reader will take from the record
            // just written: its colour table is the picture's palette, and
            // its flags say whether the picture is one data block or a
            // plane per colour, or absent.
            uint32_t colours = record != nullptr ? std::min<uint32_t>(record->colour_count, 256) : 0;
            // With 4 colours and none of these flags there are 4 plane blocks and a mask; with 16
            // colours, or any of the flags, one data block and a mask.
            bool stored = (m_flags & kStoredKinds) != 0;
            if (colours > 8 || stored) {
                if (getFlag(kKvImageFlagRepeatCount))
                    status = KvIoWriteInt16(m_repeatCount, handle);
                if (status == kKvIoStatusNormal)
                    status = WriteBlock(bytes, length, handle);
            } else {
                // Missing planes go out as empty blocks, because load reads one per colour
                // regardless.
                bool planes = record != nullptr && record->planes != nullptr;
                for (uint32_t i = 0; i < colours && status == kKvIoStatusNormal; i++)
                    status = planes ? WriteBlock(record->planes[i], record->plane_sizes[i], handle)
                                    : WriteBlock(nullptr, 0, handle);
            }
            // With no colours and no kind flag load skips the picture altogether, so nothing may
            // be written. Otherwise a mask block must follow, if only as a size of 0.
            if (colours > 0 || stored) {
                if (record != nullptr) {
                    maskSize = record->mask_size;
                    mask = record->mask;
                }
                if (status == kKvIoStatusNormal)
                    status = WriteBlock(mask, maskSize, handle);
                if (status == kKvIoStatusNormal && getFlag(kKvImageFlagStoredSize)) {
                    uint16_t w = record != nullptr ? uint16_t(record->width) : 0;
                    uint16_t h = record != nullptr ? uint16_t(record->height) : 0;
                    status = KvIoWriteUInt16(w, handle);
                    if (status == kKvIoStatusNormal)
                        status = KvIoWriteUInt16(h, handle);
                }
            }
        }
    }
    if (status == kKvIoStatusNormal)
        status = KvIoWriteInt16(m_hotX, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteInt16(m_hotY, handle);
    if (status == kKvIoStatusNormal && getFlag(kKvImageFlagAngle))
        status = KvIoWriteUInt16(m_angle, handle);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

KvIoStatus KvImage::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    bool utf8 = version >= kKvRecordVersionUnicode;
    KvIoStatus status = stream.writeUInt8(m_resizeQuality);
    uint32_t tag = 0, length = 0;
    KvRectangle centre{};
    bool hasCentre = getCenterRect(centre);
    // The length goes out ahead of the data, so it is worked out beforehand; each part added here
    // needs a matching write below.
    if (m_heldColours != nullptr)
        tag |= kExtensionColours, length += MeasureHeld(*m_heldColours, utf8);
    if (hasCentre)
        tag |= kExtensionCentre, length += 8;
    if (status == kKvIoStatusNormal)
        status = stream.writeTag(tag, length);
    if (status == kKvIoStatusNormal && m_heldColours != nullptr) {
        const KvImageHeldColours &held = *m_heldColours;
        status = stream.writeUInt16(held.count);
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt16(held.mask);
        // The colour values go first and the names after them, the order loadExtended reads.
        for (uint16_t i = 0; i < held.count && status == kKvIoStatusNormal; i++) {
            status = stream.writeUInt16(held.colours[i].red);
            if (status == kKvIoStatusNormal)
                status = stream.writeUInt16(held.colours[i].green);
            if (status == kKvIoStatusNormal)
                status = stream.writeUInt16(held.colours[i].blue);
        }
        for (uint16_t i = 0; i < held.count && status == kKvIoStatusNormal; i++)
            status = stream.writeString(held.names[i] != nullptr ? held.names[i] : kKvEmptyString, utf8);
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt16(held.pattern_count);
        for (uint16_t i = 0; i < held.pattern_count && status == kKvIoStatusNormal; i++)
            status = stream.writeUInt32(held.patterns[i]);
    }
    if (status == kKvIoStatusNormal && hasCentre) {
        // Negative positions survive the cast: -5 is written as 65531 and read back through
        // int16_t as -5. Width and height are read as unsigned.
        for (int32_t value : {int32_t(centre.x), int32_t(centre.y), int32_t(centre.width), int32_t(centre.height)})
            if (status == kKvIoStatusNormal)
                status = stream.writeUInt16(uint16_t(value));
    }
    if (status == kKvIoStatusNormal)
        status = saveExtendedBase(stream, version);
    return status;
}

KvIoStatus KvImage::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    if (remaining == 0)
        return kKvIoStatusNormal;
    KvIoStatus status = stream.readUInt8(m_resizeQuality);
    if (status != kKvIoStatusNormal)
        return status;
    // Counts the bytes consumed: 1 for the quality, then the tag header and the tagged length.
    // What is left goes to loadExtendedBase.
    uint64_t used = 1;
    if (remaining > used) {
        uint32_t tag = 0, length = 0, headerSize = 0;
        if ((status = stream.readTag(tag, length, headerSize)) != kKvIoStatusNormal)
            return status;
        // Lets skipToEnd below pass over tagged data that no branch here reads, counting length
        // from this point.
        stream.mark();
        bool utf8 = version >= kKvRecordVersionUnicode;
        if ((tag & kExtensionColours) != 0) {
            void *block = nullptr;
            if (!KvMemoryNew(sizeof(KvImageHeldColours), &block))
                return kKvIoStatusError;
            KvImageHeldColours *held = static_cast<KvImageHeldColours *>(block);
            // Given to the image before it is filled, so an early return below leaves it owned
            // instead of lost. Its fields rely on KvMemoryNew returning zeroed memory.
            KvImageHeldColoursFree(m_heldColours);
            m_heldColours = held;
            uint16_t count = 0, mask = 0, patterns = 0;
            if ((status = stream.readUInt16(count)) != kKvIoStatusNormal ||
                (status = stream.readUInt16(mask)) != kKvIoStatusNormal)
                return status;
            // 6 bytes per colour must still be unread before arrays of that size are allocated: a
            // count of 1000 needs 6000.
            if (uint64_t(count) * 6 > stream.getUnreadCount())
                return kKvIoStatusError;
            if (count > 0 && (!KvMemoryAllocate(sizeof(KvColor) * count, reinterpret_cast<void **>(&held->colours)) ||
                              !KvMemoryNew(sizeof(KvStringRef) * count, reinterpret_cast<void **>(&held->names))))
                return kKvIoStatusError;
            // Set only now that both arrays exist, since KvImageHeldColoursFree walks names up to
            // count.
            held->count = count;
            held->mask = mask;
            for (uint16_t i = 0; i < count; i++) {
                KvColor &colour = held->colours[i];
                colour = KvColor{};
                if ((status = stream.readUInt16(colour.red)) != kKvIoStatusNormal ||
                    (status = stream.readUInt16(colour.green)) != kKvIoStatusNormal ||
                    (status = stream.readUInt16(colour.blue)) != kKvIoStatusNormal)
                    return status;
            }
            for (uint16_t i = 0; i < count; i++) {
                KvStringRef name = nullptr;
                if ((status = stream.readString(name, utf8)) != kKvIoStatusNormal)
                    return status;
                // saveExtended writes a missing name as an empty string, so an empty one becomes
                // null again.
                if (name != nullptr && KvStringIsEmpty(name)) {
                    KvValueRelease(name);
                    name = nullptr;
                }
                held->names[i] = name;
            }
            // The low byte of the mask has a bit per colour and the high byte one per pattern:
            // 0x0103 calls for count 2 and patterns 1.
            if ((status = stream.readUInt16(patterns)) != kKvIoStatusNormal)
                return status;
            // The mask names exactly the slots held; a save would otherwise
            // write a record no reader accepts.
            if (count != std::popcount(unsigned(mask & 0xFF)) || patterns != std::popcount(unsigned(mask >> 8)))
                return kKvIoStatusError;
            if (uint64_t(patterns) * 4 > stream.getUnreadCount())
                return kKvIoStatusError;
            if (patterns > 0 && !KvMemoryAllocate(sizeof(uint32_t) * patterns, reinterpret_cast<void **>(&held->patterns)))
                return kKvIoStatusError;
            held->pattern_count = patterns;
            for (uint16_t i = 0; i < patterns; i++)
                if ((status = stream.readUInt32(held->patterns[i])) != kKvIoStatusNormal)
                    return status;
        }
        if ((tag & kExtensionCentre) != 0) {
            uint16_t values[4];
            for (uint16_t &value : values)
                if ((status = stream.readUInt16(value)) != kKvIoStatusNormal)
                    return status;
            m_centerRect = KvRectangle{int16_t(values[0]), int16_t(values[1]), values[2], values[3]};
        }
        if ((status = stream.skipToEnd(length)) != kKvIoStatusNormal)
            return status;
        used += uint64_t(length) + headerSize;
    }
    // Without this test the unsigned subtraction would wrap and give the base loader a huge
    // length.
    if (used > remaining)
        return kKvIoStatusError;
    return loadExtendedBase(stream, version, uint32_t(remaining - used));
}

KvIoStatus KvImage::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    // A record may come without an extension block, and then loadExtended would not set the
    // quality.
    m_resizeQuality = 0;
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    if (version < kKvRecordVersionExtension && (m_ink & kLegacyBlendBit) != 0) {
        m_opacity = uint8_t(100 - std::min<uint32_t>(m_ink & 0x7F, 100));
        m_ink = kInkBlend;
    }
    // Kept because setFileName and setCompressed can change the content flags; the merge further
    // down puts the file's flags back.
    uint32_t storedFlags = m_flags;
    bool unicode = version >= kKvRecordVersionUnicode;
    if (getFlag(kKvImageFlagFileName)) {
        KvAutoString name;
        if ((status = KvIoReadString(name.OutRef(), handle, unicode, 2, state)) != kKvIoStatusNormal)
            return status;
        // The result is not looked at, so a file that cannot be opened does not fail the load.
        setFileName(name.Get() != nullptr ? name.Get() : kKvEmptyString);
    } else if (KvImageRecordAccess::ColourCount(*this) > 0 || (m_flags & kStoredKinds) != 0) {
        KvImageCompressed *record = nullptr;
        if (!KvImageCompressedCreate(m_flags & 0x460000, record))
            return kKvIoStatusError;
        // Frees the record on each way out, also after setCompressed succeeds, so setCompressed
        // must not keep the pointer.
        struct Guard {
            KvImageCompressed *&record;
            ~Guard() { KvImageCompressedFree(record); }
        } guard{record};
        uint16_t colours = KvImageRecordAccess::ColourCount(*this);
        // Must match the test in save, or the blocks are read in the wrong form.
        if (colours > 8 || (m_flags & kStoredKinds) != 0) {
            m_repeatCount = -1;
            if (getFlag(kKvImageFlagRepeatCount) &&
                (status = KvIoReadInt16(m_repeatCount, handle)) != kKvIoStatusNormal)
                return status;
            if ((status = ReadBlock(handle, state, record->data, record->data_size)) != kKvIoStatusNormal)
                return status;
            // In this one version a palette of 16 or 256 colours without pure black marks the
            // picture. The flag goes into storedFlags, since the content bits of m_flags are
            // replaced from there later.
            if (version == kVersionLegacyPalette && (colours == 16 || colours == 256)) {
                bool black = false;
                for (uint16_t i = 0; i < colours; i++) {
                    const KvColor &c = KvImageRecordAccess::Colours(*this)[i];
                    black = black || (c.red == 0 && c.green == 0 && c.blue == 0);
                }
                if (!black)
                    storedFlags |= kKvImageFlagLegacyPalette;
            }
        } else {
            if (!KvMemoryNew(sizeof(uint8_t *) * colours, reinterpret_cast<void **>(&record->planes)) ||
                !KvMemoryNew(sizeof(uint32_t) * colours, reinterpret_cast<void **>(&record->plane_sizes)))
                return kKvIoStatusError;
            record->colour_count = colours;
            for (uint16_t i = 0; i < colours; i++)
                if ((status = ReadBlock(handle, state, record->planes[i], record->plane_sizes[i])) !=
                    kKvIoStatusNormal)
                    return status;
        }
        // The picture takes a copy of the palette, as AdoptHeld releases the table it lies in.
        if (record->compression == kKvImageCompressionRle && colours > 0 && !getFlag(kKvImageFlagTrueColour)) {
            if (record->colours == nullptr &&
                !KvMemoryAllocate(sizeof(KvColor) * colours, reinterpret_cast<void **>(&record->colours)))
                return kKvIoStatusError;
            std::memcpy(record->colours, KvImageRecordAccess::Colours(*this), sizeof(KvColor) * colours);
            record->colour_count = colours;
        }
        if ((status = ReadBlock(handle, state, record->mask, record->mask_size)) != kKvIoStatusNormal)
            return status;
        // ReadBlock gave a 1-byte block for the empty mask; null is what says there is none.
        if (record->mask_size == 0) {
            std::free(record->mask);
            record->mask = nullptr;
        }
        // Without the flag the picture is as large as the rectangle; save sets the flag when the
        // two differ.
        if (getFlag(kKvImageFlagStoredSize)) {
            uint16_t w = 0, h = 0;
            if ((status = KvIoReadUInt16(w, handle)) != kKvIoStatusNormal ||
                (status = KvIoReadUInt16(h, handle)) != kKvIoStatusNormal)
                return status;
            record->width = w;
            record->height = h;
        } else {
            record->width = m_rect.width;
            record->height = m_rect.height;
        }
        if (!setCompressed(record))
            return kKvIoStatusError;
    }
    // The flags read are what a save writes back.
    m_flags = (m_flags & ~uint32_t(kKvImageFlagContentMask)) | (storedFlags & kKvImageFlagContentMask);
    if ((status = KvIoReadInt16(m_hotX, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadInt16(m_hotY, handle)) != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvImageFlagAngle) && (status = KvIoReadUInt16(m_angle, handle)) != kKvIoStatusNormal)
        return status;
    // Must come after the palette and the colour count have been used, for it frees the table both
    // are read from.
    if (!KvImageRecordAccess::AdoptHeld(*this))
        return kKvIoStatusError;
    return loadCustomProperties(handle, version, context);
}
