// Quantising and palette mapping.
#include "engine/media/image_palette.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <vector>

#include "engine/core/colour_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_split.h"

namespace {

const uint32_t *SquareTable() {
    // Built on the first call and kept for the life of the program. Entry a * 256 + b holds the
    // squared difference of two 8-bit values, so 200 and 190 find 100.
    static uint32_t *table = [] {
        uint32_t *squares = new uint32_t[65536];
        for (int i = 0; i < 256; i++)
            for (int j = 0; j < 256; j++)
                squares[i * 256 + j] = uint32_t((i - j) * (i - j));
        return squares;
    }();
    return table;
}

// A run of table entries, first to last inclusive, with the box that encloses their colours. count
// adds up pixels, not entries; extent is the longest side and axis the channel it lies on.
struct Box {
    uint32_t first, last;
    uint64_t count;
    uint8_t minimum[3], maximum[3];
    uint32_t extent, axis;
    uint64_t volume;
};

uint8_t Channel(const KvImageCountedColour &entry, uint32_t axis) {
    return axis == 0 ? entry.red : axis == 1 ? entry.green : entry.blue;
}

// Recomputes everything but the range, so it must be called whenever first or last changes. The
// range must hold at least one entry.
void Measure(Box &box, const KvImageCountedColour *table) {
    box.count = 0;
    for (uint32_t c = 0; c < 3; c++)
        box.minimum[c] = 255, box.maximum[c] = 0;
    for (uint32_t i = box.first; i <= box.last; i++) {
        box.count += table[i].count;
        for (uint32_t c = 0; c < 3; c++) {
            box.minimum[c] = std::min(box.minimum[c], Channel(table[i], c));
            box.maximum[c] = std::max(box.maximum[c], Channel(table[i], c));
        }
    }
    box.extent = 0, box.axis = 0, box.volume = 1;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t extent = uint32_t(box.maximum[c] - box.minimum[c]);
        // Only a strictly longer side replaces the axis, so ties go to red, then green.
        if (extent > box.extent)
            box.extent = extent, box.axis = c;
        // Volume counts the colour positions inside the box. Red 10 to 19, green 5 alone and blue
        // 0 to 3 give 10 * 1 * 4 = 40; a volume of 1 means a single colour, which cannot be split.
        box.volume *= extent + 1;
    }
}

// Weighs a box by its pixels and its volume, with the pixels scaled to 0..255 against the larger
// count. 50 of 100 pixels give 127, and volume 1000 then gives 127000 >> 8 = 496.
uint64_t Priority(const Box &box, uint64_t largest) {
    if (largest == 0)
        return 0;
    return (box.count * 255 / largest * box.volume) >> 8;
}

// Keeps the list in falling priority so the front is the box to split next. A box that ties goes
// in front of the one already there.
void InsertWork(std::list<Box> &work, const Box &box) {
    for (auto it = work.begin(); it != work.end(); ++it) {
        // The scale is taken from the two boxes being compared, so each pair is weighed on its own
        // terms.
        uint64_t largest = std::max(it->count, box.count);
        if (Priority(*it, largest) <= Priority(box, largest)) {
            work.insert(it, box);
            return;
        }
    }
    work.push_back(box);
}

// Weighted quickselect: the entry holding the pixel of the given rank along
// the axis; entries before it are not above it, entries after not below.
uint32_t SelectMedian(KvImageCountedColour *table, uint32_t first, uint32_t last, uint32_t axis, uint64_t rank) {
    // Each round arranges the range as smaller, equal and larger than the pivot, then keeps the
    // part holding the rank. For values 10, 20, 30 with counts 3, 1, 4 and rank 3, pivot 30 has 4
    // pixels below it, so the left part stays; pivot 20 has 3 below and 1 equal, so 20 is the
    // answer.
    while (first < last) {
        uint8_t pivot = Channel(table[last], axis);
        uint32_t store = first;
        for (uint32_t i = first; i < last; i++)
            if (Channel(table[i], axis) < pivot)
                std::swap(table[i], table[store++]);
        // Gather the entries equal to the pivot after the smaller ones.
        uint32_t equal_end = store;
        for (uint32_t i = store; i <= last; i++)
            if (Channel(table[i], axis) == pivot)
                std::swap(table[i], table[equal_end++]);
        uint64_t below = 0;
        for (uint32_t i = first; i < store; i++)
            below += table[i].count;
        uint64_t equal = 0;
        for (uint32_t i = store; i < equal_end; i++)
            equal += table[i].count;
        if (rank < below) {
            // Guards the subtraction below, since store - 1 would wrap when first is 0.
            if (store == first)
                return first;
            last = store - 1;
        } else if (rank < below + equal || equal_end > last) {
            // Also stops when no larger entries remain, which covers a rank beyond the pixels
            // counted, as when all counts are zero.
            return store;
        } else {
            // The rank is relative to the range, so the pixels left behind are taken off it.
            rank -= below + equal;
            first = equal_end;
        }
    }
    return first;
}

// Moves the entries of [first, last] whose axis value is at most split to
// the front; answers the count moved.
uint32_t PartitionAtMost(KvImageCountedColour *table, uint32_t first, uint32_t last, uint32_t axis, uint32_t split) {
    uint32_t store = first;
    for (uint32_t i = first; i <= last; i++)
        if (Channel(table[i], axis) <= split)
            std::swap(table[i], table[store++]);
    return store - first;
}

struct ErrorRows {
    std::vector<int32_t> current, next;
};

} // namespace

// Starts with one box around all colours and splits the front of the work list until there are
// count boxes or none can be split. Each box then yields its average colour. The table is
// reordered on the way, and entries of r_table beyond the boxes produced are not written.
bool KvImageMedianCut(KvImageCountedColour *table, uint32_t entry_count, uint32_t count,
                      KvImageCountedColour *r_table) {
    if (entry_count == 0 || count == 0)
        return true;
    std::list<Box> work, finished;
    Box first{0, entry_count - 1, 0, {}, {}, 0, 0, 0};
    Measure(first, table);
    if (first.volume == 1)
        finished.push_front(first);
    else
        work.push_back(first);
    uint32_t boxes = 1;
    while (boxes < count && !work.empty()) {
        Box box = work.front();
        work.pop_front();
        uint32_t axis = box.axis;
        // The lower middle pixel is the median. A count of zero is handled apart because
        // subtracting one would wrap.
        uint64_t rank = box.count == 0 ? 0 : (box.count - 1) / 2;
        uint32_t median = SelectMedian(table, box.first, box.last, axis, rank);
        uint32_t m = Channel(table[median], axis), low = box.minimum[axis], high = box.maximum[axis];
        Box lower = box, upper = box;
        // The cut falls in the wider gap beside the median, halfway to that end, so a sparse tail
        // is separated from the crowded part. With low 0, median 200 and high 255 the split is at
        // 100; with median 50 it is at 152.
        if (high - m < m - low) {
            uint32_t split = (m + low) / 2;
            // Entries after the median are not below it, so only those up to the median can be at
            // or under the split.
            uint32_t moved = PartitionAtMost(table, box.first, median, axis, split);
            if (moved == 0) {
                finished.push_front(box);
                continue;
            }
            lower.last = box.first + moved - 1;
            upper.first = lower.last + 1;
        } else {
            uint32_t split = (high + m) / 2;
            // Entries before the median are already at or under the split, so the partition starts
            // at the median, and the lower box keeps everything before it.
            uint32_t moved = PartitionAtMost(table, median, box.last, axis, split);
            lower.last = median + moved - 1;
            upper.first = lower.last + 1;
        }
        // A split that leaves one side empty would loop; finish such a box.
        if (lower.last < lower.first || upper.first > upper.last) {
            finished.push_front(box);
            continue;
        }
        Measure(lower, table);
        Measure(upper, table);
        for (Box *part : {&lower, &upper}) {
            // Single-colour boxes go straight to the finished list, so the loop above spends no
            // turn on them.
            if (part->volume > 1)
                InsertWork(work, *part);
            else
                finished.push_front(*part);
        }
        // One box became two, so the total grows by one; boxes set aside unsplit do not change it.
        boxes++;
    }
    // Boxes that could still be split when the limit was reached count as results too.
    for (const Box &box : work)
        finished.push_front(box);
    uint32_t out = 0;
    for (const Box &box : finished) {
        if (out >= count)
            break;
        uint64_t sums[3] = {0, 0, 0}, total = 0;
        for (uint32_t i = box.first; i <= box.last; i++) {
            total += table[i].count;
            for (uint32_t c = 0; c < 3; c++)
                sums[c] += uint64_t(table[i].count) * Channel(table[i], c);
        }
        KvImageCountedColour colour{};
        if (total != 0) {
            // Half the total is added so the division rounds to nearest: red 10 three times and 13
            // once sum to 43, and (43 + 2) / 4 gives 11.
            colour.red = uint8_t((sums[0] + total / 2) / total);
            colour.green = uint8_t((sums[1] + total / 2) / total);
            colour.blue = uint8_t((sums[2] + total / 2) / total);
        } else {
            // Without pixel counts there is no average, so the first entry stands for the box.
            colour.red = table[box.first].red, colour.green = table[box.first].green;
            colour.blue = table[box.first].blue;
        }
        colour.count = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
        r_table[out++] = colour;
    }
    return true;
}

// Collects the colours of all pixels that are not fully transparent, merges equal ones with their
// counts, and cuts them down only when there are more than asked for. A palette passed in must
// have room for count entries; otherwise one is allocated, which the caller then owns.
bool KvImageBitmapQuantize(const KvImageBitmap *bitmap, uint32_t count, KvImagePaletteColour *&x_palette) {
    std::vector<KvImageCountedColour> table;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++)
            if ((row[x] >> 24) != 0)
                table.push_back({uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x]), 0, 0});
    }
    if (table.size() > 1) {
        auto key = [](const KvImageCountedColour &c) { return c.red + 256u * c.green + 65536u * c.blue; };
        std::sort(table.begin(), table.end(),
                  [&](const KvImageCountedColour &a, const KvImageCountedColour &b) { return key(a) < key(b); });
        // Sorting has put equal colours side by side, so each run collapses into one entry.
        // Writing in place works because out does not pass i.
        size_t out = 0;
        for (size_t i = 0; i < table.size();) {
            size_t j = i;
            while (j < table.size() && key(table[j]) == key(table[i]))
                j++;
            table[out] = table[i];
            table[out].count = uint32_t(j - i);
            out++;
            i = j;
        }
        table.resize(out);
    }
    if (count < table.size()) {
        std::vector<KvImageCountedColour> reduced(count);
        KvImageMedianCut(table.data(), uint32_t(table.size()), count, reduced.data());
        table.swap(reduced);
    }
    if (x_palette == nullptr) {
        // A count of 0 still allocates one entry, so the request is not for zero bytes.
        void *block = nullptr;
        if (!KvMemoryNew(sizeof(KvImagePaletteColour) * (count == 0 ? 1 : count), &block))
            return false;
        x_palette = static_cast<KvImagePaletteColour *>(block);
    }
    for (uint32_t i = 0; i < count; i++) {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
        // 0x8080. Slots beyond the colours found are black.
        if (i < table.size())
            x_palette[i] = {uint16_t(table[i].red * 257), uint16_t(table[i].green * 257),
                            uint16_t(table[i].blue * 257)};
        else
            x_palette[i] = {0, 0, 0};
    }
    return true;
}

// Fills the 216 combinations of six levels per channel. A palette passed in must have room for all
// of them.
bool KvImageWebPalette(uint32_t &r_count, KvImagePaletteColour *&x_palette) {
    if (x_palette == nullptr) {
        void *block = nullptr;
        if (!KvMemoryNew(sizeof(KvImagePaletteColour) * 216, &block))
            return false;
        x_palette = static_cast<KvImagePaletteColour *>(block);
    }
    static const uint16_t kLevels[6] = {255, 204, 153, 102, 51, 0};
    // Red varies slowest and levels run downwards, so white comes first and black last. Red 255,
    // green 0, blue 255 lands at 0 * 36 + 5 * 6 + 0 = 30.
    uint32_t i = 0;
    for (uint16_t red : kLevels)
        for (uint16_t green : kLevels)
            for (uint16_t blue : kLevels)
                x_palette[i++] = {uint16_t(red * 257), uint16_t(green * 257), uint16_t(blue * 257)};
    r_count = 216;
    return true;
}

// Reads one colour from each line. The outputs are set only on success, and the caller then owns
// the palette.
bool KvImageParsePalette(KvStringRef text, uint32_t &r_count, KvImagePaletteColour *&r_palette) {
    if (text == nullptr || KvStringIsEmpty(text))
        return false;
    KvAutoProperList lines;
    KvAutoString newline;
    if (!KvStringCreateWithCString("\n", newline.OutRef()) ||
        !KvStringSplitByDelimiter(text, newline, kKvCompareExact, lines.OutRef()))
        return false;
    uint32_t count = KvProperListGetLength(lines);
    if (count == 0)
        return false;
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvImagePaletteColour) * count, &block))
        return false;
    KvImagePaletteColour *palette = static_cast<KvImagePaletteColour *>(block);
    for (uint32_t i = 0; i < count; i++) {
        KvColor colour;
        if (!KvColorParseAndName(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(lines, i)), colour,
                                 nullptr)) {
            // One line that is not a colour rejects the whole text, so the entries parsed so far
            // are freed.
            KvMemoryDelete(palette);
            return false;
        }
        palette[i] = {colour.red, colour.green, colour.blue};
    }
    r_count = count;
    r_palette = palette;
    return true;
}

// Finds the smallest sum of squared channel differences, ignoring alpha. Ties keep the lower
// index, and an empty palette answers 0.
uint32_t KvImageNearestColour(uint32_t pixel, const KvImagePaletteColour *palette, uint32_t count) {
    const uint32_t *squares = SquareTable();
    uint32_t red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
    uint32_t best = 0, best_distance = UINT32_MAX;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t distance = squares[red * 256 + (palette[i].red >> 8)];
        // The sum can only grow, so an entry is dropped as soon as it reaches the best distance.
        // With a best of 100, a red difference of 10 already rules it out.
        if (distance >= best_distance)
            continue;
        distance += squares[green * 256 + (palette[i].green >> 8)];
        if (distance >= best_distance)
            continue;
        distance += squares[blue * 256 + (palette[i].blue >> 8)];
        if (distance >= best_distance)
            continue;
        best = i, best_distance = distance;
        if (distance == 0)
            break;
    }
    return best;
}

// Gives each pixel the index of its nearest palette colour, optionally spreading the error to
// neighbours not yet visited. On success the caller receives the new bitmap; on failure r_indexed
// is left alone.
bool KvImageBitmapMapToPalette(const KvImageBitmap *bitmap, const KvImagePaletteColour *palette, uint32_t count,
                               bool dither, bool transparency, KvImageIndexedBitmap *&r_indexed) {
    // Indexes are stored in one byte, which limits the palette to 256 colours.
    if (bitmap == nullptr || count > 256)
        return false;
    KvImageIndexedBitmap *indexed = nullptr;
    if (!KvImageIndexedBitmapCreate(bitmap->width, bitmap->height, indexed))
        return false;
    if (count != 0)
        std::memcpy(indexed->palette, palette, sizeof(KvImagePaletteColour) * count);
    indexed->colour_count = count;
    uint32_t width = bitmap->width;
    // Three error sums per pixel, for this row and the one below. They stay empty without
    // dithering, where the loop moves on before reading them.
    std::vector<int32_t> current(dither ? size_t(width) * 3 : 0), next(dither ? size_t(width) * 3 : 0);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        uint8_t *out = indexed->data + size_t(y) * indexed->stride;
        // Alternate rows run in opposite directions, so the error is not pushed to the same side
        // on each row.
        bool forward = (y % 2) == 0;
        bool has_next = y + 1 < bitmap->height;
        for (uint32_t step = 0; step < width; step++) {
            uint32_t x = forward ? step : width - 1 - step;
            uint32_t pixel = row[x];
            if (transparency && (pixel >> 24) == 0) {
                // Asked for at each transparent pixel. A failure frees the half-made bitmap, since
                // it has not been handed to the caller yet.
                if (!KvImageIndexedBitmapAddTransparentIndex(indexed)) {
                    KvImageIndexedBitmapFree(indexed);
                    return false;
                }
                out[x] = uint8_t(indexed->transparent_index);
                // Skipping the rest means that error arriving at a transparent pixel ends there
                // and is not passed on.
                continue;
            }
            if (!dither) {
                out[x] = uint8_t(KvImageNearestColour(pixel, palette, count));
                continue;
            }
            int32_t value[3];
            for (uint32_t c = 0; c < 3; c++) {
                int32_t channel = int32_t((pixel >> (16 - 8 * c)) & 0xFF) + current[size_t(x) * 3 + c];
                // Clamping keeps the value within a byte, both for packing it into a pixel and for
                // indexing the table of squares.
                value[c] = std::clamp(channel, 0, 255);
            }
            uint32_t index = KvImageNearestColour(uint32_t(value[0]) << 16 | uint32_t(value[1]) << 8 |
                                                      uint32_t(value[2]),
                                                  palette, count);
            out[x] = uint8_t(index);
            // An empty palette has no chosen colour to measure an error against.
            if (count == 0)
                continue;
            uint16_t chosen[3] = {palette[index].red, palette[index].green, palette[index].blue};
            // Ahead and behind follow the walking direction, and the tests use the step, so
            // neither end of the row is overrun. The positions are signed because x - 1 can be -1.
            bool has_ahead = step + 1 < width, has_behind = step > 0;
            int64_t ahead = forward ? int64_t(x) + 1 : int64_t(x) - 1;
            int64_t behind = forward ? int64_t(x) - 1 : int64_t(x) + 1;
            for (uint32_t c = 0; c < 3; c++) {
                // The Floyd-Steinberg weights are 7, 3, 5 and 1 sixteenths. A value of 100 mapped
                // to 80 leaves 20, which is passed on as 9 ahead, 4 below behind, 6 below and 1
                // below ahead.
                int32_t e = value[c] - int32_t(chosen[c] >> 8);
                if (has_ahead)
                    current[size_t(ahead) * 3 + c] += (e * 7 + 8) / 16;
                if (has_next) {
                    if (has_behind)
                        next[size_t(behind) * 3 + c] += (e * 3 + 8) / 16;
                    next[size_t(x) * 3 + c] += (e * 5 + 8) / 16;
                    if (has_ahead)
                        next[size_t(ahead) * 3 + c] += (e + 8) / 16;
                }
            }
        }
        if (dither) {
            // The sums gathered for the row below become the current ones, and the used row is
            // cleared to gather afresh.
            current.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
    }
    r_indexed = indexed;
    return true;
}

// Reduces alpha to 0 or 255 in place, with the same alternating walk and weights as the palette
// dithering, so a half-transparent area becomes a mixture of clear and solid pixels.
void KvImageBitmapDitherAlpha(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    uint32_t width = bitmap->width;
    std::vector<int32_t> current(width), next(width);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        bool forward = (y % 2) == 0, has_next = y + 1 < bitmap->height;
        for (uint32_t step = 0; step < width; step++) {
            uint32_t x = forward ? step : width - 1 - step;
            int32_t c = int32_t(row[x] >> 24) + current[x];
            int32_t alpha = c > 127 ? 255 : 0;
            // Only the alpha byte changes; the colour channels are kept even where a pixel becomes
            // clear.
            row[x] = (row[x] & 0x00FFFFFF) | uint32_t(alpha) << 24;
            // An alpha of 100 becomes 0 and leaves an error of 100, of which 44 goes ahead. A
            // neighbour that is also 100 then reaches 144 and becomes 255.
            int32_t e = c - alpha;
            bool has_ahead = step + 1 < width, has_behind = step > 0;
            int64_t ahead = forward ? int64_t(x) + 1 : int64_t(x) - 1;
            int64_t behind = forward ? int64_t(x) - 1 : int64_t(x) + 1;
            if (has_ahead)
                current[size_t(ahead)] += (7 * e + 8) / 16;
            if (has_next) {
                if (has_behind)
                    next[size_t(behind)] += (3 * e + 8) / 16;
                next[x] += (5 * e + 8) / 16;
                if (has_ahead)
                    next[size_t(ahead)] += (e + 8) / 16;
            }
        }
        current.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
    // No partial alpha is left, so this flag is cleared; has_transparency is not touched, as
    // pixels may still be fully clear.
    bitmap->has_alpha = false;
}
