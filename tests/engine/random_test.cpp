/*
 * Pins the generator behind KvRandomNext to the C library's drand48, value for value, then checks
 * the bounds of the integer form and the degree tables for sine and versine. Seeding takes two
 * steps: g_randomSeed is written first, and KvRandomReseed then starts the sequence from it. Both
 * are process-wide, so the generator tests seed before they draw.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/random.h"

namespace {

std::vector<double> Sequence(int32_t seed, size_t count) {
    g_randomSeed = seed;
    KvRandomReseed();
    std::vector<double> values;
    for (size_t index = 0; index < count; index++)
        values.push_back(KvRandomNext());
    return values;
}

} // namespace

TEST(Random, MatchesTheDrand48Sequence) {
    for (int32_t seed : {0, 1, -1, 123456789, INT32_MIN}) {
        srand48(seed);
        std::vector<double> values = Sequence(seed, 1000);
        for (size_t index = 0; index < values.size(); index++)
            ASSERT_EQ(values[index], drand48()) << "seed " << seed << " value " << index;
    }
}

TEST(Random, SameSeedSameSequence) {
    std::vector<double> first = Sequence(42, 50);
    EXPECT_EQ(Sequence(42, 50), first);
    EXPECT_NE(Sequence(43, 50), first);
    for (double value : first) {
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
}

TEST(Random, Integers) {
    g_randomSeed = 7;
    KvRandomReseed();
    for (int index = 0; index < 100; index++) {
        // The limit is exclusive, so 1 leaves only 0. A limit of 0 is accepted and gives 0 as
        // well.
        EXPECT_EQ(KvRandomInteger(1), 0u);
        EXPECT_EQ(KvRandomInteger(0), 0u);
        EXPECT_LT(KvRandomInteger(6), 6u);
    }
}

TEST(Random, InitTablesSeedsFromTheSystem) {
    KvEngineInitTables();
    // The seed differs from run to run, so the test replays whatever was left in the global
    // instead of expecting a fixed number.
    int32_t seed = g_randomSeed;
    double first = KvRandomNext();
    g_randomSeed = seed;
    KvRandomReseed();
    EXPECT_EQ(KvRandomNext(), first);
}

TEST(AngleTable, Values) {
    struct Case {
        uint32_t degree;
        int16_t sine;
        int16_t versine;
    };
    // One is 32767 and fractions are dropped: the sine of 30 is 16383.5, kept as 16383, and the
    // versine of 60 is 32767 - 16383 = 16384.
    const Case cases[] = {{0, 0, 0}, {30, 16383, 4390}, {60, 28377, 16384}, {90, 32767, 32767}, {45, 23169, 9598}, {1, 571, 5}};
    for (const Case &c : cases) {
        EXPECT_EQ(KvAngleSine(c.degree), c.sine) << c.degree;
        EXPECT_EQ(KvAngleVersine(c.degree), c.versine) << c.degree;
    }
    for (uint32_t degree = 1; degree <= 90; degree++) {
        EXPECT_GT(KvAngleSine(degree), KvAngleSine(degree - 1));
        EXPECT_GT(KvAngleVersine(degree), KvAngleVersine(degree - 1));
    }
}
