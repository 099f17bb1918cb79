// An image drawn for printing hands the printer its kept GIF, JPEG or PNG
// bytes with their format, and its own transform scaled to the destination.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/media/image.h"
#include "engine/media/image_export.h"
#include "engine/media/image_import.h"
#include "engine/services/printing/recording_context.h"
#include "tests/media/media_test_support.h"
#include "tests/support/script_object_support.h"

namespace {

using namespace media_test;

// The device hooks say yes to each mark, draw nothing and refuse bands, so the test can read what
// drawPicture recorded from the root group.
class KeepingRecorder : public KvRecordingContext {
public:
    KeepingRecorder() : KvRecordingContext({0, 0, 100, 100}) {}
    bool deviceCanDraw(KvMark *) override { return true; }
    void deviceDraw(KvMark *) override {}
    bool deviceBeginBand(const KvRectangle &, KvGContextRef &) override { return false; }
    void deviceEndBand(const KvRectangle &, KvGImageRef) override {}
};

// The image mark, wherever a group put it.
const KvImageMark *FindImage(const KvGroupMark *group) {
    // Depth-first walk in list order: a nested group is searched in full before its next sibling,
    // and the first image found wins. The kind tag is what makes each static_cast valid.
    for (const KvMark *mark = group->first; mark != nullptr; mark = mark->next) {
        if (mark->kind == kKvMarkImage)
            return static_cast<const KvImageMark *>(mark);
        if (mark->kind == kKvMarkGroup)
            if (const KvImageMark *found = FindImage(static_cast<const KvGroupMark *>(mark)))
                return found;
    }
    return nullptr;
}

class ImagePrintTest : public ObjectModelTest {};

TEST_F(ImagePrintTest, PrintingGetsTheKeptBytesAndTheirFormat) {
    // Opaque pixels with x * 60 in red and y * 80 in blue, so pixel (3, 2) is 0xFFB400A0.
    BitmapHolder bitmap{MakeBitmap(4, 3, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 60) << 16 | y * 80; })};
    struct Case {
        uint32_t format;
        uint32_t compression;
        // Expected encodedFormat on the mark, a numbering separate from the two constants beside
        // it.
        int32_t code;
    } cases[] = {
        {kKvImageFormatPng, kKvImageCompressionPng, 1},
        {kKvImageFormatGif, kKvImageCompressionGif, 2},
        {kKvImageFormatJpeg, kKvImageCompressionJpeg, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        std::string bytes = Encode(bitmap.bitmap, c.format);
        ASSERT_FALSE(bytes.empty());
        KvImageCompressed *record = nullptr;
        ASSERT_TRUE(KvImageCompressedCreate(c.compression, record));
        record->data = static_cast<uint8_t *>(malloc(bytes.size()));
        memcpy(record->data, bytes.data(), bytes.size());
        record->data_size = uint32_t(bytes.size());
        record->width = 4;
        record->height = 3;
        KvImage image;
        bool set = image.setCompressed(record);
        // Released before the assertion, so a failed setCompressed does not skip it. The drawing
        // below then relies on what the image kept.
        KvImageCompressedFree(record);
        ASSERT_TRUE(set);
        image.applyRect(KvRectangle{0, 0, 4, 3});

        KeepingRecorder recorder;
        // The whole 4 by 3 picture goes to an 8 by 6 area at (10, 10), so the horizontal scale is
        // 8 / 4 = 2.
        image.drawPicture(&recorder, 0, 0, 4, 3, 10, 10, 8, 6);
        const KvImageMark *mark = FindImage(recorder.getRootGroup());
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->image.encodedFormat, c.code);
        // Must stop the test on a mismatch, because the next line reads bytes.size() bytes from
        // the mark.
        ASSERT_EQ(mark->image.encodedLength, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(mark->image.encodedBytes), bytes.size()), bytes);
        EXPECT_NE(mark->image.flags & kKvImageDescriptorHasTransform, 0) << "scaled to the destination";
        EXPECT_FLOAT_EQ(mark->image.transform.a, 2.0f);
    }
}

} // namespace
