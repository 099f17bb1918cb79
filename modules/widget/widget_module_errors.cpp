// The widget module's two named error types, in the domain "widget".
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/widget/kv_widget_module.h"

KvTypeInfoRef kKvWidgetNoCurrentWidgetErrorTypeInfo = nullptr;
KvTypeInfoRef kKvWidgetSizeFormatErrorTypeInfo = nullptr;

namespace {

struct ErrorRow {
    KvTypeInfoRef *global;
    const char *name;
    const char *message;
};

const ErrorRow kErrorRows[] = {
    {&kKvWidgetNoCurrentWidgetErrorTypeInfo, "com.ombrelix.widget.NoCurrentWidgetError", "No current widget."},
    {&kKvWidgetSizeFormatErrorTypeInfo, "com.ombrelix.widget.WidgetSizeFormatError",
     "Size must be a list of two numbers"},
};

} // namespace

bool KvWidgetErrorTypesCreate(void) {
    for (const ErrorRow &row : kErrorRows) {
        if (!KvNamedErrorTypeInfoCreate(KvNAME(row.name), KvNAME("widget"), KvSTR(row.message), *row.global)) {
            KvWidgetErrorTypesRelease();
            return false;
        }
    }
    return true;
}

// Unbound first, so that a later start can bind the names again.
void KvWidgetErrorTypesRelease(void) {
    for (const ErrorRow &row : kErrorRows) {
        KvTypeInfoRef &type = *row.global;
        if (type != nullptr && KvNamedTypeInfoIsBound(type))
            KvNamedTypeInfoUnbind(type);
        KvValueRelease(type);
        type = nullptr;
    }
}

bool KvWidgetThrowError(KvTypeInfoRef type) {
    KvErrorRef error = nullptr;
    if (!KvErrorCreate(type, nullptr, error))
        return false;
    KvErrorThrow(error);
    KvValueRelease(error);
    return false;
}
