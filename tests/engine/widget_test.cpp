// The widget shell: an unbound widget from either constructor, copies that
// take nothing of the source's module side, and destruction giving up the
// three references it holds.
#include "engine/objects/controls/widget.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "tests/support/script_object_support.h"

namespace {

// Binds the shell's fields the way the module runtime does.
class BoundWidget : public KvWidget {
public:
    // Has to be spelled out, since declaring the copy constructor below suppresses the implicit
    // default one.
    BoundWidget() = default;
    BoundWidget(const BoundWidget &source) : KvWidget(source) {}
    // Takes one reference to each value that is not null, to be given up by the widget's
    // destructor. Call it once, on an unbound widget: the fields are overwritten without releasing
    // what they held.
    void bind(KvNameRef kind, KvValueRef state, KvValueRef value) {
        m_kind = static_cast<KvNameRef>(KvValueRetain(kind));
        m_storedState = state != nullptr ? KvValueRetain(state) : nullptr;
        m_widgetValue = value != nullptr ? KvValueRetain(value) : nullptr;
    }
};

// Records the callbacks in the order they arrive. onWidget is not overridden, so a visited widget
// takes the base class's route, which ends in onControl and, through it, onObject.
class Visits : public KvObjectVisitor {
public:
    bool onObject(KvObject *) override {
        seen.push_back("object");
        return true;
    }
    bool onControl(KvObject *object) override {
        seen.push_back("control");
        return onObject(object);
    }
    std::vector<std::string> seen;
};

// Answers the widget callback itself without passing it on, so nothing is recorded for the control
// or object. Its false lets the test see that visit hands back the callback's result.
class WidgetVisits : public Visits {
public:
    bool onWidget(KvObject *) override {
        seen.push_back("widget");
        return false;
    }
};

using WidgetTest = ObjectModelTest;

TEST_F(WidgetTest, NewWidgetsAreUnboundControls) {
    KvEngineResetGlobals();
    KvWidget widget;
    EXPECT_EQ(widget.getType(), 59u);
    EXPECT_STREQ(widget.getTypeString(), "widget");
    EXPECT_EQ(widget.getKindName(), nullptr);
    EXPECT_EQ(widget.getStoredState(), nullptr);
    EXPECT_EQ(widget.getWidgetValue(), nullptr);
    EXPECT_FALSE(widget.hasLiveWidget());
    EXPECT_EQ(widget.getRect().x, -1);
    EXPECT_EQ(widget.getRect().width, 128);
}

TEST_F(WidgetTest, CopiesTakeNothingOfTheModuleSide) {
    KvAutoName kind(TestName("com.example.clock"));
    KvAutoString state(TestString("state")), value(TestString("live"));
    BoundWidget source;
    source.bind(kind, state, value);
    source.setLeftMargin(11);
    // Makes sure the source really is bound; otherwise the null checks on the copy would prove
    // nothing.
    ASSERT_TRUE(source.hasLiveWidget());

    BoundWidget copy(source);
    EXPECT_EQ(copy.getKindName(), nullptr);
    EXPECT_EQ(copy.getStoredState(), nullptr);
    EXPECT_FALSE(copy.hasLiveWidget());
    // The margin belongs to the control side and is copied, while kind, state and value are not.
    EXPECT_EQ(copy.getLeftMargin(), 11);
    EXPECT_EQ(source.getKindName(), kind.Get());
}

TEST_F(WidgetTest, DestructionReleasesEveryReference) {
    KvAutoName kind(TestName("com.example.clock"));
    KvAutoString state(TestString("state")), value(TestString("live"));
    // Counts are taken while only the wrappers above are set up, and compared relative to that
    // start. Binding adds one to each, and deleting the widget has to bring each back to where it
    // was.
    uint32_t kindCount = KvValueGetRetainCount(kind), stateCount = KvValueGetRetainCount(state),
             valueCount = KvValueGetRetainCount(value);
    auto *widget = new BoundWidget();
    widget->bind(kind, state, value);
    EXPECT_EQ(KvValueGetRetainCount(value), valueCount + 1);
    delete widget;
    EXPECT_EQ(KvValueGetRetainCount(kind), kindCount);
    EXPECT_EQ(KvValueGetRetainCount(state), stateCount);
    EXPECT_EQ(KvValueGetRetainCount(value), valueCount);

    // A widget holding only a kind skips the null fields.
    auto *kindOnly = new BoundWidget();
    kindOnly->bind(kind, nullptr, nullptr);
    delete kindOnly;
    EXPECT_EQ(KvValueGetRetainCount(kind), kindCount);
}

TEST_F(WidgetTest, VisitorsSeeTheWidgetOrFallBackToTheControl) {
    KvWidget widget;
    WidgetVisits own;
    EXPECT_FALSE(widget.visit(0, 0, &own));
    EXPECT_EQ(own.seen, (std::vector<std::string>{"widget"}));
    Visits plain;
    EXPECT_TRUE(widget.visit(0, 0, &plain));
    EXPECT_EQ(plain.seen, (std::vector<std::string>{"control", "object"}));
}

} // namespace
