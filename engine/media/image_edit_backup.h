// A copy of a picture as it was at one moment, filled in lazily: taking it
// copies nothing, and each part of the picture is copied in just before it
// first changes. So a paint step costs what it touches, not the picture's
// size. Outside the kept area the picture itself still holds the pixels of
// that moment; every write to the picture goes through `keep` first.
// Pixels are whatever form the picture's are (premultiplied here).
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"
#include "graphics/kv_image_bitmap.h"

class KvPictureBackup {
public:
    KvPictureBackup() = default;
    ~KvPictureBackup();
    KvPictureBackup(const KvPictureBackup &) = delete;
    KvPictureBackup &operator=(const KvPictureBackup &) = delete;

    // From now on the backup is the picture as it is; false when memory ran
    // out (the backup is then not held).
    bool take(const KvImageBitmap *picture);
    // Holds nothing from now on; `drop` keeps the memory for the next take
    // (a fresh one costs a page fault for each page touched).
    void drop() { m_taken = false; }
    void release();
    // Taken, and of the picture's size.
    bool holds(const KvImageBitmap *picture) const;
    // The area of the picture (relative to it, clipped) is about to change.
    // A picture of another size than the one taken drops the backup.
    void keep(const KvImageBitmap *picture, const KvRectangle &area);
    // Puts the area of the picture back as it was.
    void restore(KvImageBitmap *picture, const KvRectangle &area) const;
    // The picture becomes what the backup holds and the backup what the
    // picture held, transparency flags included (undo, and undo again).
    void exchange(KvImageBitmap *picture);
    // Exact transparency flags for the picture, looking at the changed area
    // only unless that cannot tell what lies outside it.
    void updateFlags(KvImageBitmap *picture) const;

private:
    struct Box {
        int32_t left, top, right, bottom;
        bool empty() const { return left >= right || top >= bottom; }
    };
    void copyIn(const KvImageBitmap *picture, const Box &box);

    KvImageBitmap *m_copy = nullptr;
    bool m_taken = false;
    // The part of m_copy that holds the backup's pixels.
    Box m_kept{0, 0, 0, 0};
};
