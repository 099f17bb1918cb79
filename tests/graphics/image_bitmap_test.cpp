#include <gtest/gtest.h>

#include "graphics/kv_image_bitmap.h"

namespace {

TEST(ImageBitmap, CreateClearFree) {
    KvImageBitmap *bitmap = nullptr;
    ASSERT_TRUE(KvImageBitmapCreate(3, 2, bitmap));
    EXPECT_EQ(bitmap->width, 3u);
    EXPECT_EQ(bitmap->height, 2u);
    EXPECT_EQ(bitmap->stride, 12u);
    EXPECT_FALSE(bitmap->has_transparency);
    EXPECT_FALSE(bitmap->has_alpha);
    for (uint32_t i = 0; i < 6; i++)
        bitmap->data[i] = 0xFFFFFFFF;
    KvImageBitmapClear(bitmap);
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(bitmap->data[i], 0u);
    EXPECT_TRUE(bitmap->has_transparency);
    KvImageBitmapFree(bitmap);
    KvImageBitmapFree(nullptr);
}

TEST(ImageBitmap, SizeBeyondByteCountsFails) {
    KvImageBitmap *bitmap = nullptr;
    EXPECT_FALSE(KvImageBitmapCreate(0x40000000u, 1, bitmap));
    EXPECT_FALSE(KvImageBitmapCreate(65536, 65536, bitmap));
    EXPECT_EQ(bitmap, nullptr);
    ASSERT_TRUE(KvImageBitmapCreate(0, 0, bitmap));
    KvImageBitmapFree(bitmap);
}

}  // namespace
