// Scroll bar, slider and progress layouts, and hit testing a bar.
#include <cmath>

#include "engine/core/engine_globals.h"
#include "platform/windows/engine/win_theme.h"

namespace {

// Computes the geometry of scroll bars, sliders and progress bars with no theme calls; the thumb
// length the theme wants is passed in. Pieces are measured as offset and length along the bar, and
// Along turns them into rectangles for either direction. Painting and hit testing both work from
// these layouts, so a change here moves what is drawn and what reacts together. The one piece of
// outside state is g_proportionalThumbs, read when a scroll bar's thumb is sized.
constexpr uint32_t kHorizontal = 0x4000;
constexpr uint32_t kDisabled = 0x01;

KvRectangle Rect(int64_t x, int64_t y, int64_t w, int64_t h) {
    return KvRectangle{int16_t(x), int16_t(y), uint16_t(w > 0 ? w : 0), uint16_t(h > 0 ? h : 0)};
}

// A piece along the bar from offset a of length n.
KvRectangle Along(const KvRectangle &rect, bool vertical, int64_t a, int64_t n) {
    return vertical ? Rect(rect.x, int64_t(rect.y) + a, rect.width, n)
                    : Rect(int64_t(rect.x) + a, rect.y, n, rect.height);
}

// Right and bottom edges are outside, so adjoining pieces never share a pixel, and an empty piece
// is never hit.
bool Inside(const KvRectangle &rect, int32_t x, int32_t y) {
    return rect.width > 0 && rect.height > 0 && x >= rect.x && y >= rect.y && x < rect.x + rect.width &&
           y < rect.y + rect.height;
}

} // namespace

void KvWinThemeLayoutScrollbar(const KvThemeDrawInfo &info, const KvRectangle &rect, int32_t minimumThumb,
                               KvWinThemeBarLayout &r_layout) {
    r_layout = KvWinThemeBarLayout{};
    bool vertical = (info.attributes & kHorizontal) == 0;
    int64_t breadth = vertical ? rect.width : rect.height;
    int64_t length = vertical ? rect.height : rect.width;
    // With no room for a track between two square arrows, the bar is split in halves. An odd pixel
    // goes to the second: a length of 33 gives 16 and 17.
    if (length <= 2 * breadth) {
        r_layout.shortBar = true;
        r_layout.decrementArrow = Along(rect, vertical, 0, length / 2);
        r_layout.incrementArrow = Along(rect, vertical, length / 2, length - length / 2);
        return;
    }
    r_layout.decrementArrow = Along(rect, vertical, 0, breadth);
    r_layout.incrementArrow = Along(rect, vertical, length - breadth, breadth);
    int64_t track = length - 2 * breadth;
    const double *values = static_cast<const double *>(info.extra);
    double start = values != nullptr ? values[0] : 0, value = values != nullptr ? values[1] : 0;
    double end = values != nullptr ? values[2] : 0, thumbSize = values != nullptr ? values[3] : 0;
    int64_t thumbLength = 0, offset = 0;
    // A disabled bar, an empty range or missing values mean no thumb; the range test also keeps
    // zero out of the divisions below.
    bool thumb = (info.state & kDisabled) == 0 && end != start && values != nullptr;
    if (thumb) {
        // With a track of 200, a range of 0 to 100, a thumb size of 25 and a value of 50, the
        // thumb is 50 long at offset 100. At value 75 it ends exactly at the track's end.
        int64_t proportional = int64_t(std::ceil(thumbSize * double(track) / (end - start)));
        if (proportional >= minimumThumb && g_proportionalThumbs) {
            thumbLength = proportional;
            offset = int64_t(std::floor((value - start) * double(track) / (end - start)));
        } else {
            thumbLength = minimumThumb;
            // A thumb of fixed length moves over the track less that length, while the value moves
            // over the range less the thumb size. With a minimum of 20, a size of 5 and the same
            // track and range, value 95 gives offset 180, again the end. For a reversed range the
            // size is added, because the difference is negative.
            double room = end < start ? end - start + thumbSize : end - start - thumbSize;
            // A thumb filling the range has nowhere to move.
            offset = room == 0 ? 0
                               : int64_t(std::floor((value - start) * double(track - minimumThumb) / room));
        }
        thumb = track >= thumbLength;
    }
    if (!thumb) {
        // Without a thumb the whole track is the decrement track, and the increment track stays
        // empty.
        r_layout.decrementTrack = Along(rect, vertical, breadth, track);
        return;
    }
    r_layout.thumb = Along(rect, vertical, breadth + offset, thumbLength);
    r_layout.decrementTrack = Along(rect, vertical, breadth, offset);
    r_layout.incrementTrack = Along(rect, vertical, breadth + offset + thumbLength, track - offset - thumbLength);
}

void KvWinThemeLayoutSlider(const KvThemeDrawInfo &info, const KvRectangle &rect, int32_t thumbLength,
                            KvWinThemeBarLayout &r_layout) {
    r_layout = KvWinThemeBarLayout{};
    bool vertical = (info.attributes & kHorizontal) == 0;
    int64_t length = vertical ? rect.height : rect.width;
    const double *values = static_cast<const double *>(info.extra);
    // With no values or an empty range there is no thumb, and the whole length becomes the
    // decrement track.
    if (values == nullptr || values[2] == values[0]) {
        r_layout.decrementTrack = Along(rect, vertical, 0, length);
        return;
    }
    double start = values[0], value = values[1], end = values[2];
    int64_t centre =
        thumbLength / 2 + int64_t(std::floor((value - start) * double(length - thumbLength) / (end - start)));
    // The half length added to the centre comes off again, so rounding an odd length does no harm.
    // For a length of 100, a thumb of 10 and value 5 of 0 to 10, the thumb covers 45 to 55 with a
    // track of 45 on each side.
    int64_t thumbStart = centre - thumbLength / 2;
    r_layout.thumb = Along(rect, vertical, thumbStart, thumbLength);
    r_layout.decrementTrack = Along(rect, vertical, 0, thumbStart);
    r_layout.incrementTrack = Along(rect, vertical, thumbStart + thumbLength, length - thumbStart - thumbLength);
}

// The first match wins, increment pieces before the thumb and decrement pieces. A short bar can
// answer only 2, 3 or 0, since its other pieces are empty.
uint32_t KvWinThemeHitBar(const KvWinThemeBarLayout &layout, int32_t x, int32_t y) {
    if (Inside(layout.incrementArrow, x, y))
        return 3;
    if (Inside(layout.incrementTrack, x, y))
        return 5;
    if (Inside(layout.thumb, x, y))
        return 6;
    if (Inside(layout.decrementTrack, x, y))
        return 4;
    if (Inside(layout.decrementArrow, x, y))
        return 2;
    return 0;
}

KvRectangle KvWinThemeProgressFill(const KvRectangle &content, const double *values, bool vertical) {
    if (values == nullptr || values[2] == values[0])
        return Rect(content.x, content.y, 0, 0);
    // The signs cancel for a reversed range: 75 between 100 and 0 gives 0.25. In a vertical
    // content 200 high at y 10 that fills 50 pixels from y 160 down.
    double fraction = (values[1] - values[0]) / (values[2] - values[0]);
    if (vertical) {
        int64_t filled = int64_t(fraction * content.height);
        return Rect(content.x, int64_t(content.y) + content.height - filled, content.width, filled);
    }
    return Rect(content.x, content.y, int64_t(fraction * content.width), content.height);
}
