/*
 * Evaluates function forms such as "the long seconds" by looking up the function code in a small
 * table and calling that entry's operation. The templates adapt clock and file operations of
 * differing signatures to the one entry type. On failure they leave the caller's value untouched
 * and the error in the context.
 */
#include "engine/objects/model/function_forms.h"

#include "engine/script/exec/clock_values.h"
#include "engine/script/exec/date_time.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/interface_state.h"
#include "engine/objects/model/property_node.h"
#include "foundation/kv_string.h"

namespace {

// The clock forms: "long" keeps the fraction, any other modifier rounds down.
template <void (*Whole)(KvExecutionContext &, double &), void (*Long)(KvExecutionContext &, double &)>
void ClockForm(KvExecutionContext &context, uint32_t modifierCode, bool, KvTaggedValue &r_value) {
    // The number is computed into a local first, and the old r_value is released only after
    // success; releasing earlier would lose it on an error.
    double value = 0;
    (modifierCode == kKvPropertyModifierLong ? Long : Whole)(context, value);
    if (context.isFailed())
        return;
    KvTaggedValueRelease(r_value);
    r_value.slot.doubleValue = value;
    r_value.kind = kKvTaggedValueKindDouble;
}

// "the [detailed] files" and folders: the current folder; "long" and
// "detailed" give the detailed lines.
template <bool wantFiles>
void FilesForm(KvExecutionContext &context, uint32_t modifierCode, bool, KvTaggedValue &r_value) {
    // The list's reference passes to r_value, so it is not released here. A null list without a
    // failure also leaves r_value unchanged.
    KvStringRef list = nullptr;
    KvFilesEvalFilesOrFolders(context, nullptr, modifierCode == kKvPropertyModifierLong ? KvSTR("detailed") : nullptr,
                              wantFiles, list);
    if (context.isFailed() || list == nullptr)
        return;
    KvTaggedValueRelease(r_value);
    r_value.slot.valueRef = list;
    r_value.kind = kKvTaggedValueKindString;
}

} // namespace

const KvFunctionFormRow kKvFunctionForms[] = {
    {50, KvDateTimeFunctionForm<KvDateTimeEvalDateOfForm>},  // date
    {51, KvDateTimeFunctionForm<KvDateTimeEvalDateFormatOfForm>},  // dateFormat
    {54, FilesForm<false>}, // folders
    {70, FilesForm<true>},  // files
    {129, ClockForm<KvDateTimeEvalMilliseconds, KvDateTimeEvalLongMilliseconds>}, // milliseconds
    {131, KvDateTimeFunctionForm<KvDateTimeEvalMonthNamesOfForm>}, // monthNames
    {187, KvInterfaceScreenRectForm}, // screenRect and screenRects
    {192, ClockForm<KvDateTimeEvalSeconds, KvDateTimeEvalLongSeconds>}, // seconds
    {237, ClockForm<KvDateTimeEvalTicks, KvDateTimeEvalLongTicks>},     // ticks
    {238, KvDateTimeFunctionForm<KvDateTimeEvalTimeOfForm>}, // time
    {256, KvDateTimeFunctionForm<KvDateTimeEvalWeekdayNamesOfForm>}, // weekdayNames
};
const uint32_t kKvFunctionFormCount = uint32_t(sizeof kKvFunctionForms / sizeof kKvFunctionForms[0]);

void KvFunctionFormDispatch(KvExecutionContext &context, uint32_t functionCode, uint32_t modifierCode,
                            bool effective, KvTaggedValue &r_value) {
    // A linear search that stops at the first matching code. The entries' order therefore matters
    // only if a code is repeated.
    for (uint32_t i = 0; i < kKvFunctionFormCount; i++) {
        if (kKvFunctionForms[i].functionCode == functionCode) {
            kKvFunctionForms[i].eval(context, modifierCode, effective, r_value);
            return;
        }
    }
    // The property node asks only for the codes above.
    context.status = kKvEngineStatusError;
}
