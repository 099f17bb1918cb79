// Random data and random reals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/kv_data.h"
#include "foundation/kv_system.h"
#include "tests/support/system_test_support.h"

namespace {

// Two draws of 64 bytes agree by chance with odds of one in 2^512, so the memcmp check doesn't
// fail now and then.
TEST(SystemRandom, DataHasTheCountAskedForAndDiffersBetweenDraws) {
    KvAuto<KvDataRef> first, second, none;
    ASSERT_TRUE(KvSRandomData(64, first.OutRef()));
    ASSERT_TRUE(KvSRandomData(64, second.OutRef()));
    // A request for nothing succeeds and still gives a data value, one of length zero.
    ASSERT_TRUE(KvSRandomData(0, none.OutRef()));
    EXPECT_EQ(KvDataGetLength(first), 64u);
    EXPECT_EQ(KvDataGetLength(none), 0u);
    EXPECT_FALSE(KvDataIsMutable(first));
    EXPECT_NE(memcmp(KvDataGetBytePtr(first), KvDataGetBytePtr(second), 64), 0);
}

TEST(SystemRandom, OneMillionRealsLieInTheHalfOpenUnitInterval) {
    const int kCount = 1000000;
    double sum = 0;
    // Each bound starts at the opposite end, so the first draw replaces both.
    double low = 1, high = 0;
    for (int index = 0; index < kCount; index++) {
        double value = KvSRandomReal();
        // A NaN fails too, since its comparisons are false, and ASSERT stops at the first bad
        // draw.
        ASSERT_TRUE(value >= 0.0 && value < 1.0) << value;
        sum += value;
        low = std::fmin(low, value);
        high = std::fmax(high, value);
    }
    // Uniform: the mean is near one half and both ends are reached closely.
    EXPECT_NEAR(sum / kCount, 0.5, 0.01);
    EXPECT_LT(low, 0.001);
    EXPECT_GT(high, 0.999);
}

} // namespace
