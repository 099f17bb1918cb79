// Widget records in stack files (tests/fixtures/widget_records.py): with no
// module installed for either kind, each widget keeps its kind and state
// and the file saves back byte for byte; cut records and a kind running
// past the end fail as corrupted.
#include <string>
#include <vector>

#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_name.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"

namespace {

class WidgetRecordTest : public GeneratedStackFilesTest {
protected:
    static std::vector<KvWidget *> Widgets(KvControl *head) {
        std::vector<KvWidget *> out;
        KvDLListEach(head, [&](KvControl *control) {
            if (control->getType() == kKvObjectTypeWidget)
                out.push_back(static_cast<KvWidget *>(control));
            return true;
        });
        return out;
    }
};

TEST_F(WidgetRecordTest, WidgetsOfKindsNotInstalledKeepKindAndStateAndSaveBackByteForByte) {
    for (uint32_t version : {8000u, 8100u}) {
        SCOPED_TRACE(version);
        std::string name = "widgets_" + std::to_string(version) + ".kvb";
        KvStack *stack = Load(name);
        ASSERT_NE(stack, nullptr);
        std::vector<KvWidget *> widgets = Widgets(stack->getControls());
        ASSERT_EQ(widgets.size(), 2u);
        EXPECT_EQ(TextOf(KvNameGetString(widgets[0]->getKindName())), "com.example.log");
        EXPECT_EQ(TextOf(KvNameGetString(widgets[1]->getKindName())), "com.example.absent");
        for (KvWidget *widget : widgets) {
            EXPECT_FALSE(widget->hasLiveWidget());
            EXPECT_NE(widget->getStoredState(), nullptr);
        }
        EXPECT_EQ(Save(stack, version), ReadFile(Path(name)));
    }
}

TEST_F(WidgetRecordTest, CutRecordsAndAKindPastTheEndFailAsCorrupted) {
    ExpectCutRecordsFail("widgets_", 2, "widgets_8100.kvb", std::string("\x1c\x00\x00\x03\xf2", 5));
    std::string error;
    EXPECT_EQ(Load("widgets_kind_length.kvb", &error), nullptr);
    EXPECT_EQ(error, kKvStackErrorCorrupted);
}

} // namespace
