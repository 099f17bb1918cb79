// A card of real graphics (rectangle, rounded rectangle, oval, regular
// polygon, a dashed frame, a gradient fill, one at blend level 50, one in a
// drop-shadow layer) drawn into a recording context and replayed equals the
// card drawn directly, and a device refusing layers gets bands equal to the
// card's pixels there.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/objects/controls/graphic.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/script/core/execution_context.h"
#include "engine/services/printing/recording_context.h"
#include "engine/drawing/gradient_fill.h"
#include "engine/drawing/graphics_context.h"
#include "tests/services/band_recorder.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/stack_test_support.h"

namespace {

constexpr uint16_t kWidth = 240;
constexpr uint16_t kHeight = 160;

// The right and bottom edges are exclusive, so rectangles that only touch do not overlap: with x 0
// and width 10 against x 10, the test 10 < 10 fails.
bool Overlap(const KvRectangle &a, const KvRectangle &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class RecordingCardTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        stack.reset(makeStack("Shapes"));
        card = stack->getCards();
        card->setSize(kWidth, kHeight);
    }
    // add() opened each graphic, so each is closed here while the stack holding it still exists.
    // The vector is only a list of borrowed pointers for this loop.
    void TearDown() override {
        for (KvGraphic *graphic : graphics)
            graphic->close();
        stack.reset();
        StackFixture::TearDown();
    }
    // The graphic needs an id from the stack and a place in the lists of both the stack and the
    // card before it is set up, and it is opened last, once its flags, rectangle and colours are
    // in place.
    KvGraphic *add(uint32_t kind, const KvRectangle &rect, uint32_t fill, uint32_t stroke, bool filled) {
        KvGraphic *graphic = new KvGraphic();
        graphic->setId(stack->newObjectId());
        stack->appendControl(graphic);
        card->appendControl(graphic);
        // The second argument names the bits to replace and the first gives their new values.
        // Antialiasing is named but given no value, so it is switched off.
        graphic->changeFlags(kind | (filled ? kKvGraphicFlagFilled : 0) | kKvObjectFlagVisible,
                             kKvGraphicFlagKindMask | kKvGraphicFlagFilled | kKvGraphicFlagAntialiased |
                                 kKvObjectFlagVisible);
        graphic->applyRect(rect);
        graphic->setPixelSlot(context, kKvColorSlotBackground, &fill);
        graphic->setPixelSlot(context, kKvColorSlotForeground, &stroke);
        graphic->open();
        graphics.push_back(graphic);
        return graphic;
    }
    void buildCard() {
        // White over the whole card, added first so that the other shapes lie on top. It gives
        // each pixel a defined colour in both pictures.
        add(kKvGraphicKindRectangle, {0, 0, kWidth, kHeight}, 0xFFFFFF, 0xFFFFFF, true);
        KvGraphic *dashed = add(kKvGraphicKindRectangle, {10, 10, 100, 60}, 0xFFFFFF, 0x000090, false);
        dashed->lineSize = 2;
        // Two bytes, a dash of 6 and a gap of 3. dashCount must match the size allocated, and the
        // flag below tells the graphic that it has dashes.
        dashed->dashes = static_cast<uint8_t *>(malloc(2));
        dashed->dashes[0] = 6;
        dashed->dashes[1] = 3;
        dashed->dashCount = 2;
        dashed->changeFlags(kKvGraphicFlagHasDashes, kKvGraphicFlagHasDashes);
        add(kKvGraphicKindRoundRect, {20, 20, 40, 30}, 0xC00000, 0x400000, true);
        add(kKvGraphicKindOval, {70, 20, 30, 30}, 0x00A000, 0x004000, true);
        add(kKvGraphicKindRegular, {10, 90, 60, 60}, 0x808000, 0x202000, true)->polySides = 5;
        KvGraphic *gradient = add(kKvGraphicKindRectangle, {130, 10, 100, 60}, 0xFFFFFF, 0, true);
        // The gradient gets the same rectangle as the graphic it fills; if one is moved, the other
        // has to follow.
        gradient->fillGradient = KvGradientFillCreateDefault({130, 10, 100, 60});
        add(kKvGraphicKindRectangle, {150, 80, 60, 50}, 0x00A0C0, 0x000000, true)->setBlendLevel(50);
        KvGraphic *shadowed = add(kKvGraphicKindRectangle, {100, 110, 30, 20}, 0xF0A000, 0x000000, true);
        KvBitmapEffects shadow{};
        // The mask has one bit for each effect, and the effect's entry in the array sits at the
        // same index. The structure starts zeroed, so the effects without a bit stay off.
        shadow.mask = 1u << kKvBitmapEffectDropShadow;
        shadow.effects[kKvBitmapEffectDropShadow].color = 0xFF000000;
        shadow.effects[kKvBitmapEffectDropShadow].params = 4u << 7;
        shadow.effects[kKvBitmapEffectDropShadow].distance = 4;
        KvBitmapEffects *effects = nullptr;
        // The graphic outlives this method and the local structure does not, so it is handed a
        // copy.
        ASSERT_TRUE(KvBitmapEffects::copy(effects, &shadow));
        shadowed->setBitmapEffects(effects);
    }

    KvExecutionContext context{};
    std::unique_ptr<KvStack> stack;
    KvCard *card = nullptr;
    std::vector<KvGraphic *> graphics;
};

TEST_F(RecordingCardTest, TheRecordedCardReplaysAsItDrawsDirectly) {
    buildCard();
    KvRectangle area = {0, 0, kWidth, kHeight};
    KvGraphicsContext direct(kWidth, kHeight, true);
    card->draw(&direct, area);
    BandRecorder recorder(area);
    // The recorder is a drawing context like any other to the card, so the same draw call records
    // marks instead of painting. Both contexts have the same size and area, which lets their
    // pictures be compared pixel by pixel.
    card->draw(&recorder, area);
    KvGraphicsContext replayed(kWidth, kHeight, true);
    recorder.renderMarks(&replayed, nullptr, area);
    PixelGrid whole = PictureOf(direct);
    EXPECT_TRUE(PixelGridsMatch("card replay", PictureOf(replayed), whole));

    // Refusing group marks makes the replay render each layer itself and hand over finished pixels
    // as a band. The recorder keeps them in two vectors, where images[i] belongs to bands[i].
    recorder.refused = {kKvMarkGroup};
    recorder.replayToDevice();
    // Without this check the loop below would pass without comparing anything if no layer had been
    // turned into a band.
    ASSERT_GE(recorder.bands.size(), 2u) << "the blended graphic and the shadow are layers";
    for (size_t i = 0; i < recorder.bands.size(); i++) {
        SCOPED_TRACE(i);
        const KvRectangle &band = recorder.bands[i];
        // A band no later mark covers holds the finished card there.
        bool final = band.x >= 0 && band.y >= 0 && band.x + band.width <= kWidth && band.y + band.height <= kHeight;
        // Bands arrive in drawing order, so only those after i can have painted over it; one such
        // overlap is enough to skip the comparison.
        for (size_t j = i + 1; j < recorder.bands.size(); j++)
            final = final && !Overlap(recorder.bands[j], band);
        if (!final)
            continue;
        // The bounds test above matters here as well, because whole is read at the band's own
        // offset: a band at x 200 and 50 wide would reach 250 on a card 240 wide, so such a band
        // is passed over.
        PixelGrid expected(band.width, band.height, false);
        for (uint32_t y = 0; y < band.height; y++)
            for (uint32_t x = 0; x < band.width; x++)
                expected.at(x, y) = whole.at(band.x + x, band.y + y);
        EXPECT_TRUE(PixelGridsMatch("card band " + std::to_string(i), recorder.images[i], expected));
    }
}

} // namespace
