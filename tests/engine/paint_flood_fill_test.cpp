// The bucket's flood fill over runs: a table of small pictures whose region
// must come out exactly as a plain four-way search finds it (runs, spans
// queued on both rows, overhangs on either side, spans meeting from two
// arms), pixels one value off, seeds that find nothing, and pictures whose
// pending runs outgrow any fixed table or whose rows pass 32767.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "engine/media/image_edit.h"
#include "engine/media/image_pixels.h"

namespace {

constexpr uint32_t kOpen = 0xFFFFFFFF;
constexpr uint32_t kWall = 0xFF000000;

struct Picture {
    KvImageBitmap *bitmap = nullptr;
    explicit Picture(const std::vector<std::string> &rows) {
        EXPECT_TRUE(KvImageBitmapCreate(uint32_t(rows[0].size()), uint32_t(rows.size()), bitmap));
        for (size_t y = 0; y < rows.size(); y++)
            for (size_t x = 0; x < rows[y].size(); x++)
                bitmap->data[y * (bitmap->stride / 4) + x] =
                    rows[y][x] == '#' ? kWall : rows[y][x] == 'a' ? 0xFEFFFFFF : kOpen;
    }
    Picture(uint32_t width, uint32_t height) {
        EXPECT_TRUE(KvImageBitmapCreate(width, height, bitmap));
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                bitmap->data[size_t(y) * (bitmap->stride / 4) + x] = kOpen;
    }
    ~Picture() { KvImageBitmapFree(bitmap); }
    void wall(uint32_t x, uint32_t y) { bitmap->data[size_t(y) * (bitmap->stride / 4) + x] = kWall; }
    uint32_t at(int32_t x, int32_t y) const { return bitmap->data[size_t(y) * (bitmap->stride / 4) + size_t(x)]; }
};

// What a plain four-way search from the seed reaches.
std::vector<uint8_t> Reference(const Picture &picture, int32_t seedX, int32_t seedY) {
    int32_t w = int32_t(picture.bitmap->width), h = int32_t(picture.bitmap->height);
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    if (seedX < 0 || seedY < 0 || seedX >= w || seedY >= h)
        return mask;
    uint32_t target = picture.at(seedX, seedY);
    std::deque<std::pair<int32_t, int32_t>> queue{{seedX, seedY}};
    mask[size_t(seedY) * size_t(w) + size_t(seedX)] = 255;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto &step : steps) {
            int32_t nx = x + step[0], ny = y + step[1];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            uint8_t &cell = mask[size_t(ny) * size_t(w) + size_t(nx)];
            if (cell == 0 && picture.at(nx, ny) == target) {
                cell = 255;
                queue.emplace_back(nx, ny);
            }
        }
    }
    return mask;
}

std::vector<uint8_t> Fill(const Picture &picture, int32_t seedX, int32_t seedY) {
    std::vector<uint8_t> mask(size_t(picture.bitmap->width) * picture.bitmap->height, 0);
    uint32_t target = seedX >= 0 && seedY >= 0 && uint32_t(seedX) < picture.bitmap->width &&
                              uint32_t(seedY) < picture.bitmap->height
                          ? picture.at(seedX, seedY)
                          : kOpen;
    EXPECT_TRUE(KvFloodFillMask(picture.bitmap, target, mask.data(), seedX, seedY));
    return mask;
}

size_t Count(const std::vector<uint8_t> &mask) {
    size_t n = 0;
    for (uint8_t byte : mask)
        n += byte == 255 ? 1 : 0;
    return n;
}

struct FillCase {
    const char *name;
    std::vector<std::string> rows;
    int32_t seedX, seedY;
    size_t filled;
};

TEST(PaintFloodFillTest, RegionsMatchAFourWaySearch) {
    const FillCase cases[] = {
        {"one run", {"#.....#"}, 3, 0, 5},
        {"whole picture", {"....", "....", "...."}, 0, 0, 12},
        {"diagonal neighbours stay apart", {".#..", "#...", "...."}, 0, 0, 1},
        {"a pixel one alpha step off", {"..a..", "....."}, 0, 0, 9},
        // Spans queued downwards meet again below: a U filled from either arm.
        {"U from the left arm", {".#####.", ".#...#.", ".#.#.#.", "...#..."}, 0, 0, 17},
        {"U from the bottom", {".#####.", ".#...#.", ".#.#.#.", "...#..."}, 6, 3, 17},
        // A run wider than the one it came from spills back on its own row.
        {"a run closed below", {"######.", "......#", "#######"}, 6, 0, 1},
        {"left overhang back up", {"....#.#", "##.##.#", "#.....#", "#######"}, 5, 0, 12},
        {"right overhang back up", {"#.#....", "#.##.##", "#.....#", "#######"}, 1, 0, 12},
        {"serpentine", {".......", "######.", ".......", ".######", "......."}, 0, 0, 23},
        {"spiral",
         {"........", ".######.", ".#....#.", ".#.##.#.", ".#..#.#.", ".####.#.", "......#."},
         3, 4, 35},
        {"comb pointing up and down", {".#.#.#.", ".......", "#.#.#.#"}, 3, 1, 14},
        {"seed on a wall", {"...#...", "...#..."}, 3, 1, 2},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(c.rows);
        std::vector<uint8_t> mask = Fill(picture, c.seedX, c.seedY);
        EXPECT_EQ(mask, Reference(picture, c.seedX, c.seedY));
        EXPECT_EQ(Count(mask), c.filled);
    }
}

TEST(PaintFloodFillTest, SeedsOutsideOrAlreadyReachedFillNothing) {
    Picture picture({"....", "...."});
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 2}}) {
        std::vector<uint8_t> mask(8, 0);
        EXPECT_TRUE(KvFloodFillMask(picture.bitmap, kOpen, mask.data(), x, y));
        EXPECT_EQ(Count(mask), 0u);
    }
    // A seed whose value is not the target is not part of the region.
    std::vector<uint8_t> mask(8, 0);
    EXPECT_TRUE(KvFloodFillMask(picture.bitmap, kWall, mask.data(), 1, 1));
    EXPECT_EQ(Count(mask), 0u);
    EXPECT_FALSE(KvFloodFillMask(nullptr, kOpen, mask.data(), 0, 0));
}

// A corridor along the top with 6000 teeth below it: every tooth is its own
// pending run at once, more than a table of 4096 would hold.
TEST(PaintFloodFillTest, AMazeWithMorePendingRunsThanAFixedTableFillsWhole) {
    const uint32_t teeth = 6000, width = teeth * 2, height = 6;
    Picture picture(width, height);
    for (uint32_t y = 1; y < height; y++)
        for (uint32_t x = 1; x < width; x += 2)
            picture.wall(x, y);
    std::vector<uint8_t> mask = Fill(picture, 0, 0);
    EXPECT_EQ(Count(mask), size_t(width) + size_t(teeth) * (height - 1));
    EXPECT_EQ(mask, Reference(picture, 0, 0));
}

// Rows beyond 32767 are rows like any other.
TEST(PaintFloodFillTest, TallPicturesFillPastRow32767) {
    const uint32_t height = 70000;
    Picture picture(2, height);
    for (uint32_t y = 0; y < height; y += 2)
        picture.wall(y % 4 == 0 ? 1 : 0, y);
    std::vector<uint8_t> mask = Fill(picture, 0, 1);
    EXPECT_EQ(Count(mask), size_t(height) * 2 - height / 2);
    EXPECT_EQ(mask[size_t(height - 1) * 2 + 1], 255);
}

} // namespace
