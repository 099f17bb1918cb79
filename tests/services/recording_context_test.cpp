// The recording context: which mark each drawing operation makes and which
// state it shares, groups, clips and images; and the replay, mark by mark
// into a graphics context and in bands for a device that refuses marks,
// against the same drawing done directly; native-look parts kept for the
// theme painter and banded through it.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/services/printing/recording_context.h"
#include "foundation/kv_string.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/gradient_fill.h"
#include "engine/drawing/graphics_context.h"
#include "engine/drawing/theme_items.h"
#include "tests/services/band_recorder.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// The one card size behind the scene, the recorders, the graphics contexts and the band check, so
// that pixel grids can be compared position by position. The scene's shapes end at x 230 and y
// 150; a smaller card would cut them off and weaken the comparisons.
constexpr uint16_t kWidth = 240;
constexpr uint16_t kHeight = 160;
constexpr KvInk kInkBlendMultiply = 39;

// Follows the next links of one group only, in recording order. A nested group counts as a single
// entry, so its contents need a second call on that group.
std::vector<int32_t> Kinds(const KvGroupMark *group) {
    std::vector<int32_t> kinds;
    for (KvMark *mark = group->first; mark != nullptr; mark = mark->next)
        kinds.push_back(mark->kind);
    return kinds;
}

// The caller owns the returned image and releases it. Red grows to the right and green grows
// downwards, so a shifted or flipped copy differs in its pixels. A failed creation is reported,
// but the function still returns.
KvGImageRef MakeImage(uint32_t width, uint32_t height, bool alpha) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t a = alpha ? 0x80 : 0xFF;
            // Each colour is scaled by the alpha, as the premultiplied format demands. At x 20 of
            // width 40, red is 20 * 255 / 40 = 127, which alpha 0x80 turns into 127 * 128 / 255 =
            // 63; blue becomes 64 * 128 / 255 = 32. With alpha 0xFF the values stay as they are.
            uint32_t r = (x * 255 / width) * a / 255, g = (y * 255 / height) * a / 255, b = 0x40 * a / 255;
            pixels[size_t(y) * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    // The fourth value is the length of a row in bytes. Rows lie back to back at four bytes a
    // pixel, so it must follow the width.
    KvGRaster raster{alpha ? kKvGRasterFormatPremultipliedARGB : kKvGRasterFormatXRGB, width, height, width * 4,
                     pixels.data()};
    KvGImageRef image = nullptr;
    EXPECT_TRUE(KvGImageCreateWithRaster(raster, &image));
    return image;
}

// Borrows the image without taking a reference, so the caller's own reference must last as long as
// the descriptor is in use. The scales have to be set because the braces leave them at zero.
KvImageDescriptor Descriptor(KvGImageRef image) {
    KvImageDescriptor descriptor{};
    descriptor.image = image;
    descriptor.xScale = descriptor.yScale = 1;
    return descriptor;
}

// Each case draws into a fresh recorder, so whatever stands in the root group comes from that one
// operation. The table also pins which states a mark holds: outlines hold a stroke and a fill,
// filled shapes and text a fill alone, and picture data, links and groups neither.
TEST(RecordingContext, EachOperationMakesItsMarkWithTheStateItNeeds) {
    struct Case {
        const char *name;
        std::function<void(KvDrawingContext &)> draw;
        int32_t kind;
        bool stroked;
        bool filled;
    };
    KvPoint points[] = {{1, 1}, {20, 5}, {10, 20}};
    KvSegment segments[] = {{0, 0, 5, 5}};
    // Two cases share this path through their captures, so it is released after the loop and not
    // inside a case.
    KvPath *path = KvPathCreateLine(0, 0, 10, 10, false);
    const Case cases[] = {
        {"line", [](KvDrawingContext &c) { c.drawLine(0, 0, 10, 10); }, kKvMarkLine, true, true},
        {"lines", [&](KvDrawingContext &c) { c.drawLines(points, 3, false); }, kKvMarkPoints, true, true},
        {"segments", [&](KvDrawingContext &c) { c.drawSegments(segments, 1); }, kKvMarkLine, true, true},
        {"polygon", [&](KvDrawingContext &c) { c.fillPolygon(points, 3); }, kKvMarkPoints, false, true},
        {"text", [](KvDrawingContext &c) { c.drawText(1, 10, KvSTR("Hi"), nullptr, false, 0, 0); }, kKvMarkText,
         false, true},
        {"stroked rectangle", [](KvDrawingContext &c) { c.drawRect({0, 0, 9, 9}, true); }, kKvMarkRectangle, true,
         true},
        {"filled rectangle", [](KvDrawingContext &c) { c.fillRect({0, 0, 9, 9}, false); }, kKvMarkRectangle, false,
         true},
        {"round rectangle", [](KvDrawingContext &c) { c.drawRoundRect({0, 0, 9, 9}, 4, false); },
         kKvMarkRoundRectangle, true, true},
        {"filled round rectangle", [](KvDrawingContext &c) { c.fillRoundRect({0, 0, 9, 9}, 4, false); },
         kKvMarkRoundRectangle, false, true},
        {"arc", [](KvDrawingContext &c) { c.drawArc({0, 0, 9, 9}, 0, 90, false); }, kKvMarkArc, true, true},
        {"sector", [](KvDrawingContext &c) { c.drawSector({0, 0, 9, 9}, 0, 90, false); }, kKvMarkArc, true, true},
        {"filled arc", [](KvDrawingContext &c) { c.fillArc({0, 0, 9, 9}, 0, 90, false); }, kKvMarkArc, false,
         true},
        {"path", [&](KvDrawingContext &c) { c.drawPath(path); }, kKvMarkPath, true, true},
        {"filled path", [&](KvDrawingContext &c) { c.fillPath(path, true); }, kKvMarkPath, false, true},
        {"picture data",
         [](KvDrawingContext &c) {
             // Static storage keeps the bytes alive after the lambda has returned, while the
             // recorder still holds the mark.
             static const uint8_t bytes[] = {1, 2, 3};
             c.drawRawData(bytes, 3, true, {0, 0, 1, 1}, {0, 0, 2, 2});
         },
         kKvMarkPicture, false, false},
        {"link", [](KvDrawingContext &c) { c.drawLink(KvSTR("#top"), {0, 0, 5, 5}); }, kKvMarkLink, false, false},
        {"forced group",
         [](KvDrawingContext &c) {
             // True forces a group although the layer is empty and nothing about opacity asks for
             // one. The clip test below shows the opposite with false, where a plain layer leaves
             // no group behind.
             c.begin(true);
             c.end();
         },
         kKvMarkGroup, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BandRecorder recorder({0, 0, 50, 50});
        c.draw(recorder);
        // The last mark is taken here and compared with the first at the end of the loop: when
        // both are the same pointer, the operation made exactly one mark. The assertion comes
        // first because the checks read through the pointer.
        KvMark *mark = recorder.getRootGroup()->last;
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->kind, c.kind);
        EXPECT_EQ(mark->stroke != nullptr, c.stroked);
        EXPECT_EQ(mark->fill != nullptr, c.filled);
        EXPECT_EQ(recorder.getRootGroup()->first, mark) << "one mark";
    }
    path->release();
}

// Sharing is tested by comparing pointers, not values. A change of state may overwrite the current
// state as long as no mark holds it; once one does, the change has to go to a new state, or marks
// already recorded would change their look.
TEST(RecordingContext, StatesAreSharedUntilAMarkHoldsThem) {
    BandRecorder recorder({0, 0, 50, 50});
    EXPECT_TRUE(Kinds(recorder.getRootGroup()).empty()) << "an empty card is the root group alone";
    recorder.setLineAttributes(2, 0, kKvCapStyleButt, kKvJoinStyleMiter);
    // Replaces width 2 before anything was drawn, so the first line must come out with width 3.
    recorder.setLineAttributes(3, 0, kKvCapStyleButt, kKvJoinStyleMiter);
    recorder.drawLine(0, 0, 5, 5);
    recorder.drawLine(0, 5, 5, 0);
    // Two marks hold the stroke of width 3 by now. Width 7 must land in another stroke, which is
    // why the first mark is read again below and still has to say 3.
    recorder.setLineAttributes(7, 0, kKvCapStyleButt, kKvJoinStyleMiter);
    recorder.drawLine(1, 1, 2, 2);
    KvMark *first = recorder.getRootGroup()->first;
    KvMark *second = first->next;
    KvMark *third = second->next;
    EXPECT_EQ(first->stroke, second->stroke) << "no change between them";
    EXPECT_NE(second->stroke, third->stroke);
    EXPECT_EQ(first->stroke->width, 3);
    EXPECT_EQ(third->stroke->width, 7);
    EXPECT_EQ(first->fill, third->fill) << "the colour did not change";

    recorder.drawText(0, 0, KvSTR(""), nullptr, false, 0, 0);
    // The range starts at 1 and has length 0, so the text is empty although the string itself is
    // not.
    recorder.drawTextSubstring(0, 0, KvSTR("abc"), {1, 0}, nullptr, false, 0, 0);
    EXPECT_EQ(Kinds(recorder.getRootGroup()).size(), 3u) << "empty texts record nothing";
}

TEST(RecordingContext, ClipsGroupsAndImagesFollowTheirRules) {
    BandRecorder recorder({0, 0, 100, 100});
    // Nothing has been saved yet, so this restore has no clip to return to and must leave the full
    // 100 by 100.
    recorder.restore();
    EXPECT_EQ(recorder.getClip().width, 100) << "restoring an empty clip stack changes nothing";
    recorder.save();
    recorder.clipToRect({10, 10, 20, 20});
    // The rectangle is 50 wide but the clip is 20 wide. The mark keeps the clip in force when it
    // was drawn, so it still reads 20 after the restore has widened the recorder's clip again.
    recorder.fillRect({0, 0, 50, 50}, false);
    recorder.restore();
    EXPECT_EQ(recorder.getClip().width, 100);
    EXPECT_EQ(recorder.getRootGroup()->first->clip.width, 20);

    // A plain layer at full opacity is no group; one at half opacity is.
    recorder.begin(false);
    recorder.fillRect({0, 0, 5, 5}, false);
    recorder.end();
    KvGImageRef opaque = MakeImage(8, 8, false);
    // An opaque image needs a group only because of this opacity. The same image drawn after the
    // return to 255 becomes a plain image mark.
    recorder.setOpacity(128);
    recorder.drawImage(Descriptor(opaque), 0, 0, 8, 8, 20, 30);
    recorder.setOpacity(255);
    recorder.drawImage(Descriptor(opaque), 0, 0, 8, 8, 40, 30);
    KvGImageRelease(opaque);
    // In order: the clipped rectangle, the rectangle from the plain layer without a group around
    // it, the group holding the half-opaque image, and the image at full opacity. The third entry
    // is the group that the next line reaches through two next links.
    std::vector<int32_t> kinds = Kinds(recorder.getRootGroup());
    EXPECT_EQ(kinds, (std::vector<int32_t>{kKvMarkRectangle, kKvMarkRectangle, kKvMarkGroup, kKvMarkImage}));
    auto *group = static_cast<KvGroupMark *>(recorder.getRootGroup()->first->next->next);
    EXPECT_EQ(group->opacity, 128);
    EXPECT_EQ(Kinds(group), (std::vector<int32_t>{kKvMarkImage}));
    EXPECT_EQ(group->first->clip.x, 20) << "the image is clipped to its destination";
    EXPECT_EQ(group->first->clip.width, 8);
    EXPECT_EQ(recorder.getOpacity(), 255);

    // An effects layer whose grown rectangle misses the clip records nothing.
    KvBitmapEffects shadow{};
    shadow.mask = 1u << kKvBitmapEffectDropShadow;
    shadow.effects[kKvBitmapEffectDropShadow].color = 0xFF000000;
    shadow.effects[kKvBitmapEffectDropShadow].params = 4u << 7;
    shadow.effects[kKvBitmapEffectDropShadow].distance = 4;
    // The rectangle starts at 500 on a card of 100, so even with its shadow it stays outside the
    // clip. A false return means that no layer was opened, so there is no matching end and the
    // count stays at 4.
    EXPECT_FALSE(recorder.beginWithEffects(&shadow, {500, 500, 10, 10}));
    EXPECT_EQ(Kinds(recorder.getRootGroup()).size(), 4u);
}

// A card's worth of drawing: shapes with dashes, a gradient fill, opaque and
// alpha images, a half-transparent multiplying layer, a drop shadow, a link.
struct Scene {
    // Covers the same rectangle that draw fills with it. The scene owns the gradient and both
    // images; the tests declare the scene first, so it is destroyed after the recorders and
    // contexts that drew from it.
    KvGradientFill *gradient = KvGradientFillCreateDefault({130, 10, 100, 60});
    KvGImageRef opaque = MakeImage(40, 30, false);
    KvGImageRef alpha = MakeImage(40, 30, true);
    KvBitmapEffects shadow{};
    Scene() {
        shadow.mask = 1u << kKvBitmapEffectDropShadow;
        shadow.effects[kKvBitmapEffectDropShadow].color = 0xFF000000;
        shadow.effects[kKvBitmapEffectDropShadow].params = 4u << 7;
        shadow.effects[kKvBitmapEffectDropShadow].distance = 4;
    }
    ~Scene() {
        KvGradientFillRelease(gradient);
        KvGImageRelease(opaque);
        KvGImageRelease(alpha);
    }
    // Takes the base class, so the very same calls go to a graphics context or to a recorder, and
    // any difference in the pixels comes from recording and replay. The white fill comes first and
    // gives later blending a known ground.
    void draw(KvDrawingContext &c) {
        c.setForeground({65535, 65535, 65535});
        c.fillRect({0, 0, kWidth, kHeight}, false);
        c.setForeground({0, 0, 40000});
        static const uint8_t dashes[] = {6, 3};
        c.setDashes(0, dashes, 2);
        c.setLineAttributes(2, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleMiter);
        c.drawRect({10, 10, 100, 60}, false);
        c.setDashes(0, nullptr, 0);
        c.setLineAttributes(1, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleMiter);
        c.setForeground({50000, 0, 0});
        c.fillRoundRect({20, 20, 40, 30}, 10, false);
        c.setForeground({0, 40000, 0});
        c.fillArc({70, 20, 30, 30}, 0, 270, false);
        KvPoint triangle[] = {{10, 150}, {50, 90}, {90, 150}};
        c.setForeground({30000, 30000, 0});
        c.fillPolygon(triangle, 3);
        c.setGradient(gradient);
        c.fillRect({130, 10, 100, 60}, false);
        // Later fills set plain colours, so the gradient must be taken out again once its
        // rectangle is done.
        c.setGradient(nullptr);
        c.drawImage(Descriptor(opaque), 0, 0, 40, 30, 100, 90);
        c.drawImage(Descriptor(alpha), 0, 0, 40, 30, 110, 100);
        // Opacity and ink are set before the layer opens, so they apply to it as a whole, and are
        // changed back after its end. The layer thereby becomes one group mark, the second of the
        // three that the band test counts.
        c.setOpacity(128);
        c.setInk(kInkBlendMultiply);
        c.begin(false);
        c.setForeground({0, 40000, 50000});
        c.fillRect({150, 80, 60, 50}, false);
        c.end();
        c.setOpacity(255);
        c.setInk(3);
        // Drawing and end belong inside the condition, because a layer that misses the clip is not
        // opened and must not be ended.
        if (c.beginWithEffects(&shadow, {30, 100, 30, 20})) {
            c.setForeground({60000, 40000, 0});
            c.fillRect({30, 100, 30, 20}, false);
            c.end();
        }
        c.drawLink(KvSTR("https://127.0.0.1/"), {10, 10, 50, 20});
    }
};

// Three pictures must agree: the direct drawing, a replay one mark at a time, and a replay of the
// whole list in one call.
TEST(RecordingReplay, MarksRenderedOneByOneEqualTheDirectDrawing) {
    Scene scene;
    KvGraphicsContext direct(kWidth, kHeight, true);
    ASSERT_TRUE(direct.isValid());
    scene.draw(direct);

    BandRecorder recorder({0, 0, kWidth, kHeight});
    scene.draw(recorder);
    KvGraphicsContext replayed(kWidth, kHeight, true);
    KvRectangle card = {0, 0, kWidth, kHeight};
    // The null argument names no mark to stop at, so the result of renderMark is not needed; the
    // band test below passes a group there and uses the result.
    for (KvMark *mark = recorder.getRootGroup()->first; mark != nullptr; mark = mark->next)
        recorder.renderMark(&replayed, mark, nullptr, card);
    PixelGrid markByMark = PictureOf(replayed);
    KvGraphicsContext together(kWidth, kHeight, true);
    recorder.renderMarks(&together, nullptr, card);
    PixelGrid expected = PictureOf(direct);
    EXPECT_TRUE(PixelGridsMatch("recording replay", markByMark, expected));
    EXPECT_TRUE(PixelGridsMatch("recording replay in one pass", PictureOf(together), expected));
}

TEST(RecordingReplay, ADeviceThatDrawsEverythingNeedsNoBand) {
    Scene scene;
    BandRecorder recorder({0, 0, kWidth, kHeight});
    scene.draw(recorder);
    recorder.replayToDevice();
    EXPECT_TRUE(recorder.bands.empty());
    // With nothing refused, the device receives each mark of the root group once. A group counts
    // as one mark here, because Kinds does not look inside it.
    EXPECT_EQ(recorder.drawn.size(), Kinds(recorder.getRootGroup()).size());
}

TEST(RecordingReplay, RefusedMarksBecomeBandsOfEverythingDrawnUpToThem) {
    Scene scene;
    BandRecorder recorder({0, 0, kWidth, kHeight});
    // Groups alone are refused, so each group in the scene should lead to one band while the other
    // marks go to the device directly.
    recorder.refused = {kKvMarkGroup};
    scene.draw(recorder);
    recorder.replayToDevice();
    std::vector<KvMark *> groups;
    for (KvMark *mark = recorder.getRootGroup()->first; mark != nullptr; mark = mark->next)
        if (mark->kind == kKvMarkGroup)
            groups.push_back(mark);
    // Both counts are asserted, not just expected, because the code below indexes bands and images
    // by group number and reads groups[2].
    ASSERT_EQ(recorder.bands.size(), groups.size());
    ASSERT_EQ(groups.size(), 3u) << "the alpha image, the multiplying layer and the shadow";
    // Each band shows the card as drawn up to and including its mark.
    for (size_t i = 0; i < groups.size(); i++) {
        SCOPED_TRACE(i);
        KvGraphicsContext partial(kWidth, kHeight, true);
        KvRectangle card = {0, 0, kWidth, kHeight};
        // Rebuilds the card from the start for each group. renderMark returns true once it reaches
        // the mark given as its third argument, which ends the loop with that mark already drawn.
        for (KvMark *mark = recorder.getRootGroup()->first; mark != nullptr; mark = mark->next)
            if (recorder.renderMark(&partial, mark, groups[i], card))
                break;
        PixelGrid whole = PictureOf(partial);
        const KvRectangle &band = recorder.bands[i];
        PixelGrid expected(band.width, band.height, false);
        for (uint32_t y = 0; y < band.height; y++)
            for (uint32_t x = 0; x < band.width; x++) {
                int32_t cx = band.x + int32_t(x), cy = band.y + int32_t(y);
                // A band may reach past the card, where the partial picture has no pixels; 0 is
                // expected there. The signed casts matter for this: a band starting at x -2 gives
                // cx -2 for its first column, which the test for cx >= 0 catches.
                expected.at(x, y) = cx >= 0 && cy >= 0 && cx < kWidth && cy < kHeight ? whole.at(cx, cy) : 0;
            }
        EXPECT_TRUE(PixelGridsMatch("band " + std::to_string(i), recorder.images[i], expected));
    }
    // Groups are listed in recording order and the shadow layer is drawn last, so it is the third.
    auto *shadow = static_cast<KvGroupMark *>(groups[2]);
    EXPECT_EQ(recorder.bands[2].width, scene.shadow.growRect(shadow->effectRect).width)
        << "the shadow's band is its grown effect rectangle";
}

// A theme painter whose record is the rectangle it fills red.
struct PartRecord {
    // Plain numbers without pointers, so a copy of the bytes is a complete copy of the record.
    int16_t x, y;
    uint16_t width, height;
};

// The record travels as an untyped pointer, so the painter has to state its length for anyone who
// wants to keep a copy.
uint32_t PartRecordSize(void) {
    return sizeof(PartRecord);
}

bool PaintPart(KvGContextRef context, int32_t kind, const void *data) {
    PartRecord part;
    // Copied into a local record because the data pointer carries no promise of alignment. Any
    // kind other than 9 returns false with nothing painted.
    std::memcpy(&part, data, sizeof part);
    if (kind != 9)
        return false;
    KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
    KvGContextAddRectangle(context, {float(part.x), float(part.y), float(part.width), float(part.height)});
    KvGContextFill(context);
    return true;
}

const KvThemeItemRenderer kPartPainter = {PartRecordSize, PaintPart};

struct InstalledPainter {
    // Installing in the constructor and removing in the destructor covers each way out of a test,
    // including a failed assertion, so the painter cannot leak into the next test.
    InstalledPainter() { KvThemeItemRendererInstall(&kPartPainter); }
    ~InstalledPainter() { KvThemeItemRendererInstall(nullptr); }
};

TEST(RecordingReplay, ThemePartsAreKeptForThePainterInAGroupThatIsBanded) {
    // Covers x 20 to 59 and y 30 to 39 on the card.
    PartRecord part = {20, 30, 40, 10};
    {
        BandRecorder recorder({0, 0, kWidth, kHeight});
        EXPECT_FALSE(recorder.drawTheme(9, &part)) << "without a painter the object draws its own look";
        EXPECT_TRUE(Kinds(recorder.getRootGroup()).empty());
    }
    InstalledPainter painter;
    BandRecorder recorder({0, 0, kWidth, kHeight});
    // Both the group and the theme part inside it are refused, yet one band is expected in the
    // end: the group is turned into a band as a whole, and its contents ask for none of their own.
    recorder.refused = {kKvMarkGroup, kKvMarkTheme};
    recorder.setForeground({65535, 65535, 65535});
    recorder.fillRect({0, 0, kWidth, kHeight}, false);
    recorder.save();
    // This clip, x 10 to 69 and y 20 to 49, becomes the band's extent, not the smaller rectangle
    // of the part. The band's x of 10 and width of 60 below come from it.
    recorder.clipToRect({10, 20, 60, 30});
    EXPECT_TRUE(recorder.drawTheme(9, &part));
    recorder.restore();
    // Narrows the caller's record after the recording. If the mark merely pointed at it, the
    // replay would paint column 20 alone and the red pixel tested below would be white.
    part.width = 1;
    ASSERT_EQ(Kinds(recorder.getRootGroup()), (std::vector<int32_t>{kKvMarkRectangle, kKvMarkGroup}));
    auto *group = static_cast<KvGroupMark *>(recorder.getRootGroup()->last);
    ASSERT_EQ(Kinds(group), (std::vector<int32_t>{kKvMarkTheme}));
    EXPECT_EQ(static_cast<KvThemeMark *>(group->first)->part, 9);
    recorder.replayToDevice();
    EXPECT_EQ(recorder.drawn, (std::vector<int32_t>{kKvMarkRectangle}));
    ASSERT_EQ(recorder.bands.size(), 1u);
    EXPECT_EQ(recorder.bands[0].x, 10);
    EXPECT_EQ(recorder.bands[0].width, 60u);
    // The band holds the part as recorded (the record was copied), on the
    // card drawn before it.
    const PixelGrid &band = recorder.images[0];
    // Band position 39, 10 is card position 49, 30, in the part's first row and well past the
    // narrowed width.
    EXPECT_EQ(band.at(10 + 39 - 10, 30 - 20), 0xFFFF0000u);
    // Card position 15, 25, to the left of the part and above it, where the white ground must
    // show.
    EXPECT_EQ(band.at(5, 5), 0xFFFFFFFFu);
    // Card position 65, 35, level with the part but beyond its last column 59.
    EXPECT_EQ(band.at(55, 15), 0xFFFFFFFFu);
}

} // namespace
