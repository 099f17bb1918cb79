// The widget module's two named error types, in the domain "widget".
#include <iterator>

#include "foundation/kv_error.h"
#include "foundation/kv_named_error_rows.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/widget/kv_widget_module.h"

// Two null type handles are paired by address with a dotted name and a message in one table.
// Creation and release both hand that table and its std::size to the shared row helpers, so a row
// added to it reaches both without a second edit.
KvTypeInfoRef kKvWidgetNoCurrentWidgetErrorTypeInfo = nullptr;
KvTypeInfoRef kKvWidgetSizeFormatErrorTypeInfo = nullptr;

namespace {

const KvNamedErrorRow kErrorRows[] = {
    {&kKvWidgetNoCurrentWidgetErrorTypeInfo, "com.ombrelix.widget.NoCurrentWidgetError", "No current widget."},
    {&kKvWidgetSizeFormatErrorTypeInfo, "com.ombrelix.widget.WidgetSizeFormatError",
     "Size must be a list of two numbers"},
};

} // namespace

bool KvWidgetErrorTypesCreate(void) {
    return KvNamedErrorRowsCreate(kErrorRows, std::size(kErrorRows), "widget");
}

void KvWidgetErrorTypesRelease(void) {
    KvNamedErrorRowsRelease(kErrorRows, std::size(kErrorRows));
}

