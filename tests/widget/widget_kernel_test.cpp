// The widget kernel's life with its host: opening, closing and tool changes
// (with a native layer), the timer, painting through a canvas, hit testing
// and point mapping, placing children, redraw areas, state, properties,
// events posted to it, annotations and the value type itself.
#include "tests/widget/support/widget_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/core/engine_globals.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "modules/canvas/kv_canvas_object.h"
#include "modules/canvas/kv_canvas_paint.h"
#include "modules/canvas/kv_canvas_path.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

using Events = std::vector<std::string>;

class WidgetKernel : public WidgetFixture {
protected:
    // A root "r" on an open host with the child "c" in it.
    void makePair(bool open = true) {
        // The frame is 100 by 50 at 10,20 on the card. The expected numbers in the painting, hit,
        // mapping and redraw tests are built on that offset.
        control = host("host", {10, 20, 100, 50}, open);
        r = root("r", control);
        c = child("c");
        ASSERT_TRUE(r && c);
        ASSERT_TRUE(r->placeChild(c->getValue(), nullptr, false));
        // On an open host, placing c already sends it events, so the notes start empty from here.
        clearNotes();
    }
    TestHost *control = nullptr;
    KvWidgetKernel *r = nullptr, *c = nullptr;
};

TEST_F(WidgetKernel, OpenAttachCloseAndDetachInOrder) {
    makePair(false);
    TestLayer layer(control);
    control->setLayer(&layer);
    EXPECT_TRUE(r->open());
    // Opening goes from the parent down, and the native layer is attached after r has been told.
    // Closing takes the layer off first, detaches r and then c, and closes from the child up, so c
    // is closed while its parent is still open.
    EXPECT_EQ(events(), (Events{"r OnOpen", "c OnOpen", "r OnAttach", "layer layer attach"}));
    clearNotes();
    EXPECT_TRUE(r->close());
    EXPECT_EQ(events(), (Events{"layer layer detach", "r OnDetach", "c OnDetach", "c OnClose", "r OnClose"}));
    clearNotes();
    // A detach by itself reaches the layer and r, and no event goes to c.
    EXPECT_TRUE(r->detach());
    EXPECT_EQ(events(), (Events{"layer layer detach", "r OnDetach"}));
    // The layer is a local of this test while the host belongs to the fixture, so the host must
    // let go of it before it is destroyed.
    control->setLayer(nullptr);
}

TEST_F(WidgetKernel, AFailingOnOpenOrOnDetachStopsWhatFollows) {
    makePair(false);
    fail("c OnOpen");
    // The failing child ends the opening: r has had its OnOpen, but OnAttach is not sent to either
    // widget.
    EXPECT_FALSE(r->open());
    EXPECT_EQ(events(), (Events{"r OnOpen", "c OnOpen"})) << "no OnAttach";
    // Removes the failure set for c, so that the second half fails at r and nowhere else.
    WidgetReplies().clear();
    clearNotes();
    fail("r OnDetach");
    control->setOpenCount(1);
    r->scheduleTimer(5);
    EXPECT_FALSE(r->close());
    EXPECT_EQ(events(), (Events{"r OnDetach"}));
    // The timer is cancelled after the detach step, so a failing OnDetach returns before reaching
    // it.
    EXPECT_EQ(internalTimers(), 1u) << "the timer stays";
}

TEST_F(WidgetKernel, ToolChangesStartEditingOnlyAwayFromBrowse) {
    makePair();
    // Leaving browse sends OnStartEditing through the whole tree, parent first. Going back to
    // browse sends nothing.
    EXPECT_TRUE(r->changeTool(kKvToolPointer));
    EXPECT_EQ(events(), (Events{"r OnStartEditing", "c OnStartEditing"}));
    clearNotes();
    EXPECT_TRUE(r->changeTool(kKvToolBrowse));
    EXPECT_TRUE(events().empty());
}

TEST_F(WidgetKernel, TimersNeedAnOpenHostAndWaitForBrowse) {
    makePair(false);
    // With the host closed the request is dropped, not kept for later: no timer and no flag.
    r->scheduleTimer(1);
    EXPECT_EQ(internalTimers(), 0u);
    EXPECT_EQ(r->getFlags(), 0u);
    control->setOpenCount(1);
    r->scheduleTimer(1);
    r->scheduleTimer(2);
    double due = 0;
    EXPECT_EQ(internalTimers(&due), 1u) << "a second schedule replaces the first";
    EXPECT_DOUBLE_EQ(due, TestClockNow() + 2);
    EXPECT_EQ(r->getFlags(), kKvWidgetFlagTimerScheduled);
    control->tool = kKvToolPointer;
    // Fired by hand and not from the timer queue, so the queued timer stays where it is. Under the
    // pointer tool the call succeeds without running OnTimer and turns the scheduled flag into the
    // deferred one.
    EXPECT_TRUE(r->fireTimer());
    EXPECT_TRUE(events().empty()) << "no OnTimer while editing";
    EXPECT_EQ(r->getFlags(), kKvWidgetFlagTimerDeferred);
    r->cancelTimer();
    control->tool = kKvToolBrowse;
    // The deferral is still there after cancelTimer: coming back to browse turns it into a real
    // timer due now, not after the original 2 seconds.
    EXPECT_TRUE(r->changeTool(kKvToolBrowse));
    EXPECT_EQ(r->getFlags(), kKvWidgetFlagTimerScheduled);
    EXPECT_EQ(internalTimers(&due), 1u) << "the one still pending gives way to one due at once";
    EXPECT_DOUBLE_EQ(due, TestClockNow());
    r->cancelTimer();
    EXPECT_EQ(internalTimers(), 0u);
    // fireTimer does not ask whether a timer was scheduled. Under browse it runs OnTimer even
    // after the cancel.
    EXPECT_TRUE(r->fireTimer());
    EXPECT_EQ(events(), (Events{"r OnTimer"}));
}

TEST_F(WidgetKernel, TimerDelaysInWholeMilliseconds) {
    makePair();
    // Delays are cut to whole milliseconds, so 0.0019 s gives 1 ms and not 2. Negative values and
    // NaN become 0, and 1e12 s is held at 2147483647 ms, the largest signed 32-bit number. NaN
    // needs its own row because comparisons with it are false, so a plain clamp can let it
    // through.
    struct Case {
        double seconds;
        double delay;
    } cases[] = {
        {0.0019, 0.001},
        {-3, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e12, 2147483.647},
    };
    for (const Case &k : cases) {
        r->scheduleTimer(k.seconds);
        double due = 0;
        // Still one timer in each round, since every schedule replaces the one before.
        ASSERT_EQ(internalTimers(&due), 1u) << k.seconds;
        EXPECT_NEAR(due - TestClockNow(), k.delay, 1e-9) << k.seconds;
    }
}

TEST_F(WidgetKernel, ClosingAtOpenCountZeroStillCancelsTheTimer) {
    makePair();
    r->scheduleTimer(1);
    // The count is already 0 when close is called. A close that took this for nothing to do would
    // leave a timer running for a closed widget.
    control->setOpenCount(0);
    EXPECT_TRUE(r->close());
    EXPECT_EQ(internalTimers(), 0u);
    EXPECT_EQ(r->getFlags(), 0u);
}

// Paints the current canvas all over in the colour.
void FillCanvas(float red, float green, float blue) {
    // There is a current canvas only while a paint handler runs, so this must be called from an
    // OnPaint action.
    KvCanvasRef canvas = nullptr;
    KvCanvasThisCanvas(canvas);
    ASSERT_NE(canvas, nullptr);
    KvAutoValue color, paint, rectangle, path;
    ASSERT_TRUE(KvCanvasColorCreateWithRGBA(red, green, blue, 1, *reinterpret_cast<KvCanvasColorRef *>(color.Out())));
    KvCanvasSolidPaintMakeWithColor(reinterpret_cast<KvCanvasColorRef>(color.Get()),
                                    *reinterpret_cast<KvCanvasSolidPaintRef *>(paint.Out()));
    KvCanvasSetPaint(reinterpret_cast<KvCanvasPaintRef>(paint.Get()), canvas);
    // Reaches from -1000 to 2000 both ways, far past each widget, so the edges the tests find come
    // from the widget's clip and not from the shape painted.
    ASSERT_TRUE(KvCanvasRectangleCreateWithGRectangle({-1000, -1000, 3000, 3000},
                                                      *reinterpret_cast<KvCanvasRectangleRef *>(rectangle.Out())));
    KvCanvasPathMakeWithRectangle(reinterpret_cast<KvCanvasRectangleRef>(rectangle.Get()),
                                  *reinterpret_cast<KvCanvasPathRef *>(path.Out()));
    KvCanvasFillPath(reinterpret_cast<KvCanvasPathRef>(path.Get()), canvas);
    // KvCanvasThisCanvas hands out a reference, which is given back here. The other objects are
    // released by their KvAutoValue.
    KvValueRelease(canvas);
}

class WidgetPainting : public WidgetKernel {
protected:
    void SetUp() override {
        WidgetKernel::SetUp();
        // The context draws straight into the grid's pixels, 160 times 4 bytes to a row. The grid
        // must not be replaced or resized until the context has been released.
        grid = PixelGrid(160, 90, false);
        ASSERT_TRUE(KvGContextCreateWithPixels(160, 90, 160 * 4, grid.pixels.data(), true, &context));
    }
    void TearDown() override {
        KvGContextRelease(context);
        WidgetKernel::TearDown();
    }
    void colour(const char *widget, float red, float green, float blue) {
        // Captures the colours by value: the handler runs during a later paint, when these
        // arguments are gone.
        WidgetReplies()[std::string(widget) + " OnPaint"].action = [=] { FillCanvas(red, green, blue); };
    }
    void expectPixel(uint32_t x, uint32_t y, uint32_t expected, const char *what) {
        EXPECT_EQ(grid.at(x, y), expected) << what << " at " << x << "," << y;
    }
    // For a person to look at, when asked for or when a pixel was wrong.
    void writePicture(const char *name) {
        if (!PixelTestWantsPictures() && !HasFailure())
            return;
        std::string path = PixelTestPNGPath(name);
        PixelGridWritePNG(PixelGridEnlarged(grid, 4), path);
        std::printf("picture: %s\n", path.c_str());
    }
    // Tells whether a canvas is current right now, and leaves neither a reference nor a pending
    // error behind, so it can be asked between other checks.
    static bool canvasIsCurrent() {
        KvCanvasRef canvas = nullptr;
        KvCanvasThisCanvas(canvas);
        bool current = canvas != nullptr;
        KvValueRelease(canvas);
        KvErrorReset();
        return current;
    }
    PixelGrid grid;
    KvGContextRef context = nullptr;
};

// The top byte is alpha, then red, green and blue, so 0xFFFF0000 is opaque red. Zero is a pixel
// nothing was painted on.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kNone = 0;

TEST_F(WidgetPainting, FramesClipsAndBackToFrontOrder) {
    makePair();
    KvWidgetKernel *front = child("front");
    ASSERT_NE(front, nullptr);
    // Child frames are relative to the parent. With the root at 10,20, c covers x 20 to 49 and y
    // 30 to 49 on the card, and front, at 30,20, covers x 40 to 69 and y 40 to 59. The pixels
    // below are chosen from these ranges: x 50 is the first column past c.
    ASSERT_TRUE(c->asChild()->setFrame({10, 10, 30, 20}));
    ASSERT_TRUE(front->asChild()->setFrame({30, 20, 30, 20}));
    // Placed after c and on top, so it is painted later.
    ASSERT_TRUE(r->placeChild(front->getValue(), nullptr, false));
    colour("r", 1, 0, 0);
    colour("c", 0, 1, 0);
    colour("front", 0, 0, 1);
    EXPECT_FALSE(canvasIsCurrent());
    EXPECT_TRUE(r->paint(context));
    EXPECT_FALSE(canvasIsCurrent()) << "the previous (no) canvas is current again";
    expectPixel(5, 5, kNone, "outside the root");
    expectPixel(12, 22, kRed, "the root");
    expectPixel(109, 69, kRed, "the root's last pixel");
    expectPixel(110, 69, kNone, "right of the root");
    expectPixel(25, 35, kGreen, "the back child");
    expectPixel(10 + 10 + 30, 35, kRed, "right of the back child: clipped");
    expectPixel(45, 55, kBlue, "the front child over the back one");
    expectPixel(105, 65, kRed, "the root around the front child");
    writePicture("widget_frames");
}

TEST_F(WidgetPainting, AFailingOnPaintGivesFalse) {
    makePair();
    fail("c OnPaint");
    // The child's failure reaches the result of the root's paint. The canvas is taken down all the
    // same, and the error has gone to the host instead of staying pending.
    EXPECT_FALSE(r->paint(context));
    EXPECT_FALSE(canvasIsCurrent());
    EXPECT_FALSE(KvErrorIsPending());
}

// Into a context no platform view is over (a snapshot), whatever the tool.
TEST_F(WidgetPainting, ANativeLayerDrawsOnlyOutsideBrowseAndHelpOrIntoAContextNoViewIsOver) {
    makePair();
    TestLayer layer(control);
    control->setLayer(&layer);
    // If the layer cannot render to a context, r paints itself with OnPaint, whichever of the
    // tools here is set. If it can, it paints under the pointer tool or when intoContext is set;
    // under the two other tools nothing is drawn for r, as the layer's own view shows it.
    struct Case {
        uint32_t tool;
        bool canRender;
        bool intoContext;
        Events seen;
    } cases[] = {
        {kKvToolBrowse, true, false, {}},
        {10, true, false, {}},
        {kKvToolPointer, true, false, {"layer layer paint"}},
        {kKvToolPointer, false, false, {"r OnPaint"}},
        {kKvToolBrowse, true, true, {"layer layer paint"}},
        {kKvToolBrowse, false, true, {"r OnPaint"}},
    };
    for (const Case &k : cases) {
        clearNotes();
        control->tool = k.tool;
        layer.setCanRenderToContext(k.canRender);
        EXPECT_TRUE(r->paint(context, k.intoContext));
        Events seen;
        // Leaves out what c noted, so the rows speak of r and its layer alone.
        for (const std::string &event : events())
            if (event.rfind("c ", 0) != 0)
                seen.push_back(event);
        EXPECT_EQ(seen, k.seen) << k.tool << " " << k.canRender << " " << k.intoContext;
    }
    control->setLayer(nullptr);
}

TEST_F(WidgetKernel, HitTestingAtTheEdgesFrontChildFirst) {
    makePair();
    KvWidgetKernel *front = child("front");
    ASSERT_NE(front, nullptr);
    ASSERT_TRUE(c->asChild()->setFrame({10, 10, 30, 20}));
    ASSERT_TRUE(front->asChild()->setFrame({20, 10, 30, 20}));
    ASSERT_TRUE(r->placeChild(front->getValue(), nullptr, false));
    // On the card r spans 10 to 110 by 20 to 70, c 20 to 50 by 30 to 50 and front 30 to 60 by 30
    // to 50. Left and top edges belong to a widget, right and bottom ones do not: 109.9 hits r and
    // 110 hits nothing. At 30,30 c and front overlap, and front wins.
    struct Case {
        KvGPoint point;
        KvWidgetKernel *expected;
    } cases[] = {
        {{10, 20}, r}, {{9.9f, 20}, nullptr}, {{109.9f, 69.9f}, r}, {{110, 30}, nullptr}, {{30, 70}, nullptr},
        {{20, 30}, c}, {{29.9f, 30}, c},      {{30, 30}, front},    {{59.9f, 49.9f}, front}, {{60, 49}, r},
    };
    for (const Case &k : cases) {
        // Starts as a value that is not null, so a miss has to be written as null and cannot pass
        // by being left alone.
        KvValueRef hit = kKvNull;
        EXPECT_TRUE(r->hitTest(k.point, hit));
        EXPECT_EQ(hit, k.expected != nullptr ? k.expected->getValue() : nullptr) << k.point.x << "," << k.point.y;
    }
}

TEST_F(WidgetKernel, PointsMapOverTwoLevels) {
    makePair();
    KvWidgetKernel *inner = child("inner");
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(c->asChild()->setFrame({5, 6, 50, 30}));
    ASSERT_TRUE(inner->asChild()->setFrame({1, 2, 10, 10}));
    ASSERT_TRUE(c->placeChild(inner->getValue(), nullptr, false));
    // Each level takes off its own origin: x is 20 - 10 - 5 - 1 = 4 and y is 30 - 20 - 6 - 2 = 2.
    KvGPoint local = inner->mapPointToLocal({20, 30});
    EXPECT_FLOAT_EQ(local.x, 20 - 10 - 5 - 1);
    EXPECT_FLOAT_EQ(local.y, 30 - 20 - 6 - 2);
    // The way back adds the same origins, so the local 0,0 lies at 10 + 5 + 1 = 16 and 20 + 6 + 2
    // = 28.
    KvGPoint card = inner->mapPointToCard({0, 0});
    EXPECT_FLOAT_EQ(card.x, 16);
    EXPECT_FLOAT_EQ(card.y, 28);
}

TEST_F(WidgetKernel, AnEqualFrameSendsNothing) {
    makePair();
    EXPECT_TRUE(c->asChild()->setFrame({1.5f, 2, 3, 4}));
    // Setting the value already there succeeds but must stay silent. Otherwise a handler that sets
    // its own frame on OnGeometryChanged could go round for ever.
    EXPECT_TRUE(c->asChild()->setFrame({1.5f, 2, 3, 4}));
    EXPECT_EQ(events(), (Events{"c OnGeometryChanged"}));
    EXPECT_TRUE(c->asChild()->setDisabled(true));
    EXPECT_TRUE(c->asChild()->setDisabled(true));
    EXPECT_TRUE(c->getDisabled());
    EXPECT_EQ(events(), (Events{"c OnGeometryChanged", "c OnParentPropertyChanged"}));
}

// Lists the children from the bottom to the top, by the names given in WidgetNames. A child that
// was never named shows up as an empty string.
std::vector<std::string> Names(KvWidgetKernel *widget) {
    KvAutoProperList children;
    EXPECT_TRUE(widget->getChildren(children.OutRef()));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < KvProperListGetLength(children); i++)
        names.push_back(WidgetNames()[KvProperListFetchElementAtIndex(children, i)]);
    return names;
}

TEST_F(WidgetKernel, PlacingAtTheBottomTheTopAndBesideASibling) {
    makePair(false);
    KvWidgetKernel *d = child("d"), *e = child("e");
    ASSERT_TRUE(d && e);
    clearNotes();
    using Names_ = std::vector<std::string>;
    // The last argument means below. Without a relative widget, true puts the child at the very
    // bottom and false at the very top; with one, it goes directly below or above that sibling.
    EXPECT_TRUE(r->placeChild(d->getValue(), nullptr, true));
    EXPECT_EQ(Names(r), (Names_{"d", "c"}));
    EXPECT_TRUE(r->placeChild(e->getValue(), c->getValue(), false));
    EXPECT_EQ(Names(r), (Names_{"d", "c", "e"})) << "above c";
    // The widget is already a child here, so this is a move: it leaves its old place first and the
    // list stays at three names.
    EXPECT_TRUE(r->placeChild(e->getValue(), d->getValue(), true));
    EXPECT_EQ(Names(r), (Names_{"e", "d", "c"})) << "moved below d";
    EXPECT_TRUE(r->placeChild(e->getValue(), nullptr, false));
    EXPECT_EQ(Names(r), (Names_{"d", "c", "e"})) << "moved to the top";
    EXPECT_TRUE(r->placeChild(d->getValue(), c->getValue(), false));
    EXPECT_EQ(Names(r), (Names_{"c", "d", "e"})) << "moved above c";
    // Taking the widget out first would remove the very sibling it is to be placed beside, so this
    // case has to succeed without touching the list.
    EXPECT_TRUE(r->placeChild(d->getValue(), d->getValue(), true));
    EXPECT_EQ(Names(r), (Names_{"c", "d", "e"})) << "relative to itself: nothing";
    EXPECT_TRUE(events().empty()) << "the host is closed";
}

TEST_F(WidgetKernel, PlacementErrorsChangeNothing) {
    makePair();
    TestHost *other = host("other");
    KvWidgetKernel *otherRoot = root("o", other);
    KvWidgetKernel *elsewhere = child("x"), *loose = child("loose");
    ASSERT_TRUE(otherRoot && elsewhere && loose);
    ASSERT_TRUE(otherRoot->placeChild(elsewhere->getValue(), nullptr, false));
    // Now c is in r, loose in c and elsewhere in the other root, so each row below breaks a rule
    // while the tree itself is sound.
    ASSERT_TRUE(c->placeChild(loose->getValue(), nullptr, false));
    clearNotes();
    // Some rows break two rules, and the message shows which check comes first. In the third,
    // loose also has another parent, yet the relative widget is reported. In the last, c is
    // already in r, yet the cycle is reported. A root counts as placed, since its host holds it.
    struct Case {
        KvWidgetKernel *into, *child, *relative;
        const char *message;
    } cases[] = {
        {r, elsewhere, nullptr, "Widget is already placed inside another widget"},
        {r, otherRoot, nullptr, "Widget is already placed inside another widget"},
        {r, loose, elsewhere, "Relative widget is not a child of this widget"},
        {c, c, nullptr, "Widget cannot be placed inside itself or a widget it contains"},
        {loose, c, nullptr, "Widget cannot be placed inside itself or a widget it contains"},
    };
    for (const Case &k : cases) {
        EXPECT_FALSE(k.into->placeChild(k.child->getValue(), k.relative ? k.relative->getValue() : nullptr, false));
        EXPECT_EQ(pendingMessage(), k.message);
    }
    EXPECT_FALSE(r->unplaceChild(elsewhere->getValue()));
    EXPECT_EQ(pendingMessage(), "Widget is not a child of this widget");
    // A grandchild is no child: loose is inside r, but only its direct parent c may unplace it.
    EXPECT_FALSE(r->unplaceChild(loose->getValue()));
    EXPECT_EQ(pendingMessage(), "Widget is not a child of this widget");
    // The checks come before any change, so a refused call sends no events and leaves both child
    // lists and the owner as they were.
    EXPECT_TRUE(events().empty()) << "no close of another parent's child";
    EXPECT_EQ(Names(r), (std::vector<std::string>{"c"}));
    EXPECT_EQ(Names(c), (std::vector<std::string>{"loose"}));
    EXPECT_EQ(loose->getOwner(), c->getValue());
}

TEST_F(WidgetKernel, PlacingIntoAnOpenWidgetOpensOnlyANewChild) {
    makePair();
    KvWidgetKernel *d = child("d");
    ASSERT_NE(d, nullptr);
    clearNotes();
    EXPECT_TRUE(r->placeChild(d->getValue(), nullptr, false));
    EXPECT_EQ(events(), (Events{"d OnOpen", "d OnAttach"}));
    clearNotes();
    // The child is already open in this parent, so only its place in the order changes.
    EXPECT_TRUE(r->placeChild(d->getValue(), nullptr, true));
    EXPECT_TRUE(events().empty()) << "a move is no new open";
    EXPECT_TRUE(r->unplaceChild(d->getValue()));
    EXPECT_EQ(events(), (Events{"d OnDetach", "d OnClose"}));
    EXPECT_EQ(d->getOwner(), nullptr);
    // The host is found through the owners, so an unplaced widget has none.
    EXPECT_EQ(d->getHost(), nullptr);
}

TEST_F(WidgetKernel, ARedrawRoundsOutwardAndAChildRedrawsTheRoot) {
    makePair();
    stack->setRequestedStackRect(KvRectangle{0, 0, 400, 300});
    // The stack is opened so that redraw requests are gathered in its update region, which the
    // loop reads back.
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // Areas are in card coordinates. In the second row x runs from 20.5 to 30.6 and becomes 20 to
    // 31, width 11, and y from 30.2 to 35.2 becomes 30 to 36, height 6. In the third the area is
    // cut to the root first, leaving 10 to 15.5, so 6 wide, and 20 to 25. The fourth misses the
    // root and marks nothing.
    struct Case {
        KvWidgetKernel *widget;
        bool whole;
        KvGRectangle area;
        KvRectangle expected;
    } cases[] = {
        {r, true, {}, {10, 20, 100, 50}},
        {r, false, {20.5f, 30.2f, 10.1f, 5}, {20, 30, 11, 6}},
        {r, false, {0, 0, 15.5f, 25}, {10, 20, 6, 5}},
        {r, false, {500, 500, 10, 10}, {0, 0, 0, 0}},
        {c, true, {}, {10, 20, 100, 50}},
    };
    for (const Case &k : cases) {
        // Without this the areas of earlier rows would be joined to the present one.
        stack->clearUpdateRegion();
        if (k.whole)
            k.widget->redrawAll();
        else
            k.widget->redrawRect(&k.area);
        // With no region pending the stored rectangle means nothing, so it is read as an empty
        // one.
        KvRectangle got = stack->getView().regionPending ? stack->getView().updateRegion : KvRectangle{0, 0, 0, 0};
        EXPECT_EQ(got.x, k.expected.x);
        EXPECT_EQ(got.y, k.expected.y);
        EXPECT_EQ(got.width, k.expected.width);
        EXPECT_EQ(got.height, k.expected.height);
    }
    stack->close();
}

TEST_F(WidgetKernel, StateAndProperties) {
    makePair();
    KvAutoString state(TestString("saved"));
    reply("r OnSave", state);
    KvAutoValue saved;
    ASSERT_TRUE(r->save(saved.OutRef()));
    EXPECT_EQ(TextOf(saved), "saved");
    ASSERT_TRUE(r->load(state));
    EXPECT_EQ(WidgetNotes().back().event, "OnLoad");
    EXPECT_EQ(WidgetNotes().back().value, "saved");
    EXPECT_EQ(WidgetNotes().back().lock, 1);

    EXPECT_TRUE(r->hasProperty(KvNAME("COUNT")));
    // The name is found only together with its chunk: "items" is not a plain property of this
    // module.
    EXPECT_FALSE(r->hasProperty(KvNAME("items")));
    // The last argument picks the getter (true) or the setter (false). A getter must take one
    // parameter, the key, and a setter two, the key and the value. The two "wrong" handlers have
    // the counts the other way round and so do not qualify.
    EXPECT_TRUE(r->hasPropertyOfChunk(KvNAME("items"), KvNAME("Element"), true));
    EXPECT_TRUE(r->hasPropertyOfChunk(KvNAME("Items"), KvNAME("element"), false));
    EXPECT_FALSE(r->hasPropertyOfChunk(KvNAME("wrong"), KvNAME("Element"), true)) << "two parameters";
    EXPECT_FALSE(r->hasPropertyOfChunk(KvNAME("wrong"), KvNAME("Element"), false)) << "one parameter";
    clearNotes();
    KvAutoNumber three;
    ASSERT_TRUE(KvNumberCreateWithInteger(3, three.OutRef()));
    reply("r GetItemsOfElement", state);
    KvAutoValue element;
    ASSERT_TRUE(r->getPropertyOf(KvNAME("items"), KvNAME("Element"), three, element.OutRef()));
    EXPECT_EQ(TextOf(element), "saved");
    ASSERT_TRUE(r->setPropertyOf(KvNAME("items"), KvNAME("Element"), three, state));
    ASSERT_EQ(WidgetNotes().size(), 2u);
    // The getter receives the bare key, while the setter's note shows key and value, in that
    // order.
    EXPECT_EQ(WidgetNotes()[0].value, "3");
    EXPECT_EQ(WidgetNotes()[1].value, "[3, \"saved\"]");
    EXPECT_EQ(WidgetNotes()[1].lock, 1);
    EXPECT_EQ(TextOf(r->getKind()), "test.recorder");
    EXPECT_TRUE(r->hasHandler(KvNAME("onpaint")));
    EXPECT_FALSE(r->hasHandler(KvNAME("OnMouseUp"))) << "not exported";
}

TEST_F(WidgetKernel, PostsAndAnnotations) {
    makePair();
    KvAutoString first(TestString("one"));
    KvValueRef values[] = {first.Get(), kKvTrue};
    KvAutoProperList arguments;
    ASSERT_TRUE(KvProperListCreate(values, 2, arguments.OutRef()));
    EXPECT_TRUE(c->postEvent(KvNAME("OnClick"), arguments));
    ASSERT_EQ(WidgetNotes().size(), 1u);
    EXPECT_EQ(WidgetNotes()[0].value, "[\"one\", true]");
    // The child has no host of its own; the target is the one reached through r.
    EXPECT_EQ(WidgetNotes()[0].target, "host");

    // Starts as a non-null value to show that a missing key is written as null. A miss is no
    // failure, as the call still returns true.
    KvValueRef annotation = kKvTrue;
    EXPECT_TRUE(c->getAnnotation(KvNAME("Key"), annotation));
    EXPECT_EQ(annotation, nullptr);
    EXPECT_TRUE(c->setAnnotation(KvNAME("Key"), first));
    EXPECT_TRUE(c->getAnnotation(KvNAME("Key"), annotation));
    // The same reference that was set. It is not released here, as the widget keeps its own.
    EXPECT_EQ(annotation, first.Get());
    EXPECT_TRUE(c->getAnnotation(KvNAME("key"), annotation));
    EXPECT_EQ(annotation, nullptr) << "keys match case-sensitively";
}

TEST_F(WidgetKernel, ATouchHandlerOfAnOwnerCounts) {
    makePair();
    KvWidgetKernel *toucher = child("t", "test.toucher");
    KvWidgetKernel *inner = child("i");
    ASSERT_TRUE(toucher && inner);
    EXPECT_TRUE(toucher->handlesTouches());
    EXPECT_FALSE(inner->handlesTouches());
    // Before this inner answers no, since its own module has no touch handler; under toucher it
    // answers yes. The question goes up the owners and not down or across, so r is unaffected.
    ASSERT_TRUE(toucher->placeChild(inner->getValue(), nullptr, false));
    EXPECT_TRUE(inner->handlesTouches());
    EXPECT_FALSE(r->handlesTouches());
}

TEST_F(WidgetKernel, TriggeringWalksUpToTheHost) {
    makePair();
    KvWidgetKernel *inner = child("inner"), *loose = child("loose");
    ASSERT_TRUE(inner && loose);
    ASSERT_TRUE(c->placeChild(inner->getValue(), nullptr, false));
    // Listening comes before the first trigger, so that the change is there to be taken.
    control->listen();
    inner->triggerAll();
    // Reading the mark must also clear it, or the check for the loose widget would still see this
    // trigger.
    EXPECT_TRUE(control->takeChanged());
    loose->triggerAll();
    EXPECT_FALSE(control->takeChanged()) << "an unplaced widget has no host";
    r->triggerAll();
    EXPECT_TRUE(control->takeChanged());
}

// The child's own handler drops the last reference to it: the call keeps
// it alive until it returns.
TEST_F(WidgetKernel, AHandlerMayUnplaceTheChildWhoseEventItRuns) {
    makePair();
    KvWidgetKernel *d = child("d");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(r->placeChild(d->getValue(), nullptr, false));
    // Gives up the fixture's reference, so r's is the last one and the unplacing in the handler
    // would otherwise free d in the middle of its own call.
    drop(d);
    clearNotes();
    WidgetReplies()["d OnMouseDown"].action = [&] { EXPECT_TRUE(r->unplaceChild(d->getValue())); };
    EXPECT_TRUE(d->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    // OnDestroy comes last, after the detach and the close. From here on d is a dangling pointer,
    // so only the notes and r's children are looked at.
    EXPECT_EQ(events(), (Events{"d OnMouseDown", "d OnDetach", "d OnClose", "d OnDestroy"}));
    EXPECT_EQ(Names(r), (std::vector<std::string>{"c"}));
}

TEST_F(WidgetKernel, TheValueTypesCallbacks) {
    makePair();
    KvValueRef value = c->getValue();
    KvAutoString description;
    ASSERT_TRUE(KvValueCopyDescription(value, description.OutRef()));
    EXPECT_EQ(TextOf(description), "<widget>");
    // Equality is identity: two widgets of one kind are not equal, the hash is that of the
    // pointer, and a copy is the same widget with one more reference.
    EXPECT_TRUE(KvValueIsEqualTo(value, value));
    EXPECT_FALSE(KvValueIsEqualTo(value, r->getValue()));
    EXPECT_EQ(KvValueHash(value), KvHashPointer(value));
    KvAutoValue copy;
    ASSERT_TRUE(KvValueCopy(value, copy.OutRef()));
    EXPECT_EQ(copy.Get(), value);
    // Asking a value of another type for its kernel gives null and no crash, so a caller can use
    // this as the type test.
    EXPECT_EQ(KvWidgetGetKernel(kKvTrue), nullptr);
    EXPECT_EQ(KvWidgetTypeInfo(), kKvWidgetTypeInfo);
    KvFont *font = nullptr;
    EXPECT_FALSE(c->copyFont(font));
    EXPECT_EQ(pendingMessage(), "a child widget has no font");
}

TEST_F(WidgetKernel, TheModuleStartsAgainAfterAStop) {
    // No widget has been made in this test yet, so none is left holding a type that is being taken
    // away.
    KvWidgetModuleFinalize();
    EXPECT_EQ(KvWidgetTypeInfo(), nullptr);
    KvValueRef widget = nullptr;
    // Between stop and start, creation must fail with an error of its own and not go on with the
    // null type.
    EXPECT_FALSE(KvWidgetCreateChild(KvNAME("test.recorder"), widget));
    EXPECT_EQ(pendingMessage(), "widget module not started");
    // Starting again makes a new type, and the last line shows that widgets can be created with
    // it.
    ASSERT_TRUE(KvWidgetModuleInitialize());
    EXPECT_NE(child("c"), nullptr);
}

} // namespace
