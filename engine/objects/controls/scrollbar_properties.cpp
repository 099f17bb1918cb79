// The scrollbar's property table, chained to the control table: style,
// thumb size and position, steps, orientation, number format, range and
// showValue. Each setter marks the values present, and an open bar lays
// out and redraws after it.
#include <cmath>

#include "engine/core/number_text.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint16_t kErrorNotANumber = 354;

const KvPropertyEnumElement kStyleElements[] = {
    {"scrollbar", kKvScrollbarStyleScrollbar, false},
    {"scale", kKvScrollbarStyleScale, false},
    {"progress", kKvScrollbarStyleProgress, false},
};
const KvPropertyEnumElement kOrientationElements[] = {
    {"vertical", 0, false},
    {"horizontal", 1, false},
};
// The counts 3 and 2 are written by hand, so an element added to either array needs its count
// raised here as well.
const KvPropertyEnumInfo kStyleEnumInfo = {"Interface.ScrollbarStyle", 3, kStyleElements};
const KvPropertyEnumInfo kOrientationEnumInfo = {"Interface.ScrollbarOrientation", 2, kOrientationElements};

KvScrollbar *BarOf(const KvPropertyTarget &target) { return static_cast<KvScrollbar *>(target.object); }

// Property values travel as untyped pointers. These accessors cast them back, so the type named in
// a property's row must match the accessor its getter and setter use; an enum travels as a
// uint32_t.
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
double &Real(void *storage) { return *static_cast<double *>(storage); }
KvStringRef &Text(void *storage) { return *static_cast<KvStringRef *>(storage); }

// A failure already recorded in the context is kept: the general error status is written only when
// nothing has failed yet.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// Puts a copy of the text in storage, so the caller does not share the bar's own string. Null is
// copied as the empty string, and a failed copy leaves storage as it was.
void StoreString(KvExecutionContext &context, void *storage, KvStringRef text) {
    KvStringRef copy = nullptr;
    if (!KvStringCopy(text != nullptr ? text : kKvEmptyString, copy))
        return Fail(context);
    Text(storage) = copy;
}

// What every setter ends with.
void Changed(KvScrollbar *bar, bool relayout = true) {
    // Marked even while the bar is closed, because KvScrollbar::save writes position, size and
    // steps only when this flag is set.
    bar->changeFlags(kKvScrollbarFlagValuesPresent, kKvScrollbarFlagValuesPresent);
    if (!relayout || bar->getOpenCount() == 0)
        return;
    bar->layout();
    bar->redrawAll();
}

// --- style --------------------------------------------------------------------------

void GetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = BarOf(target)->getStyle();
}

void SetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    uint32_t style = Unsigned(storage);
    // Any value other than scale and progress yields 0, which stands for the plain scrollbar.
    uint32_t bits = style == kKvScrollbarStyleScale      ? kKvScrollbarFlagScale
                    : style == kKvScrollbarStyleProgress ? kKvScrollbarFlagProgress
                                                         : 0u;
    // The mask names both style bits, so the old style is cleared in the same call that sets the
    // new one and the two are not left on together.
    bar->changeFlags(bits, kKvScrollbarFlagScale | kKvScrollbarFlagProgress);
    // Showing the value belongs to scales, the same rule SetShowValue applies. Leaving the scale
    // style drops the flag, and coming back to it does not set it again.
    if (style != kKvScrollbarStyleScale)
        bar->changeFlags(0u, kKvScrollbarFlagShowValue);
    Changed(bar);
}

void GetOrientation(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The masked bits are handed out unshifted as the enum value, to be matched against the 0 and
    // 1 in kOrientationElements.
    Unsigned(storage) = BarOf(target)->getFlags() & kKvScrollbarFlagOrientationMask;
}

// --- thumb and steps ----------------------------------------------------------------

void GetThumbSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Real(storage) = BarOf(target)->thumbSize;
}

void SetThumbSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    // NaN becomes 0 before the comparison below; left alone it would differ from every stored
    // size, itself included.
    double size = std::isnan(Real(storage)) ? 0.0 : Real(storage);
    if (size != bar->thumbSize) {
        bar->thumbSize = size;
        // The bar may not survive setThumbPosition, so the handle is taken before the call and
        // tested before the bar is touched again.
        KvAutoObjectHandle self(bar);
        bar->setThumbPosition(bar->thumbPosition, g_scrollbarDragName);
        if (!self.isValid() || !bar->isLive())
            return;
        // A new size replaces both steps, even ones set by hand: a page is one thumb and a line a
        // sixteenth of it, so a size of 4096 gives 4096 and 256.
        bar->pageIncrement = bar->thumbSize;
        bar->lineIncrement = bar->thumbSize / 16;
        // The steps keep the direction of the range.
        bar->signSteps();
    }
    // Reached for an unchanged size too, which still marks the values present and redraws an open
    // bar.
    Changed(bar);
}

void GetThumbPosition(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    // The position is read back from its formatted text, so the caller gets the number with the
    // precision the format leaves it. Without a text the stored position is used.
    KvAutoString text(bar->copyFormattedPosition());
    double value = bar->thumbPosition;
    if (text.Get() != nullptr)
        KvStringToReal(text.Get(), value);
    Real(storage) = value;
}

void SetThumbPosition(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    KvAutoObjectHandle self(bar);
    bar->setThumbPosition(Real(storage), g_scrollbarDragName);
    // A bar that did not outlive the move gets no flag, layout or redraw.
    if (self.isValid() && bar->isLive())
        Changed(bar);
}

// The member pointer is a template argument, so this one getter serves both lineIncrement and
// pageIncrement; SetStep does the same for writing.
template <double KvScrollbar::*kField>
void GetStep(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Real(storage) = BarOf(target)->*kField;
}

template <double KvScrollbar::*kField>
void SetStep(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    // The sign passed in is ignored and the range decides it: a step of -10 is stored as 10 on a
    // range from 0 to 100 and as -10 on one from 100 to 0. NaN counts as 0.
    double value = std::isnan(Real(storage)) ? 0.0 : std::fabs(Real(storage));
    bar->*kField = bar->endValue > bar->startValue ? value : -value;
    Changed(bar);
}

// --- format and range ----------------------------------------------------------------

void GetNumberFormat(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    KvStringRef text = nullptr;
    // The text made here goes straight into storage, without the copy StoreString makes for
    // strings the bar keeps.
    if (!KvNumberFormatToString(bar->formatLength, bar->formatMaximum, bar->formatMinimum, text))
        return Fail(context);
    Text(storage) = text;
}

void SetNumberFormat(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    uint16_t length = 0, maximum = 0, minimum = 0;
    KvNumberFormatParse(Text(storage) != nullptr ? Text(storage) : kKvEmptyString, length, maximum, minimum);
    // Compared before the three fields are overwritten, as the answer decides both the flag and
    // the relayout below.
    bool changed = length != bar->formatLength || maximum != bar->formatMaximum || minimum != bar->formatMinimum;
    bar->formatLength = length;
    bar->formatMaximum = maximum;
    bar->formatMinimum = minimum;
    // The record holds the number format only under the custom range flag, so a changed format
    // sets it even when the range itself is still 0 to 65535.
    if (changed)
        bar->changeFlags(kKvScrollbarFlagCustomRange, kKvScrollbarFlagCustomRange);
    Changed(bar, changed);
}

template <bool kStart> void GetRangeText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    // Returns the text as it was set, not the number derived from it: a start of "5.0" reads back
    // as "5.0".
    StoreString(context, storage, kStart ? bar->startValueText : bar->endValueText);
}

template <bool kStart> void SetRangeText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    KvStringRef text = Text(storage) != nullptr ? Text(storage) : kKvEmptyString;
    // An empty text asks for the default range, whichever of the two ends is being set, and is not
    // treated as a bad number.
    if (KvStringIsEmpty(text)) {
        bar->restoreDefaultRange();
    } else {
        double value = 0;
        // Coercion comes before any change to the bar, so a text that is no number throws and
        // leaves the old range, texts and steps in place.
        if (!context.coerceToReal(text, value)) {
            context.throwError(kErrorNotANumber);
            return;
        }
        // Text and number of an end are replaced together. The slot owns a reference to its text,
        // hence the release of the old one and the retain of the new.
        KvStringRef &slot = kStart ? bar->startValueText : bar->endValueText;
        KvValueRelease(slot);
        slot = static_cast<KvStringRef>(KvValueRetain(text));
        (kStart ? bar->startValue : bar->endValue) = value;
        // Tested after the assignment, so both ends count. Setting the end to 65535 returns to the
        // default range if the start is 0, but keeps the custom flag if the start is 10.
        if (bar->startValue != 0 || bar->endValue != 65535)
            bar->changeFlags(kKvScrollbarFlagCustomRange, kKvScrollbarFlagCustomRange);
        else
            bar->restoreDefaultRange();
    }
    // A range that turned round turns its steps round too.
    bar->signSteps();
    KvAutoObjectHandle self(bar);
    // The unchanged position goes through setThumbPosition once more, now that the new range and
    // step signs are in place.
    bar->setThumbPosition(bar->thumbPosition, g_scrollbarDragName);
    if (self.isValid() && bar->isLive())
        Changed(bar);
}

void GetShowValue(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = BarOf(target)->getFlag(kKvScrollbarFlagShowValue);
}

void SetShowValue(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvScrollbar *bar = BarOf(target);
    // Taken before the change, so that Changed lays out and redraws only if the flag really
    // flipped. The values are marked present either way.
    uint32_t old = bar->getFlags() & kKvScrollbarFlagShowValue;
    // On a bar that is not a scale, a request for true is stored as false without an error.
    bool on = Boolean(storage) && bar->isScale();
    bar->changeFlags(on ? kKvScrollbarFlagShowValue : 0u, kKvScrollbarFlagShowValue);
    Changed(bar, (bar->getFlags() & kKvScrollbarFlagShowValue) != old);
}

// Fills in the columns that are the same in all rows, leaving id, type, enum info, getter and
// setter to vary.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kReal = kKvPropertyTypeDouble;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;

// The step and range rows name template instances, so one function body serves two properties.
// Orientation has a null setter: this table offers no way to write it.
const KvPropertyInfo kRows[] = {
    KV_ROW(460, kEnum, &kStyleEnumInfo, GetStyle, SetStyle),
    KV_ROW(542, kReal, nullptr, GetThumbSize, SetThumbSize),
    KV_ROW(543, kReal, nullptr, GetThumbPosition, SetThumbPosition),
    KV_ROW(544, kReal, nullptr, GetStep<&KvScrollbar::lineIncrement>, SetStep<&KvScrollbar::lineIncrement>),
    KV_ROW(545, kReal, nullptr, GetStep<&KvScrollbar::pageIncrement>, SetStep<&KvScrollbar::pageIncrement>),
    KV_ROW(546, kEnum, &kOrientationEnumInfo, GetOrientation, nullptr),
    KV_ROW(17, kString, nullptr, GetNumberFormat, SetNumberFormat),
    KV_ROW(547, kString, nullptr, GetRangeText<true>, SetRangeText<true>),
    KV_ROW(548, kString, nullptr, GetRangeText<false>, SetRangeText<false>),
    KV_ROW(549, kBool, nullptr, GetShowValue, SetShowValue),
};

} // namespace

// The row count is computed from the array, so a new row needs no second edit.
const KvPropertyTable kKvScrollbarPropertyTable = {&kKvControlPropertyTable,
                                                   uint32_t(sizeof(kRows) / sizeof(kRows[0])), kRows};

const KvPropertyTable *KvScrollbar::getPropertyTable() { return &kKvScrollbarPropertyTable; }
