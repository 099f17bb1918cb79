// The lazily filled picture backup behind the paint undo and the shape
// previews' scratch copy.
#include "engine/media/image_edit_backup.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Holds a picture as it was at one moment by copying each part just before it first changes.
// Taking it records the size and flags and empties the kept box; keep then grows that box ahead of
// every write, and restore, exchange and the flag update work inside it alone, since the picture
// outside it is unchanged. This holds only if no write skips keep. Pixels are 32 bits with alpha
// in the top byte, and rows are found by a stride in bytes, hence the division by 4. The copy's
// memory can outlive the backup, so a separate flag tells whether it counts.
uint32_t *Row(const KvImageBitmap *bitmap, int32_t y) { return bitmap->data + size_t(y) * (bitmap->stride / 4); }

// Transparency means some pixel is not opaque; alpha means some pixel is partly so. A pixel with
// alpha 0 sets only the first, one with alpha 128 sets both.
struct Flags {
    bool transparency = false;
    bool alpha = false;
};

// The flags of the box's pixels alone.
template <typename Box> Flags FlagsOf(const KvImageBitmap *bitmap, const Box &box) {
    Flags flags;
    for (int32_t y = box.top; y < box.bottom; y++) {
        const uint32_t *row = Row(bitmap, y);
        for (int32_t x = box.left; x < box.right; x++) {
            uint32_t alpha = row[x] >> 24;
            if (alpha == 255)
                continue;
            flags.transparency = true;
            if (alpha != 0) {
                flags.alpha = true;
                // A partly transparent pixel settles both flags, so the rest need not be read.
                return flags;
            }
        }
    }
    return flags;
}

// Whether a flag holds somewhere outside the box: known when the whole
// picture had it not, or had it but not inside the box; else unknown.
enum class Outside { no, yes, unknown };
// If the whole picture had a flag and the box had it too, the pixels outside may or may not have
// it, so the answer is unknown.
Outside FlagOutside(bool whole, bool inside) { return !whole ? Outside::no : !inside ? Outside::yes : Outside::unknown; }

} // namespace

KvPictureBackup::~KvPictureBackup() { KvImageBitmapFree(m_copy); }

bool KvPictureBackup::take(const KvImageBitmap *picture) {
    // Memory of the right size is used again. Its old pixels do no harm, as the emptied kept box
    // marks none of them as valid.
    if (m_copy == nullptr || m_copy->width != picture->width || m_copy->height != picture->height) {
        release();
        if (!KvImageBitmapCreate(picture->width, picture->height, m_copy)) {
            m_copy = nullptr;
            return false;
        }
    }
    m_taken = true;
    // These are the flags of the whole picture at this moment; updateFlags later reasons from them
    // about the pixels it does not read.
    m_copy->has_transparency = picture->has_transparency;
    m_copy->has_alpha = picture->has_alpha;
    m_kept = Box{0, 0, 0, 0};
    return true;
}

void KvPictureBackup::release() {
    KvImageBitmapFree(m_copy);
    m_copy = nullptr;
    m_taken = false;
    m_kept = Box{0, 0, 0, 0};
}

bool KvPictureBackup::holds(const KvImageBitmap *picture) const {
    // m_taken is tested first: it is set only when m_copy exists, so the sizes can be read.
    return m_taken && picture != nullptr && m_copy->width == picture->width &&
           m_copy->height == picture->height;
}

void KvPictureBackup::copyIn(const KvImageBitmap *picture, const Box &box) {
    if (box.empty())
        return;
    for (int32_t y = box.top; y < box.bottom; y++)
        std::memcpy(Row(m_copy, y) + box.left, Row(picture, y) + box.left, size_t(box.right - box.left) * 4);
}

void KvPictureBackup::keep(const KvImageBitmap *picture, const KvRectangle &area) {
    if (!m_taken)
        return;
    if (!holds(picture)) {
        release();
        return;
    }
    // Clipped in 32 bits, so an area starting at -5 with width 20 becomes columns 0 to 15, with
    // the right edge left out.
    Box wanted{std::max<int32_t>(area.x, 0), std::max<int32_t>(area.y, 0),
               std::min<int32_t>(int32_t(area.x) + area.width, int32_t(picture->width)),
               std::min<int32_t>(int32_t(area.y) + area.height, int32_t(picture->height))};
    if (wanted.empty())
        return;
    if (m_kept.empty()) {
        copyIn(picture, wanted);
        m_kept = wanted;
        return;
    }
    // The kept area stays one rectangle: what the grown one adds around the
    // old one has not changed yet, so it is copied in as it is.
    Box grown{std::min(m_kept.left, wanted.left), std::min(m_kept.top, wanted.top),
              std::max(m_kept.right, wanted.right), std::max(m_kept.bottom, wanted.bottom)};
    // Four strips around the old box: above and below at full width, left and right at the old
    // height. Growing 10,10-20,20 by 15,5-30,12 gives 10,5-30,20: the top strip is 10,5-30,10, the
    // right one 20,10-30,20, and the other two are empty. The old box itself must not be copied
    // again, as the picture may have changed there.
    copyIn(picture, Box{grown.left, grown.top, grown.right, m_kept.top});
    copyIn(picture, Box{grown.left, m_kept.bottom, grown.right, grown.bottom});
    copyIn(picture, Box{grown.left, m_kept.top, m_kept.left, m_kept.bottom});
    copyIn(picture, Box{m_kept.right, m_kept.top, grown.right, m_kept.bottom});
    m_kept = grown;
}

void KvPictureBackup::restore(KvImageBitmap *picture, const KvRectangle &area) const {
    if (!holds(picture))
        return;
    // Clipped to the kept box, since the copy has no valid pixels beyond it and the picture needs
    // none. The box stays as it is, so a preview can be restored again and again.
    Box box{std::max<int32_t>(area.x, m_kept.left), std::max<int32_t>(area.y, m_kept.top),
            std::min<int32_t>(int32_t(area.x) + area.width, m_kept.right),
            std::min<int32_t>(int32_t(area.y) + area.height, m_kept.bottom)};
    if (box.empty())
        return;
    for (int32_t y = box.top; y < box.bottom; y++)
        std::memcpy(Row(picture, y) + box.left, Row(m_copy, y) + box.left, size_t(box.right - box.left) * 4);
}

// The kept box is the same before and after, which lets the next call swap everything back.
void KvPictureBackup::exchange(KvImageBitmap *picture) {
    if (!holds(picture))
        return;
    for (int32_t y = m_kept.top; y < m_kept.bottom; y++)
        std::swap_ranges(Row(picture, y) + m_kept.left, Row(picture, y) + m_kept.right, Row(m_copy, y) + m_kept.left);
    std::swap(picture->has_transparency, m_copy->has_transparency);
    std::swap(picture->has_alpha, m_copy->has_alpha);
}

void KvPictureBackup::updateFlags(KvImageBitmap *picture) const {
    if (!holds(picture)) {
        KvImageBitmapCheckTransparency(picture);
        return;
    }
    // With the whole picture kept there is nothing outside to reason about, so it is simply
    // scanned.
    bool whole = m_kept.left == 0 && m_kept.top == 0 && m_kept.right == int32_t(picture->width) &&
                 m_kept.bottom == int32_t(picture->height);
    if (whole) {
        KvImageBitmapCheckTransparency(picture);
        return;
    }
    // Nothing outside the kept area changed since the backup was taken.
    Flags now = FlagsOf(picture, m_kept), before = FlagsOf(m_copy, m_kept);
    Outside transparency = FlagOutside(m_copy->has_transparency, before.transparency);
    Outside alpha = FlagOutside(m_copy->has_alpha, before.alpha);
    // A flag found inside the box now is settled whatever lies outside. Only a flag missing inside
    // and unknown outside forces the full scan: say the one clear pixel known was in the box and
    // has been painted over, while others may remain elsewhere.
    if ((!now.transparency && transparency == Outside::unknown) || (!now.alpha && alpha == Outside::unknown)) {
        KvImageBitmapCheckTransparency(picture);
        return;
    }
    picture->has_transparency = now.transparency || transparency == Outside::yes;
    picture->has_alpha = now.alpha || alpha == Outside::yes;
}
